#!/usr/bin/env bash
# Wine's GDI as the oracle: quendrik.scr /s under Wine records the saver
# window after every tick (read back through GDI by the adaptation layer),
# and each frame of a whole morph cycle must equal the headless platform's
# frame at the same tick, with the same clock.  The clocks give faces whose
# pupils are taller than wide (an eighth narrower on each side): at the
# first face, at the face morphed to, or on the way (16x88 at 640x480, a
# box the platform once drew as the transpose of the wide one, unlike
# Wine).  Wine is wrong for a pupil of no width, which cuts nothing: those
# frames are left out of the comparison and shown to differ by just that.
# A run with its clock 7 s off shows that the comparison sees another face.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine.sh"
e2e_init
need compare

# A morph cycle is ten steps of the ten-frame glow: frames 1 to 100, and
# the next cycle's first frame.
FRAMES=101
# size clock (seconds since 1970) the last frame compared, the tall pupil
CASES=(
    "640x480 1000000023 101 in the first face"
    "1024x768 1000000024 101 in the first face"
    "1920x1080 1000000006 101 in the face morphed to"
    "640x480 1000000002 94 16x88 at the last step, to a pupil of no width"
)

# headless_frames DIR SIZE CLOCK: the platform's frames, its virtual clock
# ended by a key after the cycle's last tick.
headless_frames() {
    mkdir -p "$1"
    echo "$((50 * FRAMES + 20)) key 0x41" >"$E2E_TMP/end.input"
    QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=$2 QUENDRIK_CLOCK=$3 QUENDRIK_RECORD=$1 QUENDRIK_INPUT="$E2E_TMP/end.input" \
        "$QUENDRIK_BIN" /s >"$E2E_TMP/headless.log" 2>&1 || die "the headless run failed: $(cat "$E2E_TMP/headless.log")"
}

# wine_frames DIR SIZE CLOCK: Wine's frames on an Xvfb of that size; a key
# ends the saver once the cycle is recorded.
wine_frames() {
    local dpy
    mkdir -p "$1"
    new_xvfb dpy "$2" || die "no Xvfb of $2"
    # A server of its own: Wine's desktop keeps the size of the first display.
    wine_init "$(basename "$1")"
    QUENDRIK_CLOCK=$3 QUENDRIK_RECORD=$(winpath "$1") wine_start SCR "$dpy" /s
    wait_for 180 test -e "$1/$(printf %06d "$FRAMES").bmp" || die "Wine recorded $(ls "$1" | wc -l) frames in 180 s"
    DISPLAY=$dpy xdotool key a
    within 10 gone_pid "$SCR" || fail "a key did not end the saver under Wine"
    stop_pid "$SCR"
    wine_stop
}

gone_pid() { ! kill -0 "$1" 2>/dev/null; }

# differing_frames A B [LAST]: how many of the frames 1 to LAST differ, and where.
differing_frames() {
    local i f n count=0
    for ((i = 1; i <= ${3:-$FRAMES}; i++)); do
        printf -v f '%06d' "$i"
        n=$(differing_pixels "$1/$f.png" "$2/$f.bmp")
        if [[ "$n" != 0 ]]; then
            count=$((count + 1))
            ((count <= 3)) && log "frame $f: $n pixels differ" >&2
        fi
    done
    echo "$count"
}

for c in "${CASES[@]}"; do
    read -r size clock last where <<<"$c"
    headless_frames "$E2E_TMP/$size-headless" "$size" "$clock"
    wine_frames "$E2E_TMP/$size-wine" "$size" "$clock"
    check "$size, clock $clock (tall pupils $where): the platform recorded the cycle" \
        [ -e "$E2E_TMP/$size-headless/$(printf %06d "$FRAMES").png" ]
    n=$(differing_frames "$E2E_TMP/$size-headless" "$E2E_TMP/$size-wine" "$last")
    check "$size, clock $clock: frames 1 to $last equal Wine's ($n differ)" [ "$n" = 0 ]
    [[ $clock == 1000000023 ]] && cp -r "$E2E_TMP/$size-headless" "$E2E_TMP/reference"
    if ((last < FRAMES)); then
        # From frame 95 the face is the one morphed to, whose pupils have no
        # width and cut nothing; Wine cuts a line of one pixel out of each
        # eye instead, 79 pixels high (the pupils' height, less the bottom
        # row), in every frame the face is lit.
        for f in 000097 000098 000099 000100 000101; do
            n=$(differing_pixels "$E2E_TMP/$size-headless/$f.png" "$E2E_TMP/$size-wine/$f.bmp")
            check "frame $f differs from Wine's by its two lines alone ($n pixels)" [ "$n" = 158 ]
        done
    fi
    rm -rf "$E2E_TMP/$size-wine" "$E2E_TMP/$size-headless"
done
REFERENCE=$E2E_TMP/reference

# The same size with a clock 7 s later: another face, so most frames differ.
read -r size clock _ <<<"${CASES[0]}"
wine_frames "$E2E_TMP/off-wine" "$size" "$((clock + 7))"
n=$(differing_frames "$REFERENCE" "$E2E_TMP/off-wine")
check "a clock 7 s off gives other frames ($n of $FRAMES differ)" [ "$n" -gt $((FRAMES / 2)) ]
finish
