// The headless driver as tests drive it in-process: a screen of a given size,
// events queued at the virtual time, the clock moved by hand, and a record
// of what the driver was asked to show.
#pragma once
#include <vector>

#include "display/display.h"

namespace display {
// Installs a headless driver of the given size in place of any other.  The
// screen framebuffer is gdi's; whoever starts the driver creates it.
void start_headless(int16_t w, int16_t h);

// Queues an event at the current virtual time (the event's own `time` is
// ignored).  Installs nothing: call start_headless first.
void headless_push(const Event& ev);
// Moves the virtual clock forward; scripted and pushed events that fall due
// are delivered by the next wait().
void headless_advance(uint32_t ms);

// What the headless driver was asked to show, for tests.
struct HeadlessState {
    uint32_t presents = 0;           // present() calls
    std::vector<RECT> presented;     // the rectangles presented, in order (the last 32768 at least)
    std::vector<TopWindow> windows;  // the last place() list
    uint32_t places = 0;             // place() calls
    Cursor cursor = Cursor::Arrow;
    POINT pointer{0, 0};
};
const HeadlessState& headless_state();
}  // namespace display
