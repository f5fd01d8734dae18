#!/usr/bin/env bash
# Two monitors on one X screen (Xorg's dummy video driver, split by RandR):
# the saver covers both, the primary with its face and the other with a
# cover of its own, so a grey window on the second monitor shows nowhere,
# not even while the unlock prompt waits on the first, nor once the second
# monitor is deleted; a move of the pointer over the second monitor ends the
# saver.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
W=800
H=600
start_xorg_monitors $W $H

# A grey the platform's dialogs do not use (their shadows are 128).
GREY="106 106 106"
probe_window GREYWIN --colour 6a6a6a --name "grey on the second monitor" 400x300+$((W + 200))+150
screenshot "$E2E_TMP/before.png"
[[ "$(colour_pixels "$E2E_TMP/before.png" $GREY)" -gt 100000 ]] || die "the grey window does not show before the saver"

# grey_left FILE: how many grey pixels a screenshot holds.
grey_left() { colour_pixels "$1" $GREY; }
covered() {
    screenshot "$E2E_TMP/covered.png"
    [[ "$(grey_left "$E2E_TMP/covered.png")" = 0 ]]
}

# --- Unprotected: both covered, the face on the primary ---------------------
xdotool mousemove $((W + 400)) 300
start_saver /s
wait_window
check "no grey pixel is left on either monitor while the saver runs" within "$(scaled 2)" covered
faced() {
    screenshot "$E2E_TMP/face.png"
    crop "$E2E_TMP/face.png" 0 0 $W $H "$E2E_TMP/primary.png"
    [[ "$(face_pixels "$E2E_TMP/primary.png")" -gt 0 ]]
}
check "the face shows on the primary monitor" within "$(scaled 2)" faced
crop "$E2E_TMP/face.png" $W 0 $W $H "$E2E_TMP/second.png"
check "the second monitor is black ($(max_channel "$E2E_TMP/second.png") brightest)" [ "$(max_channel "$E2E_TMP/second.png")" = 0 ]
# The saver's windows: its own on the primary monitor, a cover on the other.
shown=$(for id in $(xdotool search --onlyvisible --pid "$SAVER_PID"); do window_geometry "$id"; done | sort | paste -sd ',')
check "the saver's windows are the two monitors ($shown)" [ "$shown" = "0 0 $W $H,$W 0 $W $H" ]
check "the saver runs while nothing happens" still_running 0.5
check "the cursor is hidden over the second monitor's cover ($(xprobe cursor))" [ "$(xprobe cursor)" = cursor=hidden ]
xdotool mousemove_relative 2 1
check "a move of 3 pixels over the second monitor leaves the saver running" still_running 0.5
xdotool mousemove_relative 10 0
if wait_exit 5; then
    check "a move over the second monitor ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "a move over the second monitor did not end the saver within 5 s"
    stop_saver
fi

# --- A monitor that goes and comes back while the saver runs --------------
xdotool mousemove 400 300
start_saver /s
wait_window
check "the cursor is hidden over the saver ($(xprobe cursor))" [ "$(xprobe cursor)" = cursor=hidden ]
mw=$((W * 254 / 960)) mh=$((H * 254 / 960))
xrandr --delmonitor E2E-RIGHT >/dev/null
# What the monitors no longer cover is still the screen's: one window over
# the whole root lies under the primary's.
windows_now() {
    for id in $(xdotool search --onlyvisible --pid "$SAVER_PID"); do window_geometry "$id"; done | sort | paste -sd ','
}
rooted() { [[ "$(windows_now)" == "0 0 $((2 * W)) $H,0 0 $W $H" ]]; }
check "when the second monitor goes, its cover goes and the root's covers the rest" within "$(scaled 2)" rooted
check "and no grey pixel shows where it was" covered
xrandr --setmonitor E2E-RIGHT "$W/${mw}x$H/$mh+$W+0" none >/dev/null
check "when it comes back, it is covered again: no grey pixel" within "$(scaled 2)" covered
check "the saver runs on" kill -0 "$SAVER_PID"
stop_saver

# --- Protected: the prompt on the primary, the second still covered ---------
protect_with tulip
xdotool mousemove 400 300
start_saver /s
wait_window
xdotool key a
prompt_up() {
    screenshot "$E2E_TMP/prompt.png"
    crop "$E2E_TMP/prompt.png" 0 0 $W $H "$E2E_TMP/prompt-primary.png"
    [[ -n "$(foreign_box "$E2E_TMP/prompt-primary.png")" ]]
}
if wait_for 5 prompt_up; then
    check "no grey pixel is left while the prompt waits" [ "$(grey_left "$E2E_TMP/prompt.png")" = 0 ]
    crop "$E2E_TMP/prompt.png" $W 0 $W $H "$E2E_TMP/prompt-second.png"
    check "the second monitor stays black under the prompt" [ "$(max_channel "$E2E_TMP/prompt-second.png")" = 0 ]
else
    fail "no prompt on the primary monitor after a key"
fi
check "the protected saver runs while the prompt waits" kill -0 "$SAVER_PID"
xdotool type --delay 50 tulip
xdotool key Return
if wait_exit 5; then
    check "the password ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "the password did not end the saver within 5 s"
fi
finish
