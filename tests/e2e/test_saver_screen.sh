#!/usr/bin/env bash
# The saver covers the whole screen: a black window at 0,0 of the screen's
# size, above other windows, with keyboard and pointer grabbed and no cursor.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
# One frame a minute: the picture stays as the window first shows it.
write_ini VavidoRevad.Ovirizud Speed=60000
xdotool mousemove 300 200
start_saver /s
wait_window

check "the window lies at 0,0 with the screen's size" [ "$(window_geometry "$WINDOW")" = "0 0 1024 768" ]
check "the window stays above the others" grep -q _NET_WM_STATE_ABOVE <(xprop -id "$WINDOW" _NET_WM_STATE)
screenshot "$E2E_TMP/screen.png"
check "the whole screen is black" [ "$(max_channel "$E2E_TMP/screen.png")" = 0 ]
check "keyboard and pointer are grabbed" [ "$("$QUENDRIK_XPROBE" grabs)" = "keyboard=grabbed pointer=grabbed" ]
xdotool mousemove_relative 1 0
check "the pointer is hidden" [ "$("$QUENDRIK_XPROBE" cursor)" = "cursor=hidden" ]
check "the saver is still running" still_running 0.2
finish
