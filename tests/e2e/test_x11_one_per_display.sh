#!/usr/bin/env bash
# One saver per display: savers on two displays both run; of two started at
# the same moment on one display exactly one runs, and the other names it;
# a saver starts while the configuration dialog is open; two embedded
# savers in two host windows both run.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""

# saver_on VAR DISPLAY ARGS...: a saver of the default driver on DISPLAY.
saver_on() {
    local var=$1 display=$2
    shift 2
    spawn "$var" "$E2E_TMP/saver-$var.log" env DISPLAY="$display" "$QUENDRIK_BIN" "$@"
}
alive() { kill -0 "$1" 2>/dev/null; }
# shows PID DISPLAY: the process shows a window on that display.
shows() { [[ -n "$(DISPLAY=$2 xdotool search --onlyvisible --pid "$1" 2>/dev/null)" ]]; }
# exit_of PID: waits up to 5 s for the process to end, prints its exit code.
exit_of() {
    local deadline=$((SECONDS + 5))
    while ((SECONDS < deadline)) && alive "$1"; do sleep 0.05; done
    alive "$1" && { echo running; return; }
    wait "$1"
    echo $?
}

new_xvfb D1 || die "no X server"
new_xvfb D2 || die "no second X server"

# --- Two displays ------------------------------------------------------------
saver_on A "$D1" /s
saver_on B "$D2" /s
check "a saver runs on $D1" wait_for 5 shows "$A" "$D1"
check "a saver runs on $D2" wait_for 5 shows "$B" "$D2"
sleep 0.5
check "both savers still run" bash -c "kill -0 $A && kill -0 $B"
stop_pid "$A"
stop_pid "$B"

# --- Two starts at the same moment on one display -------------------------
saver_on A "$D1" /s
saver_on B "$D1" /s
first_gone() { ! alive "$A" || ! alive "$B"; }
if wait_for 5 first_gone; then
    sleep 0.5
    if alive "$A"; then winner=$A loser=$B loser_log=B; else winner=$B loser=$A loser_log=A; fi
    check "one of two simultaneous starts runs on" alive "$winner"
    check "the other one ended with exit code 0 (got $(exit_of "$loser"))" [ "$(exit_of "$loser")" = 0 ]
    line=$(grep -v '^==' "$E2E_TMP/saver-$loser_log.log")
    check "it says so in one line naming the running saver's pid $winner and $D1: '$line'" \
        bash -c "[ \$(wc -l <<<'$line') = 1 ] && grep -q -w '$winner' <<<'$line' && grep -q -- '$D1' <<<'$line'"
else
    fail "two simultaneous starts on one display both run"
fi
stop_pid "$A"
stop_pid "$B"

# --- A saver while the configuration dialog is open ---------------------------
saver_on C "$D1" /c
wait_for 5 shows "$C" "$D1" || die "the configuration dialog did not show"
saver_on A "$D1" /s
check "a saver starts while the configuration dialog is open" wait_for 5 shows "$A" "$D1"
sleep 0.5
check "... and runs on" alive "$A"
stop_pid "$A"
stop_pid "$C"

# --- Two embedded savers -------------------------------------------------------
export DISPLAY=$D1
probe_window HOST1 --colour 000000 --name host1 320x240+10+10
probe_window HOST2 --colour 000000 --name host2 320x240+400+10
XSCREENSAVER_WINDOW=$HOST1 saver_on A "$D1" /s
XSCREENSAVER_WINDOW=$HOST2 saver_on B "$D1" /s
host_face() { import -window "$1" "$E2E_TMP/host.png" 2>/dev/null && [[ "$(face_pixels "$E2E_TMP/host.png")" -gt 0 ]]; }
check "the first host window shows a face" wait_for 5 host_face "$HOST1"
check "the second host window shows a face" wait_for 5 host_face "$HOST2"
check "both embedded savers run" bash -c "kill -0 $A && kill -0 $B"
finish
