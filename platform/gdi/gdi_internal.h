// What user and the text module need of gdi beyond the public API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>
#include "windows.h"

namespace gdi {

struct Region;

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

// What changed on the screen since the last present, as the spans that
// were written, joined into rectangles as they come: a span that continues
// a rectangle's rows, and keeps it within a sixteenth of the pixels it
// stands for, grows it; otherwise it starts one of its own.  So a frame
// sends the pixels it painted rather than their bounding box.
class DirtySpans {
public:
    void reset(int h);
    // Rows [y0,y1), columns [x0,x1), already clipped, standing for
    // `covered` changed pixels (all of them when negative).
    void add(int y0, int y1, int x0, int x1, long covered = -1);
    bool empty() const { return pieces_.empty(); }
    std::size_t size() const { return pieces_.size(); }
    void clear() { pieces_.clear(); }
    void take(std::vector<RECT>& out);  // appends the rectangles and clears
    struct Piece {
        RECT r;
        long covered;  // pixels of spans within r
    };
    // Joins rows [y0, y1), columns [x0, x1) standing for `covered` pixels
    // to `last` when it continues it and the join wastes no more than a
    // sixteenth; false leaves `last` as it was.
    static bool join(Piece& last, int y0, int y1, int x0, int x1, long covered);
    // Pieces already joined among themselves, appended as they are.
    void append(const Piece* p, std::size_t n);

private:
    std::vector<Piece> pieces_;
};

// The one screen framebuffer.  Pixels are 0x00RRGGBB.  Every write marks
// what it touched so that the driver shows only what changed: solid fills
// mark the spans whose pixels changed, other drawing the rectangle it
// touched.
struct Surface {
    // What gdi knows of a row without reading it: every pixel outside
    // [lo, hi) holds bg.  A solid fill of bg then touches only [lo, hi), so
    // the clear of a black screen costs the face's rows, not the screen's.
    struct RowState {
        uint32_t bg = 0;
        int16_t lo = 0, hi = 0;
    };
    std::vector<RowState> rows;
    // Pixels written without a mark (by a test, or by whoever shares the
    // memory): nothing is known of any row any more.
    void forget();
    int16_t w = 0, h = 0;
    int stride = 0;  // pixels a row
    PixelView px;
    std::vector<uint32_t> storage;  // px when gdi owns the memory
    std::vector<RECT> dirty_rects;  // screen coordinates, merged as they come
    DirtySpans dirty_spans;
    // Changed runs of rows joined into rectangles as they come: a run that
    // continues the rectangle of the runs above it grows that rectangle
    // while it stays within a sixteenth of the pixels it stands for, as a
    // region's rows arrive one after another; finished rectangles go to
    // `out(y0, y1, x0, x1, covered)`.
    struct Joiner {
        struct Run {
            int y0 = 0, y1 = 0, x0 = 0, x1 = 0;
            long covered = 0;
        };
        static constexpr int kPending = 4;
        Run pending[kPending];
        int next_pending = 0;
        // `slot` is where such a run most likely grows: the span's place in
        // its band, since the i-th span of a region's band mostly continues
        // the i-th of the band above; -1 when there is no such guess.
        template <class Out> void join(int y0, int y1, int x0, int x1, int slot, Out&& out)
        {
            const long add = long{x1 - x0} * (y1 - y0);
            if (slot >= 0) {
                Run& p = pending[slot % kPending];
                if (grows(p, y0, y1, x0, x1, add))
                    return;
            }
            // The spans of one row of a region come one after another, so a
            // few rectangles grow side by side.
            for (Run& p : pending)
                if (grows(p, y0, y1, x0, x1, add))
                    return;
            Run& oldest = pending[slot >= 0 ? slot % kPending : next_pending];
            if (slot < 0)
                next_pending = (next_pending + 1) % kPending;
            if (oldest.y0 < oldest.y1)
                out(oldest.y0, oldest.y1, oldest.x0, oldest.x1, oldest.covered);
            oldest = Run{y0, y1, x0, x1, add};
        }
        template <class Out> void flush(Out&& out)
        {
            for (Run& p : pending) {
                if (p.y0 < p.y1)
                    out(p.y0, p.y1, p.x0, p.x1, p.covered);
                p = Run{};
            }
        }
        bool empty() const
        {
            for (const Run& p : pending)
                if (p.y0 < p.y1)
                    return false;
            return true;
        }
        void reset() { *this = Joiner{}; }
        static bool grows(Run& p, int y0, int y1, int x0, int x1, long add)
        {
            if (p.y1 != y0 || x1 <= p.x0 || p.x1 <= x0)
                return false;
            const int l = x0 < p.x0 ? x0 : p.x0, r = x1 > p.x1 ? x1 : p.x1;
            const long covered = p.covered + add;
            if (long{r - l} * (y1 - p.y0) * 16 > covered * 17)
                return false;
            p.x0 = l, p.x1 = r, p.y1 = y1, p.covered = covered;
            return true;
        }
    };
    Joiner joiner;
    void mark(const RECT& r);        // pixels written there; clipped to the surface
    void show_again(const RECT& r);  // unchanged pixels the driver must send again
    // A changed run of row y within the surface.  The runs of a row come
    // left to right, row after row, so the k-th of a row most likely
    // continues the rectangle of the k-th of the row above.
    void mark_row(int y, int x0, int x1)
    {
        if (y != row_y_)
            row_y_ = y, row_run_ = 0;
        else
            ++row_run_;
        mark_rows(y, y + 1, x0, x1, row_run_);
    }
    int row_y_ = -1, row_run_ = 0;
    // Rows [y0, y1) changed in the same run, as a band of a region does:
    // marked once for all of them.  `slot` as for Joiner::join.
    void mark_rows(int y0, int y1, int x0, int x1, int slot = -1)
    {
        joiner.join(y0, y1, x0, x1, slot, [this](int a, int b, int l, int r, long covered) {
            dirty_spans.add(a, b, l, r, covered);
        });
    }
    // What the screen holds, as the solid fills of regions that made it
    // since it was last all one colour (`log_bg`): each logged region, moved
    // and cut as it was painted, holds the colour it was painted last, where
    // no region logged after it covers it, and every other pixel holds
    // log_bg.  While that is known a region repainted in the colour it
    // holds costs nothing, and a clear of the screen stores the logged
    // regions instead of comparing rows.  Any other write loses it until
    // the screen is all one colour again.  Kept in surface.cpp.
    bool log_valid = true;
    uint32_t log_bg = 0;
    // A region filled on the log's word alone leaves `rows` behind; they
    // are made again from the log before anything reads them.
    bool rows_stale = false;
    void fresh_rows()
    {
        if (rows_stale)
            rows_from_log();
    }
    void rows_from_log();
    void log_lost()
    {
        fresh_rows();
        log_valid = false;
    }
    // Every pixel of the region at `where` {l, t, r, b, dx, dy} holds `colour`.
    bool holds(const Region& rgn, const int (&where)[6], uint32_t colour) const;
    // Every pixel of it holds another colour than `colour`.
    bool changes_all(const Region& rgn, const int (&where)[6], uint32_t colour) const;
    // The region at `where` was filled with `colour`; with `mark`, every
    // pixel of it changed, and it is marked by the rectangles its rows
    // make, which a logged region keeps for when it is painted again.
    void log_fill(const Region& rgn, const int (&where)[6], uint32_t colour, bool mark);
    void log_restart(uint32_t bg);  // every pixel now holds bg
    // A clear that stores and marks the logged regions reports no pixel
    // it does not change.
    bool logged_clear_exact() const;
    // Calls f for each logged region whose colour is not log_bg, to store
    // it again, and marks it.
    using LoggedRegion = void (*)(void* ctx, const Region& rgn, const int* where);
    void redo_logged(LoggedRegion f, void* ctx);
    void flush_pending()
    {
        joiner.flush([this](int a, int b, int l, int r, long covered) { dirty_spans.add(a, b, l, r, covered); });
    }
    bool dirty() const { return !joiner.empty() || !dirty_rects.empty() || !dirty_spans.empty(); }
    std::vector<RECT> take_dirty();  // returns and clears what changed
    // The same into `out` (emptied first), whose storage is reused.
    void take_dirty(std::vector<RECT>& out);
};
Surface& screen();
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
