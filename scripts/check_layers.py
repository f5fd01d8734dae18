#!/usr/bin/env python3
"""Checks what each layer of the platform includes.

A layer is a folder of platform/ whose CMakeLists.txt declares it,
quendrik_layer(NAME SOURCES ... SEES ... LINKS ...), and this check reads
those declarations, following add_subdirectory from the top CMakeLists.txt.
The build gives every layer an include root with only what it SEES, but a
header under /usr/include is found from any file whatever its include path
(<SDL2/SDL.h>, <xcb/xcb.h>, <png.h>), and a quoted include is looked up
beside the file first.  So this check refuses, in whatever spelling:

  - an include of a platform header (one under a folder of platform/ other
    than include/) that the includer's layer does not see;
  - an include of SDL, xcb, Xlib, xkbcommon, Wayland's client library or the
    client code made from a protocol, FreeType, fontconfig or libpng
    in a file outside the folders that own that library;
  - an include that climbs (..) out of the includer's own layer, and one by
    an absolute path;
  - a quoted include found beside the file that belongs to another layer
    (the drivers' folders lie inside display's);
  - an include through a macro, which cannot be checked, except FreeType's
    own FT_..._H macros in the layer that owns FreeType;
  - in the program, an include of a platform layer's header by the name the
    layers see it by (base/..., gdi/..., ...): the program sees the API
    header alone;
  - a source file of platform/ (include/ aside) that no layer's folder
    holds, and one to compile in a layer's folder that the layer's SOURCES
    do not take (a layer of headers alone, like platform/base, has none);
  - a layer declared anywhere but in its own folder, two layers with one
    folder, and a CMakeLists.txt of platform/ that no add_subdirectory
    reaches.

    check_layers.py [ROOT]     ROOT: the source tree (default: this tree)

Prints one line per refused include, "FILE:LINE: why", and exits 1 if there
is any; exits 0 with no output otherwise.
"""
import fnmatch
import os
import posixpath
import re
import sys

# The folders whose files make the program and the platform.
SCANNED = ("platform", "skeleton", "quendrik", "password")
SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx", ".h", ".hh", ".hpp", ".hxx", ".inc", ".ipp", ".tpp")
COMPILED_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")
PROGRAM_DIRS = ("skeleton", "quendrik", "password")

# library -> the folders whose files may include it
OWNERS = {
    "SDL": ("platform/display/sdl/",),
    "xcb": ("platform/display/x11/", "platform/guardian/"),
    "Xlib": ("platform/display/x11/", "platform/guardian/"),
    "xkbcommon": ("platform/display/x11/", "platform/display/xkb/", "platform/display/wayland/"),
    "wayland": ("platform/display/wayland/", "platform/guardian/"),
    "FreeType": ("platform/gdi/",),
    "fontconfig": ("platform/gdi/",),
    "libpng": ("platform/record/",),
}


def owns(lib, path):
    return any(path.startswith(folder) for folder in OWNERS[lib])


def owners(lib):
    return " and ".join(OWNERS[lib])


# ---- the declarations, read from the CMakeLists.txt files

# What the functions that declare a target are called, and the kind of
# target each declares: a layer of the platform (SEES under platform/) or a
# part of the program (SEES folders of the tree).
DECLARING = {"quendrik_layer": "layer", "program_part": "program"}


class Target:
    def __init__(self, name, kind, cmake, line, sources, sees, links):
        self.name, self.kind, self.cmake, self.line = name, kind, cmake, line
        self.sources, self.sees, self.links = sources, sees, links
        self.paths = []       # its sources (glob patterns among them) in the tree
        self.folder = None    # a layer's, that of its CMakeLists.txt; one declared in the top file (and a
                              # part of the program) has that of its sources, None when the build makes them all


def cmake_commands(text):
    """Yields (line, name, [(argument, quoted)]) for every command of a CMake
    file, comments left out."""
    i, n, line = 0, len(text), 1
    word = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
    bracket = re.compile(r"\[(=*)\[")

    def skip_comment(i, line):
        m = bracket.match(text, i + 1)
        end = text.find("]" + m.group(1) + "]", i) if m else text.find("\n", i)
        end = n if end < 0 else end + (len(m.group(0)) if m else 0)
        return end, line + text.count("\n", i, end)

    while i < n:
        c = text[i]
        if c == "#":
            i, line = skip_comment(i, line)
            continue
        m = word.match(text, i)
        if not m:
            line += c == "\n"
            i += 1
            continue
        start, name, j = line, m.group(0).lower(), m.end()
        while j < n and text[j] in " \t":
            j += 1
        if j >= n or text[j] != "(":
            i = j
            continue
        i, depth, args = j + 1, 0, []
        while i < n:
            c = text[i]
            if c in " \t\r\n":
                line += c == "\n"
                i += 1
            elif c == "#":
                i, line = skip_comment(i, line)
            elif c == "(":
                depth += 1
                i += 1
            elif c == ")":
                i += 1
                if depth == 0:
                    break
                depth -= 1
            elif c == '"':
                j, value = i + 1, []
                while j < n and text[j] != '"':
                    if text[j] == "\\" and j + 1 < n:
                        value.append(text[j + 1])
                        j += 2
                        continue
                    line += text[j] == "\n"
                    value.append(text[j])
                    j += 1
                args.append(("".join(value), True))
                i = j + 1
            else:
                m = bracket.match(text, i)
                if m:
                    end = text.find("]" + m.group(1) + "]", i)
                    end = n if end < 0 else end
                    args.append((text[m.end():end], True))
                    line += text.count("\n", i, end)
                    i = end + len(m.group(0))
                    continue
                j = i
                while j < n and text[j] not in " \t\r\n()#\"":
                    j += 1
                args.append((text[i:j], False))
                i = j
        yield start, name, args


# The tree's and the build's folders, as the expanded paths spell them.
SRC, BUILD = "\x00src", "\x00build"
VARIABLE = re.compile(r"\$\{([A-Za-z0-9_.+-]+)\}")


def expand(args, variables):
    """The arguments as CMake passes them on: variables replaced (those it
    does not know left as they are), unquoted ones split into lists."""
    values = []
    for text, quoted in args:
        text = VARIABLE.sub(lambda m: ";".join(variables.get(m.group(1), [m.group(0)])), text)
        values.extend([text] if quoted else [v for v in text.split(";") if v])
    return values


def in_tree(value, folder):
    """The repository-relative path a source spells, or None when the build
    makes it (or it is nowhere in the tree)."""
    if value.startswith(SRC):
        return posixpath.normpath(value[len(SRC):].lstrip("/") or ".")
    if value.startswith(BUILD) or value.startswith("/") or "${" in value or value.startswith("$<"):
        return None
    return posixpath.normpath(posixpath.join(folder, value))


def declarations(root, problems):
    """The targets the CMakeLists.txt files declare, from the top one down
    through add_subdirectory: name -> Target.  What is wrong with them goes
    to `problems`, and so does a CMakeLists.txt under platform/ that the build
    never reads."""
    targets, read = {}, set()

    def walk(folder, variables):
        cmake = posixpath.join(folder, "CMakeLists.txt")
        read.add(cmake)
        try:
            with open(os.path.join(root, cmake), encoding="utf-8") as f:
                text = f.read()
        except OSError:
            problems.append(f"{cmake}: cannot be read")
            return
        variables = dict(variables)
        here = SRC + ("/" + folder if folder else "")
        variables["CMAKE_CURRENT_SOURCE_DIR"] = [here]
        variables["CMAKE_CURRENT_BINARY_DIR"] = [BUILD + ("/" + folder if folder else "")]
        body = 0          # inside a function's or macro's definition
        for line, name, args in cmake_commands(text):
            if name in ("function", "macro"):
                body += 1
            elif name in ("endfunction", "endmacro"):
                body -= 1
            if body or name in ("endfunction", "endmacro"):
                continue
            values = expand(args, variables)
            if name == "set" and values:
                rest = values[1:]
                for stop in ("CACHE", "PARENT_SCOPE"):
                    rest = rest[:rest.index(stop)] if stop in rest else rest
                variables[values[0]] = rest
            elif name == "list" and len(values) >= 2 and values[0] == "APPEND":
                variables[values[1]] = variables.get(values[1], []) + values[2:]
            elif name == "file" and len(values) >= 2 and values[0] in ("GLOB", "GLOB_RECURSE"):
                patterns, k = [], 2
                while k < len(values):
                    if values[k] in ("LIST_DIRECTORIES", "RELATIVE"):
                        k += 2
                        continue
                    if values[k] not in ("CONFIGURE_DEPENDS", "FOLLOW_SYMLINKS"):
                        patterns.append(values[k] if values[k].startswith((SRC, BUILD, "/"))
                                        else here + "/" + values[k])
                    k += 1
                variables[values[1]] = patterns
            elif name == "add_subdirectory" and values:
                sub = in_tree(values[0], folder)
                if sub is not None and os.path.isfile(os.path.join(root, sub, "CMakeLists.txt")):
                    walk("" if sub == "." else sub, variables)
            elif name in DECLARING and values:
                lists = {"SOURCES": [], "SEES": [], "LINKS": []}
                current = None
                for v in values[1:]:
                    if v in lists:
                        current = v
                    elif current:
                        lists[current].append(v)
                t = Target(values[0], DECLARING[name], cmake, line, lists["SOURCES"], lists["SEES"], lists["LINKS"])
                where = f"{cmake}:{line}"
                if t.name in targets:
                    problems.append(f"{where}: declares {t.name} again (first in {targets[t.name].cmake})")
                    continue
                t.paths = [p for p in (in_tree(s, folder) for s in t.sources) if p is not None]
                folders = sorted({posixpath.dirname(p) for p in t.paths})
                targets[t.name] = t
                if len(folders) > 1:
                    problems.append(f"{where}: {t.name}'s sources lie in more than one folder: {', '.join(folders)}")
                    continue
                if t.kind == "layer" and folder:
                    if folders and folders[0] != folder:
                        problems.append(f"{where}: declares {t.name}, whose sources lie in {folders[0]}/; "
                                        f"a layer is declared in its own folder")
                        continue
                    t.folder = folder
                else:
                    t.folder = folders[0] if folders else None
                if t.kind == "layer" and t.folder is not None and not folder:
                    problems.append(f"{where}: declares {t.name}, whose sources lie in {t.folder}/; "
                                    f"a layer is declared in its own folder")
                for other in targets.values():
                    if other is not t and t.folder is not None and other.folder == t.folder:
                        problems.append(f"{where}: {t.name}'s folder {t.folder}/ is {other.name}'s already")

    walk("", {"CMAKE_SOURCE_DIR": [SRC], "PROJECT_SOURCE_DIR": [SRC],
              "CMAKE_BINARY_DIR": [BUILD], "PROJECT_BINARY_DIR": [BUILD]})
    if not os.path.isfile(os.path.join(root, "CMakeLists.txt")):
        return targets
    for dirpath, dirnames, filenames in os.walk(os.path.join(root, "platform")):
        dirnames.sort()
        cmake = os.path.relpath(os.path.join(dirpath, "CMakeLists.txt"), root).replace(os.sep, "/")
        if "CMakeLists.txt" in filenames and cmake not in read:
            problems.append(f"{cmake}:1: is never read: no add_subdirectory leads to it")
    return targets


class Layers:
    """The platform's layers by their folders."""

    def __init__(self, targets):
        self.by_folder = {t.folder: t for t in targets.values() if t.kind == "layer" and t.folder}

    def target_of(self, path):
        """The layer whose folder holds the path (the innermost one), or None."""
        folder = posixpath.dirname(path)
        while folder:
            if folder in self.by_folder:
                return self.by_folder[folder]
            folder = posixpath.dirname(folder)
        return None

    def layer_of(self, path):
        """The name of what a repository-relative path belongs to: its layer,
        "program", or the folder it lies in."""
        t = self.target_of(path)
        if t:
            return t.name
        parts = path.split("/")
        if parts[0] == "platform":
            return parts[1] if len(parts) >= 3 else "platform"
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
    if re.fullmatch(r"wayland-(client|cursor|egl|util|version)[\w-]*\.h|[\w-]+-client-protocol\.h", base):
        return "wayland"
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


def check_file(root, rel, layers, problems):
    with open(os.path.join(root, rel), "rb") as f:
        text = f.read().decode("latin-1")
    target = layers.target_of(rel)
    layer = layers.layer_of(rel)
    if target is None and rel.startswith("platform/") and not rel.startswith("platform/include/"):
        problems.append(f"{rel}:1: lies in no layer's folder (no CMakeLists.txt declares one for it)")
    elif target and rel.endswith(COMPILED_SUFFIXES) and not any(fnmatch.fnmatchcase(rel, s) for s in target.paths):
        if target.sources:
            problems.append(f"{rel}:1: is compiled by nothing: {layer}'s SOURCES in {target.cmake} do not take it")
        else:
            problems.append(f"{rel}:1: is no header, and {layer} holds headers only (it has no SOURCES in {target.cmake})")
    sees = target.sees if target else ()
    here = posixpath.dirname(rel)
    for lineno, kind, name in includes(text):
        where = f"{rel}:{lineno}"
        spelled = f'"{name}"' if kind == '"' else f"<{name}>" if kind == "<" else name
        if kind == "macro":
            if re.fullmatch(r"FT_\w+_H", name):
                if not owns("FreeType", rel):
                    problems.append(f"{where}: includes {spelled} (FreeType), which only {owners('FreeType')} may")
            else:
                problems.append(f"{where}: includes through the macro {spelled or '(nothing)'}, which cannot be checked")
            continue
        norm = name.replace("\\", "/")
        comps = norm.split("/")
        normal = posixpath.normpath(norm) if norm else norm
        # Where in the tree the include is found: beside the file (a quoted
        # one, first), or under platform/ through an include root.
        beside = posixpath.normpath(posixpath.join(here, norm)) if kind == '"' and norm else None
        if beside and not os.path.isfile(os.path.join(root, beside)):
            beside = None
        first = normal.split("/")[0]
        platform_header = (not beside and "/" in normal and first not in ("include", "..", "")
                           and os.path.isdir(os.path.join(root, "platform", first)))
        # A quoted include that climbs to a place in the tree names a file of
        # the tree, whatever its folders are called (display/x11/).
        climbed = posixpath.normpath(posixpath.join(here, norm)) if kind == '"' and ".." in comps else None
        climbs_in_tree = climbed is not None and not climbed.startswith("..")
        lib = library_of(normal) if not beside and not platform_header and not climbs_in_tree else None
        if lib and not owns(lib, rel):
            problems.append(f"{where}: includes {spelled} ({lib}), which only {owners(lib)} may")
            continue
        if norm.startswith("/"):
            problems.append(f"{where}: includes {spelled} by an absolute path")
            continue
        if ".." in comps:
            if climbed is None or climbed.startswith("..") or layers.layer_of(climbed) != layer:
                whose = layers.layer_of(climbed) if climbed and not climbed.startswith("..") else "outside the tree"
                problems.append(f"{where}: includes {spelled}, which climbs out of {layer} into {whose}")
            continue
        if beside:
            if layers.layer_of(beside) != layer:
                problems.append(f"{where}: includes {spelled}, found beside it in {layers.layer_of(beside)}, not {layer}")
        elif platform_header and not any(normal == s or normal.startswith(s.rstrip("/") + "/") for s in sees):
            if target:
                problems.append(f"{where}: includes {spelled}, which {layer} does not see (its SEES in {target.cmake})")
            elif layer == "program":
                problems.append(f"{where}: includes {spelled}, a header of platform/{first}, which the program does not see")
            else:
                problems.append(f"{where}: includes {spelled}, which {layer} does not see")


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = []
    layers = Layers(declarations(root, problems))
    for top in SCANNED:
        base = os.path.join(root, top)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for fn in sorted(filenames):
                if fn.endswith(SOURCE_SUFFIXES):
                    rel = os.path.relpath(os.path.join(dirpath, fn), root).replace(os.sep, "/")
                    check_file(root, rel, layers, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
