// What user and the text module need of gdi beyond the public API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "base/damage.h"
#include "gdi/screen_record.h"
#include "windows.h"

namespace gdi {

// The screen's pixels: memory gdi allocated, or memory the driver gave it
// (shared with the display server), `stride` pixels a row either way.
struct PixelView {
    uint32_t* p = nullptr;
    std::size_t n = 0;
    uint32_t* data() const { return p; }
    std::size_t size() const { return n; }
    bool empty() const { return n == 0; }
    uint32_t* begin() const { return p; }
    uint32_t* end() const { return p + n; }
    uint32_t& operator[](std::size_t i) const { return p[i]; }
};

// The one screen framebuffer.  Pixels are 0x00RRGGBB.  Every write marks
// what it touched so that the driver shows only what changed: solid fills
// mark the spans whose pixels changed, other drawing the rectangle it
// touched.
struct Surface {
    int16_t w = 0, h = 0;
    int stride = 0;  // pixels a row
    PixelView px;
    std::vector<uint32_t> storage;  // px when gdi owns the memory
    // What is known of the pixels without reading them.
    ScreenRecord record;
    // Pixels written without a mark (by a test, or by whoever shares the
    // memory): nothing is known of any row any more.
    void forget() { record.forget(w); }
    // What changed since the last present: every write goes in here.
    base::Damage damage;
    void mark(const RECT& r);        // pixels written there; clipped to the surface
    void show_again(const RECT& r);  // unchanged pixels the driver must send again
    // A changed run of row y within the surface.
    void mark_row(int y, int x0, int x1) { damage.add_row(y, x0, x1); }
    // Rows [y0, y1) changed in the same run, as a band of a region does:
    // marked once for all of them.  `slot` as for base::Damage::add.
    void mark_rows(int y0, int y1, int x0, int x1, int slot = -1) { damage.add(y0, y1, x0, x1, slot); }
    bool dirty() const { return !damage.empty(); }
    std::vector<RECT> take_dirty();  // returns and clears what changed
    // The same into `out` (emptied first), whose storage is reused.
    void take_dirty(std::vector<RECT>& out);
    // The record against the pixels, and the damage's invariant.
    bool check() const { return record.check(px.data(), stride, w, h) && damage.check(); }
};
Surface& screen();
// Every cache of the screen on (as it starts) or off: the kept shapes
// (shape_cache.h), the paint log and the row record.  Off, each is emptied
// and nothing is kept until they are on again; what is drawn is the same
// either way, only slower, which is what tests turn them off to see.
void set_caching(bool on);
bool caching();
void init_screen(int16_t w, int16_t h);  // (re)creates a black screen
// (Re)creates a black screen over memory the caller owns and keeps alive
// until the next init: `stride` pixels a row (>= w).
void init_screen(int16_t w, int16_t h, uint32_t* pixels, int stride);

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
