#!/usr/bin/env bash
# Input that ends the saver and input that does not.  Each row starts a
# fresh saver, does what the row says with xdotool, and expects the saver to
# keep running or to end with exit code 0.  The table runs on the driver the
# display chooses and on the sdl driver.  A saver closed by input on the sdl
# driver could end with 1 now and then (an X error as its window went, more
# often on a loaded machine), so on that driver a run of savers closed by
# clicks follows the table.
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
# How many savers in a row the sdl leg closes by a click after the table.
CLICK_RUNS=6

# ends_with_0 WHAT: waits for the saver to end and checks its exit code.
ends_with_0() {
    if wait_exit 5; then
        check "$1 ends the saver with exit code 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
        [[ "$EXIT_CODE" = 0 ]] || sed 's/^/    /' "$E2E_TMP/saver.log"
    else
        fail "$1 did not end the saver within 5 s"
        stop_saver
    fi
}

for E2E_DRIVER in "" sdl; do
    leg=${E2E_DRIVER:-default driver}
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
            check "$leg: '$actions' leaves the saver running" still_running 1
            stop_saver
        else
            ends_with_0 "$leg: '$actions'"
        fi
    done
    [[ "$E2E_DRIVER" == sdl ]] || continue
    for ((i = 1; i <= CLICK_RUNS; i++)); do
        xdotool mousemove 500 400
        start_saver /s
        wait_window
        xdotool click $((i % 2 ? 1 : 3))
        ends_with_0 "$leg: click $i of $CLICK_RUNS"
    done
done
finish
