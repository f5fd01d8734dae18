#!/usr/bin/env bash
# QUENDRIK_DETACH=1 on X, as a host that waits for its locker to end runs
# it: `quendrik /s` ends with 0 once the covers and the grabs are in place,
# the lock goes on in the guardian, and the password ends it.  A guardian
# that ends before it covers (another saver runs) passes its status on.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb

PASSWORD=abc
MARK="0 0 200"
marker_window $MARK
protect_with "$PASSWORD"
face_back() { [[ "$(guardprobe face "$1")" != "face_after_ms=never" ]]; }

start=$(now_ms)
QUENDRIK_DETACH=1 QUENDRIK_DRIVER=x11 "$QUENDRIK_BIN" /s >"$E2E_TMP/saver.log" 2>&1
status=$?
# At once, with nothing waited for: the lock is there when the command ends.
at_return=$(guardprobe watch 100 $MARK)
log "the detached command ended after $(($(now_ms) - start)) ms with $status; then: $at_return"
check "the detached command ends with 0" [ "$status" = 0 ]
check "once the screen is covered and grabbed" grep -q ' free=0 shown=0$' <<<"$at_return"
check "the lock goes on" locked_now

# The running guardian names itself to a second saver.
QUENDRIK_DRIVER=x11 "$QUENDRIK_BIN" /s >"$E2E_TMP/second.log" 2>&1
second=$?
guardian=$(sed -nE 's/.*\(process ([0-9]+)\).*/\1/p' "$E2E_TMP/second.log")
check "a second saver ends with 0 and names the detached guardian" eval '[[ $second == 0 && -n "$guardian" ]]'
QUENDRIK_DETACH=1 QUENDRIK_DRIVER=x11 "$QUENDRIK_BIN" /s >"$E2E_TMP/third.log" 2>&1
third=$?
check "a detached second saver passes the guardian's 0 on" [ "$third" = 0 ]
check "the face shows" face_back 5000

xdotool key space
sleep 0.5
xdotool type --delay 50 "$PASSWORD"
xdotool key Return
guardian_ended() { ! kill -0 "$guardian" 2>/dev/null; }
check "the password ends the detached guardian" wait_for 10 guardian_ended
check "and the desktop is back" unlocked_now

finish
