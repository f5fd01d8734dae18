#!/usr/bin/env bash
# Every top-level window carries its caption as its X window name, in
# _NET_WM_NAME (UTF-8) and WM_NAME, and the class "quendrik", so window
# lists and `xdotool search --name` tell the dialogs apart; and what a
# window manager reads of it (hints, protocols, its owner and its type).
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

# window_named CAPTION: the id of the program's window of that name.
window_named() {
    local id
    for id in $(xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null); do
        [[ "$(xprop -id "$id" WM_NAME 2>/dev/null)" == "WM_NAME(STRING) = \"$1\"" ]] && echo "$id" && return 0
    done
    return 1
}

# What a window manager reads to leave a window as the program made it.
# Each row: a property | what xprop shows of it (an extended expression);
# OWNER stands for the owner's id, NONE for no such property.
conventions() {
    local id=$1 owner=$2 row prop want shown
    local rows=(
        "WM_PROTOCOLS|protocols +WM_DELETE_WINDOW$"
        "_NET_WM_PID|= $SAVER_PID$"
        "WM_HINTS|Client accepts input or input focus: True"
        "WM_NORMAL_HINTS|user specified location: [0-9]+, [0-9]+"
        "WM_NORMAL_HINTS|program specified size: [0-9]+ by [0-9]+"
    )
    if [[ -n "$owner" ]]; then
        rows+=("WM_TRANSIENT_FOR|window id # $owner$" "_NET_WM_WINDOW_TYPE|= _NET_WM_WINDOW_TYPE_DIALOG$")
    else
        rows+=("WM_TRANSIENT_FOR|NONE" "_NET_WM_WINDOW_TYPE|= _NET_WM_WINDOW_TYPE_NORMAL$")
    fi
    for row in "${rows[@]}"; do
        IFS='|' read -r prop want <<<"$row"
        shown=$(xprop -id "$id" "$prop" 2>/dev/null | paste -sd ' ')
        if [[ $want == NONE ]]; then
            check "$3: no $prop ($shown)" grep -q 'not found' <<<"$shown"
        else
            check "$3: $prop shows /$want/ ($shown)" grep -Eq "$want" <<<"$shown"
        fi
    done
}

start_saver /c
wait_window
check "the configuration dialog is named \"Corvenna Saver\" ($(names))" wait_for 3 named "Corvenna Saver"
check "xdotool finds it by that name" wait_for 3 bash -c "xdotool search --name '^Corvenna Saver\$' | grep -q ."
config=$(window_named "Corvenna Saver")
conventions "$config" "" "the configuration dialog"
xdotool key alt+p
sleep 0.2
xdotool key alt+s
check "the change-password dialog is named \"Change Password\"" wait_for 5 named "Change Password"
conventions "$(window_named "Change Password")" "$(printf '0x%x' "$config")" "the change-password dialog"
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
