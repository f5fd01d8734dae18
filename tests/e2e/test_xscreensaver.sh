#!/usr/bin/env bash
# The installed hack as XScreenSaver and its settings program use it, run
# by an unprivileged user (XScreenSaver refuses to run as root, so as root
# the test runs it as a system user of its own, made when missing):
#  - the hack by hand: "-delay 20000 -window-id ID" draws in that window, a
#    recorded run shows far more frames than one at the saver's own
#    interval, and the settings folder is not written; "quendrik -root"
#    without the hack is the program's own command line and opens the
#    configuration dialog;
#  - xscreensaver-settings reads the installed description with no warning
#    on stderr, lists Quendrik, and its preview runs the hack with the
#    slider's interval;
#  - the daemon, with the programs line the manual page gives, over five
#    activations and deactivations: the face each time in the daemon's
#    window, one hack each time, and a verbose log without an "abnormally".
source "$(dirname "$0")/lib.sh"
e2e_init
need xscreensaver xscreensaver-command xscreensaver-settings setpriv unshare cmake
start_xvfb

XSS_USER=quendrik-e2e
XSS_PID=""
SETTINGS_PID=""

# The user the daemon runs as, and how to run a command as that user.
if ((EUID == 0)); then
    if ! id -u "$XSS_USER" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$XSS_USER" ||
            id -u "$XSS_USER" >/dev/null 2>&1 || die "cannot add the user $XSS_USER"
        log "added the system user $XSS_USER"
    fi
    as_user() { setpriv --reuid="$XSS_USER" --regid="$(id -g "$XSS_USER")" --clear-groups "$@"; }
    # A mount namespace of the command's own, for the settings program.
    private_mounts() { unshare --mount "$@"; }
else
    XSS_USER=$(id -un)
    as_user() { "$@"; }
    private_mounts() { unshare --map-current-user --mount "$@"; }
fi

# The installed tree, readable by that user; its home, its own.
chmod 755 "$E2E_TMP"
dest="$E2E_TMP/dest"
DESTDIR="$dest" cmake --install "$(dirname "$QUENDRIK_BIN")" --prefix /usr/local >"$E2E_TMP/install.log" 2>&1 ||
    die "cmake --install failed: $(cat "$E2E_TMP/install.log")"
chmod -R a+rX "$dest"
hack="$dest/usr/local/libexec/xscreensaver/quendrik"
bin="$dest/usr/local/bin/quendrik"
exe=$(readlink -f "$bin")
home="$E2E_TMP/home"
mkdir -p "$home/run" "$home/settings"
cp "$(dirname "$0")/lsan.supp" "$home/lsan.supp"
chmod 700 "$home/run"

# The processes started from PID, itself included.
descendants() {
    local queue=("$1") pid c
    while ((${#queue[@]})); do
        pid=${queue[0]}
        queue=("${queue[@]:1}")
        [[ -d /proc/$pid ]] || continue
        echo "$pid"
        for c in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do queue+=("$c"); done
    done
}
# hack_pids PID: those of them that run the installed program.
hack_pids() {
    local pid
    [[ -n "$1" ]] || return 0
    for pid in $(descendants "$1"); do
        [[ "$(readlink -f "/proc/$pid/exe" 2>/dev/null)" == "$exe" ]] && echo "$pid"
    done
}
# Whatever runs the program below the daemon or the settings program ends
# with them: no hack outlives its X server.
end_all() {
    local pid hacks
    for pid in $SETTINGS_PID $XSS_PID; do
        hacks=$(hack_pids "$pid")
        stop_pid "$pid"
        for h in $hacks; do stop_pid "$h"; done
    done
    SETTINGS_PID="" XSS_PID=""
}
E2E_AT_EXIT+=(end_all)

# ---- the hack by hand --------------------------------------------------------
probe_window HOST --colour 000080 --name "host" 200x150+50+50
host_face() { import -window "$HOST" "$E2E_TMP/host.png" 2>/dev/null && [[ "$(face_pixels "$E2E_TMP/host.png")" -gt 0 ]]; }
settings="$E2E_TMP/by-hand"
mkdir -p "$settings"
printf '[VavidoRevad.Ovirizud]\nSpeed=50\nPWProtected=0\n' >"$settings/control.ini"
touch -d @1000000000 "$settings/control.ini" "$settings"
listing() { (cd "$settings" && find . -printf '%p %s %T@\n' | sort && sha256sum control.ini); }
before=$(listing)
# recorded_frames VAR SECS ARGS...: VAR gets the frames a recorded run of the hack shows in SECS.
recorded_frames() {
    local var=$1 secs=$2 rec
    shift 2
    rec=$(mktemp -d "$E2E_TMP/rec.XXXXXX")
    QUENDRIK_WINDIR="$settings" QUENDRIK_RECORD="$rec" "$hack" "$@" >"$E2E_TMP/saver.log" 2>&1 &
    SAVER_PID=$!
    within "$(scaled 5)" host_face || fail "the hack $* did not draw in the host's window"
    rm -f "$rec"/*.png
    sleep "$secs"
    kill -TERM "$SAVER_PID"
    wait_exit 5 || stop_saver
    printf -v "$var" '%s' "$(find "$rec" -name '*.png' | wc -l)"
}
recorded_frames plain 3 -window-id "$HOST"
recorded_frames fast 3 -delay 20000 -window-id "$HOST" -fps
log "frames in 3 s: $plain at the saver's own 50 ms, $fast with -delay 20000"
check "-delay 20000 draws far more frames than the saver's own interval ($fast against $plain)" \
    [ "$((fast * 10))" -ge "$((plain * 20))" -a "$plain" -gt 0 ]
check "the settings folder is not written" [ "$before" = "$(listing)" ]
check "and no password went anywhere but the settings file" [ -z "$(grep -rl Password "$E2E_TMP"/rec.* 2>/dev/null)" ]
QUENDRIK_WINDIR="$settings" "$hack" -delay 20x -window-id "$HOST" >"$E2E_TMP/bad.log" 2>&1
check "a -delay that is no number is refused, with status 1" [ "$?" = 1 ]
check "in one line" [ "$(wc -l <"$E2E_TMP/bad.log")" = 1 ]
QUENDRIK_WINDIR="$settings" "$hack" -window-id '0x1;id' >"$E2E_TMP/bad.log" 2>&1
check "a -window-id that is no number is refused" [ "$?" = 1 ]

# -root: the window the host named, else the root window itself.
# The right half of the screen, away from the host's window.
root_face() {
    screenshot "$E2E_TMP/root.png" && crop "$E2E_TMP/root.png" 512 0 512 768 "$E2E_TMP/right.png" &&
        [[ "$(face_pixels "$E2E_TMP/right.png")" -gt 1000 ]]
}
for named in yes no; do
    if [[ $named == yes ]]; then
        XSCREENSAVER_WINDOW=$HOST QUENDRIK_WINDIR="$settings" "$hack" -root >"$E2E_TMP/saver.log" 2>&1 &
    else
        (unset XSCREENSAVER_WINDOW; QUENDRIK_WINDIR="$settings" exec "$hack" -root >"$E2E_TMP/saver.log" 2>&1) &
    fi
    SAVER_PID=$!
    if [[ $named == yes ]]; then
        check "-root with XSCREENSAVER_WINDOW set draws in that window" within "$(scaled 5)" host_face
    else
        check "-root without XSCREENSAVER_WINDOW draws in the root window" within "$(scaled 5)" root_face
    fi
    check "-root ($named window named): no window of its own" [ "$(windows_shown)" = 0 ]
    stop_saver
done
# The root window shows its own background again.
need xrefresh
xrefresh
root_clear() { ! root_face; }
check "the root window is clear of the face once the hack has ended" within 2 root_clear

# "-root" reaches the program itself only without the hack: any text other
# than the six switches opens the dialog.
for args in "-root" "-window-id $HOST"; do
    QUENDRIK_BIN=$bin QUENDRIK_WINDIR="$settings" start_saver $args
    wait_window
    read -r _ _ w h < <(window_geometry "$WINDOW")
    check "quendrik $args without the hack opens the dialog (${w}x$h)" [ "$w" -lt 600 -a "$h" -lt 400 ]
    xdotool key Escape
    wait_exit 5 && check "quendrik $args: the dialog's exit status 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
    stop_saver
done
stop_pid "$HOST_PID"

# ---- the user's XScreenSaver -------------------------------------------------
# The programs line exactly as README.md and the manual page give it, with
# the hack's full path since this tree is not in XScreenSaver's hacks folder.
write_prefs() {
    cat >"$home/.xscreensaver" <<EOF
mode:		one
selected:	0
timeout:	1:00:00
cycle:		0
lock:		False
fade:		True
unfade:		True
fadeSeconds:	0:00:01
splash:		False
dpmsEnabled:	False
grabDesktopImages:	False
programs:							      \\
  "Quendrik"  $hack -root $1 \\n\\

EOF
}
write_prefs ""
[[ "$XSS_USER" == "$(id -un)" ]] || chown -R "$XSS_USER:" "$home"
user_env=(env -i HOME="$home" DISPLAY="$DISPLAY" PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$home/run"
    QUENDRIK_WINDIR="$home/settings" LSAN_OPTIONS="suppressions=$home/lsan.supp")
as_user "${user_env[@]}" xscreensaver -no-splash -verbose >"$E2E_TMP/xss.log" 2>&1 &
XSS_PID=$!
log "xscreensaver as $XSS_USER (pid $XSS_PID)"
xss() { as_user "${user_env[@]}" xscreensaver-command "$@"; }
wait_for 10 xss -time >/dev/null 2>&1 || die "xscreensaver did not come up: $(cat "$E2E_TMP/xss.log")"

face_on_screen() {
    screenshot "$E2E_TMP/xss.png"
    [[ "$(face_pixels "$E2E_TMP/xss.png")" -gt 200 ]]
}
no_hack() { [[ -z "$(hack_pids "$XSS_PID")" ]]; }
seen=()
most=0
for round in 1 2 3 4 5; do
    xss -activate >/dev/null 2>&1 || fail "round $round: xscreensaver-command -activate failed"
    hack_runs() { [[ -n "$(hack_pids "$XSS_PID")" ]]; }
    wait_for 5 hack_runs || fail "round $round: no hack runs within 5 s of -activate"
    wait_for 5 face_on_screen || fail "round $round: no face on the screen within 5 s of -activate"
    pids=$(hack_pids "$XSS_PID")
    n=$(wc -w <<<"$pids")
    ((n > most)) && most=$n
    seen+=($pids)
    if ((round == 1)) && [[ -n "$pids" ]]; then
        pid=$(head -n 1 <<<"$pids")
        check "the hack runs the installed quendrik with /s alone" \
            [ "$(tr '\0' '\n' <"/proc/$pid/cmdline" | tail -n +2)" = /s ]
        host=$(tr '\0' '\n' <"/proc/$pid/environ" | sed -n 's/^XSCREENSAVER_WINDOW=//p')
        check "... given the daemon's window to draw in ($host)" [ -n "$host" -a "$host" != root ]
        check "... with XScreenSaver's hacks folder first on its PATH, ahead of bin" \
            bash -c "tr '\0' '\n' <'/proc/$pid/environ' | grep -qx 'PATH=/usr/libexec/xscreensaver:.*'"
        own_windows() {
            local w
            for w in $(xdotool search --onlyvisible --pid "$pid" 2>/dev/null); do
                ((w != host)) && echo "$w"
            done
        }
        check "... which it draws into, with no window of its own" [ -z "$(own_windows)" ]
    fi
    sleep 0.5
    xss -deactivate >/dev/null 2>&1 || fail "round $round: xscreensaver-command -deactivate failed"
    wait_for 5 no_hack || fail "round $round: the hack did not end within 5 s of -deactivate"
    # The unfade and the moments after it: nothing starts the hack again.
    for _ in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15; do
        sleep 0.1
        extra=$(hack_pids "$XSS_PID")
        [[ -z "$extra" ]] || { fail "round $round: a hack ($extra) runs after the deactivation"; break; }
    done
done
check "five activations ran five hacks, one at a time (${#seen[@]} seen, at most $most at once)" \
    [ "${#seen[@]}" = 5 -a "$most" = 1 ]
check "the daemon keeps running" kill -0 "$XSS_PID"
sed -n '/quendrik/Ip' "$E2E_TMP/xss.log" | tail -n 4 | while read -r line; do log "xscreensaver: $line"; done
check "its verbose log has no \"abnormally\" line" bash -c "! grep -i abnormally '$E2E_TMP/xss.log'"

# ---- xscreensaver-settings ---------------------------------------------------
# It reads descriptions from /usr/share/xscreensaver/config only: in a mount
# namespace of its own that folder holds the system's and the installed one.
need mount
config="$E2E_TMP/config"
mkdir -p "$config"
for f in /usr/share/xscreensaver/config/*; do ln -s "$f" "$config/"; done
cp "$dest/usr/local/share/xscreensaver/config/quendrik.xml" "$config/"
chmod -R a+rX "$config"
# A frame interval of the user's choosing: the slider shows it, the preview uses it.
write_prefs "-delay 20000"
[[ "$XSS_USER" == "$(id -un)" ]] || chown -R "$XSS_USER:" "$home"
private_mounts sh -c 'mount --bind "$1" /usr/share/xscreensaver/config && shift && exec "$@"' _ "$config" \
    setpriv --reuid="$XSS_USER" --regid="$(id -g "$XSS_USER")" --clear-groups \
    "${user_env[@]}" xscreensaver-settings >"$E2E_TMP/settings.out" 2>"$E2E_TMP/settings.err" &
SETTINGS_PID=$!
preview_runs() { [[ -n "$(hack_pids "$SETTINGS_PID")" ]]; }
if wait_for 15 preview_runs; then
    pid=$(hack_pids "$SETTINGS_PID" | head -n 1)
    env_of() { tr '\0' '\n' <"/proc/$pid/environ"; }
    window=$(env_of | sed -n 's/^XSCREENSAVER_WINDOW=//p')
    check "the preview runs the installed hack in the settings program's window ($window)" [ -n "$window" ]
    check "with the slider's interval, 20000 microseconds: 20 ms" \
        bash -c "tr '\0' '\n' <'/proc/$pid/environ' | grep -qx 'QUENDRIK_PROFILE_OVERRIDE=control.ini\[VavidoRevad.Ovirizud\]Speed=20'"
    preview_face() { import -window "$window" "$E2E_TMP/preview.png" 2>/dev/null && [[ "$(face_pixels "$E2E_TMP/preview.png")" -gt 0 ]]; }
    check "the face shows in the preview" within "$(scaled 5)" preview_face
else
    fail "xscreensaver-settings ran no preview of Quendrik within 15 s: $(cat "$E2E_TMP/settings.err")"
fi
screenshot "$E2E_TMP/settings.png"
sed 's/^/    settings: /' "$E2E_TMP/settings.err"
check "xscreensaver-settings says nothing about the description or the hack on stderr" \
    bash -c "! grep -iE 'warn|hyphen|switch|quendrik' '$E2E_TMP/settings.err'"
end_all
finish
