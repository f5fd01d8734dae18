#!/usr/bin/env bash
# What the lock's guardian holds against another client, and how soon it is
# back, under Xvfb at 1024x768 with password protection on, over a window of
# the benchmark's own (the desktop):
#
#   (a) an override-redirect window raised every millisecond for 3 s: the
#       share of screen samples in which a pixel of it shows, and the
#       guardian's processor time over those 3 s as a share of one core
#       (utime + stime from /proc/PID/stat); median of GUARD_RUNS runs;
#   (b) the time until the screen is covered again (both grabs refused to a
#       probe and no pixel of the desktop showing) after a move of the
#       covers off the screen, after a reparent of them into an unmapped
#       window, and after an xkill of their connection; medians of
#       GUARD_RUNS runs, each on a fresh lock, "never" when it did not
#       happen within 3 s;
#   (c) the time from a key (pressed through XTEST, as xdotool key does) to
#       the prompt on the screen, with control.ini made a sparse file of 1 GB
#       (its sections first, then zeros up to 1 GB); median of GUARD_RUNS
#       runs, each on a fresh lock.
#
#   bench/guardian_bench.sh [BUILD-DIR]    default: build-bench (quendrik, guardian_probe)
#
# GUARD_RUNS (5) and BENCH_DISPLAYS ("450 499", the X display numbers it may
# use) change the set-up.  Each figure is one line "name: value".  The
# script fails only when it cannot measure.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build-bench}
bin=$build/quendrik
probe=$build/guardian_probe
runs=${GUARD_RUNS:-5}
range=${BENCH_DISPLAYS:-450 499}
raise_ms=3000
recover_ms=3000
# The desktop's colour, and the raised window's.
desk="0 0 200"
raised="0 200 0"

bench_name=guardian_bench
. "$(dirname "$0")/lib.sh"

for f in "$bin" "$probe"; do
    [[ -x "$f" ]] || die "no executable at $f (make bench builds it)"
done
for tool in Xvfb xdpyinfo truncate; do
    command -v "$tool" >/dev/null || die "$tool is not installed (scripts/setup.sh installs it)"
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-guardbench.XXXXXX") || die "cannot make a temporary directory"
xvfb_pid=""
desk_pid=""
lock_pid=""
cleanup() {
    stop "$lock_pid"
    stop "$desk_pid"
    stop "$xvfb_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 2' INT TERM

export QUENDRIK_WINDIR="$tmp/windir" XDG_RUNTIME_DIR="$tmp/run" QUENDRIK_DRIVER=x11
mkdir -p "$QUENDRIK_WINDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset QUENDRIK_SCREEN QUENDRIK_INPUT QUENDRIK_RECORD QUENDRIK_HEADLESS_LIMIT XSCREENSAVER_WINDOW QUENDRIK_CLOCK

# Protection on, the password "abc" in its stored form.
settings() {
    printf '[VavidoRevad.Ovirizud]\nPWProtected=1\n\n[ScreenSaver]\nPassword=kiC\n' >"$QUENDRIK_WINDIR/control.ini"
}

lock_owner() { { tr -d ' \n' <"/tmp/.X$1-lock"; } 2>/dev/null; }

# A fresh server on a free number of the range, with the desktop on it.
xvfb() {
    local n
    for n in $(seq $range | shuf); do
        [[ -e /tmp/.X$n-lock || -e /tmp/.X11-unix/X$n ]] && continue
        Xvfb ":$n" -screen 0 1024x768x24 -nolisten tcp -noreset >"$tmp/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [[ "$(lock_owner "$n")" == "$xvfb_pid" && -e /tmp/.X11-unix/X$n ]] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [[ "$(lock_owner "$n")" == "$xvfb_pid" ]] && DISPLAY=":$n" xdpyinfo >/dev/null 2>&1; then
            export DISPLAY=":$n"
            "$probe" window $desk >"$tmp/desk.out" 2>&1 &
            desk_pid=$!
            for _ in $(seq 50); do [[ -s "$tmp/desk.out" ]] && return 0; sleep 0.1; done
            die "the desktop window did not appear"
        fi
        stop "$xvfb_pid"
        xvfb_pid=""
    done
    die "could not start Xvfb on any of :${range% *} to :${range#* }"
}

# lock: a fresh protected lock, once its face shows.
lock() {
    stop "$lock_pid"
    "$bin" /s >"$tmp/lock.log" 2>&1 &
    lock_pid=$!
    if ! "$probe" face 30000 >/dev/null || ! kill -0 "$lock_pid" 2>/dev/null; then
        sed 's/^/    /' "$tmp/lock.log" >&2
        die "the lock showed no face"
    fi
}

# median_or_never: the median, where "never" counts as longer than any time.
median_or_never() {
    sed 's/^never$/inf/' | sort -g | awk '{ v[NR] = $1 } END { print NR ? v[int((NR + 1) / 2)] : -1 }' |
        sed 's/^inf$/never/'
}

settings
xvfb
hz=$(getconf CLK_TCK)

# (a) raised every millisecond.
: >"$tmp/raise.share"
: >"$tmp/raise.cpu"
for ((i = 0; i < runs; i++)); do
    lock
    c0=$(ticks "$lock_pid") || die "cannot read /proc/$lock_pid/stat"
    t0=$(date +%s.%N)
    out=$("$probe" raise "$raise_ms" $raised)
    t1=$(date +%s.%N)
    c1=$(ticks "$lock_pid") || die "the lock ended while the window was raised"
    sed -n 's/.*share=\([0-9.]*\).*/\1/p' <<<"$out" >>"$tmp/raise.share"
    awk -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.3f\n", 100 * c / hz / (t1 - t0) }' \
        >>"$tmp/raise.cpu"
done
echo "raised override-redirect window, share of samples it shows (%): $(awk '{ printf "%.1f\n", 100 * $1 }' "$tmp/raise.share" | median)"
echo "guardian CPU while it is raised every 1 ms (% of a core): $(median <"$tmp/raise.cpu")"

# (b) covered again after an attack on the covers.
for attack in move reparent xkill; do
    : >"$tmp/recover"
    for ((i = 0; i < runs; i++)); do
        lock
        out=$("$probe" recover "$attack" "$lock_pid" "$recover_ms" $desk)
        echo "${out#recover_ms=}" >>"$tmp/recover"
    done
    [[ $attack == xkill ]] && article=an || article=a
    echo "covered again after $article $attack of the covers (ms): $(median_or_never <"$tmp/recover")"
done

# (c) key to prompt over a 1 GB control.ini.
truncate -s 1G "$QUENDRIK_WINDIR/control.ini"
: >"$tmp/prompt"
for ((i = 0; i < runs; i++)); do
    lock
    out=$("$probe" key-prompt 20000)
    echo "${out#prompt_ms=}" >>"$tmp/prompt"
done
echo "key to prompt with a 1 GB sparse control.ini (ms): $(median_or_never <"$tmp/prompt")"
