#!/usr/bin/env bash
# Saver mode inside a host's window: with XSCREENSAVER_WINDOW naming a
# window, the saver draws its face into that window, maps no window of its
# own, grabs nothing, and dies of SIGTERM, the host's way of ending it, as its
# default action would end it.  A value that names no window ends the run with exit code 1
# and one line on stderr; configuration mode ignores the variable.  Then
# the same under XScreenSaver's daemon, with the saver as its hack.
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
start_xvfb

toplevels() { xprobe toplevels | awk '{ print $1 }' | sort | paste -sd ' '; }

# host_face FILE WID: a picture of the window, holding the face's reds.
host_face() {
    import -window "$2" "$1" 2>/dev/null && [[ "$(face_pixels "$1")" -gt 0 ]]
}

# The host's window id as the hosts write it: hexadecimal, and decimal.
probe_window HOST --colour 000000 --name "host" 320x240+100+100
for form in hex decimal; do
    [[ $form == hex ]] && value=$HOST || value=$((HOST))
    before=$(toplevels)
    export XSCREENSAVER_WINDOW=$value
    start_saver /s
    unset XSCREENSAVER_WINDOW
    check "$form: the host's window shows the face's reds within $(scaled 1) s" \
        within "$(scaled 1)" host_face "$E2E_TMP/host.png" "$HOST"
    # The face is made for the window's size: it spans most of its width,
    # the eyes as far from the left edge as from the right.
    read -r fx _ fw _ <<<"$(face_box "$E2E_TMP/host.png")"
    check "$form: the face is drawn to the window's size (${fw:-no} pixels wide from x ${fx:-?})" \
        [ "${fw:-0}" -gt 200 -a $((2 * ${fx:-0} + ${fw:-0} - 320)) -ge -8 -a $((2 * ${fx:-0} + ${fw:-0} - 320)) -le 8 ]
    read -r _ _ hw hh <<<"$(window_geometry "$HOST")"
    check "$form: the host's window is still ${hw}x$hh" [ "${hw}x$hh" = 320x240 ]
    check "$form: no new top-level window is mapped" [ "$(toplevels)" = "$before" ]
    check "$form: the saver shows no window of its own" [ "$(windows_shown)" = 0 ]
    check "$form: nothing is grabbed" [ "$(xprobe grabs)" = "keyboard=free pointer=free" ]
    # Input is the host's to judge: a key and a move do not end the saver.
    xdotool mousemove 200 200 mousemove 300 300 key a
    check "$form: the saver runs on after input" still_running 0.5
    kill -TERM "$SAVER_PID"
    if wait_exit 5; then
        check "$form: the embedded saver dies of SIGTERM (got $EXIT_CODE)" [ "$EXIT_CODE" = $((128 + 15)) ]
    else
        fail "$form: SIGTERM did not end the embedded saver within 5 s"
        stop_saver
    fi
done

# A saver in a host's window covers nothing: it lets go of the host's hold
# on suspend (XSS_SLEEP_LOCK_FD) at once, while it runs on.
mkfifo "$E2E_TMP/sleep"
( exec 3<"$E2E_TMP/sleep"; cat <&3 >/dev/null; echo eof >"$E2E_TMP/sleep.out" ) &
reader=$!
exec 4>"$E2E_TMP/sleep"
XSCREENSAVER_WINDOW=$HOST XSS_SLEEP_LOCK_FD=4 start_saver /s
exec 4>&-
sleep_released() { [ -s "$E2E_TMP/sleep.out" ]; }
check "an embedded saver lets go of the sleep lock at once" within "$(scaled 2)" sleep_released
check "and draws on" within "$(scaled 1)" host_face "$E2E_TMP/host.png" "$HOST"
kill "$reader" 2>/dev/null
wait "$reader" 2>/dev/null
stop_saver

# A value that names no window.
export XSCREENSAVER_WINDOW=0x7ffffff0
start_saver /s
unset XSCREENSAVER_WINDOW
if wait_exit 5; then
    check "a window that does not exist ends the run with exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
    check "with one line on stderr ($(wc -l <"$E2E_TMP/saver.log"))" [ "$(grep -cv '^==' "$E2E_TMP/saver.log")" = 1 ]
else
    fail "a window that does not exist did not end the run within 5 s"
    stop_saver
fi

# Configuration mode shows its dialog as always.
export XSCREENSAVER_WINDOW=$HOST
start_saver /c
unset XSCREENSAVER_WINDOW
wait_window
check "configuration mode ignores the variable and shows its dialog" [ "$(windows_shown)" = 1 ]
stop_saver
stop_pid "$HOST_PID"

# --- Under XScreenSaver ------------------------------------------------------
# Its daemon runs no hack as root: a user of the test's own runs it, with a
# home, a settings folder and a copy of the program that user may read.
need xscreensaver xscreensaver-command setpriv
USER_NAME=quendrik-e2e
if ! id "$USER_NAME" >/dev/null 2>&1; then
    ((EUID == 0)) || die "user $USER_NAME is missing and only root can add it"
    useradd --system --no-create-home --shell /usr/sbin/nologin "$USER_NAME" 2>/dev/null ||
        id "$USER_NAME" >/dev/null 2>&1 || die "cannot add user $USER_NAME"
fi
USER_HOME="$E2E_TMP/home"
mkdir -p "$USER_HOME/bin" "$USER_HOME/windir" "$USER_HOME/run"
cp "$QUENDRIK_BIN" "$USER_HOME/bin/quendrik"
cat >"$USER_HOME/.xscreensaver" <<XSS
timeout:	0:30:00
cycle:		0:00:00
lock:		False
splash:		False
fade:		False
unfade:		False
dpmsEnabled:	False
mode:		one
selected:	0
programs:	"Quendrik"  $USER_HOME/bin/quendrik /s	\n
XSS
chmod 711 "$E2E_TMP"
chmod 755 "$USER_HOME/bin/quendrik"
chmod 700 "$USER_HOME/run"
chown -R "$USER_NAME" "$USER_HOME"
as_user() {
    setpriv --reuid="$USER_NAME" --regid="$(id -g "$USER_NAME")" --init-groups \
        env HOME="$USER_HOME" XDG_RUNTIME_DIR="$USER_HOME/run" QUENDRIK_WINDIR="$USER_HOME/windir" \
        LSAN_OPTIONS=detect_leaks=0 "$@"
}
# The daemon's hacks are its children, not ours: whatever runs the copy of
# the program is ended with the test, so no hack outlives its X server.
end_hacks() {
    local pid
    for pid in $(pgrep -u "$USER_NAME"); do
        [[ "$(readlink "/proc/$pid/exe" 2>/dev/null)" == "$USER_HOME/bin/quendrik" ]] && stop_pid "$pid"
    done
}
stop_daemon() {
    as_user xscreensaver-command -exit >/dev/null 2>&1
    stop_pid "$XSS_PID"
    end_hacks
}
E2E_AT_EXIT+=(stop_daemon)
spawn XSS_PID "$E2E_TMP/xscreensaver.log" as_user xscreensaver -no-splash
answering() { as_user xscreensaver-command -version >/dev/null 2>&1; }
wait_for 10 answering || die "xscreensaver did not come up: $(cat "$E2E_TMP/xscreensaver.log")"
log "xscreensaver runs (pid $XSS_PID)"
as_user xscreensaver-command -activate >/dev/null 2>&1
root_face() {
    screenshot "$E2E_TMP/xss.png"
    [[ "$(face_pixels "$E2E_TMP/xss.png")" -gt 1000 ]]
}
if ! check "under XScreenSaver the face shows on the screen" wait_for 15 root_face; then
    log "xscreensaver's output:"
    sed 's/^/    /' "$E2E_TMP/xscreensaver.log"
fi
# The face is in XScreenSaver's window: the top-most window is the
# daemon's, and no window is the program's own.  (The daemon names the
# hack's process in its own window's _NET_WM_PID, so the class tells.)
top=$(xprobe toplevels | tail -n 1 | awk '{ print $1 }')
daemons() { xprop -id "$1" WM_CLASS | grep -q '"xscreensaver"'; }
check "the top-most window is XScreenSaver's ($top)" daemons "$top"
own=0
for id in $(xprobe toplevels | awk '{ print $1 }'); do
    if xprop -id "$id" WM_CLASS | grep -q '"quendrik"'; then
        own=$((own + 1))
        log "a window of the program's own: $(xprobe toplevels | grep "^$id ")"
    fi
done
check "the hack maps no window of its own ($own)" [ "$own" = 0 ]
stop_daemon
finish
