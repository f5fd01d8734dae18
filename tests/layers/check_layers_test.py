#!/usr/bin/env python3
"""The layer check against fixture trees: every row is one source file (and
the files beside it that it needs), fed to the checker on its own; the
checker must refuse it with the message given, or accept it (None)."""
import os
import subprocess
import sys
import tempfile

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check_layers.py")

SDL_ONLY = "which only platform/display/sdl* may"
XCB_ONLY = "which only platform/display/x11* and platform/guardian/ may"
GDI_ONLY = "which only platform/gdi/ may"
PNG_ONLY = "which only platform/display/record* may"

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
    ("platform/display/headless.cpp", "#include <SDL.h>\n", "(SDL)"),
    ("platform/display/sdl.cpp", "#include <SDL.h>\n#include <SDL2/SDL_syswm.h>\n", None),
    # not includes at all
    ("platform/user/window.cpp", "// #include <SDL.h>\n/* #include <SDL.h> */\n", None),
    ("platform/user/window.cpp", "/*\n#include <SDL.h>\n*/\n", None),
    ("platform/user/window.cpp", 'const char* s = "#include <SDL.h>";\n', None),
    ("platform/user/window.cpp", "int a; /*\n*/ #include <SDL.h>\n", None),
    # xcb, Xlib and xkbcommon
    ("platform/user/input.cpp", "#include <xcb/xcb.h>\n", "includes <xcb/xcb.h> (xcb), " + XCB_ONLY),
    ("platform/display/sdl.cpp", "#include <xcb/randr.h>\n", "(xcb)"),
    ("platform/gdi/font.cpp", "#include <xkbcommon/xkbcommon-x11.h>\n", "(xkbcommon)"),
    ("platform/kernel/task.cpp", "#include <X11/Xlib.h>\n", "(Xlib)"),
    ("platform/display/x11.cpp", "#include <xcb/xcb.h>\n#include <xkbcommon/xkbcommon-x11.h>\n", None),
    ("platform/display/x11_keys.cpp", "#include <xcb/xkb.h>\n", None),
    ("platform/guardian/guardian.cpp", "#include <xcb/xcb.h>\n", None),
    ("platform/guardian/guardian.cpp", "#include <SDL.h>\n", "(SDL)"),
    # FreeType and fontconfig
    ("platform/user/drawtext.cpp", "#include <ft2build.h>\n", "includes <ft2build.h> (FreeType), " + GDI_ONLY),
    ("platform/user/drawtext.cpp", "#include <freetype2/freetype/freetype.h>\n", "(FreeType)"),
    ("platform/user/drawtext.cpp", "#include <freetype/ftoutln.h>\n", "(FreeType)"),
    ("platform/user/drawtext.cpp", "#include FT_FREETYPE_H\n", "includes FT_FREETYPE_H (FreeType)"),
    ("platform/display/record.cpp", "#include <fontconfig/fontconfig.h>\n", "(fontconfig), " + GDI_ONLY),
    ("platform/gdi/font.cpp", "#include <ft2build.h>\n#include FT_FREETYPE_H\n#include <fontconfig/fontconfig.h>\n", None),
    # libpng
    ("platform/user/paint.cpp", "#include <png.h>\n", "includes <png.h> (libpng), " + PNG_ONLY),
    ("platform/display/headless.cpp", "#include <libpng16/png.h>\n", "(libpng)"),
    ("platform/gdi/surface.cpp", '#include "pngconf.h"\n', "(libpng)"),
    ("platform/display/record.cpp", "#include <png.h>\n", None),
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
    # the drivers share a folder, not their headers
    ("platform/display/sdl.cpp", '#include "headless.h"\n', "includes \"headless.h\", found beside it in drv_headless, not drv_sdl"),
    ("platform/display/x11.cpp", '#include "record.h"\n', "found beside it in record, not drv_x11"),
    ("platform/display/headless.cpp", '#include "script.h"\n', None),
    # what every layer may include
    ("platform/user/window.cpp", '#include <cstdio>\n#include "windows.h"\n#include "gdi/region.h"\n', None),
    # platform/base: every layer sees it, the program does not, and it sees
    # nothing of the platform but itself and the API header
    ("platform/gdi/surface.cpp", '#include "base/damage.h"\n', None),
    ("platform/display/x11_diff.cpp", '#include "base/damage.h"\n', None),
    ("platform/gdi/surface.cpp", '#include "../base/damage.h"\n', "climbs out of gdi into base"),
    ("skeleton/winmain.cpp", '#include "base/rect.h"\n', "includes \"base/rect.h\", a header of platform/base, which the program does not see"),
    ("quendrik/quendrik.cpp", '#include <base/damage.h>\n', "a header of platform/base, which the program does not see"),
    ("password/password.cpp", '#include "gdi/region.h"\n', "a header of platform/gdi, which the program does not see"),
    ("skeleton/winmain.cpp", '#include "../platform/base/rect.h"\n', "climbs out of program into base"),
    ("platform/base/damage.h", '#include <vector>\n#include "windows.h"\n#include "base/rect.h"\n#include "rect.h"\n', None),
    ("platform/base/damage.h", '#include "gdi/region.h"\n', "platform/base, which every layer sees, may include only its own headers"),
    ("platform/base/damage.h", '#include "kernel/inject.h"\n', "may include only its own headers and the API header"),
    ("platform/base/damage.h", '#include <xcb/xcb.h>\n', "(xcb), " + XCB_ONLY),
    ("platform/base/damage.cpp", "int x;\n", "platform/base/damage.cpp:1: is no header"),
]

# Files that exist beside the fixtures (for includes found beside the file).
BESIDE = ["platform/display/headless.h", "platform/display/record.h", "platform/display/script.h",
          "platform/gdi/dc.h", "platform/quendrik/x.h", "platform/base/rect.h"]


def run(path, text):
    with tempfile.TemporaryDirectory(prefix="quendrik-layers-") as root:
        for rel in BESIDE + [path]:
            full = os.path.join(root, rel)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="latin-1") as f:
                f.write(text if rel == path else "#pragma once\n")
        p = subprocess.run([sys.executable, CHECKER, root], capture_output=True, text=True)
        return p.returncode, p.stdout


def main():
    failures = 0
    for path, text, want in CASES:
        rc, out = run(path, text)
        if want is None:
            ok = rc == 0 and out == ""
        else:
            lines = out.splitlines()
            ok = rc == 1 and len(lines) == 1 and want in lines[0] and lines[0].startswith(path + ":")
        if not ok:
            failures += 1
            print(f"FAIL {path}: {text!r}\n  wanted: {want!r}\n  got (exit {rc}): {out!r}")
    print(f"{len(CASES) - failures} of {len(CASES)} cases as expected")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
