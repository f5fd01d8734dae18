#!/usr/bin/env python3
"""The layer check against fixture trees.  Every tree holds this tree's
CMakeLists.txt files, so the layers and what they see are the real ones.
In the first table every row is one source file (and the files beside it
that it needs), fed to the checker on its own; the checker must refuse it
with the message given, or accept it (None).  In the second, every row
changes the declarations themselves."""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
CHECKER = os.path.join(REPO, "scripts", "check_layers.py")

SDL_ONLY = "which only platform/display/sdl/ may"
XCB_ONLY = "which only platform/display/x11/ and platform/guardian/ may"
XKB_ONLY = "which only platform/display/x11/ and platform/display/xkb/ and platform/display/wayland/ may"
WL_ONLY = "which only platform/display/wayland/ and platform/guardian/ may"
GDI_ONLY = "which only platform/gdi/ may"
PNG_ONLY = "which only platform/record/ may"

# (file, its text, what the checker must say about line 1 or 2, or None)
CASES = [
    # SDL, in every spelling, outside the sdl driver
    ("platform/user/window.cpp", "#include <SDL.h>\n", "platform/user/window.cpp:1: includes <SDL.h> (SDL), " + SDL_ONLY),
    ("platform/gdi/draw.cpp", "#include <SDL.h>\n", "includes <SDL.h> (SDL)"),
    ("platform/user/window.cpp", "#include <SDL2/SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", '#include "SDL.h"\n', "(SDL)"),
    ("platform/user/window.cpp", "  #   include<SDL2/SDL_video.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "#include < SDL.h >\n", "(SDL)"),
    ("platform/user/window.cpp", "#\tinclude\t<SDL2//./SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "#include <X11/../SDL2/SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "#include </usr/include/SDL2/SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "#include <sdl2/sdl.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "#include_next <SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "#import <SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "%:include <SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "??=include <SDL.h>\n", "(SDL)"),
    ("platform/user/window.cpp", "#/* a comment */include /* another */ <SDL.h> // and one more\n", "(SDL)"),
    ("platform/user/window.cpp", "#inc\\\nlude <SDL.h>\n", "window.cpp:1: includes <SDL.h> (SDL)"),
    ("platform/user/window.cpp", "int x;\n#include \\\n  <SDL.h>\n", "window.cpp:2: includes <SDL.h> (SDL)"),
    ("platform/kernel/task.cpp", "#include <SDL.h>\n", "(SDL)"),
    ("skeleton/winmain.cpp", "#include <SDL.h>\n", "(SDL)"),
    ("platform/display/headless/headless.cpp", "#include <SDL.h>\n", "(SDL)"),
    ("platform/display/driver.cpp", "#include <SDL.h>\n", "(SDL), " + SDL_ONLY),
    ("platform/display/sdl/sdl.cpp", "#include <SDL.h>\n#include <SDL2/SDL_syswm.h>\n", None),
    # not includes at all
    ("platform/user/window.cpp", "// #include <SDL.h>\n/* #include <SDL.h> */\n", None),
    ("platform/user/window.cpp", "/*\n#include <SDL.h>\n*/\n", None),
    ("platform/user/window.cpp", 'const char* s = "#include <SDL.h>";\n', None),
    ("platform/user/window.cpp", "int a; /*\n*/ #include <SDL.h>\n", None),
    # xcb, Xlib and xkbcommon
    ("platform/user/input.cpp", "#include <xcb/xcb.h>\n", "includes <xcb/xcb.h> (xcb), " + XCB_ONLY),
    ("platform/display/sdl/sdl.cpp", "#include <xcb/randr.h>\n", "(xcb)"),
    ("platform/gdi/font.cpp", "#include <xkbcommon/xkbcommon-x11.h>\n", "(xkbcommon)"),
    ("platform/kernel/task.cpp", "#include <X11/Xlib.h>\n", "(Xlib)"),
    ("platform/display/x11/driver.cpp", "#include <xcb/xcb.h>\n#include <xkbcommon/xkbcommon-x11.h>\n", None),
    ("platform/display/x11/driver.h", "#include <X11/Xlib.h>\n", None),
    ("platform/display/xkb/keys.cpp", "#include <xkbcommon/xkbcommon-keysyms.h>\n", None),
    ("platform/display/xkb/keys.cpp", "#include <xcb/xkb.h>\n", "includes <xcb/xkb.h> (xcb), " + XCB_ONLY),
    ("platform/display/xkb/keys.h", "#include <X11/keysym.h>\n", "(Xlib)"),
    ("platform/display/driver.cpp", "#include <xkbcommon/xkbcommon.h>\n", "(xkbcommon), " + XKB_ONLY),
    ("platform/guardian/guardian.cpp", "#include <xcb/xcb.h>\n", None),
    ("platform/guardian/cover.cpp", "#include <X11/Xauth.h>\n", None),
    ("platform/guardian/cover.cpp", "#include <xkbcommon/xkbcommon.h>\n", "(xkbcommon), " + XKB_ONLY),
    ("platform/guardian/guardian.cpp", "#include <SDL.h>\n", "(SDL)"),
    # Wayland's client library and the client code made from a protocol
    ("platform/user/input.cpp", "#include <wayland-client.h>\n", "includes <wayland-client.h> (wayland), " + WL_ONLY),
    ("platform/display/x11/driver.cpp", '#include "xdg-shell-client-protocol.h"\n', "(wayland), " + WL_ONLY),
    ("platform/display/sdl/sdl.cpp", "#include <wayland-cursor.h>\n", "(wayland)"),
    ("platform/display/wayland/driver.cpp",
     '#include <wayland-client.h>\n#include "ext-session-lock-v1-client-protocol.h"\n#include <xkbcommon/xkbcommon.h>\n', None),
    ("platform/display/wayland/protocols/buffers.cpp", "#include <wayland-client.h>\n", None),
    ("platform/guardian/guardian.cpp", "#include <wayland-client.h>\n", None),
    # FreeType and fontconfig
    ("platform/user/drawtext.cpp", "#include <ft2build.h>\n", "includes <ft2build.h> (FreeType), " + GDI_ONLY),
    ("platform/user/drawtext.cpp", "#include <freetype2/freetype/freetype.h>\n", "(FreeType)"),
    ("platform/user/drawtext.cpp", "#include <freetype/ftoutln.h>\n", "(FreeType)"),
    ("platform/user/drawtext.cpp", "#include FT_FREETYPE_H\n", "includes FT_FREETYPE_H (FreeType)"),
    ("platform/record/record.cpp", "#include <fontconfig/fontconfig.h>\n", "(fontconfig), " + GDI_ONLY),
    ("platform/gdi/font.cpp", "#include <ft2build.h>\n#include FT_FREETYPE_H\n#include <fontconfig/fontconfig.h>\n", None),
    # libpng
    ("platform/user/paint.cpp", "#include <png.h>\n", "includes <png.h> (libpng), " + PNG_ONLY),
    ("platform/display/headless/headless.cpp", "#include <libpng16/png.h>\n", "(libpng)"),
    ("platform/display/record.h", "#include <png.h>\n", "(libpng), " + PNG_ONLY),
    ("platform/startup/main.cpp", "#include <png.h>\n", "(libpng)"),
    ("platform/gdi/surface.cpp", '#include "pngconf.h"\n', "(libpng)"),
    ("platform/record/record.cpp", "#include <png.h>\n", None),
    # includes through a macro cannot be followed
    ("platform/user/window.cpp", "#define SCREEN <SDL.h>\n#include SCREEN\n", "window.cpp:2: includes through the macro SCREEN"),
    ("platform/gdi/font.cpp", "#include FONT_HEADER\n", "includes through the macro FONT_HEADER"),
    # relative includes that climb into another layer
    ("platform/gdi/dc.cpp", '#include "../user/user_core.h"\n', "includes \"../user/user_core.h\", which climbs out of gdi into user"),
    ("platform/gdi/dc.cpp", '#include "../kernel/far.h"\n', "climbs out of gdi into kernel"),
    ("platform/kernel/task.cpp", '#include "../display/display.h"\n', "climbs out of kernel into display"),
    ("platform/display/driver.cpp", '#include "../gdi/gdi_internal.h"\n', "climbs out of display into gdi"),
    ("skeleton/winmain.cpp", '#include "../platform/user/user_core.h"\n', "climbs out of program into user"),
    ("skeleton/winmain.cpp", '#include "../platform/include/windows.h"\n', "climbs out of program into include"),
    ("platform/user/window.cpp", "#include <../gdi/dc.h>\n", "climbs out of user into outside the tree"),
    ("platform/user/window.cpp", '#include "../../../etc/x.h"\n', "climbs out of user into outside the tree"),
    ("platform/user/window.cpp", '#include "/work/platform/gdi/dc.h"\n', "by an absolute path"),
    ("skeleton/winmain.cpp", '#include "../quendrik/quendrik.h"\n', None),
    ("platform/gdi/dc.cpp", '#include "../gdi/dc.h"\n', None),
    ("platform/display/sdl/sdl.cpp", '#include "../x11/driver.h"\n', "climbs out of drv_sdl into drv_x11"),
    ("platform/display/x11/driver.cpp", '#include "../drivers.h"\n', "climbs out of drv_x11 into display"),
    ("platform/record/record.cpp", '#include "../display/display.h"\n', "climbs out of record into display"),
    # the drivers' folders lie inside display's, and share nothing by it
    ("platform/display/driver.cpp", '#include "headless/headless.h"\n',
     "includes \"headless/headless.h\", found beside it in drv_headless, not display"),
    ("platform/display/driver.cpp", '#include "x11/x11.h"\n', "found beside it in drv_x11, not display"),
    ("platform/display/headless/headless.cpp", '#include "script.h"\n', None),
    # what a layer sees is what its CMakeLists.txt says
    ("platform/display/sdl/sdl.cpp", '#include "display/x11/driver.h"\n',
     "includes \"display/x11/driver.h\", which drv_sdl does not see (its SEES in platform/display/sdl/CMakeLists.txt)"),
    ("platform/display/sdl/sdl.cpp", '#include <display//./x11/x11.h>\n', "which drv_sdl does not see"),
    ("platform/display/sdl/sdl.cpp", '#include "display/xkb/keys.h"\n', "which drv_sdl does not see"),
    ("platform/display/sdl/sdl.cpp", '#include "display/drivers.h"\n#include "display/sdl/sdl_x11.h"\n', None),
    ("platform/display/x11/keyboard.cpp", '#include "display/xkb/keys.h"\n#include "display/x11/driver.h"\n', None),
    ("platform/display/x11/guarded.h", '#include "guardian/protocol.h"\n', None),
    ("platform/display/x11/guarded.cpp", '#include "guardian/cover.h"\n', "which drv_x11 does not see"),
    ("platform/display/xkb/keys.cpp", '#include "display/x11/driver.h"\n', "which display_xkb does not see"),
    ("platform/display/driver.cpp", '#include "display/headless/headless.h"\n', "which display does not see"),
    ("platform/kernel/task.cpp", '#include "display/display.h"\n', "which kernel does not see"),
    ("platform/user/input.cpp", '#include "display/x11/x11.h"\n', "which user does not see"),
    ("platform/user/message.cpp", '#include "display/display.h"\n#include "record/record.h"\n', None),
    ("platform/startup/main.cpp", '#include "display/x11/guarded.h"\n#include "guardian/guardian.h"\n', None),
    ("platform/startup/main.cpp", '#include "display/x11/driver.h"\n', "which startup does not see"),
    ("skeleton/winmain.cpp", '#include "user/user_core.h"\n', "a header of platform/user, which the program does not see"),
    # every source of platform/ is in a layer's folder, the API's headers aside
    ("platform/widgets/button.cpp", "int x;\n", "platform/widgets/button.cpp:1: lies in no layer's folder"),
    ("platform/include/windows.h", '#include "winconst.h"\n', None),
    # what every layer may include
    ("platform/user/window.cpp", '#include <cstdio>\n#include "windows.h"\n#include "gdi/region.h"\n', None),
    # platform/base: every layer sees it, the program does not, and it sees
    # nothing of the platform but itself and the API header
    ("platform/gdi/surface.cpp", '#include "base/damage.h"\n', None),
    ("platform/display/x11/diff.cpp", '#include "base/damage.h"\n', None),
    ("platform/gdi/surface.cpp", '#include "../base/damage.h"\n', "climbs out of gdi into base"),
    ("skeleton/winmain.cpp", '#include "base/rect.h"\n', "includes \"base/rect.h\", a header of platform/base, which the program does not see"),
    ("quendrik/quendrik.cpp", '#include <base/damage.h>\n', "a header of platform/base, which the program does not see"),
    ("password/password.cpp", '#include "gdi/region.h"\n', "a header of platform/gdi, which the program does not see"),
    ("skeleton/winmain.cpp", '#include "../platform/base/rect.h"\n', "climbs out of program into base"),
    ("platform/base/damage.h", '#include <vector>\n#include "windows.h"\n#include "base/rect.h"\n#include "rect.h"\n', None),
    ("platform/base/damage.h", '#include "gdi/region.h"\n',
     "includes \"gdi/region.h\", which base does not see (its SEES in platform/base/CMakeLists.txt)"),
    ("platform/base/damage.h", '#include "kernel/inject.h"\n', "which base does not see"),
    ("platform/base/damage.h", '#include <xcb/xcb.h>\n', "(xcb), " + XCB_ONLY),
    ("platform/base/damage.cpp", "int x;\n", "platform/base/damage.cpp:1: is no header, and base holds headers only"),
    # what a layer's folder holds to compile, its SOURCES take
    ("platform/display/stray.cpp", "int x;\n", "platform/display/stray.cpp:1: is compiled by nothing: display's SOURCES"),
    ("platform/kernel/task.c", "int x;\n", "is compiled by nothing: kernel's SOURCES in platform/kernel/CMakeLists.txt"),
    ("platform/kernel/task.cpp", "int x;\n", None),
]

# Files that exist beside the fixtures (for includes found beside the file).
BESIDE = ["platform/display/headless/headless.h", "platform/display/headless/script.h",
          "platform/display/x11/x11.h", "platform/record/record.h", "platform/gdi/dc.h", "platform/base/rect.h"]

# (what the row shows, files written over the fixture tree (None: removed),
#  what the checker must say: one line for each)
DECLARATION_CASES = [
    ("the declarations decide what a layer sees",
     {"platform/display/sdl/CMakeLists.txt":
          "quendrik_layer(drv_sdl SOURCES sdl.cpp SEES display/display.h display/x11/driver.h)\n",
      "platform/display/sdl/sdl.cpp": '#include "display/x11/driver.h"\n#include "display/display.h"\n'}, []),
    ("a layer declared in another's folder",
     {"platform/display/headless/CMakeLists.txt": "# nothing\n",
      "platform/display/CMakeLists.txt": "quendrik_layer(display SOURCES driver.cpp SEES display/display.h)\n"
                                         "quendrik_layer(drv_headless SOURCES headless/headless.cpp SEES display)\n"},
     ["platform/display/CMakeLists.txt:2: declares drv_headless, whose sources lie in platform/display/headless/; "
      "a layer is declared in its own folder"]),
    ("two layers with one folder",
     {"platform/record/CMakeLists.txt": "quendrik_layer(record SOURCES record.cpp SEES record)\n"
                                        "file(GLOB MORE CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.c)\n"
                                        "quendrik_layer(record_more SOURCES ${MORE} SEES record)\n"},
     ["platform/record/CMakeLists.txt:3: record_more's folder platform/record/ is record's already"]),
    ("a layer's sources in two folders",
     {"platform/record/CMakeLists.txt": "quendrik_layer(record SOURCES record.cpp ../gdi/png.cpp SEES record)\n"},
     ["platform/record/CMakeLists.txt:1: record's sources lie in more than one folder: platform/gdi, platform/record"]),
    ("a folder no add_subdirectory reaches",
     {"platform/display/vnc/CMakeLists.txt": "quendrik_layer(drv_vnc SOURCES vnc.cpp SEES display)\n"},
     ["platform/display/vnc/CMakeLists.txt:1: is never read"]),
    ("no top CMakeLists.txt", {"CMakeLists.txt": None}, ["CMakeLists.txt: cannot be read"]),
]


def declarations():
    """This tree's CMakeLists.txt files: the top one and those of platform/."""
    files = {"CMakeLists.txt": os.path.join(REPO, "CMakeLists.txt")}
    for dirpath, _, filenames in os.walk(os.path.join(REPO, "platform")):
        if "CMakeLists.txt" in filenames:
            full = os.path.join(dirpath, "CMakeLists.txt")
            files[os.path.relpath(full, REPO).replace(os.sep, "/")] = full
    return files


def run(files):
    with tempfile.TemporaryDirectory(prefix="quendrik-layers-") as root:
        tree = {rel: open(full, encoding="utf-8").read() for rel, full in declarations().items()}
        tree.update(files)
        for rel, text in tree.items():
            if text is None:
                continue
            full = os.path.join(root, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="latin-1") as f:
                f.write(text)
        p = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return p.returncode, p.stdout


def main():
    failures = 0
    for path, text, want in CASES:
        files = {rel: "#pragma once\n" for rel in BESIDE}
        files[path] = text
        rc, out = run(files)
        if want is None:
            ok = rc == 0 and out == ""
        else:
            lines = out.splitlines()
            ok = rc == 1 and len(lines) == 1 and want in lines[0] and lines[0].startswith(path + ":")
        if not ok:
            failures += 1
            print(f"FAIL {path}: {text!r}\n  wanted: {want!r}\n  got (exit {rc}): {out!r}")
    for what, files, want in DECLARATION_CASES:
        rc, out = run(files)
        lines = out.splitlines()
        ok = rc == (1 if want else 0) and len(lines) == len(want) and all(w in l for w, l in zip(want, lines))
        if not ok:
            failures += 1
            print(f"FAIL {what}\n  wanted: {want!r}\n  got (exit {rc}): {out!r}")
    total = len(CASES) + len(DECLARATION_CASES)
    print(f"{total - failures} of {total} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
