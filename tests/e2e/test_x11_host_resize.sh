#!/usr/bin/env bash
# A host's window that changes size while the saver draws in it (a
# settings preview dragged larger, a locker's window when monitors
# change): soon after, the saver fills the window at its new size, with the
# picture a saver started at that size shows (the headless frames of that
# size, on the same clock), no pixel of the host's background shows, and
# the same process still holds the window's instance lock.  A burst of
# sizes, as a drag sends, starts it anew once, at the last size.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
need flock fuser md5sum
start_xvfb
export QUENDRIK_CLOCK=1000000000

# frame_hashes WxH: the hashes of the pixels of the first 100 frames a
# headless saver of that size shows, one a line.
frame_hashes() {
    local dir="$E2E_TMP/frames-$1" f
    printf '5000 key 65\n' >"$E2E_TMP/input.txt"
    env QUENDRIK_DRIVER=headless QUENDRIK_SCREEN="$1" QUENDRIK_INPUT="$E2E_TMP/input.txt" \
        QUENDRIK_RECORD="$dir" timeout 60 "$QUENDRIK_BIN" /s >/dev/null 2>&1 || die "the headless run at $1 failed"
    for f in "$dir"/*.png; do
        convert "$f" -alpha off -depth 8 rgb:- | md5sum | cut -d' ' -f1
    done
}

# shows_frame FILE HASHES: the picture is one of those frames.
shows_frame() {
    local h
    h=$(convert "$1" -alpha off -depth 8 rgb:- | md5sum | cut -d' ' -f1)
    grep -qx "$h" <<<"$2"
}

# host_settled WxH HASHES: a picture of the host's window, of that size,
# with none of its green background and a frame a saver of that size shows
# (one with the face in it: every black frame is alike).
host_settled() {
    import -window "$HOST" "$E2E_TMP/host.png" 2>/dev/null || return 1
    [[ "$(identify -format '%wx%h' "$E2E_TMP/host.png")" == "$1" ]] &&
        [[ "$(colour_pixels "$E2E_TMP/host.png" 0 255 0)" == 0 ]] &&
        [[ "$(face_pixels "$E2E_TMP/host.png")" -gt 0 ]] && shows_frame "$E2E_TMP/host.png" "$2"
}

lock_file() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'quendrik-*-window-*.lock' | head -n 1; }

# The lock file names the saver, which holds its lock: flock cannot take
# it, and fuser names the saver's process among those that have it open.
holds_lock() {
    local file
    file=$(lock_file)
    [[ -n "$file" ]] || return 1
    [[ "$(cut -d' ' -f1 <"$file")" == "$SAVER_PID" ]] || return 1
    ! flock -n "$file" true || return 1
    fuser "$file" 2>/dev/null | tr -s ' ' '\n' | grep -qx "$SAVER_PID"
}

probe_window HOST --colour 00ff00 --name "host" 320x240+50+50
first=$(frame_hashes 320x240)
XSCREENSAVER_WINDOW=$HOST start_saver /s
check "the saver fills the 320x240 window with its face" within "$(scaled 3)" host_settled 320x240 "$first"
check "and holds the window's instance lock" holds_lock
descriptors=""

# Each row: the sizes the window goes through at once, as a drag gives them.
cases=(
    "400x300 480x360 560x420 640x480"
    "256x192"
    "900x700 640x480"
)
for sizes in "${cases[@]}"; do
    for size in $sizes; do
        xdotool windowsize "$HOST" "${size%x*}" "${size#*x}"
        sleep 0.05
    done
    want=${size}
    hashes=$(frame_hashes "$want")
    check "[$sizes] soon after, the window shows at $want what a saver of that size shows, and none of the host's green" \
        within "$(scaled 3)" host_settled "$want" "$hashes"
    check "[$sizes] the same saver process runs on, still called quendrik" \
        eval 'kill -0 "$SAVER_PID" && pgrep -x quendrik | grep -qx "$SAVER_PID"'
    check "[$sizes] and holds the instance lock throughout" holds_lock
    # What it opens itself, the same at each start.
    [[ -n "$descriptors" ]] || descriptors=$(ls "/proc/$SAVER_PID/fd" | wc -l)
    check "[$sizes] says nothing ($(head -c 200 "$E2E_TMP/saver.log"))" [ ! -s "$E2E_TMP/saver.log" ]
    # The face's box is made for the new width: centred, most of it wide.
    read -r fx _ fw _ <<<"$(face_box "$E2E_TMP/host.png")"
    w=${want%x*}
    check "[$sizes] the face spans the new width (${fw:-no} pixels from x ${fx:-?})" \
        [ "${fw:-0}" -gt $((w * 5 / 8)) -a $((2 * ${fx:-0} + ${fw:-0} - w)) -ge -8 -a $((2 * ${fx:-0} + ${fw:-0} - w)) -le 8 ]
done
check "the starts anew left no descriptor behind ($(ls "/proc/$SAVER_PID/fd" | wc -l), $descriptors after the first)" \
    [ "$(ls "/proc/$SAVER_PID/fd" | wc -l)" = "$descriptors" ]
check "one lock file all along" [ "$(find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'quendrik-*.lock' | wc -l)" = 1 ]

# The host's SIGTERM still ends it, and it takes its lock file with it.
kill -TERM "$SAVER_PID"
wait_exit 5 || { fail "SIGTERM did not end the saver"; stop_saver; }
check "it dies of SIGTERM after its starts anew (status $EXIT_CODE)" [ "$EXIT_CODE" = 143 ]
check "its lock file is gone with it" [ -z "$(lock_file)" ]
finish
