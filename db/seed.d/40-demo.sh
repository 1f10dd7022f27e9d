#!/usr/bin/env bash
# Demo code groups, values and members, loaded only into an empty code table
# so that a rerun keeps the user's changes.
set -euo pipefail
n="$(dbroot -N -B -e "SELECT COUNT(*) FROM zuvohr.hr_common_code")"
if [ "$n" = "0" ]; then
  dbroot < "$ROOT/db/demo.sql"
fi
