#!/usr/bin/env bash
# What the environment may say and what a real display makes of it:
# QUENDRIK_SCREEN is the headless driver's alone, so on X the saver still
# covers the screen; under a Wayland session (WAYLAND_DISPLAY) a protected
# saver refuses to pretend it locks, an unprotected one runs; and a lock
# folder in /tmp that another user made first does not keep the saver from
# starting.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
SCREEN="1024 768"

# covers: the saver's window is the whole screen.
covers() {
    local id
    id=$(saver_window) || return 1
    read -r x y w h <<<"$(window_geometry "$id")"
    [[ "$x $y $w $h" == "0 0 $SCREEN" ]]
}

rows=(
    # driver | environment                 | protected | outcome
    "        | QUENDRIK_SCREEN=0x0         | no        | covers"
    "        | QUENDRIK_SCREEN=320x200     | no        | covers"
    "sdl     | QUENDRIK_SCREEN=0x0         | no        | covers"
    "        | WAYLAND_DISPLAY=wayland-e2e | yes       | refuses"
    "        | WAYLAND_DISPLAY=wayland-e2e | no        | covers"
)
for row in "${rows[@]}"; do
    IFS='|' read -r driver env protected outcome <<<"$row"
    driver=$(xargs <<<"$driver")
    env=$(xargs <<<"$env")
    protected=$(xargs <<<"$protected")
    outcome=$(xargs <<<"$outcome")
    what="${driver:-default} driver, $env, ${protected/yes/protected}"
    what=${what/, no/, unprotected}
    rm -f "$QUENDRIK_WINDIR/control.ini"
    [[ $protected == yes ]] && protect_with tulip
    E2E_DRIVER=$driver
    export "${env?}"
    start_saver /s
    unset "${env%%=*}"
    E2E_DRIVER=""
    if [[ $outcome == covers ]]; then
        check "$what: the saver covers the screen" within "$(scaled 5)" covers
        check "$what: and runs" still_running 0.3
        stop_saver
    elif wait_exit 5; then
        check "$what: the saver ends with exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
        check "$what: and says why in one line" [ "$(grep -cv '^==' "$E2E_TMP/saver.log")" = 1 ]
        check "$what: it showed no window" [ -z "$(xprobe toplevels)" ]
    else
        fail "$what: the saver did not end"
        stop_saver
    fi
done

# --- A lock folder another user made first ----------------------------------
# A user of this test's own runs the saver without XDG_RUNTIME_DIR; root plays
# the other user and makes /tmp/quendrik-UID first, open to everyone.  The
# user is no other test's, so no saver of theirs made that folder first, and
# none of theirs finds the trap in its way.
need setpriv
USER_NAME=quendrik-e2e-trap
if ! id "$USER_NAME" >/dev/null 2>&1; then
    ((EUID == 0)) || die "user $USER_NAME is missing and only root can add it"
    useradd --system --no-create-home --shell /usr/sbin/nologin "$USER_NAME" 2>/dev/null ||
        id "$USER_NAME" >/dev/null 2>&1 || die "cannot add user $USER_NAME"
fi
((EUID == 0)) || die "only root can play the other user"
uid=$(id -u "$USER_NAME")
trap_dir=/tmp/quendrik-$uid
if [[ -e "$trap_dir" && "$(stat -c %u "$trap_dir")" == "$uid" ]]; then
    die "$trap_dir is $USER_NAME's own already; this test needs it to be someone else's"
fi
mkdir -p "$trap_dir"
remove_trap() { rm -rf "$trap_dir"; }
E2E_AT_EXIT+=(remove_trap)
chown root "$trap_dir"
chmod 1777 "$trap_dir"
USER_HOME="$E2E_TMP/home"
mkdir -p "$USER_HOME/bin" "$USER_HOME/windir"
cp "$QUENDRIK_BIN" "$USER_HOME/bin/quendrik"
chmod 711 "$E2E_TMP"
chmod 755 "$USER_HOME/bin/quendrik"
chown -R "$USER_NAME" "$USER_HOME"
spawn VICTIM "$E2E_TMP/victim.log" setpriv --reuid="$USER_NAME" --regid="$(id -g "$USER_NAME")" --init-groups \
    env -u XDG_RUNTIME_DIR HOME="$USER_HOME" QUENDRIK_WINDIR="$USER_HOME/windir" LSAN_OPTIONS=detect_leaks=0 \
    "$USER_HOME/bin/quendrik" /s
victim_covers() {
    local id
    for id in $(xprobe toplevels | awk '{ print $1 }'); do
        [[ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{ print $3 }')" == "$VICTIM" ]] && return 0
    done
    return 1
}
check "with someone else's $trap_dir the saver still starts" within "$(scaled 5)" victim_covers
check "... and runs" bash -c "sleep 0.3; kill -0 $VICTIM"
check "... and says it cannot look for a running saver" grep -q "$trap_dir" "$E2E_TMP/victim.log"
check "nothing of the saver's is left in the other user's folder" [ -z "$(find "$trap_dir" -user "$USER_NAME")" ]
stop_pid "$VICTIM"
finish
