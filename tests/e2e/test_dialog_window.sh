#!/usr/bin/env bash
# The configuration dialog is a window of its own on the desktop: of its own
# size, not full screen, holding no grab, and it gets the keyboard even with
# the pointer elsewhere (there is no window manager to hand it over).
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
xdotool mousemove 1000 740
start_saver /c
wait_window

read -r x y w h <<<"$(window_geometry "$WINDOW")"
check "the dialog lies on the screen ($x,$y ${w}x$h)" [ "$x" -ge 0 -a "$y" -ge 0 -a $((x + w)) -le 1024 -a $((y + h)) -le 768 ]
check "the dialog is smaller than the screen" [ "$w" -lt 1024 -a "$h" -lt 768 ]
check "the dialog does not cover the pointer" [ $((x + w)) -le 1000 -o $((y + h)) -le 740 ]
check "no grab is held" [ "$("$QUENDRIK_XPROBE" grabs)" = "keyboard=free pointer=free" ]
xdotool key Escape
if wait_exit 5; then
    check "Escape closes the dialog: exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
else
    fail "Escape did not close the dialog within 5 s"
fi
finish
