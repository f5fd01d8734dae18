#!/usr/bin/env bash
# What the server shows is what gdi drew: screenshots of the saver on X
# equal frames of a headless run at the same clock, whether the frames go
# out as fill requests (what only solid fills changed) or as pixels, with
# the server's shared images and without them, and with the unlock prompt
# coming and going (the face around the prompt, the prompt itself as the
# dialog draws it among the fills, and all of it once the prompt is gone).
source "$(dirname "$0")/lib.sh"
e2e_init
export QUENDRIK_CLOCK=1700000000
protect_with "sesame"

# The reference: every frame of a headless run of 20 s of virtual time.
env QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=1024x768 QUENDRIK_HEADLESS_LIMIT=20000 \
    QUENDRIK_RECORD="$E2E_TMP/frames" timeout 60 "$QUENDRIK_BIN" /s >"$E2E_TMP/headless.log" 2>&1
frames=("$E2E_TMP"/frames/*.png)
check "the headless run recorded its frames (${#frames[@]})" [ "${#frames[@]}" -ge 300 ]
# Where the prompt lies, from a headless run with a key: the box of what is
# neither black nor the face, and the prompt's frame around it.
printf '500 key 65\n' >"$E2E_TMP/input.txt"
env QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=1024x768 QUENDRIK_HEADLESS_LIMIT=3000 QUENDRIK_INPUT="$E2E_TMP/input.txt" \
    QUENDRIK_RECORD="$E2E_TMP/prompt" timeout 60 "$QUENDRIK_BIN" /s >"$E2E_TMP/headless.log" 2>&1
last=$(find "$E2E_TMP/prompt" -name '*.png' | sort | tail -n 1)
read -r px py pw ph <<<"$(foreign_box "$last")"
check "a key brings the prompt up in the headless run" [ -n "$px" ]
box="$((px - 4)) $((py - 4)) $((pw + 8)) $((ph + 8))"
# The prompt itself in every headless frame that shows it, its caret on
# and off.
crop() { convert "$@" -crop "${pw}x${ph}+${px}+${py}" +repage -alpha off -format '%#\n' info:; }
prompts=" $(crop "$E2E_TMP"/prompt/*.png | tr '\n' ' ')"

# signatures BOX FILE...: the signature of each picture's pixels, with the
# box ("X Y W H", or "" for none) painted black.
signatures() {
    local box=($1) args=()
    shift
    ((${#box[@]} == 4)) &&
        args=(-fill black -draw "rectangle ${box[0]},${box[1]} $((box[0] + box[2] - 1)),$((box[1] + box[3] - 1))")
    convert "$@" -alpha off "${args[@]}" -format '%#\n' info:
}
# known SHOT [X Y W H]: the shot is one of the headless frames, outside the box.
declare -A seen
seen["box "]=" $(signatures "" "${frames[@]}" | tr '\n' ' ')"
seen["box $box"]=" $(signatures "$box" "${frames[@]}" | tr '\n' ' ')"
known() {
    local shot=$1 box="${*:2}"
    local key="box ${box}"
    [[ -n "${seen[$key]:-}" ]] || seen[$key]=" $(signatures "$box" "${frames[@]}" | tr '\n' ' ')"
    [[ "${seen[$key]}" == *" $(signatures "$box" "$shot") "* ]]
}

for shm in with without; do
    if [[ $shm == without ]]; then
        E2E_XVFB_ARGS="-extension MIT-SHM" start_xvfb
        check "the server offers no shared images" bash -c '! xdpyinfo -queryExtensions | grep -q MIT-SHM'
    else
        start_xvfb
    fi
    start_saver /s
    wait_window
    matched=0 lit=0
    for ((i = 0; i < 8; i++)); do
        shot="$E2E_TMP/$shm-face$i.png"
        screenshot "$shot"
        [[ -n "$(face_box "$shot")" ]] && lit=$((lit + 1))
        known "$shot" && matched=$((matched + 1))
    done
    check "$shm shared images: every shot of the face is a headless frame ($matched of 8)" [ "$matched" = 8 ]
    check "$shm shared images: the shots show the face ($lit of 8)" [ "$lit" -ge 4 ]

    xdotool key a
    sleep 0.5
    screenshot "$E2E_TMP/$shm-prompt.png"
    read -r x y w h <<<"$(foreign_box "$E2E_TMP/$shm-prompt.png")"
    check "$shm shared images: the prompt shows where it shows headless" [ "$x $y $w $h" = "$px $py $pw $ph" ]
    matched=0 itself=0
    for ((i = 0; i < 6; i++)); do
        shot="$E2E_TMP/$shm-under$i.png"
        screenshot "$shot"
        # shellcheck disable=SC2086
        known "$shot" $box && matched=$((matched + 1))
        [[ "$prompts" == *" $(crop "$shot") "* ]] && itself=$((itself + 1))
        sleep 0.2
    done
    check "$shm shared images: around the prompt, every shot is a headless frame ($matched of 6)" [ "$matched" = 6 ]
    check "$shm shared images: the prompt itself shows as it does headless ($itself of 6)" [ "$itself" = 6 ]

    xdotool key Escape
    sleep 0.5
    matched=0
    for ((i = 0; i < 6; i++)); do
        shot="$E2E_TMP/$shm-after$i.png"
        screenshot "$shot"
        known "$shot" && matched=$((matched + 1))
    done
    check "$shm shared images: the prompt gone, every shot is a headless frame ($matched of 6)" [ "$matched" = 6 ]
    stop_saver
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
done
finish
