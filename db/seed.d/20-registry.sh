#!/usr/bin/env bash
# Registry tables, the gateway's control row and the programs of the demo:
# the window, zuvo-sql and zuvo-apply.
set -euo pipefail
if [ ! -x "$BIN/zuvo-registry" ]; then
  echo "seed: $BIN/zuvo-registry is not built; registry left as it is" >&2
  exit 0
fi
reg() { "$BIN/zuvo-registry" "$@"; }
{
  reg schema
  reg control --db-list "[zuvohr][gwtest][mrp][scm_pda]" --chk-vers 20170424b
  reg register hr_common_code --manager 2017000009 --svr-id 0 --version 20170424b \
    --sel "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)][sel(zuvohr-hr_members)]" \
    --ins "[ins(zuvohr-hr_common_code)][ins(zuvohr-hr_common_code_value)]" \
    --upd "[upd(zuvohr-hr_common_code)][upd(zuvohr-hr_common_code_value)]"
  reg register zuvo-sql --manager 2017000009 --svr-id 0 --version 20170424b \
    --sel "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)][sel(zuvohr-hr_members)]"
  # the command-line bulk apply: reads the code groups (their rules), reads
  # and writes code values, nothing else
  reg register zuvo-apply --manager 2017000009 --svr-id 0 --version 20170424b \
    --sel "[sel(zuvohr-hr_common_code)][sel(zuvohr-hr_common_code_value)]" \
    --ins "[ins(zuvohr-hr_common_code_value)]" \
    --upd "[upd(zuvohr-hr_common_code_value)]"
} | dbroot
