// The narrow interface between the platform (user, gdi) and a display driver.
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
    KeyDown, KeyUp,          // vk set; ch what the key typed
    Move,                    // x, y: new absolute pointer position, screen coordinates
    ButtonDown, ButtonUp,    // button: 0 left, 1 right, 2 middle, 3 and up the buttons past
                             // those (3 to 6 a wheel's steps up, down, left, right); x, y as for Move
    Quit,                    // the task is to end (SIGTERM, SIGINT, the session ends)
    Expose,                  // the display lost pixels: show everything again
    WindowMoved,             // the window manager moved top-level `window` to x, y
    Close,                   // someone asked top-level `window` to close (a window manager's close)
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
    // What a key press typed on the user's layout, in the platform's ANSI
    // character set: kNoChar for nothing (a dead key, a character the set
    // lacks), kCharUnknown when the driver leaves it to the platform's US table.
    int16_t ch = kCharUnknown;
    static constexpr int16_t kNoChar = -1;
    static constexpr int16_t kCharUnknown = -2;
};

// A top-level window of the platform as the driver shows it.
struct TopWindow {
    uint16_t id;             // the platform's window handle
    RECT rect;               // screen coordinates
    bool topmost;            // above all normal windows of the desktop
    bool grab;               // keyboard and pointer go to this window only
    uint16_t owner = 0;      // the window it stays above (modal dialogs, message boxes), 0 for none
    std::string caption = {};   // its caption, in the platform's ANSI character set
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
    virtual void present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects) = 0;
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
    virtual uint32_t* framebuffer(int16_t w, int16_t h) { (void)w; (void)h; return nullptr; }
};

// The driver chosen by QUENDRIK_DRIVER; created on first use.  Never null
// after a successful start-up.
Driver& driver();
// Creates and opens the chosen driver (once: later calls keep the driver
// there is); false when the display cannot be had.
bool start();
// For tests: install a headless driver of the given size in-process.
void start_headless(int16_t w, int16_t h);
// Called by the message loop after a WM_TIMER was dispatched: writes the
// screen to the recording directory when QUENDRIK_RECORD is set.
void after_timer_dispatch();

// ---- headless driver ----------------------------------------------------
// Queues an event at the current virtual time (the event's own `time` is
// ignored).  Installs nothing: call start_headless first.
void headless_push(const Event& ev);
// Moves the virtual clock forward; scripted and pushed events that fall due
// are delivered by the next wait().
void headless_advance(uint32_t ms);

// What the headless driver was asked to show, for tests.
struct HeadlessState {
    uint32_t presents = 0;               // present() calls
    std::vector<RECT> presented;         // the rectangles presented, in order (the last 32768 at least)
    std::vector<TopWindow> windows;      // the last place() list
    uint32_t places = 0;                 // place() calls
    Cursor cursor = Cursor::Arrow;
    POINT pointer{0, 0};
};
const HeadlessState& headless_state();

// An input script line.  `key` is a press and a release; `keydown`/`keyup`
// hold and release a key (a modifier held over other keys); `move` is
// relative to wherever the pointer is when the line falls due; `button` is
// a press and a release of 0 left, 1 right, 2 middle.
enum class ScriptAction : uint8_t { Key, KeyDown, KeyUp, Move, Button };
struct ScriptLine {
    uint32_t time = 0;                   // virtual ms since start-up
    ScriptAction action = ScriptAction::Key;
    uint16_t vk = 0;
    int16_t dx = 0, dy = 0;
    uint8_t button = 0;
    int line = 0;                        // line number in the file, from 1
};
// Parses a whole script; on the first bad line returns false with
// "NAME:LINE: what is wrong" in `error`.
bool parse_script(const std::string& text, const std::string& name,
                  std::vector<ScriptLine>& out, std::string& error);

// Parses QUENDRIK_SCREEN's "WxH" (each 0 to 8192); false for anything else.
bool parse_screen_size(const std::string& text, int16_t& w, int16_t& h);

// ---- recording ----------------------------------------------------------
// Writes w x h pixels (0x00RRGGBB, `stride` pixels a row) as an RGB PNG.
// False, with nothing left behind, when the file cannot be written.
bool write_png(const std::string& path, const uint32_t* pixels, int w, int h, int stride);
}
