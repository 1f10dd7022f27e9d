# Shared paths of the scripts. Sourced, never run.
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
STATE="${ZUVO_STATE:-$ROOT/.state}"
BUILD="${ZUVO_BUILD:-$ROOT/build}"
BIN="$BUILD/bin"
DBDIR="$STATE/mariadb"
DB_SOCKET="$DBDIR/mysqld.sock"
DB_PIDFILE="$DBDIR/mysqld.pid"
DB_PORTFILE="$DBDIR/port"
GATEWAY_CONF="$STATE/gateway.ini"
if [ "$(id -u)" = 0 ]; then DB_ROOT_USER=root; else DB_ROOT_USER="$(id -un)"; fi
# Administrative client on the private instance: through the socket, no password.
dbroot() { mariadb --no-defaults --default-character-set=utf8mb4 -S "$DB_SOCKET" -u "$DB_ROOT_USER" "$@"; }
