#!/usr/bin/env bash
# The configuration dialog on the wayland driver, on the test compositor:
# it is an xdg toplevel named by its caption that asks for client-side
# decorations (its own frame) and shows (grim); a drag on its caption moves
# it through the compositor; a box it opens is a toplevel whose parent it
# is; and an interval typed with wtype, then Enter, is written as Speed.
source "$(dirname "$0")/lib.sh"
e2e_init
source "$(dirname "$0")/../wayland/lib.sh"
need grim wtype convert
wl_user quendrik-wldialog
chown "$WL_USER:" "$QUENDRIK_WINDIR" "$XDG_RUNTIME_DIR"
write_ini VavidoRevad.Ovirizud Speed=75 PWProtected=0
chown "$WL_USER:" "$QUENDRIK_WINDIR/control.ini"
WAIT=$(scaled 10)
CAPTION="0 0 128"   # the active caption's colour

start_lockcomp 1024x768

# toplevel TITLE KEY: a field of the mapped toplevel of that title.
toplevel() {
    wl_ctl toplevels | grep -F "title=$1" | tr ' ' '\n' | sed -n "s/^$2=//p" | head -n 1
}
dialog_shown() {
    [[ -n "$(toplevel "Corvenna Saver" w)" ]] || return 1
    wl_shot "$E2E_TMP/shot.png"
    (($(colour_pixels "$E2E_TMP/shot.png" $CAPTION) > 1000))
}

wl_spawn SAVER_PID "$E2E_TMP/dialog.log" "$QUENDRIK_BIN" /c
check "the dialog shows, its caption and all" wait_for "$WAIT" dialog_shown
check "... as a toplevel with its own frame as decoration" [ "$(toplevel "Corvenna Saver" decoration)" = client ]
check "... and no parent" [ "$(toplevel "Corvenna Saver" parent)" = - ]

# --- a drag on the caption moves it -----------------------------------------
x=$(toplevel "Corvenna Saver" x)
y=$(toplevel "Corvenna Saver" y)
w=$(toplevel "Corvenna Saver" w)
wl_ctl pointer $((x + w / 2)) $((y + 10)) >/dev/null
wl_ctl button down left >/dev/null
wl_ctl pointer $((x + w / 2 - 150)) $((y + 10 + 60)) >/dev/null
wl_ctl button up left >/dev/null
moved() { [[ "$(toplevel "Corvenna Saver" x) $(toplevel "Corvenna Saver" y)" == "$((x - 150)) $((y + 60))" ]]; }
check "a drag on its caption moves it by the drag" wait_for 5 moved
wl_shot "$E2E_TMP/moved.png"
crop "$E2E_TMP/moved.png" $((x - 150)) $((y + 60)) "$w" 30 "$E2E_TMP/top.png"
check "... and it still shows its caption there" [ "$(colour_pixels "$E2E_TMP/top.png" $CAPTION)" -gt 500 ]

# --- a box it opens has it as its parent ------------------------------------
wl_run wtype -M alt p -m alt
wl_run wtype -M alt s -m alt
box() { [[ "$(wl_ctl toplevels | wc -l)" -ge 2 ]]; }
check "Set Password opens a second toplevel" wait_for 5 box
check "... whose parent is the dialog" grep -q "parent=Corvenna Saver" <(wl_ctl toplevels)
wl_keys Escape
single() { [[ "$(wl_ctl toplevels | wc -l)" == 1 ]]; }
check "Escape closes it" wait_for 5 single
wl_run wtype -M alt p -m alt

# --- a new interval, then Enter ---------------------------------------------
wl_run wtype -M alt t -m alt
wl_type 200
wl_keys Return
if wait_exit "$WAIT"; then
    check "Enter ends the dialog" true
else
    fail "the dialog is still open after Enter: $(cat "$E2E_TMP/dialog.log")"
    stop_pid "$SAVER_PID"
fi
check "the interval is written as Speed=200" grep -q '^Speed=200' "$QUENDRIK_WINDIR/control.ini"
finish
