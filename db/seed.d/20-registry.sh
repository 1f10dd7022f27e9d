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
  # the suite's programs with their tokens, as a site registers them
  reg suite --manager 2017000009 --svr-id 0 --version 20170424b
} | dbroot
