#!/usr/bin/env bash
# Input that ends the saver and input that does not.  Each row starts a
# fresh saver, does what the row says with xdotool, and expects the saver to
# keep running or to end with exit code 0.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb

cases=(
    # xdotool commands (;-separated)                               | outcome
    "mousemove_relative 2 1                                        | runs"
    "mousemove_relative 3 0; mousemove_relative -- -3 0; mousemove_relative 0 3 | runs"
    "mousemove_relative 2 2                                        | ends"
    "mousemove_relative 2 1; mousemove_relative 0 1                | ends"
    "mousemove_relative -- -4 0                                    | ends"
    "key a                                                         | ends"
    "key Escape                                                    | ends"
    "key shift                                                     | ends"
    "click 1                                                       | ends"
    "click 3                                                       | ends"
)

for row in "${cases[@]}"; do
    actions=$(sed 's/ *|.*//' <<<"$row")
    outcome=$(sed 's/.*| *//; s/ *$//' <<<"$row")
    xdotool mousemove 500 400
    start_saver /s
    wait_window
    IFS=';' read -ra steps <<<"$actions"
    for step in "${steps[@]}"; do
        # shellcheck disable=SC2086
        xdotool $step
        sleep 0.1
    done
    if [[ "$outcome" == runs ]]; then
        check "'$actions' leaves the saver running" still_running 1
        stop_saver
    elif wait_exit 5; then
        check "'$actions' ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
    else
        fail "'$actions' did not end the saver within 5 s"
        stop_saver
    fi
done
finish
