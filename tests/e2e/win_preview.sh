#!/usr/bin/env bash
# The preview of Windows' Screen Saver Settings dialog: quendrik.scr /p HWND
# with a window of the test's own (tests/win32/preview_host.cpp) draws the
# face in it at its size, opens no dialog, ignores the mouse moving over
# it, and ends when the window is destroyed.  A preview is no running saver:
# a /s started meanwhile is not refused.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine.sh"
e2e_init
[[ -f "${QUENDRIK_PREVIEW_HOST:-}" ]] || die "QUENDRIK_PREVIEW_HOST does not name the test's host window"
new_xvfb DPY 640x480 || die "no Xvfb"
wine_init

frames() { ls "$1" 2>/dev/null | wc -l; }
recording() { (($(frames "$1") >= $2)); }
gone_pid() { ! kill -0 "$1" 2>/dev/null; }
has_line() { [[ -s "$1" ]] && head -n 1 "$1" | grep -qE '^[0-9]+'; }
# The program's dialogs by their captions: configuration, prompt, notice.
dialogs() { DISPLAY=$DPY xwininfo -root -tree 2>/dev/null | grep -cE '"(Corvenna Saver|Vorimble|Change Password)"'; }

DISPLAY=$DPY spawn HOST "$E2E_TMP/host.out" wine "$QUENDRIK_PREVIEW_HOST" 100 80 320 240 "$(winpath "$E2E_TMP/stop")"
wait_for 30 has_line "$E2E_TMP/host.out" || die "the host window did not come up"
HWND=$(head -n 1 "$E2E_TMP/host.out" | tr -d '\r')
log "the host's window is $HWND"

mkdir -p "$E2E_TMP/frames"
QUENDRIK_RECORD=$(winpath "$E2E_TMP/frames") wine_start PREVIEW "$DPY" /p "$HWND"
wait_for 60 recording "$E2E_TMP/frames" 12 || die "the preview drew no frames"
check "the preview is drawn at the window's size ($(identify -format %wx%h "$E2E_TMP/frames/000001.bmp"))" \
    [ "$(identify -format %wx%h "$E2E_TMP/frames/000001.bmp")" = 320x240 ]
DISPLAY=$DPY import -window root "$E2E_TMP/shot.png"
convert "$E2E_TMP/shot.png" -crop 320x240+100+80 +repage "$E2E_TMP/inside.png"
check "the face shows inside the host's window ($(face_pixels "$E2E_TMP/inside.png") pixels)" \
    [ "$(face_pixels "$E2E_TMP/inside.png")" -gt 1000 ]
check "and nothing of it outside" [ "$(face_pixels "$E2E_TMP/shot.png")" = "$(face_pixels "$E2E_TMP/inside.png")" ]
check "no dialog opened" [ "$(dialogs)" = 0 ]

# The mouse moves over the preview, clicks on it and a key is pressed.
DISPLAY=$DPY xdotool mousemove 150 120 sleep 0.3 mousemove 300 250 sleep 0.3 mousemove 200 200 click 1 key a
before=$(frames "$E2E_TMP/frames")
wait_for 10 recording "$E2E_TMP/frames" $((before + 10)) || fail "the preview stopped drawing after the mouse moved"
check "the preview runs on after the mouse moved over it" kill -0 "$PREVIEW"
check "still no dialog" [ "$(dialogs)" = 0 ]

# A saver started now runs: a preview does not count as one.
mkdir -p "$E2E_TMP/saver"
QUENDRIK_RECORD=$(winpath "$E2E_TMP/saver") wine_start SAVER "$DPY" /s
wait_for 60 recording "$E2E_TMP/saver" 3 || fail "a /s beside the preview drew nothing"
DISPLAY=$DPY xdotool key a
within 10 gone_pid "$SAVER" || fail "a key did not end that saver"
stop_pid "$SAVER"

touch "$E2E_TMP/stop"
within $((10 * E2E_SCALE)) gone_pid "$HOST" || fail "the host did not destroy its window"
within $((10 * E2E_SCALE)) gone_pid "$PREVIEW" || fail "the preview did not end with its window"
finish
