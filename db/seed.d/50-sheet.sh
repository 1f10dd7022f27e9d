#!/usr/bin/env bash
# Registers the spreadsheet bridge as the program that opens .XLS files, in the
# current user's registry stand-in, so the upload template can start it.
set -euo pipefail
bridge="${ZUVO_BIN:?}/zuvo-sheet"
if [ ! -x "$bridge" ]; then
  echo "50-sheet: $bridge is not built yet; .XLS file class not registered" >&2
  exit 0
fi
"$bridge" --register
