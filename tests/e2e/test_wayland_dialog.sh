#!/usr/bin/env bash
# The configuration dialog on the wayland driver, on the test compositor:
# it is an xdg toplevel named by its caption that asks for client-side
# decorations (its own frame) and shows (grim); a drag on its caption moves
# it through the compositor; a dialog and a message box it opens are
# toplevels whose parent it is; an interval typed with wtype, then Enter,
# is written as Speed; and at an output scale of 2 it is drawn in the
# output's pixels.
source "$(dirname "$0")/lib.sh"
e2e_init
source "$(dirname "$0")/../wayland/lib.sh"
need grim wtype convert
wl_user quendrik-wldialog
chown "$WL_USER:" "$QUENDRIK_WINDIR"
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
# drag TITLE DX DY: drags the toplevel by its caption, in 30 steps of
# (DX, DY).  The compositor takes the drag over once the saver has asked it
# to, which may be a few steps into the drag: the window follows from the
# step it was taken at, which STARTED says (empty when it never was).
drag() {
    local title=$1 dx=$2 dy=$3 step x y w
    x=$(toplevel "$title" x)
    y=$(toplevel "$title" y)
    w=$(toplevel "$title" w)
    STARTED=""
    wl_ctl pointer $((x + w / 2)) $((y + 10)) >/dev/null
    wl_ctl button down left >/dev/null
    for step in $(seq 1 30); do
        wl_ctl pointer $((x + w / 2 + dx * step)) $((y + 10 + dy * step)) >/dev/null
        [[ -z "$STARTED" && "$(toplevel "$title" x)" != "$x" ]] && STARTED=$step
    done
    wl_ctl button up left >/dev/null
}
# apart WHAT: the window in front, dragged off the dialog, leaves nothing
# of itself in the dialog's picture: on the platform's screen the two never
# overlap (the platform paints each window only where it is on top).
apart() {
    local title
    title=$(wl_ctl toplevels | sed -n '1s/.* title=//p')
    drag "$title" 0 12
    wl_shot "$E2E_TMP/apart.png"
    crop "$E2E_TMP/apart.png" "$(toplevel "Corvenna Saver" x)" "$(toplevel "Corvenna Saver" y)" \
        "$(toplevel "Corvenna Saver" w)" "$(toplevel "Corvenna Saver" h)" "$E2E_TMP/dialog.png"
    check "... dragged away, $1 leaves nothing of itself in the dialog" \
        [ "$(colour_pixels "$E2E_TMP/dialog.png" $CAPTION)" = 0 ]
}
drag "Corvenna Saver" -5 2
nx=$(toplevel "Corvenna Saver" x)
ny=$(toplevel "Corvenna Saver" y)
check "a drag on its caption moves it as the pointer went (to $nx $ny from $x $y)" \
    [ -n "$STARTED" -a $((x - nx)) -ge 75 -a $((x - nx)) = $((5 * (31 - ${STARTED:-31}))) -a $((ny - y)) = $((2 * (31 - ${STARTED:-31}))) ]
wl_shot "$E2E_TMP/moved.png"
crop "$E2E_TMP/moved.png" "$nx" "$ny" "$w" 30 "$E2E_TMP/top.png"
check "... and it still shows its caption there" [ "$(colour_pixels "$E2E_TMP/top.png" $CAPTION)" -gt 500 ]

# --- a box it opens has it as its parent ------------------------------------
wl_run wtype -M alt p -m alt
wl_run wtype -M alt s -m alt
box() { [[ "$(wl_ctl toplevels | wc -l)" -ge 2 ]]; }
check "Set Password opens a second toplevel" wait_for 5 box
check "... whose parent is the dialog" grep -q "parent=Corvenna Saver" <(wl_ctl toplevels)
apart "the Set Password dialog"
wl_keys Escape
single() { [[ "$(wl_ctl toplevels | wc -l)" == 1 ]]; }
check "Escape closes it" wait_for 5 single
wl_run wtype -M alt p -m alt

# --- a message box is a toplevel of its own -----------------------------------
wl_keys F1
check "F1's message box is a second toplevel" wait_for 5 box
front() { wl_ctl toplevels | sed -n 1p; }
check "... in front, with the keyboard" grep -q "focused=1" <(front)
check "... whose parent is the dialog" grep -q "parent=Corvenna Saver" <(front)
check "... with its own frame as decoration" grep -q "decoration=client" <(front)
apart "the message box"
wl_run wtype -M alt -k F4 -m alt
check "Alt+F4 closes it" wait_for 5 single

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
w1=$w

# --- at an output scale of 2 it is drawn in the output's pixels --------------
# The same size in the compositor's units, but twice the pixels, each its
# own: not the 96-dpi dialog stretched, whose pixels come in 2x2 blocks.
wl_stop
start_lockcomp 2048x1536@2
wl_spawn SAVER_PID "$E2E_TMP/dialog.log" "$QUENDRIK_BIN" /c
check "at scale 2 the dialog shows" wait_for "$WAIT" dialog_shown
x=$(toplevel "Corvenna Saver" x)
y=$(toplevel "Corvenna Saver" y)
w=$(toplevel "Corvenna Saver" w)
h=$(toplevel "Corvenna Saver" h)
check "... as wide in the compositor's units ($w against $w1)" [ $((w * 100)) -ge $((w1 * 85)) -a $((w * 100)) -le $((w1 * 115)) ]
crop "$E2E_TMP/shot.png" $((2 * x)) $((2 * y)) $((2 * w)) $((2 * h)) "$E2E_TMP/scaled.png"
convert "$E2E_TMP/scaled.png" -sample 50% -sample 200% "$E2E_TMP/blocks.png"
check "... drawn in its own pixels, not stretched" [ "$(differing_pixels "$E2E_TMP/scaled.png" "$E2E_TMP/blocks.png")" -gt 2000 ]
stop_pid "$SAVER_PID"
finish
