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
need sway grim wtype convert md5sum
wl_user quendrik-wlsaver
chown "$WL_USER:" "$QUENDRIK_WINDIR" "$XDG_RUNTIME_DIR"
CLOCK=1000000000
write_ini VavidoRevad.Ovirizud Speed=400 PWProtected=0
WAIT=$(scaled 15)

# pixels FILE: a digest of the picture's pixels, whatever the file's format.
pixels() {
    convert "$1" -alpha off -depth 8 rgb:- | md5sum | cut -d' ' -f1
}

# headless_frames WxH: the digests of the frames the headless driver shows
# at the clock, one a timer tick, for 40 s of its virtual time.
headless_frames() {
    local dir=$E2E_TMP/headless-$1
    mkdir -p "$dir"
    echo "40000 key 0x20" >"$E2E_TMP/input"
    QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=$1 QUENDRIK_CLOCK=$CLOCK QUENDRIK_RECORD=$dir \
        QUENDRIK_INPUT=$E2E_TMP/input "$QUENDRIK_BIN" /s >/dev/null 2>&1 || die "the headless run at $1 failed"
    FRAMES=()
    local f
    for f in "$dir"/*.png; do FRAMES+=("$(pixels "$f")"); done
    ((${#FRAMES[@]} > 10)) || die "the headless run at $1 recorded ${#FRAMES[@]} frames"
}

# shows_headless_frame OUTPUT: the output shows one of FRAMES, one with the
# face (the glow's first frames fall to black).
shows_headless_frame() {
    wl_shot "$E2E_TMP/main.png" "$1"
    local got f
    (($(face_pixels "$E2E_TMP/main.png") > 1000)) || return 1
    got=$(pixels "$E2E_TMP/main.png")
    for f in "${FRAMES[@]}"; do [[ "$got" == "$f" ]] && return 0; done
    return 1
}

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
    wl_spawn SAVER_PID "$E2E_TMP/saver.log" env QUENDRIK_CLOCK=$CLOCK "$QUENDRIK_BIN" /s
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
