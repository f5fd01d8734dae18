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
int screen_stride();
// Whether anything changed since the last take.
bool screen_changed();
// The changed rectangles into `out` (emptied first), whose storage is
// reused from frame to frame; what changed is emptied.
void take_screen_damage(std::vector<RECT>& out);
// Unchanged pixels the driver must send again (an expose).
void show_screen_again(const RECT& r);

// (Re)creates a black screen in gdi's memory.
void init_screen(int16_t w, int16_t h);
// (Re)creates a black screen over memory the caller owns and keeps alive
// until the next init: `stride` pixels a row (>= w).
void init_screen(int16_t w, int16_t h, uint32_t* pixels, int stride);
// Every cache of the screen on (as it starts) or off: the kept shapes
// (shape_cache.h), the paint log and the row record.  Off, each is emptied
// and nothing is kept until they are on again; what is drawn is the same
// either way, only slower, which is what tests turn them off to see.
void set_caching(bool on);
bool caching();

}  // namespace gdi
