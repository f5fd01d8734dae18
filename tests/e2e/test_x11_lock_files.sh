#!/usr/bin/env bash
# Lock files do not pile up: an embedded saver has a lock file per host
# window, and a host makes a new window at every activation.  Ten runs in
# ten new windows leave at most the running saver's file, and none once
# each has ended; a saver that was killed leaves its file to the next start.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
start_xvfb

host_face() { import -window "$2" "$1" 2>/dev/null && [[ "$(face_pixels "$1")" -gt 0 ]]; }
lock_files() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'quendrik-*.lock' | wc -l; }

most=0
for run in 1 2 3 4 5 6 7 8 9 10; do
    probe_window HOST --colour 000000 --name "host $run" 160x120+100+100
    export XSCREENSAVER_WINDOW=$HOST
    start_saver /s
    unset XSCREENSAVER_WINDOW
    # Drawing, so past its start: SIGTERM is then the host's way to end it.
    within 5 host_face "$E2E_TMP/host.png" "$HOST" || fail "run $run: the saver did not draw"
    n=$(lock_files)
    ((n > most)) && most=$n
    if [[ $run == 5 ]]; then
        # Killed: it cannot remove its file; the next start does.
        kill -KILL "$SAVER_PID"
        wait_exit 5
    else
        kill -TERM "$SAVER_PID"
        wait_exit 5 || { fail "run $run did not end on SIGTERM"; stop_saver; }
    fi
    kill "$HOST_PID" 2>/dev/null
    wait "$HOST_PID" 2>/dev/null
done
check "ten runs in ten windows never left more than one lock file (at most $most)" [ "$most" -le 1 ]
check "none is left once each has ended ($(ls "$XDG_RUNTIME_DIR" | paste -sd " "))" [ "$(lock_files)" = 0 ]
finish
