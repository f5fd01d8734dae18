#!/usr/bin/env bash
# Builds the Debian package with Debian's own tooling (debian/, debhelper),
# in a copy of the source tree under OUT, so that nothing is written beside
# the tree:
#
#   scripts/make_deb.sh [OUT]      OUT defaults to build-deb
#
# Leaves OUT/quendrik_VERSION_ARCH.deb, prints its path last, and runs
# lintian on it: the script fails when lintian reports an error.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
out=${1:-build-deb}
mkdir -p "$out"
out=$(cd "$out" && pwd)

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
tree="$out/quendrik-$version"
rm -rf "$tree"
mkdir -p "$tree"
# The tracked files and the new ones not ignored: what the next commit holds.
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            [[ -e "$f" || -L "$f" ]] && printf '%s\0' "$f"   # not the ones deleted since
        done | xargs -0 -r cp --parents -a -t "$tree")
else
    tar -C "$src" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi

echo "deb: building quendrik $version ($arch) in $tree; log in $out/build.log"
if ! (cd "$tree" && dpkg-buildpackage -b -us -uc -j"$(nproc)") >"$out/build.log" 2>&1; then
    tail -n 30 "$out/build.log"
    echo "deb: the package build failed; the full log is $out/build.log" >&2
    exit 1
fi
deb="$out/quendrik_${version}_${arch}.deb"
[[ -f "$deb" ]] || { echo "deb: dpkg-buildpackage made no $deb" >&2; exit 1; }

if command -v lintian >/dev/null; then
    lintian --tag-display-limit 0 "$deb" >"$out/lintian.log" 2>&1 || true
    errors=$(grep -c '^E: ' "$out/lintian.log" || true)
    warnings=$(grep -c '^W: ' "$out/lintian.log" || true)
    echo "deb: lintian: $errors error(s), $warnings warning(s) (see $out/lintian.log)"
    if ((errors > 0)); then
        grep '^E: ' "$out/lintian.log" >&2
        exit 1
    fi
fi
echo "$deb"
