#!/usr/bin/env python3
"""The build-targets table's check against fixture trees: every tree holds
this tree's CMakeLists.txt files and ARCHITECTURE.md, with the change its
row makes; the checker must say the messages given (each a part of its
line), in order, and nothing else."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CHECKER = os.path.join(REPO, "scripts", "check_architecture.py")


def edit(old, new):
    """A change to a file of the fixture: `old` replaced by `new`, which
    must be there."""
    def change(text):
        assert old in text, f"the fixture lacks {old!r}"
        return text.replace(old, new, 1)
    return change


GDI_ROW = "| gdi | platform/gdi/ | base kernel gdi | libdl (FreeType's and fontconfig's headers only: they are loaded at the first text) |"
SDL_ROW = "| drv_sdl | platform/display/sdl/ | base display/display.h display/drivers.h display/sdl |"

# (what the row shows, {file: a change to it, text, or None to remove it}, the messages)
CASES = [
    ("this tree's table and declarations", {}, []),
    ("the table sees what the declaration does not",
     {"ARCHITECTURE.md": edit(SDL_ROW, SDL_ROW.replace("display/sdl |", "display/sdl display/x11/driver.h |"))},
     ["drv_sdl sees base display/display.h display/drivers.h display/sdl display/x11/driver.h here, "
      "base display/display.h display/drivers.h display/sdl in platform/display/sdl/CMakeLists.txt:"]),
    ("the declaration sees what the table does not",
     {"platform/display/sdl/CMakeLists.txt": edit("display/sdl\n", "display/sdl display/xkb/keys.h\n")},
     ["drv_sdl sees base display/display.h display/drivers.h display/sdl here, "
      "base display/display.h display/drivers.h display/sdl display/xkb/keys.h in"]),
    ("the same sees in another order",
     {"ARCHITECTURE.md": edit(SDL_ROW, "| drv_sdl | platform/display/sdl | display/sdl display/drivers.h display/display.h base |")},
     []),
    ("a folder that disagrees",
     {"ARCHITECTURE.md": edit("| record | platform/record/ |", "| record | platform/display/ |")},
     ["record's folder is platform/display/ here, platform/record/ in platform/record/CMakeLists.txt:"]),
    ("the build makes a target's sources",
     {"ARCHITECTURE.md": edit("| entry_table | - |", "| entry_table | resources/ |")},
     ["entry_table's folder is resources/ here, - in CMakeLists.txt:"]),
    ("a declared target without a row",
     {"ARCHITECTURE.md": edit("| display_xkb |", "| drv_vnc |")},
     ["the table has a row for drv_vnc, which no CMakeLists.txt declares",
      "the table has no row for display_xkb, declared in platform/display/xkb/CMakeLists.txt:"]),
    ("two rows for one target",
     {"ARCHITECTURE.md": edit(GDI_ROW, GDI_ROW + "\n" + GDI_ROW)}, ["a second row for gdi (the first is line "]),
    ("no table", {"ARCHITECTURE.md": "# Architecture\n\n## Build targets\nNone yet.\n"},
     ['ARCHITECTURE.md: has no table under "## Build targets"']),
]


def fixture_files():
    """This tree's files that the checker reads: ARCHITECTURE.md and the
    CMakeLists.txt files of the top folder and platform/."""
    files = {rel: os.path.join(REPO, rel) for rel in ("ARCHITECTURE.md", "CMakeLists.txt")}
    for dirpath, _, filenames in os.walk(os.path.join(REPO, "platform")):
        if "CMakeLists.txt" in filenames:
            full = os.path.join(dirpath, "CMakeLists.txt")
            files[os.path.relpath(full, REPO).replace(os.sep, "/")] = full
    return files


def run(changes):
    with tempfile.TemporaryDirectory(prefix="quendrik-architecture-") as root:
        tree = {}
        for rel, full in fixture_files().items():
            with open(full, encoding="utf-8") as f:
                tree[rel] = f.read()
        for rel, change in changes.items():
            tree[rel] = change(tree[rel]) if callable(change) else change
        for rel, text in tree.items():
            if text is None:
                continue
            full = os.path.join(root, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return p.returncode, p.stdout


def main():
    failures = 0
    for what, changes, want in CASES:
        rc, out = run(changes)
        lines = out.splitlines()
        ok = rc == (1 if want else 0) and len(lines) == len(want) and all(w in l for w, l in zip(want, lines))
        if not ok:
            failures += 1
            print(f"FAIL {what}\n  wanted: {want!r}\n  got (exit {rc}): {out!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
