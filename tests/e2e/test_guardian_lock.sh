#!/usr/bin/env bash
# The guardian's own ends and edges: another client closing its connection
# (xkill of the cover), the sleep lock of xss-lock, SIGTERM as the session
# manager's unlock, a saver that cannot start at all, and a saver without
# password protection, whose guardian ends when it ends.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
need xkill xrandr

PASSWORD=abc
MARK="0 0 200"
marker_window $MARK

# The guardian's windows on the screen (its covers), one id a line.
covers() { xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null; }
shows_window() { (($(windows_shown) >= 1)); }
face_back() { [[ "$(guardprobe face "$1")" != "face_after_ms=never" ]]; }

# ---- protection off: the guardian ends when a key ends the saver ----------------
start_locker
wait_for 10 shows_window || die "the unprotected saver showed no window"
face_back 5000 || fail "the unprotected saver showed no face"
check "an unprotected saver runs under the guardian too" has_child
xdotool key space
wait_exit 5 || fail "a key did not end the unprotected saver"
check "a key ends it with 0" [ "$EXIT_CODE" = 0 ]

# A crash of an unprotected saver is its end, by the same signal, with no
# restart: there is no lock to keep.
start_locker
wait_for 10 has_child || die "no unprotected saver"
face_back 5000 || fail "the unprotected saver showed no face"
kill -ABRT "$(saver_child)"
wait_exit 5 || fail "the unprotected saver's crash did not end the guardian"
check "the guardian ends by the saver's signal (status $EXIT_CODE)" [ "$EXIT_CODE" = $((128 + 6)) ]
check "and started no saver again" bash -c "! grep -q 'starting it again' '$E2E_TMP/saver.log'"
check "and the desktop is back" unlocked_now

# The sleep lock is let go once every monitor is covered, and a grab that
# another client keeps does not stop a saver that locks nothing.
"$QUENDRIK_GUARDPROBE" hold 6000 >"$E2E_TMP/hold0.out" &
holder=$!
held0() { [ "$(cat "$E2E_TMP/hold0.out" 2>/dev/null)" = held ]; }
wait_for 5 held0 || die "the probe could not take the grabs"
mkfifo "$E2E_TMP/sleep0"
( exec 3<"$E2E_TMP/sleep0"; cat <&3 >/dev/null; "$QUENDRIK_GUARDPROBE" watch 100 $MARK >"$E2E_TMP/at-eof0.out" ) &
reader=$!
exec 4>"$E2E_TMP/sleep0"
XSS_SLEEP_LOCK_FD=4 start_locker
exec 4>&-
wait "$reader"
log "at the unprotected saver's sleep lock's end of file: $(cat "$E2E_TMP/at-eof0.out")"
check "the sleep lock ends once the desktop is covered" grep -q ' shown=0$' "$E2E_TMP/at-eof0.out"
check "with another client's grab the unprotected saver still shows its face" face_back 5000
check "and runs" kill -0 "$SAVER_PID"
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
stop_saver

protect_with "$PASSWORD"

# ---- the sleep lock: closed only once the screen is covered and grabbed ----------
mkfifo "$E2E_TMP/sleep"
# At end of file, the reader asks at once whether the screen is locked.
( exec 3<"$E2E_TMP/sleep"; cat <&3 >/dev/null; "$QUENDRIK_GUARDPROBE" locked 0 $MARK >"$E2E_TMP/at-eof.out" ) &
reader=$!
exec 4>"$E2E_TMP/sleep"
XSS_SLEEP_LOCK_FD=4 start_locker
exec 4>&-
wait "$reader"
log "at the sleep lock's end of file: $(cat "$E2E_TMP/at-eof.out")"
# A wait of 0 checks once: any time but "never" is the first look.
check "the sleep lock ends only once the probe's grabs fail and the desktop is covered" \
    grep -Eq "^locked_after_ms=[0-9]+$" "$E2E_TMP/at-eof.out"
wait_for 10 has_child || die "the guardian started no saver"
child=$(saver_child)
check "pgrep -x quendrik finds both processes of the lock" \
    bash -c "pgrep -x quendrik | grep -qx '$SAVER_PID' && pgrep -x quendrik | grep -qx '$child'"
face_back 5000 || die "the face never showed"

# ---- xkill of the cover ------------------------------------------------------
cover=$(covers | head -n 1)
[[ -n "$cover" ]] || die "no cover window found"
xkill -id "$cover" >/dev/null 2>&1
out=$(guardprobe locked 2000 $MARK)
log "after xkill: $out"
ms=${out#locked_after_ms=}
check "after xkill the screen is covered and grabbed again within 200 ms" \
    bash -c "[[ '$ms' =~ ^[0-9]+$ ]] && ((ms <= 200))"
check "the guardian still runs after xkill" kill -0 "$SAVER_PID"
check "the face is back after xkill" face_back 3000
check "the lock holds after xkill" locked_now
check "the guardian said why it covered again" grep -q "closed the cover's connection" "$E2E_TMP/saver.log"
check "the saver came back at once, with no pause" grep -q "window was made anew; starting it again$" "$E2E_TMP/saver.log"

# ---- a window mapped over the lock goes under it again ------------------------
marker_window 200 0 200
sleep 0.2
check "a window mapped later is covered again" bash -c "\"\$QUENDRIK_GUARDPROBE\" watch 300 200 0 200 | grep -q ' free=0 shown=0$'"
kill "$MARKER_PID"

# ---- another client unmaps or lowers the cover ----------------------------------
cover=$(covers | head -n 1)
xdotool windowunmap "$cover" 2>/dev/null
sleep 0.2
check "an unmapped cover is mapped again, with its grabs" locked_now
xdotool windowlower "$cover" 2>/dev/null
sleep 0.2
check "a lowered cover is raised again" locked_now

# ---- a monitor that appears is covered, one that goes is released ------------
# One window on each monitor; the first monitor is the whole root, so its
# window covers that too.
count_covers() { [ "$(covers | wc -l)" = "$1" ]; }
check "one cover on one monitor" count_covers 1
if xrandr --setmonitor guardtest 512/100x768/100+512+0 none >/dev/null 2>&1; then
    check "a monitor that appears gets a cover of its own" wait_for 2 count_covers 2
    check "the lock holds over the new monitor" locked_now
    xrandr --delmonitor guardtest >/dev/null 2>&1
    check "a monitor that goes takes its cover along" wait_for 2 count_covers 1
    wait_for 5 has_child || fail "no saver after the monitors changed"
    check "the face is back after the monitors changed" face_back 3000
else
    log "this server cannot add a monitor; the hotplug part is skipped"
fi

# ---- a second saver while the lock runs -------------------------------------
QUENDRIK_DRIVER=x11 "$QUENDRIK_BIN" /s >"$E2E_TMP/second.log" 2>&1
second=$?
check "a second start while locked ends with 0" [ "$second" = 0 ]
check "and names the running guardian" grep -q "already running on .*(process $SAVER_PID)" "$E2E_TMP/second.log"
check "the lock is unchanged" locked_now

# ---- SIGTERM to the guardian ends the lock -----------------------------------
kill -TERM "$SAVER_PID"
wait_exit 5 || fail "SIGTERM did not end the guardian"
check "SIGTERM to the guardian ends the lock, and the guardian dies of it (got $EXIT_CODE)" [ "$EXIT_CODE" = $((128 + 15)) ]
check "and the desktop is back" unlocked_now
check "no saver is left behind" bash -c "! kill -0 $child 2>/dev/null"

# ---- protection turned off while locked: the next key finds no check due --------
start_locker
wait_for 10 has_child || die "no saver for the protection test"
face_back 5000 || die "no face for the protection test"
printf '[VavidoRevad.Ovirizud]\r\nPWProtected=0\r\n' >"$QUENDRIK_WINDIR/control.ini"
xdotool key space
wait_exit 5 || fail "a key did not end a lock whose protection was turned off"
check "protection read 0 at the check ends the lock with 0" [ "$EXIT_CODE" = 0 ]
check "and the desktop is back" unlocked_now
rm -f "$QUENDRIK_WINDIR/control.ini"
protect_with "$PASSWORD"

# ---- a grab another client holds when the lock starts --------------------------
# Held for a second: the guardian waits for it and locks.
held() { [ "$(cat "$1" 2>/dev/null)" = held ]; }
"$QUENDRIK_GUARDPROBE" hold 1000 >"$E2E_TMP/hold1.out" &
holder=$!
wait_for 5 held "$E2E_TMP/hold1.out" || die "the probe could not take the grabs"
start_locker
wait "$holder"
wait_for 5 has_child || fail "no saver once the other client let go"
# The saver starts while the guardian still waits for the grabs.
check "a grab let go of within 2 s: the guardian locks" within "$(scaled 2)" locked_now
kill -TERM "$SAVER_PID"
wait_exit 5 || fail "the guardian did not end"
# Held for long past 2 s: no lock that is none.
"$QUENDRIK_GUARDPROBE" hold 8000 >"$E2E_TMP/hold2.out" &
holder=$!
wait_for 5 held "$E2E_TMP/hold2.out" || die "the probe could not take the grabs"
start_locker
wait_exit 7 || { fail "the guardian did not give up on the grab"; stop_saver; }
check "a grab kept past 2 s: the guardian ends with 1" [ "$EXIT_CODE" = 1 ]
check "and says which grab it could not have" grep -q "another program holds the keyboard; the screen cannot be locked" \
    "$E2E_TMP/saver.log"
check "and started no saver" bash -c "! grep -q 'starting it again' '$E2E_TMP/saver.log'"
kill "$holder" 2>/dev/null
wait "$holder"

# ---- a saver that never starts ------------------------------------------------
# Every connection the server has left but one is taken: the guardian gets
# the last, its saver none.
"$QUENDRIK_GUARDPROBE" hog >"$E2E_TMP/hog.out" 2>/dev/null &
hog=$!
E2E_HELPERS="${E2E_HELPERS:-} $hog"
wait_for 10 [ -s "$E2E_TMP/hog.out" ] || die "the probe could not take the connections"
start_locker
wait_exit 5 || fail "the guardian of a saver that cannot start did not end"
kill "$hog"
wait "$hog" 2>/dev/null
log "the guardian ended with $EXIT_CODE: $(tr '\n' ' ' <"$E2E_TMP/saver.log")"
check "it ends with the saver's status" [ "$EXIT_CODE" = 1 ]
check "and the saver's own message" grep -q "cannot open the display" "$E2E_TMP/saver.log"
check "and no restart" bash -c "! grep -q 'starting it again' '$E2E_TMP/saver.log'"
check "no cover is left" unlocked_now
finish
