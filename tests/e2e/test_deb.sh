#!/usr/bin/env bash
# The Debian package: built with debhelper from this tree (no end-to-end
# tests run in the package build), unpacked with dpkg -x into a scratch
# folder, it holds the same working tree as an install; it depends on what
# the binary links, lintian finds no error in it and no fault with its
# copyright file, which is the Expat licence.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/installed.sh"
e2e_init
need dpkg-buildpackage dh lintian dpkg-deb man python3 desktop-file-validate identify
start_xvfb

src=$(cd "$(dirname "$0")/../.." && pwd)
out="$E2E_TMP/deb"
if ! "$src/scripts/make_deb.sh" "$out" >"$E2E_TMP/make_deb.log" 2>&1; then
    sed 's/^/    /' "$E2E_TMP/make_deb.log"
    die "the package build failed"
fi
deb=$(tail -n 1 "$E2E_TMP/make_deb.log")
log "built $deb"
check "the package build ran no test" bash -c '! grep -qE "^ *Start +[0-9]+: |tests passed" "$1"' _ "$out/build.log"

errors=$(grep -c '^E: ' "$out/lintian.log")
log "lintian: $(grep -c '^W: ' "$out/lintian.log") warning(s), $errors error(s)"
check "lintian reports no error" [ "$errors" = 0 ]
check "lintian has no complaint about the copyright file" bash -c '! grep -iE "^[EW]: .*copyright" "$1"' _ "$out/lintian.log"
check "the package carries the Expat licence as its copyright file" \
    bash -c 'dpkg-deb --fsys-tarfile "$1" | tar -xOf - ./usr/share/doc/quendrik/copyright |
        grep -qx "License: Expat"' _ "$deb"
depends=$(dpkg-deb -f "$deb" Depends)
log "Depends: $depends"
for lib in libc6 libxcb1 libxcb-randr0 libxcb-xkb1 libxcb-shm0 libxkbcommon0 libxkbcommon-x11-0; do
    check "the dependencies computed from the binary name $lib" grep -q "$lib" <<<"$depends"
done
# The text libraries and libpng are loaded at their first use, so the
# binary does not name them and the package does.
for lib in libfreetype6 libfontconfig1 libpng16-16; do
    check "the package depends on $lib, which the program loads" grep -q "$lib" <<<"$depends"
done
# The sdl driver loads SDL when it is chosen, so the package only recommends it.
check "SDL is recommended" grep -q libsdl2 <<<"$(dpkg-deb -f "$deb" Recommends)"

root="$E2E_TMP/unpacked"
dpkg -x "$deb" "$root" || die "dpkg -x failed"
check_installed "$root" /usr
finish
