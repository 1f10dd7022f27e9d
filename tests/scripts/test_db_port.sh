#!/usr/bin/env bash
# The private instance keeps its port across `scripts/db down` and `up` (a
# window left open and the desktop entry name that port), and moves, saying
# so, only when another program holds it.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
export ZUVO_STATE="$work/state"
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  "$src/scripts/db" down >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
port() { cat "$ZUVO_STATE/mariadb/port"; }

"$src/scripts/db" up
first="$(port)"
"$src/scripts/db" down
"$src/scripts/db" up 2>"$work/err"
[ "$(port)" = "$first" ] || { echo "port moved from $first to $(port) across down and up"; exit 1; }
[ ! -s "$work/err" ] || { echo "unexpected note:"; cat "$work/err"; exit 1; }
# The settings and the client find it there.
answer="$(mariadb --no-defaults -h 127.0.0.2 -P "$first" -u nobody -e 'SELECT 1' 2>&1 || true)"
grep -qE "Access denied|not allowed" <<<"$answer" || { echo "nothing answers on 127.0.0.2:$first: $answer"; exit 1; }

# Another program takes the port while the instance is down: it moves and says so.
"$src/scripts/db" down
python3 -c '
import socket, sys, time
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1)
print("ready", flush=True); time.sleep(120)' "$first" >"$work/holder" &
holder=$!
for _ in $(seq 1 50); do grep -q ready "$work/holder" 2>/dev/null && break; sleep 0.1; done
"$src/scripts/db" up 2>"$work/err"
moved="$(port)"
[ "$moved" != "$first" ] || { echo "started on the taken port $first"; exit 1; }
grep -q "port $first is taken" "$work/err" || { echo "no note of the taken port:"; cat "$work/err"; exit 1; }
grep -q "now listens on port $moved" "$work/err" || { echo "no note of the new port:"; cat "$work/err"; exit 1; }
echo "ok: kept $first, moved to $moved when taken"
