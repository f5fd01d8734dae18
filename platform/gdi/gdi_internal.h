// What user and the text module need of gdi beyond the public API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "gdi/screen.h"
#include "windows.h"

namespace gdi {

// Device contexts that user hands out for windows.  `org` is where the DC's
// logical (0,0) lies on the screen; `vis` is the visible region in screen
// coordinates, owned by the DC from now on (0 = nothing visible).
HDC dc_open(HWND owner, POINT org, HRGN vis);
void dc_close(HDC hdc);  // deletes vis and clip, frees the DC
HWND dc_owner(HDC hdc);
void dc_set_vis(HDC hdc, HRGN vis);  // replaces (and takes) the visible region

// Primitive drawing for text, icons and controls, in the DC's logical
// coordinates, clipped to clip and vis.  `color` is a COLORREF resolved
// through the DC's palette.
void fill_rect(HDC hdc, const RECT& r, COLORREF color);
// An 8-bit coverage mask (0 = transparent, nonzero = ink), `pitch` bytes a row.
void draw_mask(HDC hdc, int x, int y, const uint8_t* mask, int w, int h, int pitch, COLORREF color);
// A 32-bit image 0xAARRGGBB; pixels whose alpha is 0 are transparent.
void draw_image(HDC hdc, int x, int y, const uint32_t* argb, int w, int h);
// Inverts the pixels of a rectangle (caret, focus dots, selection).
void invert_rect(HDC hdc, const RECT& r);
uint32_t resolve_color(HDC hdc, COLORREF color);  // to 0x00RRGGBB

// DC attributes that text drawing reads.
struct TextAttrs {
    COLORREF text_color;
    COLORREF bk_color;
    int bk_mode;
    HFONT font;
};
TextAttrs dc_text_attrs(HDC hdc);

// Fonts are GDI objects whose data the text module owns.
struct FontData;                      // defined by the text module
HFONT font_register(FontData* data);  // takes ownership; 0 on failure
FontData* font_get(HFONT hfont);      // nullptr for anything else
void font_data_free(FontData* data);  // implemented by the text module
HFONT stock_font(int which);          // SYSTEM_FONT, ANSI_VAR_FONT, ...

// Region helpers for the platform's own bookkeeping (visible and update
// regions, tests).  They never consult failure injection, so a fault armed
// for the program's calls is not consumed by the platform itself.
HRGN make_rect_region(int l, int t, int r, int b);  // 0 when none can be had
HBRUSH make_solid_brush(COLORREF color);
std::vector<RECT> region_rects(HRGN hrgn);  // bands top to bottom, spans left to right
// Checks the band invariant of a region (false for a bad handle too).
bool region_check(HRGN hrgn);

// Live GDI objects (regions, brushes, pens, palettes, fonts, DCs), for tests
// that check that a frame releases everything it creates.
int live_objects();

// The solid span fills, one for each instruction set the drawing code can
// use; `usable` tells whether this processor runs it.  Drawing uses the
// widest usable one; tests check every one writes exactly its n pixels.
struct SpanFiller {
    const char* name;
    void (*fill)(uint32_t* p, std::ptrdiff_t n, uint32_t color);
    bool usable;
};
std::vector<SpanFiller> span_fillers();
}  // namespace gdi
