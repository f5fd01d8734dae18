#!/usr/bin/env bash
# The protected saver on a Wayland compositor that offers ext-session-lock-v1
# (the test compositor), run as an unprivileged user, with one output and
# with two of which the second is the larger:
#   - the face on the largest output and black on the others (grim), the
#     desktop (a toplevel of the test's own probe) nowhere;
#   - wtype brings the prompt, a wrong password the notice, the right one
#     unlocks, and the saver ends with 0;
#   - kill -9 of the saver child: still locked, no desktop pixel while the
#     guardian starts the next child, which draws the face again, and the
#     password then unlocks;
#   - an output added during the lock is covered at once, black;
#   - kill -9 of the guardian: the compositor keeps the session locked (and
#     red, its policy for an abandoned lock);
#   - SIGTERM to the guardian unlocks, and the guardian dies of it;
#   - QUENDRIK_DETACH=1: the command returns within 1 s of the lock, and the
#     lock goes on until the password is typed.
# Last, on Debian's sway, which has no ext-session-lock-v1: the protected
# saver ends with 1 and one line that names the protocol.
source "$(dirname "$0")/lib.sh"
e2e_init
source "$(dirname "$0")/../wayland/lib.sh"
need grim wtype convert

PASSWORD="kiC"
WRONG="nope"
DESK="0 200 0"     # the desktop probe's toplevel
WAIT=$(scaled 10)

wl_user quendrik-wllock
protect_with "$PASSWORD"
chown -R "$WL_USER:" "$QUENDRIK_WINDIR"

# start_lock [VAR=VALUE...]: the saver as the test user; SAVER_PID the
# guardian's pid, SAVER_LOG its output.
start_lock() {
    SAVER_LOG=$(mktemp "$E2E_TMP/saver.XXXXXX")
    chown "$WL_USER:" "$SAVER_LOG"
    wl_spawn SAVER_PID "$SAVER_LOG" env "$@" "$QUENDRIK_BIN" /s
    EXIT_CODE=""
}

locked_by() {
    [[ "$(wl_ctl state)" == *"session=locked owner=$1 locked_sent=1 "* ]]
}
unlocked_now() { [[ "$(wl_state session)" == unlocked ]]; }

# MAIN: the output the saver draws on; OTHERS: the rest.
main_output() { wl_outputs | tail -n 1; }

# shows_face OUTPUT: the face's shades and black, nothing else.
shows_face() {
    wl_shot "$E2E_TMP/main.png" "$1"
    (($(face_pixels "$E2E_TMP/main.png") > 1000 && $(foreign_pixels "$E2E_TMP/main.png") == 0))
}
others_black() {
    local name
    for name in $(wl_outputs | head -n -1); do
        wl_shot "$E2E_TMP/other.png" "$name"
        wl_only_colour "$E2E_TMP/other.png" 0 0 0 || {
            log "$name shows: $(colours "$E2E_TMP/other.png" | sort -rn | head -n 3 | tr '\n' ';')"
            return 1
        }
    done
}
# no_desktop: no output shows a pixel of the desktop, its probe or red.
no_desktop() {
    wl_shot "$E2E_TMP/all.png"
    (($(colour_pixels "$E2E_TMP/all.png" $DESK) == 0 && $(colour_pixels "$E2E_TMP/all.png" 40 90 140) == 0 &&
        $(colour_pixels "$E2E_TMP/all.png" 255 0 0) == 0))
}
prompt_up() {
    wl_shot "$E2E_TMP/prompt.png" "$MAIN"
    (($(foreign_pixels "$E2E_TMP/prompt.png") > 5000))
}
notice_up() { prompt_up && [[ "$(foreign_box "$E2E_TMP/prompt.png")" != "$PROMPT_BOX" ]]; }

saver_child() { ps -o pid= --ppid "$SAVER_PID" 2>/dev/null | tr -d ' ' | head -n 1; }
guardian_ended() {
    kill -0 "$SAVER_PID" 2>/dev/null && return 1
    wait "$SAVER_PID"
    EXIT_CODE=$?
    return 0
}

# unlock_with_password: a key brings the prompt, then the password and Enter.
unlock_with_password() {
    if ! prompt_up; then
        wl_type x
        wait_for "$WAIT" prompt_up || fail "no prompt for the password"
    fi
    wl_type "$PASSWORD"
    wl_keys Return
}

run_outputs() {
    log "--- outputs: $*"
    start_lockcomp "$@"
    wl_window DESKTOP $DESK 300 200 desktop
    MAIN=$(main_output)

    start_lock
    wait_for "$WAIT" locked_by "$SAVER_PID" || die "the saver did not lock: $(wl_ctl state); $(cat "$SAVER_LOG")"
    check "the face on the largest output ($MAIN)" wait_for "$WAIT" shows_face "$MAIN"
    check "black on every other output" others_black
    check "no pixel of the desktop" no_desktop
    [[ "$1" == "${*: -1}" ]] || log "(the largest output is the last announced here)"

    # The prompt, a wrong password and its notice, then the right one.
    wl_type x
    check "a key brings the prompt" wait_for "$WAIT" prompt_up
    cp "$E2E_TMP/prompt.png" "$E2E_TMP/prompt-$#.png"
    PROMPT_BOX=$(foreign_box "$E2E_TMP/prompt.png")
    wl_keys BackSpace
    wl_type "$WRONG"
    wl_keys Return
    check "a wrong password brings the notice" wait_for "$WAIT" notice_up
    check "and the session stays locked" locked_by "$SAVER_PID"
    wl_keys Return
    back_to_face() { ! prompt_up; }
    check "Enter on the notice goes back to the face" wait_for "$WAIT" back_to_face
    unlock_with_password
    if wait_for "$WAIT" guardian_ended; then
        check "the right password ends the saver with 0" [ "$EXIT_CODE" = 0 ]
    else
        fail "the right password did not end the saver: $(tail -n 5 "$SAVER_LOG")"
    fi
    check "and unlocks the session" unlocked_now

    # kill -9 of the child: the lock stays, black, and the next child draws.
    start_lock
    wait_for "$WAIT" locked_by "$SAVER_PID" || die "the saver did not lock again"
    wait_for "$WAIT" shows_face "$MAIN" || die "no face before the child is killed"
    local child
    child=$(saver_child)
    [[ -n "$child" ]] || die "no saver child under the guardian"
    kill -9 "$child"
    check "still locked right after kill -9 of the child" locked_by "$SAVER_PID"
    check "no desktop pixel after the child's death" no_desktop
    new_child() { local c; c=$(saver_child); [[ -n "$c" && "$c" != "$child" ]]; }
    check "the guardian starts another child" wait_for "$WAIT" new_child
    check "which draws the face again" wait_for "$WAIT" shows_face "$MAIN"
    check "restarted as the log says" grep -q 'was killed by signal 9.*starting it again' "$SAVER_LOG"

    # An output that appears during the lock is covered at once.
    local added
    added=$(wl_add_output 640x480)
    covered() { [[ "$(wl_output_field "$added" lock)" == shown ]]; }
    check "an output added during the lock is covered at once" within 1 covered
    added_black() { wl_shot "$E2E_TMP/added.png" "$added" && wl_only_colour "$E2E_TMP/added.png" 0 0 0; }
    check "and shows black" wait_for "$WAIT" added_black
    check "the face stays on the largest output" wait_for "$WAIT" shows_face "$MAIN"

    unlock_with_password
    if wait_for "$WAIT" guardian_ended; then
        check "the new child's prompt unlocks with 0" [ "$EXIT_CODE" = 0 ]
    else
        fail "the password did not unlock after the restart: $(tail -n 5 "$SAVER_LOG")"
    fi
    check "the session is unlocked" unlocked_now

    # SIGTERM to the guardian unlocks, and then ends it as the signal would.
    start_lock
    wait_for "$WAIT" locked_by "$SAVER_PID" || die "the saver did not lock for SIGTERM"
    kill -TERM "$SAVER_PID"
    if wait_for "$WAIT" guardian_ended; then
        check "the guardian dies of the SIGTERM once it has unlocked (status $EXIT_CODE)" [ "$EXIT_CODE" = 143 ]
    else
        fail "SIGTERM did not end the guardian"
    fi
    check "SIGTERM unlocks the session" unlocked_now

    # kill -9 of the guardian: the compositor keeps the session locked.
    start_lock
    wait_for "$WAIT" locked_by "$SAVER_PID" || die "the saver did not lock for kill -9"
    child=$(saver_child)
    kill -9 "$SAVER_PID"
    abandoned() { [[ "$(wl_ctl state)" == "session=locked owner=none locked_sent=0 abandoned=1 "* ]]; }
    check "after kill -9 of the guardian the session stays locked" wait_for "$WAIT" abandoned
    child_gone() { ! kill -0 "$child" 2>/dev/null; }
    check "and its child is gone too" wait_for "$WAIT" child_gone
    all_red() {
        local name
        for name in $(wl_outputs); do
            wl_shot "$E2E_TMP/red.png" "$name" && wl_only_colour "$E2E_TMP/red.png" 255 0 0 || return 1
        done
    }
    check "every output shows the compositor's red of an abandoned lock" wait_for "$WAIT" all_red
    wait "$SAVER_PID" 2>/dev/null
    stop_pid "$DESKTOP"
    wl_stop
}

run_outputs 1024x768
run_outputs 800x600 1024x768

# QUENDRIK_DETACH=1, as swayidle's before-sleep runs it: the command ends
# within 1 s of the lock, and the lock goes on.
start_lockcomp 1024x768
MAIN=$(main_output)
start_lock QUENDRIK_DETACH=1
lock_ms="" end_ms="" deadline=$(($(now_ms) + WAIT * 1000))
while (($(now_ms) < deadline)); do
    if [[ -z "$lock_ms" ]] && [[ "$(wl_state locked_sent)" == 1 ]]; then lock_ms=$(now_ms); fi
    if [[ -z "$end_ms" ]] && ! kill -0 "$SAVER_PID" 2>/dev/null; then end_ms=$(now_ms); fi
    [[ -n "$lock_ms" && -n "$end_ms" ]] && break
    sleep 0.02
done
wait "$SAVER_PID"
EXIT_CODE=$?
log "detached: locked at +${lock_ms:-never}, the command ended at +${end_ms:-never} (ms of the clock)"
check "the detached command ends with 0" [ "$EXIT_CODE" = 0 ]
check "within 1 s of the lock" eval '[[ -n "$lock_ms" && -n "$end_ms" ]] && ((end_ms - lock_ms <= 1000))'
owner=$(wl_state owner)
check "the lock goes on after the command has ended" eval '[[ "$owner" != none ]] && kill -0 "$owner"'
sleep 1
check "still locked a second later" [ "$(wl_state session)" = locked ]
check "with the face" wait_for "$WAIT" shows_face "$MAIN"
unlock_with_password
owner_ended() { ! kill -0 "$owner" 2>/dev/null; }
check "the password ends the detached lock" wait_for "$WAIT" owner_ended
check "and unlocks" unlocked_now
wl_stop

# A compositor without ext-session-lock-v1: Debian's sway 1.7.
start_sway 1024x768
start_lock
if wait_for "$WAIT" guardian_ended; then
    check "a protected saver on sway 1.7 ends with 1" [ "$EXIT_CODE" = 1 ]
    check "in one line" [ "$(wc -l <"$SAVER_LOG")" = 1 ]
    check "that names the missing protocol" grep -q 'ext-session-lock-v1' "$SAVER_LOG"
else
    fail "the protected saver on sway 1.7 did not end"
fi
log "on sway: $(cat "$SAVER_LOG")"
wl_stop

finish
