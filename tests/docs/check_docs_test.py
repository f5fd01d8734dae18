#!/usr/bin/env python3
"""The documentation check against fixture trees: every row is a small tree
(a few sources, scripts and a manual page) and the variables the checker
must report for it, those read with no entry in the manual page's
ENVIRONMENT section and those with an entry that nothing reads."""
import os
import re
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_docs.py")


def manual(*tags, files=()):
    """A manual page whose ENVIRONMENT section has one entry for each tag
    line given, and whose FILES section has one for each of `files`."""
    text = ".TH X 6\n.SH NAME\nx \\- y\n.SH ENVIRONMENT\nWhat the saver reads.\n"
    for tag in tags:
        text += f".TP\n{tag}\nWhat it means.\n"
    text += ".SH FILES\n"
    for tag in files:
        text += f".TP\n{tag}\nA file.\n"
    return text + ".SH SEE ALSO\n.BR x (1)\n"


HACK = "#!/bin/sh\n# Runs the saver.\nexec quendrik /s\n"

# (what the case shows, {file: text}, read without an entry, entry read nowhere)
CASES = [
    ("a clean tree",
     {"platform/kernel/config.cpp": 'const char* w = std::getenv("QUENDRIK_WINDIR");\n',
      "dist/quendrik.6": manual(".B QUENDRIK_WINDIR")}, set(), set()),
    ("a variable read but undocumented",
     {"platform/display/driver.cpp": 'auto d = std::getenv("QUENDRIK_DRIVER");\n',
      "dist/quendrik.6": manual()}, {"QUENDRIK_DRIVER"}, set()),
    ("a variable documented but read nowhere",
     {"platform/display/driver.cpp": "int x;\n",
      "dist/quendrik.6": manual(".B QUENDRIK_GONE")}, set(), {"QUENDRIK_GONE"}),
    ("both at once",
     {"platform/a.cpp": 'getenv("QUENDRIK_NEW");\n', "dist/quendrik.6": manual(".B QUENDRIK_OLD")},
     {"QUENDRIK_NEW"}, {"QUENDRIK_OLD"}),
    # the spellings of a read
    ("getenv without std::, and secure_getenv",
     {"platform/a.cpp": 'getenv ( "XDG_RUNTIME_DIR" );\nsecure_getenv("XSS_SLEEP_LOCK_FD");\n',
      "dist/quendrik.6": manual()}, {"XDG_RUNTIME_DIR", "XSS_SLEEP_LOCK_FD"}, set()),
    ("any name given to getenv, not only the families",
     {"platform/display/sdl.cpp": 'std::getenv("SDL_VIDEODRIVER");\n', "dist/quendrik.6": manual()},
     {"SDL_VIDEODRIVER"}, set()),
    ("a constant of a family's name counts, used or not",
     {"platform/guardian/protocol.h": 'constexpr const char* kDescriptorVariable = "QUENDRIK_GUARD_FD";\n',
      "dist/quendrik.6": manual()}, {"QUENDRIK_GUARD_FD"}, set()),
    ("getenv of a constant, in another file, of any name",
     {"platform/a.h": 'constexpr char kLocale[] = "LC_ALL";\n',
      "platform/b.cpp": "auto l = std::getenv(ns::kLocale);\n", "dist/quendrik.6": manual()}, {"LC_ALL"}, set()),
    ("a wrapper that hands its parameter to getenv",
     {"platform/kernel/config.cpp": 'const char* nonempty_env(const char* name)\n{\n    const char* v = std::getenv(name);\n'
      '    return v;\n}\nstd::string h = nonempty_env("HOME");\n',
      "dist/quendrik.6": manual(".B HOME")}, set(), set()),
    ("a wrapper's parameter is no constant of the same name elsewhere",
     {"platform/a.cpp": 'bool set(const char* name) { return std::getenv(name); }\n',
      "platform/b.cpp": 'void f() { const char name[] = "XWAYLAND"; }\n', "dist/quendrik.6": manual()}, set(), set()),
    ("other upper-case literals are no variables",
     {"platform/user/class.cpp": 'atom_add("BUTTON");\nconst char* s = "EDIT";\n', "dist/quendrik.6": manual()},
     set(), set()),
    ("comments read nothing",
     {"platform/a.cpp": '// std::getenv("QUENDRIK_OLD")\n/* "XDG_OLD"\n getenv("LANG") */ int x;\n',
      "dist/quendrik.6": manual(".B QUENDRIK_OLD")}, set(), {"QUENDRIK_OLD"}),
    ("a name inside a longer string is not a read",
     {"platform/a.cpp": 'puts("set QUENDRIK_WINDIR to a folder");\n', "dist/quendrik.6": manual()}, set(), set()),
    # what is scanned
    ("tests and bench read their own variables",
     {"tests/e2e/lib.sh": 'range=${E2E_DISPLAYS:-90 199}\nbin=$QUENDRIK_BIN\n',
      "bench/x.cpp": 'getenv("BENCH_DISPLAYS");\n', "platform/a.cpp": "int x;\n",
      "dist/quendrik.6": manual(".B E2E_DISPLAYS", ".B QUENDRIK_BIN")}, set(), {"E2E_DISPLAYS", "QUENDRIK_BIN"}),
    ("a script in dist reads $NAME and ${NAME}",
     {"dist/hack.in": '#!/bin/sh\nwid=$XSCREENSAVER_WINDOW\necho "${XDG_DATA_HOME:-x}"\n',
      "dist/quendrik.6": manual(".B XSCREENSAVER_WINDOW")}, {"XDG_DATA_HOME"}, set()),
    ("a script's comments, single quotes and escapes read nothing",
     {"dist/hack.in": "#!/bin/sh\n# drawn into $XSCREENSAVER_WINDOW\necho '$QUENDRIK_A' \\$QUENDRIK_B # $QUENDRIK_C\n",
      "dist/quendrik.6": manual()}, set(), set()),
    ("only the families count in a script",
     {"dist/hack.in": "#!/bin/sh\nexec $HOME/bin/x\n", "dist/quendrik.6": manual()}, set(), set()),
    ("files of dist that are no scripts, and the manual page itself, read nothing",
     {"dist/x.desktop": "Exec=quendrik $QUENDRIK_DRIVER\n", "dist/hack.in": HACK,
      "dist/quendrik.6": manual(files=[".I $XDG_CONFIG_HOME/quendrik"])}, set(), set()),
    # what is an entry
    ("an entry may name several variables",
     {"platform/a.cpp": 'getenv("LC_ALL"); getenv("LC_CTYPE"); getenv("LANG");\n'
      'nonempty("XDG_CONFIG_HOME");\n',
      "dist/quendrik.6": manual('.BR LC_ALL ", " LC_CTYPE ", " LANG', ".B XDG_CONFIG_HOME\\fR, \\fPHOME")},
     set(), {"HOME"}),
    (".TQ tags an entry too",
     {"platform/a.cpp": 'getenv("QUENDRIK_A"); getenv("QUENDRIK_B");\n',
      "dist/quendrik.6": manual(".B QUENDRIK_A\n.TQ\n.B QUENDRIK_B")}, set(), set()),
    ("an entry outside ENVIRONMENT does not count, nor a mention in an entry's text",
     {"platform/a.cpp": 'getenv("QUENDRIK_A"); getenv("QUENDRIK_B");\n',
      "dist/quendrik.6": manual(".B DISPLAY\nThe display; see QUENDRIK_B.", files=[".B QUENDRIK_A"])},
     {"QUENDRIK_A", "QUENDRIK_B"}, {"DISPLAY"}),
]

REPORT = re.compile(r"^dist/quendrik\.6(?::\d+)?: (\S+) (is read \(.*\) but has no entry in ENVIRONMENT|"
                    r"has an entry in ENVIRONMENT, but nothing in platform/ or dist/ reads it)$")

# Trees the checker must refuse as a whole: (what, files, the line it must print)
BROKEN = [
    ("no manual page", {"platform/a.cpp": "int x;\n"}, "dist/quendrik.6: cannot be read"),
    ("no ENVIRONMENT section", {"dist/quendrik.6": ".TH X 6\n.SH NAME\nx\n"}, "dist/quendrik.6: has no ENVIRONMENT section"),
]


def run(files):
    with tempfile.TemporaryDirectory(prefix="quendrik-docs-") as root:
        for rel, text in files.items():
            full = os.path.join(root, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="latin-1") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return p.returncode, p.stdout


def main():
    failures = 0
    for what, files, undocumented, unread in CASES:
        rc, out = run(files)
        got_undocumented, got_unread, strange = set(), set(), []
        for line in out.splitlines():
            m = REPORT.match(line)
            if not m:
                strange.append(line)
            elif m.group(2).startswith("is read"):
                got_undocumented.add(m.group(1))
            else:
                got_unread.add(m.group(1))
        want_rc = 1 if undocumented or unread else 0
        if rc != want_rc or strange or got_undocumented != undocumented or got_unread != unread:
            failures += 1
            print(f"FAIL {what}\n  wanted: exit {want_rc}, read without an entry {sorted(undocumented)}, "
                  f"an entry read nowhere {sorted(unread)}\n  got (exit {rc}): {out!r}")
    for what, files, want in BROKEN:
        rc, out = run(files)
        if rc != 1 or not out.startswith(want):
            failures += 1
            print(f"FAIL {what}\n  wanted: exit 1, {want!r}\n  got (exit {rc}): {out!r}")
    total = len(CASES) + len(BROKEN)
    print(f"{total - failures} of {total} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
