#!/usr/bin/env bash
# The Debian packages as a site gets them: built by CPack from this build,
# their control fields, layout, conffile, size, stripping and hardening
# checked, lintian run on both, unpacked into a temporary root, zuvo-sql run
# through zuvo-shell from the unpacked paths against the private MariaDB, and
# a fresh instance of its own set up by the unpacked zuvo-registry alone.
set -euo pipefail
: "${ZUVO_BIN:?}" "${ZUVO_GATEWAY_CONF:?}" "${ZUVO_SRC:?}"
build="$(dirname "$ZUVO_BIN")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
main="$(ls "$work"/out/zuvohr_*.deb)"
office="$(ls "$work"/out/zuvohr-office_*.deb)"
ls "$work"/out/zuvohr-dbgsym_*.ddeb "$work"/out/zuvohr-office-dbgsym_*.ddeb >/dev/null || fail "no debug symbol packages"
grep -q '/usr/lib/debug/.build-id/.*\.debug$' <<<"$(dpkg-deb -c "$work"/out/zuvohr-dbgsym_*.ddeb)" ||
  fail "zuvohr-dbgsym holds no debug symbols"
size="$(stat -c %s "$main")"
[ "$size" -le $((8 * 1024 * 1024)) ] || fail "zuvohr is $size bytes, above 8 MB"

# Control fields: dependencies from the shared libraries; the office is only recommended.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$main" Package)" = zuvohr ] || fail "main package name"
[ "$(field "$office" Package)" = zuvohr-office ] || fail "office package name"
grep -q 'zuvohr-office' <<<"$(field "$main" Recommends)" || fail "zuvohr does not recommend zuvohr-office"
deps="$(field "$main" Depends)"
for lib in libqt6core6 libmariadb3 libc6; do grep -q "$lib" <<<"$deps" || fail "zuvohr Depends lacks $lib: $deps"; done
if grep -Eq 'libreoffice|uno' <<<"$deps"; then fail "zuvohr depends on the office: $deps"; fi
if grep -Eq 'libqt6widgets|libqt6gui' <<<"$deps"; then :; else fail "zuvohr Depends lacks the window's widget library: $deps"; fi
# What a fresh desktop lacks: a Hangul font, Qt's Korean texts, a session bus.
for dep in 'fonts-nanum' 'qt6-translations-l10n' 'dbus-daemon' 'default-dbus-session-bus | dbus-session-bus'; do
  grep -qF "$dep" <<<"$deps" || fail "zuvohr Depends lacks $dep: $deps"
done
odeps="$(field "$office" Depends)"
grep -q 'zuvohr (= ' <<<"$odeps" || fail "zuvohr-office does not depend on zuvohr: $odeps"
for dep in libreoffice-calc libreoffice-l10n-ko bubblewrap; do
  grep -q "$dep" <<<"$odeps" || fail "zuvohr-office Depends lacks $dep: $odeps"
done
if grep -q localhost <<<"$(field "$main" Maintainer)"; then fail "maintainer address on localhost"; fi

# The settings template is a conffile; no maintainer script runs ldconfig.
[ "$(dpkg-deb -I "$main" conffiles)" = /etc/zuvohr/gateway.ini ] || fail "gateway.ini is not the conffile"
for deb in "$main" "$office"; do
  for script in postinst postrm; do
    if dpkg-deb -I "$deb" "$script" 2>/dev/null | grep -v '^ *#' | grep -q ldconfig; then
      fail "$(basename "$deb") $script runs ldconfig"
    fi
  done
done

# lintian: no errors, no warning without an override that says why.
lintian --fail-on error,warning --no-tag-display-limit "$main" "$office" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log"; fail "lintian"; }

# Layout and rights.
listing="$(dpkg-deb -c "$main")"
for path in ./usr/bin/hr_common_code ./usr/bin/zuvo-shell ./usr/bin/zuvo-sql ./usr/bin/zuvo-apply \
            ./usr/bin/zuvo-registry ./usr/bin/zuvo-message ./usr/lib/zuvohr/libzuvo_dll.so \
            ./usr/share/applications/zuvo-hr-common-code.desktop \
            ./usr/share/icons/hicolor/scalable/apps/zuvo-hr-common-code.svg ./etc/zuvohr/gateway.ini; do
  grep -q " $path\$" <<<"$listing" || fail "zuvohr lacks $path"
done
grep -Eq '^-rw------- root/root .* \./etc/zuvohr/gateway\.ini$' <<<"$listing" ||
  fail "the settings template is not owner-only and root's: $(grep gateway.ini <<<"$listing")"
for page in hr_common_code zuvo-shell zuvo-sql zuvo-apply zuvo-registry zuvo-message; do
  grep -q " ./usr/share/man/man1/$page.1.gz\$" <<<"$listing" || fail "zuvohr lacks the manual page of $page"
done
for path in ./usr/share/doc/zuvohr/copyright ./usr/share/doc/zuvohr/changelog.gz ./usr/share/zuvohr/schema.sql; do
  grep -q " $path\$" <<<"$listing" || fail "zuvohr lacks $path"
done
if grep -q 'libzuvo_office' <<<"$listing"; then fail "the office layer is in zuvohr"; fi
olisting="$(dpkg-deb -c "$office")"
for path in ./usr/lib/zuvohr/libzuvo_office.so ./usr/bin/zuvo-sheet ./usr/share/zuvohr/lo-profile-seed.xcu \
            ./usr/share/man/man1/zuvo-sheet.1.gz ./usr/share/doc/zuvohr-office/copyright; do
  grep -q " $path\$" <<<"$olisting" || fail "zuvohr-office lacks $path"
done

root="$work/root"
dpkg-deb -x "$main" "$root"
dpkg-deb -x "$office" "$root"
desktop-file-validate "$root/usr/share/applications/zuvo-hr-common-code.desktop"
grep -qx 'Exec=zuvo-shell --message-box -- hr_common_code' "$root/usr/share/applications/zuvo-hr-common-code.desktop" ||
  fail "the entry does not start the host shell and the program"
# Every library of the unpacked programs is found, the host library in the
# unpacked tree; each is stripped, bound at start with read-only relocations,
# and names each run path folder once.
for f in "$root"/usr/bin/* "$root"/usr/lib/zuvohr/*.so; do
  out="$(ldd "$f")"
  if grep -q 'not found' <<<"$out"; then fail "$f: $(grep 'not found' <<<"$out")"; fi
  grep -q ', stripped' <<<"$(file -L "$f")" || fail "$f is not stripped"
  dyn="$(readelf -d "$f")"
  grep -q 'BIND_NOW' <<<"$dyn" || fail "$f is not bound at start (-z now)"
  grep -q 'GNU_RELRO' <<<"$(readelf -l "$f")" || fail "$f has no read-only relocations (-z relro)"
  runpath="$(sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p' <<<"$dyn")"
  [ -z "$(tr ':' '\n' <<<"$runpath" | sort | uniq -d)" ] || fail "$f names a run path folder twice: $runpath"
done
grep -q '__.*_chk' <<<"$(nm -D "$root/usr/bin/hr_common_code")" || fail "hr_common_code is built without _FORTIFY_SOURCE"
grep -q "$root/usr/bin/../lib/zuvohr/libzuvo_dll.so" <<<"$(ldd "$root/usr/bin/zuvo-sql")" ||
  fail "zuvo-sql does not load the unpacked host library"

# The unpacked tools against the private server.
out="$("$root/usr/bin/zuvo-shell" -- "$root/usr/bin/zuvo-sql" "select hr_code_id from hr_common_code where hr_code_id = 'GRADE'" 2>"$work/err")" ||
  { cat "$work/err"; fail "zuvo-sql from the package: $out"; }
[ "$out" = $'1\nhr_code_id\nGRADE' ] || { cat "$work/err"; fail "zuvo-sql printed: $out"; }
"$root/usr/bin/zuvo-shell" -- "$root/usr/bin/zuvo-apply" --help | grep -q '^  4  the database' || fail "zuvo-apply --help"
# A site from what the package ships: a fresh instance of its own, the
# per-user settings copied from the template with the instance's port in the
# port key (no ZUVO_DB_PORT), the database made ready by zuvo-registry
# site-setup alone, then a clerk's first inquiry through the unpacked tools.
site="$work/site"
export ZUVO_STATE="$site/state"
trap '"$ZUVO_SRC/scripts/db" down >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
"$ZUVO_SRC/scripts/db" up >"$work/db.log" 2>&1 || { cat "$work/db.log"; fail "a fresh instance did not start"; }
port="$(cat "$ZUVO_STATE/mariadb/port")"
dbuser="$(id -un)"; [ "$(id -u)" != 0 ] || dbuser=root
admin() { mariadb --no-defaults --default-character-set=utf8mb4 -S "$ZUVO_STATE/mariadb/mysqld.sock" -u "$dbuser" "$@"; }
(
  unset ZUVO_DB_PORT ZUVO_GATEWAY_CONF ZUVO_DB_SOCKET ZUVO_DB_TOPOLOGY
  export XDG_CONFIG_HOME="$site/home/.config"
  mkdir -p "$XDG_CONFIG_HOME/zuvo"
  # Without settings the message points at the template and the per-user path.
  msg="$("$root/usr/bin/zuvo-registry" site-setup --manager 2017000009 2>&1 >/dev/null)" && fail "site-setup ran without settings"
  grep -qF "Copy the template /etc/zuvohr/gateway.ini with the site's values to $XDG_CONFIG_HOME/zuvo/gateway.ini" <<<"$msg" ||
    fail "the missing-settings message: $msg"
  install -m 0600 "$root/etc/zuvohr/gateway.ini" "$XDG_CONFIG_HOME/zuvo/gateway.ini"
  sed -i "s/^port=.*/port=$port/" "$XDG_CONFIG_HOME/zuvo/gateway.ini"
  "$root/usr/bin/zuvo-registry" site-setup --manager 2017000009 >"$site/setup.sql" 2>"$work/err" || { cat "$work/err"; fail "site-setup"; }
  admin <"$site/setup.sql" >/dev/null 2>"$work/err" || { cat "$work/err"; fail "the site's SQL did not load"; }
  # twice: the SQL can be loaded again over a site already set up
  admin <"$site/setup.sql" >/dev/null 2>"$work/err" || { cat "$work/err"; fail "the site's SQL did not load again"; }
  admin -e "INSERT INTO zuvohr.hr_common_code (hr_code_id, hr_code_id_name) VALUES ('GRADE', '직급')"
  out="$("$root/usr/bin/zuvo-shell" -- "$root/usr/bin/zuvo-sql" "select hr_code_id, hr_code_id_name from hr_common_code" 2>"$work/err")" ||
    { cat "$work/err"; fail "the first inquiry on the new site: $out"; }
  [ "$out" = $'1\nhr_code_id\thr_code_id_name\nGRADE\t직급' ] || { cat "$work/err"; fail "the first inquiry printed: $out"; }
  # The programs' roles hold their tokens: the window's reads and writes the
  # code tables, zuvo-sql's only reads them.
  grants="$(admin -N -B -e "SHOW GRANTS FOR 'zuvo_prog_hr_common_code.exe'; SHOW GRANTS FOR 'zuvo_prog_zuvo-sql.exe'")"
  grep -q 'GRANT SELECT, INSERT, UPDATE ON `zuvohr`.`hr_common_code_value` TO `zuvo_prog_hr_common_code.exe`' <<<"$grants" ||
    fail "the window's role: $grants"
  grep -q 'GRANT SELECT ON `zuvohr`.`hr_members` TO `zuvo_prog_zuvo-sql.exe`' <<<"$grants" || fail "zuvo-sql's role: $grants"
  if grep -q 'INSERT.* TO `zuvo_prog_zuvo-sql.exe`' <<<"$grants"; then fail "zuvo-sql's role writes: $grants"; fi
)
echo "ok: $(basename "$main") $(basename "$office") ($size bytes), site set up from the package"
