// The narrow interface between the window manager (user) and a display driver.
// A driver turns the outside world into input events and shows changed
// rectangles of the one screen framebuffer.  It never calls window
// procedures; only the message loop does.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "windows.h"

namespace display {

enum class EventKind : uint8_t {
    KeyDown,
    KeyUp,  // vk set; ch what the key typed
    Move,   // x, y: new absolute pointer position, screen coordinates
    ButtonDown,
    ButtonUp,     // button: 0 left, 1 right, 2 middle, 3 and up the buttons past
                  // those (3 to 6 a wheel's steps up, down, left, right); x, y as for Move
    Quit,         // the task is to end (SIGTERM, SIGINT, the session ends)
    Expose,       // the display lost pixels: show everything again
    WindowMoved,  // the window manager moved top-level `window` to x, y
    Close,        // someone asked top-level `window` to close (a window manager's close)
};

struct Event {
    EventKind kind;
    uint32_t time;      // driver clock, ms since start-up
    uint16_t vk = 0;    // virtual-key code
    uint16_t scan = 0;  // hardware scan code (PC set 1) in the low byte, 0x100 for an
                        // extended key; 0 when unknown
    uint8_t button = 0;
    int16_t x = 0, y = 0;
    uint16_t window = 0;
    // What a key press typed on the user's layout, in the platform's ANSI
    // character set: kNoChar for nothing (a dead key, a character the set
    // lacks), kCharUnknown when the driver leaves it to the platform's US table.
    int16_t ch = kCharUnknown;
    static constexpr int16_t kNoChar = -1;
    static constexpr int16_t kCharUnknown = -2;
};

// A top-level window of the platform as the driver shows it.
struct TopWindow {
    uint16_t id;               // the platform's window handle
    RECT rect;                 // screen coordinates
    bool topmost;              // above all normal windows of the desktop
    bool grab;                 // keyboard and pointer go to this window only
    uint16_t owner = 0;        // the window it stays above (modal dialogs, message boxes), 0 for none
    std::string caption = {};  // its caption, in the platform's ANSI character set
    RECT drag = {};            // where a press starts a move of it (its caption less the system menu's
                               // box), screen coordinates; empty for none
};

// A rectangle of the framebuffer that holds one colour (0x00RRGGBB), or,
// with `pixels`, one whose pixels are copied from the framebuffer, which
// is current there.
struct Fill {
    RECT rect;
    uint32_t colour;
    bool pixels = false;
};

enum class Cursor : uint8_t {
    None,
    Arrow,
    IBeam,
    Wait,
    Cross,
    SizeAll
};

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
    // Whether the driver's server can make solid fills itself, so that it
    // wants present_fills where they are all that changed.
    virtual bool takes_fills() { return false; }
    // Shows what changed as these fills, made in order (a later one over
    // an earlier) over what was last shown (before the first present, the
    // black screen the platform starts with).  The framebuffer may not hold
    // their result yet (the platform stores it when something reads the
    // pixels) but within the fills that copy its pixels, or not be there
    // yet (`pixels` null, when no fill copies pixels), so until the next
    // present a window shown again is asked of the platform
    // (EventKind::Expose), not taken from it.  False when
    // they cannot go out so (the caller then presents the pixels of the
    // same change).
    virtual bool present_fills(const uint32_t* pixels, int stride, const std::vector<Fill>& fills)
    {
        (void)pixels;
        (void)stride;
        (void)fills;
        return false;
    }
    // Top-level windows, top of the z-order first; called whenever they change.
    virtual void place(const std::vector<TopWindow>& windows) = 0;
    virtual void warp_pointer(int16_t x, int16_t y) = 0;
    virtual void set_cursor(Cursor c) = 0;
    // Where the pointer is now, screen coordinates (after start-up: where the
    // user left it; headless: the centre of the screen until it moves).
    virtual POINT pointer() = 0;
    // The monitors, in screen coordinates; the first is the platform's screen.
    virtual std::vector<RECT> monitors() { return {RECT{0, 0, width(), height()}}; }
    // The logical resolution in dots per inch that text is sized for.
    virtual int dpi() { return 96; }
    // The window of another program that the screen is drawn into, 0 for none.
    virtual uint32_t host_window() { return 0; }
    // Memory for the screen's w x h pixels that the driver shows without a
    // copy of its own (shared with the display server), or null: gdi then
    // allocates the screen itself.  The memory lives as long as the driver.
    virtual uint32_t* framebuffer(int16_t w, int16_t h)
    {
        (void)w;
        (void)h;
        return nullptr;
    }
    // Whether framebuffer() is best asked only when the screen first needs
    // its pixels: until then the driver shows what solid fills alone make
    // (present_fills, whose pixels may be null then) without any memory,
    // and memory it would make for the screen is not made.
    virtual bool framebuffer_when_needed() { return false; }
    // Whether the memory framebuffer() last handed out is fresh: all zero
    // (black), as a new shared segment is, and never written since, so
    // the screen need not clear it.
    virtual bool framebuffer_fresh() { return false; }
};

// What the task is, as the drivers need to know it before they open.
struct Task {
    bool saver = false;  // started as a screen saver ("/s")
    // XSCREENSAVER_WINDOW of a saver run: its text (null when unset) and
    // the window it names (0 when the text names none).
    const char* host_text = nullptr;
    uint32_t host = 0;
    bool host_root = false;  // the text is "root": the screen's root window, which the driver knows
    // Whether the saver locks the screen; asked only when it cannot.
    bool (*protected_saver)() = nullptr;
    // What must be done before a driver ends the process at once, without
    // exit's handlers (the connection is gone): the instance lock's file.
    void (*last_words)() = nullptr;
    // Starts the task anew in this process, on a screen of the display's
    // size then (the host's window changed size, and the program knows
    // the screen only from its start); returns only when it cannot.
    bool (*start_anew)() = nullptr;
};
void set_task(const Task& t);
// The saver is the child of a guardian that holds a Wayland session lock,
// over this socket: it draws into the guardian's buffers, whatever driver
// QUENDRIK_DRIVER names.
void set_wayland_lock(int fd);
const Task& task();

// What the compositor that WAYLAND_DISPLAY names offers, asked once: the
// interface names of its globals.  `reached` is false when the variable is
// unset or the compositor cannot be reached.
struct WaylandOffer {
    bool reached = false;
    std::vector<std::string> globals;
    bool has(const char* interface) const
    {
        for (const std::string& g : globals)
            if (g == interface)
                return true;
        return false;
    }
};
const WaylandOffer& wayland_offer();

// The driver start() makes for a run of this kind: QUENDRIK_DRIVER's when
// it is set; else "wayland" when WAYLAND_DISPLAY is set and its compositor
// offers what the run needs (a layer shell for an unprotected saver of its
// own, xdg-shell for the configuration dialog); else "x11" when DISPLAY is
// set; else "sdl".  A protected saver and a saver in a host's window keep
// to X.
std::string chosen_driver(bool saver, bool embedded, bool protect);
// The rule itself, on what it reads: the run, QUENDRIK_DRIVER (null when
// unset), whether WAYLAND_DISPLAY and DISPLAY are set, and what the
// compositor offers, asked only when that decides.
struct DriverQuestion {
    bool saver = false, embedded = false, protect = false;
    const char* named = nullptr;
    bool wayland = false, x11 = false;
    const WaylandOffer& (*offer)() = nullptr;
};
std::string choose_driver(const DriverQuestion& q);

// The driver chosen by QUENDRIK_DRIVER; created on first use.  Never null
// after a successful start-up.
Driver& driver();
// Creates and opens the chosen driver (once: later calls keep the driver
// there is); false when the display cannot be had.
bool start();
// Closes the driver: the next start (or driver()) chooses and opens one
// again, as a new process would.
void stop();
}  // namespace display
