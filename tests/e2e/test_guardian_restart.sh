#!/usr/bin/env bash
# The lock outlives its saver.  With protection on and a password set, the
# saver child is killed with SIGSEGV, SIGKILL and SIGABRT, then ended with
# SIGTERM: each time the screen stays covered and grabbed (a probe client's
# grabs fail, and no pixel of a window mapped before the lock shows), the
# face is back within a second, and the right password then ends the lock
# with 0.  SIGHUP (and the like) to the guardian changes nothing.  A second lock: the
# child killed six times within a minute, the cover never drops and the
# pauses follow the restart formula.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb

PASSWORD=abc
# Under the address sanitizer a SIGSEGV sent from outside would be caught
# and reported as an exit; here it is to end the saver as a crash does.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0"
MARK="0 200 0"        # the colour of the window on the desktop before the lock
protect_with "$PASSWORD"
marker_window $MARK


# watch_kill SIGNAL MS: kills the child while the probe watches, then waits
# up to MS after the kill for the face; reports what the probe saw.
watch_kill() {
    local sig=$1 within=$2 old out seen t0
    old=$(saver_child)
    [[ -n "$old" ]] || die "no saver child to kill with $sig"
    "$QUENDRIK_GUARDPROBE" watch 1500 $MARK >"$E2E_TMP/watch.out" &
    local w=$!
    sleep 0.2
    t0=$(now_ms)
    kill "-$sig" "$old"
    wait_new_child "$old" 5 || fail "no new saver after SIG$sig"
    # What is left of the time after the kill.
    local left=$((within - ($(now_ms) - t0)))
    ((left > 0)) || left=0
    out=$(guardprobe face "$left")
    seen=$(($(now_ms) - t0))
    wait "$w"
    log "after SIG$sig: $(cat "$E2E_TMP/watch.out"); $out ($seen ms after the kill)"
    check "SIG$sig: no grab was free while the saver died" grep -q " free=0 " "$E2E_TMP/watch.out"
    check "SIG$sig: no pixel of the desktop showed" grep -q " shown=0$" "$E2E_TMP/watch.out"
    check "SIG$sig: the face is back within $within ms" [ "$out" != "face_after_ms=never" ]
    check "SIG$sig: the guardian still runs" kill -0 "$SAVER_PID"
}

start_locker
wait_for 10 has_child || die "the guardian started no saver"
[[ "$(guardprobe face 5000)" != "face_after_ms=never" ]] || die "the face never showed"
check "the lock holds the grabs and covers the desktop" locked_now

for sig in SEGV KILL ABRT; do
    watch_kill "$sig" 1000
done
# The fourth restart within the minute waits half a second.
watch_kill TERM 3000
check "one line on stderr for each restart, with its cause" \
    [ "$(grep -c 'starting it again' "$E2E_TMP/saver.log")" = 4 ]
check "the crash is named" grep -q "killed by signal 11" "$E2E_TMP/saver.log"
check "the SIGTERM is named" grep -q "killed by signal 15\|ended with status 0 without an unlock" "$E2E_TMP/saver.log"

# SIGHUP, as when the terminal that started the locker goes, and the other
# signals that would end a process by default.
child=$(saver_child)
for sig in HUP PIPE QUIT USR1 USR2 ALRM; do
    kill "-$sig" "$SAVER_PID"
    sleep 0.1
    check "SIG$sig leaves the guardian running" kill -0 "$SAVER_PID"
done
check "those signals leave the saver alone" [ "$(saver_child)" = "$child" ]
check "those signals leave the screen locked" locked_now

# The restarted saver asks for the password at the next key; a wrong one
# brings the notice and leaves the lock as it is.
prompt_up() {
    screenshot "$E2E_TMP/prompt.png"
    (($(foreign_pixels "$E2E_TMP/prompt.png") > 1000))
}
xdotool key space
check "a key brings the prompt over the face" wait_for 3 prompt_up
xdotool type --delay 50 "wrong"
xdotool key Return
# The notice comes after the 2 s that a wrong password costs (its stop
# icon is pure red); a key before it would be dropped.
notice_up() {
    screenshot "$E2E_TMP/notice.png"
    (($(colour_pixels "$E2E_TMP/notice.png" 255 0 0) > 100))
}
check "a wrong password brings the notice" wait_for 6 notice_up
check "a wrong password leaves the guardian running" kill -0 "$SAVER_PID"
check "and its saver" [ -n "$(saver_child)" ]
xdotool key Return
sleep 0.5
check "the lock holds after a wrong password" locked_now
xdotool key space
check "the next key brings the prompt again" wait_for 3 prompt_up
xdotool type --delay 50 "$PASSWORD"
xdotool key Return
wait_exit 5 || fail "the right password did not end the lock"
check "the right password ends the guardian with 0" [ "$EXIT_CODE" = 0 ]
check "the desktop is back and the grabs are free" unlocked_now

# ---- six kills within a minute -------------------------------------------------
: >"$E2E_TMP/saver.log"
start_locker
wait_for 10 has_child || die "the second guardian started no saver"
[[ "$(guardprobe face 5000)" != "face_after_ms=never" ]] || die "the face never showed the second time"
"$QUENDRIK_GUARDPROBE" watch 30000 $MARK >"$E2E_TMP/watch6.out" &
watcher=$!
expected_pauses=(0 0 0 500 1000 2000)
for n in 1 2 3 4 5 6; do
    old=$(saver_child)
    t0=$(now_ms)
    kill -KILL "$old"
    wait_new_child "$old" 10 || { fail "no saver after kill $n"; break; }
    pause=$(($(now_ms) - t0))
    want=${expected_pauses[n - 1]}
    log "kill $n: a new saver after $pause ms (the formula: $want ms)"
    check "kill $n: the new saver waited at least $want ms" [ "$pause" -ge $((want - 20)) ]
    check "kill $n: and not much longer" [ "$pause" -le $((want + 1500)) ]
    guardprobe face 3000 >/dev/null || fail "kill $n: the face did not come back"
done
# SIGTERM ends the watch early, with its count.
kill "$watcher" 2>/dev/null
wait "$watcher" 2>/dev/null
log "over the six kills: $(cat "$E2E_TMP/watch6.out")"
check "the cover never dropped over the six kills" grep -q " free=0 shown=0$" "$E2E_TMP/watch6.out"
grep "starting it again" "$E2E_TMP/saver.log" | sed 's/^/    /'
check "the first three restarts came at once" [ "$(grep -c 'starting it again$' "$E2E_TMP/saver.log")" = 3 ]
check "then 0.5 s, 1 s and 2 s" [ "$(grep -o 'again in [0-9.]* s' "$E2E_TMP/saver.log" | xargs)" = \
    "again in 0.5 s again in 1.0 s again in 2.0 s" ]
stop_saver
finish
