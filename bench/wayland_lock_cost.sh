#!/usr/bin/env bash
# The protected saver's lock on a Wayland compositor with ext-session-lock-v1
# (the tests' compositor, tests/wayland/lockcomp.c: headless, pixman), one
# output of each size in WL_SIZES, run as an unprivileged user, at the 50 ms
# interval and a fixed QUENDRIK_CLOCK: the processor time of the guardian
# (which holds the lock and commits the saver's buffers), of its saver child
# (which draws) and of the compositor, each as a share of one core (utime +
# stime from /proc), the median of WL_RUNS runs of WL_SECONDS each on a fresh
# compositor; and the compositor alone over as long.  Beside the unprotected
# saver's figures (bench/wayland_cost.sh) and the x11 ones.
#
#   bench/wayland_lock_cost.sh BUILD-DIR LOCKCOMP
#
# WL_SECONDS (20), WL_RUNS (3), WL_SIZES ("1920x1080") and WL_BENCH_USER
# (quendrik-bench, made when missing; only as root) change the set-up.  It
# fails only when it cannot measure.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build-bench}
lockcomp=${2:-$here/../build/tests/wayland/lockcomp}
bin=$build/quendrik
seconds=${WL_SECONDS:-20}
runs=${WL_RUNS:-3}
sizes=${WL_SIZES:-1920x1080}
user=${WL_BENCH_USER:-quendrik-bench}
warmup=2
clock=1700000000

bench_name=wayland_lock_cost
. "$(dirname "$0")/lib.sh"
[[ -x "$bin" ]] || die "no executable at $bin (make bench builds it)"
[[ -x "$lockcomp" ]] || die "no test compositor at $lockcomp (make bench builds it)"

as=()
if ((EUID == 0)); then
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
        die "cannot make the user $user"
    as=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups --)
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-wllockcost.XXXXXX") || die "cannot make a temporary directory"
chmod 711 "$tmp"
comp_pid=""
saver_pid=""
cleanup() {
    stop "$saver_pid"
    stop "$comp_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 2' INT TERM


# compositor SIZE: a fresh lockcomp with one output of SIZE, and the saver's
# settings (protected, password "bench"); sets run.
compositor() {
    local base=$tmp/run-$RANDOM
    mkdir -m 700 "$base" "$base.home"
    printf '[VavidoRevad.Ovirizud]\nPWProtected=1\n[ScreenSaver]\nPassword=BENCH\n' >"$base.home/control.ini"
    [[ ${#as[@]} -gt 0 ]] && chown -R "$user:" "$base" "$base.home"
    "${as[@]}" env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$base" HOME="$base.home" \
        "$lockcomp" --socket wayland-bench --control "$base/ctl" --output "$1" >"$tmp/comp.log" 2>&1 &
    comp_pid=$!
    for _ in $(seq 100); do "$lockcomp" --ctl "$base/ctl" ping >/dev/null 2>&1 && break; sleep 0.1; done
    "$lockcomp" --ctl "$base/ctl" ping >/dev/null 2>&1 || die "the compositor did not come up ($(tail -n 3 "$tmp/comp.log"))"
    ctl=$base/ctl
    run=("${as[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$base" WAYLAND_DISPLAY=wayland-bench HOME="$base.home"
        QUENDRIK_WINDIR="$base.home" QUENDRIK_CLOCK=$clock)
}

# cpu_run SIZE WHO: "guardian% child% compositor%" for one run (WHO: saver or idle).
cpu_run() {
    local hz g0=0 k0=0 c0 t0 g1=0 k1=0 c1 t1 child=""
    compositor "$1"
    if [[ $2 == saver ]]; then
        "${run[@]}" "$bin" /s >"$tmp/saver.log" 2>&1 &
        saver_pid=$!
    fi
    sleep "$warmup"
    if [[ -n "$saver_pid" ]]; then
        "$lockcomp" --ctl "$ctl" state | grep -q 'session=locked' || die "no lock after the warm-up: $(cat "$tmp/saver.log")"
        child=$(ps -o pid= --ppid "$saver_pid" | tr -d ' ' | head -n 1)
        [[ -n "$child" ]] || die "the guardian runs no saver"
        g0=$(ticks "$saver_pid")
        k0=$(ticks "$child")
    fi
    hz=$(getconf CLK_TCK)
    c0=$(ticks "$comp_pid") || die "cannot read /proc"
    t0=$(date +%s.%N)
    sleep "$seconds"
    if [[ -n "$saver_pid" ]]; then
        g1=$(ticks "$saver_pid") || die "the guardian ended while it was measured"
        k1=$(ticks "$child") || die "the saver ended while it was measured"
    fi
    c1=$(ticks "$comp_pid") || die "the compositor ended while it was measured"
    t1=$(date +%s.%N)
    stop "$saver_pid"
    saver_pid=""
    stop "$comp_pid"
    comp_pid=""
    awk -v g="$((g1 - g0))" -v k="$((k1 - k0))" -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" \
        'BEGIN { w = t1 - t0; printf "%.3f %.3f %.3f\n", 100 * g / hz / w, 100 * k / hz / w, 100 * c / hz / w }'
}

rows=()
row() { rows+=("$(printf '%-10s %-44s %10s' "$@")"); }
for size in $sizes; do
    echo "wayland_lock_cost: $size: $runs runs of ${seconds} s with the lock, $runs without" >&2
    : >"$tmp/saver.runs"
    : >"$tmp/idle.runs"
    for ((i = 0; i < runs; i++)); do
        cpu_run "$size" saver >>"$tmp/saver.runs"
        cpu_run "$size" idle >>"$tmp/idle.runs"
    done
    row "$size" "guardian CPU (% of a core)" "$(awk '{ print $1 }' "$tmp/saver.runs" | median)"
    row "$size" "saver child CPU" "$(awk '{ print $2 }' "$tmp/saver.runs" | median)"
    row "$size" "compositor CPU with the lock" "$(awk '{ print $3 }' "$tmp/saver.runs" | median)"
    row "$size" "guardian + child + compositor CPU" "$(awk '{ print $1 + $2 + $3 }' "$tmp/saver.runs" | median)"
    row "$size" "compositor CPU alone (its background)" "$(awk '{ print $3 }' "$tmp/idle.runs" | median)"
done
echo
echo "the lock on the test compositor, headless, pixman (medians of $runs runs of $seconds s, QUENDRIK_CLOCK=$clock):"
printf '%-10s %-44s %10s\n' size figure value
printf '%s\n' "${rows[@]}"
