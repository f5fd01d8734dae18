// The x11 driver's one class, shared by its files: driver.cpp (start-up,
// the wait, events), keyboard.cpp (keymaps and what a key types),
// present.cpp (the shared image and the pixels that go out) and
// windows.cpp (the windows of its own, for the configuration dialog and
// its boxes).  Only the driver includes it.
#pragma once
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
// The XKB protocol header names a field after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xcb/shm.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "display/drivers.h"
#include "display/x11/x11.h"
#include "display/xkb/keys.h"

namespace display::x11 {

// A top-level window of the platform as an X window.
struct Shown {
    xcb_window_t xid = 0;
    TopWindow top{};
    bool mapped = false;
    std::string name;
    std::vector<POINT> asked;        // positions asked for whose echo may still come
    xcb_window_t transient_for = 0;  // the owner's window that WM_TRANSIENT_FOR names
};

inline bool same_rect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Ends the process: the display is gone.  One line on stderr says so,
// unless the guardian does the telling.
[[noreturn]] void connection_lost(const std::string& display);

class X11;
// The open driver, for the input a guardian forwards.
extern X11* g_live;
// Whether the open driver is a guardian's saver.
extern bool g_guarded;

class X11 final : public Driver {
public:
    explicit X11(const Mode& mode) : mode_(mode)
    {
        g_live = this;
        g_guarded = mode.input == InputFrom::Forwarded;
    }
    ~X11() override;

    bool open() override;
    int16_t width() const override { return w_; }
    int16_t height() const override { return h_; }
    uint32_t now() override;
    bool wait(uint32_t deadline, Event& ev) override;
    void present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects) override;
    bool takes_fills() override { return true; }
    bool present_fills(const uint32_t* pixels, int stride, const std::vector<Fill>& fills) override;
    void place(const std::vector<TopWindow>& windows) override;
    void warp_pointer(int16_t x, int16_t y) override;
    void set_cursor(Cursor c) override;
    POINT pointer() override;
    std::vector<RECT> monitors() override;
    int dpi() override { return dpi_; }
    uint32_t* framebuffer(int16_t w, int16_t h) override;
    bool framebuffer_when_needed() override { return true; }
    bool framebuffer_fresh() override { return fb_fresh_; }
    uint32_t host_window() override { return mode_.host; }

    void suppress(bool on);
    void raw(const RawInput& in);

private:
    // Start-up and events (driver.cpp).
    bool check_format();
    void intern_atoms();
    void read_monitors();
    int read_dpi();
    void make_blank_cursor();
    void install_signals();
    void push(EventKind kind);
    POINT to_screen(int x, int y) const;
    void drain();
    bool handle_queued_event();
    void handle(xcb_generic_event_t* e);
    void on_keyboard_change(const xcb_xkb_new_keyboard_notify_event_t* any);
    void on_key(const xcb_key_press_event_t* k, bool press);
    void on_button(const xcb_button_press_event_t* b, bool press);
    void on_motion(const xcb_motion_notify_event_t* m);
    void on_expose(const xcb_expose_event_t* x);
    void on_client_message(const xcb_client_message_event_t* m);
    void on_configure(const xcb_configure_notify_event_t* c, bool synthetic);
    void on_destroy(const xcb_destroy_notify_event_t* d);

    // The host's window changing size (host.cpp).
    void host_resized(int w, int h);
    void follow_host_size(uint32_t now);
    void black_beyond_picture(const RECT& part);

    // The keyboard (keyboard.cpp).
    void open_keyboard();
    void load_keymap();
    void key(const RawInput& in);

    // Pixels (present.cpp).
    void open_shm();
    void await_put();
    void put(xcb_window_t w, uint8_t depth, const RECT& wr, const RECT& r, const uint32_t* pixels, int stride);
    void put_copy(xcb_window_t w, uint8_t depth, const RECT& wr, const RECT& r, const uint32_t* pixels, int stride);
    bool fill(xcb_window_t w, uint8_t depth, const RECT& wr, const std::vector<Fill>& fills, const uint32_t* pixels,
              int stride);
    void shown_once();

    // Windows of our own (windows.cpp).
    RECT to_root(const RECT& r) const;
    void create(const TopWindow& t);
    void set_identity(xcb_window_t w);
    void set_hints(const Shown& s);
    void set_owner(Shown& s);
    void set_name(Shown& s, const std::string& caption);
    void update(Shown& s, const TopWindow& t);
    void refresh(Shown& s, const RECT& part);
    xcb_cursor_t cursor_for(Cursor c);
    bool window_manager();
    Shown* shown_by_xid(xcb_window_t w);
    void moved_by_manager(const xcb_configure_notify_event_t* c, bool synthetic);

    Mode mode_;
    std::chrono::steady_clock::time_point start_;
    std::string display_name_;
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* scr_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_gcontext_t gc_ = 0;
    uint8_t host_depth_ = 24;
    int16_t host_x_ = 0, host_y_ = 0;  // the host window's place on the root
    int16_t w_ = 0, h_ = 0;
    // The host window's size when it differs from the screen's, and when
    // the saver starts anew at it (0: no change waits).
    int16_t host_w_ = 0, host_h_ = 0;
    uint32_t resize_at_ = 0;
    RECT prim_{};
    bool prim_known_ = false;
    bool shown_once_ = false;
    bool presented_ = false;   // a picture has gone out
    bool suppressed_ = false;  // drawing is off
    bool resend_ = false;      // the next picture goes out whole
    // Fills went out that the shared image, being gdi's own framebuffer,
    // may not hold yet (gdi stores them when something reads the pixels):
    // until the next picture, a part shown again is asked of the platform.
    bool shm_lags_ = false;
    std::vector<RECT> monitors_;
    int dpi_ = 96;
    uint8_t randr_base_ = 0;

    // The atoms of the window-manager conventions (xcb-ewmh interns them,
    // ICCCM's WM_PROTOCOLS among them), and the two that neither library
    // knows.
    xcb_ewmh_connection_t ewmh_{};
    bool ewmh_ready_ = false;
    xcb_atom_t wm_delete_ = 0, motif_hints_ = 0;

    Keyboard kb_;
    uint8_t xkb_base_ = 0;
    int32_t device_ = -1;

    uint32_t* shm_ = nullptr;
    bool shm_tried_ = false;  // open_shm ran, made the image or could not
    bool shared_fb_ = false;
    bool fb_fresh_ = false;  // the last framebuffer() handed out was zero, unwritten
    xcb_shm_seg_t shm_seg_ = 0;
    unsigned int fence_ = 0;
    bool fenced_ = false;
    std::vector<uint32_t> band_;
    xcb_gcontext_t fill_gc_ = 0;  // its foreground the colour of the fills going out
    uint32_t fill_fg_ = 0;
    std::vector<xcb_rectangle_t> fill_rects_;
    std::vector<RECT> changes_;
    uint64_t sent_pixels_ = 0, changed_pixels_ = 0;

    xcb_cursor_t blank_ = 0;
    xcb_font_t cursor_font_ = 0;
    xcb_cursor_t font_cursors_[6] = {};
    Cursor cursor_ = Cursor::Arrow;

    std::map<uint16_t, Shown> shown_;
    std::vector<uint16_t> order_;
    xcb_window_t focus_soon_ = 0;
    bool wm_checked_ = false, wm_ = false;
    std::deque<Event> pending_;
};

}  // namespace display::x11
