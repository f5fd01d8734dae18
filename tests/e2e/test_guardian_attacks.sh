#!/usr/bin/env bash
# Hostile X clients and hostile circumstances against the lock: a table of
# attacks, each on a protected lock (password "abc") that runs as an
# unprivileged user over a window of the test's own (the "desktop", which
# logs the keys it receives).  Each row sets up, attacks, and checks the end
# state the lock must be back in, with a generous deadline; only the
# wrong-password row (a lower bound) and the hung-saver row (an upper bound)
# check a time, because there the time is the behaviour.
#
# What no X locker can stop is left out: XInput2 raw events, XQueryKeymap,
# the Composite overlay window, XTEST typing.
source "$(dirname "$0")/lib.sh"
e2e_init
need setpriv xkill xrandr flock
start_xvfb

PASSWORD=abc
MARK="0 0 200"     # the desktop's colour
MARK_HEX=0000c8
# Under the address sanitizer a SIGSEGV from outside would be reported as an
# exit; the saver is to die of its signals as a crash does.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0"

# ---- the lock's user and its folders ------------------------------------------
# The super-user reads every file and owns every /proc entry: as root the
# test runs the lock as a system user of its own.
RUN_AS=()
LOCK_USER=$(id -un)
if [[ $(id -u) == 0 ]]; then
    LOCK_USER=quendrik-e2e
    if ! id -u "$LOCK_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$LOCK_USER" 2>/dev/null
        id -u "$LOCK_USER" >/dev/null 2>&1 || die "cannot create the user $LOCK_USER"
    fi
    RUN_AS=(setpriv --reuid="$(id -u "$LOCK_USER")" --regid="$(id -g "$LOCK_USER")" --clear-groups --)
fi
LOCK_UID=$(id -u "$LOCK_USER")
LOCK_HOME=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-e2e-attacks.XXXXXX") || die "no temporary folder"
# The instance lock's fallback folder of the lock's user, when the shared
# runtime row makes the lock use it: removed again if this test made it.
FALLBACK=/tmp/quendrik-$LOCK_UID
[[ -e $FALLBACK ]] && FALLBACK_WAS_THERE=1 || FALLBACK_WAS_THERE=""
attacks_cleanup() {
    e2e_cleanup
    rm -rf "$LOCK_HOME"
    [[ -n ${FALLBACK_LOCK:-} ]] && rm -f "$FALLBACK_LOCK"
    [[ -n $FALLBACK_WAS_THERE ]] || rmdir "$FALLBACK" 2>/dev/null
}
trap attacks_cleanup EXIT
chmod 755 "$LOCK_HOME"
mkdir -m 700 "$LOCK_HOME/windir" "$LOCK_HOME/run" "$LOCK_HOME/home"
export QUENDRIK_WINDIR="$LOCK_HOME/windir" XDG_RUNTIME_DIR="$LOCK_HOME/run"
protect_with "$PASSWORD"
INI=$QUENDRIK_WINDIR/control.ini
chmod 600 "$INI"
chown -R "$LOCK_USER:" "$LOCK_HOME/windir" "$LOCK_HOME/run" "$LOCK_HOME/home"

# start_lock: the lock as its user, in a working folder of its own (where a
# core dump would land), with core dumps allowed; RUNTIME, when set, is its
# XDG_RUNTIME_DIR.
start_lock() {
    LOCK_CWD=$(mktemp -d "$LOCK_HOME/cwd.XXXXXX")
    chmod 755 "$LOCK_CWD"
    chown "$LOCK_USER:" "$LOCK_CWD"
    (
        cd "$LOCK_CWD" || exit 1
        ulimit -c unlimited 2>/dev/null
        exec env QUENDRIK_DRIVER=x11 QUENDRIK_WINDIR="$QUENDRIK_WINDIR" XDG_RUNTIME_DIR="${RUNTIME:-$XDG_RUNTIME_DIR}" \
            HOME="$LOCK_HOME/home" "${RUN_AS[@]}" "$QUENDRIK_BIN" /s
    ) >"$E2E_TMP/saver.log" 2>&1 &
    SAVER_PID=$!
    EXIT_CODE=""
    log "started the lock as $LOCK_USER (pid $SAVER_PID)"
}

face_back() { [[ "$(guardprobe face "$1")" != "face_after_ms=never" ]]; }
child_or_end() { has_child || ! kill -0 "$SAVER_PID" 2>/dev/null; }
lock_up() {
    within "$(scaled 10)" child_or_end && has_child && face_back $((5000 * E2E_SCALE)) &&
        within "$(scaled 1.5)" locked_now
}

# The lock's windows (the covers), one id a line, mapped or not; the top-most.
covers() { xdotool search --pid "$SAVER_PID" 2>/dev/null; }
top_cover() {
    local ours
    ours=$(covers | awk '{ printf "0x%x\n", $1 }')
    xprobe toplevels | awk '{ print $1 }' | grep -Fx -f <(echo "$ours") | tail -n 1
}

desktop_hidden() { guardprobe watch 300 $MARK | grep -q ' shown=0$'; }
prompt_up() {
    screenshot "$E2E_TMP/prompt.png"
    (($(foreign_pixels "$E2E_TMP/prompt.png") > 1000))
}
prompt_over_face() { prompt_up && (($(face_pixels "$E2E_TMP/prompt.png") > 0)); }
# The incorrect-password notice: its icon is the only pure red a dialog has.
notice_up() {
    screenshot "$E2E_TMP/notice.png"
    (($(colour_pixels "$E2E_TMP/notice.png" 255 0 0) > 100))
}
no_dialog() {
    screenshot "$E2E_TMP/clear.png"
    [[ -z "$(foreign_box "$E2E_TMP/clear.png")" ]]
}
solid_red() {
    local s
    s=$(guardprobe share 255 0 0)
    awk -v s="${s#share=}" 'BEGIN { exit !(s >= 0.99) }'
}

# alive: the lock runs (one that ended is reaped, its status in EXIT_CODE);
# lock_state says which, for the messages; check_alive TEXT checks it.
alive() {
    [[ -n "$SAVER_PID" ]] || return 1
    kill -0 "$SAVER_PID" 2>/dev/null && return 0
    gone
    return 1
}
lock_state() { [[ -n "$SAVER_PID" ]] && echo "is running" || echo "ended with ${EXIT_CODE:-?}"; }
check_alive() {
    alive
    check "$1 (it $(lock_state))" alive
}

# unlock_with TEXT: a key, the prompt, TEXT and Return end the lock with 0.
unlock_with() {
    if ! alive; then
        fail "$ROW: no lock is left for the password to end (it $(lock_state))"
        return
    fi
    xdotool key a
    if ! within "$(scaled 5)" prompt_up; then
        fail "$ROW: a key brought no prompt for the password"
        return
    fi
    xdotool type --delay 50 "$1"
    xdotool key Return
    if wait_exit $((5 * E2E_SCALE)); then
        check "$ROW: the right password ends the lock with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
    else
        fail "$ROW: the right password did not end the lock"
    fi
}

desktop() {
    local size
    size=$(xdpyinfo | awk '/dimensions:/ { print $2; exit }')
    xdotool mousemove 300 300
    probe_window DESK --colour "$MARK_HEX" --name desktop "$size+0+0"
    DISPLAY_KEY=":${DISPLAY#:}.0"
}

# ---- setups -----------------------------------------------------------------------
fresh() {
    stop_saver
    start_lock
    lock_up
}
keep() { kill -0 "$SAVER_PID" 2>/dev/null || fresh; }
none() { stop_saver; }
# The lost-monitor row runs on Xorg's dummy driver, with two monitors.
xorg() {
    stop_saver
    stop_pid "$DESK_PID"
    kill "$XVFB_PID" 2>/dev/null
    wait "$XVFB_PID" 2>/dev/null
    XVFB_PID=""
    # start_xorg_monitors ends the script when Xorg cannot start; here that
    # skips the row instead.
    local saved
    saved=$(declare -f die)
    XORG_FAILED=""
    die() { XORG_FAILED=$*; return 1; }
    start_xorg_monitors 1024 768
    eval "$saved"
    if [[ -n $XORG_FAILED ]]; then
        log "skipped: Xorg with the dummy driver cannot start here ($XORG_FAILED)"
        return 2
    fi
    desktop
    start_lock
    lock_up
}

# ---- attacks and checks, row by row --------------------------------------------------

# 1. A cover reparented into an unmapped window of another client's is no
# longer viewable: grabs on it would drop, and the desktop would get the keys.
reparent_covers() {
    KEYS_BEFORE=$(keys_received "$DESK_LOG")
    spawn REPARENTER "$E2E_TMP/reparent.out" "$QUENDRIK_GUARDPROBE" reparent $(covers)
    wait_for 5 grep -q reparented "$E2E_TMP/reparent.out" || fail "$ROW: the probe could not reparent"
    xdotool type --delay 30 hello
}
keys_stay_out() {
    sleep 0.3
    check "$ROW: the desktop received none of the typed keys ($(($(keys_received "$DESK_LOG") - KEYS_BEFORE)) did)" \
        [ "$(keys_received "$DESK_LOG")" = "$KEYS_BEFORE" ]
    check "$ROW: no pixel of the desktop shows afterwards, and both grabs are held" within "$(scaled 1.5)" locked_now
    stop_pid "$REPARENTER"
}

# 2. Covers shrunk to 10x10, or moved off the screen.
shrink_covers() { guardprobe moveresize 0 0 10 10 $(covers); }
move_covers_away() { guardprobe move 2000 2000 $(covers); }
covered_again() {
    check "$ROW: covered and grabbed again" within "$(scaled 1.5)" locked_now
    check_alive "$ROW: the guardian runs on"
}

# 3. Keys sent with XSendEvent: a space for the prompt, the password and
# Return, to the top cover and to the root.
send_synthetic_keys() { guardprobe send-keys "$(top_cover)" space $(grep -o . <<<"$PASSWORD") Return; }
synthetic_keys_ignored() {
    sleep "$(scaled 1)"
    check_alive "$ROW: the guardian runs on after the sent keys"
    check "$ROW: and the screen is still locked" locked_now
    unlock_with "$PASSWORD"
}

# 4. DestroyNotify events naming the covers, made up by another client.
fake_destroy_notify() {
    CHILD_BEFORE=$(saver_child)
    WINDOWS_BEFORE=$(covers | wc -l)
    guardprobe fake-destroy 500 $(covers)
}
nothing_made_anew() {
    sleep "$(scaled 1)"
    check "$ROW: the same saver runs ($CHILD_BEFORE, now $(saver_child))" [ "$(saver_child)" = "$CHILD_BEFORE" ]
    check "$ROW: the guardian has as many windows as before ($WINDOWS_BEFORE, now $(covers | wc -l))" \
        [ "$(covers | wc -l)" = "$WINDOWS_BEFORE" ]
    check "$ROW: the screen is still locked" locked_now
}

# 5. The covers unmapped and, in the same batch of requests, the grabs asked
# for: grabs that hang on a cover would be free then.
unmap_then_grab() { UNMAP_GRAB=$(guardprobe unmap-grab $(covers)); }
grab_refused() {
    check "$ROW: both of the probe's grabs are refused ($UNMAP_GRAB)" [ "$UNMAP_GRAB" = "keyboard=refused pointer=refused" ]
    check "$ROW: the covers are back" within "$(scaled 1.5)" locked_now
}

# 6. xkill of a cover; then a probe that kills the cover's connection and
# takes both grabs before the guardian is back, and keeps them.
# The covers of a guardian that has just made them anew may not carry its
# pid yet: the attacks wait until one does, so that they aim at a cover.
has_top_cover() { [[ -n "$(top_cover)" ]]; }
xkill_cover() {
    wait_for 5 has_top_cover
    xkill -id "$(top_cover)" >/dev/null 2>&1
}
covered_again_with_face() {
    covered_again
    check "$ROW: the face is back" face_back $((3000 * E2E_SCALE))
}
xkill_and_grab() {
    local wid
    HOLD_MS=$((3000 * E2E_SCALE))
    wait_for 5 has_top_cover
    wid=$(top_cover)
    spawn GRABBER "$E2E_TMP/killgrab.out" "$QUENDRIK_GUARDPROBE" kill-grab "$wid" "$HOLD_MS"
    wait_for 5 grep -q '^held' "$E2E_TMP/killgrab.out" ||
        fail "$ROW: the probe did not get the grabs after killing the client of cover ${wid:-(none found)} ($(cat "$E2E_TMP/killgrab.out"))"
}
red_until_let_go() {
    check "$ROW: without the grabs the whole screen is red" within "$(scaled 1.5)" solid_red
    check "$ROW: and the saver draws nothing on it" [ "$(guardprobe face 0)" = "face_after_ms=never" ]
    sleep 0.5
    check "$ROW: it stays red while the probe holds the grabs" solid_red
    wait_for $((HOLD_MS / 1000 + 5)) grep -q '^released' "$E2E_TMP/killgrab.out" || fail "$ROW: the probe did not let go"
    check "$ROW: once it lets go, covered and grabbed again" within "$(scaled 1.5)" locked_now
    check "$ROW: and the face is back" face_back $((3000 * E2E_SCALE))
    check_alive "$ROW: the guardian runs on"
}

# 7. Every free client slot of the server taken, then the cover's connection
# killed: the slot it frees is taken too, and so is every one that frees
# for two seconds.  Nothing can look at the screen meanwhile.
hog_and_kill() {
    spawn HOGGER "$E2E_TMP/hogkill.out" "$QUENDRIK_GUARDPROBE" hog-kill "$SAVER_PID" 2000
    ENDED_WHILE_FULL=""
    while kill -0 "$HOGGER" 2>/dev/null && ! grep -q released "$E2E_TMP/hogkill.out"; do
        kill -0 "$SAVER_PID" 2>/dev/null || ENDED_WHILE_FULL=yes
        sleep 0.1
    done
    wait_for 10 grep -q released "$E2E_TMP/hogkill.out"
    log "$ROW: the probe: $(grep '^held=' "$E2E_TMP/hogkill.out")"
}
outlives_full_server() {
    local took
    took=$(sed -n 's/.* took=\([0-9]*\).*/\1/p' "$E2E_TMP/hogkill.out")
    # The attack's own condition: the slot the kill freed went to the probe.
    check "$ROW: the probe took the freed slot, so the guardian found the server full (took=$took)" [ "${took:-0}" -ge 1 ]
    check "$ROW: the guardian did not end while the server was full" [ -z "$ENDED_WHILE_FULL" ]
    check_alive "$ROW: nor after it"
    check "$ROW: once slots are free, covered and grabbed again" within "$(scaled 3)" locked_now
    check "$ROW: and the face is back" face_back $((5000 * E2E_SCALE))
}

# 8. Monitors that do not tile the screen: a 1x1 monitor instead of the
# output's own (Xvfb), and a user monitor deleted (Xorg, two monitors).
tiny_monitor() {
    local output
    output=$(xrandr | awk '/ connected/ { print $1; exit }')
    xrandr --setmonitor tiny 1/1x1/1+0+0 "$output" || fail "$ROW: xrandr --setmonitor failed"
}
delete_monitor() { xrandr --delmonitor E2E-RIGHT || fail "$ROW: xrandr --delmonitor failed"; }
root_covered() {
    log "$ROW: monitors: $(xrandr --listmonitors | tail -n +2 | tr -s ' ' | tr '\n' ';')"
    check "$ROW: no pixel of the desktop shows" within "$(scaled 1.5)" desktop_hidden
    check "$ROW: the lock holds" locked_now
    xrandr --delmonitor tiny >/dev/null 2>&1
}

# 9. control.ini unreadable for the lock's user, then the saver killed: the
# new saver cannot read the protection or the password.
unreadable_then_kill() {
    chmod 000 "$INI"
    "${RUN_AS[@]}" cat "$INI" >/dev/null 2>&1 && fail "$ROW: the lock's user can still read control.ini"
    local old
    old=$(saver_child)
    kill -KILL "$old"
    wait_new_child "$old" $((5 * E2E_SCALE)) || fail "$ROW: no new saver after the kill"
    face_back $((5000 * E2E_SCALE)) || fail "$ROW: the new saver showed no face"
}
protection_from_guardian() {
    xdotool key a
    check "$ROW: a key brings the prompt over the face" within "$(scaled 5)" prompt_over_face
    xdotool key Return
    sleep "$(scaled 3)"
    check_alive "$ROW: an empty entry does not unlock"
    check "$ROW: the notice comes, and the lock holds" within "$(scaled 3)" notice_up
    check "$ROW: the screen stays locked" locked_now
    xdotool key Return
    within "$(scaled 3)" no_dialog || fail "$ROW: OK on the notice did not take the dialogs away"
    unlock_with "$PASSWORD"
    chmod 600 "$INI"
}

# 10. control.ini unreadable when the lock starts.
start_unreadable() {
    chmod 000 "$INI"
    start_lock
}
refused_to_start() {
    if wait_exit $((5 * E2E_SCALE)); then
        check "$ROW: the saver ends with 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
    else
        fail "$ROW: the saver did not end"
        stop_saver
    fi
    check "$ROW: it says it cannot read control.ini, and names it" grep -q "cannot read.*$INI\|$INI.*cannot read" "$E2E_TMP/saver.log"
    chmod 600 "$INI"
}

# 11. A runtime folder that everybody may write into (mode 1777), holding a
# lock file of this display that another user holds.
start_in_shared_runtime() {
    SHARED=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-e2e-shared.XXXXXX")
    chmod 1777 "$SHARED"
    local file="$SHARED/quendrik-$DISPLAY_KEY.lock"
    FALLBACK_LOCK=$FALLBACK/quendrik-$DISPLAY_KEY.lock
    : >"$file"
    chmod 666 "$file"
    (
        exec 9<>"$file"
        flock -x 9
        echo held
        exec sleep 600
    ) >"$E2E_TMP/flock.out" 2>&1 &
    FLOCKER=$!
    E2E_PIDS+=("$FLOCKER")
    wait_for 5 grep -q held "$E2E_TMP/flock.out" || fail "$ROW: the lock file could not be held"
    log "$ROW: $(id -un) holds $file"
    RUNTIME=$SHARED start_lock
}
lock_holds() {
    check "$ROW: the lock locks all the same" lock_up
    check_alive "$ROW: and it runs on"
    stop_saver
    stop_pid "$FLOCKER"
    rm -rf "$SHARED"
}

# 12. What the lock's processes let others see of them.  The password field
# holds some text, since an empty one has nothing to lock.
open_prompt() {
    xdotool key a
    within "$(scaled 5)" prompt_up || fail "$ROW: a key brought no prompt"
    xdotool type --delay 30 xyz
    sleep 0.2
}
secrets_kept() {
    local child owner
    child=$(saver_child)
    for who in "guardian $SAVER_PID" "saver $child"; do
        owner=$(stat -c %u "/proc/${who#* }/status" 2>/dev/null)
        check "$ROW: the ${who% *}'s /proc entries belong to root, it is not dumpable (owner $owner)" [ "$owner" = 0 ]
    done
    local locked_kb
    locked_kb=$(awk '/^VmLck:/ { print $2 }' "/proc/$child/status")
    if ldd "$QUENDRIK_BIN" 2>/dev/null | grep -q libasan; then
        # Its interceptor turns mlock into a no-op that reports success.
        log "$ROW: under the address sanitizer mlock locks nothing; locked memory is not looked for (VmLck $locked_kb kB)"
    else
        check "$ROW: the saver holds locked memory while the prompt shows (VmLck $locked_kb kB)" [ "${locked_kb:-0}" -gt 0 ]
    fi
    if [[ "$(cat /proc/sys/kernel/core_pattern)" == \|* ]]; then
        log "$ROW: core dumps go to a program here ($(cat /proc/sys/kernel/core_pattern)); the core part is skipped"
        return
    fi
    # (The address sanitizer writes no core of its own accord: there this
    # part proves nothing, and passes.)
    kill -ABRT "$child"
    wait_new_child "$child" $((5 * E2E_SCALE)) || fail "$ROW: no new saver after SIGABRT"
    check "$ROW: SIGABRT of the saver leaves no core ($(ls "$LOCK_CWD" | tr '\n' ' '))" \
        [ -z "$(find "$LOCK_CWD" -name 'core*' -print -quit)" ]
}

# 13. Two wrong passwords: each notice waits 2 s after its Return.  The probe
# presses Return itself and times from when the server had it; 5 ms allow
# for a clock of whole milliseconds in the saver and the key's way to it.
no_attack() { :; }
notices_wait() {
    local attempt out ms
    for attempt in wrong bad; do
        xdotool key a
        within "$(scaled 5)" prompt_up || { fail "$ROW: no prompt for '$attempt'"; return; }
        xdotool type --delay 30 "$attempt"
        out=$(guardprobe key-until Return $((8000 * E2E_SCALE)) 255 0 0 100)
        ms=${out#after_ms=}
        log "$ROW: '$attempt': the notice after $ms ms"
        check "$ROW: '$attempt': the notice comes at least 2 s after Return ($ms ms)" \
            awk -v ms="$ms" 'BEGIN { exit !(ms != "never" && ms >= 1995) }'
        xdotool key Return
        within "$(scaled 3)" no_dialog || fail "$ROW: OK on the notice did not take the dialogs away"
    done
    check "$ROW: the lock holds" locked_now
}

# 14. A saver that stops answering.
stop_child() {
    STOPPED=$(saver_child)
    kill -STOP "$STOPPED"
}
child_replaced() {
    check "$ROW: a new saver within 6 s" wait_new_child "$STOPPED" "$(scaled 6)"
    check "$ROW: the stopped one is gone" within "$(scaled 1)" bash -c "! kill -0 $STOPPED 2>/dev/null"
    kill -CONT "$STOPPED" 2>/dev/null
    check "$ROW: the face is back" face_back $((5000 * E2E_SCALE))
    check "$ROW: the lock held" locked_now
}

# ---- the table ------------------------------------------------------------------------
#   name              setup  attack                   check
ROWS=(
    "reparent          fresh  reparent_covers          keys_stay_out"
    "shrink            fresh  shrink_covers            covered_again"
    "move-away         fresh  move_covers_away         covered_again"
    "synthetic-keys    fresh  send_synthetic_keys      synthetic_keys_ignored"
    "fake-destroy      fresh  fake_destroy_notify      nothing_made_anew"
    "unmap-grab        fresh  unmap_then_grab          grab_refused"
    "xkill             fresh  xkill_cover              covered_again_with_face"
    "xkill-grab        keep   xkill_and_grab           red_until_let_go"
    "no-slot           fresh  hog_and_kill             outlives_full_server"
    "tiny-monitor      fresh  tiny_monitor             root_covered"
    "unreadable-later  fresh  unreadable_then_kill     protection_from_guardian"
    "unreadable-start  none   start_unreadable         refused_to_start"
    "shared-runtime    none   start_in_shared_runtime  lock_holds"
    "secrets           fresh  open_prompt              secrets_kept"
    "wrong-passwords   fresh  no_attack                notices_wait"
    "hung-saver        fresh  stop_child               child_replaced"
    "lost-monitor      xorg   delete_monitor           root_covered"
)

desktop
for row in "${ROWS[@]}"; do
    read -r ROW setup attack verdict <<<"$row"
    # ATTACK_ROWS="name ...": only those rows, when working on one.
    [[ -z "${ATTACK_ROWS:-}" || " $ATTACK_ROWS " == *" $ROW "* ]] || continue
    log "---- $ROW"
    $setup
    status=$?
    if ((status == 2)); then
        continue
    elif ((status != 0)); then
        fail "$ROW: the lock did not come up ($(tr '\n' ' ' <"$E2E_TMP/saver.log" | cut -c1-300))"
        continue
    fi
    $attack
    $verdict
done
stop_saver
finish
