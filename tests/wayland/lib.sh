# Wayland servers for the end-to-end tests.  A test sources tests/e2e/lib.sh,
# calls e2e_init, then sources this file.  The compositor and every client
# of it run as an unprivileged user, with a runtime folder of their own
# and a socket name of their own; everything is stopped, and the folder
# removed, when the script exits.
#
#   wl_user NAME [PASSWORD]    the user the compositor and its clients run as (made when missing, a
#                              system user without a home); with PASSWORD, its password is set to it.
#                              Without root: the test's own user (and no PASSWORD).  Default: quendrik-wayland
#   start_lockcomp SIZE...     the test compositor (tests/wayland/lockcomp.c) with one output of each
#                              SIZE (WxH or WxH@SCALE, left to right); waits until it answers
#   start_sway SIZE...         Debian's sway, headless on the pixman renderer, with an output of each
#                              SIZE (left to right), a minimal configuration and no Xwayland
#                              (WL_SWAY_XWAYLAND=1 before the call: with it)
#   wl_run CMD...              runs CMD as the user, in the compositor's environment (WAYLAND_DISPLAY,
#                              XDG_RUNTIME_DIR, HOME; DISPLAY unset)
#   wl_spawn VAR OUT CMD...    the same in the background, output to OUT; VAR gets its pid (stopped at exit)
#   wl_ctl CMD...              a control command of lockcomp (see its header); prints the answer
#                              without the closing "ok"; fails on an error
#   wl_state KEY               a field of lockcomp's "state" answer (session, owner, locked_sent,
#                              abandoned, focus, inhibitors)
#   wl_output_field NAME KEY   a field of an output in lockcomp's "outputs" answer (x y w h scale lock)
#   wl_outputs                 the names of the outputs, in the order they were announced
#   wl_add_output SIZE         one more output, right of the others; prints its name
#   wl_shot FILE [OUTPUT]      a screenshot by grim, of one output (its own pixels) or of all
#   wl_type TEXT               wtype types TEXT (its own virtual keyboard and keymap); sway 1.7 loses
#                              the first press of each wtype run (its release arrives), lockcomp does not
#   wl_keys KEY...             wtype presses each named key (Return, BackSpace, Escape, ...)
#   wl_window VAR R G B [W H [TITLE [fullscreen]]]  a toplevel of that colour (tests/wayland/wlprobe.c);
#                              waits until it is mapped; VAR gets its pid, VAR_LOG the file of what it
#                              received (the probe's other modes, an overlay and a locker, start with
#                              wl_spawn: its header says what they print)
#   wl_sync VAR                the probe VAR (of wl_window) has printed every event the compositor
#                              sent it so far (it answers SIGUSR1 with a round trip and "sync")
#   wl_start_saver [ARGS]      the program (default /s) as the user on the compositor, in the background,
#                              as start_saver does on X: SAVER_PID, its output in $E2E_TMP/saver.log, so
#                              that stop_saver, wait_exit, gone and saver_child work; QUENDRIK_WINDIR
#                              (write_ini, protect_with before the call) is handed to the user, and what
#                              the call is given in front (QUENDRIK_DRIVER=wayland wl_start_saver) reaches it
#   wl_only_colour FILE R G B  every pixel of the picture has that colour
#   wl_stop                    stops the program (stop_saver), what wl_spawn started and the compositor
#                              (by their pids); start_* calls it first when a compositor runs
#
# After start_*: WL_PID (the compositor), WL_KIND (lockcomp or sway), WL_DISPLAY (the socket's name),
# WL_RUNTIME (its XDG_RUNTIME_DIR, owned by the user), WL_HOME (the user's HOME for the run),
# WL_CTL (lockcomp's control socket) or SWAYSOCK (sway's).  WL_AS is the command prefix that runs
# as the user (setpriv), WL_CMD the one that also sets the compositor's environment.  The test's $E2E_TMP is made traversable (not readable) for the user, so
# that a folder inside it that the test hands over (chown) can be reached.
#
# The compositor's keyboard has the layout that XKB_DEFAULT_LAYOUT (and _VARIANT, _OPTIONS, ...)
# name when they are exported before start_lockcomp; wtype brings a keymap of its own.
#
# QUENDRIK_LOCKCOMP and QUENDRIK_WLPROBE name the compositor and the probe (ctest passes them).

WL_USER=""
WL_AS=()
WL_PID=""
WL_KIND=""
WL_DISPLAY=""
WL_RUNTIME=""
WL_HOME=""
WL_CTL=""
WL_PIDS=()
WL_CMD=()

wl_user() {
    local name=$1
    if ((EUID != 0)); then
        # Without root the test's own user is the only one to be.
        (($# > 1)) && die "a user with a password of its own needs root"
        WL_USER=$(id -un)
        WL_AS=()
        return 0
    fi
    need setpriv useradd
    if ! id -u "$name" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$name" 2>/dev/null ||
            id -u "$name" >/dev/null 2>&1 || die "cannot make the user $name"
    fi
    if (($# > 1)); then
        need chpasswd
        printf '%s:%s\n' "$name" "$2" | chpasswd || die "cannot set the password of $name"
    fi
    WL_USER=$name
    WL_AS=(setpriv --reuid="$(id -u "$name")" --regid="$(id -g "$name")" --clear-groups --)
    chmod 711 "$E2E_TMP"
}

# The runtime folder and the home of one compositor's run, the user's own.
wl_folders() {
    [[ -n "$WL_PID" ]] && wl_stop
    [[ -n "$WL_USER" ]] || wl_user quendrik-wayland
    # In /tmp, not $TMPDIR: the user must reach it, and a TMPDIR may be private.
    WL_BASE=$(mktemp -d /tmp/quendrik-wl.XXXXXX) || die "cannot make a runtime folder"
    WL_RUNTIME=$WL_BASE/run
    WL_HOME=$WL_BASE/home
    mkdir -m 700 "$WL_RUNTIME" "$WL_HOME"
    ((EUID == 0)) && chown "$WL_USER:" "$WL_BASE" "$WL_RUNTIME" "$WL_HOME"
    chmod 711 "$WL_BASE"
}

# wl_command: sets WL_CMD, the prefix that runs a command as the user in the
# compositor's environment.  A command started with it in the background
# keeps the pid that $! names (setpriv and env exec it).
wl_command() {
    WL_CMD=("${WL_AS[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$WL_RUNTIME" WAYLAND_DISPLAY="$WL_DISPLAY" HOME="$WL_HOME")
    [[ -n "${SWAYSOCK:-}" ]] && WL_CMD+=(SWAYSOCK="$SWAYSOCK")
}

wl_run() {
    "${WL_CMD[@]}" "$@"
}

wl_spawn() {
    local var=$1 out=$2
    shift 2
    "${WL_CMD[@]}" "$@" >"$out" 2>&1 &
    local spawned=$!
    WL_PIDS+=("$spawned")
    printf -v "$var" '%s' "$spawned"
}

wl_stop() {
    local pid
    # The program first, while it still has its compositor to end on.
    stop_saver
    for pid in "${WL_PIDS[@]}"; do
        stop_pid "$pid"
    done
    WL_PIDS=()
    if [[ -n "$WL_PID" ]]; then
        stop_pid "$WL_PID"
        WL_PID=""
    fi
    [[ -n "${WL_BASE:-}" ]] && rm -rf "$WL_BASE"
    WL_BASE=""
    SWAYSOCK=""
}
E2E_AT_EXIT+=(wl_stop)

start_lockcomp() {
    [[ -n "${QUENDRIK_LOCKCOMP:-}" && -x "$QUENDRIK_LOCKCOMP" ]] || die "QUENDRIK_LOCKCOMP does not name the test compositor"
    (($# > 0)) || set -- 1024x768
    wl_folders
    WL_KIND=lockcomp
    WL_DISPLAY=wayland-quendrik-$$-$RANDOM
    WL_CTL=$WL_RUNTIME/$WL_DISPLAY.ctl
    wl_command
    local args=() size
    for size in "$@"; do args+=(--output "$size"); done
    "${WL_AS[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$WL_RUNTIME" HOME="$WL_HOME" \
        "$QUENDRIK_LOCKCOMP" --socket "$WL_DISPLAY" --control "$WL_CTL" "${args[@]}" >"$E2E_TMP/lockcomp.log" 2>&1 &
    WL_PID=$!
    answers() { "$QUENDRIK_LOCKCOMP" --ctl "$WL_CTL" ping >/dev/null 2>&1; }
    wait_for 10 answers || {
        sed 's/^/    /' "$E2E_TMP/lockcomp.log"
        die "the test compositor did not come up"
    }
    log "lockcomp on $WL_DISPLAY as $WL_USER (pid $WL_PID): $*"
}

wl_ctl() {
    local out
    out=$("$QUENDRIK_LOCKCOMP" --ctl "$WL_CTL" "$@") || {
        log "lockcomp $*: $out"
        return 1
    }
    sed '$d' <<<"$out"
}

wl_state() {
    wl_ctl state | tr ' ' '\n' | sed -n "s/^$1=//p"
}

wl_output_field() {
    local name=$1 key=$2
    wl_ctl outputs | awk -v n="$name" -v k="$key" '
        $1 == n {
            f["x"] = $2; f["y"] = $3; f["w"] = $4; f["h"] = $5
            for (i = 6; i <= NF; i++) { split($i, kv, "="); f[kv[1]] = kv[2] }
            print f[k]
        }'
}

# sway_outputs: "NAME X Y W H" for each active output of sway, in its order.
sway_outputs() {
    wl_run swaymsg -r -t get_outputs | python3 -c '
import json, sys
for o in json.load(sys.stdin):
    if o.get("active"):
        r = o["rect"]
        print(o["name"], r["x"], r["y"], r["width"], r["height"])'
}

wl_outputs() {
    if [[ "$WL_KIND" == sway ]]; then
        sway_outputs | awk '{ print $1 }'
    else
        wl_ctl outputs | awk '{ print $1 }'
    fi
}

# sway_size NAME SIZE: the mode (and scale) of one of sway's outputs, placed right of the others.
sway_size() {
    local name=$1 size=${2%@*} scale=1 x=0
    [[ "$2" == *@* ]] && scale=${2#*@}
    x=$(sway_outputs | awk -v n="$name" '$1 != n { e = $2 + $4; if (e > m) m = e } END { print m + 0 }')
    wl_run swaymsg "output $name mode --custom $size scale $scale position $x 0" >/dev/null ||
        die "sway did not take the size $2 for $name"
}

start_sway() {
    need sway swaymsg
    (($# > 0)) || set -- 1024x768
    wl_folders
    WL_KIND=sway
    mkdir -p "$WL_HOME/sway"
    {
        echo "xwayland $([[ "${WL_SWAY_XWAYLAND:-}" == 1 ]] && echo enable || echo disable)"
        echo "output * bg #285a8c solid_color"
        echo "default_border none"
        echo "focus_follows_mouse no"
    } >"$WL_HOME/sway/config"
    ((EUID == 0)) && chown -R "$WL_USER:" "$WL_HOME/sway"
    "${WL_AS[@]}" env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$WL_RUNTIME" HOME="$WL_HOME" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
        sway -c "$WL_HOME/sway/config" >"$E2E_TMP/sway.log" 2>&1 &
    WL_PID=$!
    up() {
        local s
        s=$(ls "$WL_RUNTIME"/sway-ipc.*.sock 2>/dev/null | head -n 1)
        [[ -n "$s" ]] || return 1
        SWAYSOCK=$s
        WL_DISPLAY=$(cd "$WL_RUNTIME" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
        wl_command
        [[ -n "$WL_DISPLAY" ]] && wl_run swaymsg -t get_version >/dev/null 2>&1
    }
    wait_for 15 up || {
        sed 's/^/    /' "$E2E_TMP/sway.log"
        die "sway did not come up"
    }
    sway_size HEADLESS-1 "$1"
    shift
    local size
    for size in "$@"; do wl_add_output "$size" >/dev/null; done
    log "sway on $WL_DISPLAY as $WL_USER (pid $WL_PID): $(sway_outputs | tr '\n' ';')"
}

wl_add_output() {
    if [[ "$WL_KIND" == sway ]]; then
        local before name
        before=$(sway_outputs | awk '{ print $1 }')
        wl_run swaymsg create_output >/dev/null || die "sway did not create an output"
        new_output() {
            name=$(sway_outputs | awk '{ print $1 }' | grep -vxF "$before" | head -n 1)
            [[ -n "$name" ]]
        }
        wait_for 5 new_output || die "sway's new output did not appear"
        sway_size "$name" "$1"
        echo "$name"
    else
        wl_ctl add-output "$1"
    fi
}

wl_shot() {
    local file=$1
    if (($# > 1)); then
        wl_run grim -t png -o "$2" - >"$file" || die "grim could not take $2"
    else
        wl_run grim -t png - >"$file" || die "grim could not take the screen"
    fi
}

wl_type() {
    wl_run wtype -- "$1" || die "wtype could not type"
}

wl_keys() {
    local args=() key
    for key in "$@"; do args+=(-k "$key"); done
    wl_run wtype "${args[@]}" || die "wtype could not press $*"
}

wl_window() {
    [[ -n "${QUENDRIK_WLPROBE:-}" && -x "$QUENDRIK_WLPROBE" ]] || die "QUENDRIK_WLPROBE does not name the probe"
    local var=$1 out probe
    shift
    out=$(mktemp "$E2E_TMP/wlwindow.XXXXXX")
    wl_spawn probe "$out" "$QUENDRIK_WLPROBE" window "$@"
    wait_for 5 grep -qx mapped "$out" || die "the probe's window did not map ($(cat "$out"))"
    printf -v "$var" '%s' "$probe"
    printf -v "${var}_LOG" '%s' "$out"
}

wl_sync() {
    local pid=${!1} log
    log=${1}_LOG
    log=${!log}
    local before
    before=$(grep -cx sync "$log")
    kill -USR1 "$pid" || die "the probe $1 is gone"
    synced() { (($(grep -cx sync "$log") > before)); }
    wait_for 5 synced || die "the probe $1 did not answer"
}

wl_start_saver() {
    (($# > 0)) || set -- /s
    ((EUID == 0)) && chown -R "$WL_USER:" "$QUENDRIK_WINDIR"
    "${WL_CMD[@]}" QUENDRIK_WINDIR="$QUENDRIK_WINDIR" "$QUENDRIK_BIN" "$@" >"$E2E_TMP/saver.log" 2>&1 &
    SAVER_PID=$!
    EXIT_CODE=""
    log "started $QUENDRIK_BIN $* as $WL_USER on $WL_DISPLAY (pid $SAVER_PID)"
}

wl_only_colour() {
    local total
    total=$(convert "$1" -format '%[fx:w*h]' info:)
    [[ "$(colour_pixels "$1" "$2" "$3" "$4")" == "$total" ]]
}
