#!/usr/bin/env python3
"""Checks that the manual page's ENVIRONMENT section and what the program
reads from its environment agree, both ways:

  - every variable that platform/ or dist/ reads has an entry there;
  - every variable that has an entry there is read by platform/ or dist/.

What counts as read:

  - in platform/ (C and C++ sources, comments left out): a name given to
    getenv, std::getenv or secure_getenv as a string literal, or as a
    constant whose value is one (`constexpr const char* kVar = "NAME"`), or
    given as a string literal to a function that hands its one parameter to
    getenv (a wrapper such as `nonempty_env("HOME")`); and any string
    literal that is a name of the program's families (QUENDRIK_*, XSS_*,
    XSCREENSAVER_*, XDG_*, WAYLAND_DISPLAY), however it reaches getenv;
  - in dist/ (the files that start with `#!`, comments left out): `$NAME`
    and `${NAME...` of those families.

An entry is the tag of a .TP (or .TQ) paragraph in ENVIRONMENT: every name
in it counts (`.BR LC_ALL ", " LANG` documents both).  The variables of the
tests and benchmarks are read by neither platform/ nor dist/, and so have no
entry there (the README has them).

    check_docs.py [--list] [ROOT]     ROOT: the source tree (default: this tree)

--list also prints every variable found, where it is read and its entry.

Prints one line per problem and exits 1 if there is any; exits 0 with no
output otherwise.
"""
import os
import re
import sys

MANUAL = "dist/quendrik.6"
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".tpp")
# The names that count as read wherever they stand as a string literal.
FAMILY = re.compile(r"(?:QUENDRIK|XSS|XSCREENSAVER|XDG)_[A-Z0-9_]+|WAYLAND_DISPLAY")
NAME = r"[A-Za-z_][A-Za-z0-9_]*"
VARIABLE = re.compile(r"[A-Z][A-Z0-9_]*")


def without_comments(text):
    """C or C++ text with its comments blanked (newlines kept, so line
    numbers hold) and its string and character literals left as they are."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def line_of(text, pos):
    return text.count("\n", 0, pos) + 1


def matching_brace(text, start):
    """The position after the brace that closes the one at `start`, string
    and character literals skipped; len(text) when there is none."""
    depth = 0
    i, n = start, len(text)
    while i < n:
        c = text[i]
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            i = j + 1
            continue
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return n


GETENV = r"\b(?:std\s*::\s*)?(?:secure_)?getenv\s*\(\s*"
GETENV_LITERAL = re.compile(GETENV + r'"(' + NAME + r')"\s*\)')
GETENV_IDENT = re.compile(GETENV + r"((?:" + NAME + r"\s*::\s*)*" + NAME + r")\s*\)")
CONSTANT = re.compile(r"\b(" + NAME + r")\s*(?:\[\s*\])?\s*(?:=|\{)\s*\"(" + NAME + r")\"")
ONE_PARAMETER = re.compile(r"\b(" + NAME + r")\s*\(\s*(?:const\s+)?char\s*(?:const\s*)?\*\s*(" + NAME + r")\s*\)"
                           r"\s*(?:const\s*)?(?:noexcept\s*)?\{")
LITERAL = re.compile(r'"(' + NAME + r')"')


def scan_platform(root, reads):
    """Adds to `reads` (name -> first place it is read) what platform/ reads."""
    files = []
    base = os.path.join(root, "platform")
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for fn in sorted(filenames):
            if fn.endswith(SOURCE_SUFFIXES):
                path = os.path.join(dirpath, fn)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                with open(path, "rb") as f:
                    files.append((rel, without_comments(f.read().decode("latin-1"))))

    # Constants that hold a name, and functions that hand their one
    # parameter to getenv, from every file: either may be used in another,
    # though a file's own constant comes first.  A wrapper's getenv of its
    # parameter reads no constant of that name.
    constants = {}
    own_constants = {}
    wrappers = set()
    parameters = []          # (file, start, end, name) of each wrapper's body
    for rel, text in files:
        for m in CONSTANT.finditer(text):
            constants.setdefault(m.group(1), m.group(2))
            own_constants.setdefault((rel, m.group(1)), m.group(2))
        for m in ONE_PARAMETER.finditer(text):
            start = m.end() - 1
            end = matching_brace(text, start)
            if re.search(GETENV + re.escape(m.group(2)) + r"\s*\)", text[start:end]):
                wrappers.add(m.group(1))
                parameters.append((rel, start, end, m.group(2)))

    def read(name, rel, text, pos):
        reads.setdefault(name, f"{rel}:{line_of(text, pos)}")

    for rel, text in files:
        for m in GETENV_LITERAL.finditer(text):
            read(m.group(1), rel, text, m.start())
        for m in GETENV_IDENT.finditer(text):
            ident = re.split(r"\s*::\s*", m.group(1))[-1]
            if any(f == rel and start < m.start() < end and p == ident for f, start, end, p in parameters):
                continue
            value = own_constants.get((rel, ident), constants.get(ident))
            if value:
                read(value, rel, text, m.start())
        for name in wrappers:
            for m in re.finditer(r"\b" + re.escape(name) + r'\s*\(\s*"(' + NAME + r')"\s*\)', text):
                read(m.group(1), rel, text, m.start())
        for m in LITERAL.finditer(text):
            if FAMILY.fullmatch(m.group(1)):
                read(m.group(1), rel, text, m.start())


SHELL_VARIABLE = re.compile(r"\$\{?(" + NAME + r")")


def shell_variables(line):
    """The names a line of shell expands: `$NAME` and `${NAME...`, outside
    single quotes and comments (a # that starts a word), not escaped."""
    names = []
    quote = None
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if quote == "'":
            if c == "'":
                quote = None
        elif c == "\\":
            i += 2
            continue
        elif c == "'" and not quote:
            quote = c
        elif c == '"':
            quote = None if quote else c
        elif c == "#" and not quote and (i == 0 or line[i - 1] in " \t;&|("):
            break
        elif c == "$":
            m = SHELL_VARIABLE.match(line, i)
            if m:
                names.append(m.group(1))
                i = m.end()
                continue
        i += 1
    return names


def scan_dist(root, reads):
    """Adds to `reads` what the scripts of dist/ read."""
    base = os.path.join(root, "dist")
    for dirpath, dirnames, filenames in os.walk(base):
        dirnames.sort()
        for fn in sorted(filenames):
            path = os.path.join(dirpath, fn)
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, "rb") as f:
                text = f.read().decode("latin-1")
            if not text.startswith("#!"):
                continue
            for number, line in enumerate(text.split("\n"), 1):
                if number == 1:
                    continue
                for name in shell_variables(line):
                    if FAMILY.fullmatch(name):
                        reads.setdefault(name, f"{rel}:{number}")


def roff_text(line):
    """What a line of roff shows, near enough to find names in it: a macro's
    name, quotes and escapes left out."""
    line = re.sub(r"^\.\s*[A-Za-z]+\s*", "", line)
    line = re.sub(r"\\f(?:\[[^\]]*\]|\(..|.)", "", line)
    line = re.sub(r"\\(?:\[[^\]]*\]|\(..|\*(?:\[[^\]]*\]|\(..|.))", " ", line)
    line = line.replace("\\-", "-").replace("\\&", "").replace("\\%", "").replace("\\c", "")
    line = re.sub(r"\\.", " ", line)
    return line.replace('"', " ")


def documented(root, problems):
    """The names with an entry in the manual page's ENVIRONMENT section:
    name -> its line.  None when there is no such section."""
    path = os.path.join(root, MANUAL)
    try:
        with open(path, "rb") as f:
            lines = f.read().decode("latin-1").split("\n")
    except OSError as e:
        problems.append(f"{MANUAL}: cannot be read ({e.strerror})")
        return None
    entries = {}
    inside = found = False
    tag_next = False
    for number, line in enumerate(lines, 1):
        m = re.match(r'^\.\s*SH\s+"?([^"]*)"?\s*$', line)
        if m:
            inside = m.group(1).strip().upper() == "ENVIRONMENT"
            found = found or inside
            tag_next = False
            continue
        if not inside:
            continue
        if re.match(r"^\.\s*(?:TP|TQ)\b", line):
            tag_next = True
            continue
        if tag_next:
            if re.match(r"^\.\s*(?:\\\"|PD\b)", line):
                continue
            for name in re.findall(NAME, roff_text(line)):
                if VARIABLE.fullmatch(name) and len(name) > 1:
                    entries.setdefault(name, number)
            tag_next = False
    if not found:
        problems.append(f"{MANUAL}: has no ENVIRONMENT section")
        return None
    return entries


def main(argv):
    args = argv[1:]
    listing = "--list" in args
    args = [a for a in args if a != "--list"]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = []
    reads = {}
    scan_platform(root, reads)
    scan_dist(root, reads)
    entries = documented(root, problems)
    if entries is not None:
        for name in sorted(reads):
            if name not in entries:
                problems.append(f"{MANUAL}: {name} is read ({reads[name]}) but has no entry in ENVIRONMENT")
        for name in sorted(entries):
            if name not in reads:
                problems.append(f"{MANUAL}:{entries[name]}: {name} has an entry in ENVIRONMENT, "
                                "but nothing in platform/ or dist/ reads it")
    if listing:
        for name in sorted(set(reads) | set(entries or {})):
            where = reads.get(name, "read nowhere")
            entry = f"{MANUAL}:{entries[name]}" if entries and name in entries else "no entry"
            print(f"{name}: {where}; {entry}")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
