#!/usr/bin/env bash
# Under XScreenSaver itself: the installed hack as the only entry of an
# unprivileged user's ~/.xscreensaver.  `xscreensaver-command -activate`
# shows the face in XScreenSaver's window within 2 s; `-deactivate` ends the
# hack.  XScreenSaver refuses to run as root, so as root the test runs it as
# a system user of its own (made when missing).
source "$(dirname "$0")/lib.sh"
e2e_init
need xscreensaver xscreensaver-command setpriv cmake
start_xvfb

XSS_USER=quendrik-e2e
XSS_PID=""
stop_xscreensaver() {
    [[ -n "$XSS_PID" ]] || return 0
    kill "$XSS_PID" 2>/dev/null
    local deadline=$((SECONDS + 3))
    while ((SECONDS < deadline)) && kill -0 "$XSS_PID" 2>/dev/null; do sleep 0.05; done
    kill -9 "$XSS_PID" 2>/dev/null
    wait "$XSS_PID" 2>/dev/null
    XSS_PID=""
}
trap 'stop_xscreensaver; e2e_cleanup' EXIT

# The user the daemon runs as, and how to run a command as that user.
if ((EUID == 0)); then
    if ! id -u "$XSS_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$XSS_USER" ||
            die "cannot add the user $XSS_USER"
        log "added the system user $XSS_USER"
    fi
    as_user() { setpriv --reuid="$XSS_USER" --regid="$(id -g "$XSS_USER")" --clear-groups "$@"; }
else
    XSS_USER=$(id -un)
    as_user() { "$@"; }
fi

# The installed tree, readable by that user; its home, its own.
chmod 755 "$E2E_TMP"
dest="$E2E_TMP/dest"
DESTDIR="$dest" cmake --install "$(dirname "$QUENDRIK_BIN")" --prefix /usr/local >"$E2E_TMP/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$E2E_TMP/install.log")"
chmod -R a+rX "$dest"
hack="$dest/usr/local/libexec/xscreensaver/quendrik"
home="$E2E_TMP/home"
mkdir -p "$home/run" "$home/settings"
cp "$(dirname "$0")/lsan.supp" "$home/lsan.supp"
# The programs line exactly as README.md and the manual page give it, with
# the hack's full path since this tree is not in XScreenSaver's hacks folder.
cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
timeout:	1:00:00
cycle:		0
lock:		False
fade:		False
unfade:		False
splash:		False
dpmsEnabled:	False
grabDesktopImages:	False
programs:							      \\
  "Quendrik"  $hack /s  \\n\\

EOF
chmod 700 "$home/run"
[[ "$XSS_USER" == "$(id -un)" ]] || chown -R "$XSS_USER:" "$home"

user_env=(env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home/run"
    QUENDRIK_WINDIR="$home/settings" LSAN_OPTIONS="suppressions=$home/lsan.supp")
as_user "${user_env[@]}" xscreensaver -no-splash -verbose >"$E2E_TMP/saver.log" 2>&1 &
XSS_PID=$!
log "xscreensaver as $XSS_USER (pid $XSS_PID)"
xss() { as_user "${user_env[@]}" xscreensaver-command "$@"; }
wait_for 10 xss -time >/dev/null 2>&1 || die "xscreensaver did not come up"

# The hack's process: a descendant of the daemon running the installed binary.
hack_pid() {
    local pid children queue=("$XSS_PID") exe
    exe=$(readlink -f "$dest/usr/local/bin/quendrik")
    while ((${#queue[@]})); do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        [[ "$(readlink -f "/proc/$pid/exe" 2>/dev/null)" == "$exe" ]] && { echo "$pid"; return 0; }
        children=$(cat /proc/"$pid"/task/*/children 2>/dev/null)
        for c in $children; do queue+=("$c"); done
    done
    return 1
}
face_on_screen() {
    screenshot "$E2E_TMP/xss.png"
    [[ "$(face_pixels "$E2E_TMP/xss.png")" -gt 200 ]]
}

xss -activate >/dev/null 2>&1 || fail "xscreensaver-command -activate failed"
if wait_for 2 face_on_screen; then
    log "the face is on the screen"
else
    fail "no face on the screen within 2 s of -activate"
fi
pid=$(hack_pid)
check "the hack runs the installed quendrik (pid ${pid:-none})" [ -n "$pid" ]
if [[ -n "$pid" ]]; then
    check "... with /s alone" [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" | tail -n +2)" = /s ]
    check "... given the window to draw into" grep -qzE '^XSCREENSAVER_WINDOW=' "/proc/$pid/environ"
    # The daemon names the hack's process on the window it hands over, so
    # that one window may carry the hack's pid; any other would be its own.
    host=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    own_windows() {
        local w
        for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
            ((w != host)) && echo "$w"
        done
    }
    check "... which it draws into, with no window of its own" [ -z "$(own_windows)" ]
fi

xss -deactivate >/dev/null 2>&1 || fail "xscreensaver-command -deactivate failed"
if [[ -n "$pid" ]]; then
    check "-deactivate ends the hack" wait_for 5 bash -c '! kill -0 "$1" 2>/dev/null' _ "$pid"
fi
check "the daemon keeps running" kill -0 "$XSS_PID"
finish
