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
#   wait_for SECS CMD...       polls CMD every 0.1 s until it succeeds; fails after SECS
#   check COND-TEXT CMD...     runs CMD; on failure reports COND-TEXT and counts a failure
#   finish                     prints the verdict and exits 0 or 1
#
# The lock of a protected saver on the x11 driver (the program becomes a
# guardian that runs the saver as its child):
#   protect_with PASSWORD      turns protection on in control.ini with that password (letters and digits)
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
    stop_saver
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
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$E2E_TMP/xvfb.log" 2>&1 &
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
    QUENDRIK_DRIVER=${E2E_DRIVER:-} "$QUENDRIK_BIN" "$@" >"$E2E_TMP/saver.log" 2>&1 &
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

# ---- the lock: guardian and saver child ---------------------------------------

# The stored form of a password, as the program's encoding makes it (the
# reference encoder of test_password.sh, which checks it against known
# values): upper-case, then a forward and a backward pass of exclusive-or
# steps, each kept only when it gives a printable byte other than = [ ].
encoded_password() {
    local text=${1^^} n=${#1} i k t pass
    local -a c=()
    for ((i = 0; i < n; i++)); do printf -v 'c[i]' '%d' "'${text:i:1}"; done
    _keep() {
        ((t > 0x20 && t < 0x7F && t != 0x3D && t != 0x5B && t != 0x5D)) && return 0
        ((t == 0x91 || t == 0x92 || t >= 0xA0))
    }
    _mix() {
        t=$((c[i] ^ ($1 & 0xFF)))
        if _keep; then c[i]=$t; fi
    }
    for ((pass = 1; pass <= 2 && pass <= n; pass++)); do
        for ((k = 0; k < n; k++)); do
            ((pass == 1)) && i=$k || i=$((n - 1 - k))
            _mix "$n"
            if ((k == 0)); then
                _mix 0x2A
            elif ((pass == 1)); then
                _mix "$i"
                _mix "${c[i - 1]}"
            else
                _mix "$i"
                _mix "${c[i + 1]}"
            fi
        done
    done
    for ((i = 0; i < n; i++)); do printf '\\x%02x' "${c[i]}"; done
}

protect_with() {
    local bytes
    bytes=$(encoded_password "$1")
    {
        printf '[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword='
        printf "$bytes"
        printf '\r\n'
    } >"$QUENDRIK_WINDIR/control.ini"
}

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
