#!/usr/bin/env bash
# SIGTERM, SIGINT and SIGHUP end the program in every mode as their default
# action would, once it has cleaned up: its parent sees death by the signal
# (status 128 + N), and a saver's instance lock file is gone.  The guardian
# dies of the signal that unlocked it, and without protection of the
# signal that ended its saver; SIGHUP leaves a lock alone.  A signal that
# was ignored when the program started (a shell's background job ignores
# SIGINT) stays ignored.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
need env

lock_files() { find "$XDG_RUNTIME_DIR" -maxdepth 1 -name 'quendrik-*.lock' | wc -l; }
host_face() { import -window "$HOST" "$E2E_TMP/host.png" 2>/dev/null && [[ "$(face_pixels "$E2E_TMP/host.png")" -gt 0 ]]; }
child_runs() { [[ -n "$(saver_child)" ]]; }
screen_face() { screenshot "$E2E_TMP/screen.png" && [[ "$(face_pixels "$E2E_TMP/screen.png")" -gt 0 ]]; }

# launch ENV... ARGS: the program in the background with SIGINT and SIGHUP
# at their defaults, as a terminal or a host would start it.
launch() {
    env --default-signal=INT,HUP "$@" "$QUENDRIK_BIN" "${ARGS[@]}" >"$E2E_TMP/saver.log" 2>&1 &
    SAVER_PID=$!
    EXIT_CODE=""
}

# ready MODE: waits until the program is past its start in that mode.
ready() {
    case $1 in
    dialog) wait_window ;;
    headless) sleep 0.5 ;;
    embedded) within "$(scaled 5)" host_face ;;
    guardian | locked) wait_for 10 child_runs && within "$(scaled 5)" screen_face ;;
    esac
}

probe_window HOST --colour 000080 --name "host" 320x240+100+100
number() { kill -l "$1"; }

# mode     | signal | what is sent to
CASES=(
    "dialog   | TERM | program"
    "dialog   | INT  | program"
    "dialog   | HUP  | program"
    "headless | TERM | program"
    "headless | INT  | program"
    "headless | HUP  | program"
    "embedded | TERM | program"
    "embedded | INT  | program"
    "embedded | HUP  | program"
    "guardian | TERM | program"
    "guardian | INT  | program"
    "guardian | TERM | child"
    "guardian | HUP  | child"
    "locked   | TERM | program"
    "locked   | INT  | program"
)
for row in "${CASES[@]}"; do
    IFS='|' read -r mode sig target <<<"$row"
    mode=$(xargs <<<"$mode") sig=$(xargs <<<"$sig") target=$(xargs <<<"$target")
    what="$mode, SIG$sig to the $target"
    : >"$QUENDRIK_WINDIR/control.ini"
    [[ $mode == locked ]] && protect_with tulip
    ARGS=(/s)
    vars=(QUENDRIK_DRIVER=x11)
    case $mode in
    dialog) ARGS=(/c) ;;
    headless) vars=(QUENDRIK_DRIVER=headless QUENDRIK_HEADLESS_LIMIT=100000000) ;;
    embedded) vars+=(XSCREENSAVER_WINDOW="$HOST") ;;
    esac
    launch "${vars[@]}"
    ready "$mode" || { fail "$what: the program did not start ($(tr '\n' ' ' <"$E2E_TMP/saver.log"))"; stop_saver; continue; }
    if [[ $target == child ]]; then
        kill "-$sig" "$(saver_child)"
    else
        kill "-$sig" "$SAVER_PID"
    fi
    if wait_exit "$(scaled 5)"; then
        check "$what: it dies of the signal (status $EXIT_CODE)" [ "$EXIT_CODE" = $((128 + $(number "$sig"))) ]
    else
        fail "$what: the program did not end within 5 s"
        stop_saver
    fi
    check "$what: no lock file is left" [ "$(lock_files)" = 0 ]
done

# SIGHUP to a lock changes nothing: the terminal that started the locker
# may close.
protect_with tulip
ARGS=(/s)
launch QUENDRIK_DRIVER=x11
ready locked || fail "the lock did not start"
kill -HUP "$SAVER_PID"
check "SIGHUP to the guardian leaves the lock running" still_running 1
check "and its saver" child_runs
stop_saver

# Ignored from the start, as a shell's background job ignores SIGINT.
: >"$QUENDRIK_WINDIR/control.ini"
XSCREENSAVER_WINDOW=$HOST start_saver /s
within "$(scaled 5)" host_face || fail "the background saver did not draw"
kill -INT "$SAVER_PID"
check "a SIGINT ignored at the start stays ignored" still_running 1
kill -TERM "$SAVER_PID"
wait_exit 5 && check "SIGTERM then ends it (status $EXIT_CODE)" [ "$EXIT_CODE" = 143 ]
stop_saver
finish
