#!/usr/bin/env python3
"""Checks what each layer of the platform includes.

The build gives every layer an include path with only the layers it may see,
but a header under /usr/include is found from any file whatever its include
path (<SDL2/SDL.h>, <xcb/xcb.h>, <png.h>), and a quoted include is looked up
beside the file first.  So this check refuses, in whatever spelling:

  - an include of SDL, xcb, Xlib, xkbcommon, FreeType, fontconfig or libpng
    in a file of a layer that does not own that library;
  - an include that climbs (..) out of the includer's own layer, and one by
    an absolute path;
  - a quoted include found beside the file that belongs to another layer
    (the drivers share platform/display/);
  - an include through a macro, which cannot be checked, except FreeType's
    own FT_..._H macros in the layer that owns FreeType;
  - in the program, an include of a platform layer's header by the name the
    layers see it by (base/..., gdi/..., ...): the program sees the API
    header alone;
  - in platform/base, which every layer sees, an include of anything of the
    platform but its own headers and the API header, and a file that is no
    header: it is built into no library of its own.

    check_layers.py [ROOT]     ROOT: the source tree (default: this tree)

Prints one line per refused include, "FILE:LINE: why", and exits 1 if there
is any; exits 0 with no output otherwise.
"""
import os
import posixpath
import re
import sys

# The folders whose files make the program and the platform.
SCANNED = ("platform", "skeleton", "quendrik", "password")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".tpp")

# library -> (what the message calls the owner, a test of a repository path)
OWNERS = {
    "SDL": ("platform/display/sdl*", lambda p: p.startswith("platform/display/sdl")),
    "xcb": ("platform/display/x11* and platform/guardian/",
            lambda p: p.startswith("platform/display/x11") or p.startswith("platform/guardian/")),
    "FreeType": ("platform/gdi/", lambda p: p.startswith("platform/gdi/")),
    "fontconfig": ("platform/gdi/", lambda p: p.startswith("platform/gdi/")),
    "libpng": ("platform/display/record*", lambda p: p.startswith("platform/display/record")),
}
OWNERS["Xlib"] = OWNERS["xcb"]
OWNERS["xkbcommon"] = OWNERS["xcb"]

# The drivers and the recorder share platform/display/; a file's name says
# which of them it belongs to.
DISPLAY_PARTS = (("sdl", "drv_sdl"), ("x11", "drv_x11"), ("headless", "drv_headless"),
                 ("script", "drv_headless"), ("record", "record"))
PROGRAM_DIRS = ("skeleton", "quendrik", "password")
# The folders of platform/ that layers include by name (the API header's
# folder, platform/include, is on every include path under no name).
PLATFORM_ROOTS = ("base", "display", "gdi", "guardian", "kernel", "startup", "user")
API_HEADERS = ("windows.h", "winconst.h")
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".tpp")


def layer_of(path):
    """The layer a repository-relative path belongs to."""
    parts = path.split("/")
    if parts[0] == "platform" and len(parts) >= 3:
        if parts[1] == "display" and len(parts) == 3:
            for prefix, layer in DISPLAY_PARTS:
                if parts[2].startswith(prefix):
                    return layer
            return "display"
        return parts[1]
    if parts[0] == "platform" and len(parts) == 2:
        return "platform"
    if parts[0] in PROGRAM_DIRS:
        return "program"
    return parts[0]


def library_of(name):
    """The external library a header name belongs to, or None."""
    comps = [c.lower() for c in name.split("/") if c not in ("", ".")]
    if not comps:
        return None
    dirs, base = comps[:-1], comps[-1]
    if any(d in ("sdl", "sdl2", "sdl3") for d in dirs) or re.fullmatch(r"sdl\d?(_\w+)?\.h", base):
        return "SDL"
    if "xcb" in dirs or re.fullmatch(r"xcb\w*\.h", base):
        return "xcb"
    if "xkbcommon" in dirs or base.startswith("xkbcommon"):
        return "xkbcommon"
    if "x11" in dirs or base in ("xlib.h", "xutil.h"):
        return "Xlib"
    if any(d in ("freetype", "freetype2") for d in dirs) or base in ("ft2build.h", "freetype.h"):
        return "FreeType"
    if "fontconfig" in dirs or base == "fontconfig.h":
        return "fontconfig"
    if any(re.fullmatch(r"libpng\d*", d) for d in dirs) or base in ("png.h", "pngconf.h", "pnglibconf.h"):
        return "libpng"
    return None


INCLUDE_SO_FAR = re.compile(r"^\s*(?:#|%:)\s*(?:include_next|include|import)\s*$")


def logical_lines(text):
    """The text as the preprocessor sees its directives: line splices joined,
    comments blanked, the digraph and trigraph of '#' spelled '#'.  Yields
    (number of the line it starts on, logical line)."""
    text = text.replace("\r\n", "\n").replace("??=", "#").replace("??/\n", "\\\n")
    line, start = [], 1
    physical = 1
    state = None          # None, "block", "line", or the quote character of a literal
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "\\" and i + 1 < n and text[i + 1] == "\n":
            physical += 1
            i += 2
            continue
        if c == "\n":
            physical += 1
            if state == "block":
                i += 1
                continue
            state = None
            yield start, "".join(line)
            line, start = [], physical
            i += 1
            continue
        if state is None:
            if text.startswith("/*", i):
                state = "block"
                line.append(" ")
                i += 2
                continue
            if text.startswith("//", i):
                state = "line"
                i += 2
                continue
            if c in "\"'":
                state = c
            elif c == "<" and INCLUDE_SO_FAR.match("".join(line)):
                state = ">"       # a header name: "//" and "/*" in it are no comments
            line.append(c)
        elif state == "block":
            if text.startswith("*/", i):
                state = None
                i += 2
                continue
        elif state == "line":
            pass
        elif state == ">":
            if c == ">":
                state = None
            line.append(c)
        else:
            if c == "\\" and i + 1 < n:
                line.append(text[i:i + 2])
                i += 2
                continue
            if c == state:
                state = None
            line.append(c)
        i += 1
    if line:
        yield start, "".join(line)


# `#` (or its digraph %:) then include, include_next or import, then the
# operand: "name", <name>, or anything else (a macro).
DIRECTIVE = re.compile(r"^\s*(?:#|%:)\s*(include_next|include|import)\b\s*(.*)$")


def includes(text):
    """Yields (line, kind, name) for every include: kind is '"', '<' or 'macro'."""
    for lineno, line in logical_lines(text):
        m = DIRECTIVE.match(line)
        if not m:
            continue
        operand = m.group(2).strip()
        if operand.startswith('"'):
            end = operand.find('"', 1)
            yield lineno, '"', operand[1:end if end > 0 else None].strip()
        elif operand.startswith("<"):
            end = operand.find(">")
            yield lineno, "<", operand[1:end if end > 0 else None].strip()
        else:
            yield lineno, "macro", operand


def check_file(root, rel, problems):
    with open(os.path.join(root, rel), "rb") as f:
        text = f.read().decode("latin-1")
    layer = layer_of(rel)
    here = posixpath.dirname(rel)
    if layer == "base" and not rel.endswith(HEADER_SUFFIXES):
        problems.append(f"{rel}:1: is no header, and platform/base holds headers only, built into no library")
    for lineno, kind, name in includes(text):
        where = f"{rel}:{lineno}"
        spelled = f'"{name}"' if kind == '"' else f"<{name}>" if kind == "<" else name
        if kind == "macro":
            if re.fullmatch(r"FT_\w+_H", name):
                if not OWNERS["FreeType"][1](rel):
                    problems.append(f"{where}: includes {spelled} (FreeType), which only {OWNERS['FreeType'][0]} may")
            else:
                problems.append(f"{where}: includes through the macro {spelled or '(nothing)'}, which cannot be checked")
            continue
        norm = name.replace("\\", "/")
        lib = library_of(posixpath.normpath(norm) if norm else norm)
        if lib and not OWNERS[lib][1](rel):
            problems.append(f"{where}: includes {spelled} ({lib}), which only {OWNERS[lib][0]} may")
            continue
        if norm.startswith("/"):
            problems.append(f"{where}: includes {spelled} by an absolute path")
            continue
        comps = norm.split("/")
        if ".." in comps:
            target = posixpath.normpath(posixpath.join(here, norm)) if kind == '"' else None
            if target is None or target.startswith("..") or layer_of(target) != layer:
                whose = layer_of(target) if target and not target.startswith("..") else "outside the tree"
                problems.append(f"{where}: includes {spelled}, which climbs out of {layer} into {whose}")
            continue
        first = comps[0] if len(comps) > 1 else None
        if layer == "program" and first in PLATFORM_ROOTS:
            problems.append(f"{where}: includes {spelled}, a header of platform/{first}, which the program does not see")
            continue
        if layer == "base" and kind == '"' and first != "base" and norm not in API_HEADERS and \
                not os.path.isfile(os.path.join(root, here, norm)):
            problems.append(f"{where}: includes {spelled}, but platform/base, which every layer sees, may include "
                            "only its own headers and the API header")
            continue
        if kind == '"':
            beside = posixpath.normpath(posixpath.join(here, norm))
            if os.path.isfile(os.path.join(root, beside)) and layer_of(beside) != layer:
                problems.append(f"{where}: includes {spelled}, found beside it in {layer_of(beside)}, not {layer}")


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = []
    for top in SCANNED:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for fn in sorted(filenames):
                if fn.endswith(SOURCE_SUFFIXES):
                    rel = os.path.relpath(os.path.join(dirpath, fn), root).replace(os.sep, "/")
                    check_file(root, rel, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
