// The wayland driver's one class, shared by its files: driver.cpp (the
// connection, the globals, the wait and its events), seat.cpp (keyboard
// and pointer), surfaces.cpp (the covers of a saver, the toplevels of the
// configuration dialog and its boxes, and the pixels that go out).  Only
// the driver includes it.
#pragma once
#include <wayland-client.h>
#include <wayland-cursor.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "display/drivers.h"
#include "display/wayland/protocols/buffers.h"
#include "display/wayland/protocols/outputs.h"
#include "display/xkb/keys.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

namespace display::wayland {

class Wayland;

// One surface of ours, and the part of the platform's screen it shows.
// The objects below are their listeners' data, so each names its driver.
struct Surface {
    Wayland* driver = nullptr;
    wl_surface* surface = nullptr;
    wp_viewport* viewport = nullptr;
    wp_fractional_scale_v1* fractional = nullptr;
    wl_callback* frame = nullptr;  // a frame callback not yet done: nothing goes out before it is
    bool configured = false;       // the compositor has said its size: buffers may be attached
    bool dirty = false;            // changes wait for the frame callback or a released buffer
    bool black = false;            // shows black and nothing of the screen
    wlc::Chain chain;
    RECT area{};        // screen coordinates of its pixels (for black: its size in pixels)
    int logical_w = 0;  // its size in the compositor's coordinates
    int logical_h = 0;
    double scale = 1.0;  // its pixels per compositor unit
};

// A saver's cover of one output: a layer surface on the overlay layer.
struct Cover {
    Wayland* driver = nullptr;
    wlc::Output* output = nullptr;
    uint32_t output_name = 0;
    zwlr_layer_surface_v1* layer = nullptr;
    bool main = false;  // the one that shows the platform's screen
    Surface s;
};

// A top-level window of the platform as an xdg_toplevel.
struct Toplevel {
    Wayland* driver = nullptr;
    TopWindow top{};
    xdg_surface* xdg = nullptr;
    xdg_toplevel* toplevel = nullptr;
    zxdg_toplevel_decoration_v1* decoration = nullptr;
    uint16_t parent = 0;
    Surface s;
};

class Wayland final : public Driver {
public:
    Wayland();
    ~Wayland() override;

    bool open() override;
    int16_t width() const override { return w_; }
    int16_t height() const override { return h_; }
    uint32_t now() override;
    bool wait(uint32_t deadline, Event& ev) override;
    void present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects) override;
    void place(const std::vector<TopWindow>& windows) override;
    void warp_pointer(int16_t x, int16_t y) override;
    void set_cursor(Cursor c) override;
    POINT pointer() override { return pointer_; }
    std::vector<RECT> monitors() override;
    int dpi() override { return dpi_; }

    // Listeners' entry points (they are plain C callbacks).
    void global(wl_registry* r, uint32_t name, const char* interface, uint32_t version);
    void global_remove(uint32_t name);
    void seat_caps(uint32_t caps);
    void keymap(int fd, uint32_t size, uint32_t format);
    void key(uint32_t serial, uint32_t time, uint32_t key, uint32_t state);
    void modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    void repeat_info(int32_t rate, int32_t delay);
    void keyboard_left();
    void pointer_enter(uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y);
    void pointer_leave(wl_surface* s);
    void pointer_motion(wl_fixed_t x, wl_fixed_t y);
    void pointer_button(uint32_t serial, uint32_t button, uint32_t state);
    void pointer_axis(uint32_t axis, wl_fixed_t value);
    void frame_done(Surface* s);
    void cover_configure(Cover* c, uint32_t serial, uint32_t w, uint32_t h);
    void cover_closed(Cover* c);
    void toplevel_configure(Toplevel* t, uint32_t serial);
    void toplevel_close(Toplevel* t);
    void preferred_scale(Surface* s, uint32_t scale);
    void output_done(wlc::Output& o);
    void output_removed(wlc::Output& o);
    void ping(uint32_t serial);

private:
    // Start-up and the wait (driver.cpp).
    bool roundtrip();
    double preferred_fraction();
    [[noreturn]] void lost();
    void install_signals();
    void push(EventKind kind);
    void dispatch();

    // Surfaces and pixels (surfaces.cpp).
    bool open_covers();
    void add_cover(wlc::Output& o);
    void make_surface(Surface& s);
    void drop_surface(Surface& s);
    void size_surface(Surface& s, int logical_w, int logical_h);
    void flush_surfaces();
    void send(Surface& s);
    void send_black(Surface& s);
    void make_toplevel(const TopWindow& t);
    void update_toplevel(Toplevel& t, const TopWindow& top);
    void drop_toplevel(Toplevel& t);
    void keep_apart(Toplevel& t);
    Surface* surface_of(wl_surface* s);
    Toplevel* toplevel_of(wl_surface* s);
    POINT to_screen(wl_surface* s, wl_fixed_t x, wl_fixed_t y);

    // The keyboard and the pointer (seat.cpp).
    void strokes(uint32_t keycode, bool press);
    void held_modifiers();
    void apply_cursor();
    void repeat_due();

    std::chrono::steady_clock::time_point start_;
    std::string name_;  // WAYLAND_DISPLAY, for the lines it says
    bool saver_ = false;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_dev_ = nullptr;
    xdg_wm_base* wm_base_ = nullptr;
    zwlr_layer_shell_v1* layer_shell_ = nullptr;
    zxdg_decoration_manager_v1* decorations_ = nullptr;
    wp_viewporter* viewporter_ = nullptr;
    wp_fractional_scale_manager_v1* fractional_ = nullptr;
    wlc::Outputs outputs_;

    int16_t w_ = 0, h_ = 0;
    int dpi_ = 96;
    double scale_ = 1.0;  // the configuration dialog's pixels per compositor unit
    std::vector<std::unique_ptr<Cover>> covers_;
    std::map<uint16_t, std::unique_ptr<Toplevel>> toplevels_;
    const uint32_t* pixels_ = nullptr;
    int stride_ = 0;

    x11::Keyboard kb_;
    uint32_t repeat_key_ = 0;  // the key that repeats (evdev plus 8), 0 for none
    uint32_t repeat_at_ = 0;   // when it next repeats, driver clock
    int32_t repeat_rate_ = 25, repeat_delay_ = 600;
    // Shift, Ctrl and Alt held by their keys (AltGr's strokes among them),
    // and those the platform was told of for the modifiers alone.
    bool by_key_[3] = {};
    bool by_mods_[3] = {};

    wl_surface* pointer_on_ = nullptr;  // the surface the pointer is over
    uint32_t enter_serial_ = 0;
    POINT pointer_{};
    Cursor cursor_ = Cursor::Arrow;
    wl_cursor_theme* cursor_theme_ = nullptr;
    wl_surface* cursor_surface_ = nullptr;

    std::deque<Event> pending_;
};

}  // namespace display::wayland
