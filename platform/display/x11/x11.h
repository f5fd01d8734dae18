// The x11 driver's entry points for the rest of the display module: how it
// is opened, and how raw X input reaches it when it does not read input
// from the server itself.
#pragma once
#include <cstdint>
#include <memory>

#include "display/display.h"

namespace display::x11 {

enum class InputFrom : uint8_t {
    Server,     // the driver's own windows select and grab input
    None,       // a host program owns input (embedding): nothing is selected or grabbed
    Forwarded,  // another process forwards raw X input: it arrives through feed()
};

// How the driver runs, chosen when it is made.
struct Mode {
    uint32_t host = 0;       // draw into this window of another client; 0: map windows of our own
    bool host_root = false;  // draw into the screen's root window (host is then set when the driver opens)
    InputFrom input = InputFrom::Server;
    // With forwarded input: a descriptor that wait() watches beside the X
    // connection, and what to call when it is readable (it reads the
    // descriptor and calls feed()).
    int input_fd = -1;
    void (*on_input)(int fd) = nullptr;
    // Called once, when the first frame has gone to the server.
    void (*on_shown)() = nullptr;
    // Called each time the driver waits for input, and at least once a
    // second while it waits: the saver's loop is running.
    void (*on_wait)() = nullptr;
};

// Raw X input as the server reports it: key press/release with the key
// code and the modifier state (core state bits, the group in bits 13-14),
// button press/release with the button number, motion; positions are root
// coordinates.
struct RawInput {
    enum class Kind : uint8_t {
        KeyPress,
        KeyRelease,
        ButtonPress,
        ButtonRelease,
        Motion
    };
    Kind kind = Kind::Motion;
    uint8_t detail = 0;  // key code or button (1 left, 2 middle, 3 right, 4 and up)
    uint16_t state = 0;
    int16_t root_x = 0, root_y = 0;
};

// Turns raw input into the platform's events, exactly as input read from
// the server is turned; the keyboard is read with the server's current
// keymap.  False when no x11 driver is open.
bool feed(const RawInput& in);

// While on, nothing is drawn into the driver's windows (a guardian that
// lacks a grab shows red on them); turned off, the whole picture goes out
// again.  False when no x11 driver is open.
bool suppress(bool on);

std::unique_ptr<Driver> make_x11(const Mode& mode);
}  // namespace display::x11
