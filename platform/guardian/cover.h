// The guardian's side of the X server: one black override-redirect window
// on every monitor, kept above every other window, and the keyboard and
// pointer grabbed on the primary monitor's window for as long as the lock
// lasts.  Nothing is drawn and no font is loaded; the saver draws the face
// into the primary window from its own connection.
#pragma once
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace guardian {

struct Area {
    int16_t x = 0, y = 0;
    uint16_t w = 0, h = 0;
    bool operator==(const Area&) const = default;
};

class Cover {
public:
    Cover() = default;
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
    ~Cover() { disconnect(); }

    // Connects to the display of DISPLAY; false (with `why` set) when there
    // is none.  Nothing is shown yet.
    bool connect(std::string& why);
    // Whether the server runs under a Wayland compositor, whose own windows
    // no X cover or grab holds.
    bool wayland_host();
    void disconnect();
    bool connected() const { return m_conn != nullptr; }
    // The connection broke: the server went, or another client killed it.
    bool broken() const;
    int fd() const;

    // Covers every monitor (creating, moving and closing windows as the
    // monitors now are), maps the windows and raises them.
    void cover();
    // Takes the keyboard and pointer grabs (again); true when both are held.
    // `refused` tells that another client holds one of them.
    bool grab(bool& refused);
    // The grab that the last grab() did not get: "keyboard", "pointer", or
    // "" when it got both.
    const char* missing_grab() const { return !m_kbd ? "keyboard" : !m_ptr ? "pointer" : ""; }
    void raise();
    // A raise asked for by what others did: at once, unless the covers were
    // raised within the last kRaiseGapMs, then when that much has passed.
    // A client that keeps itself on top is answered that often, never as
    // fast as the server can go.
    void raise_soon();
    // Does a raise that is due; returns the milliseconds until the next one
    // is, or -1 when none waits.
    int raise_due();
    static constexpr uint64_t kRaiseGapMs = 20;
    // Takes back everything: grabs, windows, the connection.
    void release() { disconnect(); }

    // The window on the primary monitor, which the saver draws into, and
    // where it lies.
    xcb_window_t primary() const { return m_windows.empty() ? 0 : m_windows.front(); }
    Area primary_area() const { return m_areas.empty() ? Area{} : m_areas.front(); }
    std::size_t windows() const { return m_windows.size(); }

    // What the server reported, sorted out for the guardian.
    struct Input {
        uint8_t type;  // XCB_KEY_PRESS ... XCB_MOTION_NOTIFY
        uint8_t detail;
        uint16_t state;
        uint32_t time;
        int16_t root_x, root_y;
    };
    // Handles every event that is waiting: restacks, re-covers and regrabs
    // as they ask for it, and hands each input event to `input`.
    void pump(const std::function<void(const Input&)>& input);

    // The monitors as the server has them, the primary first; the whole
    // screen when the server cannot tell.
    std::vector<Area> monitors();

private:
    bool ours(xcb_window_t w) const;
    xcb_window_t make_window(const Area& a);
    void name_window(xcb_window_t w);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* m_conn = nullptr;
    xcb_screen_t* m_screen = nullptr;
    xcb_cursor_t m_blank = 0;
    bool m_randr = false;
    uint8_t m_randr_event = 0;
    std::vector<xcb_window_t> m_windows;
    std::vector<Area> m_areas;
    bool m_grabbed = false;
    bool m_kbd = false, m_ptr = false;
    uint64_t m_raised_at = 0;
    bool m_raise_waits = false;
};

}  // namespace guardian
