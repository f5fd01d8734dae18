#!/usr/bin/env bash
# A quit (SIGTERM) after an unlock prompt, with the pointer moved while the
# prompt was up: the task ends, and no window procedure opens a new dialog
# on the way out.  Once with the prompt cancelled before the quit, once with
# the quit arriving while the prompt waits.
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

for when in cancelled waiting; do
    xdotool mousemove 500 400
    start_saver /s
    wait_window
    xdotool key a
    wait_for 5 prompt_up || die "$when: no prompt after a key"
    xdotool mousemove_relative 60 40
    sleep 0.2
    if [[ $when == cancelled ]]; then
        xdotool key Escape
        # The pointer is now far from where the saver first saw it: the next
        # mouse message the saver gets is a new close request, and a driver
        # that reports the pointer over the saver as the prompt goes brings
        # a fresh prompt at once.  That one is cancelled too.
        sleep 0.5
        if prompt_up; then
            log "$when: a fresh prompt followed the cancelled one"
            xdotool key Escape
            sleep 0.3
        fi
        check "$when: the saver runs on after the cancelled prompt" still_running 0.3
        check "$when: no prompt is up before the quit" no_prompt
    fi

    : >"$E2E_TMP/watch.log"
    spawn WATCHER "$E2E_TMP/watch.log" "$QUENDRIK_XPROBE" watch
    wait_for 5 grep -q '^watching' "$E2E_TMP/watch.log" || die "the probe does not watch the screen"
    kill -TERM "$SAVER_PID"
    pid=$SAVER_PID
    if wait_exit 5; then
        check "$when: the saver dies of SIGTERM (got $EXIT_CODE)" [ "$EXIT_CODE" = $((128 + 15)) ]
    else
        fail "$when: SIGTERM did not end the saver within 5 s; it shows $(windows_shown) window(s)"
    fi
    sleep 0.3
    created=$(grep -c '^create' "$E2E_TMP/watch.log")
    check "$when: no window is created after the quit ($created)" [ "$created" = 0 ]
    check "$when: no dialog is left on the screen" no_prompt
    stop_saver
    stop_pid "$WATCHER"
done
finish
