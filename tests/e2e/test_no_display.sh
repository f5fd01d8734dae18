#!/usr/bin/env bash
# Without a display the program says so in one line and exits with code 1.
source "$(dirname "$0")/lib.sh"
e2e_init
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER QUENDRIK_DRIVER=sdl "$QUENDRIK_BIN" /s >"$E2E_TMP/out" 2>"$E2E_TMP/err"
rc=$?
check "exit code 1 (got $rc)" [ "$rc" = 1 ]
check "one line on standard error" [ "$(wc -l <"$E2E_TMP/err")" = 1 ]
check "it names the missing display" grep -q '^quendrik: cannot open the display (DISPLAY is not set): ' "$E2E_TMP/err"
check "nothing on standard output" [ ! -s "$E2E_TMP/out" ]
[[ $E2E_FAILS == 0 ]] || sed 's/^/    /' "$E2E_TMP/err"
finish
