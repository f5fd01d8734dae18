#!/usr/bin/env bash
# The Wayland test compositor against a locker that nobody here wrote:
# Debian's swaylock locks the session through ext-session-lock-v1, for a
# user with a password of its own.  With one output and with two (the
# second at scale 2, a third added during the lock):
#   - the desktop (a toplevel of the test's own probe) shows before the lock;
#   - locked, every output shows the locker's colour and nothing else, a
#     second locker is refused (finished), an output added during the lock
#     is covered by the locker, and no key or click reaches the desktop;
#   - a wrong password keeps it locked, the right one ends swaylock with 0
#     and gives the desktop back;
#   - after kill -9 of swaylock the session stays locked: every output is
#     red, no key, click, new full-screen toplevel or exclusive overlay gets
#     through, and a new swaylock takes the lock over and unlocks with the
#     password.
# A toplevel that asks for a move on a press is dragged by the pointer; one
# that asks for full screen gets the output.
# A locker that ends with destroy instead of unlock_and_destroy leaves the
# session locked and red; another client then takes it over and unlocks.
# The compositor's own keyboard takes its layout from XKB_DEFAULT_LAYOUT;
# a surface on an output at 1.25 is told so.
# The layer shell: the probe's overlay surfaces (the interface description
# of tests/wayland/protocols/) cover every output, also one added later,
# and hold the keyboard.  Last, the sway helpers of tests/wayland/lib.sh:
# Debian's sway comes up headless with two outputs, shows a toplevel, wtype
# reaches it, and the same overlay covers sway's outputs and holds its
# keyboard.
source "$(dirname "$0")/lib.sh"
e2e_init
source "$(dirname "$0")/../wayland/lib.sh"
need swaylock grim wtype convert

# Runs of this test that share a machine share its user, so they agree on
# its password; the account has no shell and no home.
PASSWORD="Qk-swaylock-e2e"
wl_user quendrik-wllocker "$PASSWORD"
LOCKER="32 48 64"     # swaylock's colour: -c 203040
DESK="0 200 0"        # the desktop probe's toplevel
RED="255 0 0"         # the compositor's colour of an abandoned lock
WAIT=$(scaled 10)

# locked_by PID: the session is locked and PID's lock got "locked".
locked_by() {
    local state
    state=$(wl_ctl state) || return 1
    [[ "$state" == *"session=locked owner=$1 locked_sent=1 "* ]]
}
abandoned_now() {
    [[ "$(wl_ctl state)" == "session=locked owner=none locked_sent=0 abandoned=1 focus=none "* ]]
}
unlocked_now() {
    [[ "$(wl_state session)" == unlocked ]]
}

# every_output R G B: each output, in its own pixels, shows only that colour.
every_output() {
    local name
    for name in $(wl_outputs); do
        wl_shot "$E2E_TMP/output.png" "$name"
        wl_only_colour "$E2E_TMP/output.png" "$@" || {
            log "$name shows: $(colours "$E2E_TMP/output.png" | sort -rn | head -n 3 | tr '\n' ';')"
            return 1
        }
    done
}

# desktop_shown: the first output shows the desktop probe.
desktop_shown() {
    wl_shot "$E2E_TMP/desktop.png" "$(wl_outputs | head -n 1)"
    (($(colour_pixels "$E2E_TMP/desktop.png" $DESK) == 300 * 200))
}

# nothing_reached LOG SINCE: the probe got no key, focus, pointer or
# button after line SINCE of its log.
nothing_reached() {
    ! tail -n +"$(($2 + 1))" "$1" | grep -Eq '^(key|key-enter|pointer-enter|button)( |$)'
}

lines() { wc -l <"$1"; }

# start_swaylock VAR: a swaylock that has locked the session; VAR its pid, VAR_LOG its log.
start_swaylock() {
    local pid out
    out=$(mktemp "$E2E_TMP/swaylock.XXXXXX")
    wl_spawn pid "$out" swaylock -d -c 203040
    printf -v "$1" '%s' "$pid"
    printf -v "${1}_LOG" '%s' "$out"
    wait_for "$WAIT" locked_by "$pid" || die "swaylock (pid $pid) did not lock: $(wl_ctl state); $(tail -n 5 "$out")"
}

# try_all_input PROBE...: keys (wtype and the compositor's keyboard) and a click on the desktop
# probe; then each PROBE has printed what it got.
try_all_input() {
    local x y
    read -r x y <<<"$(wl_ctl toplevels | grep 'title=desktop$' | sed -E 's/.* x=([0-9-]+) y=([0-9-]+) .*/\1 \2/')"
    wl_type "leak"
    wl_ctl key 30 31 >/dev/null
    wl_ctl pointer $((x + 150)) $((y + 100)) >/dev/null
    wl_ctl button click >/dev/null
    local probe
    for probe in "$@"; do wl_sync "$probe"; done
}

run_outputs() {
    log "--- outputs: $*"
    start_lockcomp "$@"
    wl_window DESKTOP $DESK 300 200 desktop
    check "the desktop shows before the lock" desktop_shown

    start_swaylock SL
    check "swaylock's colour alone on every output" every_output $LOCKER
    local since
    since=$(lines "$DESKTOP_LOG")
    wl_sync DESKTOP
    check "the desktop lost the keyboard at the lock" grep -qx key-leave "$DESKTOP_LOG"

    local status=0
    wl_run "$QUENDRIK_WLPROBE" lock 0 0 255 >"$E2E_TMP/second.log" 2>&1 || status=$?
    check "a second locker is refused while swaylock holds the lock" \
        eval '[[ $status == 3 ]] && grep -qx finished "$E2E_TMP/second.log"'
    check "the refused locker changed nothing" locked_by "$SL"

    if (($# > 1)); then
        local added
        added=$(wl_add_output 640x480)
        covered() { [[ "$(wl_output_field "$added" lock)" == shown ]]; }
        check "an output added during the lock is covered by the locker" wait_for "$WAIT" covered
        check "swaylock's colour alone on the added output too" every_output $LOCKER
    fi

    try_all_input DESKTOP
    wl_keys Return # ends the "leak" attempt: a wrong password
    check "a wrong password is refused" wait_for $(scaled 15) grep -q 'pam_authenticate failed' "$SL_LOG"
    check "still locked after the wrong password" locked_by "$SL"
    check "no key or click reached the desktop while locked" nothing_reached "$DESKTOP_LOG" "$since"

    since=$(lines "$DESKTOP_LOG")
    wl_type "$PASSWORD"
    wl_keys Return
    pid_ended() { ! kill -0 "$SL" 2>/dev/null; }
    if wait_for "$WAIT" pid_ended; then
        wait "$SL"
        status=$?
        check "swaylock ended with 0 on the right password" eval "((status == 0))"
    else
        fail "swaylock did not end on the right password: $(tail -n 5 "$SL_LOG")"
    fi
    check "the session is unlocked" unlocked_now
    check "the desktop shows again" desktop_shown
    has_keyboard() { tail -n +"$((since + 1))" "$DESKTOP_LOG" | grep -qx key-enter; }
    check "the desktop has the keyboard again" wait_for 5 has_keyboard

    # The abandoned lock.
    start_swaylock SL2
    since=$(lines "$DESKTOP_LOG")
    kill -9 "$SL2"
    wait "$SL2" 2>/dev/null
    check "after kill -9 of swaylock the session stays locked" wait_for "$WAIT" abandoned_now
    check "every output is red" every_output $RED
    wl_window LATE 255 255 0 200 150 late fullscreen
    wl_spawn TOP "$E2E_TMP/top.log" "$QUENDRIK_WLPROBE" layer 255 0 255
    TOP_LOG=$E2E_TMP/top.log
    wait_for 5 grep -qx mapped "$TOP_LOG" || die "the overlay did not map: $(cat "$TOP_LOG")"
    try_all_input DESKTOP LATE TOP
    check "no key or click reached the desktop after the locker died" nothing_reached "$DESKTOP_LOG" "$since"
    check "a full-screen toplevel and an overlay mapped after the locker died got no keyboard" \
        eval 'nothing_reached "$LATE_LOG" 0 && nothing_reached "$TOP_LOG" 0'
    check "and are not shown" every_output $RED
    stop_pid "$LATE"
    stop_pid "$TOP"

    start_swaylock SL3
    check "a new swaylock takes the abandoned lock over" locked_by "$SL3"
    check "its colour covers the red on every output" every_output $LOCKER
    wl_type "$PASSWORD"
    wl_keys Return
    pid_ended() { ! kill -0 "$SL3" 2>/dev/null; }
    if wait_for "$WAIT" pid_ended; then
        wait "$SL3"
        status=$?
        check "the new swaylock ended with 0 on the right password" eval "((status == 0))"
    else
        fail "the new swaylock did not end on the right password: $(tail -n 5 "$SL3_LOG")"
    fi
    check "the session taken over is unlocked" unlocked_now
    check "the desktop shows after the take-over's unlock" desktop_shown
    wl_stop
}

# overlay_holds PROBE_LOG DESKTOP: the overlay probe covers every output in
# its colour and gets the keys, the desktop probe none.
OVERLAY="200 0 200"
overlay_holds() {
    local over_log=${1}_LOG desk_log=${2}_LOG since
    check "the overlay covers every output" every_output $OVERLAY
    since=$(lines "${!desk_log}")
    wl_type "xy"
    wl_sync "$1"
    wl_sync "$2"
    check "the overlay has the keys" grep -q '^key .* pressed$' "${!over_log}"
    check "the toplevel under the overlay got none" nothing_reached "${!desk_log}" "$since"
}

run_outputs 1024x768
run_outputs 1024x768 800x600@2

log "--- a lock destroyed instead of unlocked"
start_lockcomp 800x600
wl_window DESKTOP $DESK 300 200 desktop
read -r X0 Y0 <<<"$(wl_ctl toplevels | sed -E 's/.* x=([0-9-]+) y=([0-9-]+) .*/\1 \2/')"
wl_ctl pointer $((X0 + 10)) $((Y0 + 10)) >/dev/null
wl_ctl button down >/dev/null
wl_sync DESKTOP
wl_ctl pointer $((X0 + 110)) $((Y0 + 60)) >/dev/null
wl_ctl button up >/dev/null
check "a press and a drag move the toplevel" \
    eval '[[ "$(wl_ctl toplevels)" == *" x=$((X0 + 100)) y=$((Y0 + 50)) "* ]]'
wl_window FULL 0 0 200 100 100 full fullscreen
# The full-screen configure follows the map: the probe answers it with a buffer of the output's size.
check "a toplevel that asks for full screen covers the output" wait_for 5 every_output 0 0 200
stop_pid "$FULL"
wl_spawn BAD "$E2E_TMP/bad.log" "$QUENDRIK_WLPROBE" lock 0 0 200 destroy
check "the probe locks" wait_for "$WAIT" locked_by "$BAD"
kill "$BAD"
check "destroy of a locked session leaves it locked, abandoned" wait_for "$WAIT" abandoned_now
check "and red" every_output $RED
wl_spawn GOOD "$E2E_TMP/good.log" "$QUENDRIK_WLPROBE" lock 0 0 200
check "another client takes it over" wait_for "$WAIT" locked_by "$GOOD"
check "its lock surface covers the red" every_output 0 0 200
kill "$GOOD"
check "its unlock unlocks the session" wait_for "$WAIT" unlocked_now
check "the desktop shows again" desktop_shown
wl_stop

log "--- the compositor's keyboard on another layout, a fractional scale"
XKB_DEFAULT_LAYOUT=de start_lockcomp 1000x750@1.25
wl_window DESKTOP $DESK 300 200 desktop
check "the preferred scale of a window on an output at 1.25 is 150/120" grep -qx 'preferred-scale 150' "$DESKTOP_LOG"
check "the focused client gets the layout XKB_DEFAULT_LAYOUT names" grep -qx 'keymap German' "$DESKTOP_LOG"
wl_ctl key 21 >/dev/null
wl_sync DESKTOP
check "a key of the compositor's keyboard reaches it" grep -qx 'key 21 pressed' "$DESKTOP_LOG"
wl_stop

log "--- the layer shell"
start_lockcomp 800x600 640x480@2
wl_window DESKTOP $DESK 300 200 desktop
wl_spawn OVER "$E2E_TMP/overlay.log" "$QUENDRIK_WLPROBE" layer $OVERLAY
OVER_LOG=$E2E_TMP/overlay.log
wait_for 5 grep -qx mapped "$OVER_LOG" || die "the overlay did not map: $(cat "$OVER_LOG")"
overlay_holds OVER DESKTOP
ADDED=$(wl_add_output 400x300)
on_added() { wl_ctl layers | grep -q "output=$ADDED .* mapped=1$"; }
check "the overlay comes on an output added later" wait_for 5 on_added
check "and covers it" every_output $OVERLAY
wl_stop

log "--- the sway helpers"
start_sway 800x600 640x480
check "sway has two outputs" eval '[[ "$(wl_outputs | tr "\n" " ")" == "HEADLESS-1 HEADLESS-2 " ]]'
wl_window SWAYDESK $DESK 300 200 desktop
sway_shows() {
    wl_shot "$E2E_TMP/sway.png" HEADLESS-1
    (($(colour_pixels "$E2E_TMP/sway.png" $DESK) > 0))
}
check "grim sees a toplevel on sway" wait_for 5 sway_shows
wl_type "kj"
typed() { grep -q '^key .* pressed$' "$SWAYDESK_LOG"; }
check "wtype reaches the focused toplevel on sway" wait_for 5 typed
wl_spawn OVER "$E2E_TMP/sway-overlay.log" "$QUENDRIK_WLPROBE" layer $OVERLAY
OVER_LOG=$E2E_TMP/sway-overlay.log
wait_for 5 grep -qx mapped "$OVER_LOG" || die "the overlay did not map on sway: $(cat "$OVER_LOG")"
overlay_holds OVER SWAYDESK

finish
