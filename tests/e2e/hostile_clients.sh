# The table of hostile clients, run by test_x11_hostile.sh without a window
# manager and by test_x11_hostile_wm.sh under openbox.  Sourced after
# lib.sh, with the server (and the window manager) up.
#
# Each row starts a fresh password-protected saver while another window of
# the probe's own has the focus, then does what the row says.  After it the
# saver is alive, holds the keyboard and pointer grabs, is the top-most
# window within 100 ms, and a typed key does not reach the other window.

protect_with tulip

# other_window: a window that has the keyboard focus before the saver starts.
other_window() {
    probe_window OTHER --colour 808080 --name "other client" 300x200+50+50
    xdotool windowfocus "$OTHER" 2>/dev/null
    [[ -n "$WM" ]] && xdotool windowactivate "$OTHER" 2>/dev/null
    sleep 0.2
}

grabs_held() { [[ "$(xprobe grabs)" == "keyboard=grabbed pointer=grabbed" ]]; }

# act NAME: the row's action.
act() {
    case $1 in
    focus) xdotool windowfocus "$OTHER" ;;
    activate) xdotool windowactivate "$OTHER" ;;
    raise) xdotool windowraise "$OTHER" ;;
    lower) xdotool windowlower "$SAVERWIN" ;;
    override) probe_window OVERRIDE --override --colour 00ff00 --name "override-redirect" 200x200+300+300 ;;
    delete) xprobe delete "$SAVERWIN" ;;
    close-keys) xdotool key alt+F4 sleep 0.3 key alt+F4 ;;
    esac
}

rows=(
    "focus    | another window takes the focus"
    "raise    | another window is raised"
    "lower    | the saver is lowered"
    "override | an override-redirect window is mapped"
    "delete   | a WM_DELETE_WINDOW is sent to the saver"
    "close-keys | Alt+F4 is pressed twice"
)
# Only a window manager answers an activation request.
[[ -n "$WM" ]] && rows+=("activate | another window asks the window manager to be activated")

within_ms=$((100 * E2E_SCALE))
for row in "${rows[@]}"; do
    action=$(sed 's/ *|.*//' <<<"$row")
    what=$(sed 's/.*| *//' <<<"$row")
    other_window
    xdotool mousemove 500 400
    start_saver /s
    wait_window
    SAVERWIN=$(saver_window)
    within "$(scaled 2)" grabs_held || fail "$WM_NAME$what: the saver holds no grabs before the action"
    act "$action" >/dev/null 2>&1
    top=$(xprobe ontop "$SAVERWIN" "$within_ms")
    check "$WM_NAME$what: the saver is on top within $within_ms ms ($top)" [ "${top%% *}" = ontop=yes ]
    sleep 0.2
    check "$WM_NAME$what: the saver is alive" kill -0 "$SAVER_PID"
    check "$WM_NAME$what: the saver's grabs are held ($(xprobe grabs))" grabs_held
    xdotool key x
    sleep 0.3
    check "$WM_NAME$what: a typed key does not reach the other window ($(keys_received "$OTHER_LOG") did)" \
        [ "$(keys_received "$OTHER_LOG")" = 0 ]
    check "$WM_NAME$what: the saver is alive after the key" kill -0 "$SAVER_PID"
    stop_saver
    stop_pid "$OTHER_PID"
    [[ $action == override ]] && stop_pid "$OVERRIDE_PID"
done

# --- A grab that another client holds when the saver starts ----------------
# grab_for SECS: the probe holds both grabs for SECS; returns once it has them.
grab_for() {
    spawn GRABBER "$E2E_TMP/grabber.log" "$QUENDRIK_XPROBE" grab "$1"
    wait_for 5 grep -q '^held' "$E2E_TMP/grabber.log" || die "the probe could not take the grabs: $(cat "$E2E_TMP/grabber.log")"
}
released() { grep -q '^released' "$E2E_TMP/grabber.log"; }

# Held for 1 s: the saver waits for it and then holds both grabs.
other_window
grab_for 1
start_saver /s
wait_for 5 released || fail "${WM_NAME}the probe did not release its grabs"
check "${WM_NAME}a grab held for 1 s at start: the saver takes the grabs after it" within "$(scaled 2)" grabs_held
check "${WM_NAME}a grab held for 1 s at start: the saver keeps them" bash -c "sleep 0.5; [ \"\$('$QUENDRIK_XPROBE' grabs)\" = 'keyboard=grabbed pointer=grabbed' ]"
check "${WM_NAME}a grab held for 1 s at start: the saver is alive" kill -0 "$SAVER_PID"
xdotool key x
sleep 0.3
check "${WM_NAME}a grab held for 1 s at start: a typed key does not reach the other window" [ "$(keys_received "$OTHER_LOG")" = 0 ]
stop_saver
stop_pid "$GRABBER"

# Held for longer than 2 s (here until the probe is stopped, however slow
# the saver is to start on a busy machine): a protected saver gives up
# with exit code 1 and says why.
grab_for 60
start_saver /s
if wait_exit $((5 + 3 * E2E_SCALE)); then
    check "${WM_NAME}a grab held longer: the protected saver ends with exit code 1 (got $EXIT_CODE)" [ "$EXIT_CODE" = 1 ]
    check "${WM_NAME}a grab held longer: the protected saver says so on stderr" [ "$(grep -cv '^==' "$E2E_TMP/saver.log")" -ge 1 ]
else
    fail "${WM_NAME}a grab held longer: the protected saver did not end"
    log "its output: $(cat "$E2E_TMP/saver.log")"
    stop_saver
fi
stop_pid "$GRABBER"

# ... and an unprotected one runs without the grabs.
rm -f "$QUENDRIK_WINDIR/control.ini"
grab_for 60
start_saver /s
check "${WM_NAME}a grab held longer: the unprotected saver runs on" still_running 3.5
check "${WM_NAME}a grab held longer: the unprotected saver shows its window" [ -n "$(saver_window)" ]
stop_saver
stop_pid "$GRABBER"
stop_pid "$OTHER_PID"
