#!/usr/bin/env bash
# Renders the README's pictures into docs/:
#   screenshot.png  one bright frame of the saver (640x480, glow level 4)
#   frames.png      a strip of small frames: one pulse down to black, then
#                   every tenth frame, one morph step further each
#   pulse.gif       the first 40 frames at 320x240, as fast as they run
#   dialog.png      the configuration dialog on a real (virtual) display
#   prompt.png      the unlock prompt over the face, the middle of the screen
# The frames come from the headless driver on a fixed clock, so the same
# faces come out every time; the dialogs need Xvfb and xdotool.
#
#   scripts/make_pictures.sh [path/to/quendrik]     (default build/quendrik)

root=$(cd "$(dirname "$0")/.." && pwd)
QUENDRIK_BIN=$(realpath -m "${1:-${QUENDRIK_BIN:-$root/build/quendrik}}")
export QUENDRIK_BIN
docs=$root/docs
# Seconds since 1970 for time(): it seeds the faces.
clock=${QUENDRIK_PICTURE_CLOCK:-1000000000}

# The end-to-end harness brings a private settings folder, Xvfb, the
# picture helpers and the clean-up on exit.
source "$root/tests/e2e/lib.sh"
e2e_init
mkdir -p "$docs"
# No time stamps or other metadata: the same pictures give the same files.
png_plain="-strip -define png:exclude-chunks=date,time"

# --- Frames from the headless driver ----------------------------------------
# 50 ms a frame: a key at 6 s ends the run after some 120 frames, past the
# first change of target face at frame 95.
frames=$E2E_TMP/frames
printf '6000 key 0x20\n' >"$E2E_TMP/input"
QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=640x480 QUENDRIK_CLOCK=$clock QUENDRIK_INPUT=$E2E_TMP/input \
    QUENDRIK_RECORD=$frames "$QUENDRIK_BIN" /s || die "the headless run failed"
frame() { printf '%s/%06d.png' "$frames" "$1"; }
[[ -f "$(frame 100)" ]] || die "the headless run recorded fewer than 100 frames"

# Frame 1 paints the first face in the brightest shade.
[[ "$(face_shades "$(frame 1)")" == 240 ]] || die "frame 1 is not at the brightest glow"
cp "$(frame 1)" "$docs/screenshot.png"

strip=()
for n in 1 2 3 4 5 10 20 30 40 50; do strip+=("$(frame "$n")"); done
convert "${strip[@]}" -resize 160x120 -bordercolor gray40 -border 2 +append $png_plain "$docs/frames.png" ||
    die "cannot make frames.png"

gif=()
for ((n = 1; n <= 40; n++)); do gif+=("$(frame "$n")"); done
convert -delay 5 -loop 0 "${gif[@]}" -sample 320x240 -layers Optimize "$docs/pulse.gif" ||
    die "cannot make pulse.gif"
if (($(stat -c %s "$docs/pulse.gif") >= 1024 * 1024)); then
    log "pulse.gif is 1 MB or more: left out"
    rm -f "$docs/pulse.gif"
fi

# --- The dialogs on a virtual display ---------------------------------------
start_xvfb
export QUENDRIK_CLOCK=$clock
write_ini VavidoRevad.Ovirizud Speed=50 PWProtected=1

start_saver /c
wait_window
read -r x y w h <<<"$(window_geometry "$WINDOW")"
screenshot "$E2E_TMP/config.png"
crop "$E2E_TMP/config.png" "$x" "$y" "$w" "$h" "$E2E_TMP/dialog.png"
convert "$E2E_TMP/dialog.png" $png_plain "$docs/dialog.png" || die "cannot make dialog.png"
xdotool key Escape
wait_exit 5 || die "the configuration dialog did not close"

# The prompt with the face around it at its brightest.
start_saver /s
wait_window
xdotool key a
bright_prompt() {
    screenshot "$E2E_TMP/prompt.png"
    [[ -n "$(foreign_box "$E2E_TMP/prompt.png")" && "$(face_shades "$E2E_TMP/prompt.png")" == 240 ]]
}
wait_for 5 bright_prompt || die "no prompt over a bright face"
# 640x400 from the middle of the 1024x768 screen.
crop "$E2E_TMP/prompt.png" 192 184 640 400 "$E2E_TMP/centre.png"
convert "$E2E_TMP/centre.png" $png_plain "$docs/prompt.png" || die "cannot make prompt.png"
xdotool key Escape
stop_saver

for picture in screenshot.png frames.png pulse.gif dialog.png prompt.png; do
    [[ -f "$docs/$picture" ]] && log "$(du -k "$docs/$picture" | cut -f1) KB  docs/$picture"
done
log "total $(du -ck "$docs"/*.png "$docs"/*.gif 2>/dev/null | tail -n 1 | cut -f1) KB"
