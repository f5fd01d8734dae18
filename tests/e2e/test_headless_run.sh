#!/usr/bin/env bash
# The program on the headless driver: input scripts, screen sizes, the run
# limit and the exit codes that tell a test harness what happened.
source "$(dirname "$0")/lib.sh"
e2e_init

# Variables that name what is no input script, and others that make no
# sense, stop the start with status 1 and one line.
mkfifo "$E2E_TMP/fifo"
head -c $((1024 * 1024 + 1)) /dev/zero | tr '\0' '#' >"$E2E_TMP/big.txt"
printf 'x' >"$E2E_TMP/plain"

# Each row: environment (space-separated NAME=VALUE), the script's lines
# (\n-separated, may be empty), the expected exit code, and a pattern that
# standard error must match (empty: standard error must be empty).
cases=(
    "QUENDRIK_SCREEN=320x240|500 key 65|0|"
    "QUENDRIK_SCREEN=320x240|100 move 2 1\n200 move 0 1|0|"
    "QUENDRIK_SCREEN=320x240|100 button L|0|"
    "QUENDRIK_SCREEN=8x1|300 key 0x20|0|"
    "QUENDRIK_SCREEN=15x0|300 key 0x20|0|"
    "QUENDRIK_SCREEN=0x0|300 key 0x20|0|"
    "QUENDRIK_SCREEN=320x240 QUENDRIK_HEADLESS_LIMIT=2000|100 move 2 1|3|^quendrik: headless run stopped: .*2000 virtual ms"
    "QUENDRIK_SCREEN=320x240 QUENDRIK_HEADLESS_LIMIT=1000||3|QUENDRIK_HEADLESS_LIMIT"
    "QUENDRIK_SCREEN=320x240|# fine\n100 key 65\n200 wiggle 3|2|input.txt:3: unknown event 'wiggle'"
    "QUENDRIK_SCREEN=320x240|200 key 65\n100 key 66|2|input.txt:2: time 100 is before the previous event's 200"
    "QUENDRIK_SCREEN=320x240|100 key 300|2|input.txt:1: bad virtual-key code '300'"
    "QUENDRIK_SCREEN=640*480|100 key 65|1|^quendrik: QUENDRIK_SCREEN must be WIDTHxHEIGHT"
    "QUENDRIK_DRIVER=vga|100 key 65|1|^quendrik: unknown display driver QUENDRIK_DRIVER=vga"
    "QUENDRIK_INPUT=/dev/zero|100 key 65|1|^quendrik: QUENDRIK_INPUT names a device, not an input script: /dev/zero$"
    "QUENDRIK_INPUT=$E2E_TMP/fifo|100 key 65|1|^quendrik: QUENDRIK_INPUT names a FIFO, not an input script: .*/fifo$"
    "QUENDRIK_INPUT=$E2E_TMP|100 key 65|1|^quendrik: QUENDRIK_INPUT names a folder, not an input script: "
    "QUENDRIK_INPUT=$E2E_TMP/big.txt|100 key 65|1|^quendrik: QUENDRIK_INPUT names a file over 1 MB, too large for an input script: "
    "QUENDRIK_INPUT=$E2E_TMP/none.txt|100 key 65|1|^quendrik: cannot read the input script .*/none.txt: No such file or directory \\(QUENDRIK_INPUT\\)$"
    "QUENDRIK_CLOCK=soon|100 key 65|1|^quendrik: QUENDRIK_CLOCK must be a whole number of seconds since 1970, e.g. 1700000000 \\(got 'soon'\\)$"
    "QUENDRIK_CLOCK=-1|100 key 65|1|^quendrik: QUENDRIK_CLOCK must be a whole number of seconds since 1970"
    "QUENDRIK_WINDIR=settings|100 key 65|1|^quendrik: QUENDRIK_WINDIR must be the absolute path of a folder \\(got 'settings'\\)$"
    "QUENDRIK_WINDIR=$E2E_TMP/plain|100 key 65|1|^quendrik: QUENDRIK_WINDIR must name a folder, and .*/plain is not one$"
    "QUENDRIK_RECORD=$E2E_TMP/plain/frames|100 key 65|1|^quendrik: QUENDRIK_RECORD must name a folder to record into; cannot make .*/plain/frames: Not a directory$"
    "QUENDRIK_CLOCK=1700000000 QUENDRIK_WINDIR=$E2E_TMP/windir|100 key 65|0|"
)

for row in "${cases[@]}"; do
    IFS='|' read -r envs script want pattern <<<"$row"
    printf '%b\n' "$script" >"$E2E_TMP/input.txt"
    # shellcheck disable=SC2086
    env QUENDRIK_DRIVER=headless QUENDRIK_INPUT="$E2E_TMP/input.txt" $envs timeout 20 "$QUENDRIK_BIN" /s \
        >"$E2E_TMP/out" 2>"$E2E_TMP/err"
    rc=$?
    check "[$envs | $script] exits with $want (got $rc)" [ "$rc" = "$want" ]
    if [[ -z "$pattern" ]]; then
        check "[$envs | $script] says nothing on standard error" [ ! -s "$E2E_TMP/err" ]
    else
        check "[$envs | $script] explains itself in one line" [ "$(wc -l <"$E2E_TMP/err")" = 1 ]
        check "[$envs | $script] stderr matches '$pattern'" grep -qE -- "$pattern" "$E2E_TMP/err"
    fi
    [[ -s "$E2E_TMP/err" && "$rc" != "$want" ]] && sed 's/^/    /' "$E2E_TMP/err"
done

# A variable is checked only where it applies: the headless driver's own
# mean nothing to the sdl driver, which (without a display) has its own say.
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER QUENDRIK_DRIVER=sdl QUENDRIK_INPUT=/dev/zero \
    QUENDRIK_HEADLESS_LIMIT=soon timeout 20 "$QUENDRIK_BIN" /s >"$E2E_TMP/out" 2>"$E2E_TMP/err"
rc=$?
check "sdl ignores QUENDRIK_INPUT and QUENDRIK_HEADLESS_LIMIT: exit 1 for the missing display (got $rc)" [ "$rc" = 1 ]
check "sdl ignores them: it speaks only of the display" grep -qx 'quendrik: cannot open the display (DISPLAY is not set): .*' "$E2E_TMP/err"
check "one line" [ "$(wc -l <"$E2E_TMP/err")" = 1 ]

# Recording: one numbered PNG of the screen's size per timer tick.  Ticks
# come every 50 ms of virtual time and the key ends the run at 1000 ms.
printf '1000 key 65\n' >"$E2E_TMP/input.txt"
env QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=320x240 QUENDRIK_INPUT="$E2E_TMP/input.txt" \
    QUENDRIK_RECORD="$E2E_TMP/frames" timeout 20 "$QUENDRIK_BIN" /s >"$E2E_TMP/out" 2>"$E2E_TMP/err"
rc=$?
check "a recorded run exits with 0 (got $rc)" [ "$rc" = 0 ]
frames=$(find "$E2E_TMP/frames" -name '*.png' 2>/dev/null | wc -l)
check "19 or 20 frames were recorded (got $frames)" [ "$frames" -ge 19 -a "$frames" -le 20 ]
check "frames are numbered from 000001.png" [ -f "$E2E_TMP/frames/000001.png" -a -f "$E2E_TMP/frames/000019.png" ]
check "a frame has the screen's size" [ "$(identify -format '%w %h' "$E2E_TMP/frames/000001.png" 2>/dev/null)" = "320 240" ]

# A "Speed" of 0 (what the configuration dialog stores for text that is not
# a number) runs at the timers' floor of 10 ms: 99 or 100 frames before the
# key at 1000 ms, not a thousand.
write_ini VavidoRevad.Ovirizud Speed=0
rm -rf "$E2E_TMP/frames"
env QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=320x240 QUENDRIK_INPUT="$E2E_TMP/input.txt" \
    QUENDRIK_RECORD="$E2E_TMP/frames" timeout 60 "$QUENDRIK_BIN" /s >"$E2E_TMP/out" 2>"$E2E_TMP/err"
rc=$?
check "a recorded run with Speed 0 exits with 0 (got $rc)" [ "$rc" = 0 ]
frames=$(find "$E2E_TMP/frames" -name '*.png' 2>/dev/null | wc -l)
check "Speed 0 records a frame every 10 ms: 99 or 100 frames (got $frames)" [ "$frames" -ge 99 -a "$frames" -le 100 ]
rm -f "$QUENDRIK_WINDIR/control.ini"
finish
