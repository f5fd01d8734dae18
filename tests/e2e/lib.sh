# Shared helpers of the end-to-end tests.  A test script sources this file,
# calls e2e_init, and then uses the helpers below; everything it started is
# stopped when the script exits, however it exits.
#
#   start_xvfb                 a virtual X server of 1024x768x24 (no window manager) on a free :9x
#   write_ini SECTION KEY=V..  a line set of control.ini in the test's own QUENDRIK_WINDIR
#   start_saver [ARGS]         the program (default /s), in the background, on the driver DISPLAY
#                              chooses (E2E_DRIVER=sdl for the sdl driver)
#   wait_window [SECS]         waits until the program shows a window; sets WINDOW (its id)
#   window_geometry WID        prints "X Y W H"
#   screenshot FILE            the whole X screen
#   pixel FILE X Y             prints "R G B" (0-255)
#   count_pixels FILE FX       how many pixels satisfy an ImageMagick fx expression (r, g, b in 0..1)
#   max_channel FILE           the brightest channel value of the picture, 0-255 (0: all black)
#   still_running SECS         fails unless the program is still alive after SECS
#   wait_exit SECS             waits for the program to end; sets EXIT_CODE (fails on timeout)
#   face_pixels FILE           how many pixels show one of the face's red shades (60, 120, 180, 240)
#   face_shades FILE           the red values of those shades that occur, ascending ("" when none)
#   foreign_pixels FILE        how many pixels are neither black nor a face shade (a dialog, say)
#   foreign_box FILE           "X Y W H" of the box around those pixels ("" when there are none)
#   colour_pixels FILE R G B   how many pixels have exactly that colour (0-255 a channel)
#   crop FILE X Y W H OUT      a part of a picture
#   differing_pixels A B       how many pixels of two pictures of one size differ
#   windows_shown              how many windows the program shows
#   shows_windows N            the program shows N windows (a condition for wait_for)
#   wait_for SECS CMD...       polls CMD every 0.1 s until it succeeds; fails after SECS
#   check COND-TEXT CMD...     runs CMD; on failure reports COND-TEXT and counts a failure
#   finish                     prints the verdict and exits 0 or 1
#
# For the native X driver and for tests with more than one server or process
# (more in the comments at the end of this file):
#   E2E_DRIVER                 the driver start_saver asks for; empty (the default): the one DISPLAY chooses
#   new_xvfb VAR [WxH] [N]     one more Xvfb (on :N when given); VAR gets its display, SERVER_PID its pid
#   start_xorg_monitors W H    Xorg with the dummy video driver, two monitors of WxH side by side
#   spawn VAR OUT CMD...       runs CMD in the background, output to OUT; VAR gets its pid; stopped at exit
#   stop_pid PID               SIGTERM, then SIGKILL after 3 s
#   E2E_AT_EXIT                commands run first when the script exits (before the processes stop)
#   start_wm                   openbox on DISPLAY, waits until it manages the screen
#   xprobe ARGS...             the probe of xprobe.cpp (QUENDRIK_XPROBE)
#   probe_window VAR ARGS...   a window of the probe's own; VAR gets its id, VAR_PID and VAR_LOG
#   saver_window               the largest window the program shows
#   encode_password TEXT       the stored form of a password given in UTF-8, as hex pairs
#   E2E_SCALE                  3 under the sanitizers, else 1: deadlines for "at once" grow by it
#   within SECS CMD...         polls CMD for SECS seconds, a decimal (wait_for counts whole seconds)
#   gone                       the program has ended; sets EXIT_CODE
#   face_box FILE              "X Y W H" of the box around the face's pixels
#
# The lock of a protected saver on the x11 driver (the program becomes a
# guardian that runs the saver as its child):
#   start_locker [ARGS]        the program on the x11 driver (default /s), in the background; SAVER_PID is
#                              the guardian, its stderr goes to $E2E_TMP/saver.log
#   saver_child                prints the process id of the guardian's saver child ("" when none runs)
#   has_child                  whether it runs one
#   wait_new_child OLD SECS    waits until a child other than OLD runs; sets CHILD (fails on timeout)
#   guardprobe ARGS...         the test's own client on the display (tests/e2e/guardprobe.cpp)
#   marker_window R G B        maps a window of that colour over the whole screen (stopped with the test);
#                              MARKER_PID is the process that holds it
#   now_ms                     milliseconds on a monotonic clock
#
# QUENDRIK_BIN names the executable (ctest passes it).

set -u

E2E_NAME=$(basename "${BASH_SOURCE[1]:-$0}" .sh)
E2E_FAILS=0
E2E_TMP=""
XVFB_PID=""
SERVER_PID=""
E2E_PIDS=()
E2E_AT_EXIT=()
E2E_DRIVER=${E2E_DRIVER-}
SAVER_PID=""
EXIT_CODE=""
WINDOW=""

log() { echo "[$E2E_NAME] $*"; }

fail() {
    log "FAIL: $*"
    E2E_FAILS=$((E2E_FAILS + 1))
}

die() {
    log "FAIL: $*"
    if [[ -n "$E2E_TMP" && -s "$E2E_TMP/saver.log" ]]; then
        log "program output:"
        sed 's/^/    /' "$E2E_TMP/saver.log"
    fi
    exit 1
}

check() {
    local what=$1
    shift
    if "$@"; then
        log "ok: $what"
    else
        fail "$what"
    fi
}

e2e_cleanup() {
    local hook pid
    for hook in "${E2E_AT_EXIT[@]}"; do
        "$hook"
    done
    stop_saver
    for pid in "${E2E_PIDS[@]}"; do
        stop_pid "$pid"
    done
    local p
    for p in ${E2E_HELPERS:-}; do
        kill "$p" 2>/dev/null
        wait "$p" 2>/dev/null
    done
    if [[ -n "$XVFB_PID" ]]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    fi
    [[ -n "$E2E_TMP" ]] && rm -rf "$E2E_TMP"
}

e2e_init() {
    [[ -n "${QUENDRIK_BIN:-}" && -x "$QUENDRIK_BIN" ]] || die "QUENDRIK_BIN does not name the executable (got '${QUENDRIK_BIN:-}')"
    E2E_TMP=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-e2e.XXXXXX") || die "cannot make a temporary directory"
    export QUENDRIK_WINDIR="$E2E_TMP/windir"
    mkdir -p "$QUENDRIK_WINDIR"
    # The instance lock lives in the runtime directory: a private one keeps
    # tests that run at the same time from seeing each other's saver.
    export XDG_RUNTIME_DIR="$E2E_TMP/run"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # Leaks inside the X and SDL libraries are not ours to report.
    export LSAN_OPTIONS="suppressions=$(dirname "${BASH_SOURCE[0]}")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    unset QUENDRIK_DRIVER QUENDRIK_SCREEN QUENDRIK_INPUT QUENDRIK_RECORD QUENDRIK_CLOCK QUENDRIK_HEADLESS_LIMIT
    trap e2e_cleanup EXIT
    trap 'exit 1' INT TERM
}

need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh installs it)"
    done
}

start_xvfb() {
    need Xvfb xdpyinfo xdotool xwininfo import convert
    local n deadline
    # Several tests may run at once: the server's own lock decides who gets
    # a display number, and a loser tries the next one.
    # E2E_DISPLAYS ("FIRST LAST") keeps runs that share a machine apart.
    local range=${E2E_DISPLAYS:-90 199}
    for n in $(seq $range | shuf --random-source=<(yes "$$")); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        # E2E_XVFB_ARGS: more of the server's options (-extension MIT-SHM
        # takes the shared images away).
        # shellcheck disable=SC2086
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset ${E2E_XVFB_ARGS:-} >"$E2E_TMP/xvfb.log" 2>&1 &
        XVFB_PID=$!
        deadline=$((SECONDS + 5))
        while ((SECONDS < deadline)) && kill -0 "$XVFB_PID" 2>/dev/null; do
            # The lock names the server that won the number; only ours will do.
            if [[ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" == "$XVFB_PID" ]] &&
                DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
                export DISPLAY=":$n"
                log "Xvfb on $DISPLAY"
                return 0
            fi
            sleep 0.1
        done
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
        XVFB_PID=""
    done
    die "could not start Xvfb on any of :${range% *} to :${range#* }"
}

# write_ini SECTION KEY=VALUE...: appends a section to control.ini.
write_ini() {
    local section=$1
    shift
    {
        echo "[$section]"
        local kv
        for kv in "$@"; do echo "$kv"; done
    } >>"$QUENDRIK_WINDIR/control.ini"
}

start_saver() {
    (($# > 0)) || set -- /s
    if [[ -n "$E2E_DRIVER" ]]; then
        QUENDRIK_DRIVER=$E2E_DRIVER "$QUENDRIK_BIN" "$@" >"$E2E_TMP/saver.log" 2>&1 &
    else
        "$QUENDRIK_BIN" "$@" >"$E2E_TMP/saver.log" 2>&1 &
    fi
    SAVER_PID=$!
    EXIT_CODE=""
    log "started $QUENDRIK_BIN $* (pid $SAVER_PID)"
}

# Asks the program to end (SIGTERM, which the display turns into a quit
# request), and kills it when it has not ended after 3 s.
stop_saver() {
    [[ -n "$SAVER_PID" ]] || return 0
    kill "$SAVER_PID" 2>/dev/null
    local deadline=$((SECONDS + 3))
    while ((SECONDS < deadline)) && kill -0 "$SAVER_PID" 2>/dev/null; do
        sleep 0.05
    done
    kill -9 "$SAVER_PID" 2>/dev/null
    wait "$SAVER_PID" 2>/dev/null
    SAVER_PID=""
}

wait_window() {
    local secs=${1:-10} deadline=$((SECONDS + ${1:-10})) ids
    while ((SECONDS < deadline)); do
        kill -0 "$SAVER_PID" 2>/dev/null || die "the program ended before it showed a window"
        ids=$(xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null)
        if [[ -n "$ids" ]]; then
            WINDOW=$(echo "$ids" | tail -n 1)
            # Give the program a moment to draw and to take its grabs.
            sleep 0.5
            return 0
        fi
        sleep 0.1
    done
    die "no window appeared within $secs s"
}

window_geometry() {
    local info x y w h
    info=$(xwininfo -id "$1") || return 1
    x=$(awk '/Absolute upper-left X:/ {print $4}' <<<"$info")
    y=$(awk '/Absolute upper-left Y:/ {print $4}' <<<"$info")
    w=$(awk '/Width:/ {print $2}' <<<"$info")
    h=$(awk '/Height:/ {print $2}' <<<"$info")
    echo "$x $y $w $h"
}

screenshot() {
    import -window root "$1" || die "cannot take a screenshot"
}

pixel() {
    convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)] %[fx:int(255*p{$2,$3}.g+0.5)] %[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

count_pixels() {
    convert "$1" -alpha off -fx "($2) ? 1 : 0" -format "%[fx:int(mean*w*h+0.5)]" info:
}

max_channel() {
    convert "$1" -alpha off -format "%[fx:int(255*maxima+0.5)]" info:
}

# The face is drawn in the saver's five-shade palette, red 60 * level with
# no green or blue (level 0 is the black of the background): any other
# colour on a saver screen belongs to something else.
FACE_SHADES="60 120 180 240"

# colours FILE: "COUNT R G B" for each colour of the picture, 8 bits a channel.
colours() {
    convert "$1" -alpha off -depth 8 -format %c histogram:info:- |
        sed -nE 's/^ *([0-9]+): *\( *([0-9]+), *([0-9]+), *([0-9]+).*/\1 \2 \3 \4/p'
}

face_pixels() {
    colours "$1" | awk -v shades="$FACE_SHADES" '
        BEGIN { split(shades, s); for (i in s) face[s[i]] = 1 }
        $3 == 0 && $4 == 0 && ($2 in face) { n += $1 }
        END { print n + 0 }'
}

face_shades() {
    colours "$1" | awk -v shades="$FACE_SHADES" '
        BEGIN { split(shades, s); for (i in s) face[s[i]] = 1 }
        $3 == 0 && $4 == 0 && ($2 in face) { print $2 }' | sort -n | tr '\n' ' ' | sed 's/ $//'
}

foreign_pixels() {
    colours "$1" | awk -v shades="$FACE_SHADES" '
        BEGIN { split(shades, s); for (i in s) face[s[i]] = 1; face[0] = 1 }
        !($3 == 0 && $4 == 0 && ($2 in face)) { n += $1 }
        END { print n + 0 }'
}

foreign_box() {
    local args=() shade geometry
    for shade in $FACE_SHADES; do args+=(-opaque "rgb($shade,0,0)"); done
    geometry=$(convert "$1" -alpha off -fill black "${args[@]}" -format %@ info: 2>/dev/null)
    # A picture with nothing but black trims to nothing: 0x0 at some offset.
    [[ "$geometry" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ && ${BASH_REMATCH[1]} != 0 ]] || return 0
    echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

colour_pixels() {
    colours "$1" | awk -v r="$2" -v g="$3" -v b="$4" '$2 == r && $3 == g && $4 == b { n += $1 } END { print n + 0 }'
}

crop() {
    convert "$1" -crop "${4}x${5}+${2}+${3}" +repage "$6"
}

differing_pixels() {
    # compare prints the count on standard error and exits 1 when they differ.
    compare -metric AE "$1" "$2" null: 2>&1 | awk '{ print int($1) }'
}

windows_shown() {
    xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null | wc -l
}

# shows_windows N: the program shows N windows now (for wait_for, which
# runs its command anew each time; "$(windows_shown)" in its arguments
# would be counted once, before the wait).
shows_windows() {
    [[ "$(windows_shown)" == "$1" ]]
}

wait_for() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

still_running() {
    sleep "$1"
    kill -0 "$SAVER_PID" 2>/dev/null
}

wait_exit() {
    local deadline=$((SECONDS + $1))
    while ((SECONDS < deadline)); do
        if ! kill -0 "$SAVER_PID" 2>/dev/null; then
            wait "$SAVER_PID"
            EXIT_CODE=$?
            SAVER_PID=""
            return 0
        fi
        sleep 0.05
    done
    EXIT_CODE=""
    return 1
}

finish() {
    if ((E2E_FAILS > 0)); then
        if [[ -s "$E2E_TMP/saver.log" ]]; then
            log "last program output:"
            sed 's/^/    /' "$E2E_TMP/saver.log"
        fi
        log "$E2E_FAILS check(s) failed"
        exit 1
    fi
    log "passed"
    exit 0
}

# --- Several servers and processes ------------------------------------------

# The sanitizers make the program several times slower; deadlines that
# stand for "at once" grow with them.
if ldd "${QUENDRIK_BIN:-/dev/null}" 2>/dev/null | grep -q 'libasan'; then
    E2E_SCALE=3
else
    E2E_SCALE=1
fi

# scaled SECS: SECS (a decimal) times E2E_SCALE.
scaled() {
    awk -v s="$1" -v k="$E2E_SCALE" 'BEGIN { printf "%g", s * k }'
}

stop_pid() {
    local pid=$1
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null
    local deadline=$((SECONDS + 3))
    while ((SECONDS < deadline)) && kill -0 "$pid" 2>/dev/null; do
        sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

spawn() {
    local var=$1 out=$2
    shift 2
    "$@" >"$out" 2>&1 &
    local spawned=$!
    E2E_PIDS+=("$spawned")
    printf -v "$var" '%s' "$spawned"
}

# launch_server N LOG CMD...: starts the X server CMD on :N and waits until
# it is ours and answers; sets SERVER_PID.  Fails when another server won
# the number or ours did not come up.
launch_server() {
    local n=$1 log=$2 deadline
    shift 2
    SERVER_PID=""
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && return 1
    "$@" >"$log" 2>&1 &
    SERVER_PID=$!
    deadline=$((SECONDS + 10))
    while ((SECONDS < deadline)) && kill -0 "$SERVER_PID" 2>/dev/null; do
        if [[ "$(tr -d ' \n' 2>/dev/null <"/tmp/.X$n-lock")" == "$SERVER_PID" ]] &&
            DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
            E2E_PIDS+=("$SERVER_PID")
            return 0
        fi
        sleep 0.1
    done
    kill "$SERVER_PID" 2>/dev/null
    wait "$SERVER_PID" 2>/dev/null
    SERVER_PID=""
    return 1
}

# free_displays: the numbers of the range, in an order of this call's own.
free_displays() {
    local range=${E2E_DISPLAYS:-90 199}
    seq $range | shuf
}

new_xvfb() {
    need Xvfb xdpyinfo
    local var=$1 size=${2:-1024x768} n
    local candidates=${3:-$(free_displays)}
    for n in $candidates; do
        if launch_server "$n" "$E2E_TMP/xvfb-$n.log" Xvfb ":$n" -screen 0 "${size}x24" -nolisten tcp -noreset; then
            printf -v "$var" ':%s' "$n"
            log "Xvfb on :$n ($size)"
            return 0
        fi
    done
    return 1
}

# Xorg needs a configuration for the dummy video driver: one screen as wide
# as both monitors, which RandR then splits into two monitors.  No input
# devices: xdotool's input comes through XTEST.
start_xorg_monitors() {
    need Xorg xrandr xdotool xwininfo import convert
    local w=$1 h=$2 n conf="$E2E_TMP/xorg.conf"
    local total=$((2 * w))
    mkdir -p "$E2E_TMP/xorg.conf.d"
    cat >"$conf" <<EOF
Section "ServerFlags"
    Option "AutoAddDevices" "false"
    Option "AutoEnableDevices" "false"
    Option "DontVTSwitch" "true"
EndSection
Section "Device"
    Identifier "dummy"
    Driver "dummy"
    VideoRam 65536
EndSection
Section "Monitor"
    Identifier "monitor"
    HorizSync 5.0-1000.0
    VertRefresh 5.0-200.0
    Modeline "${total}x${h}" 100.0 ${total} $((total + 48)) $((total + 152)) $((total + 352)) ${h} $((h + 3)) $((h + 13)) $((h + 32))
EndSection
Section "Screen"
    Identifier "screen"
    Device "dummy"
    Monitor "monitor"
    DefaultDepth 24
    SubSection "Display"
        Depth 24
        Virtual ${total} ${h}
        Modes "${total}x${h}"
    EndSubSection
EndSection
EOF
    for n in $(free_displays); do
        if launch_server "$n" "$E2E_TMP/xorg-$n.out" Xorg ":$n" -config "$conf" -configdir "$E2E_TMP/xorg.conf.d" \
            -logfile "$E2E_TMP/xorg-$n.log" -noreset -nolisten tcp -novtswitch -sharevts; then
            export DISPLAY=":$n"
            XVFB_PID=$SERVER_PID
            log "Xorg (dummy) on $DISPLAY"
            break
        fi
    done
    [[ -n "$SERVER_PID" ]] || die "could not start Xorg with the dummy driver"
    local output
    output=$(xrandr | awk '/ connected/ { print $1; exit }')
    # Physical sizes at 96 dpi.
    local mw=$((w * 254 / 960)) mh=$((h * 254 / 960))
    xrandr --output "$output" --primary >/dev/null 2>&1
    xrandr --setmonitor E2E-LEFT "$w/${mw}x$h/$mh+0+0" "$output" >/dev/null &&
        xrandr --setmonitor E2E-RIGHT "$w/${mw}x$h/$mh+$w+0" none >/dev/null ||
        die "xrandr --setmonitor failed"
    log "monitors: $(xrandr --listmonitors | tail -n +2 | tr -s ' ' | tr '\n' ';')"
}

start_wm() {
    need openbox xprop
    mkdir -p "$E2E_TMP/wmhome"
    HOME="$E2E_TMP/wmhome" spawn WM_PID "$E2E_TMP/openbox.log" openbox --sm-disable
    managed() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_for 10 managed || die "openbox did not take the screen"
    log "openbox manages $DISPLAY (pid $WM_PID)"
}

xprobe() {
    [[ -n "${QUENDRIK_XPROBE:-}" && -x "$QUENDRIK_XPROBE" ]] || die "QUENDRIK_XPROBE does not name the probe"
    "$QUENDRIK_XPROBE" "$@"
}

# probe_window VAR ARGS...: ARGS as for "e2e_xprobe window".
probe_window() {
    local var=$1 out probe
    shift
    out=$(mktemp "$E2E_TMP/window.XXXXXX")
    spawn probe "$out" "$QUENDRIK_XPROBE" window "$@"
    wait_for 5 grep -q '^0x' "$out" || die "the probe's window did not appear ($(cat "$out"))"
    printf -v "$var" '%s' "$(head -n 1 "$out")"
    printf -v "${var}_PID" '%s' "$probe"
    printf -v "${var}_LOG" '%s' "$out"
}

# keys_received LOG: how many key presses a probe window received.
keys_received() {
    grep -c '^key ' "$1"
}

saver_window() {
    local id best="" area=0 w h
    for id in $(xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null); do
        read -r _ _ w h <<<"$(window_geometry "$id" 2>/dev/null)" || continue
        [[ -n "$w" ]] || continue
        if ((w * h > area)); then
            area=$((w * h))
            best=$id
        fi
    done
    [[ -n "$best" ]] && echo "$best"
}

# The stored password: upper-cased in the platform's character set
# (windows-1252), then a forward and a backward pass of exclusive-or steps
# (with the length, the position, the neighbour just done, or "*" at the
# first position of a pass), each kept only when it gives a byte of the
# accepted set.
password_accepted() {
    local t=$1
    ((t > 0x20 && t < 0x7F && t != 0x3D && t != 0x5B && t != 0x5D)) && return 0
    ((t == 0x91 || t == 0x92 || t >= 0xA0))
}

ansi_upper() {
    local c=$1
    if ((c >= 0x61 && c <= 0x7A)) || ((c >= 0xE0 && c <= 0xFE && c != 0xF7)); then
        echo $((c - 0x20))
        return
    fi
    case $c in
    154) echo 138 ;;
    156) echo 140 ;;
    158) echo 142 ;;
    255) echo 159 ;;
    *) echo "$c" ;;
    esac
}

encode_password() {
    local -a c=()
    local byte i k t pass n
    for byte in $(printf '%s' "$1" | iconv -f UTF-8 -t WINDOWS-1252 | od -An -tu1); do
        c+=("$(ansi_upper "$byte")")
    done
    n=${#c[@]}
    mix() {
        t=$((c[i] ^ ($1 & 0xFF)))
        if password_accepted "$t"; then c[i]=$t; fi
    }
    for ((pass = 1; pass <= 2 && pass <= n; pass++)); do
        for ((k = 0; k < n; k++)); do
            ((pass == 1)) && i=$k || i=$((n - 1 - k))
            mix "$n"
            if ((k == 0)); then
                mix 0x2A
            elif ((pass == 1)); then
                mix "$i"
                mix "${c[i - 1]}"
            else
                mix "$i"
                mix "${c[i + 1]}"
            fi
        done
    done
    ((n == 0)) || printf '%02X\n' "${c[@]}" | paste -sd ' '
}

# stored_password_hex: the bytes of the stored password, as hex pairs.
stored_password_hex() {
    LC_ALL=C awk '/^\[/ { section = $0 } section == "[ScreenSaver]" && index($0, "Password=") == 1 { print substr($0, 10) }' \
        "$QUENDRIK_WINDIR/control.ini" | tr -d '\r\n' | od -An -tx1 | tr a-f A-F | xargs
}

# protect_with TEXT: password protection on, with TEXT (UTF-8) stored.
protect_with() {
    local hex
    hex=$(encode_password "$1")
    write_ini VavidoRevad.Ovirizud PWProtected=1
    {
        echo "[ScreenSaver]"
        printf 'Password='
        local b
        for b in $hex; do printf "\\x$b"; done
        echo
    } >>"$QUENDRIK_WINDIR/control.ini"
}

# within SECS CMD...: polls CMD until it succeeds, for SECS seconds (a
# decimal) from now; wait_for counts whole seconds of the shell's clock.
within() {
    local end
    end=$(awk -v n="$EPOCHREALTIME" -v s="$1" 'BEGIN { printf "%.6f", n + s }')
    shift
    until "$@"; do
        awk -v n="$EPOCHREALTIME" -v e="$end" 'BEGIN { exit !(n < e) }' || return 1
        sleep 0.02
    done
}

# gone: the program has ended (EXIT_CODE set, as wait_exit does).
gone() {
    kill -0 "$SAVER_PID" 2>/dev/null && return 1
    wait "$SAVER_PID"
    EXIT_CODE=$?
    SAVER_PID=""
    return 0
}

# face_box FILE: "X Y W H" of the box around the face's pixels ("" when none).
face_box() {
    local args=() shade geometry
    for shade in $FACE_SHADES; do args+=(-fill white -opaque "rgb($shade,0,0)"); done
    geometry=$(convert "$1" -alpha off "${args[@]}" -fill black +opaque white -format %@ info: 2>/dev/null)
    [[ "$geometry" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ && ${BASH_REMATCH[1]} != 0 ]] || return 0
    echo "${BASH_REMATCH[3]} ${BASH_REMATCH[4]} ${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# ---- the lock: guardian and saver child ---------------------------------------

start_locker() {
    (($# > 0)) || set -- /s
    QUENDRIK_DRIVER=x11 "$QUENDRIK_BIN" "$@" >"$E2E_TMP/saver.log" 2>&1 &
    SAVER_PID=$!
    EXIT_CODE=""
    log "started $QUENDRIK_BIN $* on the x11 driver (pid $SAVER_PID)"
}

saver_child() {
    ps -o pid= --ppid "$SAVER_PID" 2>/dev/null | tr -d ' ' | head -n 1
}

# has_child: whether the guardian runs a saver child now.
has_child() { [[ -n "$(saver_child)" ]]; }

wait_new_child() {
    local old=$1 deadline=$(($(now_ms) + ${2} * 1000)) c
    while (($(now_ms) < deadline)); do
        c=$(saver_child)
        if [[ -n "$c" && "$c" != "$old" ]]; then
            CHILD=$c
            return 0
        fi
        sleep 0.01
    done
    return 1
}

guardprobe() {
    [[ -n "${QUENDRIK_GUARDPROBE:-}" && -x "$QUENDRIK_GUARDPROBE" ]] || die "QUENDRIK_GUARDPROBE does not name the probe"
    "$QUENDRIK_GUARDPROBE" "$@"
}

# locked_now / unlocked_now: what the probe sees over 300 ms of the marker
# window of colour $MARK: nothing of it and both grabs taken, or it shown
# and a grab free.
locked_now() { guardprobe watch 300 $MARK | grep -q ' free=0 shown=0$'; }
unlocked_now() {
    local out
    out=$(guardprobe watch 300 $MARK)
    [[ "$out" != *" free=0 "* && "$out" != *" shown=0" ]]
}

marker_window() {
    local out
    out=$(mktemp "$E2E_TMP/marker.XXXXXX")
    [[ -n "${QUENDRIK_GUARDPROBE:-}" && -x "$QUENDRIK_GUARDPROBE" ]] || die "QUENDRIK_GUARDPROBE does not name the probe"
    "$QUENDRIK_GUARDPROBE" window "$@" >"$out" &
    MARKER_PID=$!
    E2E_HELPERS="${E2E_HELPERS:-} $!"
    wait_for 5 [ -s "$out" ] || die "the marker window did not appear"
}

now_ms() {
    local t
    t=$(date +%s%N)
    echo $((t / 1000000))
}
