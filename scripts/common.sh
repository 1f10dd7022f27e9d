# Shared paths of the scripts. Sourced, never run.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
STATE="${ZUVO_STATE:-$ROOT/.state}"
BUILD="${ZUVO_BUILD:-$ROOT/build}"
BIN="$BUILD/bin"
GATEWAY_CONF="$STATE/gateway.ini"
# The single instance (the default): one server bound to 127.0.0.1-3.
SINGLE_DIR="$STATE/mariadb"
SINGLE_PIDFILE="$SINGLE_DIR/mysqld.pid"
# The replicated topology: instance N (1 primary, 2 and 3 replicas) on
# 127.0.0.N, all on one port, each in $REP_DIR/N.
REP_DIR="$STATE/mariadb-replicated"
# The cluster: node N on 127.0.0.N, all on one port, each in $GAL_DIR/N;
# any node takes writes.
GAL_DIR="$STATE/mariadb-galera"
# Which of the `scripts/db up` variants started last: the settings file, the seed
# and `scripts/db env` follow it.
TOPOLOGY_FILE="$STATE/topology"
TOPOLOGY="$(cat "$TOPOLOGY_FILE" 2>/dev/null || echo single)"
if [ "$TOPOLOGY" = replicated ]; then
  DBDIR="$REP_DIR/1"
  DB_PORTFILE="$REP_DIR/port"
elif [ "$TOPOLOGY" = galera ]; then
  DBDIR="$GAL_DIR/1"
  DB_PORTFILE="$GAL_DIR/port"
else
  DBDIR="$SINGLE_DIR"
  DB_PORTFILE="$SINGLE_DIR/port"
fi
DB_SOCKET="$DBDIR/mysqld.sock"
DB_PIDFILE="$DBDIR/mysqld.pid"
if [ "$(id -u)" = 0 ]; then DB_ROOT_USER=root; else DB_ROOT_USER="$(id -un)"; fi
# Administrative client on the private instance (the primary when replicated,
# the first node of the cluster):
# through the socket, no password.
dbroot() { mariadb --no-defaults --default-character-set=utf8mb4 -S "$DB_SOCKET" -u "$DB_ROOT_USER" "$@"; }
