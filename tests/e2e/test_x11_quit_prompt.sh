#!/usr/bin/env bash
# A quit after a cancelled unlock prompt, with the pointer moved meanwhile:
# the task ends, and no window procedure opens a new dialog on the way out.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
start_xvfb
protect_with tulip

prompt_up() {
    screenshot "$E2E_TMP/shot.png"
    [[ -n "$(foreign_box "$E2E_TMP/shot.png")" ]]
}
no_prompt() { ! prompt_up; }

xdotool mousemove 500 400
start_saver /s
wait_window
xdotool key a
wait_for 5 prompt_up || die "no prompt after a key"
xdotool mousemove_relative 60 40
sleep 0.2
xdotool key Escape
# The pointer is now far from where the saver first saw it: the next mouse
# message the saver gets, or a deactivation, is a new close request.  Some
# drivers report a move as soon as the prompt is gone, and then a fresh
# prompt is up; either way the saver has to end on SIGTERM without one.
sleep 0.5
if prompt_up; then
    log "a fresh prompt followed the cancelled one"
    xdotool key Escape
    sleep 0.3
fi
check "the saver runs on after the cancelled prompt" still_running 0.3

spawn WATCHER "$E2E_TMP/watch.log" "$QUENDRIK_XPROBE" watch
wait_for 5 grep -q '^watching' "$E2E_TMP/watch.log" || die "the probe does not watch the screen"
kill -TERM "$SAVER_PID"
pid=$SAVER_PID
if wait_exit 5; then
    check "SIGTERM ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "SIGTERM did not end the saver within 5 s; it shows $(SAVER_PID=$pid windows_shown) window(s)"
    SAVER_PID=$pid
fi
sleep 0.3
created=$(grep -c '^create' "$E2E_TMP/watch.log")
check "no window is created after the quit ($created)" [ "$created" = 0 ]
check "no dialog is left on the screen" no_prompt
finish
