#!/usr/bin/env bash
# The password under Wine: set through quendrik.scr /c and Change Password
# with xdotool, it is stored with the same bytes as the Linux build stores
# for it, in the user's own folder (%APPDATA%\Quendrik\control.ini) and not
# in the Windows folder; the unlock prompt of /s then rejects a wrong one
# with the notice and accepts it.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/wine.sh"
e2e_init
new_xvfb DPY 1024x768 || die "no Xvfb"
wine_init

PASSWORD=tulip42
WRONG=daisy17
INI=$(wine_appdata)/Quendrik/control.ini

gone_pid() { ! kill -0 "$1" 2>/dev/null; }
# The program's windows by their captions.
shown() { DISPLAY=$DPY xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | wc -l; }
shows() { [ "$(shown "$1")" -ge "$2" ]; }
hides() { [ "$(shown "$1")" = 0 ]; }
keys() { DISPLAY=$DPY xdotool "$@"; }
# Without a window manager the keyboard follows the pointer: it is put on
# the window of that caption.
point_at() { keys mousemove --window "$(DISPLAY=$DPY xdotool search --onlyvisible --name "^$1\$" | head -n 1)" 20 20; }
# The stored password's bytes, as hex pairs.
stored_hex() { tr -d '\r' <"$1" | sed -n 's/^Password=//p' | tr -d '\n' | od -An -tx1 | tr -s ' \n' ' ' | sed 's/^ //;s/ $//'; }

# --- Setting it, as a user does -----------------------------------------
wine_start CONF "$DPY" /c
wait_for 30 shows "Corvenna Saver" 1 || die "the configuration dialog did not come up"
# Alt+P ticks "Password Protected", Alt+S opens Change Password, whose
# focus is in "New Password"; Tab leads to "Retype New Password".
point_at "Corvenna Saver"
keys sleep 0.3 key alt+p sleep 0.3 key alt+s
wait_for 10 shows "Change Password" 1 || die "Set Password did not open Change Password"
point_at "Change Password"
keys sleep 0.3 type --delay 50 "$PASSWORD"
keys key Tab sleep 0.2 type --delay 50 "$PASSWORD"
keys sleep 0.3 key Return
wait_for 10 hides "Change Password" || fail "Change Password did not close on Enter"
point_at "Corvenna Saver"
keys sleep 0.3 key Return
within 10 gone_pid "$CONF" || fail "OK did not end the configuration dialog"

check "the settings are in the user's own folder ($INI)" [ -f "$INI" ]
check "and not in the prefix's Windows folder" [ ! -e "$WINEPREFIX/drive_c/windows/control.ini" ]
log "control.ini: $(tr -d '\r' <"$INI" | tr '\n' ' ')"
check "protection is on" grep -q '^PWProtected=1' "$INI"

# The Linux build, with the same keys on its headless display.
cat >"$E2E_TMP/linux.input" <<IN
500 keydown 0x12
520 key 0x50
540 keyup 0x12
800 keydown 0x12
820 key 0x53
840 keyup 0x12
IN
t=1200
for ((i = 0; i < 2; i++)); do
    for ((k = 0; k < ${#PASSWORD}; k++)); do
        printf '%d key 0x%02X\n' "$t" "'$(tr a-z A-Z <<<"${PASSWORD:k:1}")" >>"$E2E_TMP/linux.input"
        t=$((t + 50))
    done
    ((i == 0)) && echo "$t key 0x09" >>"$E2E_TMP/linux.input" && t=$((t + 100))
done
printf '%d key 0x0D\n%d key 0x0D\n' "$((t + 200))" "$((t + 600))" >>"$E2E_TMP/linux.input"
QUENDRIK_DRIVER=headless QUENDRIK_INPUT="$E2E_TMP/linux.input" "$QUENDRIK_BIN" /c >"$E2E_TMP/linux.log" 2>&1
linux=$(stored_hex "$QUENDRIK_WINDIR/control.ini")
wine=$(stored_hex "$INI")
check "the Linux build stored a password ($linux)" [ -n "$linux" ]
check "Wine's build stored the same bytes ($wine)" [ "$wine" = "$linux" ]

# --- The unlock prompt ----------------------------------------------------
wine_start SAVER "$DPY" /s
sleep 2
keys mousemove 500 400 sleep 0.2 key x
wait_for 10 shows Vorimble 1 || die "a key did not bring the unlock prompt"
point_at Vorimble
keys sleep 0.3 type --delay 50 "$WRONG"
keys key Return
# The notice comes after the pause, over the prompt: two windows of that caption.
wait_for 10 shows Vorimble 2 || fail "a wrong password brought no notice"
check "the saver runs on under the notice" kill -0 "$SAVER"
keys key Return
wait_for 10 hides Vorimble || fail "the notice and the prompt did not go"
check "the saver runs on after a wrong password" kill -0 "$SAVER"
keys sleep 0.5 key x
wait_for 10 shows Vorimble 1 || die "a key did not bring the prompt again"
point_at Vorimble
keys sleep 0.3 type --delay 50 "$PASSWORD"
keys key Return
within 10 gone_pid "$SAVER" || fail "the right password did not end the saver"
finish
