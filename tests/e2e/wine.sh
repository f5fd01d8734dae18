# Helpers of the tests that run the Windows build under Wine (win_*.sh),
# sourced after lib.sh:
#
#   wine_init [NAME]           a Wine prefix of the test's own, made from the run's (QUENDRIK_WINE_TEMPLATE), and
#                              its wineserver, started here and stopped by its pid at the end (or by wine_stop)
#   wine_stop                  stops that wineserver, and with it every process of the prefix: the desktop
#                              keeps the size of the first display a server's processes showed on
#   wine_start VAR DPY ARGS... quendrik.scr ARGS under Wine on the X display DPY, in the background; VAR gets its
#                              pid, its output goes to $E2E_TMP/VAR.log
#   winpath PATH               the Windows name of a Unix path (Z:\...)
#   wine_appdata               the Unix path of the prefix user's %APPDATA%
#
# ctest passes QUENDRIK_SCR (build/win/quendrik.scr), QUENDRIK_PREVIEW_HOST (the test's Win32 window for /p)
# and QUENDRIK_WINE_TEMPLATE (the prefix e2e.wine_prefix made for the run, in the build folder).

# Files a prefix only reads: shared with the run's prefix by hard links.
WINE_SHARED='.*\.\(dll\|exe\|drv\|sys\|ocx\|cpl\|acm\|ax\|tlb\|ds\|nls\|vxd\|com\|dll16\|exe16\|drv16\|mod16\)$'

wine_env() {
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
}

wine_init() {
    need wine wineserver xdotool
    [[ -n "${QUENDRIK_SCR:-}" && -f "$QUENDRIK_SCR" ]] || die "QUENDRIK_SCR does not name quendrik.scr (got '${QUENDRIK_SCR:-}')"
    local template=${QUENDRIK_WINE_TEMPLATE:-}
    [[ -f "$template/system.reg" ]] || die "no Wine prefix at '$template' (e2e.wine_prefix makes it)"
    wine_env "$E2E_TMP/prefix${1:+-$1}"
    cp -al "$template" "$WINEPREFIX" || die "cannot copy the Wine prefix"
    # What a prefix may write is its own.
    (cd "$template" && find . -type f ! -iregex "$WINE_SHARED" -print0 |
        xargs -0 cp --parents --remove-destination -t "$WINEPREFIX") || die "cannot copy the Wine prefix"
    spawn WINESERVER_PID "$E2E_TMP/wineserver.log" wineserver -f -p
    log "Wine prefix $WINEPREFIX, wineserver $WINESERVER_PID"
}

wine_stop() {
    stop_pid "$WINESERVER_PID"
}

wine_start() {
    local var=$1 dpy=$2
    shift 2
    DISPLAY=$dpy spawn "$var" "$E2E_TMP/$var.log" wine "$QUENDRIK_SCR" "$@"
    log "started quendrik.scr $* under Wine on $dpy (pid ${!var})"
}

winpath() {
    printf 'Z:%s' "${1//\//\\}"
}

wine_appdata() {
    printf '%s/drive_c/users/%s/AppData/Roaming' "$WINEPREFIX" "$(id -un)"
}
