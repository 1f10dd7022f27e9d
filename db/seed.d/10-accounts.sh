#!/usr/bin/env bash
# Databases of the gateway and the MariaDB accounts behind its credentials and
# connection slot 1. The credentials are computed from the settings by
# zuvo-registry and go straight into the database client, never to the log.
set -euo pipefail
if [ ! -x "$BIN/zuvo-registry" ]; then
  echo "seed: $BIN/zuvo-registry is not built; accounts left as they are" >&2
  exit 0
fi
dbroot -e "CREATE DATABASE IF NOT EXISTS zuvobase CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS pointsdb CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS zuvohr CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS mrp CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS scm_pda CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS gwtest CHARACTER SET utf8mb4;
CREATE DATABASE IF NOT EXISTS gwsess CHARACTER SET utf8mb4;"
# the registry tables first: an account is granted a right on one of them
"$BIN/zuvo-registry" schema | dbroot
# The client would echo a failing statement; keep it out of the log.
if ! "$BIN/zuvo-registry" accounts | dbroot >/dev/null 2>&1; then
  echo "seed: creating the gateway's database accounts failed (details withheld: they name credentials)" >&2
  exit 1
fi
