// The guardian's side of the X server: one black override-redirect window
// over the whole root (unless the monitors' cover all of it) and one on
// every monitor above it, kept above every
// other window, and the keyboard and pointer grabbed on the root window
// for as long as the lock lasts.  Nothing is drawn and no font is loaded;
// the saver draws the face into the primary monitor's window from its own
// connection.
//
// Any client may move, resize, reparent, unmap, restack or destroy any
// window, and send any event to it.  So the covers watch their own
// structure and undo what others do to them, and every event whose
// send_event bit is set (another client's XSendEvent) is ignored.  The
// grabs hang on the root, which is always viewable: no change to a cover
// can make the server drop them.
#pragma once
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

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

// A monitor as RandR reports it: where it lies, whether it is the primary,
// and whether any output shows it (a monitor set with no output is only a
// name for a part of the screen).
struct Monitor {
    Area area;
    bool primary = false;
    bool shown = false;
};

// The windows a lock needs for these monitors on a root of this size: the
// root first (unless the monitors cover all of it between them), then each
// monitor, the primary last.  The primary is a
// monitor that an output shows: RandR's primary, else the one at 0,0, else
// the largest; with none shown, the root itself.
std::vector<Area> cover_layout(const std::vector<Monitor>& monitors, Area root);
bool tiles(const std::vector<Area>& areas, Area root);

class Cover {
public:
    Cover() = default;
    Cover(const Cover&) = delete;
    Cover& operator=(const Cover&) = delete;
    ~Cover() { disconnect(); }

    // The first call reads the display's authorization, once for the whole
    // lock: a home folder or XAUTHORITY file that goes away later cannot
    // keep the guardian from connecting again.  False (with `why` set)
    // when there is no display.  Nothing is shown yet.
    bool connect(std::string& why);
    // Whether the server runs under a Wayland compositor, whose own windows
    // no X cover or grab holds.
    bool wayland_host();
    void disconnect();
    bool connected() const { return conn_ != nullptr; }
    // The connection broke: the server went, or another client killed it.
    bool broken() const;
    // Asks the server once: false when the connection has broken.
    bool answers();
    int fd() const;

    // What the server's socket says to a new connection, asked without
    // taking a slot for longer than the question.
    enum class Reach {
        Answers,  // it would take a client: connect
        Full,     // "maximum clients reached": a slot may free
        Gone,     // nothing listens, or it refuses the lock's authorization
    };
    Reach reach(std::string& why);

    // Covers the root and every monitor as they now are (making, moving,
    // mapping and closing windows), and raises them.
    void cover();
    // Takes the keyboard and pointer grabs on the root (again); true when
    // both are held.  `refused` tells that another client holds one.
    bool grab(bool& refused);
    bool grabbed() const { return kbd_ && ptr_; }
    // The grab that the last grab() did not get: "keyboard", "pointer", or
    // "" when it got both.
    const char* missing_grab() const { return !kbd_ ? "keyboard" : !ptr_ ? "pointer" : ""; }
    // Every cover solid red (a lock that has lost its keyboard says so, so
    // that nobody types a password into it) or black again.  Painting red
    // again also wipes whatever the saver still had on its way.
    void show_lacking(bool lacking);
    void raise();
    // Takes back everything: grabs, windows, the connection.
    void release() { disconnect(); }

    // The window on the primary monitor, which the saver draws into, and
    // where it lies.
    xcb_window_t primary() const { return wins_.empty() ? 0 : wins_.back().id; }
    Area primary_area() const { return wins_.empty() ? Area{} : wins_.back().area; }
    std::size_t windows() const { return wins_.size(); }

    // What the server reported, sorted out for the guardian.
    struct Input {
        uint8_t type;  // XCB_KEY_PRESS ... XCB_MOTION_NOTIFY
        uint8_t detail;
        uint16_t state;
        uint32_t time;
        int16_t root_x, root_y;
    };
    // Handles every event that is waiting: puts back, re-covers and raises
    // as others' doings ask for it, and hands each real input event to
    // `input`.
    void pump(const std::function<void(const Input&)>& input);
    // Events wait that the last pump() left for the next: poll nothing.
    bool pending() const { return next_ != nullptr; }

    // The monitors as the server has them; none when it cannot tell.
    std::vector<Monitor> monitors();

private:
    struct Win {
        xcb_window_t id = 0;
        Area area;
        bool elsewhere = false;  // moved or resized by another client
        bool adopted = false;    // reparented by another client
    };
    static constexpr int kRounds = 16;
    bool pump_round(const std::function<void(const Input&)>& input);
    Win* ours(xcb_window_t w);
    bool connect_once(std::string& why);
    xcb_window_t make_window(const Area& a);
    void put_back(Win& w);
    void name_window(xcb_window_t w);
    Area root_area();
    bool on_top();
    void stranger_in(xcb_window_t parent, xcb_window_t w);
    uint32_t red_pixel();

    xcb_connection_t* conn_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    // The atoms of the window-manager conventions, for this connection.
    xcb_ewmh_connection_t ewmh_{};
    bool ewmh_ready_ = false;
    xcb_cursor_t blank_ = 0;
    bool randr_ = false;
    uint8_t randr_event_ = 0;
    // Bottom to top: the root's cover, the monitors' covers, the primary's.
    std::vector<Win> wins_;
    xcb_generic_event_t* next_ = nullptr;  // read from the queue, not yet handled
    bool kbd_ = false, ptr_ = false;
    bool red_ = false;
    uint32_t red_pixel_ = 0;

    // The authorization read at the first connect.
    enum class Auth : uint8_t {
        Unread,
        Cookie,
        None,
        Default
    };
    Auth auth_ = Auth::Unread;
    std::string auth_name_, auth_data_;
};

}  // namespace guardian
