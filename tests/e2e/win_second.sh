#!/usr/bin/env bash
# One saver a desktop: a second quendrik.scr /s while one runs ends at once
# and shows nothing, as a second start in saver mode does; the first runs
# on, and once it has ended a new one starts.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine.sh"
e2e_init
new_xvfb DPY 640x480 || die "no Xvfb"
wine_init

frames() { ls "$1" 2>/dev/null | wc -l; }
recording() { (($(frames "$1") >= $2)); }
gone_pid() { ! kill -0 "$1" 2>/dev/null; }

mkdir -p "$E2E_TMP/first" "$E2E_TMP/second" "$E2E_TMP/third"
QUENDRIK_RECORD=$(winpath "$E2E_TMP/first") wine_start FIRST "$DPY" /s
wait_for 60 recording "$E2E_TMP/first" 3 || die "the first saver drew no frames"

QUENDRIK_RECORD=$(winpath "$E2E_TMP/second") wine_start SECOND "$DPY" /s
within $((10 * E2E_SCALE)) gone_pid "$SECOND" || fail "the second /s did not end at once"
wait "$SECOND" 2>/dev/null
status=$?
check "the second /s ends with status 0 (got $status)" [ "$status" = 0 ]
check "the second /s drew nothing" [ "$(frames "$E2E_TMP/second")" = 0 ]
before=$(frames "$E2E_TMP/first")
wait_for 10 recording "$E2E_TMP/first" $((before + 5)) || fail "the first saver stopped drawing"
check "the first saver runs on" kill -0 "$FIRST"

DISPLAY=$DPY xdotool key a
within 10 gone_pid "$FIRST" || fail "a key did not end the first saver"
stop_pid "$FIRST"
QUENDRIK_RECORD=$(winpath "$E2E_TMP/third") wine_start THIRD "$DPY" /s
wait_for 60 recording "$E2E_TMP/third" 3 || fail "a saver started after the first ended drew no frames"
finish
