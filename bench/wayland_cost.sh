#!/usr/bin/env bash
# The saver on the wayland driver, on Debian's sway headless (pixman
# renderer, one output of each size in WL_SIZES, no Xwayland), run as an
# unprivileged user (sway refuses root), at the 50 ms interval and a fixed
# QUENDRIK_CLOCK, beside the figures bench/x11_cost.sh gives on X:
#
#   - processor time of the saver and of the compositor for it, as a share
#     of one core (utime + stime from /proc), the median of WL_RUNS runs of
#     WL_SECONDS each, each on a fresh compositor;
#   - the compositor's own time over as long with nothing but its
#     background, to tell what the saver costs it;
#   - the saver's peak resident memory (VmHWM) at the end of a run.
#
#   bench/wayland_cost.sh [BUILD-DIR]      default: build-bench (quendrik)
#
# WL_SECONDS (20), WL_RUNS (3), WL_SIZES ("1920x1080") and WL_BENCH_USER
# (quendrik-bench, made when missing; only as root) change the set-up.  It
# fails only when it cannot measure.
set -u

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=${1:-$here/../build-bench}
bin=$build/quendrik
seconds=${WL_SECONDS:-20}
runs=${WL_RUNS:-3}
sizes=${WL_SIZES:-1920x1080}
user=${WL_BENCH_USER:-quendrik-bench}
warmup=2
clock=1700000000

bench_name=wayland_cost
. "$(dirname "$0")/lib.sh"
[[ -x "$bin" ]] || die "no executable at $bin (make bench builds it)"
command -v sway >/dev/null && command -v swaymsg >/dev/null || die "sway is not installed (scripts/setup.sh installs it)"

as=()
if ((EUID == 0)); then
    id -u "$user" >/dev/null 2>&1 ||
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$user" ||
        die "cannot make the user $user"
    as=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups --)
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-wlcost.XXXXXX") || die "cannot make a temporary directory"
chmod 711 "$tmp"
sway_pid=""
client_pid=""
cleanup() {
    stop "$client_pid"
    stop "$sway_pid"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 2' INT TERM


# compositor SIZE: a fresh sway with one output of SIZE; sets run (the
# prefix that runs a command as its client).
compositor() {
    local base=$tmp/run-$RANDOM
    mkdir -m 700 "$base" "$base.home"
    [[ ${#as[@]} -gt 0 ]] && chown "$user:" "$base" "$base.home"
    printf 'xwayland disable\noutput * bg #285a8c solid_color\noutput HEADLESS-1 mode --custom %s\n' "$1" >"$base.home/config"
    "${as[@]}" env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$base" HOME="$base.home" \
        WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 WLR_HEADLESS_OUTPUTS=1 \
        sway -c "$base.home/config" >"$tmp/sway.log" 2>&1 &
    sway_pid=$!
    local sock="" display=""
    for _ in $(seq 100); do
        sock=$(ls "$base"/sway-ipc.*.sock 2>/dev/null | head -n 1)
        display=$(cd "$base" && ls wayland-* 2>/dev/null | grep -v '\.lock$' | head -n 1)
        [[ -n "$sock" && -n "$display" ]] && break
        sleep 0.1
    done
    [[ -n "$sock" && -n "$display" ]] || die "sway did not come up ($(tail -n 3 "$tmp/sway.log"))"
    run=("${as[@]}" env -u DISPLAY XDG_RUNTIME_DIR="$base" WAYLAND_DISPLAY="$display" HOME="$base.home"
        SWAYSOCK="$sock" QUENDRIK_WINDIR="$base.home" QUENDRIK_CLOCK=$clock)
    for _ in $(seq 50); do "${run[@]}" swaymsg -t get_version >/dev/null 2>&1 && break; sleep 0.1; done
}

# cpu_run SIZE WHO: "client% compositor% client_peak_kB" for one run (WHO:
# saver or idle).
cpu_run() {
    local hz s0=0 c0 t0 s1=0 c1 t1 hwm=0
    compositor "$1"
    if [[ $2 == saver ]]; then
        "${run[@]}" "$bin" /s >"$tmp/client.log" 2>&1 &
        client_pid=$!
    fi
    sleep "$warmup"
    if [[ -n "$client_pid" ]]; then
        kill -0 "$client_pid" 2>/dev/null || die "the saver ended during the warm-up: $(cat "$tmp/client.log")"
        s0=$(ticks "$client_pid")
    fi
    hz=$(getconf CLK_TCK)
    c0=$(ticks "$sway_pid") || die "cannot read /proc"
    t0=$(date +%s.%N)
    sleep "$seconds"
    [[ -n "$client_pid" ]] && { s1=$(ticks "$client_pid") || die "the saver ended while it was measured"; }
    c1=$(ticks "$sway_pid") || die "sway ended while it was measured"
    t1=$(date +%s.%N)
    [[ -n "$client_pid" ]] && hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$client_pid/status" 2>/dev/null)
    stop "$client_pid"
    client_pid=""
    stop "$sway_pid"
    sway_pid=""
    awk -v s="$((s1 - s0))" -v c="$((c1 - c0))" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v m="${hwm:-0}" \
        'BEGIN { w = t1 - t0; printf "%.3f %.3f %d\n", 100 * s / hz / w, 100 * c / hz / w, m }'
}

rows=()
row() { rows+=("$(printf '%-10s %-40s %10s' "$@")"); }
for size in $sizes; do
    echo "wayland_cost: $size: $runs runs of ${seconds} s with the saver, $runs without" >&2
    : >"$tmp/saver.runs"
    : >"$tmp/idle.runs"
    for ((i = 0; i < runs; i++)); do
        cpu_run "$size" saver >>"$tmp/saver.runs"
        cpu_run "$size" idle >>"$tmp/idle.runs"
    done
    row "$size" "saver CPU (% of a core)" "$(awk '{ print $1 }' "$tmp/saver.runs" | median)"
    row "$size" "sway CPU with the saver" "$(awk '{ print $2 }' "$tmp/saver.runs" | median)"
    row "$size" "saver + sway CPU" "$(awk '{ print $1 + $2 }' "$tmp/saver.runs" | median)"
    row "$size" "sway CPU alone (its background)" "$(awk '{ print $2 }' "$tmp/idle.runs" | median)"
    row "$size" "saver peak RSS (MB)" "$(awk '{ print $3 }' "$tmp/saver.runs" | sort -n | tail -n 1 | awk '{ printf "%.1f", $1 / 1024 }')"
done
echo
echo "the saver on sway 1.7 headless, pixman (medians of $runs runs of $seconds s, QUENDRIK_CLOCK=$clock):"
printf '%-10s %-40s %10s\n' size figure value
printf '%s\n' "${rows[@]}"
