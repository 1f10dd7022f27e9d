#!/usr/bin/env bash
# Databases of the gateway and the MariaDB accounts behind its credentials and
# connection slot 1. The credentials are computed from the settings by
# zuvo-registry and go straight into the database client, never to the log.
set -euo pipefail
if [ ! -x "$BIN/zuvo-registry" ]; then
  echo "seed: $BIN/zuvo-registry is not built; accounts left as they are" >&2
  exit 0
fi
# An instance installed with a test database, anonymous accounts or grants
# for every user loses them: only the accounts made here reach the server.
dbroot -e "DROP DATABASE IF EXISTS test;
DELETE FROM mysql.global_priv WHERE User='';
DELETE FROM mysql.db WHERE User='' OR Db IN ('test', 'test\\_%');
DELETE FROM mysql.tables_priv WHERE User='';
DELETE FROM mysql.columns_priv WHERE User='';
DELETE FROM mysql.procs_priv WHERE User='';
FLUSH PRIVILEGES;"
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
