#!/usr/bin/env bash
# The install rules: `cmake --install` of this build into a scratch DESTDIR
# gives a tree that works where it lies, run from another folder: the
# program finds its help file from its own place, the manual page renders
# cleanly, and the XScreenSaver and desktop entries are what their hosts
# accept.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/installed.sh"
e2e_init
need cmake man python3 desktop-file-validate identify
start_xvfb

build_dir=$(dirname "$QUENDRIK_BIN")
prefix=/opt/quendrik-test
dest="$E2E_TMP/dest"
if ! DESTDIR="$dest" cmake --install "$build_dir" --prefix "$prefix" >"$E2E_TMP/install.log" 2>&1; then
    sed 's/^/    /' "$E2E_TMP/install.log"
    die "cmake --install failed"
fi
check "nothing was installed outside DESTDIR" [ ! -e "$prefix" ]
check_installed "$dest" "$prefix"
finish
