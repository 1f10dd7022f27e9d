#!/usr/bin/env bash
# Starts hr_common_code through zuvo-shell on a private Xvfb display, presses F9
# and checks what it shows, takes a screenshot, ends the program with SIGTERM
# and checks the read-back.
set -euo pipefail
out="${1:-/tmp/e2e}"
mkdir -p "$out"
unset QT_QPA_PLATFORM
export XDG_CONFIG_HOME="$out/config"
rm -rf "$XDG_CONFIG_HOME"; mkdir -p "$XDG_CONFIG_HOME"

dbuser=root; [ "$(id -u)" = 0 ] || dbuser="$(id -un)"
sql() { mariadb --no-defaults -S "$ZUVO_DB_SOCKET" -u "$dbuser" -N -B -e "$1"; }
# The start-up's gateway initialization stamps its version into the registry.
sql "UPDATE zuvobase.update_engine SET updel_ver_real='' WHERE exe_name='hr_common_code.exe'"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

exec 5> "$out/display"
Xvfb -displayfd 5 -screen 0 1600x900x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 50); do [ -s "$out/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$out/display")"

"$ZUVO_BIN/zuvo-shell" --menuclick 2 --program-count 3 -- "$ZUVO_BIN/hr_common_code" \
  >"$out/shell.out" 2>"$out/shell.err" &
shell=$!
pids+=($shell)

win=""
for _ in $(seq 1 100); do
  win="$(xdotool search --name 'HR공통코드관리 \(Build: ' 2>/dev/null | head -n1 || true)"
  [ -n "$win" ] && break
  sleep 0.2
done
[ -n "$win" ] || { echo "window did not appear"; cat "$out/shell.err"; exit 1; }
title="$(xdotool getwindowname "$win")"
echo "window: $title"
[[ "$title" =~ ^HR공통코드관리\ \(Build:\ [0-9]{4}.[0-9]{2}.[0-9]{2}\ [0-9]{2}:[0-9]{2}:[0-9]{2}\)$ ]] \
  || { echo "caption not as expected: $title"; exit 1; }

prog="$(pgrep -P "$shell" -f hr_common_code | head -n1)"

# F9 runs the inquiry: the server's general log shows the program's tagged
# select, and the grid fills with its rows (the picture changes by far more
# than a blinking caret) without any message box.
sleep 0.5
import -window root "$out/before.png"
sql "SET GLOBAL log_output='TABLE'; TRUNCATE mysql.general_log; SET GLOBAL general_log=ON"
xdotool windowfocus --sync "$win" 2>/dev/null || true
xdotool key --window "$win" F9
inquiry="SELECT COUNT(*) FROM mysql.general_log WHERE command_type='Query' AND argument LIKE
  'SELECT hr_code_id, hr_code_id_name, %FROM hr_common_code  #hr_common_code.exe[%]'"
sent=0
for _ in $(seq 1 50); do
  sent="$(sql "$inquiry")"
  [ "$sent" -ge 1 ] && break
  sleep 0.2
done
sql "SET GLOBAL general_log=OFF; TRUNCATE mysql.general_log"
[ "$sent" -ge 1 ] || { echo "F9 sent no inquiry"; exit 1; }
sleep 1.5
import -window root "$out/window.png"
echo "screenshot: $out/window.png"
changed="$(compare -metric AE "$out/before.png" "$out/window.png" null: 2>&1 || true)"
echo "pixels changed by F9: $changed (rows: $(sql 'SELECT COUNT(*) FROM zuvohr.hr_common_code'))"
[ "${changed%%.*}" -ge 3000 ] 2>/dev/null || { echo "F9 showed no rows"; exit 1; }
shown="$(xdotool search --onlyvisible --pid "$prog" 2>/dev/null | wc -l)"
[ "$shown" = 1 ] || { echo "F9 left $shown windows on screen (a message box?)"; exit 1; }
kill -TERM "$prog"
wait "$shell" || true
cat "$out/shell.err"
grep -qx 'ProgramCount=2' "$out/shell.err"
grep -qx 'Handle2=0' "$out/shell.err"
grep -qx 'Program2.length=0' "$out/shell.err"
grep -qx 'menuclick=0' "$out/shell.err"
stamp="$(sql "SELECT updel_ver_real FROM zuvobase.update_engine WHERE exe_name='hr_common_code.exe'")"
[ "$stamp" = 20170424b ] || { echo "version stamp not written: '$stamp'"; exit 1; }
