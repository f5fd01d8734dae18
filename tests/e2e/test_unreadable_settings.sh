#!/usr/bin/env bash
# A protected saver whose control.ini becomes unreadable while it runs stays
# locked: the platform's reader answers with what it last read of the file,
# so a key brings the prompt (not the desktop) and an empty entry does not
# unlock.  The file is made unreadable twice: by mode 000, for a saver that
# runs as an unprivileged user (the super-user reads any file), and by a
# descriptor limit set from outside with prlimit.
source "$(dirname "$0")/lib.sh"
e2e_init
need prlimit setpriv
start_xvfb

# The password is "abc", stored in its encoded form 6B 69 43.
PASSWORD=abc
STORED=kiC

# shoot FILE: a screenshot, and the box of what is drawn over the face in BOX.
shoot() {
    screenshot "$1"
    BOX=$(foreign_box "$1")
}
prompt_over_face() {
    shoot "$1"
    [[ -n "$BOX" && "$(face_pixels "$1")" -gt 0 ]]
}
notice_up() {
    shoot "$E2E_TMP/notice.png"
    [[ -n "$BOX" && "$BOX" != "$PROMPT_BOX" && "$(colour_pixels "$E2E_TMP/notice.png" 255 0 0)" -gt 100 ]]
}
no_dialog() {
    shoot "$E2E_TMP/clear.png"
    [[ -z "$BOX" ]]
}

# locked_after_key WHAT: a key brings the prompt, an empty entry brings the
# invalid-password notice, and the saver runs on.
locked_after_key() {
    local what=$1
    xdotool key a
    if ! wait_for 5 prompt_over_face "$E2E_TMP/prompt.png"; then
        fail "$what: a key brought no prompt over the face (the saver is running: $(kill -0 "$SAVER_PID" 2>/dev/null && echo yes || echo no))"
        return 1
    fi
    PROMPT_BOX=$BOX
    log "ok: $what: a key brings the prompt"
    check "$what: the saver runs while the prompt is up" kill -0 "$SAVER_PID"
    xdotool key Return
    check "$what: an empty entry brings the invalid-password notice" wait_for 5 notice_up
    check "$what: the saver runs on after the empty entry" still_running 0.3
    xdotool key Return
    check "$what: OK on the notice takes the dialogs away" wait_for 5 no_dialog
    check "$what: the saver still runs" kill -0 "$SAVER_PID"
}

# unlock WHAT: the right password ends the saver with 0.
unlock() {
    xdotool key a
    wait_for 5 prompt_over_face "$E2E_TMP/prompt.png" || { fail "$1: no prompt for the right password"; return 1; }
    xdotool type --delay 60 "$PASSWORD"
    xdotool key Return
    if wait_exit 5; then
        check "$1: the right password ends the saver with 0 (got $EXIT_CODE)" [ "$EXIT_CODE" = 0 ]
    else
        fail "$1: the right password did not end the saver"
    fi
}

# --- Mode 000, the saver running as an unprivileged user -------------------
RUN_AS=()
if [[ $(id -u) == 0 ]]; then
    USER_NAME=quendrik-e2e
    if ! id -u "$USER_NAME" >/dev/null 2>&1; then
        useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$USER_NAME" 2>/dev/null
        id -u "$USER_NAME" >/dev/null 2>&1 || die "cannot create the user $USER_NAME"
    fi
    RUN_AS=(setpriv --reuid="$(id -u "$USER_NAME")" --regid="$(id -g "$USER_NAME")" --clear-groups --)
fi
# A folder of the saver's own that its user can reach.
SAVER_HOME=$(mktemp -d "${TMPDIR:-/tmp}/quendrik-e2e-user.XXXXXX") || die "no temporary folder"
trap 'e2e_cleanup; rm -rf "$SAVER_HOME"' EXIT
chmod 755 "$SAVER_HOME"
mkdir -m 700 "$SAVER_HOME/windir" "$SAVER_HOME/run" "$SAVER_HOME/home"
printf '[VavidoRevad.Ovirizud]\nSpeed=50\nPWProtected=1\n\n[ScreenSaver]\nPassword=%s\n' "$STORED" >"$SAVER_HOME/windir/control.ini"
chmod 600 "$SAVER_HOME/windir/control.ini"
[[ ${#RUN_AS[@]} -gt 0 ]] && chown -R "$USER_NAME:" "$SAVER_HOME/windir" "$SAVER_HOME/run" "$SAVER_HOME/home"

# start_as COMMAND...: the saver, run through COMMAND (which may be empty).
start_as() {
    env QUENDRIK_DRIVER=sdl QUENDRIK_WINDIR="$SAVER_HOME/windir" XDG_RUNTIME_DIR="$SAVER_HOME/run" HOME="$SAVER_HOME/home" \
        "$@" "$QUENDRIK_BIN" /s >"$E2E_TMP/saver.log" 2>&1 &
    SAVER_PID=$!
    EXIT_CODE=""
    log "started $QUENDRIK_BIN /s (pid $SAVER_PID)"
}

start_as "${RUN_AS[@]}"
wait_window
log "the saver runs as uid $(awk '/^Uid:/ { print $2 }' /proc/$SAVER_PID/status)"
chmod 000 "$SAVER_HOME/windir/control.ini"
if "${RUN_AS[@]}" cat "$SAVER_HOME/windir/control.ini" >/dev/null 2>&1; then
    fail "the saver's user can still read control.ini"
fi
locked_after_key "mode 000"
chmod 600 "$SAVER_HOME/windir/control.ini"
unlock "mode 000"

# --- No descriptor left ------------------------------------------------------
# Not under the sanitizers: their runtime checks an object's dynamic type the
# first time it meets it by writing its memory into a pipe, and with no
# descriptor left for one it takes the object for a bad one and ends the
# saver.  Which drawing paths the prompt first meets after the limit depends
# on the frames' timing, so no warm-up can make it sure; the normal build
# runs this part.
if ldd "$QUENDRIK_BIN" 2>/dev/null | grep -q libasan; then
    log "no descriptor left: not run under the sanitizers, whose type checks need descriptors of their own"
    finish
fi
# The limit of another user's process takes a capability a test may lack,
# so this saver runs as the test's own user.
[[ ${#RUN_AS[@]} -gt 0 ]] && chown -R "$(id -u):$(id -g)" "$SAVER_HOME/windir" "$SAVER_HOME/run" "$SAVER_HOME/home"
start_as
wait_window
# The prompt and the notice once with descriptors to spare, so that the
# fonts are loaded before the limit.
locked_after_key "before the limit"
# The lowest free descriptor number as the limit: every open fails.
lowest=0
while [[ -e /proc/$SAVER_PID/fd/$lowest ]]; do lowest=$((lowest + 1)); done
before=$(prlimit --pid "$SAVER_PID" --nofile --noheadings --output SOFT,HARD | xargs)
prlimit --pid "$SAVER_PID" --nofile="$lowest:${before#* }" || die "prlimit failed"
log "descriptor limit $lowest (was ${before% *})"
locked_after_key "no descriptor left"
prlimit --pid "$SAVER_PID" --nofile="${before% *}:${before#* }"
unlock "no descriptor left"
finish
