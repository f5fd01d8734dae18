// Which pixels of a changed rectangle really changed since they were last
// shown.  The x11 driver keeps what it showed (the image it shares with
// the server), so a frame that repaints an area with what was there sends
// nothing for it, and one that changes a face sends about the face.
#pragma once
#include <cstdint>
#include <vector>

#include "windows.h"

namespace display::x11 {

// Compares rectangle `r` of `now` (`now_stride` pixels a row) with `shown`
// (same coordinates, `shown_stride` a row), copies what differs into
// `shown`, and appends rectangles that together hold every changed pixel
// to `out`.  Runs of a row closer than a few pixels are one run; rows are
// joined into one rectangle while it keeps the join rule of base/damage.h
// (at most a sixteenth more pixels than changed).  Adds the number of changed pixels to `changed`.
void take_changes(const uint32_t* now, int now_stride, uint32_t* shown, int shown_stride, const RECT& r,
                  std::vector<RECT>& out, uint64_t& changed);
}  // namespace display::x11
