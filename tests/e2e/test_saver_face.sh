#!/usr/bin/env bash
# The running saver as a person sees it: a face in one red shade on black,
# nothing else on the screen, and a glow that changes from frame to frame
# (one step every 50 ms by default).  A key ends it with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
start_saver /s
wait_window

# A burst of screenshots, each as soon as the one before is written (some
# 50 to 150 ms apart, one to three frames).  Two frames of every ten are
# painted in black, so some shots may show no face at all.
screen=$((1024 * 768))
shots=16
for ((i = 0; i < shots; i++)); do
    screenshot "$E2E_TMP/shot$i.png"
done

lit=0 changes=0 previous=""
for ((i = 0; i < shots; i++)); do
    shot="$E2E_TMP/shot$i.png"
    face=$(face_pixels "$shot")
    shades=$(face_shades "$shot")
    other=$(foreign_pixels "$shot")
    log "shot $i: $face face pixels in shade [$shades], $other of other colours"
    check "shot $i holds nothing but black and the face's shades" [ "$other" = 0 ]
    check "shot $i paints the face in at most one shade ([$shades])" [ "$(wc -w <<<"$shades")" -le 1 ]
    if [[ -n "$shades" ]]; then
        lit=$((lit + 1))
        # Eyes of a quarter of the screen's width, a nose and a mouth of
        # four fifths of it: more than a sliver, far from all of it.
        check "shot $i shows a face of sensible size ($face of $screen pixels)" \
            [ "$face" -gt $((screen / 200)) -a "$face" -lt $((screen / 2)) ]
    fi
    [[ $i -gt 0 && "$shades" != "$previous" ]] && changes=$((changes + 1))
    previous=$shades
done
check "most shots show the face ($lit of $shots)" [ "$lit" -ge $((shots / 2)) ]
check "the glow changes between shots ($changes changes in $((shots - 1)) pairs)" [ "$changes" -ge 3 ]

xdotool key a
if wait_exit 5; then
    check "a key ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "a key did not end the saver within 5 s"
fi
finish
