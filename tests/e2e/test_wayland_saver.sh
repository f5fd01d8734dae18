#!/usr/bin/env bash
# The unprotected saver on the wayland driver, on the test compositor with
# two outputs, the larger at scale 2 (and then two of one size, where the
# first announced gets the face): one overlay surface a output that
# holds the keyboard, the face on the larger (drawn in its pixels, not
# stretched) and black on the other, no idle inhibitor (the compositor's
# idle tools may still turn the outputs off), an output plugged in while it
# runs covered black at once, and a key of the compositor's keyboard ends
# it with 0, and so does a move of the pointer (its coming over a surface is
# no move); SIGTERM ends it by the signal.
source "$(dirname "$0")/lib.sh"
e2e_init
source "$(dirname "$0")/../wayland/lib.sh"
source "$(dirname "$0")/../wayland/frames.sh"
need grim convert
wl_user quendrik-wlsaver
chown "$WL_USER:" "$QUENDRIK_WINDIR"
write_ini VavidoRevad.Ovirizud Speed=400 PWProtected=0
WAIT=$(scaled 10)

start_lockcomp 800x600 1600x1200@2
first=$(wl_outputs | sed -n 1p)
second=$(wl_outputs | sed -n 2p)

black() {
    wl_shot "$E2E_TMP/black.png" "$1"
    wl_only_colour "$E2E_TMP/black.png" 0 0 0
}
layers() { wl_ctl layers | grep -c "layer=overlay .*keyboard=exclusive mapped=1"; }

headless_frames 1600x1200
wl_spawn SAVER_PID "$E2E_TMP/saver.log" env QUENDRIK_CLOCK=$FRAME_CLOCK "$QUENDRIK_BIN" /s
check "the larger output shows the face in its own pixels: the headless frame of 1600x1200" \
    wait_for "$WAIT" shows_headless_frame "$second"
check "the other output is black" wait_for 5 black "$first"
check "each output has an overlay surface that holds the keyboard" [ "$(layers)" = 2 ]
check "it holds no idle inhibitor" [ "$(wl_state inhibitors)" = 0 ]
third=$(wl_add_output 640x480)
check "an output plugged in while it runs is covered black at once" wait_for 5 black "$third"
check "... with a surface of its own" [ "$(layers)" = 3 ]
wl_ctl key 30 >/dev/null
if wait_exit "$WAIT"; then
    check "a key ends it with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "a key did not end it"
    stop_pid "$SAVER_PID"
fi
check "it said nothing" [ ! -s "$E2E_TMP/saver.log" ]

# ends_by WHAT STATUS CMD...: a new saver, once it covers every output,
# ends with STATUS by CMD.
ends_by() {
    local what=$1 status=$2
    shift 2
    wl_spawn SAVER_PID "$E2E_TMP/saver.log" "$QUENDRIK_BIN" /s
    check "before $what it covers every output" wait_for "$WAIT" covering
    "$@"
    if wait_exit "$WAIT"; then
        check "$what ends it with $status (got $EXIT_CODE)" [ "$EXIT_CODE" = "$status" ]
    else
        fail "$what did not end it"
        stop_pid "$SAVER_PID"
    fi
}
covering() { [ "$(wl_ctl layers | grep -c "mapped=1")" = "$(wl_outputs | wc -l)" ]; }
term() { kill -TERM "$SAVER_PID"; }
moves() {
    wl_ctl pointer 1000 500 >/dev/null
    check "... the pointer coming over it does not end it" still_running 1
    wl_ctl pointer 1100 600 >/dev/null
}
# SIGTERM ends it as the signal's default action would: 128 + 15.
ends_by SIGTERM 143 term
ends_by "a move of the pointer" 0 moves

# --- of two outputs of one size, the first announced gets the face ----------
wl_stop
start_lockcomp 800x600 800x600
first=$(wl_outputs | sed -n 1p)
second=$(wl_outputs | sed -n 2p)
headless_frames 800x600
wl_spawn SAVER_PID "$E2E_TMP/saver.log" env QUENDRIK_CLOCK=$FRAME_CLOCK "$QUENDRIK_BIN" /s
check "of two equal outputs the first announced shows the face" wait_for "$WAIT" shows_headless_frame "$first"
check "... and the second is black" wait_for 5 black "$second"
stop_pid "$SAVER_PID"
finish
