#!/usr/bin/env bash
# The logical DPI is the server's Xft.dpi: below 120 the dialogs keep their
# 96-dpi size, from 120 up they grow by dpi/96, so at 192 dpi the unlock
# prompt is about twice as wide as at 96.  Which entry of the server's
# resource database names Xft.dpi is for the database's own rules to say.
source "$(dirname "$0")/lib.sh"
e2e_init
start_xvfb
need xrdb
protect_with tulip

prompt_box() {
    screenshot "$E2E_TMP/shot.png"
    BOX=$(foreign_box "$E2E_TMP/shot.png")
    [[ -n "$BOX" ]]
}

# prompt_size DPI: SIZE is "W H" of the unlock prompt with that Xft.dpi
# ("" when no prompt showed); "none" takes the setting away.  With
# --raw TEXT the server's resource database is that text, as it stands.
prompt_size() {
    if [[ $1 == none ]]; then
        xrdb -remove
    elif [[ $1 == --raw ]]; then
        xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "$(printf '%b' "$2")"
    else
        echo "Xft.dpi: $1" | xrdb -override
    fi
    start_saver /s
    wait_window
    xdotool key a
    SIZE=""
    if wait_for 5 prompt_box; then
        read -r _ _ w h <<<"$BOX"
        SIZE="$w $h"
    fi
    stop_saver
}

prompt_size 96
read -r w96 h96 <<<"$SIZE"
[[ -n "$w96" ]] || die "no prompt at 96 dpi"
log "at 96 dpi the prompt is $w96 x $h96"
prompt_size none
read -r w0 h0 <<<"$SIZE"
check "without Xft.dpi the prompt has its 96-dpi size ($w0 x $h0)" [ "$w0 $h0" = "$w96 $h96" ]
prompt_size 110
read -r w110 h110 <<<"$SIZE"
check "at 110 dpi the prompt keeps its 96-dpi size ($w110 x $h110)" [ "$w110 $h110" = "$w96 $h96" ]
prompt_size 192
read -r w192 h192 <<<"$SIZE"
# ratio A B: A/B in hundredths.
ratio() { echo $((100 * $1 / $2)); }
check "at 192 dpi the prompt is about twice as wide ($w192: $(ratio "${w192:-0}" "$w96")%)" \
    [ "$(ratio "${w192:-0}" "$w96")" -ge 180 -a "$(ratio "${w192:-0}" "$w96")" -le 220 ]
# Its height grows less: the caption bar and the frame are the platform's
# own sizes, not dialog units.
check "... and higher by more than half ($h192: $(ratio "${h192:-0}" "$h96")%)" \
    [ "$(ratio "${h192:-0}" "$h96")" -ge 150 -a "$(ratio "${h192:-0}" "$h96")" -le 220 ]
prompt_size 144
read -r w144 _ <<<"$SIZE"
check "at 144 dpi it is about one and a half times as wide ($w144: $(ratio "${w144:-0}" "$w96")%)" \
    [ "$(ratio "${w144:-0}" "$w96")" -ge 135 -a "$(ratio "${w144:-0}" "$w96")" -le 165 ]

# The database's own rules say what names Xft.dpi: not a longer name that
# begins with it, but a line indented by blanks, or a loose binding.
# Each row: the database | the dpi the prompt is sized for, as it is with
# plain Xft.dpi above.
declare -A width_at=([96]=$w96 [144]=$w144 [192]=$w192)
cases=(
    'Xft.dpiScale:\t192|96'
    'Xft.dpiScale:\t2\nXft.dpi:\t144|144'
    'Xcursor.size:\t24\n   Xft.dpi:\t192|192'
    '*dpi:\t144|144'
)
for row in "${cases[@]}"; do
    IFS='|' read -r text dpi <<<"$row"
    prompt_size --raw "$text"
    read -r w _ <<<"$SIZE"
    check "with the database '$text' the prompt is sized for $dpi dpi (${w:-no} wide, ${width_at[$dpi]} at $dpi)" \
        [ "${w:-0}" = "${width_at[$dpi]}" ]
done
finish
