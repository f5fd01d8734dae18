#!/usr/bin/env bash
# Password protection from end to end, as a person does it: set a password
# in the configuration dialog, find it stored in its encoded form, then
# meet the unlock prompt over the running face; a wrong password brings the
# notice and leaves the saver running, the right one in another letter case
# ends it.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb

PASSWORD=Tulip42
OTHER_CASE=tULIP42

# The stored form is worked out by the tests' own encoder (encode_password in
# lib.sh), checked first against the known encoding of "abc".
check "the reference encoder gives 6B 69 43 for abc" [ "$(encode_password abc)" = "6B 69 43" ]
check "the reference encoder ignores letter case" [ "$(encode_password aBc)" = "6B 69 43" ]

# --- Setting the password --------------------------------------------------
start_saver /c
wait_window
CONFIG=$WINDOW
# Alt+P ticks "Password Protected", which enables "Set Password..." (Alt+S).
xdotool key alt+p
sleep 0.2
xdotool key alt+s
wait_for 5 shows_windows 2 || die "Set Password did not open a second dialog"
log "the change-password dialog is up"
# No password is stored yet: the focus is in "New Password"; Tab leads to
# "Retype New Password", and Enter is OK once the new field holds a text.
xdotool type --delay 60 "$PASSWORD"
xdotool key Tab
xdotool type --delay 60 "$PASSWORD"
sleep 0.2
xdotool key Return
wait_for 5 shows_windows 1 || fail "the change-password dialog did not close on Enter"
check "the password is stored as soon as that dialog closes" [ -n "$(stored_password_hex)" ]
check "the configuration dialog is still up" [ "$(xdotool search --onlyvisible --pid "$SAVER_PID" | tail -n 1)" = "$CONFIG" ]
# The focus is back on OK.
xdotool key Return
if wait_exit 5; then
    check "configuration mode ends with exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
else
    fail "OK did not end the configuration dialog within 5 s"
fi
ini=$(tr -d '\r' <"$QUENDRIK_WINDIR/control.ini")
log "control.ini: $(tr '\n' ' ' <<<"$ini")"
check "protection is on" grep -qx "PWProtected=1" <<<"$ini"
check "the stored password is the encoding of $PASSWORD ($(encode_password "$PASSWORD")), got ($(stored_password_hex))" \
    [ "$(stored_password_hex)" = "$(encode_password "$PASSWORD")" ]

# --- The unlock prompt -----------------------------------------------------
# shoot FILE: a screenshot, and the box of what is drawn over the face in BOX.
shoot() {
    screenshot "$1"
    BOX=$(foreign_box "$1")
}
# A shot with a dialog up and the face lit around it.
prompt_over_face() {
    shoot "$1"
    [[ -n "$BOX" && "$(face_pixels "$1")" -gt 0 ]]
}
no_dialog() {
    shoot "$E2E_TMP/clear.png"
    [[ -z "$BOX" ]]
}
# glowing: shots until two show the face in different shades.
glowing() {
    local i shades previous=""
    for ((i = 0; i < 20; i++)); do
        screenshot "$E2E_TMP/glow.png"
        shades=$(face_shades "$E2E_TMP/glow.png")
        [[ $i -gt 0 && "$shades" != "$previous" ]] && return 0
        previous=$shades
    done
    return 1
}

start_saver /s
wait_window
check "the saver shows the face, glowing" glowing
xdotool key a
wait_for 5 prompt_over_face "$E2E_TMP/prompt.png" || die "no prompt over the face after a key"
read -r X Y W H <<<"$BOX"
PROMPT_BOX=$BOX
log "the prompt covers $W x $H at $X,$Y"
crop "$E2E_TMP/prompt.png" "$X" "$Y" "$W" "$H" "$E2E_TMP/prompt-face.png"
area=$((W * H))
white=$(colour_pixels "$E2E_TMP/prompt-face.png" 255 255 255)
check "the prompt is a dialog-sized box ($W x $H)" [ "$W" -gt 200 -a "$W" -lt 500 -a "$H" -gt 100 -a "$H" -lt 300 ]
check "the prompt is centred on the screen" [ $((2 * X + W - 1024)) -ge -2 -a $((2 * X + W - 1024)) -le 2 \
    -a $((2 * Y + H - 768)) -ge -2 -a $((2 * Y + H - 768)) -le 2 ]
check "the prompt's face is mostly white ($white of $area)" [ $((white * 2)) -gt "$area" ]
check "the face does not show through the prompt" [ "$(face_pixels "$E2E_TMP/prompt-face.png")" = 0 ]
check "the prompt shows the exclamation mark (yellow)" [ "$(colour_pixels "$E2E_TMP/prompt-face.png" 255 255 0)" -gt 100 ]
check "the prompt holds no stop sign yet" [ "$(colour_pixels "$E2E_TMP/prompt-face.png" 255 0 0)" = 0 ]

# Typing shows in the field (as masks) and nowhere else.  The caret blinks,
# so a picture of the prompt may differ from the one before in its few
# pixels; typed masks change more than that.
caret=20
xdotool type --delay 60 nope
sleep 0.2
screenshot "$E2E_TMP/typed.png"
crop "$E2E_TMP/typed.png" "$X" "$Y" "$W" "$H" "$E2E_TMP/typed-face.png"
typed=$(differing_pixels "$E2E_TMP/prompt-face.png" "$E2E_TMP/typed-face.png")
check "typing shows in the prompt ($typed pixels changed)" [ "$typed" -gt "$caret" ]
check "the typed text does not change the prompt's size" [ "$(foreign_box "$E2E_TMP/typed.png")" = "$PROMPT_BOX" ]

# --- A wrong password ------------------------------------------------------
xdotool key Return
notice_up() {
    shoot "$E2E_TMP/notice.png"
    [[ -n "$BOX" && "$BOX" != "$PROMPT_BOX" ]]
}
if wait_for 5 notice_up; then
    read -r NX NY NW NH <<<"$BOX"
    log "with the notice, dialogs cover $NW x $NH at $NX,$NY"
    crop "$E2E_TMP/notice.png" "$NX" "$NY" "$NW" "$NH" "$E2E_TMP/notice-face.png"
    check "the notice shows the stop sign (red)" [ "$(colour_pixels "$E2E_TMP/notice-face.png" 255 0 0)" -gt 100 ]
else
    fail "a wrong password brought no notice"
fi
check "the saver runs while the notice is up" kill -0 "$SAVER_PID"
xdotool key Return
check "OK on the notice takes both dialogs away" wait_for 5 no_dialog
check "the saver runs on after a wrong password" still_running 0.3
check "the face goes on glowing" glowing

# --- A new prompt, and the right password in another letter case -----------
xdotool key a
wait_for 5 prompt_over_face "$E2E_TMP/again.png" || die "no new prompt after a key"
check "the new prompt stands where the first one stood" [ "$BOX" = "$PROMPT_BOX" ]
# Within a few blinks the caret is as it was in the first picture: then
# the new prompt must look exactly like the untouched first one.
as_untouched() {
    screenshot "$E2E_TMP/again.png"
    crop "$E2E_TMP/again.png" "$X" "$Y" "$W" "$H" "$E2E_TMP/again-face.png"
    [[ "$(differing_pixels "$E2E_TMP/prompt-face.png" "$E2E_TMP/again-face.png")" = 0 ]]
}
check "the new prompt's field is empty: it looks just like the untouched first prompt" wait_for 3 as_untouched
xdotool type --delay 60 "$OTHER_CASE"
xdotool key Return
if wait_exit 5; then
    check "the right password in another letter case ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "the right password did not end the saver within 5 s"
fi
finish
