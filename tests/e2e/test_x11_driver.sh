#!/usr/bin/env bash
# What the x11 driver tells the desktop and what it refuses: windows named
# by their captions with the class "quendrik", dialogs sized for the
# resources' Xft.dpi, QUENDRIK_SCREEN left to the headless driver, a host
# window that is none, and a Wayland session that a protected saver cannot
# lock.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
need xprop xrdb

# --- names ---------------------------------------------------------------
start_saver /c
wait_window
check "the dialog is found by its caption" bash -c 'xdotool search --onlyvisible --name "^Corvenna Saver$" | grep -qx "$1"' _ "$WINDOW"
check "... in UTF-8 as _NET_WM_NAME" grep -q '"Corvenna Saver"' <(xprop -id "$WINDOW" _NET_WM_NAME)
check "... and as WM_NAME" grep -q '"Corvenna Saver"' <(xprop -id "$WINDOW" WM_NAME)
check "its class is quendrik" grep -q '"quendrik", "quendrik"' <(xprop -id "$WINDOW" WM_CLASS)
read -r _ _ w96 _ <<<"$(window_geometry "$WINDOW")"
stop_saver

# --- dots per inch --------------------------------------------------------
echo "Xft.dpi: 192" | xrdb -merge
start_saver /c
wait_window
read -r _ _ w192 _ <<<"$(window_geometry "$WINDOW")"
check "at 192 dpi the dialog is about twice as wide ($w96 -> $w192)" \
    [ $((w192 * 10)) -ge $((w96 * 18)) -a $((w192 * 10)) -le $((w96 * 22)) ]
stop_saver
echo "Xft.dpi: 110" | xrdb -merge
start_saver /c
wait_window
read -r _ _ w110 _ <<<"$(window_geometry "$WINDOW")"
check "below 120 dpi it keeps its size ($w110)" [ "$w110" = "$w96" ]
stop_saver
xrdb -remove

# --- QUENDRIK_SCREEN is not the x11 driver's -----------------------------
QUENDRIK_SCREEN=0x0 start_saver /s
wait_window
check "the saver covers the screen whatever QUENDRIK_SCREEN says" [ "$(window_geometry "$WINDOW")" = "0 0 1024 768" ]
stop_saver

# --- refusals: one line on stderr, exit code 1, nothing shown ------------
refuses() {
    local what=$1 expect=$2
    shift 2
    "$@" >"$E2E_TMP/refuse.log" 2>&1 &
    SAVER_PID=$!
    if ! wait_exit 5; then
        fail "$what: still running after 5 s"
        stop_saver
        return
    fi
    check "$what: exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
    check "$what: one line saying so" [ "$(wc -l <"$E2E_TMP/refuse.log")" = 1 ]
    check "$what: '$expect'" grep -q "$expect" "$E2E_TMP/refuse.log"
}
refuses "a host window that is none" "no such window" env XSCREENSAVER_WINDOW=0x1fffff0 "$QUENDRIK_BIN" /s
refuses "a well-formed id past X's 29 bits" "no such window" env XSCREENSAVER_WINDOW=0xdeadbeef "$QUENDRIK_BIN" /s
refuses "a host window that is no number" "must name a window" env XSCREENSAVER_WINDOW=window "$QUENDRIK_BIN" /s
write_ini VavidoRevad.Ovirizud PWProtected=1
refuses "a protected saver on Wayland" "cannot lock a Wayland session" env WAYLAND_DISPLAY=wayland-e2e "$QUENDRIK_BIN" /s
check "... shows nothing" [ -z "$(xdotool search --onlyvisible --class quendrik 2>/dev/null)" ]
: >"$QUENDRIK_WINDIR/control.ini"
WAYLAND_DISPLAY=wayland-e2e start_saver /s
wait_window
check "an unprotected saver runs on Wayland" still_running 1
stop_saver
finish
