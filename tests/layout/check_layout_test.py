#!/usr/bin/env python3
"""The layout check against fixture trees: every row is a small platform/
with the style file and a few sources, checked with the clang-format the
checker finds itself (version 14, which scripts/setup.sh installs) or with a
stand-in that says it is another version; the checker must report the files
given, or refuse with the message given."""
import os
import stat
import subprocess
import sys
import tempfile

TREE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECKER = os.path.join(TREE, "scripts", "check_layout.py")

# The platform's own style.
with open(os.path.join(TREE, "platform", ".clang-format")) as f:
    STYLE = f.read()
GOOD = "namespace kernel {\nint add(int a, int b)\n{\n    return a + b;\n}\n}  // namespace kernel\n"
BAD = "namespace kernel {\nint add(int a,int b){\n  return a+b;\n}\n}\n"


def stand_in(says):
    """A clang-format that answers --version with `says`, and finds nothing wrong."""
    return f"#!/bin/sh\nif [ \"$1\" = --version ]; then echo '{says}'; fi\nexit 0\n"


# (what, {file: text}, a stand-in's --version answer or None for the real one,
#  the files reported, or the start of the refusal)
CASES = [
    ("laid out as the style says", {"platform/.clang-format": STYLE, "platform/kernel/a.cpp": GOOD}, None, []),
    ("one file not laid out", {"platform/.clang-format": STYLE, "platform/kernel/a.cpp": GOOD,
                               "platform/gdi/b.h": BAD}, None, ["platform/gdi/b.h:2:"]),
    ("every kind of source is checked", {"platform/.clang-format": STYLE, "platform/a.c": BAD, "platform/b.hpp": BAD,
                                         "platform/c.inc": BAD}, None,
     ["platform/a.c:2:", "platform/b.hpp:2:", "platform/c.inc:2:"]),
    ("a folder whose own style file turns formatting off",
     {"platform/.clang-format": STYLE, "platform/include/.clang-format": "DisableFormat: true\n",
      "platform/include/windows.h": BAD}, None, []),
    ("what is no source is not checked", {"platform/.clang-format": STYLE, "platform/help/control.hlp": BAD,
                                          "platform/notes.txt": BAD}, None, []),
    ("only platform/ is checked", {"platform/.clang-format": STYLE, "skeleton/winmain.cpp": BAD,
                                   "tests/unit/x_test.cpp": BAD}, None, []),
    ("no style file", {"platform/kernel/a.cpp": GOOD}, None, "check_layout: there is no style file platform/.clang-format"),
    ("another version of clang-format", {"platform/.clang-format": STYLE, "platform/kernel/a.cpp": BAD},
     "Debian clang-format version 15.0.6", "check_layout: refusing to judge the layout: "),
    ("an older one", {"platform/.clang-format": STYLE}, "clang-format version 13.0.1",
     "check_layout: refusing to judge the layout: "),
    ("version 14 of another vendor is judged by", {"platform/.clang-format": STYLE, "platform/kernel/a.cpp": BAD},
     "Ubuntu clang-format version 14.0.0-1ubuntu1", []),
    ("a program that is no clang-format", {"platform/.clang-format": STYLE}, "gcc (Debian 12.2.0-14) 12.2.0",
     "check_layout: cannot tell which clang-format"),
]


def run(files, says):
    with tempfile.TemporaryDirectory(prefix="quendrik-layout-") as root:
        tree = os.path.join(root, "tree")
        for rel, text in files.items():
            full = os.path.join(tree, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        os.makedirs(tree, exist_ok=True)
        command = [sys.executable, CHECKER]
        if says is not None:
            program = os.path.join(root, "clang-format")
            with open(program, "w") as f:
                f.write(stand_in(says))
            os.chmod(program, stat.S_IRWXU)
            command += ["--clang-format", program]
        p = subprocess.run(command + [tree], capture_output=True, text=True)
        return p.returncode, p.stdout


def main():
    failures = 0
    for what, files, says, want in CASES:
        rc, out = run(files, says)
        lines = out.splitlines()
        if isinstance(want, str):
            ok = rc == 1 and len(lines) == 1 and lines[0].startswith(want)
        else:
            ok = rc == (1 if want else 0) and len(lines) == len(want) and all(
                line.startswith(w) and "not laid out as its style file says" in line for line, w in zip(lines, want))
        if not ok:
            failures += 1
            print(f"FAIL {what}\n  wanted: {want!r}\n  got (exit {rc}): {out!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
