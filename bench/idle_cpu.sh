#!/usr/bin/env bash
# The idle cost of the running saver: how much of one processor core
# `quendrik /s` takes, drawing its frames at the default interval on a
# virtual X server of 1920x1080x24, measured from the utime + stime of
# /proc/PID/stat over 10 s after a short warm-up.  The X server's own time
# is measured the same way and reported beside it: every changed rectangle
# the saver shows is copied once more by the server.
#
#   bench/idle_cpu.sh [EXECUTABLE]     default: build-bench/quendrik
#
# IDLE_SECONDS (10), IDLE_WARMUP (2) and IDLE_SCREEN (1920x1080) change the
# set-up.  The goal is under 2% of one core for the saver; the script says
# whether it was met and fails only when it cannot measure.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=${1:-$here/../build-bench/quendrik}
seconds=${IDLE_SECONDS:-10}
warmup=${IDLE_WARMUP:-2}
screen=${IDLE_SCREEN:-1920x1080}
goal_percent=2

die() {
    echo "idle_cpu: $*" >&2
    exit 2
}

[[ -x "$bin" ]] || die "no executable at $bin (make bench builds it)"
command -v Xvfb >/dev/null || die "Xvfb is not installed (scripts/setup.sh installs it)"

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-idle.XXXXXX") || die "cannot make a temporary directory"
xvfb_pid=""
saver_pid=""
cleanup() {
    if [[ -n "$saver_pid" ]]; then
        kill "$saver_pid" 2>/dev/null
        for _ in $(seq 30); do kill -0 "$saver_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$saver_pid" 2>/dev/null
        wait "$saver_pid" 2>/dev/null
    fi
    if [[ -n "$xvfb_pid" ]]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

# Processor time of a process so far, in clock ticks.  The command name in
# the second field may hold blanks, so the fields are counted after it.
ticks() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    stat=${stat##*) }
    awk '{ print $12 + $13 }' <<<"$stat"
}

lock_owner() { { tr -d ' \n' <"/tmp/.X$1-lock"; } 2>/dev/null; }

# A display number of our own: the server's lock file names the server that
# won it, and a loser tries the next number.
for n in $(seq 80 89); do
    [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
    Xvfb ":$n" -screen 0 "${screen}x24" -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 50); do
        [[ "$(lock_owner "$n")" == "$xvfb_pid" && -e /tmp/.X11-unix/X$n ]] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ "$(lock_owner "$n")" == "$xvfb_pid" ]]; then
        export DISPLAY=":$n"
        break
    fi
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
    xvfb_pid=""
done
[[ -n "$xvfb_pid" ]] || die "could not start Xvfb on any of :80 to :89"

# Default settings and an instance lock of its own.
export QUENDRIK_WINDIR="$tmp/windir" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$QUENDRIK_WINDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QUENDRIK_SCREEN QUENDRIK_INPUT QUENDRIK_RECORD QUENDRIK_CLOCK QUENDRIK_HEADLESS_LIMIT
QUENDRIK_DRIVER=sdl "$bin" /s >"$tmp/saver.log" 2>&1 &
saver_pid=$!

sleep "$warmup"
kill -0 "$saver_pid" 2>/dev/null || { sed 's/^/    /' "$tmp/saver.log" >&2; die "the saver ended during the warm-up"; }

hz=$(getconf CLK_TCK)
s0=$(ticks "$saver_pid") || die "cannot read /proc/$saver_pid/stat"
x0=$(ticks "$xvfb_pid") || die "cannot read /proc/$xvfb_pid/stat"
t0=$(date +%s.%N)
sleep "$seconds"
s1=$(ticks "$saver_pid") || die "the saver ended while it was measured"
x1=$(ticks "$xvfb_pid") || die "Xvfb ended while it was measured"
t1=$(date +%s.%N)

awk -v s="$((s1 - s0))" -v x="$((x1 - x0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v goal="$goal_percent" \
    -v screen="$screen" 'BEGIN {
    wall = t1 - t0
    saver = 100 * s / hz / wall
    xvfb = 100 * x / hz / wall
    printf "idle cost of quendrik /s at %s, default interval, over %.1f s:\n", screen, wall
    printf "  saver  %5.2f%% of one core (%.2f s of processor time)\n", saver, s / hz
    printf "  Xvfb   %5.2f%% of one core (%.2f s), the X server showing what the saver sends\n", xvfb, x / hz
    printf "  goal: saver under %d%%: %s\n", goal, saver < goal ? "met" : "MISSED"
}'
