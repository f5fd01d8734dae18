#!/usr/bin/env bash
# The unlock prompt over the saver is part of the full-screen picture: the
# display keeps one window covering the screen, still holding the grabs.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
write_ini VavidoRevad.Ovirizud Speed=60000 PWProtected=1
start_saver /s
wait_window
xdotool key a
sleep 0.5

windows=$(xdotool search --onlyvisible --pid "$SAVER_PID" | wc -l)
check "one window shows the saver and the prompt (got $windows)" [ "$windows" = 1 ]
check "it still covers the screen" [ "$(window_geometry "$WINDOW")" = "0 0 1024 768" ]
check "keyboard and pointer are still grabbed" [ "$("$QUENDRIK_XPROBE" grabs)" = "keyboard=grabbed pointer=grabbed" ]
screenshot "$E2E_TMP/prompt.png"
lit=$(count_pixels "$E2E_TMP/prompt.png" "r+g+b > 0")
check "the prompt is drawn on the black screen ($lit lit pixels)" [ "$lit" -gt 1000 ]
xdotool key Escape
check "cancelling the prompt leaves the saver running" still_running 0.5
screenshot "$E2E_TMP/after.png"
check "the prompt is gone from the screen" [ "$(max_channel "$E2E_TMP/after.png")" = 0 ]
finish
