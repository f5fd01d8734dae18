#!/usr/bin/env bash
# Every library the program links is installed by the short setup
# (`scripts/setup.sh run`, what `make run` and `make install` use): each one
# the executable names (its NEEDED entries), as ldd finds it, belongs to a
# Debian package that the short list names.  The sanitizers' own runtimes
# come with the compiler of an ASan build and are no library of the program.
source "$(dirname "$0")/lib.sh"
e2e_init
need ldd readelf dpkg-query
ROOT=$(cd "$(dirname "$0")/../.." && pwd)

mapfile -t short < <(bash "$ROOT/scripts/setup.sh" run --list)
((${#short[@]} > 0)) || die "scripts/setup.sh run --list printed nothing"
mapfile -t needed < <(readelf -d "$QUENDRIK_BIN" | sed -nE 's/.*\(NEEDED\).*\[(.*)\]$/\1/p')
((${#needed[@]} > 0)) || die "readelf found no library that $QUENDRIK_BIN links"
resolved=$(ldd "$QUENDRIK_BIN")

# package_of FILE: the package that installed FILE, under either of the
# names a merged /usr gives it, or under the name its links lead to.
package_of() {
    local f candidates=() real
    real=$(readlink -f "$1")
    for f in "$1" "$real"; do
        candidates+=("$f")
        case $f in
        /usr/lib/*) candidates+=("${f#/usr}") ;;
        /lib/*) candidates+=("/usr$f") ;;
        esac
    done
    local found
    for f in "${candidates[@]}"; do
        found=$(dpkg-query -S "$f" 2>/dev/null | head -n 1 | cut -d: -f1)
        [[ -n "$found" ]] && echo "$found" && return 0
    done
    return 1
}

for lib in "${needed[@]}"; do
    [[ $lib =~ ^lib(a|ub|l|t|hwa)san\. ]] && continue
    file=$(awk -v l="$lib" '$1 == l && $2 == "=>" { print $3 }' <<<"$resolved")
    if [[ -z "$file" || ! -e "$file" ]]; then
        fail "ldd does not find $lib"
        continue
    fi
    pkg=$(package_of "$file") || { fail "no package installed $file ($lib)"; continue; }
    check "$lib ($file) is of $pkg, which scripts/setup.sh run installs" \
        grep -qxF "$pkg" <(printf '%s\n' "${short[@]}")
done
finish
