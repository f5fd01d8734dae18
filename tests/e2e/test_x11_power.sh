#!/usr/bin/env bash
# The server's own screen-saver timer keeps running under the saver: with
# a timeout of 3 s and no input, the server's screen-saver state turns on
# while `quendrik /s` runs, so a monitor blanks or powers off as the user
# has set it.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
start_xvfb
need xset

xset s 3 0
xset s noblank
state_on() { [[ "$(xprobe saver-state)" == saver=on ]]; }

start_saver /s
wait_window
if check "the server's screen-saver state turns on while the saver runs" wait_for 10 state_on; then
    check "the saver still runs" kill -0 "$SAVER_PID"
else
    log "server state: $(xprobe saver-state); $(xset q | grep -A1 'Screen Saver' | tail -n 1 | xargs)"
    stop_saver
    # Whether the server's timer works at all here.
    xset s reset
    wait_for 10 state_on && log "without the saver the state turns on" || log "the state does not turn on even without the saver"
fi
finish
