#!/usr/bin/env bash
# The help viewer finds control.hlp beside the executable, in
# ../share/quendrik from the executable's folder (where an install puts it)
# and in the settings folder, and when the file is in none of them it says
# so itself instead of leaving the program to report a lack of memory.  The
# executable is copied into a prefix of the test's own, and the Help button
# of the change-password dialog asks for the topic.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb

PREFIX=$E2E_TMP/prefix
mkdir -p "$PREFIX/bin" "$PREFIX/share/quendrik"
cp "$QUENDRIK_BIN" "$PREFIX/bin/quendrik" || die "cannot copy the executable"
HELP_FILE=$(dirname "$0")/../../platform/help/control.hlp
[[ -f $HELP_FILE ]] || die "no help file at $HELP_FILE"

# The viewer is the program's window at the right edge of the screen.
viewer_window() {
    local id x y w h
    for id in $(xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null); do
        read -r x y w h <<<"$(window_geometry "$id")"
        if ((x + w > 900)); then
            echo "$id"
            return 0
        fi
    done
    return 1
}

# ask_help OUT: the configuration dialog, Set Password, then Help; the
# viewer's picture goes to OUT.
ask_help() {
    QUENDRIK_DRIVER=sdl "$PREFIX/bin/quendrik" /c >"$E2E_TMP/saver.log" 2>&1 &
    SAVER_PID=$!
    wait_window
    xdotool key alt+p
    sleep 0.2
    xdotool key alt+s
    wait_for 5 shows_windows 2 || { fail "Set Password did not open its dialog"; stop_saver; return 1; }
    xdotool key alt+h
    if ! wait_for 5 viewer_window >/dev/null; then
        fail "no help window appeared (windows: $(windows_shown))"
        stop_saver
        return 1
    fi
    sleep 0.3
    local id x y w h
    id=$(viewer_window)
    read -r x y w h <<<"$(window_geometry "$id")"
    screenshot "$E2E_TMP/help.png"
    crop "$E2E_TMP/help.png" "$x" "$y" "$w" "$h" "$1"
    check "the help window comes beside the dialogs, not over them, as a message would ($x,$y ${w}x$h)" [ "$y" -lt 100 ]
    check "three windows: the two dialogs and help, no message box ($(windows_shown))" [ "$(windows_shown)" = 3 ]
    stop_saver
}

place_help() {
    rm -f "$PREFIX/bin/control.hlp" "$PREFIX/share/quendrik/control.hlp" "$QUENDRIK_WINDIR/control.hlp"
    [[ -n $1 ]] && cp "$HELP_FILE" "$1/control.hlp"
}

place_help "$PREFIX/bin"
ask_help "$E2E_TMP/beside.png"
place_help "$PREFIX/share/quendrik"
ask_help "$E2E_TMP/share.png"
place_help "$QUENDRIK_WINDIR"
ask_help "$E2E_TMP/settings.png"
place_help ""
ask_help "$E2E_TMP/missing.png"

check "the topic from ../share/quendrik is the one from beside the executable" \
    [ "$(differing_pixels "$E2E_TMP/beside.png" "$E2E_TMP/share.png")" = 0 ]
check "the topic from the settings folder is the same" \
    [ "$(differing_pixels "$E2E_TMP/beside.png" "$E2E_TMP/settings.png")" = 0 ]
# The message is a different text in the same window: pictures of another
# size, or of the same size with other pixels.
same_size() { [ "$(identify -format '%w %h' "$1")" = "$(identify -format '%w %h' "$2")" ]; }
if same_size "$E2E_TMP/beside.png" "$E2E_TMP/missing.png"; then
    check "without the file the help window shows something else" \
        [ "$(differing_pixels "$E2E_TMP/beside.png" "$E2E_TMP/missing.png")" -gt 1000 ]
else
    log "ok: without the file the help window shows something else (another size)"
fi
finish
