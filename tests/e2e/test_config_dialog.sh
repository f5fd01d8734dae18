#!/usr/bin/env bash
# The configuration dialog on a real display: it opens with the stored
# settings, looks like a dialog of the platform (white face, black text, grey
# 3-D buttons, a framed edit box), takes a new interval and the check box
# from the keyboard, and OK writes both settings to control.ini.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb

write_ini VavidoRevad.Ovirizud Speed=75 PWProtected=0
start_saver /c
wait_window
read -r X Y W H < <(window_geometry "$WINDOW")
log "dialog at $X,$Y size ${W}x$H"
check "the dialog is a small window, not the whole screen" test "$W" -lt 600 -a "$H" -lt 400

shot="$E2E_TMP/dialog.png"
screenshot "$shot"
convert "$shot" -crop "${W}x${H}+${X}+${Y}" +repage "$E2E_TMP/face.png"
area=$((W * H))
white=$(count_pixels "$E2E_TMP/face.png" "r>0.99 && g>0.99 && b>0.99")
black=$(count_pixels "$E2E_TMP/face.png" "r<0.01 && g<0.01 && b<0.01")
grey=$(count_pixels "$E2E_TMP/face.png" "abs(r-0.753)<0.01 && abs(g-0.753)<0.01 && abs(b-0.753)<0.01")
shadow=$(count_pixels "$E2E_TMP/face.png" "abs(r-0.502)<0.01 && abs(g-0.502)<0.01 && abs(b-0.502)<0.01")
log "white $white, black $black, button face $grey, shadow $shadow of $area pixels"
check "the dialog's face is white" [ $((white * 2)) -gt "$area" ]
check "there is black text and framing" [ "$black" -gt 300 ]
check "there are grey button faces" [ "$grey" -gt 2000 ]
check "buttons cast grey 3-D shadows" [ "$shadow" -gt 200 ]

# The focus is in the interval box with its text selected: typing replaces
# it.  Alt+P is the check box's mnemonic; Enter presses OK.
xdotool mousemove $((X + W / 2)) $((Y + H / 2))
sleep 0.2
xdotool type --delay 60 "120"
sleep 0.2
xdotool key alt+p
sleep 0.2
screenshot "$E2E_TMP/typed.png"
xdotool key Return
if wait_exit 5; then
    check "configuration mode ends with exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
else
    fail "OK did not end the dialog within 5 s"
fi
ini=$(tr -d '\r' <"$QUENDRIK_WINDIR/control.ini")
log "control.ini: $(tr '\n' ' ' <<<"$ini")"
check "the new interval is stored" grep -qx "Speed=120" <<<"$ini"
check "the check box is stored" grep -qx "PWProtected=1" <<<"$ini"

# Cancel leaves the file alone.
before=$(cat "$QUENDRIK_WINDIR/control.ini")
start_saver /c
wait_window
xdotool mousemove $((X + W / 2)) $((Y + H / 2))
xdotool type --delay 60 "9"
xdotool key Escape
wait_exit 5 || fail "Esc did not end the dialog within 5 s"
check "Cancel writes nothing" [ "$before" = "$(cat "$QUENDRIK_WINDIR/control.ini")" ]
finish
