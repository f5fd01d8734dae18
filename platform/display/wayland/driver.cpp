// The wayland driver: the screen framebuffer shown by a Wayland compositor,
// spoken to directly with libwayland-client.
//
// A saver of its own covers every output with a surface of the layer shell
// on the overlay layer, anchored to all four edges and taking the keyboard
// for itself: the platform's screen is the largest output (ties to the
// first the compositor announced), the others are black.  The
// configuration dialog and its boxes are toplevels of xdg-shell, each
// showing its window's part of the screen.  Pixels go out through
// shared-memory buffers, only those that changed, at the pace of the
// compositor's frame callbacks (surfaces.cpp).  It inhibits nothing: the
// compositor's idle tools may still turn the outputs off.
#include "display/wayland/driver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/rect.h"
#include "display/xkb/keys.h"

namespace display::wayland {
namespace {

Wayland* self(void* data)
{
    return static_cast<Wayland*>(data);
}

void on_global(void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version)
{
    self(data)->global(r, name, interface, version);
}

void on_global_remove(void* data, wl_registry*, uint32_t name)
{
    self(data)->global_remove(name);
}

const wl_registry_listener kRegistry = {on_global, on_global_remove};

void on_ping(void* data, xdg_wm_base*, uint32_t serial)
{
    self(data)->ping(serial);
}

const xdg_wm_base_listener kWmBase = {on_ping};

void on_seat_caps(void* data, wl_seat*, uint32_t caps)
{
    self(data)->seat_caps(caps);
}

void on_seat_name(void*, wl_seat*, const char*) { }

const wl_seat_listener kSeat = {on_seat_caps, on_seat_name};

}  // namespace

Wayland::Wayland()
{
    saver_ = task().saver;
}

Wayland::~Wayland()
{
    for (auto& [id, t] : toplevels_)
        drop_toplevel(*t);
    toplevels_.clear();
    for (auto& c : covers_) {
        drop_surface(c->s);
        if (c->layer)
            zwlr_layer_surface_v1_destroy(c->layer);
    }
    covers_.clear();
    if (cursor_surface_)
        wl_surface_destroy(cursor_surface_);
    if (cursor_theme_)
        wl_cursor_theme_destroy(cursor_theme_);
    outputs_.clear();
    // Every proxy goes before the connection, which would leave them behind.
    // What the compositor's version of an interface lacks a request for
    // is only forgotten here.
    auto versioned = [](void* proxy) { return wl_proxy_get_version(static_cast<wl_proxy*>(proxy)); };
    if (keyboard_)
        versioned(keyboard_) >= 3 ? wl_keyboard_release(keyboard_) : wl_keyboard_destroy(keyboard_);
    if (pointer_dev_)
        versioned(pointer_dev_) >= 3 ? wl_pointer_release(pointer_dev_) : wl_pointer_destroy(pointer_dev_);
    if (seat_)
        versioned(seat_) >= 5 ? wl_seat_release(seat_) : wl_seat_destroy(seat_);
    if (wm_base_)
        xdg_wm_base_destroy(wm_base_);
    if (layer_shell_ && versioned(layer_shell_) >= 3)
        zwlr_layer_shell_v1_destroy(layer_shell_);
    else if (layer_shell_)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layer_shell_));
    if (decorations_)
        zxdg_decoration_manager_v1_destroy(decorations_);
    if (viewporter_)
        wp_viewporter_destroy(viewporter_);
    if (fractional_)
        wp_fractional_scale_manager_v1_destroy(fractional_);
    if (shm_)
        wl_shm_destroy(shm_);
    if (compositor_)
        wl_compositor_destroy(compositor_);
    if (registry_)
        wl_registry_destroy(registry_);
    if (display_) {
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

void Wayland::global(wl_registry* r, uint32_t name, const char* interface, uint32_t version)
{
    auto bind = [&](const wl_interface* i, uint32_t highest) {
        return wl_registry_bind(r, name, i, std::min(version, highest));
    };
    if (!std::strcmp(interface, wl_compositor_interface.name) && version >= 4) {
        compositor_ = static_cast<wl_compositor*>(bind(&wl_compositor_interface, 4));
    } else if (!std::strcmp(interface, wl_shm_interface.name)) {
        shm_ = static_cast<wl_shm*>(bind(&wl_shm_interface, 1));
    } else if (!std::strcmp(interface, wl_seat_interface.name) && !seat_) {
        seat_ = static_cast<wl_seat*>(bind(&wl_seat_interface, 5));
        wl_seat_add_listener(seat_, &kSeat, this);
    } else if (!std::strcmp(interface, xdg_wm_base_interface.name)) {
        wm_base_ = static_cast<xdg_wm_base*>(bind(&xdg_wm_base_interface, 2));
        xdg_wm_base_add_listener(wm_base_, &kWmBase, this);
    } else if (!std::strcmp(interface, zwlr_layer_shell_v1_interface.name)) {
        layer_shell_ = static_cast<zwlr_layer_shell_v1*>(bind(&zwlr_layer_shell_v1_interface, 4));
    } else if (!std::strcmp(interface, zxdg_decoration_manager_v1_interface.name)) {
        decorations_ = static_cast<zxdg_decoration_manager_v1*>(bind(&zxdg_decoration_manager_v1_interface, 1));
    } else if (!std::strcmp(interface, wp_viewporter_interface.name)) {
        viewporter_ = static_cast<wp_viewporter*>(bind(&wp_viewporter_interface, 1));
    } else if (!std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name)) {
        fractional_ = static_cast<wp_fractional_scale_manager_v1*>(bind(&wp_fractional_scale_manager_v1_interface, 1));
    } else {
        outputs_.offer(r, name, interface, version);
    }
}

void Wayland::global_remove(uint32_t name)
{
    outputs_.remove(name);
}

void Wayland::ping(uint32_t serial)
{
    xdg_wm_base_pong(wm_base_, serial);
}

bool Wayland::open()
{
    start_ = std::chrono::steady_clock::now();
    const char* env = std::getenv("WAYLAND_DISPLAY");
    name_ = env && *env ? env : "wayland-0";
    display_ = wl_display_connect(nullptr);
    if (!display_) {
        std::fprintf(stderr, "quendrik: cannot connect to the Wayland compositor %s: %s\n", name_.c_str(),
                     std::strerror(errno));
        return false;
    }
    outputs_.on_done = [this](wlc::Output& o) { output_done(o); };
    outputs_.on_removed = [this](wlc::Output& o) { output_removed(o); };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The globals, then what the outputs and the seat say of themselves.
    if (!roundtrip() || !roundtrip())
        return false;
    const char* missing = !compositor_ ? "wl_compositor 4"
        : !shm_                        ? "wl_shm"
        : saver_ && !layer_shell_      ? "wlr-layer-shell-unstable-v1"
        : !saver_ && !wm_base_         ? "xdg-shell"
                                       : nullptr;
    if (missing) {
        std::fprintf(stderr, "quendrik: the Wayland compositor %s offers no %s\n", name_.c_str(), missing);
        return false;
    }
    kb_.open();
    kb_.open_compose();
    install_signals();
    if (saver_)
        return open_covers();
    // The configuration dialog: the screen is the largest output as the
    // platform's pixels, which at a scale of 1.25 and up are that many
    // per compositor unit, text and all.  The scale is the compositor's
    // preferred fractional one where it offers that (and a viewport to
    // show it), else the output's whole one.
    const wlc::Output* o = outputs_.largest();
    double scale = o ? o->scale : 1.0;
    if (double f = preferred_fraction(); f > 0)
        scale = f;
    scale_ = scale >= 1.25 ? scale : 1.0;
    dpi_ = static_cast<int>(std::lround(96 * scale_));
    w_ = static_cast<int16_t>(std::clamp(o ? o->width : 1024, 1, 8192));
    h_ = static_cast<int16_t>(std::clamp(o ? o->height : 768, 1, 8192));
    pointer_ = POINT{static_cast<int16_t>(w_ / 2), static_cast<int16_t>(h_ / 2)};
    return true;
}

double Wayland::preferred_fraction()
{
    // The compositor may tell a surface its preferred scale before it is
    // shown; one that does not leaves the output's whole scale.
    if (!fractional_ || !viewporter_)
        return 0;
    wl_surface* probe = wl_compositor_create_surface(compositor_);
    wp_fractional_scale_v1* f = wp_fractional_scale_manager_v1_get_fractional_scale(fractional_, probe);
    static const wp_fractional_scale_v1_listener listener = {
        [](void* data, wp_fractional_scale_v1*, uint32_t scale) { *static_cast<uint32_t*>(data) = scale; }};
    uint32_t got = 0;
    wp_fractional_scale_v1_add_listener(f, &listener, &got);
    bool ok = roundtrip();
    wp_fractional_scale_v1_destroy(f);
    wl_surface_destroy(probe);
    return ok && got ? got / 120.0 : 0;
}

bool Wayland::roundtrip()
{
    if (wl_display_roundtrip(display_) < 0) {
        std::fprintf(stderr, "quendrik: lost the connection to the Wayland compositor %s\n", name_.c_str());
        return false;
    }
    return true;
}

void Wayland::lost()
{
    std::fprintf(stderr, "quendrik: lost the connection to the Wayland compositor %s\n", name_.c_str());
    std::fflush(stderr);
    if (task().last_words)
        task().last_words();
    _exit(1);
}

void Wayland::install_signals()
{
    catch_ending_signals();
    // A compositor that goes away ends the saver with its one line, not
    // with a signal on the next write.
    signal(SIGPIPE, SIG_IGN);
}

uint32_t Wayland::now()
{
    auto d = std::chrono::steady_clock::now() - start_;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

void Wayland::push(EventKind kind)
{
    Event ev{};
    ev.kind = kind;
    ev.time = now();
    pending_.push_back(ev);
}

void Wayland::dispatch()
{
    if (wl_display_dispatch_pending(display_) < 0)
        lost();
    flush_surfaces();
    if (wl_display_flush(display_) < 0 && errno != EAGAIN)
        lost();
}

bool Wayland::wait(uint32_t deadline, Event& ev)
{
    for (;;) {
        dispatch();
        repeat_due();
        if (!pending_.empty()) {
            ev = pending_.front();
            pending_.pop_front();
            return true;
        }
        uint32_t t = now();
        if (deadline != UINT32_MAX && t >= deadline)
            return false;
        uint32_t until = deadline;
        if (repeat_key_ && repeat_at_ < until)
            until = repeat_at_;
        int timeout =
            until == UINT32_MAX ? -1 : static_cast<int>(std::min<uint32_t>(until - std::min(until, t), INT_MAX));
        // Events read by someone else's dispatch wait in the queue; the
        // read is prepared only on an empty one.
        while (wl_display_prepare_read(display_) != 0)
            if (wl_display_dispatch_pending(display_) < 0)
                lost();
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            lost();
        }
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {ending_signal_fd(), POLLIN, 0}};
        int r = poll(fds, 2, timeout);
        if (r > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(display_) < 0)
                lost();
        } else {
            wl_display_cancel_read(display_);
        }
        if (r < 0 && errno != EINTR)
            lost();
        if (r > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) && !(fds[0].revents & POLLIN))
            lost();
        if (take_ending_signal())
            push(EventKind::Quit);
    }
}

std::vector<RECT> Wayland::monitors()
{
    std::vector<RECT> out{RECT{0, 0, w_, h_}};
    const wlc::Output* main = nullptr;
    for (auto& c : covers_)
        if (c->main)
            main = c->output;
    if (!main)
        main = outputs_.largest();
    if (!main)
        return out;
    for (auto& o : outputs_.list()) {
        if (o.get() == main || !o->done)
            continue;
        int x = o->x - main->x, y = o->y - main->y;
        out.push_back(base::make_rect(x, y, x + o->width, y + o->height));
    }
    return out;
}

}  // namespace display::wayland

namespace display {

const WaylandOffer& wayland_offer()
{
    static WaylandOffer offer;
    static bool asked = false;
    if (asked)
        return offer;
    asked = true;
    const char* env = std::getenv("WAYLAND_DISPLAY");
    if (!env || !*env)
        return offer;
    wl_display* d = wl_display_connect(nullptr);
    if (!d)
        return offer;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t version) {
            // The surface's damage in buffer pixels needs wl_compositor 4.
            if (std::strcmp(interface, wl_compositor_interface.name) || version >= 4)
                static_cast<WaylandOffer*>(data)->globals.push_back(interface);
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry* r = wl_display_get_registry(d);
    wl_registry_add_listener(r, &listener, &offer);
    offer.reached = wl_display_roundtrip(d) >= 0;
    wl_registry_destroy(r);
    wl_display_disconnect(d);
    return offer;
}

std::unique_ptr<Driver> make_wayland()
{
    return std::make_unique<wayland::Wayland>();
}

}  // namespace display
