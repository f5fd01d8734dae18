# Checks of an installed tree, shared by the tests that install (into a
# scratch DESTDIR) and that unpack the Debian package.  Source after lib.sh.
#
#   check_installed ROOT PREFIX    ROOT/PREFIX holds bin/, libexec/, share/

# man_warnings PAGE: what man says on standard error while it formats the
# page, with every warning groff can give turned on.
man_warnings() {
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=all -l "$1" 2>&1 >/dev/null
}

# The XScreenSaver description: well-formed XML whose <screensaver> names
# the program, its command's switches, and each option's switch and default.
xml_command() {
    python3 - "$1" <<'EOF'
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
words = [root.tag, root.get("name")]
words += [c.get("arg") for c in root.iter("command")]
words += ["%s=%s" % (n.get("arg"), n.get("default")) for n in root.iter("number")]
print(" ".join(words))
EOF
}

# png_size FILE: "W H" of a PNG.
png_size() {
    identify -format '%w %h' "$1" 2>/dev/null
}

# The help viewer opens at the top right of the screen, 460 pixels wide; a
# message box (the one that says help could not be started) sits in the
# middle of its owner.
help_window_shown() {
    local id x y w h
    for id in $(xdotool search --onlyvisible --pid "$SAVER_PID" 2>/dev/null); do
        read -r x y w h < <(window_geometry "$id")
        [[ "$w" == 460 && $((x + w)) -ge 1000 && "$y" -lt 100 ]] && return 0
    done
    return 1
}

# help_from_elsewhere BIN: runs BIN /c from a folder of its own, with a
# settings folder that has no help file, and presses Help in the
# change-password dialog.  The help file must be found from BIN's place.
help_from_elsewhere() {
    local bin=$1 elsewhere="$E2E_TMP/elsewhere" saved_bin=$QUENDRIK_BIN saved_windir=$QUENDRIK_WINDIR
    mkdir -p "$elsewhere/settings"
    [[ -n "${E2E_HELP_IN_SETTINGS:-}" ]] && cp "$E2E_HELP_IN_SETTINGS" "$elsewhere/settings/"
    export QUENDRIK_WINDIR="$elsewhere/settings"
    QUENDRIK_BIN=$bin
    pushd "$elsewhere" >/dev/null || die "cannot enter $elsewhere"
    start_saver /c
    popd >/dev/null || die "cannot leave $elsewhere"
    wait_window
    # Alt+P ticks "Password Protected", which enables "Set Password..."
    # (Alt+S); in the change-password dialog Alt+H is Help.
    xdotool key alt+p
    sleep 0.2
    xdotool key alt+s
    wait_for 5 shows_windows 2 || fail "Set Password did not open the change-password dialog"
    xdotool key alt+h
    if wait_for 5 shows_windows 3; then
        screenshot "$E2E_TMP/help.png"
        check "Help opens the help viewer (top right, 460 wide), not a message box" help_window_shown
    else
        fail "Help opened no window"
    fi
    stop_saver
    QUENDRIK_BIN=$saved_bin
    export QUENDRIK_WINDIR=$saved_windir
}

check_installed() {
    local root=$1 prefix=$2
    local top="$root$prefix"
    log "checking the tree under $top"
    check "bin/quendrik is an executable" test -x "$top/bin/quendrik"
    check "the help file is in share/quendrik" test -f "$top/share/quendrik/control.hlp"
    check "the hack is in libexec/xscreensaver" test -x "$top/libexec/xscreensaver/quendrik"

    local page
    page=$(ls "$top"/share/man/man6/quendrik.6* 2>/dev/null | head -n 1)
    if [[ -n "$page" ]]; then
        local warnings
        warnings=$(man_warnings "$page")
        [[ -z "$warnings" ]] || log "man says: $warnings"
        check "man -l renders the page without warnings" [ -z "$warnings" ]
        check "the page tells the switches, exit codes, variables and hosts" \
            bash -c 'text=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$1" 2>/dev/null | tr "\n" " " | tr -s " ")
                for w in "/s, -s, s" "/c, -c, c" "EXIT STATUS" QUENDRIK_DRIVER QUENDRIK_WINDIR QUENDRIK_RECORD \
                    QUENDRIK_CLOCK QUENDRIK_INPUT QUENDRIK_HEADLESS_LIMIT QUENDRIK_SCREEN control.ini \
                    "20 characters" XScreenSaver "--transfer-sleep-lock" xautolock xsecurelock; do
                    grep -qF -- "$w" <<<"$text" || { echo "missing: $w"; exit 1; }
                done' _ "$page"
    else
        fail "no manual page in share/man/man6"
    fi

    local xml="$top/share/xscreensaver/config/quendrik.xml"
    check "the XScreenSaver description parses as XML: quendrik -root, -delay at the saver's own 50 ms" \
        [ "$(xml_command "$xml" 2>&1)" = "screensaver quendrik -root -delay %=50000" ]

    local desktop="$top/share/applications/quendrik.desktop"
    check "desktop-file-validate accepts the desktop entry" desktop-file-validate "$desktop"
    check "the entry runs the configuration dialog" grep -qx 'Exec=quendrik /c' "$desktop"
    check "the entry is under the settings" grep -qE '^Categories=(.*;)?Settings;' "$desktop"
    check "the entry names the theme icon quendrik" grep -qx 'Icon=quendrik' "$desktop"
    local size
    for size in 16 22 24 32 48 64 128 256; do
        check "the icon is a ${size}x${size} PNG in the hicolor theme" \
            [ "$(png_size "$top/share/icons/hicolor/${size}x${size}/apps/quendrik.png")" = "$size $size" ]
    done
    check "the hicolor theme holds no other size of the icon" \
        [ "$(cd "$top/share/icons/hicolor" && ls -d */apps/quendrik.png | sort -n | tr '\n' ' ')" = \
            "16x16/apps/quendrik.png 22x22/apps/quendrik.png 24x24/apps/quendrik.png 32x32/apps/quendrik.png 48x48/apps/quendrik.png 64x64/apps/quendrik.png 128x128/apps/quendrik.png 256x256/apps/quendrik.png " ]
    local icon="$top/share/icons/hicolor/32x32/apps/quendrik.png"
    check "the icon is the program's red face, with a transparent background" \
        bash -c '[ "$(convert "$1" -format "%[fx:p{0,0}.a]" info:)" = 0 ] &&
                 [ "$(convert "$1" -format "%[fx:int(255*p{16,19}.r)] %[fx:int(255*p{16,19}.g)]" info:)" = "255 0" ]' _ "$icon"
    for size in 64 128 256; do
        check "the ${size}x${size} icon is the 32x32 one enlarged $((size / 32))x, pixel for pixel" \
            bash -c '[ "$(convert "$1" -filter point -sample 32x32 png:- | compare -metric AE - "$2" null: 2>&1)" = 0 ]' \
            _ "$top/share/icons/hicolor/${size}x${size}/apps/quendrik.png" "$icon"
    done

    # The hack ignores the options it does not take, and runs the saver from
    # its own tree, even when started through a link from elsewhere.
    ln -sf "$top/libexec/xscreensaver/quendrik" "$E2E_TMP/hack-link"
    (cd / && QUENDRIK_DRIVER=sdl exec "$E2E_TMP/hack-link" -fps -install -visual default >"$E2E_TMP/saver.log" 2>&1) &
    SAVER_PID=$!
    wait_window
    check "the hack runs the installed quendrik whatever else it is given" \
        [ "$(readlink -f "/proc/$SAVER_PID/exe")" = "$(readlink -f "$top/bin/quendrik")" ]
    check "... with /s alone" [ "$(tr '\0' '\n' <"/proc/$SAVER_PID/cmdline" | tail -n +2)" = /s ]
    # The first face comes one interval after the window, later on a busy machine.
    hack_face() {
        screenshot "$E2E_TMP/hack.png"
        [ "$(face_pixels "$E2E_TMP/hack.png")" -gt 0 ]
    }
    check "the hack's saver shows the face" wait_for 5 hack_face
    stop_saver

    help_from_elsewhere "$top/bin/quendrik"
}
