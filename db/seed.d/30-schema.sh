#!/usr/bin/env bash
# Code tables of the HR database (created when missing; data kept).
set -euo pipefail
dbroot < "$ROOT/db/schema.sql"
