#!/usr/bin/env bash
# A one-row select by zuvo-sql as a whole command, started through the host
# shell as a script starts it, beside the plain client's `mariadb -e` of the
# same select over TCP with the session's slot-1 account. The two run in turn
# (interleaved), after one warm-up each; each figure is printed as min,
# median and max in milliseconds, and the last line is the median of the
# pairwise ratios.
#
#   scripts/db up && scripts/seed && eval "$(scripts/db env)"
#   bench/tools/bench_sql_start.sh            # ZUVO_BENCH_RUNS, default 21
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
BIN="${ZUVO_BIN:-${ZUVO_BUILD:-$root/build}/bin}"
RUNS="${ZUVO_BENCH_RUNS:-21}"
conf="${ZUVO_GATEWAY_CONF:-${XDG_CONFIG_HOME:-$HOME/.config}/zuvo/gateway.ini}"
[ -r "$conf" ] || { echo "bench_sql_start: no settings file $conf (eval \"\$(scripts/db env)\" first)" >&2; exit 2; }

# A key of a section of the settings file, quotes removed.
ini() {
  awk -v s="[$1]" -v k="$2" '
    $0 == s { f = 1; next } /^\[/ { f = 0 }
    f { i = index($0, "="); if (i && substr($0, 1, i - 1) == k) { v = substr($0, i + 1); gsub(/^"|"$/, "", v); print v; exit } }
  ' "$conf"
}
host="$(ini shell slot1_host)"; db="$(ini shell slot1_db)"
login="$(ini shell slot1_login)"; export MYSQL_PWD="$(ini shell slot1_password)"
port="${ZUVO_DB_PORT:-3306}"
stmt="select hr_code_id, hr_code_id_name from hr_common_code order by hr_code_id limit 1"

tool() { "$BIN/zuvo-shell" -- "$BIN/zuvo-sql" "$stmt"; }
plain() { mariadb --no-defaults -h "$host" -P "$port" -u "$login" "$db" -e "$stmt"; }

# Both give the row; a failing command is no baseline.
t_out="$(tool 2>/dev/null)" || { echo "bench_sql_start: zuvo-sql failed: $t_out" >&2; exit 1; }
p_out="$(plain 2>&1)" || { echo "bench_sql_start: mariadb failed: $p_out" >&2; exit 1; }
[ "$(sed -n 3p <<<"$t_out")" = "$(sed -n 2p <<<"$p_out")" ] || { echo "bench_sql_start: the two read different rows" >&2; exit 1; }

# Wall time of one run in microseconds, its output thrown away.
us() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(( (t1 - t0) / 1000 ))
}
a=(); b=(); r=()
for _ in $(seq 1 "$RUNS"); do
  x=$(us tool); y=$(us plain)
  a+=("$x"); b+=("$y")
  r+=("$(awk -v x="$x" -v y="$y" 'BEGIN { printf "%.4f", x / y }')")
done

# min, median, max of the arguments
stats() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { printf "%s %s %s", v[1], v[int((NR + 1) / 2)], v[NR] }'; }
ms() { awk -v a="$1" -v b="$2" -v c="$3" 'BEGIN { printf "min %.1f ms, median %.1f ms, max %.1f ms", a / 1000, b / 1000, c / 1000 }'; }
read -r amin amed amax <<<"$(stats "${a[@]}")"
read -r bmin bmed bmax <<<"$(stats "${b[@]}")"
read -r rmin rmed rmax <<<"$(stats "${r[@]}")"
echo "runs: $RUNS of each, interleaved; load: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "zuvo-shell -- zuvo-sql: $(ms "$amin" "$amed" "$amax")"
echo "mariadb -e:             $(ms "$bmin" "$bmed" "$bmax")"
echo "pairwise ratio: min ${rmin}, max ${rmax}"
printf 'zuvo-sql one-row select / mariadb -e: %.2fx\n' "$rmed"
