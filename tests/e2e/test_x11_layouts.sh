#!/usr/bin/env bash
# Keyboard layouts: on a French and on a German layout a password typed
# with the layout's own keys (accented letters, digits behind Shift, AltGr
# characters, a dead key) is stored as the encoding of the characters those
# keys type, in the platform's character set, and the same keys unlock the
# saver.  Keys and buttons that have no meaning to the platform (Super,
# Menu, the wheel, the side buttons) still end an unprotected saver.
#
# The keys are pressed by keycode: given a keysym that its layout reaches
# only through a level it does not handle, xdotool maps the symbol onto a
# spare keycode of its own, which would type the character without the
# layout.  What the layout makes of each key is checked first, on a window
# of the probe's own.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
start_xvfb

# layout | keycodes (evdev; 50 Shift, 108 AltGr; a+b: b with a held) | what the probe sees | the password
layouts=(
    "fr | 11 16 50+13 50+11 108+19 108+26 108+13 34 26 | eacute egrave 4 2 at EuroSign braceleft dead_circumflex e | éè42@€{ê"
    "de | 34 47 20 16 50+12 108+24 108+26 108+20 | udiaeresis odiaeresis ssharp 7 section at EuroSign backslash | üöß7§@€\\"
)

# use_layout NAME SEEN KEYS...: the layout in force, and the probe window
# sees what it should of KEYS.  A keymap set while the server is still
# settling its devices may not take: then it is set again.
use_layout() {
    local name=$1 seen=$2 try got
    shift 2
    for try in 1 2 3; do
        setxkbmap "$name" || die "setxkbmap $name failed"
        probe_window KEYWIN --name "layout check" 300x200+10+10
        xdotool windowfocus --sync "$KEYWIN" 2>/dev/null || xdotool windowfocus "$KEYWIN"
        xdotool key --delay 30 "$@"
        sleep 0.3
        got=$(grep '^key ' "$KEYWIN_LOG" | grep -v -e Shift -e Level3 -e Alt_R | sed 's/^key //' | paste -sd ' ')
        stop_pid "$KEYWIN_PID"
        [[ "$got" == "$seen" ]] && return 0
        log "with layout $name the keys typed '$got', not '$seen': setting the layout again"
    done
    return 1
}

prompt_up() {
    screenshot "$E2E_TMP/prompt.png"
    [[ -n "$(foreign_box "$E2E_TMP/prompt.png")" ]]
}

for row in "${layouts[@]}"; do
    IFS='|' read -r name keys seen password <<<"$row"
    name=$(xargs <<<"$name")
    seen=$(xargs <<<"$seen")
    read -ra keys <<<"$keys"
    password=$(sed 's/^ *//; s/ *$//' <<<"$password")
    use_layout "$name" "$seen" "${keys[@]}" || die "the $name layout does not type '$seen'"
    log "layout $name: the keys type $seen"
    rm -f "$QUENDRIK_WINDIR/control.ini"

    # The password, set through the configuration dialog.
    start_saver /c
    wait_window
    xdotool key alt+p
    sleep 0.2
    xdotool key alt+s
    wait_for 5 shows_windows 2 || die "Set Password did not open a second dialog"
    xdotool key --delay 60 "${keys[@]}"
    xdotool key Tab
    xdotool key --delay 60 "${keys[@]}"
    sleep 0.2
    xdotool key Return
    wait_for 5 shows_windows 1 || fail "$name: the change-password dialog did not close on Enter"
    xdotool key Return
    wait_exit 5 || fail "$name: OK did not end the configuration dialog"
    expected=$(encode_password "$password")
    check "$name: the stored password is the encoding of '$password' ($expected), got ($(stored_password_hex))" \
        [ "$(stored_password_hex)" = "$expected" ]

    # The same keys unlock the saver.
    start_saver /s
    wait_window
    xdotool key space
    wait_for 5 prompt_up || fail "$name: no prompt after a key"
    xdotool key --delay 60 "${keys[@]}"
    xdotool key Return
    if wait_exit 5; then
        check "$name: the password typed on the layout unlocks the saver (exit code $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
    else
        fail "$name: the password typed on the layout did not end the saver within 5 s"
        stop_saver
    fi
done

# A layout changed while the saver runs: the de password (stored last)
# typed on the de keys, after the saver started under a US layout.
setxkbmap us || die "setxkbmap us failed"
start_saver /s
wait_window
setxkbmap de || die "setxkbmap de failed"
setxkbmap -query | grep -q '^layout: *de$' || die "the de layout did not take"
xdotool key space
wait_for 5 prompt_up || fail "no prompt after a key"
xdotool key --delay 60 34 47 20 16 50+12 108+24 108+26 108+20
xdotool key Return
if wait_exit 5; then
    check "a layout set while the saver runs is the one the password is typed on (exit code $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "the password typed on a layout set while the saver runs did not end it"
    stop_saver
fi

# A wheel turn over the prompt's OK button clicks nothing; a click there
# does (with the field empty, OK brings the wrong-password notice).
xdotool mousemove 500 400
start_saver /s
wait_window
xdotool key space
wait_for 5 prompt_up || die "no prompt after a key"
PROMPT_BOX=$(foreign_box "$E2E_TMP/prompt.png")
read -r px py pw ph <<<"$PROMPT_BOX"
ok_x=$((px + pw * 30 / 100)) ok_y=$((py + ph * 76 / 100))
xdotool mousemove "$ok_x" "$ok_y"
sleep 0.2
xdotool click 4 click 5 click 4
sleep 0.5
unchanged() { prompt_up && [[ "$(foreign_box "$E2E_TMP/prompt.png")" == "$PROMPT_BOX" ]]; }
check "a wheel turn over the prompt's OK button leaves the prompt as it was" unchanged
notice_up() { prompt_up && [[ "$(foreign_box "$E2E_TMP/prompt.png")" != "$PROMPT_BOX" ]]; }
xdotool click 1
check "a click there is OK: the notice comes up" wait_for 5 notice_up
check "the saver runs on" kill -0 "$SAVER_PID"
stop_saver

# Input the platform has no name for ends an unprotected saver.
rm -f "$QUENDRIK_WINDIR/control.ini"
inputs=(
    "key 133   | Super"
    "key 135   | Menu"
    "click 4   | a wheel step up"
    "click 5   | a wheel step down"
    "click 8   | button 8"
    "click 9   | button 9"
)
for row in "${inputs[@]}"; do
    action=$(sed 's/ *|.*//' <<<"$row")
    what=$(sed 's/.*| *//' <<<"$row")
    xdotool mousemove 500 400
    start_saver /s
    wait_window
    # shellcheck disable=SC2086
    xdotool $action
    if wait_exit 5; then
        check "$what ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
    else
        fail "$what did not end the saver within 5 s"
        stop_saver
    fi
done
finish
