#!/usr/bin/env bash
# Every top-level window carries its caption as its X window name, in
# _NET_WM_NAME (UTF-8) and WM_NAME, and the class "quendrik", so window
# lists and `xdotool search --name` tell the dialogs apart.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
need xprop

# named CAPTION: the program shows a window of exactly that name.
named() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null); do
        [[ "$(xprop -id "$id" _NET_WM_NAME 2>/dev/null)" == "_NET_WM_NAME(UTF8_STRING) = \"$1\"" &&
            "$(xprop -id "$id" WM_NAME 2>/dev/null)" == "WM_NAME(STRING) = \"$1\"" &&
            "$(xprop -id "$id" WM_CLASS 2>/dev/null)" == 'WM_CLASS(STRING) = "quendrik", "quendrik"' ]] && return 0
    done
    return 1
}
names() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null); do
        xprop -id "$id" _NET_WM_NAME WM_NAME WM_CLASS | paste -sd ' '
    done
}

start_saver /c
wait_window
check "the configuration dialog is named \"Corvenna Saver\" ($(names))" wait_for 3 named "Corvenna Saver"
check "xdotool finds it by that name" wait_for 3 bash -c "xdotool search --name '^Corvenna Saver\$' | grep -q ."
xdotool key alt+p
sleep 0.2
xdotool key alt+s
check "the change-password dialog is named \"Change Password\"" wait_for 5 named "Change Password"
xdotool key Escape
wait_for 5 shows_windows 1 || fail "Escape did not close the change-password dialog"
xdotool key Escape
wait_exit 5 || fail "Escape did not end the configuration dialog"

# A protected saver on X is a lock: its guardian covers the screen and the saver
# draws everything, its unlock prompt too, into the guardian's cover.  So the
# prompt is seen on the screen but is no X window of its own.
protect_with tulip
start_saver /s
wait_window
xdotool key a
prompt_drawn() {
    screenshot "$E2E_TMP/prompt.png" && (($(foreign_pixels "$E2E_TMP/prompt.png") > 1000))
}
check "the unlock prompt shows on the lock's cover" wait_for 5 prompt_drawn
check "and is no X window of its own ($(names | paste -sd ';'))" bash -c "! xdotool search --name '^Vorimble\$' | grep -q ."
finish
