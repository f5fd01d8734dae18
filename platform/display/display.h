// The narrow interface between the window manager (user) and a display driver.
// A driver turns the outside world into input events and shows changed
// rectangles of the one screen framebuffer.  It never calls window
// procedures; only the message loop does.
#pragma once
#include <cstdint>
#include <vector>
#include "windows.h"

namespace display {

enum class EventKind : uint8_t {
    KeyDown, KeyUp,          // vk set
    Move,                    // x, y: new absolute pointer position, screen coordinates
    ButtonDown, ButtonUp,    // button: 0 left, 1 right, 2 middle; x, y as for Move
    Quit,                    // the user closed the display (window manager close, SIGTERM)
    Expose,                  // the display lost pixels: show everything again
    WindowMoved,             // the window manager moved top-level `window` to x, y
};

struct Event {
    EventKind kind;
    uint32_t time;           // driver clock, ms since start-up
    uint16_t vk = 0;         // virtual-key code
    uint16_t scan = 0;       // hardware scan code (PC set 1) in the low byte, 0x100 for an
                             // extended key; 0 when unknown
    uint8_t button = 0;
    int16_t x = 0, y = 0;
    uint16_t window = 0;
};

// A top-level window of the platform as the driver shows it.
struct TopWindow {
    uint16_t id;             // the platform's window handle
    RECT rect;               // screen coordinates
    bool topmost;            // above all normal windows of the desktop
    bool grab;               // keyboard and pointer go to this window only
    uint16_t owner = 0;      // the window it stays above (modal dialogs, message boxes), 0 for none
};

enum class Cursor : uint8_t { None, Arrow, IBeam, Wait, Cross, SizeAll };

class Driver {
public:
    virtual ~Driver() = default;
    // Opens the display; on failure writes one clear line to stderr and returns false.
    virtual bool open() = 0;
    virtual int16_t width() const = 0;
    virtual int16_t height() const = 0;
    // Milliseconds since start-up on the driver's clock (virtual for headless).
    virtual uint32_t now() = 0;
    // Waits until an event is available or the clock reaches `deadline`
    // (UINT32_MAX: no deadline).  Returns true with an event, false at the deadline.
    virtual bool wait(uint32_t deadline, Event& ev) = 0;
    // Shows these rectangles of the framebuffer (0x00RRGGBB, `stride` pixels a row).
    // The framebuffer is the caller's and stays where it is until the next
    // call, so a driver that must show a window again (created, moved or
    // uncovered) takes the pixels from the last one it was given.
    virtual void present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects) = 0;
    // Top-level windows, top of the z-order first; called whenever they change.
    virtual void place(const std::vector<TopWindow>& windows) = 0;
    virtual void warp_pointer(int16_t x, int16_t y) = 0;
    virtual void set_cursor(Cursor c) = 0;
    // Where the pointer is now, screen coordinates (after start-up: where the
    // user left it; headless: the centre of the screen until it moves).
    virtual POINT pointer() = 0;
};

// The driver chosen by QUENDRIK_DRIVER; created on first use.  Never null
// after a successful start-up.
Driver& driver();
// Creates and opens the chosen driver (once: later calls keep the driver
// there is); false when the display cannot be had.
bool start();
}
