// The x11 driver: the screen framebuffer shown on an X display, spoken to
// directly over the X protocol.
//
// It has two jobs.  Its own windows: each top-level window of the platform
// (the configuration dialog and its boxes) becomes an X window at its
// screen rectangle, the platform's screen being the primary monitor.  And
// drawing into a window it is given: a screen-saver host names one in
// XSCREENSAVER_WINDOW (the driver then maps and grabs nothing, the screen
// is that window's size, and the host owns input and ends the saver with a
// signal), and the guardian names its cover for the saver it runs
// (guarded.cpp), with the input it forwards.  Covering the screen,
// keeping it covered and holding the keyboard are the guardian's alone.
//
// Pixels go to the server from a shared-memory image when the server offers
// MIT-SHM, and as plain images otherwise; only the rectangles the platform
// changed are sent.
#include "display/x11/x11.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcb_xrm.h>
// The XKB protocol header names a field after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>

#include "display/x11/driver.h"
#include "display/x11/guarded.h"

namespace display::x11 {
X11* g_live = nullptr;
// A guardian's saver leaves the telling to the guardian, which knows
// whether the server went or only the saver's connection.
bool g_guarded = false;

void connection_lost(const std::string& display)
{
    if (!g_guarded) {
        std::fprintf(stderr, "quendrik: lost the connection to the display %s\n", display.c_str());
        std::fflush(stderr);
    }
    if (display::task().last_words)
        display::task().last_words();
    _exit(1);
}

X11::~X11()
{
    if (g_live == this)
        g_live = nullptr;

    if (!c_)
        return;
    if (shm_seg_)
        xcb_shm_detach(c_, shm_seg_);
    if (shm_)
        shmdt(shm_);
    if (ewmh_ready_)
        xcb_ewmh_connection_wipe(&ewmh_);
    xcb_disconnect(c_);
}

bool X11::open()
{
    start_ = std::chrono::steady_clock::now();
    const char* env = std::getenv("DISPLAY");
    display_name_ = env ? env : "";
    int screen_no = 0;
    c_ = xcb_connect(nullptr, &screen_no);
    if (!c_ || xcb_connection_has_error(c_)) {
        std::fprintf(stderr, "quendrik: cannot open the display %s\n",
                     display_name_.empty() ? "(DISPLAY is not set)" : display_name_.c_str());
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c_);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_no && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        std::fprintf(stderr, "quendrik: the display %s has no screen %d\n", display_name_.c_str(), screen_no);
        return false;
    }
    scr_ = it.data;
    root_ = scr_->root;
    if (!check_format())
        return false;
    intern_atoms();
    read_monitors();
    dpi_ = read_dpi();

    if (mode_.host_root)
        mode_.host = root_;
    if (mode_.host) {
        xcb_generic_error_t* err = nullptr;
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, mode_.host), &err);
        if (!g) {
            std::fprintf(stderr, "quendrik: XSCREENSAVER_WINDOW=0x%x: no such window on %s\n", mode_.host,
                         display_name_.c_str());
            free(err);
            return false;
        }
        w_ = static_cast<int16_t>(std::clamp<int>(g->width, 1, 8192));
        h_ = static_cast<int16_t>(std::clamp<int>(g->height, 1, 8192));
        host_w_ = w_;
        host_h_ = h_;
        host_depth_ = g->depth;
        free(g);
        prim_ = RECT{0, 0, w_, h_};
        // Forwarded input comes in root coordinates; the screen is the
        // host window, wherever it lies.
        if (xcb_translate_coordinates_reply_t* tr =
                xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, mode_.host, root_, 0, 0), nullptr)) {
            host_x_ = tr->dst_x;
            host_y_ = tr->dst_y;
            free(tr);
        }
        uint32_t mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, mode_.host, XCB_CW_EVENT_MASK, &mask);
    } else {
        w_ = static_cast<int16_t>(std::clamp<int>(prim_.right - prim_.left, 1, 8192));
        h_ = static_cast<int16_t>(std::clamp<int>(prim_.bottom - prim_.top, 1, 8192));
        // Others' windows appearing, moving and restacking, and monitors
        // coming and going: a monitor set or deleted by hand changes no
        // output, and the server tells only by configuring the root.
        uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    }
    gc_ = xcb_generate_id(c_);
    // Its foreground fills what a grown host's window shows beyond the
    // picture (host.cpp).
    uint32_t black = scr_->black_pixel;
    xcb_create_gc(c_, gc_, root_, XCB_GC_FOREGROUND, &black);
    fill_gc_ = xcb_generate_id(c_);
    fill_fg_ = 0;
    xcb_create_gc(c_, fill_gc_, root_, XCB_GC_FOREGROUND, &fill_fg_);
    open_keyboard();
    // The shared image is made when the screen first needs pixels
    // (framebuffer): a saver whose every change goes out as fills never
    // makes it.
    make_blank_cursor();
    install_signals();
    xcb_flush(c_);
    if (xcb_connection_has_error(c_))
        connection_lost(display_name_);
    return true;
}

uint32_t X11::now()
{
    auto d = std::chrono::steady_clock::now() - start_;
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool X11::wait(uint32_t deadline, Event& ev)
{
    for (;;) {
        drain();
        if (!pending_.empty()) {
            ev = pending_.front();
            pending_.pop_front();
            return true;
        }
        uint32_t t = now();
        follow_host_size(t);
        if (deadline != UINT32_MAX && t >= deadline)
            return false;
        uint32_t until = resize_at_ && resize_at_ < deadline ? resize_at_ : deadline;
        int timeout =
            until == UINT32_MAX ? -1 : static_cast<int>(std::min<uint32_t>(until - std::min(until, t), INT_MAX));
        if (mode_.on_wait) {
            mode_.on_wait();
            if (timeout < 0 || timeout > 1000)
                timeout = 1000;
        }
        pollfd fds[3];
        int n = 0;
        fds[n++] = pollfd{xcb_get_file_descriptor(c_), POLLIN, 0};
        fds[n++] = pollfd{ending_signal_fd(), POLLIN, 0};
        bool forwarded = mode_.input == InputFrom::Forwarded && mode_.input_fd >= 0 && mode_.on_input;
        if (forwarded)
            fds[n++] = pollfd{mode_.input_fd, POLLIN, 0};
        int r = poll(fds, static_cast<nfds_t>(n), timeout);
        if (r < 0 && errno != EINTR)
            connection_lost(display_name_);
        if (r <= 0)
            continue;
        if (take_ending_signal())
            push(EventKind::Quit);
        if (forwarded && (fds[2].revents & (POLLIN | POLLHUP)))
            mode_.on_input(mode_.input_fd);
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            // What is still buffered may be read; then the loss shows.
            drain();
            connection_lost(display_name_);
        }
    }
}

void X11::raw(const RawInput& in)
{
    switch (in.kind) {
    case RawInput::Kind::KeyPress:
    case RawInput::Kind::KeyRelease: key(in); break;
    case RawInput::Kind::ButtonPress:
    case RawInput::Kind::ButtonRelease: {
        // X numbers the middle button 2 and the right one 3.
        uint8_t b = in.detail == 1 ? 0 : in.detail == 2 ? 2 : in.detail == 3 ? 1 : static_cast<uint8_t>(in.detail - 1);
        if (in.detail == 0)
            break;
        push(in.kind == RawInput::Kind::ButtonPress ? EventKind::ButtonDown : EventKind::ButtonUp);
        POINT p = to_screen(in.root_x, in.root_y);
        pending_.back().x = p.x;
        pending_.back().y = p.y;
        pending_.back().button = b;
        break;
    }
    case RawInput::Kind::Motion: {
        POINT p = to_screen(in.root_x, in.root_y);
        push(EventKind::Move);
        pending_.back().x = p.x;
        pending_.back().y = p.y;
        break;
    }
    }
}

bool X11::check_format()
{
    // gdi's pixels are 0x00RRGGBB words, which is the server's own image
    // format on every true-colour display of 24 bits in 32-bit pixels.
    const xcb_setup_t* setup = xcb_get_setup(c_);
    bool bpp32 = false;
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
        if (f.data->depth == scr_->root_depth && f.data->bits_per_pixel == 32)
            bpp32 = true;
    bool rgb = false;
    for (auto d = xcb_screen_allowed_depths_iterator(scr_); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
            if (v.data->visual_id == scr_->root_visual && v.data->red_mask == 0xFF0000 &&
                v.data->green_mask == 0xFF00 && v.data->blue_mask == 0xFF)
                rgb = true;
    if (!bpp32 || !rgb || scr_->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
        std::fprintf(stderr, "quendrik: the display %s is not a 24-bit true-colour display\n", display_name_.c_str());
        return false;
    }
    return true;
}

void X11::intern_atoms()
{
    // All asked for at once, and then all the answers taken.
    xcb_intern_atom_cookie_t* conventions = xcb_ewmh_init_atoms(c_, &ewmh_);
    const char* names[] = {"WM_DELETE_WINDOW", "_MOTIF_WM_HINTS"};
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (std::size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    ewmh_ready_ = conventions && xcb_ewmh_init_atoms_replies(&ewmh_, conventions, nullptr);
    xcb_atom_t* out[] = {&wm_delete_, &motif_hints_};
    for (std::size_t i = 0; i < std::size(names); ++i) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, cookies[i], nullptr);
        *out[i] = r ? r->atom : XCB_NONE;
        free(r);
    }
}

void X11::read_monitors()
{
    monitors_.clear();
    RECT whole{0, 0, static_cast<int16_t>(scr_->width_in_pixels), static_cast<int16_t>(scr_->height_in_pixels)};
    RECT primary = whole;
    bool have_primary = false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_randr_id);
    if (ext && ext->present) {
        if (!randr_base_) {
            randr_base_ = ext->first_event;
            xcb_randr_select_input(c_, root_,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        }
        xcb_randr_get_monitors_reply_t* r =
            xcb_randr_get_monitors_reply(c_, xcb_randr_get_monitors(c_, root_, 1), nullptr);
        if (r) {
            for (auto m = xcb_randr_get_monitors_monitors_iterator(r); m.rem; xcb_randr_monitor_info_next(&m)) {
                const xcb_randr_monitor_info_t* i = m.data;
                if (!i->width || !i->height)
                    continue;
                RECT rc{i->x, i->y, static_cast<int16_t>(i->x + i->width), static_cast<int16_t>(i->y + i->height)};
                monitors_.push_back(rc);
                if (i->primary && !have_primary) {
                    primary = rc;
                    have_primary = true;
                }
            }
            free(r);
        }
    }
    if (monitors_.empty())
        monitors_.push_back(whole);
    if (!have_primary)
        primary = monitors_.front();
    if (!prim_known_) {
        prim_ = primary;
        prim_known_ = true;
    }
}

int X11::read_dpi()
{
    // Xft.dpi in the server's resource database (RESOURCE_MANAGER on this
    // screen's root) is what the desktop's font settings write; the
    // database's own rules decide what names it (`Xft.dpi`, `*dpi`, but
    // not `Xft.dpiScale`).
    int dpi = 96;
    xcb_xrm_database_t* db = xcb_xrm_database_from_resource_manager(c_, scr_);
    if (!db)
        return dpi;
    char* value = nullptr;
    if (xcb_xrm_resource_get_string(db, "Xft.dpi", nullptr, &value) == 0 && value) {
        char* end = nullptr;
        double v = std::strtod(value, &end);
        if (end != value && v >= 24 && v <= 960)
            dpi = static_cast<int>(std::lround(v));
    }
    free(value);
    xcb_xrm_database_free(db);
    return dpi;
}

void X11::make_blank_cursor()
{
    xcb_pixmap_t pm = xcb_generate_id(c_);
    xcb_create_pixmap(c_, 1, pm, root_, 1, 1);
    xcb_gcontext_t gc = xcb_generate_id(c_);
    uint32_t zero = 0;
    xcb_create_gc(c_, gc, pm, XCB_GC_FOREGROUND, &zero);
    xcb_rectangle_t r{0, 0, 1, 1};
    xcb_poly_fill_rectangle(c_, pm, gc, 1, &r);
    blank_ = xcb_generate_id(c_);
    xcb_create_cursor(c_, blank_, pm, pm, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_gc(c_, gc);
    xcb_free_pixmap(c_, pm);
}

void X11::install_signals()
{
    catch_ending_signals();
    // A server that goes away must end the saver with its one line,
    // not with a signal on the next write.
    signal(SIGPIPE, SIG_IGN);
}

void X11::push(EventKind kind)
{
    Event ev{};
    ev.kind = kind;
    ev.time = now();
    pending_.push_back(ev);
}

POINT X11::to_screen(int x, int y) const
{
    // On another monitor the pointer moves the platform's pointer as it
    // moves there, so a move on a cover is a move the saver sees.  The
    // guardian's saver draws on the primary's cover and hears of moves
    // over the others' in root coordinates.
    RECT here = prim_;
    if (mode_.host) {
        here = RECT{host_x_, host_y_, static_cast<int16_t>(host_x_ + w_), static_cast<int16_t>(host_y_ + h_)};
        if (mode_.input != InputFrom::Forwarded)
            return POINT{static_cast<int16_t>(x - here.left), static_cast<int16_t>(y - here.top)};
    }
    if (x < here.left || y < here.top || x >= here.right || y >= here.bottom)
        for (const RECT& m : monitors_)
            if (x >= m.left && y >= m.top && x < m.right && y < m.bottom && !same_rect(m, here))
                return POINT{static_cast<int16_t>(x - m.left), static_cast<int16_t>(y - m.top)};
    return POINT{static_cast<int16_t>(x - here.left), static_cast<int16_t>(y - here.top)};
}

void X11::drain()
{
    for (;;) {
        bool any = false;
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            any = true;
            handle(e);
            free(e);
        }
        if (xcb_connection_has_error(c_))
            connection_lost(display_name_);
        if (focus_soon_) {
            xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, focus_soon_, XCB_CURRENT_TIME);
            focus_soon_ = 0;
        }
        xcb_flush(c_);
        if (!any && !handle_queued_event())
            break;
    }
}

bool X11::handle_queued_event()
{
    if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
        handle(e);
        free(e);
        return true;
    }
    return false;
}

void X11::handle(xcb_generic_event_t* e)
{
    uint8_t type = e->response_type & 0x7F;
    if (type == 0)
        return;  // an error of a request whose reply nobody waits for
    // Another client's XSendEvent: no input is ever real that way, and
    // nothing it says of the host's window happened.  (A window
    // manager's synthetic notices of our own windows still count.)
    if ((e->response_type & 0x80) && type != XCB_CLIENT_MESSAGE && (type <= XCB_MOTION_NOTIFY || mode_.host))
        return;
    if (xkb_base_ && type == xkb_base_)
        return on_keyboard_change(reinterpret_cast<xcb_xkb_new_keyboard_notify_event_t*>(e));
    if (randr_base_ && (type == randr_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_base_ + XCB_RANDR_NOTIFY))
        return read_monitors();
    switch (type) {
    case XCB_KEY_PRESS:
    case XCB_KEY_RELEASE: on_key(reinterpret_cast<xcb_key_press_event_t*>(e), type == XCB_KEY_PRESS); break;
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: on_button(reinterpret_cast<xcb_button_press_event_t*>(e), type == XCB_BUTTON_PRESS); break;
    case XCB_MOTION_NOTIFY: on_motion(reinterpret_cast<xcb_motion_notify_event_t*>(e)); break;
    case XCB_EXPOSE: on_expose(reinterpret_cast<xcb_expose_event_t*>(e)); break;
    case XCB_CLIENT_MESSAGE: on_client_message(reinterpret_cast<xcb_client_message_event_t*>(e)); break;
    case XCB_CONFIGURE_NOTIFY:
        on_configure(reinterpret_cast<xcb_configure_notify_event_t*>(e), (e->response_type & 0x80) != 0);
        break;
    case XCB_DESTROY_NOTIFY: on_destroy(reinterpret_cast<xcb_destroy_notify_event_t*>(e)); break;
    default: break;
    }
}

void X11::on_keyboard_change(const xcb_xkb_new_keyboard_notify_event_t* any)
{
    if ((any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) && any->deviceID == device_)
        load_keymap();
}

void X11::on_key(const xcb_key_press_event_t* k, bool press)
{
    if (mode_.input == InputFrom::Server)
        raw(RawInput{press ? RawInput::Kind::KeyPress : RawInput::Kind::KeyRelease, k->detail, k->state, k->root_x,
                     k->root_y});
}

void X11::on_button(const xcb_button_press_event_t* b, bool press)
{
    if (mode_.input == InputFrom::Server)
        raw(RawInput{press ? RawInput::Kind::ButtonPress : RawInput::Kind::ButtonRelease, b->detail, b->state,
                     b->root_x, b->root_y});
}

void X11::on_motion(const xcb_motion_notify_event_t* m)
{
    if (mode_.input == InputFrom::Server)
        raw(RawInput{RawInput::Kind::Motion, 0, m->state, m->root_x, m->root_y});
}

void X11::on_expose(const xcb_expose_event_t* x)
{
    if (suppressed_)
        return;
    RECT part{static_cast<int16_t>(x->x), static_cast<int16_t>(x->y), static_cast<int16_t>(x->x + x->width),
              static_cast<int16_t>(x->y + x->height)};
    if (mode_.host && x->window == mode_.host) {
        black_beyond_picture(part);
        if (!shm_ || shm_lags_) {
            push(EventKind::Expose);
        } else {
            put(mode_.host, host_depth_, RECT{0, 0, w_, h_}, part, shm_, w_);
            xcb_flush(c_);
        }
    } else if (Shown* s = shown_by_xid(x->window)) {
        refresh(*s, part);
        xcb_flush(c_);
    }
}

void X11::on_client_message(const xcb_client_message_event_t* m)
{
    if (!ewmh_ready_ || m->type != ewmh_.WM_PROTOCOLS || m->format != 32 || m->data.data32[0] != wm_delete_)
        return;
    // A close asked of one of our windows is that window's close command.
    if (Shown* s = shown_by_xid(m->window)) {
        push(EventKind::Close);
        pending_.back().window = s->top.id;
    }
}

void X11::on_configure(const xcb_configure_notify_event_t* c, bool synthetic)
{
    if (mode_.host && c->window == mode_.host) {
        host_resized(c->width, c->height);
        if (xcb_translate_coordinates_reply_t* tr =
                xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, mode_.host, root_, 0, 0), nullptr)) {
            host_x_ = tr->dst_x;
            host_y_ = tr->dst_y;
            free(tr);
        }
        return;
    }
    // A monitor set or deleted by hand changes no output; the server
    // tells only by configuring the root.
    if (c->window == root_)
        return read_monitors();
    moved_by_manager(c, synthetic);
}

void X11::on_destroy(const xcb_destroy_notify_event_t* d)
{
    // The host's window is gone: so is the screen the saver drew on.
    if (mode_.host && d->window == mode_.host)
        push(EventKind::Quit);
}

}  // namespace display::x11

namespace display {
std::unique_ptr<Driver> make_x11_from_env()
{
    x11::Mode mode;
    const Task& t = task();
    // A guardian's saver draws into the guardian's window with the input
    // the guardian passes on.
    if (guarded::active())
        return guarded::configure(mode) ? x11::make_x11(mode) : nullptr;
    // A saver host names the window to draw in; the configuration dialog
    // is a program of its own and ignores it.
    if (t.saver && t.host_text) {
        if (!t.host && !t.host_root) {
            std::fprintf(stderr,
                         "quendrik: XSCREENSAVER_WINDOW must name a window, in decimal or 0x-hexadecimal, "
                         "or be root (got '%s')\n",
                         t.host_text);
            return nullptr;
        }
        mode.host = t.host;
        mode.host_root = t.host_root;
        mode.input = x11::InputFrom::None;
    }
    return x11::make_x11(mode);
}
}  // namespace display

namespace display::x11 {
bool feed(const RawInput& in)
{
    if (!g_live)
        return false;
    g_live->raw(in);
    return true;
}

bool suppress(bool on)
{
    if (!g_live)
        return false;
    g_live->suppress(on);
    return true;
}

std::unique_ptr<Driver> make_x11(const Mode& mode)
{
    return std::make_unique<X11>(mode);
}
}  // namespace display::x11
