#!/usr/bin/env bash
# The programs' server roles in step with their tokens, now that the tables
# they name exist (the registry is written before the schema).
set -euo pipefail
if [ ! -x "$BIN/zuvo-registry" ]; then
  echo "seed: $BIN/zuvo-registry is not built; grants left as they are" >&2
  exit 0
fi
# The SQL names the gateway's login; keep it out of the log.
if ! "$BIN/zuvo-registry" grants | dbroot >/dev/null 2>&1; then
  echo "seed: bringing the programs' grants in step failed (details withheld: they name the gateway's login)" >&2
  exit 1
fi
