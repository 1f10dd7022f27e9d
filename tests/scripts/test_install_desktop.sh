#!/usr/bin/env bash
# The program's desktop entry and icon: installed into the user's
# applications and icon folders, a valid entry whose Exec runs this
# checkout's host shell and program directly (with the private instance's
# port and settings file, and a message box for a failed start), also from a
# checkout path with blanks, quotes, $ and %.
set -euo pipefail
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

checkout="$work/my \"co\" \$HOME 100%"
mkdir -p "$checkout/app"
cp -r "$src/scripts" "$checkout/scripts"
cp -r "$src/app/desktop" "$checkout/app/desktop"
export XDG_DATA_HOME="$work/data"
unset ZUVO_STATE ZUVO_BUILD
mkdir -p "$checkout/.state/mariadb"
echo 41234 >"$checkout/.state/mariadb/port"
"$checkout/scripts/install-desktop" >/dev/null

entry="$XDG_DATA_HOME/applications/zuvo-hr-common-code.desktop"
icon="$XDG_DATA_HOME/icons/hicolor/scalable/apps/zuvo-hr-common-code.svg"
[ -f "$entry" ] || { echo "no desktop entry"; exit 1; }
[ -f "$icon" ] || { echo "no icon"; exit 1; }
cmp -s "$icon" "$src/app/desktop/zuvo-hr-common-code.svg" || { echo "icon differs"; exit 1; }

# Exec: each argument quoted, with \ " ` $ escaped twice over and % doubled.
co="$work"'/my \\"co\\" \\$HOME 100%%'
expected='Exec=env "ZUVO_DB_PORT=41234" "ZUVO_GATEWAY_CONF='"$co"'/.state/gateway.ini" "'"$co"'/build/bin/zuvo-shell" --message-box -- "'"$co"'/build/bin/hr_common_code"'
grep -qxF "$expected" "$entry" || { echo "Exec not as expected:"; grep '^Exec=' "$entry"; echo "$expected"; exit 1; }
grep -qx 'Icon=zuvo-hr-common-code' "$entry"
grep -qx 'Name\[ko\]=HR공통코드관리' "$entry"

desktop-file-validate "$entry"
python3 -c 'import sys, xml.etree.ElementTree as t; r = t.parse(sys.argv[1]).getroot(); assert r.tag.endswith("svg"), r.tag' "$icon"

# Installing again replaces the files and leaves nothing else behind.
"$checkout/scripts/install-desktop" >/dev/null
[ "$(ls -A "$XDG_DATA_HOME/applications" | grep -v '^mimeinfo.cache$')" = "zuvo-hr-common-code.desktop" ]
echo "ok: $entry"
