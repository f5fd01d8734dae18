#!/usr/bin/env bash
# Makes the run's Wine prefix, in the build folder (QUENDRIK_WINE_TEMPLATE):
# a fresh prefix's first start is slow, so the tests of the Windows build
# copy this one (tests/e2e/wine.sh) instead of each making its own.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine.sh"
e2e_init
need wine wineserver
template=${QUENDRIK_WINE_TEMPLATE:?QUENDRIK_WINE_TEMPLATE names the prefix to make}
rm -rf "$template"
mkdir -p "$template"
new_xvfb DPY 640x480 || die "no Xvfb"
wine_env "$template"
# The server writes the registry when it ends by itself, a moment after its
# last client (what wineboot started included) is gone.
spawn SERVER "$E2E_TMP/wineserver.log" wineserver -f -p1
DISPLAY=$DPY wineboot -i >"$E2E_TMP/wineboot.log" 2>&1 || die "wineboot failed: $(tail -5 "$E2E_TMP/wineboot.log")"
server_gone() { ! kill -0 "$SERVER" 2>/dev/null; }
wait_for 120 server_gone || fail "the wineserver did not end after wineboot"
stop_pid "$SERVER"
check "the prefix holds its registry" [ -s "$template/system.reg" ]
check "the prefix holds a Windows folder" [ -d "$template/drive_c/windows/system32" ]
finish
