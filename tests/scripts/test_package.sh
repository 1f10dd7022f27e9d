#!/usr/bin/env bash
# The Debian packages as a site gets them: built by CPack from this build,
# their control fields and layout checked, unpacked into a temporary root,
# and zuvo-sql run through zuvo-shell from the unpacked paths against the
# private MariaDB.
set -euo pipefail
: "${ZUVO_BIN:?}" "${ZUVO_GATEWAY_CONF:?}"
build="$(dirname "$ZUVO_BIN")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
main="$(ls "$work"/out/zuvohr_*.deb)"
office="$(ls "$work"/out/zuvohr-office_*.deb)"

# Control fields: dependencies from the shared libraries; the office is only recommended.
field() { dpkg-deb -f "$1" "$2"; }
[ "$(field "$main" Package)" = zuvohr ] || fail "main package name"
[ "$(field "$office" Package)" = zuvohr-office ] || fail "office package name"
grep -q 'zuvohr-office' <<<"$(field "$main" Recommends)" || fail "zuvohr does not recommend zuvohr-office"
deps="$(field "$main" Depends)"
for lib in libqt6core6 libmariadb3 libc6; do grep -q "$lib" <<<"$deps" || fail "zuvohr Depends lacks $lib: $deps"; done
if grep -Eq 'libreoffice|uno' <<<"$deps"; then fail "zuvohr depends on the office: $deps"; fi
if grep -Eq 'libqt6widgets|libqt6gui' <<<"$deps"; then :; else fail "zuvohr Depends lacks the window's widget library: $deps"; fi
odeps="$(field "$office" Depends)"
grep -q 'zuvohr (= ' <<<"$odeps" || fail "zuvohr-office does not depend on zuvohr: $odeps"
grep -q 'libreoffice' <<<"$odeps" || fail "zuvohr-office Depends lacks the office: $odeps"

# Layout and rights.
listing="$(dpkg-deb -c "$main")"
for path in ./usr/bin/hr_common_code ./usr/bin/zuvo-shell ./usr/bin/zuvo-sql ./usr/bin/zuvo-apply \
            ./usr/bin/zuvo-registry ./usr/bin/zuvo-message ./usr/lib/zuvohr/libzuvo_dll.so \
            ./usr/share/applications/zuvo-hr-common-code.desktop \
            ./usr/share/icons/hicolor/scalable/apps/zuvo-hr-common-code.svg ./etc/zuvohr/gateway.ini; do
  grep -q " $path\$" <<<"$listing" || fail "zuvohr lacks $path"
done
grep -Eq '^-rw------- .* \./etc/zuvohr/gateway\.ini$' <<<"$listing" || fail "the settings template is not owner-only: $(grep gateway.ini <<<"$listing")"
if grep -q 'libzuvo_office' <<<"$listing"; then fail "the office layer is in zuvohr"; fi
olisting="$(dpkg-deb -c "$office")"
for path in ./usr/lib/zuvohr/libzuvo_office.so ./usr/bin/zuvo-sheet ./usr/share/zuvohr/lo-profile-seed.xcu; do
  grep -q " $path\$" <<<"$olisting" || fail "zuvohr-office lacks $path"
done

root="$work/root"
dpkg-deb -x "$main" "$root"
dpkg-deb -x "$office" "$root"
desktop-file-validate "$root/usr/share/applications/zuvo-hr-common-code.desktop"
grep -qx 'Exec=zuvo-shell --message-box -- hr_common_code' "$root/usr/share/applications/zuvo-hr-common-code.desktop" ||
  fail "the entry does not start the host shell and the program"
# Every library of the unpacked programs is found, the host library in the unpacked tree.
for f in "$root"/usr/bin/* "$root"/usr/lib/zuvohr/*.so; do
  out="$(ldd "$f")"
  if grep -q 'not found' <<<"$out"; then fail "$f: $(grep 'not found' <<<"$out")"; fi
done
grep -q "$root/usr/bin/../lib/zuvohr/libzuvo_dll.so" <<<"$(ldd "$root/usr/bin/zuvo-sql")" ||
  fail "zuvo-sql does not load the unpacked host library"

# The unpacked tools against the private server.
out="$("$root/usr/bin/zuvo-shell" -- "$root/usr/bin/zuvo-sql" "select hr_code_id from hr_common_code where hr_code_id = 'GRADE'" 2>"$work/err")" ||
  { cat "$work/err"; fail "zuvo-sql from the package: $out"; }
[ "$out" = $'1\nhr_code_id\nGRADE' ] || { cat "$work/err"; fail "zuvo-sql printed: $out"; }
"$root/usr/bin/zuvo-shell" -- "$root/usr/bin/zuvo-apply" --help | grep -q '^  4  the database' || fail "zuvo-apply --help"
echo "ok: $(basename "$main") $(basename "$office")"
