#!/usr/bin/env bash
# The saver on Debian's sway 1.7, headless, as an unprivileged user: the
# wayland driver covers every output through the layer shell, the face on
# the largest output and black on the others, and what it shows is the
# headless driver's frame at the same clock, pixel for pixel; a key that
# wtype types ends it with 0.  First with one output of 800x600, then with
# a second, larger one of 1024x768 that the face moves to.  sway 1.7 has no
# session lock: a protected saver ends with 1 and one line naming the
# protocol it lacks, and covers nothing.
source "$(dirname "$0")/lib.sh"
e2e_init
source "$(dirname "$0")/../wayland/lib.sh"
source "$(dirname "$0")/../wayland/frames.sh"
need sway grim wtype convert md5sum
wl_user quendrik-wlsaver
chown "$WL_USER:" "$QUENDRIK_WINDIR"
write_ini VavidoRevad.Ovirizud Speed=400 PWProtected=0
WAIT=$(scaled 15)

# black OUTPUT: the output shows black and nothing else.
black() {
    wl_shot "$E2E_TMP/black.png" "$1"
    wl_only_colour "$E2E_TMP/black.png" 0 0 0
}

# saver_on MAIN [OTHER...]: the saver at the clock covers MAIN with the
# headless frames and every OTHER with black; a key ends it with 0.
saver_on() {
    local main=$1 other
    shift
    wl_spawn SAVER_PID "$E2E_TMP/saver.log" env QUENDRIK_CLOCK=$FRAME_CLOCK "$QUENDRIK_BIN" /s
    check "$main shows the face as the headless driver's frame at the same clock" wait_for "$WAIT" shows_headless_frame "$main"
    for other in "$@"; do
        check "$other is black" wait_for 5 black "$other"
    done
    # sway 1.7 gives the client the virtual keyboard only once wtype made
    # it: the key comes a moment later.
    wl_run wtype -s 500 a
    if wait_exit "$WAIT"; then
        check "a key ends it with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
    else
        fail "a key did not end it: $(cat "$E2E_TMP/saver.log")"
        stop_pid "$SAVER_PID"
    fi
    check "it said nothing" [ ! -s "$E2E_TMP/saver.log" ]
}

# --- one output -----------------------------------------------------------
start_sway 800x600
headless_frames 800x600
saver_on HEADLESS-1

# --- two: the face goes on the larger, the first stays black --------------
wl_add_output 1024x768 >/dev/null
headless_frames 1024x768
saver_on HEADLESS-2 HEADLESS-1

# --- a protected saver: sway 1.7 cannot be locked -------------------------
: >"$QUENDRIK_WINDIR/control.ini"
protect_with tulip
chown "$WL_USER:" "$QUENDRIK_WINDIR"/*
wl_spawn SAVER_PID "$E2E_TMP/refused.log" "$QUENDRIK_BIN" /s
if wait_exit "$WAIT"; then
    check "a protected saver ends with 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
    check "... with one line" [ "$(wc -l <"$E2E_TMP/refused.log")" = 1 ]
    check "... naming the protocol it lacks" grep -q "no ext-session-lock-v1" "$E2E_TMP/refused.log"
    wl_shot "$E2E_TMP/desktop.png" HEADLESS-2
    check "... and covered nothing" [ "$(colour_pixels "$E2E_TMP/desktop.png" 40 90 140)" -gt 0 ]
else
    fail "a protected saver still runs on sway 1.7"
    stop_pid "$SAVER_PID"
fi
finish
