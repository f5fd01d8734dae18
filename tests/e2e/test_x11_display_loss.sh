#!/usr/bin/env bash
# The X server goes away under a running saver: the saver says so and ends
# with exit code 1 at once, also when a SIGTERM follows; it does not spin.
# A saver on a new server (on the same display number, where the lost one
# took its instance lock) then starts.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""

cases=(
    # what follows the loss | the test
    "SIGTERM    | the server is killed, then SIGTERM"
    "nothing    | the server is killed"
)
for row in "${cases[@]}"; do
    after=$(sed 's/ *|.*//' <<<"$row")
    what=$(sed 's/.*| *//' <<<"$row")
    new_xvfb DISPLAY || die "no X server"
    export DISPLAY
    SERVER=$SERVER_PID
    start_saver /s
    wait_window
    kill -TERM "$SERVER"
    wait "$SERVER" 2>/dev/null
    [[ $after == SIGTERM ]] && kill -TERM "$SAVER_PID" 2>/dev/null
    if within "$(scaled 1)" gone; then
        log "$what: the saver is gone"
        check "$what: the saver ends with exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
        check "$what: the saver says so in one line on stderr" [ "$(grep -cv '^==' "$E2E_TMP/saver.log")" = 1 ]
    else
        fail "$what: the saver is not gone within $(scaled 1) s ($(ps -o %cpu= -p "$SAVER_PID" | xargs)% CPU)"
        kill -9 "$SAVER_PID" 2>/dev/null
        wait "$SAVER_PID" 2>/dev/null
        SAVER_PID=""
    fi

    # A new server on the same number, if no one else took it meanwhile.
    number=${DISPLAY#:}
    new_xvfb DISPLAY 1024x768 "$number" || new_xvfb DISPLAY || die "no second X server"
    export DISPLAY
    start_saver /s
    wait_window
    check "$what: a saver on a new server ($DISPLAY) starts" still_running 0.5
    stop_saver
    stop_pid "$SERVER_PID"
done
finish
