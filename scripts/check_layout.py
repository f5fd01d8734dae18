#!/usr/bin/env python3
"""Checks that the platform's sources are laid out as platform/.clang-format
says, with clang-format in dry-run mode (`--dry-run --Werror`, each file
under the nearest style file: platform/include/ has one of its own that
turns formatting off).

The layout is clang-format 14's, the one scripts/setup.sh installs
(Debian 12's clang-format-14): another version lays the same style out
differently, so with any other the check refuses to judge and fails,
saying so.  It looks for clang-format-14, then clang-format, on PATH.

    check_layout.py [--clang-format PROGRAM] [ROOT]     ROOT: the source tree (default: this tree)

Prints one line per file that is not laid out so, "FILE:LINE: not laid out
as its style file says (N places)", LINE the first of them, and exits 1 if
there is any; exits 0 with no output otherwise.  `clang-format -i FILE`
lays a file out.
"""
import os
import re
import shutil
import subprocess
import sys

VERSION = 14
CANDIDATES = ("clang-format-14", "clang-format")
STYLE = "platform/.clang-format"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".tpp")
# "platform/x.cpp:12:5: error: code should be clang-formatted [-Wclang-format-violations]"
VIOLATION = re.compile(r"^(.+?):(\d+):\d+: (?:error|warning): code should be clang-formatted")


def refuse(why):
    print(f"check_layout: {why}")
    return 1


def main(argv):
    args = argv[1:]
    program = None
    if len(args) >= 2 and args[0] == "--clang-format":
        program, args = args[1], args[2:]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    if program is None:
        program = next((p for p in map(shutil.which, CANDIDATES) if p), None)
        if program is None:
            return refuse(f"clang-format {VERSION} is not installed (scripts/setup.sh installs clang-format-{VERSION})")
    try:
        version = subprocess.run([program, "--version"], capture_output=True, text=True).stdout
    except OSError as e:
        return refuse(f"cannot run {program}: {e.strerror}")
    m = re.search(r"clang-format version (\d+)\.(\d+)", version)
    if not m:
        return refuse(f"cannot tell which clang-format {program} is (it says {version.strip()!r})")
    if int(m.group(1)) != VERSION:
        return refuse(f"refusing to judge the layout: {program} is clang-format {m.group(1)}.{m.group(2)}, and the "
                      f"layout is clang-format {VERSION}'s, which lays the same style out differently "
                      f"(scripts/setup.sh installs clang-format-{VERSION})")
    if not os.path.isfile(os.path.join(root, STYLE)):
        return refuse(f"there is no style file {STYLE}")

    files = []
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, "platform")):
        dirnames.sort()
        for fn in sorted(filenames):
            if fn.endswith(SOURCE_SUFFIXES):
                files.append(os.path.relpath(os.path.join(dirpath, fn), root).replace(os.sep, "/"))
    if not files:
        return 0

    p = subprocess.run([program, "--dry-run", "--Werror", "--style=file", *files], cwd=root,
                       capture_output=True, text=True)
    first, count = {}, {}
    for line in p.stderr.splitlines():
        v = VIOLATION.match(line)
        if v:
            first.setdefault(v.group(1), int(v.group(2)))
            count[v.group(1)] = count.get(v.group(1), 0) + 1
    if p.returncode != 0 and not first:
        return refuse(f"{program} failed (exit {p.returncode}): {p.stderr.strip()[:500]}")
    for f in files:
        if f in first:
            places = f" ({count[f]} places)" if count[f] > 1 else ""
            print(f"{f}:{first[f]}: not laid out as its style file says{places}")
    return 1 if first else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
