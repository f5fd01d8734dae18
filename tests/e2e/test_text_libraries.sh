#!/usr/bin/env bash
# The libraries that only text and recording need are loaded when they are
# needed: the executable links none of them, a saver without protection
# runs without them, a locking saver has them before its face shows (so its
# prompt needs no load), and libpng comes only with a recording (or as
# FreeType's own).
source "$(dirname "$0")/lib.sh"
e2e_init
E2E_DRIVER=""
TEXT_LIBS='libfreetype|libfontconfig|libexpat|libbrotli|libpng'

linked=$(ldd "$QUENDRIK_BIN" | grep -cE "$TEXT_LIBS")
check "the executable links no text or PNG library ($linked)" [ "$linked" = 0 ]

# mapped PID: the text and PNG libraries the process has mapped.
mapped() { grep -oE "($TEXT_LIBS)[^/]*\.so[.0-9]*" "/proc/$1/maps" 2>/dev/null | sort -u | paste -sd ' '; }

start_xvfb
# --- Without protection, nothing of text is loaded --------------------------
start_saver /s
wait_window
faced() {
    screenshot "$E2E_TMP/face.png"
    [[ "$(face_pixels "$E2E_TMP/face.png")" -gt 0 ]]
}
check "the unprotected saver shows its face" within "$(scaled 3)" faced
child=$(saver_child)
check "the unprotected saver runs a drawing child" [ -n "$child" ]
check "its guardian maps none of them ($(mapped "$SAVER_PID"))" [ -z "$(mapped "$SAVER_PID")" ]
check "its child maps none of them ($(mapped "$child"))" [ -z "$(mapped "$child")" ]
stop_saver

# --- A locking saver has FreeType and fontconfig by its first face ------------
write_ini VavidoRevad.Ovirizud PWProtected=1
start_saver /s
wait_window
check "the locking saver shows its face" within "$(scaled 3)" faced
child=$(saver_child)
libs=$(mapped "$child")
check "its child maps FreeType and fontconfig once the face shows ($libs)" \
    eval '[[ "$libs" == *libfreetype* && "$libs" == *libfontconfig* ]]'
check "its guardian maps none of them ($(mapped "$SAVER_PID"))" [ -z "$(mapped "$SAVER_PID")" ]
# files PID: every file the process maps (FreeType maps its font files,
# fontconfig its caches).
files() { awk '$6 ~ /^\// { print $6 }' "/proc/$1/maps" | sort -u; }
files "$child" >"$E2E_TMP/files.before"
check "its child maps its font files before the prompt ($(grep -c '\.ttf$' "$E2E_TMP/files.before"))" \
    grep -q '\.ttf$' "$E2E_TMP/files.before"
xdotool key a
prompted() {
    screenshot "$E2E_TMP/prompt.png"
    [[ "$(colour_pixels "$E2E_TMP/prompt.png" 192 192 192)" -gt 1000 ]]
}
check "a key brings the prompt" within "$(scaled 3)" prompted
# The dialog's grey box, and the black of its words inside it.
box=$(convert "$E2E_TMP/prompt.png" -alpha off -fill white -opaque 'rgb(192,192,192)' -fill black +opaque white -format %@ info:)
convert "$E2E_TMP/prompt.png" -crop "$box" +repage "$E2E_TMP/box.png"
words=$(colour_pixels "$E2E_TMP/box.png" 0 0 0)
check "the prompt ($box) has words on it ($words black pixels)" [ "$words" -gt 200 ]
with_words=$words
files "$child" >"$E2E_TMP/files.prompt"
new=$(comm -13 "$E2E_TMP/files.before" "$E2E_TMP/files.prompt" | paste -sd ' ')
check "the prompt maps no file the face had not ($new)" [ -z "$new" ]
stop_saver

# --- Without FreeType the lock still runs, and the prompt still unlocks -------
# A file that is no library, found first: the load fails as with a broken
# package.
mkdir -p "$E2E_TMP/broken"
: >"$E2E_TMP/broken/libfreetype.so.6"
LD_LIBRARY_PATH="$E2E_TMP/broken" start_saver /s
wait_window
check "without FreeType the locking saver shows its face" within "$(scaled 3)" faced
check "and says why in one line ($(grep -c 'cannot load the text libraries' "$E2E_TMP/saver.log"))" \
    [ "$(grep -c 'cannot load the text libraries' "$E2E_TMP/saver.log")" = 1 ]
xdotool key a
check "a key brings the prompt without FreeType" within "$(scaled 3)" prompted
box=$(convert "$E2E_TMP/prompt.png" -alpha off -fill white -opaque 'rgb(192,192,192)' -fill black +opaque white -format %@ info:)
convert "$E2E_TMP/prompt.png" -crop "$box" +repage "$E2E_TMP/box.png"
words=$(colour_pixels "$E2E_TMP/box.png" 0 0 0)
# Its frame, icon, field and buttons are drawn as before, in black too.
check "that prompt has no words ($words black pixels, $with_words with them)" [ "$words" -lt $((with_words - 1000)) ]
xdotool key Return
if wait_exit 10; then
    check "Enter, the empty password typed blind, unlocks (exit code $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
else
    fail "the prompt without words did not unlock"
    stop_saver
fi
rm -f "$QUENDRIK_WINDIR/control.ini"

# --- libpng with a recording only ----------------------------------------------
# loaded ARGS...: the libraries the dynamic loader loads in a short headless run.
loaded() {
    env QUENDRIK_DRIVER=headless QUENDRIK_SCREEN=160x120 QUENDRIK_HEADLESS_LIMIT=300 LD_DEBUG=files "$@" \
        "$QUENDRIK_BIN" /s 2>&1 >/dev/null | grep -oE "file=[^ ]*($TEXT_LIBS)[^ ]*" | sed 's/file=//' | sort -u | paste -sd ' '
}
libs=$(loaded)
check "a headless run without a recording loads none of them ($libs)" [ -z "$libs" ]
libs=$(loaded QUENDRIK_RECORD="$E2E_TMP/frames")
check "a recording loads libpng ($libs)" eval '[[ "$libs" == *libpng* && "$libs" != *libfreetype* ]]'
check "and writes its frames ($(ls "$E2E_TMP/frames" | wc -l))" [ "$(ls "$E2E_TMP/frames" | wc -l)" -gt 0 ]
finish
