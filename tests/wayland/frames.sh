# What the saver shows on a Wayland output against what the headless
# driver shows at the same clock.  Sourced after tests/wayland/lib.sh.
#
#   headless_frames WxH        FRAMES: digests of the frames the headless driver shows at
#                              FRAME_CLOCK, one a timer tick, for 20 s of its virtual time
#   shows_headless_frame OUT   the output shows one of FRAMES, one with the face (the glow's first
#                              frames fall to black); the shot is $E2E_TMP/main.png
#
# The saver under test runs with QUENDRIK_CLOCK=$FRAME_CLOCK and the same settings.

FRAME_CLOCK=1000000000
FRAMES=()

# frame_pixels FILE: a digest of the picture's pixels, whatever the file's format.
frame_pixels() {
    convert "$1" -alpha off -depth 8 rgb:- | md5sum | cut -d' ' -f1
}

headless_frames() {
    local dir=$E2E_TMP/headless-$1 f
    mkdir -p "$dir"
    echo "20000 key 0x20" >"$E2E_TMP/frames.input"
    QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=$1 QUENDRIK_CLOCK=$FRAME_CLOCK QUENDRIK_RECORD=$dir \
        QUENDRIK_INPUT=$E2E_TMP/frames.input "$QUENDRIK_BIN" /s >/dev/null 2>&1 || die "the headless run at $1 failed"
    FRAMES=()
    for f in "$dir"/*.png; do FRAMES+=("$(frame_pixels "$f")"); done
    ((${#FRAMES[@]} > 10)) || die "the headless run at $1 recorded ${#FRAMES[@]} frames"
}

shows_headless_frame() {
    wl_shot "$E2E_TMP/main.png" "$1"
    (($(face_pixels "$E2E_TMP/main.png") > 1000)) || return 1
    local got f
    got=$(frame_pixels "$E2E_TMP/main.png")
    for f in "${FRAMES[@]}"; do [[ "$got" == "$f" ]] && return 0; done
    return 1
}
