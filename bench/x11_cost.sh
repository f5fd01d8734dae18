#!/usr/bin/env bash
# The running saver on an X server beside XScreenSaver's hacks at the same
# frame interval (50 ms), under Xvfb at each size of X11_SIZES, on a fixed
# QUENDRIK_CLOCK so every run shows the same faces.
#
# Processor time, in rounds.  Each round runs, each on a fresh server and in
# an order that turns round from one round to the next, the saver unlocked,
# the saver locked (password protection on), the locked saver with its
# unlock prompt up, popsquares, hopalong, greynetic and munch, and on a
# screen of two monitors side by side the saver and popsquares.  A run
# measures, after a warm-up, the processor time of the client (the guardian
# and the saver it runs; for the prompt also the drawing child alone) and of
# the server, summed over their threads from /proc/PID/task/*/schedstat,
# whose first field counts nanoseconds.  Each ratio is taken within a round,
# from runs a minute apart at most, and the table gives the median of the
# rounds' ratios, so that a machine whose load drifts moves both sides.
#
# Besides, at each size: the peak resident memory (VmHWM) of the drawing
# child and of the guardian in the unlocked runs, and of each peer; the
# pixels the server is asked to draw per frame, counted on the wire over
# 10 s, against the pixels that change from frame to frame over the
# same ticks of a headless run; and from the exec to the black saver window
# on screen and to the first face, by the server's clock (median of
# X11_RUNS starts).
#
#   bench/x11_cost.sh [BUILD-DIR]      default: build-bench (quendrik, x11_probe, x11_count, frame_diff)
#
# X11_SECONDS (3), X11_RUNS (3, the rounds), X11_SIZES ("1920x1080
# 3840x2160") and BENCH_DISPLAYS ("450 499", the X display numbers it may
# use) change the set-up.  The table gives each figure beside its goal; the
# script fails only when it cannot measure.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build-bench}
bin=$build/quendrik
probe=$build/x11_probe
counter=$build/x11_count
differ=$build/frame_diff
seconds=${X11_SECONDS:-3}
runs=${X11_RUNS:-3}
sizes=${X11_SIZES:-1920x1080 3840x2160}
range=${BENCH_DISPLAYS:-450 499}
warmup=2
watch=10
interval_ms=50
clock=1700000000
hacks=/usr/libexec/xscreensaver
peers="popsquares hopalong greynetic munch"

bench_name=x11_cost
. "$(dirname "$0")/lib.sh"

for f in "$bin" "$probe" "$counter" "$differ"; do
    [[ -x "$f" ]] || die "no executable at $f (make bench builds it)"
done
for p in $peers; do
    [[ -x "$hacks/$p" ]] || die "no $hacks/$p (scripts/setup.sh installs xscreensaver-data and xscreensaver-data-extra)"
done
for c in Xvfb xdotool xrandr import convert; do
    command -v "$c" >/dev/null || die "$c is not installed (scripts/setup.sh installs it)"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-x11cost.XXXXXX") || die "cannot make a temporary directory"
xvfb_pid=""
client_pid=""
cleanup() {
    stop "$client_pid"
    stop "$xvfb_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

# An instance lock of the benchmark's own; the settings are written before
# each run (settings).
export QUENDRIK_WINDIR="$tmp/windir" XDG_RUNTIME_DIR="$tmp/run" QUENDRIK_CLOCK=$clock
mkdir -p "$QUENDRIK_WINDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QUENDRIK_DRIVER QUENDRIK_SCREEN QUENDRIK_INPUT QUENDRIK_RECORD QUENDRIK_HEADLESS_LIMIT XSCREENSAVER_WINDOW

# settings PROTECTED: the default settings, with password protection on (1,
# an empty password) or off (0).
settings() {
    printf '[VavidoRevad.Ovirizud]\r\nPWProtected=%s\r\n' "$1" >"$QUENDRIK_WINDIR/control.ini"
}

children() { ps -o pid= --ppid "$1" 2>/dev/null | tr -d ' '; }
# The same for a process and its children: a full-screen saver is the
# guardian and the saver it runs, and both are the saver's cost.
family_ns() {
    local total child t
    total=$(ns "$1") || return 1
    for child in $(children "$1"); do
        t=$(ns "$child") && total=$((total + t))
    done
    echo "$total"
}
child_ns() {
    local total=0 child t
    for child in $(children "$1"); do
        t=$(ns "$child") && total=$((total + t))
    done
    echo "$total"
}
hwm() { awk '/^VmHWM:/ { print $2; found = 1 } END { if (!found) print 0 }' "/proc/$1/status" 2>/dev/null || echo 0; }
child_hwm() {
    local total=0 child
    for child in $(children "$1"); do total=$((total + $(hwm "$child"))); done
    echo "$total"
}
lock_owner() { { tr -d ' \n' <"/tmp/.X$1-lock"; } 2>/dev/null; }

# xvfb SIZE [MONITORS]: a fresh server on a free number of the range, with
# MONITORS (1) monitors of SIZE side by side; sets DISPLAY.
xvfb() {
    local n w=${1%x*} h=${1#*x} m=${2:-1} i mw mh
    for n in $(seq $range | shuf); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        Xvfb ":$n" -screen 0 "$((w * m))x${h}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [[ "$(lock_owner "$n")" == "$xvfb_pid" && -e /tmp/.X11-unix/X$n ]] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [[ "$(lock_owner "$n")" == "$xvfb_pid" ]] && DISPLAY=":$n" "$probe" damage 0 >/dev/null 2>&1; then
            export DISPLAY=":$n"
            # More than one monitor: RandR splits the screen, the first
            # one primary (physical sizes at 96 dpi).
            if ((m > 1)); then
                mw=$((w * 254 / 960))
                mh=$((h * 254 / 960))
                for ((i = 0; i < m; i++)); do
                    xrandr --setmonitor "BENCH-$i" "$w/${mw}x$h/$mh+$((i * w))+0" "$([[ $i == 0 ]] && echo screen || echo none)" \
                        >/dev/null 2>&1 || die "xrandr --setmonitor failed on $DISPLAY"
                done
            fi
            return 0
        fi
        stop "$xvfb_pid"
        xvfb_pid=""
    done
    die "could not start Xvfb on any of :${range% *} to :${range#* }"
}


# Whether the unlock prompt shows: a pixel of the dialogs' light grey in
# the middle third of the screen, where the prompt is centred.
prompt_shows() {
    local w=$1 h=$2
    import -display "$DISPLAY" -window root -crop "$((w / 3))x$((h / 3))+$((w / 3))+$((h / 3))" "$tmp/prompt.png" 2>/dev/null &&
        [[ "$(convert "$tmp/prompt.png" -alpha off -fill white -opaque 'rgb(192,192,192)' -fill black +opaque white \
            -format '%[fx:mean>0]' info: 2>/dev/null)" == 1 ]]
}

# cpu_run SIZE CASE [MONITORS]: one run, which prints
#   "client_ns server_ns wall_ns child_ns child_hwm_kB client_hwm_kB"
# CASE is saver, locked, prompt or a peer's name.
cpu_run() {
    local size=$1 case=$2 m=${3:-1} w=${1%x*} h=${1#*x} c0 x0 k0 t0 c1 x1 k1 t1 ch gh
    xvfb "$size" "$m"
    case $case in
    saver | locked | prompt)
        settings "$([[ $case == saver ]] && echo 0 || echo 1)"
        "$bin" /s >"$tmp/client.log" 2>&1 &
        ;;
    *) "$hacks/$case" -root -delay 50000 >"$tmp/client.log" 2>&1 & ;;
    esac
    client_pid=$!
    sleep "$warmup"
    kill -0 "$client_pid" 2>/dev/null || { sed 's/^/    /' "$tmp/client.log" >&2; die "$case ended during the warm-up"; }
    if [[ $case == prompt ]]; then
        xdotool key a
        sleep 0.5
        prompt_shows "$w" "$h" || die "the unlock prompt did not show at $size"
    fi
    c0=$(family_ns "$client_pid") && x0=$(ns "$xvfb_pid") && k0=$(child_ns "$client_pid") || die "cannot read /proc"
    t0=$(date +%s%N)
    sleep "$seconds"
    c1=$(family_ns "$client_pid") || die "$case ended while it was measured"
    x1=$(ns "$xvfb_pid") || die "Xvfb ended while it was measured"
    k1=$(child_ns "$client_pid")
    t1=$(date +%s%N)
    ch=$(child_hwm "$client_pid")
    gh=$(hwm "$client_pid")
    stop "$client_pid"
    client_pid=""
    stop "$xvfb_pid"
    xvfb_pid=""
    echo "$((c1 - c0)) $((x1 - x0)) $((t1 - t0)) $((k1 - k0)) $ch $gh"
}

# The helpers below leave their answer in result.
result=""

# sent_per_frame SIZE: the pixels the running saver asks the server to
# draw per timer interval, over 10 s after the warm-up, counted on the wire
# by a relay (x11_count) between the saver and the server, which it reaches
# as a display of its own; the server's DAMAGE would count a request of
# fills by the box around them.
sent_per_frame() {
    local out pixels n relay=""
    xvfb "$1"
    settings 0
    for n in $(seq $range | shuf); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        "$counter" "$n" "$warmup" "$watch" >"$tmp/count.txt" 2>"$tmp/count.log" &
        relay=$!
        for _ in $(seq 50); do
            [[ -S /tmp/.X11-unix/X$n ]] && break
            kill -0 "$relay" 2>/dev/null || break
            sleep 0.1
        done
        [[ -S /tmp/.X11-unix/X$n ]] && kill -0 "$relay" 2>/dev/null && break
        wait "$relay" 2>/dev/null
        relay=""
    done
    [[ -n "$relay" ]] || die "could not start the relay on any of :${range% *} to :${range#* }"
    DISPLAY=":$n" "$bin" /s >"$tmp/client.log" 2>&1 &
    client_pid=$!
    wait "$relay"
    stop "$client_pid"
    client_pid=""
    stop "$xvfb_pid"
    xvfb_pid=""
    pixels=$(sed -n 's/.*pixels=\([0-9]*\).*/\1/p' "$tmp/count.txt")
    [[ -n "$pixels" ]] || die "the relay counted nothing: $(cat "$tmp/count.log")"
    result=$(awk -v p="$pixels" -v s="$watch" -v ms="$interval_ms" 'BEGIN { printf "%.0f\n", p / (s * 1000 / ms) }')
}

# changed_per_frame SIZE: the pixels that change per tick on the headless
# screen over the ticks sent_per_frame watches on the display: those after
# the warm-up, for as long.
changed_per_frame() {
    local frames="$tmp/frames" out n c
    rm -rf "$frames"
    mkdir -p "$frames"
    settings 0
    QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=$1 QUENDRIK_RECORD=$frames \
        QUENDRIK_HEADLESS_LIMIT=$(((warmup + watch) * 1000)) "$bin" /s >/dev/null 2>&1
    out=$("$differ" "$frames" $((warmup * 1000 / interval_ms + 1))) || die "no frames recorded at $1"
    rm -rf "$frames"
    n=$(sed -n 's/.*frames=\([0-9]*\).*/\1/p' <<<"$out")
    c=$(sed -n 's/.*changed=\([0-9]*\).*/\1/p' <<<"$out")
    result=$(awk -v n="$n" -v c="$c" 'BEGIN { printf "%.0f\n", c / n }')
}

# timings SIZE CMD [ARG] [locked]: "black face first", the medians (ms) of
# starts of CMD, with password protection on when the last word is "locked".
timings() {
    local size=$1 i out
    shift
    : >"$tmp/timings"
    settings 0
    if [[ "${*: -1}" == locked ]]; then
        settings 1
        set -- "${@:1:$#-1}"
    fi
    for ((i = 0; i < runs; i++)); do
        xvfb "$size"
        out=$("$probe" exec-timing -- "$@")
        stop "$xvfb_pid"
        xvfb_pid=""
        sed -n 's/black_ms=\(\S*\) face_ms=\(\S*\) first_ms=\(\S*\)/\1 \2 \3/p' <<<"$out" >>"$tmp/timings"
    done
    result="$(awk '{ print $1 }' "$tmp/timings" | median) $(awk '{ print $2 }' "$tmp/timings" | median) $(awk '{ print $3 }' "$tmp/timings" | median)"
}

# Per round, the runs of one size as "CASE client server wall child
# child_hwm client_hwm", CASE "two-saver" and "two-popsquares" on two
# monitors of the size.
cases="saver locked prompt $peers two-saver two-popsquares"
rounds() {
    local size=$1 r list c
    : >"$tmp/runs"
    for ((r = 0; r < runs; r++)); do
        list=$cases
        ((r % 2)) && list=$(tr ' ' '\n' <<<"$cases" | tac | paste -sd ' ')
        for c in $list; do
            case $c in
            two-*) echo "$r $c $(cpu_run "$size" "${c#two-}" 2)" ;;
            *) echo "$r $c $(cpu_run "$size" "$c")" ;;
            esac
        done >>"$tmp/runs"
    done
}
# share CASE: the median share of a core (%) of the client and its server.
two() { awk '{ printf "%.2f\n", $1 }'; }
share() { awk -v c="$1" '$2 == c { print 100 * ($3 + $4) / $5 }' "$tmp/runs" | median | two; }
share_of() { awk -v c="$1" -v f="$2" '$2 == c { print 100 * $f / $5 }' "$tmp/runs" | median | two; }
# ratio A B [FIELD]: the median over rounds of A's cost over B's, client
# plus server (or the one field, 6 for the drawing child), per second.
ratio() {
    awk -v a="$1" -v b="$2" -v f="${3:-0}" '
        { v = f ? $f : $3 + $4; cost[$1 " " $2] = v / $5; r[$1] = 1 }
        END { for (i in r) if ((i " " a) in cost && (i " " b) in cost && cost[i " " b] > 0) print cost[i " " a] / cost[i " " b] }' \
        "$tmp/runs" | median | two
}
peak() { awk -v c="$1" -v f="$2" '$2 == c && $f > m { m = $f } END { printf "%.1f", m / 1024 }' "$tmp/runs"; }

rows=()
row() { rows+=("$(printf '%-10s %-44s %10s   %-40s %s' "$@")"); }
verdict() { awk "BEGIN { exit !($1) }" && echo met || echo MISSED; }

for size in $sizes; do
    w=${size%x*}
    h=${size#*x}
    echo "x11_cost: $size: $runs rounds of runs of ${seconds} s: $cases" >&2
    rounds "$size"
    cp "$tmp/runs" "$tmp/runs.$size"
    echo "x11_cost: $size: pixels sent and changed, start-up times" >&2
    sent_per_frame "$size"
    sent=$result
    changed_per_frame "$size"
    changed=$result
    timings "$size" "$bin" /s
    read -r black face _ <<<"$result"
    timings "$size" "$bin" /s locked
    read -r locked_black locked_face _ <<<"$result"
    timings "$size" "$hacks/popsquares" -root -delay 50000
    read -r _ _ pop_first <<<"$result"

    fb_kb=$((w * h * 4 / 1024))
    is1080=$([[ $size == 1920x1080 ]] && echo 1 || echo 0)
    row "$size" "saver + Xvfb (% of a core)" "$(share saver)" "" ""
    row "$size" "  the saver alone, guardian and child" "$(share_of saver 3)" "" ""
    for p in $peers; do
        row "$size" "$p + Xvfb (% of a core)" "$(share "$p")" "" ""
    done
    r=$(ratio saver popsquares)
    row "$size" "saver over popsquares (each + Xvfb)" "$r" "<= 0.5 at 1920x1080" "$( ((is1080)) && verdict "$r <= 0.5" || echo -)"
    r=$(ratio locked popsquares)
    row "$size" "locked saver over popsquares" "$r" "<= 0.5 at 1920x1080" "$( ((is1080)) && verdict "$r <= 0.5" || echo -)"
    for p in $peers; do
        r=$(ratio "$p" saver)
        row "$size" "$p over the saver (each + Xvfb)" "$r" "> 1" "$(verdict "$r > 1")"
    done
    r=$(ratio two-popsquares two-saver)
    row "$size" "two monitors: popsquares over the saver" "$r" "> 1" "$(verdict "$r > 1")"
    r=$(ratio two-saver two-popsquares)
    row "$size" "two monitors: saver over popsquares" "$r" "" ""
    r=$(ratio prompt locked 6)
    row "$size" "child with the prompt over without" "$r" "<= 1.1" "$(verdict "$r <= 1.1")"
    row "$size" "  child without / with the prompt (% core)" "$(share_of locked 6) / $(share_of prompt 6)" "" ""
    c=$(peak saver 7)
    row "$size" "drawing child's peak RSS (MB)" "$c" \
        "$( ((is1080)) && echo "<= 10" || awk -v k="$fb_kb" 'BEGIN { printf "<= framebuffer + 4: %.1f", k / 1024 + 4 }')" \
        "$( ((is1080)) && verdict "$c <= 10" || verdict "$c <= $fb_kb / 1024 + 4")"
    g=$(peak saver 8)
    row "$size" "guardian's peak RSS (MB)" "$g" "<= 5" "$(verdict "$g <= 5")"
    for p in $peers; do
        row "$size" "$p peak RSS (MB)" "$(peak "$p" 8)" "" ""
    done
    row "$size" "pixels sent per frame" "$sent" "<= changed + 10%: $(awk -v c="$changed" 'BEGIN { printf "%.0f", c * 1.1 }')" \
        "$(verdict "$sent <= $changed * 1.1")"
    row "$size" "pixels changed per frame" "$changed" "" ""
    row "$size" "exec to black window (ms)" "$black" "< 20" "$(verdict "$black >= 0 && $black < 20")"
    row "$size" "exec to first face (ms)" "$face" "one interval after black: <= $(awk -v b="$black" -v i="$interval_ms" 'BEGIN { printf "%.0f", b + i + 10 }')" \
        "$(verdict "$face >= 0 && $black >= 0 && $face <= $black + $interval_ms + 10")"
    row "$size" "locked: exec to black window (ms)" "$locked_black" "< 20" "$(verdict "$locked_black >= 0 && $locked_black < 20")"
    row "$size" "locked: exec to first face (ms)" "$locked_face" "one interval after black: <= $(awk -v b="$locked_black" -v i="$interval_ms" 'BEGIN { printf "%.0f", b + i + 10 }')" \
        "$(verdict "$locked_face >= 0 && $locked_black >= 0 && $locked_face <= $locked_black + $interval_ms + 10")"
    row "$size" "popsquares exec to first drawing (ms)" "$pop_first" "" ""
done

echo
echo "the saver on X beside XScreenSaver's hacks at -delay 50000 (medians of $runs rounds, runs of $seconds s, QUENDRIK_CLOCK=$clock):"
printf '%-10s %-44s %10s   %-40s %s\n' size figure value goal verdict
printf '%s\n' "${rows[@]}"
if [[ -n "${X11_RAW:-}" ]]; then
    for size in $sizes; do
        sed "s/^/$size /" "$tmp/runs.$size"
    done >"$X11_RAW"
fi
