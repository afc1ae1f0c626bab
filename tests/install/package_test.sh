#!/usr/bin/env bash
# The Debian package made by CPack from the install rules: it holds exactly what a
# DESTDIR install for /usr holds, its programs are stripped, and it declares every
# library the programs need at run time, also the one they load themselves (SDL2).
source "$(dirname "$0")/lib.sh"
command -v dpkg-deb >/dev/null || skip "dpkg-deb is not installed"

out=$(cpack --config "$KELVO_BUILD_DIR/CPackConfig.cmake" -G DEB -B "$scratch/pkg" 2>&1) || { echo "$out" >&2; fail "cpack failed"; finish; }
debs=("$scratch"/pkg/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { fail "cpack made no single .deb: ${debs[*]}"; finish; }
deb=${debs[0]}

install_to /usr "$scratch/root"
(cd "$scratch/root" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$scratch/tree"
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort >"$scratch/package"
diff -u "$scratch/tree" "$scratch/package" >"$scratch/diff" || fail "package and install tree differ: $(cat "$scratch/diff")"

[ "$(dpkg-deb -f "$deb" Package)" = bytora ] || fail "package name $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
for lib in libsdl2-2.0-0 libfreetype6 libfontconfig1 libpng16-16 libstdc++6 libc6 fonts-dejavu-core; do
  [[ ", $depends," == *", $lib"[\ ,]* ]] || fail "Depends lacks $lib: $depends"
done
[[ "$depends" != *-dev* ]] || fail "Depends names a development package: $depends"

dpkg-deb -x "$deb" "$scratch/x"
for f in usr/lib/kelvo/kelvo usr/lib/kelvo/kelvomon usr/lib/kelvo/todayhost usr/lib/kelvo/kelvoplugin_ppc.so usr/bin/devicectl; do
  what=$(file -b "$scratch/x/$f")
  [[ "$what" == *", stripped"* ]] || fail "$f is not stripped: $what"
done
[ "$(readlink "$scratch/x/usr/bin/kelvo")" = ../lib/kelvo/kelvo-launch ] || fail "usr/bin/kelvo is not the launcher link"
finish
