#!/usr/bin/env bash
# The saver on an X server beside XScreenSaver's popsquares at the same
# frame interval (50 ms), under Xvfb at 1920x1080 and 3840x2160, on a fixed
# QUENDRIK_CLOCK so every run shows the same faces:
#
#   - processor time: the client's own (for the saver, its guardian and the
#     saver that draws) and the server's, as a share of one core (utime +
#     stime from /proc), the median of X11_RUNS runs of
#     X11_SECONDS each, saver and popsquares alternating, each run on a
#     fresh server;
#   - the saver's peak resident memory at the end of a run without a
#     prompt: the drawing saver's VmHWM, and of the guardian only its
#     private pages (the two share their libraries);
#   - the pixels the server is sent per frame, as its DAMAGE extension
#     reports them over the 10 s after the warm-up, against the pixels that
#     change from frame to frame over the same ticks of a headless run,
#     which shows the same faces at the same ticks;
#   - from exec to the black saver window on screen (the drawing since the
#     exec covers the screen) and to the first face, as DAMAGE reports them
#     (median of X11_RUNS starts).
#
#   bench/x11_cost.sh [BUILD-DIR]      default: build-bench (quendrik, x11_probe, frame_diff)
#
# X11_SECONDS (20), X11_RUNS (3), X11_SIZES ("1920x1080 3840x2160") and
# BENCH_DISPLAYS ("450 499", the X display numbers it may use) change the
# set-up.  The table gives each figure beside its goal; the script fails
# only when it cannot measure.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build-bench}
bin=$build/quendrik
probe=$build/x11_probe
differ=$build/frame_diff
seconds=${X11_SECONDS:-20}
runs=${X11_RUNS:-3}
sizes=${X11_SIZES:-1920x1080 3840x2160}
range=${BENCH_DISPLAYS:-450 499}
warmup=2
watch=10
interval_ms=50
clock=1700000000
popsquares=/usr/libexec/xscreensaver/popsquares

die() {
    echo "x11_cost: $*" >&2
    exit 2
}

for f in "$bin" "$probe" "$differ"; do
    [[ -x "$f" ]] || die "no executable at $f (make bench builds it)"
done
[[ -x "$popsquares" ]] || die "no $popsquares (scripts/setup.sh installs xscreensaver-data)"
command -v Xvfb >/dev/null || die "Xvfb is not installed (scripts/setup.sh installs it)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-x11cost.XXXXXX") || die "cannot make a temporary directory"
xvfb_pid=""
client_pid=""
stop() {
    local pid=$1
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null
    for _ in $(seq 30); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}
cleanup() {
    stop "$client_pid"
    stop "$xvfb_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

# Default settings and an instance lock of the benchmark's own.
export QUENDRIK_WINDIR="$tmp/windir" XDG_RUNTIME_DIR="$tmp/run" QUENDRIK_CLOCK=$clock
mkdir -p "$QUENDRIK_WINDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QUENDRIK_DRIVER QUENDRIK_SCREEN QUENDRIK_INPUT QUENDRIK_RECORD QUENDRIK_HEADLESS_LIMIT XSCREENSAVER_WINDOW

# Processor time of a process so far, in clock ticks; the command name in
# the second field may hold blanks, so the fields are counted after it.
ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    awk '{ print $12 + $13 }' <<<"$stat"
}
# The same for a process and its children: a full-screen saver is the
# guardian and the saver it runs, and both are the saver's cost.
family_ticks() {
    local total child t
    total=$(ticks "$1") || return 1
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        t=$(ticks "$child") && total=$((total + t))
    done
    echo "$total"
}
# Peak memory of a process and its children: the peak of each child (the
# drawing saver, which holds the screen), and of the process itself (the
# guardian) only what is its own, since the two share their libraries'
# pages; where its map cannot be read, its whole peak.
family_hwm() {
    local total=0 pid kb
    for pid in $(ps -o pid= --ppid "$1" 2>/dev/null); do
        kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) && total=$((total + kb))
    done
    if [[ $total == 0 ]]; then
        kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    else
        kb=$(awk '/^Private_(Clean|Dirty):/ { n += $2 } END { if (NR) print n }' "/proc/$1/smaps_rollup" 2>/dev/null)
        [[ -n "$kb" ]] || kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null)
    fi
    echo $((total + ${kb:-0}))
}
lock_owner() { { tr -d ' \n' <"/tmp/.X$1-lock"; } 2>/dev/null; }

# xvfb SIZE: a fresh server on a free number of the range; sets DISPLAY.
xvfb() {
    local n
    for n in $(seq $range | shuf); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        Xvfb ":$n" -screen 0 "${1}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [[ "$(lock_owner "$n")" == "$xvfb_pid" && -e /tmp/.X11-unix/X$n ]] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [[ "$(lock_owner "$n")" == "$xvfb_pid" ]] && DISPLAY=":$n" "$probe" damage 0 >/dev/null 2>&1; then
            export DISPLAY=":$n"
            return 0
        fi
        stop "$xvfb_pid"
        xvfb_pid=""
    done
    die "could not start Xvfb on any of :${range% *} to :${range#* }"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : -1 }'; }

# cpu_run SIZE WHO: prints "client% server% peak_kB" for one run.
cpu_run() {
    local size=$1 who=$2 hz s0 x0 t0 s1 x1 t1 hwm
    xvfb "$size"
    if [[ $who == saver ]]; then
        "$bin" /s >"$tmp/client.log" 2>&1 &
    else
        "$popsquares" -root -delay 50000 >"$tmp/client.log" 2>&1 &
    fi
    client_pid=$!
    sleep "$warmup"
    kill -0 "$client_pid" 2>/dev/null || { sed 's/^/    /' "$tmp/client.log" >&2; die "$who ended during the warm-up"; }
    hz=$(getconf CLK_TCK)
    s0=$(family_ticks "$client_pid") && x0=$(ticks "$xvfb_pid") || die "cannot read /proc"
    t0=$(date +%s.%N)
    sleep "$seconds"
    s1=$(family_ticks "$client_pid") || die "$who ended while it was measured"
    x1=$(ticks "$xvfb_pid") || die "Xvfb ended while it was measured"
    t1=$(date +%s.%N)
    hwm=$(family_hwm "$client_pid")
    stop "$client_pid"
    client_pid=""
    stop "$xvfb_pid"
    xvfb_pid=""
    awk -v s="$((s1 - s0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v m="$hwm" \
        'BEGIN { w = t1 - t0; printf "%.3f %.3f %d\n", 100 * s / hz / w, 100 * x / hz / w, m }'
}

# The helpers below leave their answer in result.
result=""

# sent_per_frame SIZE: the pixels the server is sent by the running saver
# per timer interval, over 10 s.
sent_per_frame() {
    local out events pixels
    xvfb "$1"
    "$bin" /s >"$tmp/client.log" 2>&1 &
    client_pid=$!
    sleep "$warmup"
    out=$("$probe" damage "$watch")
    stop "$client_pid"
    client_pid=""
    stop "$xvfb_pid"
    xvfb_pid=""
    pixels=$(sed -n 's/.*pixels=\([0-9]*\).*/\1/p' <<<"$out")
    result=$(awk -v p="$pixels" -v s="$watch" -v ms="$interval_ms" 'BEGIN { printf "%.0f\n", p / (s * 1000 / ms) }')
}

# changed_per_frame SIZE: the pixels that change per tick on the headless
# screen over the ticks sent_per_frame watches on the display: those after
# the warm-up, for as long.
changed_per_frame() {
    local frames="$tmp/frames" out n c
    rm -rf "$frames"
    mkdir -p "$frames"
    QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=$1 QUENDRIK_RECORD=$frames \
        QUENDRIK_HEADLESS_LIMIT=$(((warmup + watch) * 1000)) "$bin" /s >/dev/null 2>&1
    out=$("$differ" "$frames" $((warmup * 1000 / interval_ms + 1))) || die "no frames recorded at $1"
    rm -rf "$frames"
    n=$(sed -n 's/.*frames=\([0-9]*\).*/\1/p' <<<"$out")
    c=$(sed -n 's/.*changed=\([0-9]*\).*/\1/p' <<<"$out")
    result=$(awk -v n="$n" -v c="$c" 'BEGIN { printf "%.0f\n", c / n }')
}

# timings SIZE CMD...: "black face first", the medians (ms) of starts of CMD.
timings() {
    local size=$1 i out
    shift
    : >"$tmp/timings"
    for ((i = 0; i < runs; i++)); do
        xvfb "$size"
        out=$("$probe" exec-timing -- "$@")
        stop "$xvfb_pid"
        xvfb_pid=""
        sed -n 's/black_ms=\(\S*\) face_ms=\(\S*\) first_ms=\(\S*\)/\1 \2 \3/p' <<<"$out" >>"$tmp/timings"
    done
    result="$(awk '{ print $1 }' "$tmp/timings" | median) $(awk '{ print $2 }' "$tmp/timings" | median) $(awk '{ print $3 }' "$tmp/timings" | median)"
}

rows=()
row() { rows+=("$(printf '%-10s %-38s %14s   %-34s %s' "$@")"); }

for size in $sizes; do
    w=${size%x*}
    h=${size#*x}
    echo "x11_cost: $size: $runs alternating runs of ${seconds} s, saver and popsquares" >&2
    : >"$tmp/saver.runs"
    : >"$tmp/pop.runs"
    for ((i = 0; i < runs; i++)); do
        cpu_run "$size" saver >>"$tmp/saver.runs"
        cpu_run "$size" popsquares >>"$tmp/pop.runs"
    done
    saver_cpu=$(awk '{ print $1 }' "$tmp/saver.runs" | median)
    saver_x=$(awk '{ print $2 }' "$tmp/saver.runs" | median)
    saver_sum=$(awk '{ print $1 + $2 }' "$tmp/saver.runs" | median)
    saver_rss=$(awk '{ print $3 }' "$tmp/saver.runs" | sort -n | tail -n 1)
    pop_cpu=$(awk '{ print $1 }' "$tmp/pop.runs" | median)
    pop_x=$(awk '{ print $2 }' "$tmp/pop.runs" | median)
    pop_sum=$(awk '{ print $1 + $2 }' "$tmp/pop.runs" | median)
    pop_rss=$(awk '{ print $3 }' "$tmp/pop.runs" | sort -n | tail -n 1)
    echo "x11_cost: $size: pixels sent and changed, start-up times" >&2
    sent_per_frame "$size"
    sent=$result
    changed_per_frame "$size"
    changed=$result
    timings "$size" "$bin" /s
    read -r black face first <<<"$result"
    timings "$size" "$popsquares" -root -delay 50000
    read -r _ _ pop_first <<<"$result"

    fb_kb=$((w * h * 4 / 1024))
    verdict() { awk "BEGIN { exit !($1) }" && echo met || echo MISSED; }
    row "$size" "saver CPU (% of a core)" "$saver_cpu" "< 1 at 1920x1080" \
        "$([[ $size == 1920x1080 ]] && verdict "$saver_cpu < 1" || echo "-")"
    row "$size" "Xvfb CPU for the saver" "$saver_x" "(popsquares' Xvfb: $pop_x)" ""
    row "$size" "saver + Xvfb CPU" "$saver_sum" "<= popsquares + Xvfb: $pop_sum" "$(verdict "$saver_sum <= $pop_sum")"
    row "$size" "popsquares CPU" "$pop_cpu" "" ""
    row "$size" "saver peak RSS (MB)" "$(awk -v k="$saver_rss" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "<= framebuffer + 8: $(awk -v k="$fb_kb" 'BEGIN { printf "%.1f", k / 1024 + 8 }')" \
        "$(verdict "$saver_rss <= $fb_kb + 8192")"
    row "$size" "popsquares peak RSS (MB)" "$(awk -v k="$pop_rss" 'BEGIN { printf "%.1f", k / 1024 }')" "" ""
    row "$size" "pixels sent per frame" "$sent" "<= changed + 10%: $(awk -v c="$changed" 'BEGIN { printf "%.0f", c * 1.1 }')" \
        "$(verdict "$sent <= $changed * 1.1")"
    row "$size" "pixels changed per frame" "$changed" "" ""
    row "$size" "exec to black window (ms)" "$black" "< 30$([[ $size == 1920x1080 ]] || echo " (at 1920x1080)")" \
        "$([[ $size == 1920x1080 ]] && verdict "$black >= 0 && $black < 30" || echo "-")"
    row "$size" "exec to first face (ms)" "$face" "one interval after black: <= $(awk -v b="$black" -v i="$interval_ms" 'BEGIN { printf "%.0f", b + i + 10 }')" \
        "$(verdict "$face >= 0 && $black >= 0 && $face <= $black + $interval_ms + 10")"
    row "$size" "popsquares exec to first drawing (ms)" "$pop_first" "" ""
done

echo
echo "the saver on X beside popsquares -delay 50000 (medians of $runs runs of $seconds s, QUENDRIK_CLOCK=$clock):"
printf '%-10s %-38s %14s   %-34s %s\n' size figure value goal verdict
printf '%s\n' "${rows[@]}"
