#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Only what is missing is installed; without root the exact command to run
# is printed instead and the script fails, so `make` stops before a build
# that could not succeed.  apt waits up to 5 minutes for another apt or
# dpkg to let go of its lock.
#
#   scripts/setup.sh        everything: building, running, the tests, the benchmarks, the package
#   scripts/setup.sh run    what building the program and running it need (make run, make install)
#   ... --list              prints that list, one package a line, and installs nothing
set -euo pipefail

run_packages=(
    build-essential cmake pkg-config            # compiler and build system
    python3                                     # the layer check, which every build runs
    libsdl2-dev                                 # the sdl display driver
    libxcb1-dev libxcb-randr0-dev libxcb-xkb-dev libxcb-shm0-dev  # the x11 display driver
    libxcb-xrm-dev libxcb-icccm4-dev libxcb-ewmh-dev  # its resource database and window conventions
    libxau-dev                                  # the guardian reads the display's authorization
    libxkbcommon-dev libxkbcommon-x11-dev       # its keyboard layouts
    libwayland-dev libwayland-bin wayland-protocols  # the wayland display driver: client library, scanner, protocols
    libfreetype-dev libfontconfig1-dev          # text
    libpng-dev                                  # recorded frames
    # The libraries the program links (e2e.linked_packages checks them) or loads (text, recording), by name:
    libc6 libstdc++6 libgcc-s1
    libxcb1 libxcb-randr0 libxcb-xkb1 libxcb-shm0 libxcb-xrm0 libxcb-icccm4 libxcb-ewmh2 libxau6
    libxkbcommon0 libxkbcommon-x11-0 libfreetype6 libfontconfig1 libpng16-16
    libwayland-client0 libwayland-cursor0
    binutils-mingw-w64-x86-64                   # windres, the resource compiler
    fonts-liberation fonts-dejavu-core          # the platform's fonts
)
packages=("${run_packages[@]}"
    clang-format-14                             # the layout check, pinned: other versions lay out differently
    libgtest-dev libgmock-dev                   # unit tests
    libbenchmark-dev                            # benchmarks
    libcairo2-dev libpixman-1-dev               # 2-D graphics libraries
    xvfb xdotool imagemagick x11-utils          # end-to-end tests under a virtual X server
    x11-xserver-utils                           # xrandr: monitors that come and go under a lock
    xserver-xorg-core xserver-xorg-video-dummy  # end-to-end tests on two monitors
    x11-xkb-utils x11-xserver-utils             # keyboard layouts, monitors, xset
    xscreensaver xscreensaver-data              # a host for the saver, and popsquares, greynetic and munch for the benchmark
    xscreensaver-data-extra                     # hopalong, the benchmark's fourth peer
    openbox                                     # a window manager for the hostile-client tests
    libx11-dev libxss-dev libxdamage-dev        # the end-to-end probe and the benchmark's probe
    libxfixes-dev libxrandr-dev libxext-dev libxtst-dev  # libxtst: keys the guardian probe presses itself
    sway grim wtype                             # end-to-end tests on a real Wayland compositor, its screenshots and keys
    util-linux passwd                           # prlimit, setpriv and useradd for the unreadable-settings test
    libwlroots-dev wayland-protocols libwayland-dev  # the Wayland test compositor and probe (pixman above)
    sway swaylock grim wtype xwayland           # a real compositor and locker, screenshots and keys on Wayland
    debhelper dpkg-dev lintian                  # make deb, and the package's check
    g++-mingw-w64-x86-64 wine wine64            # the Windows build (make windows) and its tests under Wine
    man-db groff-base desktop-file-utils        # the installed manual page and desktop entry, checked
)
[[ "${1:-}" == run ]] && packages=("${run_packages[@]}") && shift
if [[ "${1:-}" == --list ]]; then
    printf '%s\n' "${packages[@]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [[ "$status" == installed ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
    exit 0
fi

if ((EUID != 0)); then
    echo "setup: these packages are missing: ${missing[*]}" >&2
    echo "setup: install them with:" >&2
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends ${missing[*]}" >&2
    exit 1
fi

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get -o DPkg::Lock::Timeout=300 update
apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}"
