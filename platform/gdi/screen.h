// The screen as user sees it: its size, its pixels to hand the driver, the
// changes to show, and a new screen.  How gdi keeps it is gdi's own
// (gdi/surface.h).
#pragma once
#include <cstdint>
#include <vector>

#include "windows.h"

namespace gdi {

int16_t screen_width();
int16_t screen_height();
// The pixels, 0x00RRGGBB, screen_stride() a row.
const uint32_t* screen_pixels();
// Where they live, without making them hold what was drawn first: after
// solid fills alone they may lag behind until something reads them, which
// is all that a driver given those fills needs (the pointer, not them).
const uint32_t* screen_memory();
int screen_stride();
// Whether anything changed since the last take.
bool screen_changed();
// The changed rectangles into `out` (emptied first), whose storage is
// reused from frame to frame; what changed is emptied.
void take_screen_damage(std::vector<RECT>& out);
// Unchanged pixels the driver must send again (an expose).
void show_screen_again(const RECT& r);

// A window lies over another at `r`: what it draws there is apart from
// the solid fills of the one below, which the screen's log of them keeps
// knowing outside r until the screen is one colour again.
void leave_out_of_screen_log(const RECT& r);

// A rectangle of the screen that now holds one colour (0x00RRGGBB), or,
// with `pixels`, one that other drawing wrote within what the log leaves
// out (a dialog's text and caret): the framebuffer is current there when
// the fills are taken, and the driver copies it in its turn.
struct SolidFill {
    RECT r;
    uint32_t colour;
    bool pixels = false;
};
// Whether the screen keeps, besides its damage, the solid fills that made
// every change since the last take (for a driver whose server can fill).
void keep_screen_fills(bool on);
// Those fills into `out` (emptied first), in the order they were made, a
// later one over an earlier: true when they are all that changed, so that
// making them over what was last shown gives the pixels; false when other
// drawing outside what the log leaves out, or too many fills, came in
// between.  Taken before the damage,
// which empties them too.
bool take_screen_fills(std::vector<SolidFill>& out);

// (Re)creates a black screen in gdi's memory.
void init_screen(int16_t w, int16_t h);
// (Re)creates a black screen over memory the caller owns and keeps alive
// until the next init: `stride` pixels a row (>= w).  `fresh` memory holds
// zero already (a new shared segment): it is not cleared, and no pixel of
// it is read before one is stored there.
void init_screen(int16_t w, int16_t h, uint32_t* pixels, int stride, bool fresh = false);
// Memory for the screen's pixels as the caller lends it (see init_screen
// with pixels); `pixels` null for none.
struct ScreenMemory {
    uint32_t* pixels = nullptr;
    int stride = 0;
    bool fresh = false;
};
using ScreenMemoryProvider = ScreenMemory (*)(int16_t w, int16_t h);
// (Re)creates a black screen whose memory is asked of `provider` when
// something first needs its pixels, which a screen that changes by solid
// fills alone, going out as fills, never does.  When the provider has
// none, gdi takes zeroed memory of its own; when that cannot be had
// either, the screen becomes 0 x 0, as one that cannot be had at the
// start: the drawing that needed the pixels, and all after it, does
// nothing, and the screen is what was last shown.
void init_screen(int16_t w, int16_t h, ScreenMemoryProvider provider);
// Such a screen takes its memory now, if it has none yet (a locking saver,
// before its face, so that its prompt depends on no memory it may not get
// then).  Memory taken is not written: a fresh one costs nothing resident
// until drawing needs its pixels.
void take_screen_memory();
// Every cache of the screen on (as it starts) or off: the kept shapes
// (shape_cache.h), the paint log and the row record.  Off, each is emptied
// and nothing is kept until they are on again; what is drawn is the same
// either way, only slower, which is what tests turn them off to see.
void set_caching(bool on);
bool caching();

}  // namespace gdi
