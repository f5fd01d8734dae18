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

# What `make run` installs (scripts/setup.sh run) brings every library the
# program links: each one's package (dpkg -S) is on that list or among
# what it depends on.
need ldd dpkg apt-cache
run_list=$(bash -c 'eval "$(sed -n "/^run_packages=(/,/^)/p" "$1")"; echo "${run_packages[@]}"' _ \
    "$(dirname "$0")/../../scripts/setup.sh")
[[ -n "$run_list" ]] || fail "no run_packages list in scripts/setup.sh"
# shellcheck disable=SC2086
brought=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
    --no-enhances $run_list 2>/dev/null | grep -v '^ ' | sort -u)
missing=""
libraries=0
for lib in $(ldd "$QUENDRIK_BIN" | awk '$2 == "=>" && $3 ~ /^\// { print $3 }'); do
    # Debian 12 keeps libraries in /usr/lib and names them /lib too.
    owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null || dpkg -S "$lib" 2>/dev/null ||
        dpkg -S "/usr$(readlink -f "$lib")" 2>/dev/null)
    pkg=${owner%%:*}
    pkg=${pkg%%,*}
    libraries=$((libraries + 1))
    [[ -n "$pkg" ]] && grep -qx "$pkg" <<<"$brought" || missing+=" $lib (${pkg:-no package})"
done
log "$libraries libraries linked"
check "every library the program links comes with scripts/setup.sh run:${missing:- yes}" [ -z "$missing" ]
finish
