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
// (x11_guarded.cpp), with the input it forwards.  Covering the screen,
// keeping it covered and holding the keyboard are the guardian's alone.
//
// Pixels go to the server from a shared-memory image when the server offers
// MIT-SHM, and as plain images otherwise; only the rectangles the platform
// changed are sent.
#include "display/x11.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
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

#include "display/drivers.h"
#include "display/x11_diff.h"
#include "display/x11_guarded.h"
#include "display/x11_keys.h"

namespace display::x11 {
namespace {

// The pipe that carries a signal into the event loop: on_signal writes to the second end and wait
// polls the first. Both ends are -1 until install_signals makes the pipe, and go back to -1 if
// that fails; poll skips a negative descriptor, so the loop then runs without it.
int g_signal_pipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed, so it does no more than write one byte;
// wait turns that into a Quit event. The pipe does not block, so a full pipe drops the byte, which
// costs nothing because the bytes already in it wake the loop.
void on_signal(int)
{
    // The interrupted code may be between a failed call and its look at errno, so the value is put
    // back before returning.
    int saved = errno;
    char c = 1;
    ssize_t r = write(g_signal_pipe[1], &c, 1);
    (void)r;
    errno = saved;
}

// A guardian's saver leaves the telling to the guardian, which knows
// whether the server went or only the saver's connection.
bool g_guarded = false;

// Ends the process with status 1 from wherever the loss is noticed. _exit runs no destructors or
// exit handlers, so nothing tries to use the dead connection on the way out; it also flushes no
// stdio, which is why stderr is flushed by hand.
[[noreturn]] void connection_lost(const std::string& display)
{
    if (!g_guarded) {
        std::fprintf(stderr, "quendrik: lost the connection to the display %s\n", display.c_str());
        std::fflush(stderr);
    }
    _exit(1);
}

bool same_rect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// The platform's ANSI text as UTF-8, for _NET_WM_NAME.
std::string utf8_of_ansi(const std::string& s)
{
    static constexpr uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    for (unsigned char c : s) {
        // Bytes 0x80 to 0x9F go through the table and the others are their own code point. Byte
        // 0x80 becomes 0x20AC and comes out as E2 82 AC; byte 0xE9 stays 0xE9 and comes out as C3
        // A9. No value here exceeds 0xFFFF, so three bytes are enough.
        uint32_t cp = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// WM_NAME is Latin-1, which lacks the ANSI set's extra characters.
std::string latin1_of_ansi(std::string s)
{
    for (char& c : s)
        if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0)
            c = '?';
    return s;
}

// What the driver knows of one platform window and the X window that stands for it. top.rect is in
// the platform's screen coordinates, while asked holds root coordinates, as the server reports
// them. The caption last sent is in name; update empties the copy inside top.
struct Shown {
    xcb_window_t xid = 0;
    TopWindow top{};
    bool mapped = false;
    std::string name;
    std::vector<POINT> asked;  // positions asked for whose echo may still come
};

class X11;
// The driver that the free functions feed and suppress act on. The constructor sets it and the
// destructor clears it only while it still points at that same object, so a driver made later is
// not unhooked when an earlier one goes.
X11* g_live = nullptr;

// The driver itself. open connects and sets up; after that wait is the heart, reading the
// connection through drain and handle, which queue platform events in pending_. place turns the
// platform's window list into X windows, and present sends pixels to them or to the host window.
class X11 final : public Driver {
public:
    explicit X11(const Mode& mode) : mode_(mode)
    {
        g_live = this;
        g_guarded = mode.input == InputFrom::Forwarded;
    }

    // Also cleans up after an open that failed half-way, so each resource is tested first. The
    // connection closes last because the detach request needs it; the windows, cursors and
    // graphics context are not freed one by one, since the server drops a client's resources when
    // its connection ends.
    ~X11() override
    {
        if (g_live == this)
            g_live = nullptr;

        if (!c_)
            return;
        if (shm_seg_)
            xcb_shm_detach(c_, shm_seg_);
        if (shm_)
            shmdt(shm_);
        if (compose_)
            xkb_compose_state_unref(compose_);
        if (state_)
            xkb_state_unref(state_);
        if (keymap_)
            xkb_keymap_unref(keymap_);
        if (xkb_)
            xkb_context_unref(xkb_);
        xcb_disconnect(c_);
    }

    // The order matters: the screen must be known before its format is checked, the monitors
    // before the size is chosen, and w_ and h_ before open_shm allocates an image of that size. A
    // false return has printed its reason, and the destructor releases what was opened.
    bool open() override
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
        // screen_no comes from the display name: ":0.1" gives 1, so the iterator steps once. If it
        // runs out first, rem is 0 and the display has no such screen.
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

        if (mode_.host) {
            xcb_generic_error_t* err = nullptr;
            xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, mode_.host), &err);
            if (!g) {
                std::fprintf(stderr, "quendrik: XSCREENSAVER_WINDOW names no window on %s (0x%x)\n",
                             display_name_.c_str(), mode_.host);
                free(err);
                return false;
            }
            // The limits keep the size within int16_t and above zero. At the top, 8192 by 8192
            // pixels of 4 bytes make a shared image of 256 MiB.
            w_ = static_cast<int16_t>(std::clamp<int>(g->width, 1, 8192));
            h_ = static_cast<int16_t>(std::clamp<int>(g->height, 1, 8192));
            host_depth_ = g->depth;
            free(g);
            prim_ = RECT{0, 0, w_, h_};
            // Forwarded input comes in root coordinates; the screen is the
            // host window, wherever it lies.
            if (xcb_translate_coordinates_reply_t* tr = xcb_translate_coordinates_reply(
                    c_, xcb_translate_coordinates(c_, mode_.host, root_, 0, 0), nullptr)) {
                host_x_ = tr->dst_x;
                host_y_ = tr->dst_y;
                free(tr);
            }
            // Exposures lead to repainting in on_expose, and structure notices tell on_configure
            // that the host window moved and on_destroy that it is gone. No input is selected on
            // it.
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
        xcb_create_gc(c_, gc_, root_, 0, nullptr);
        open_keyboard();
        open_shm();
        make_blank_cursor();
        install_signals();
        xcb_flush(c_);
        if (xcb_connection_has_error(c_))
            connection_lost(display_name_);
        return true;
    }

    int16_t width() const override { return w_; }
    int16_t height() const override { return h_; }

    // Milliseconds since open. The steady clock does not jump when the wall clock is set, so
    // deadlines and event times keep their distance.
    uint32_t now() override
    {
        auto d = std::chrono::steady_clock::now() - start_;
        return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

    // Hands out one event per call and returns false once the deadline has passed with nothing
    // queued. A queued event wins over an expired deadline, and UINT32_MAX means wait for ever.
    // drain must come before poll: events xcb has already read into its own buffer no longer make
    // the socket readable, so poll would sleep on them.
    bool wait(uint32_t deadline, Event& ev) override
    {
        for (;;) {
            drain();
            if (!pending_.empty()) {
                ev = pending_.front();
                pending_.pop_front();
                return true;
            }
            uint32_t t = now();
            if (deadline != UINT32_MAX && t >= deadline)
                return false;
            int timeout = deadline == UINT32_MAX ? -1 : static_cast<int>(std::min<uint32_t>(deadline - t, INT_MAX));
            // The hook runs before each sleep, and the sleep is cut to a second so that it runs
            // regularly even when nothing happens. With a deadline 5000 ms away the loop sleeps in
            // about five pieces; a piece that ends early just goes round, and the check above
            // decides whether the deadline is reached.
            if (mode_.on_wait) {
                mode_.on_wait();
                if (timeout < 0 || timeout > 1000)
                    timeout = 1000;
            }
            pollfd fds[3];
            int n = 0;
            fds[n++] = pollfd{xcb_get_file_descriptor(c_), POLLIN, 0};
            fds[n++] = pollfd{g_signal_pipe[0], POLLIN, 0};
            bool forwarded = mode_.input == InputFrom::Forwarded && mode_.input_fd >= 0 && mode_.on_input;
            if (forwarded)
                fds[n++] = pollfd{mode_.input_fd, POLLIN, 0};
            int r = poll(fds, static_cast<nfds_t>(n), timeout);
            if (r < 0 && errno != EINTR)
                connection_lost(display_name_);
            // A timeout or an interrupting signal goes back to the top, where the queue and the
            // deadline are looked at again. A signal's byte is still in the pipe and shows up in
            // the next poll.
            if (r <= 0)
                continue;
            if (fds[1].revents & POLLIN) {
                char buf[16];
                // Emptying the pipe folds several signals into one Quit. The loop ends because the
                // read end does not block.
                while (read(g_signal_pipe[0], buf, sizeof buf) > 0) { }
                push(EventKind::Quit);
            }
            // A hang-up is passed on as well as data, so the reader gets to see the end of its
            // stream. What it feeds back through feed lands in pending_ and is returned on the
            // next round.
            if (forwarded && (fds[2].revents & (POLLIN | POLLHUP)))
                mode_.on_input(mode_.input_fd);
            if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
                // What is still buffered may be read; then the loss shows.
                drain();
                connection_lost(display_name_);
            }
        }
    }

    // The stride counts pixels, not bytes, and the rectangles are in screen coordinates. There are
    // three sources: a separate framebuffer compared with the shared image, the shared image
    // itself when pixels equals shm_, and a separate framebuffer sent as plain images when there
    // is no shared memory. While drawing is suppressed the picture is dropped, and resend_ makes
    // up for it later.
    void present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects) override
    {
        if (!pixels || rects.empty() || suppressed_)
            return;
        const std::vector<RECT> all{RECT{0, 0, w_, h_}};
        const std::vector<RECT>* send = &rects;
        if (resend_) {
            // What the windows showed was painted over while drawing was
            // off: all of it goes out, and the shared image (when it is the
            // copy of what the server was given) is that picture again.
            resend_ = false;
            if (shm_ && pixels != shm_)
                for (int y = 0; y < h_; ++y)
                    std::memcpy(shm_ + static_cast<std::ptrdiff_t>(y) * w_, pixels + static_cast<std::ptrdiff_t>(y) * stride,
                                static_cast<std::size_t>(w_) * 4);
            if (shm_)
                await_put();
            for (const RECT& r : all) {
                if (mode_.host)
                    put(mode_.host, host_depth_, RECT{0, 0, w_, h_}, r, pixels, stride);
                else
                    for (auto& [id, s] : shown_)
                        put(s.xid, scr_->root_depth, s.top.rect, r, pixels, stride);
            }
            if (shm_)
                fence_ = xcb_get_input_focus(c_).sequence, fenced_ = true;
            xcb_flush(c_);
            presented_ = true;
            return;
        }
        if (shm_ && pixels != shm_) {
            // Only what differs from what the server was last given goes
            // out; the shared image is that copy.
            await_put();
            changes_.clear();
            for (const RECT& r : rects) {
                // Clipped to the screen before anything is compared, since both buffers are
                // indexed with these values: a left of -5 becomes 0, and a right beyond w_ becomes
                // w_.
                RECT c{std::max<int16_t>(r.left, 0), std::max<int16_t>(r.top, 0), std::min(r.right, w_),
                       std::min(r.bottom, h_)};
                take_changes(pixels, stride, shm_, w_, c, changes_, changed_pixels_);
            }
            send = &changes_;
        } else if (shm_) {
            await_put();
        }
        // Nothing differs from what the server was last given, so nothing is sent and no fence is
        // needed.
        if (send->empty())
            return;
        if (mode_.host) {
            // The host's window shows what it drew before us until we have
            // drawn all of it once.
            if (!presented_)
                send = &all;
            for (const RECT& r : *send)
                put(mode_.host, host_depth_, RECT{0, 0, w_, h_}, r, pixels, stride);
        } else {
            // The windows are views onto one framebuffer. Each rectangle is offered to each
            // window, and put cuts it down to the overlap or drops it.
            for (auto& [id, s] : shown_)
                for (const RECT& r : *send)
                    put(s.xid, scr_->root_depth, s.top.rect, r, pixels, stride);
        }
        // A request with a reply, sent after the puts, marks the point where the server is done
        // with the shared image. Its reply is not awaited here but in the next await_put, so the
        // process can go on working meanwhile. fence_ holds one sequence number, which is why the
        // earlier reply is collected before new puts are sent.
        if (shm_)
            fence_ = xcb_get_input_focus(c_).sequence, fenced_ = true;
        xcb_flush(c_);
        presented_ = true;
        // Called after the flush, so the picture has been handed to the server before anyone is
        // told of it. shown_once_ is set first, which keeps a nested call from telling it again.
        if (mode_.on_shown && !shown_once_) {
            shown_once_ = true;
            mode_.on_shown();
        }
    }

    // Brings the X windows in line with the platform's list, which runs from front to back:
    // windows missing from the list are destroyed, new ones created, the others updated. Stacking
    // follows once they all exist. With a host window there is nothing to arrange.
    void place(const std::vector<TopWindow>& windows) override
    {
        if (mode_.host) {
            xcb_flush(c_);
            return;
        }
        for (auto it = shown_.begin(); it != shown_.end();) {
            bool keep =
                std::any_of(windows.begin(), windows.end(), [&](const TopWindow& t) { return t.id == it->first; });
            if (keep) {
                ++it;
                continue;
            }
            xcb_destroy_window(c_, it->second.xid);
            it = shown_.erase(it);
        }
        bool created = false;
        for (const TopWindow& t : windows) {
            auto it = shown_.find(t.id);
            if (it == shown_.end()) {
                create(t);
                created = true;
            } else {
                update(it->second, t);
            }
        }
        std::vector<uint16_t> order;
        for (const TopWindow& t : windows)
            order.push_back(t.id);
        // Restacking happens only when a window is new or the order changed. Raising on each call
        // would lift our windows over other programs' windows again and again.
        if (created || order != order_) {
            // Goes from the back to the front and raises each window to the top. For the order A,
            // B, C it raises C, then B, then A, which leaves A on top. A new window is mapped
            // here, after create has set its properties, so a window manager finds them when it
            // first sees the window.
            for (auto it = order.rbegin(); it != order.rend(); ++it) {
                Shown& s = shown_[*it];
                if (!s.mapped) {
                    s.mapped = true;
                    xcb_map_window(c_, s.xid);
                }
                uint32_t above = XCB_STACK_MODE_ABOVE;
                xcb_configure_window(c_, s.xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
            }
            // With nobody to hand out the keyboard, it would follow the pointer.
            if (!order.empty() && !window_manager())
                focus_soon_ = shown_[order.front()].xid;
            order_ = order;
        }
        xcb_flush(c_);
    }

    void warp_pointer(int16_t x, int16_t y) override
    {
        // A host owns the pointer; forwarded input means the pointer is the
        // user's at the locked screen, as it is for a saver of our own.
        if (mode_.host && mode_.input != InputFrom::Forwarded)
            return;
        // Screen coordinates become root coordinates by adding the corner of the host window or of
        // the primary monitor. With the primary at 1920,0 the point 100,50 goes to 2020,50.
        int16_t left = mode_.host ? host_x_ : prim_.left, top = mode_.host ? host_y_ : prim_.top;
        xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<int16_t>(x + left),
                         static_cast<int16_t>(y + top));
        xcb_flush(c_);
    }

    void set_cursor(Cursor c) override
    {
        // Remembered before the early return, and for windows still to come: create gives each new
        // window the current cursor.
        cursor_ = c;
        if (mode_.host && mode_.input != InputFrom::Forwarded)
            return;
        xcb_cursor_t cur = cursor_for(c);
        if (mode_.host) {
            xcb_change_window_attributes(c_, mode_.host, XCB_CW_CURSOR, &cur);
            xcb_flush(c_);
            return;
        }
        for (auto& [id, s] : shown_)
            xcb_change_window_attributes(c_, s.xid, XCB_CW_CURSOR, &cur);
        xcb_flush(c_);
    }

    // With an uninvolved host the position within its window is the screen position. Otherwise the
    // root position goes through to_screen, so that it agrees with what motion events report. If
    // the server gives no answer, the middle of the screen is returned.
    POINT pointer() override
    {
        xcb_window_t w = mode_.host ? mode_.host : root_;
        xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, w), nullptr);
        if (!r)
            return POINT{static_cast<int16_t>(w_ / 2), static_cast<int16_t>(h_ / 2)};
        POINT p = mode_.host && mode_.input != InputFrom::Forwarded ? POINT{r->win_x, r->win_y}
                                                                     : to_screen(r->root_x, r->root_y);
        free(r);
        return p;
    }

    // The primary comes first with its corner at 0,0, and the others are placed relative to it, so
    // their coordinates may be negative. With the primary at 1920 to 3840, a monitor at 0 to 1920
    // is reported as -1920 to 0. One that mirrors the primary exactly is left out.
    std::vector<RECT> monitors() override
    {
        std::vector<RECT> out;
        if (mode_.host) {
            out.push_back(RECT{0, 0, w_, h_});
            return out;
        }
        out.push_back(RECT{0, 0, w_, h_});
        for (const RECT& m : monitors_)
            if (!same_rect(m, prim_))
                out.push_back(RECT{static_cast<int16_t>(m.left - prim_.left), static_cast<int16_t>(m.top - prim_.top),
                                   static_cast<int16_t>(m.right - prim_.left),
                                   static_cast<int16_t>(m.bottom - prim_.top)});
        return out;
    }

    int dpi() override { return dpi_; }

    // The shared image itself, when gdi can draw into memory it is given:
    // then there is no copy of the screen in the process but the server's
    // view of it, and what changed is what gdi marked.
    uint32_t* framebuffer(int16_t w, int16_t h) override
    {
        // The shared image has exactly w_ pixels a row and h_ rows, so another size cannot use it.
        // A null return tells the caller to keep a buffer of its own, which present then compares
        // with the shared image.
        if (!shm_ || w != w_ || h != h_)
            return nullptr;
        shared_fb_ = true;
        return shm_;
    }
    uint32_t host_window() override { return mode_.host; }

    // While on, present and on_expose do nothing, so what the windows show may be lost. Turning it
    // off therefore marks the next picture to go out whole and queues an Expose, which gives the
    // platform a reason to draw one. Repeating the current setting has no effect.
    void suppress(bool on)
    {
        if (on == suppressed_)
            return;
        suppressed_ = on;
        if (!on) {
            resend_ = true;
            push(EventKind::Expose);
        }
    }

    // ---- raw input, from the server or forwarded ----------------------------
    void raw(const RawInput& in)
    {
        // Both on_key and its siblings and the outside function feed end here, so input is treated
        // alike whichever way it came. Positions are in root coordinates.
        switch (in.kind) {
        case RawInput::Kind::KeyPress:
        case RawInput::Kind::KeyRelease: key(in); break;
        case RawInput::Kind::ButtonPress:
        case RawInput::Kind::ButtonRelease: {
            // X numbers the middle button 2 and the right one 3.
            uint8_t b = in.detail == 1 ? 0
                : in.detail == 2       ? 2
                : in.detail == 3       ? 1
                                       : static_cast<uint8_t>(in.detail - 1);
            // Button 0 does not exist, and the subtraction above would have wrapped to 255; it is
            // dropped before anything is queued. For real buttons, 1, 2, 3, 4 and 5 become 0, 2,
            // 1, 3 and 4.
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

private:
    // ---- start-up ---------------------------------------------------------------
    bool check_format()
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
        // put copies pixel words without converting them, so depth, pixel size, colour masks and
        // byte order must all match. In little-endian memory 0x00RRGGBB lies as blue, green, red,
        // zero, which is what an LSB-first server expects.
        if (!bpp32 || !rgb || scr_->root_depth != 24 || setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
            std::fprintf(stderr, "quendrik: the display %s is not a 24-bit true-colour display\n",
                         display_name_.c_str());
            return false;
        }
        return true;
    }

    xcb_atom_t atom(const char* name)
    {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        xcb_atom_t a = r ? r->atom : XCB_NONE;
        free(r);
        return a;
    }

    void intern_atoms()
    {
        const char* names[] = {"WM_PROTOCOLS",
                               "WM_DELETE_WINDOW",
                               "_NET_WM_NAME",
                               "UTF8_STRING",
                               "_NET_WM_PID",
                               "_NET_WM_STATE",
                               "_NET_WM_STATE_ABOVE",
                               "_MOTIF_WM_HINTS",
                               "_NET_SUPPORTING_WM_CHECK",
                               "_NET_WM_WINDOW_TYPE",
                               "_NET_WM_WINDOW_TYPE_DIALOG"};
        // The requests all go out before the first reply is read, so the lot costs about one round
        // trip instead of one for each name.
        xcb_intern_atom_cookie_t cookies[std::size(names)];
        for (std::size_t i = 0; i < std::size(names); ++i)
            cookies[i] = xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
        // Paired with names by position, so a name added or moved there needs the same change
        // here. An atom whose reply fails becomes XCB_NONE.
        xcb_atom_t* out[] = {&wm_protocols_, &wm_delete_,    &net_wm_name_,        &utf8_,
                             &net_wm_pid_,   &net_wm_state_, &net_wm_state_above_, &motif_hints_,
                             &net_wm_check_, &net_wm_type_,  &net_wm_type_dialog_};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c_, cookies[i], nullptr);
            *out[i] = r ? r->atom : XCB_NONE;
            free(r);
        }
    }

    // Fills monitors_ in root coordinates, at start and again whenever the server tells of a
    // change. The list is not empty afterwards: without RandR, or without a usable answer, the
    // whole X screen stands in as one monitor.
    void read_monitors()
    {
        monitors_.clear();
        RECT whole{0, 0, static_cast<int16_t>(scr_->width_in_pixels), static_cast<int16_t>(scr_->height_in_pixels)};
        RECT primary = whole;
        bool have_primary = false;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_randr_id);
        if (ext && ext->present) {
            // Change notices are asked for once, on the first reading. randr_base_ is both the
            // mark of that and the number handle adds to recognise the notices; 0 means there is
            // no extension.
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
        // When no monitor is marked primary, the first one listed is taken.
        if (!have_primary)
            primary = monitors_.front();
        // The primary is fixed by the first reading. The size of the screen and of the shared
        // image came from it, and window positions are counted from its corner, so a later change
        // updates the monitor list but leaves prim_ alone.
        if (!prim_known_) {
            prim_ = primary;
            prim_known_ = true;
        }
    }

    int read_dpi()
    {
        // Xft.dpi in the server's resource database is what the desktop's
        // font settings write.
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, root_, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 0, 1 << 20), nullptr);
        int dpi = 96;
        if (r) {
            std::string db(static_cast<const char*>(xcb_get_property_value(r)),
                           static_cast<std::size_t>(xcb_get_property_value_length(r)));
            free(r);
            std::size_t at = 0;
            while ((at = db.find("Xft.dpi", at)) != std::string::npos) {
                // The name counts only at the start of a line, so a longer name that contains it
                // is passed over and the search goes on. The first such line decides: "Xft.dpi:
                // 144" gives 144, while a value outside 24 to 960, or no number at all, leaves 96.
                if (at == 0 || db[at - 1] == '\n') {
                    std::size_t colon = db.find(':', at);
                    std::size_t eol = db.find('\n', at);
                    // The colon must lie on the same line; otherwise the value of some later
                    // resource would be read as the resolution.
                    if (colon != std::string::npos && (eol == std::string::npos || colon < eol)) {
                        double v = std::atof(db.c_str() + colon + 1);
                        if (v >= 24 && v <= 960)
                            dpi = static_cast<int>(std::lround(v));
                    }
                    break;
                }
                ++at;
            }
        }
        return dpi;
    }

    // Each failure just returns and leaves the keyboard partly set up. Without state_, key still
    // reports presses and releases from the key number, but with no symbols and no characters;
    // without compose_, typed skips dead keys and takes the plain character.
    void open_keyboard()
    {
        xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!xkb_)
            return;
        uint8_t base_event = 0;
        if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                         XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &base_event, nullptr))
            return;
        xkb_base_ = base_event;
        device_ = xkb_x11_get_core_keyboard_device_id(c_);
        if (device_ < 0)
            return;
        load_keymap();
        // These notices arrive when the layout is changed or another keyboard takes over;
        // on_keyboard_change then loads the keymap again.
        uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
            XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
            XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
        xcb_xkb_select_events(c_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, events, parts, parts,
                              nullptr);
        // A held key repeats as presses alone, as on the platform.
        xcb_discard_reply(c_,
                          xcb_xkb_per_client_flags(c_, static_cast<xcb_xkb_device_spec_t>(device_),
                                                   XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                                   XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
                              .sequence);
        // The order in which the C library picks the character locale, with an empty variable
        // counting as unset. The compose table depends on it, and the C locale's table is the
        // fallback when there is none for the user's.
        const char* locale = std::getenv("LC_ALL");
        if (!locale || !*locale)
            locale = std::getenv("LC_CTYPE");
        if (!locale || !*locale)
            locale = std::getenv("LANG");
        if (!locale || !*locale)
            locale = "C";
        xkb_compose_table* table = xkb_compose_table_new_from_locale(xkb_, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (!table)
            table = xkb_compose_table_new_from_locale(xkb_, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
        if (table) {
            compose_ = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
            xkb_compose_table_unref(table);
        }
    }

    // Builds the new keymap and its state completely before letting go of the old ones. If either
    // step fails, the old pair stays in use, so keymap_ and state_ always belong together.
    void load_keymap()
    {
        xkb_keymap* km = xkb_x11_keymap_new_from_device(xkb_, c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (!km)
            return;
        xkb_state* st = xkb_x11_state_new_from_device(km, c_, device_);
        if (!st) {
            xkb_keymap_unref(km);
            return;
        }
        if (state_)
            xkb_state_unref(state_);
        if (keymap_)
            xkb_keymap_unref(keymap_);
        keymap_ = km;
        state_ = st;
    }

    // On any failure shm_ stays null, which the rest of the driver takes as the sign to send plain
    // images. A 1920 by 1080 screen needs 8,294,400 bytes.
    void open_shm()
    {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shm_id);
        if (!ext || !ext->present)
            return;
        std::size_t bytes = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 4;
        int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return;
        void* mem = shmat(id, nullptr, 0);
        // shmat reports failure as -1, not as a null pointer. The segment is removed at once,
        // because a System V segment would otherwise outlive the process.
        if (mem == reinterpret_cast<void*>(-1)) {
            shmctl(id, IPC_RMID, nullptr);
            return;
        }
        xcb_shm_seg_t seg = xcb_generate_id(c_);
        // The check waits for the server's answer, so by the time the segment is marked for
        // removal below, the server has either attached it or refused.
        xcb_generic_error_t* err = xcb_request_check(c_, xcb_shm_attach_checked(c_, seg, static_cast<uint32_t>(id), 0));
        // Marked for removal now: it goes away with the last process that
        // has it attached, however this one ends.
        shmctl(id, IPC_RMID, nullptr);
        if (err) {
            // A server on another machine cannot see our memory.
            free(err);
            shmdt(mem);
            return;
        }
        shm_ = static_cast<uint32_t*>(mem);
        shm_seg_ = seg;
    }

    // A cursor with nothing to see: one pixel whose bitmap serves as both shape and mask, and a
    // clear mask bit shows nothing. The pixel has to be filled because a new pixmap's contents are
    // undefined. Context and pixmap can be freed at once, since the cursor does not need them any
    // more.
    void make_blank_cursor()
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

    void install_signals()
    {
        // The pipe is made once for the process and kept for a later driver. It has to exist
        // before the handlers are installed, since they write to it.
        if (g_signal_pipe[0] < 0 && pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
            g_signal_pipe[0] = g_signal_pipe[1] = -1;
        struct sigaction sa { };
        sa.sa_handler = on_signal;
        sigemptyset(&sa.sa_mask);
        // Interrupted reads and writes resume by themselves. poll is not restarted even so; it
        // returns with EINTR, which wait takes as a reason to go round again.
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        // A server that goes away must end the saver with its one line,
        // not with a signal on the next write.
        signal(SIGPIPE, SIG_IGN);
    }

    // ---- windows ----------------------------------------------------------------
    RECT to_root(const RECT& r) const
    {
        // From the platform's screen, whose origin is the primary's corner, to the root window.
        // moved_by_manager does the reverse.
        return RECT{static_cast<int16_t>(r.left + prim_.left), static_cast<int16_t>(r.top + prim_.top),
                    static_cast<int16_t>(r.right + prim_.left), static_cast<int16_t>(r.bottom + prim_.top)};
    }

    // Makes the X window and sets its properties but does not map it; place does that afterwards.
    // The rectangle sent to the server is in root coordinates, while the one kept in top stays in
    // screen coordinates.
    void create(const TopWindow& t)
    {
        Shown s;
        s.xid = xcb_generate_id(c_);
        s.top = t;
        RECT r = to_root(t.rect);
        // X refuses a window with no width or height, so an empty rectangle becomes one pixel.
        uint16_t w = static_cast<uint16_t>(std::max(1, r.right - r.left));
        uint16_t h = static_cast<uint16_t>(std::max(1, r.bottom - r.top));
        uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Input is selected only when the server is its source. With forwarded input the same key
        // or click could otherwise arrive twice.
        if (mode_.input == InputFrom::Server)
            events |= XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
        // Black at once, before the first picture arrives.
        uint32_t values[] = {scr_->black_pixel, events, cursor_for(cursor_)};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, s.xid, root_, r.left, r.top, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          scr_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
        set_identity(s.xid);
        // The platform draws its own frames and captions.
        uint32_t motif[5] = {2, 0, 0, 0, 0};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, s.xid, motif_hints_, motif_hints_, 32, 5, motif);
        if (t.topmost)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, s.xid, net_wm_state_, XCB_ATOM_ATOM, 32, 1,
                                &net_wm_state_above_);
        // Where the platform put it, not where a window manager would like it.
        uint32_t hints[18] = {};
        hints[0] = 1 | 2 | 4 | 8;  // USPosition, USSize, PPosition, PSize
        hints[1] = static_cast<uint32_t>(r.left);
        hints[2] = static_cast<uint32_t>(r.top);
        hints[3] = w;
        hints[4] = h;
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, s.xid, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18,
                            hints);
        set_name(s, t.caption);
        shown_[t.id] = std::move(s);
    }

    void set_identity(xcb_window_t w)
    {
        // The property holds two strings, instance and class, each ending in a zero byte. sizeof
        // counts the inner zero and the final one; strlen would stop after the first name.
        static const char kClass[] = "quendrik\0quendrik";
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof kClass, kClass);
        uint32_t pid = static_cast<uint32_t>(getpid());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, net_wm_pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
        // Announcing this protocol makes a window manager send a message when the user closes the
        // window, which on_client_message handles, instead of cutting the connection.
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, wm_protocols_, XCB_ATOM_ATOM, 32, 1, &wm_delete_);
        char host[256] = {};
        // One byte is held back so that the zero-filled buffer still ends in a zero if the name is
        // cut short.
        if (gethostname(host, sizeof host - 1) == 0)
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 8,
                                static_cast<uint32_t>(std::strlen(host)), host);
    }

    void set_name(Shown& s, const std::string& caption)
    {
        // A window not mapped yet gets its names written even if the caption equals the stored
        // one, as an empty caption does in a new record. After that, only a change is sent.
        if (s.mapped && caption == s.name)
            return;
        s.name = caption;
        std::string utf8 = utf8_of_ansi(caption), latin1 = latin1_of_ansi(caption);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, s.xid, net_wm_name_, utf8_, 8,
                            static_cast<uint32_t>(utf8.size()), utf8.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, s.xid, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(latin1.size()), latin1.data());
    }

    // Compares the window's last known rectangle with the wanted one and sends a single configure
    // request with just what changed, or none. A move the user made has already been stored by
    // moved_by_manager, so the platform's repeating it here does not move the window again.
    void update(Shown& s, const TopWindow& t)
    {
        const RECT o = s.top.rect;
        if (t.caption != s.name)
            set_name(s, t.caption);
        RECT r = to_root(t.rect);
        // The server reads the values in the order of the mask bits: x, y, width, height. They
        // must be filled in that order without gaps, so for a pure resize v[0] is the width.
        uint16_t mask = 0;
        uint32_t v[4];
        int n = 0;
        if (o.left != t.rect.left || o.top != t.rect.top) {
            mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
            v[n++] = static_cast<uint32_t>(r.left);
            v[n++] = static_cast<uint32_t>(r.top);
            // Each move adds the root position its notice will carry, so that moved_by_manager can
            // tell the echo from a move by the user. Should the notices fail to come, the list
            // stops at 64 and the oldest is dropped.
            if (s.asked.size() >= 64)
                s.asked.erase(s.asked.begin());
            s.asked.push_back(POINT{r.left, r.top});
        }
        if (o.right - o.left != t.rect.right - t.rect.left || o.bottom - o.top != t.rect.bottom - t.rect.top) {
            mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
            v[n++] = static_cast<uint32_t>(std::max(1, r.right - r.left));
            v[n++] = static_cast<uint32_t>(std::max(1, r.bottom - r.top));
        }
        if (mask)
            xcb_configure_window(c_, s.xid, mask, v);
        bool moved = !same_rect(o, t.rect);
        // Stored before refresh is called, because refresh places the pixels by s.top.rect. The
        // caption is already kept in s.name and need not be held twice.
        s.top = t;
        s.top.caption.clear();
        // The window is a view of the framebuffer at its place on the screen. When moved it
        // carries its old pixels along, and when enlarged it has bare parts, so either change
        // shows the whole window again.
        if (moved)
            refresh(s,
                    RECT{0, 0, static_cast<int16_t>(t.rect.right - t.rect.left),
                         static_cast<int16_t>(t.rect.bottom - t.rect.top)});
    }

    // Shows a part (window coordinates) of a window again from what was
    // last shown, when the server keeps a copy; else the platform repaints.
    void refresh(Shown& s, const RECT& part)
    {
        // Nothing drawn yet: the window's black background is all it shows.
        if (!presented_)
            return;
        if (!shm_) {
            push(EventKind::Expose);
            return;
        }
        // From window to screen coordinates, since put works on the framebuffer. For a window at
        // 300,200 the part from 10,20 to 50,60 becomes 310,220 to 350,260.
        RECT r{static_cast<int16_t>(part.left + s.top.rect.left), static_cast<int16_t>(part.top + s.top.rect.top),
               static_cast<int16_t>(part.right + s.top.rect.left), static_cast<int16_t>(part.bottom + s.top.rect.top)};
        put(s.xid, scr_->root_depth, s.top.rect, r, shm_, w_);
    }

    xcb_cursor_t cursor_for(Cursor c)
    {
        if (c == Cursor::None)
            return blank_;
        // The core cursor font's shapes: left_ptr, xterm, watch, crosshair, fleur.
        static const uint16_t kShapes[] = {68, 68, 152, 150, 34, 52};
        // The cursor's number picks both the shape and the slot in font_cursors_, so the two
        // arrays must stay the same length; a number past the end falls back to slot 1. Cursors
        // and the font are made on first use and kept.
        std::size_t i = static_cast<std::size_t>(c);
        if (i >= std::size(kShapes))
            i = 1;
        if (!font_cursors_[i]) {
            if (!cursor_font_) {
                cursor_font_ = xcb_generate_id(c_);
                xcb_open_font(c_, cursor_font_, 6, "cursor");
            }
            font_cursors_[i] = xcb_generate_id(c_);
            // In the cursor font each shape is followed by its mask, hence the glyph plus one. The
            // colours give a black shape with a white edge.
            xcb_create_glyph_cursor(c_, font_cursors_[i], cursor_font_, cursor_font_, kShapes[i], kShapes[i] + 1, 0, 0,
                                    0, 0xFFFF, 0xFFFF, 0xFFFF);
        }
        return font_cursors_[i];
    }

    // ---- the window manager ---------------------------------------------------
    bool window_manager()
    {
        // The server is asked once and the answer kept, so a window manager that starts or ends
        // later is not noticed. A compliant one leaves a window id, 4 bytes, in this property of
        // the root. The answer decides who gives out the keyboard focus and which move notices are
        // believed.
        if (wm_checked_)
            return wm_;
        wm_checked_ = true;
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(c_, xcb_get_property(c_, 0, root_, net_wm_check_, XCB_ATOM_WINDOW, 0, 1), nullptr);
        wm_ = r && xcb_get_property_value_length(r) >= 4;
        free(r);
        return wm_;
    }

    // ---- pixels ----------------------------------------------------------------
    void await_put()
    {
        // The server has copied the shared image once it answers a request
        // sent after the put.
        if (!fenced_)
            return;
        fenced_ = false;
        // The server works through one client's requests in order, so the reply to this one proves
        // that the puts before it are done. What the reply says is of no interest.
        xcb_get_input_focus_cookie_t ck{fence_};
        free(xcb_get_input_focus_reply(c_, ck, nullptr));
    }

    // Sends rectangle `r` (screen coordinates) of the framebuffer to the
    // part of window `w` (at `wr`) that it overlaps.
    void put(xcb_window_t w, uint8_t depth, const RECT& wr, const RECT& r, const uint32_t* pixels, int stride)
    {
        // Cuts the rectangle down to window and screen. For a window from 300,200 to 700,500 and a
        // rectangle from 250,220 to 400,260, the part from 300,220 to 400,260 is left: 100 by 40
        // pixels, drawn at 0,20 in the window.
        int l = std::max<int>({r.left, wr.left, 0}), t = std::max<int>({r.top, wr.top, 0});
        int rr = std::min<int>({r.right, wr.right, w_}), b = std::min<int>({r.bottom, wr.bottom, h_});
        if (l >= rr || t >= b)
            return;
        int dx = l - wr.left, dy = t - wr.top;
        if (shm_) {
            // The server cuts the part out of the shared image by itself, so pixels and stride
            // play no part on this path. Whatever is to be shown must already be in shm_ before
            // put is called.
            xcb_shm_put_image(c_, w, gc_, static_cast<uint16_t>(w_), static_cast<uint16_t>(h_),
                              static_cast<uint16_t>(l), static_cast<uint16_t>(t), static_cast<uint16_t>(rr - l),
                              static_cast<uint16_t>(b - t), static_cast<int16_t>(dx), static_cast<int16_t>(dy), depth,
                              XCB_IMAGE_FORMAT_Z_PIXMAP, 0, shm_seg_, 0);
            sent_pixels_ += static_cast<uint64_t>(rr - l) * (b - t);
            return;
        }
        // A request may carry only so much: a tall rectangle goes in bands.
        std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4 - 64;
        int width = rr - l;
        int rows = std::max<int>(1, static_cast<int>(limit / (static_cast<std::size_t>(width) * 4)));
        for (int y = t; y < b; y += rows) {
            int n = std::min(rows, b - y);
            // A plain image is sent as rows without gaps, so the rows are packed together here
            // first. The buffer is kept between calls to avoid allocating for each picture.
            band_.resize(static_cast<std::size_t>(width) * n);
            for (int i = 0; i < n; ++i)
                std::memcpy(band_.data() + static_cast<std::size_t>(i) * width,
                            pixels + static_cast<std::ptrdiff_t>(y + i) * stride + l,
                            static_cast<std::size_t>(width) * 4);
            xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc_, static_cast<uint16_t>(width), static_cast<uint16_t>(n),
                          static_cast<int16_t>(dx), static_cast<int16_t>(dy + (y - t)), 0, depth,
                          static_cast<uint32_t>(band_.size() * 4), reinterpret_cast<const uint8_t*>(band_.data()));
        }
        sent_pixels_ += static_cast<uint64_t>(width) * (b - t);
    }

    // ---- events ------------------------------------------------------------------
    void push(EventKind kind)
    {
        // Queues an event with only its kind and time set. Callers fill in the rest through
        // pending_.back() straight away, before anything else is pushed.
        Event ev{};
        ev.kind = kind;
        ev.time = now();
        pending_.push_back(ev);
    }

    POINT to_screen(int x, int y) const
    {
        // On another monitor the pointer moves the platform's pointer as it
        // moves there, so a move on a cover is a move the saver sees.  The
        // guardian's saver draws on the primary's cover and hears of moves
        // over the others' in root coordinates.
        RECT here = prim_;
        // With a host, its window's place on the root stands in for the primary monitor. If the
        // input is not forwarded, the position is only shifted, even when it lies outside.
        if (mode_.host) {
            here = RECT{host_x_, host_y_, static_cast<int16_t>(host_x_ + w_), static_cast<int16_t>(host_y_ + h_)};
            if (mode_.input != InputFrom::Forwarded)
                return POINT{static_cast<int16_t>(x - here.left), static_cast<int16_t>(y - here.top)};
        }
        // A point on another monitor is counted from that monitor's corner: with the primary at 0
        // to 1920 and a second one at 1920 to 3840, root 2000,300 becomes 80,300. A point on no
        // monitor falls through to the last line and may end up outside the screen.
        if (x < here.left || y < here.top || x >= here.right || y >= here.bottom)
            for (const RECT& m : monitors_)
                if (x >= m.left && y >= m.top && x < m.right && y < m.bottom && !same_rect(m, here))
                    return POINT{static_cast<int16_t>(x - m.left), static_cast<int16_t>(y - m.top)};
        return POINT{static_cast<int16_t>(x - here.left), static_cast<int16_t>(y - here.top)};
    }

    // Turns one key change into platform events. base is the key's symbol with no modifier and sym
    // the one with the current modifiers, so Shift with A gives a and A; key_code gets both. Only
    // a press is passed to typed, as a release would feed the compose sequence a second time.
    void key(const RawInput& in)
    {
        bool press = in.kind == RawInput::Kind::KeyPress;
        uint32_t base = 0, sym = 0;
        int16_t ch = Event::kNoChar;
        if (state_) {
            // The event's own modifier state, as it was when the key went down.
            xkb_state_update_mask(state_, in.state & 0xFF, 0, 0, 0, 0, (in.state >> 13) & 3);
            xkb_layout_index_t layout = xkb_state_key_get_layout(state_, in.detail);
            const xkb_keysym_t* syms = nullptr;
            if (layout != XKB_LAYOUT_INVALID &&
                xkb_keymap_key_get_syms_by_level(keymap_, in.detail, layout, 0, &syms) > 0)
                base = syms[0];
            sym = xkb_state_key_get_one_sym(state_, in.detail);
            if (press)
                ch = typed(in.detail, sym);
        }
        KeyCode k = key_code(in.detail, base, sym);
        bool altgr = base == XKB_KEY_ISO_Level3_Shift || base == XKB_KEY_Mode_switch;
        // The platform's layouts with a third level hold Ctrl with AltGr, so
        // that what it types is a character and not a system key.
        if (altgr && press) {
            push(EventKind::KeyDown);
            pending_.back().vk = VK_CONTROL;
            pending_.back().scan = 0x1D;
            pending_.back().ch = Event::kNoChar;
        }
        push(press ? EventKind::KeyDown : EventKind::KeyUp);
        pending_.back().vk = k.vk;
        pending_.back().scan = altgr ? 0x138 : k.scan;
        pending_.back().ch = ch;
        // The reverse order of the press: Ctrl went down before AltGr and comes up after it, so
        // the pair nests.
        if (altgr && !press) {
            push(EventKind::KeyUp);
            pending_.back().vk = VK_CONTROL;
            pending_.back().scan = 0x1D;
        }
    }

    // What a key press types, through dead keys and compose sequences.
    int16_t typed(uint32_t keycode, uint32_t sym)
    {
        // Keys the compose state ignores, such as modifiers, go on to the plain path below. A dead
        // acute followed by e returns no character for the first press and 0xE9 for the second.
        if (compose_ && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
            switch (xkb_compose_state_get_status(compose_)) {
            case XKB_COMPOSE_COMPOSING: return Event::kNoChar;
            case XKB_COMPOSE_COMPOSED: {
                xkb_keysym_t s = xkb_compose_state_get_one_sym(compose_);
                // Reset so that the next key starts a new sequence. A composed character for which
                // the platform's set has no code yields none.
                xkb_compose_state_reset(compose_);
                int a = ansi_of_unicode(xkb_keysym_to_utf32(s));
                return a > 0 ? static_cast<int16_t>(a) : Event::kNoChar;
            }
            // The key that broke the sequence is swallowed along with it.
            case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(compose_); return Event::kNoChar;
            case XKB_COMPOSE_NOTHING: break;
            }
        }
        int a = ansi_of_unicode(xkb_state_key_get_utf32(state_, keycode));
        return a > 0 ? static_cast<int16_t>(a) : Event::kNoChar;
    }

    // Null for any window that is not in shown_. The root also reports other programs' windows, so
    // the event handlers use this to sort them out. The pointer stays good until place erases the
    // entry.
    Shown* shown_by_xid(xcb_window_t w)
    {
        for (auto& [id, s] : shown_)
            if (s.xid == w)
                return &s;
        return nullptr;
    }

    // Handles events until a whole round finds none, then leaves. wait sleeps on the socket right
    // afterwards, so nothing may be left in xcb's own queue.
    void drain()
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
            // The focus that place asked for is set here, after the waiting events were handled,
            // and cleared so that it is sent once.
            if (focus_soon_) {
                xcb_set_input_focus(c_, XCB_INPUT_FOCUS_PARENT, focus_soon_, XCB_CURRENT_TIME);
                focus_soon_ = 0;
            }
            xcb_flush(c_);
            // Handling events and flushing can make xcb read from the socket, and events that come
            // in that way sit in its queue, where poll cannot see them. This last look catches
            // them, and one found means another round.
            if (!any && !handle_queued_event())
                break;
        }
    }

    bool handle_queued_event()
    {
        if (xcb_generic_event_t* e = xcb_poll_for_queued_event(c_)) {
            handle(e);
            free(e);
            return true;
        }
        return false;
    }

    void handle(xcb_generic_event_t* e)
    {
        // The top bit marks an event sent by another client; the rest is the type.
        uint8_t type = e->response_type & 0x7F;
        if (type == 0)
            return;  // an error of a request whose reply nobody waits for
        // Another client's XSendEvent: no input is ever real that way, and
        // nothing it says of the host's window happened.  (A window
        // manager's synthetic notices of our own windows still count.)
        if ((e->response_type & 0x80) && type != XCB_CLIENT_MESSAGE && (type <= XCB_MOTION_NOTIFY || mode_.host))
            return;
        // Extension events have numbers the server hands out at run time, so they are tested
        // before the switch, each time with a check that the extension is there at all.
        if (xkb_base_ && type == xkb_base_)
            return on_keyboard_change(reinterpret_cast<xcb_xkb_new_keyboard_notify_event_t*>(e));
        if (randr_base_ &&
            (type == randr_base_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_base_ + XCB_RANDR_NOTIFY))
            return read_monitors();
        switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: on_key(reinterpret_cast<xcb_key_press_event_t*>(e), type == XCB_KEY_PRESS); break;
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
            on_button(reinterpret_cast<xcb_button_press_event_t*>(e), type == XCB_BUTTON_PRESS);
            break;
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

    void on_keyboard_change(const xcb_xkb_new_keyboard_notify_event_t* any)
    {
        // All XKB events share one number and differ in xkbType. A map notice is read through the
        // new-keyboard type too, which works because the fields used here lie at the same place in
        // both.
        if ((any->xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || any->xkbType == XCB_XKB_MAP_NOTIFY) &&
            any->deviceID == device_)
            load_keymap();
    }

    // Like on_button and on_motion, passes the server's input to raw only when the server is the
    // chosen source. In the other modes it is dropped.
    void on_key(const xcb_key_press_event_t* k, bool press)
    {
        if (mode_.input == InputFrom::Server)
            raw(RawInput{press ? RawInput::Kind::KeyPress : RawInput::Kind::KeyRelease, k->detail, k->state,
                         k->root_x, k->root_y});
    }

    void on_button(const xcb_button_press_event_t* b, bool press)
    {
        if (mode_.input == InputFrom::Server)
            raw(RawInput{press ? RawInput::Kind::ButtonPress : RawInput::Kind::ButtonRelease, b->detail, b->state,
                         b->root_x, b->root_y});
    }

    void on_motion(const xcb_motion_notify_event_t* m)
    {
        if (mode_.input == InputFrom::Server)
            raw(RawInput{RawInput::Kind::Motion, 0, m->state, m->root_x, m->root_y});
    }

    void on_expose(const xcb_expose_event_t* x)
    {
        // Nothing is lost by this: when drawing comes back, the next picture goes out whole.
        if (suppressed_)
            return;
        // The exposed part is in window coordinates. For the host window these are the same as
        // screen coordinates; refresh converts them for our own windows.
        RECT part{static_cast<int16_t>(x->x), static_cast<int16_t>(x->y), static_cast<int16_t>(x->x + x->width),
                  static_cast<int16_t>(x->y + x->height)};
        if (mode_.host && x->window == mode_.host) {
            if (!shm_) {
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

    void on_client_message(const xcb_client_message_event_t* m)
    {
        if (m->type != wm_protocols_ || m->format != 32 || m->data.data32[0] != wm_delete_)
            return;
        // A close asked of one of our windows is that window's close command.
        if (Shown* s = shown_by_xid(m->window)) {
            // The X window is not destroyed here. The platform decides what closing means, and
            // place removes the window once it is gone from the list.
            push(EventKind::Close);
            pending_.back().window = s->top.id;
        }
    }

    void on_configure(const xcb_configure_notify_event_t* c, bool synthetic)
    {
        if (mode_.host && c->window == mode_.host) {
            // The notice gives the position within the host's parent, which need not be the root,
            // so the server is asked for the root position. Only the place is renewed; w_ and h_
            // stay as open found them.
            if (xcb_translate_coordinates_reply_t* tr = xcb_translate_coordinates_reply(
                    c_, xcb_translate_coordinates(c_, mode_.host, root_, 0, 0), nullptr)) {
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

    void on_destroy(const xcb_destroy_notify_event_t* d)
    {
        // The host's window is gone: so is the screen the saver drew on.
        if (mode_.host && d->window == mode_.host)
            push(EventKind::Quit);
    }

    void moved_by_manager(const xcb_configure_notify_event_t* c, bool synthetic)
    {
        Shown* s = shown_by_xid(c->window);
        // Our windows report their own changes, and the root reports its children's, so one move
        // can arrive twice. Only the copy addressed to the window itself is used.
        if (!s || c->event != c->window)
            return;
        // A reparenting window manager's real notices give positions in its
        // frame; its synthetic ones, and those of windows it left alone,
        // are on the root.
        if (!synthetic && window_manager())
            return;
        // A position we asked for is an echo, not a move by the user. Older requests before it
        // have been overtaken and go too: with 10,10 then 20,20 then 30,30 asked for, a notice of
        // 20,20 leaves just 30,30.
        if (auto echo = std::find_if(s->asked.begin(), s->asked.end(),
                                     [&](const POINT& p) { return p.x == c->x && p.y == c->y; });
            echo != s->asked.end()) {
            s->asked.erase(s->asked.begin(), echo + 1);
            return;
        }
        // The window is somewhere we did not ask for, so someone else moved it, and requests still
        // listed no longer say anything about it.
        s->asked.clear();
        int16_t x = static_cast<int16_t>(c->x - prim_.left), y = static_cast<int16_t>(c->y - prim_.top);
        if (x == s->top.rect.left && y == s->top.rect.top)
            return;
        RECT& r = s->top.rect;
        // Right and bottom are worked out before left and top are overwritten, since they need the
        // old values. A window from 100 to 400 moved to 150 ends at 450, with its width kept.
        r.right = static_cast<int16_t>(r.right - r.left + x);
        r.bottom = static_cast<int16_t>(r.bottom - r.top + y);
        r.left = x;
        r.top = y;
        push(EventKind::WindowMoved);
        pending_.back().window = s->top.id;
        pending_.back().x = x;
        pending_.back().y = y;
    }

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
    // The primary monitor in root coordinates, set once by read_monitors; its corner is the origin
    // of the platform's screen.
    RECT prim_{};
    bool prim_known_ = false;
    bool shown_once_ = false;
    bool presented_ = false;  // a picture has gone out
    bool suppressed_ = false;  // drawing is off
    bool resend_ = false;      // the next picture goes out whole
    std::vector<RECT> monitors_;
    int dpi_ = 96;
    uint8_t randr_base_ = 0;

    xcb_atom_t wm_protocols_ = 0, wm_delete_ = 0, net_wm_name_ = 0, utf8_ = 0, net_wm_pid_ = 0, net_wm_state_ = 0,
               net_wm_state_above_ = 0, motif_hints_ = 0, net_wm_check_ = 0, net_wm_type_ = 0, net_wm_type_dialog_ = 0;

    xkb_context* xkb_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
    uint8_t xkb_base_ = 0;
    int32_t device_ = -1;

    // w_ times h_ pixels with no gap between rows, shared with the server. Null means there is no
    // shared memory, and the tests on it choose between the two ways of sending.
    uint32_t* shm_ = nullptr;
    bool shared_fb_ = false;
    xcb_shm_seg_t shm_seg_ = 0;
    // The sequence number of the request sent after the latest shared puts; it means something
    // only while fenced_ is true.
    unsigned int fence_ = 0;
    bool fenced_ = false;
    std::vector<uint32_t> band_;
    std::vector<RECT> changes_;
    uint64_t sent_pixels_ = 0, changed_pixels_ = 0;

    xcb_cursor_t blank_ = 0;
    xcb_font_t cursor_font_ = 0;
    xcb_cursor_t font_cursors_[6] = {};
    Cursor cursor_ = Cursor::Arrow;

    // Keyed by the platform's window id, not the X one. order_ holds the same ids from front to
    // back as last stacked.
    std::map<uint16_t, Shown> shown_;
    std::vector<uint16_t> order_;
    // The X window to get the keyboard at the next drain, or 0 for none.
    xcb_window_t focus_soon_ = 0;
    bool wm_checked_ = false, wm_ = false;
    // Events waiting for wait, oldest first. Some come from the server and some from the driver
    // itself, for instance when drawing is turned on again.
    std::deque<Event> pending_;
};
}  // namespace

}  // namespace display::x11

namespace display {
// Chooses how the driver is to run and returns it unopened, or null when the settings do not allow
// one. The guardian's case is tested first and so wins over a host window named in the
// environment. With neither, the default mode is used and the driver opens windows of its own.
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
        // Text was given but no window number came of it. Going on would treat the saver as having
        // no host and open windows of its own, so it stops with a message.
        if (!t.host) {
            std::fprintf(stderr,
                         "quendrik: XSCREENSAVER_WINDOW must name a window, in decimal or 0x-hexadecimal "
                         "(got '%s')\n",
                         t.host_text);
            return nullptr;
        }
        mode.host = t.host;
        mode.input = x11::InputFrom::None;
    }
    return x11::make_x11(mode);
}
}  // namespace display

namespace display::x11 {
// Gives forwarded input to the current driver and returns false if there is none. The resulting
// events are queued, and wait returns them one at a time.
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

// Makes the driver without connecting to anything; that waits for open, which can fail. From here
// on feed and suppress reach this driver.
std::unique_ptr<Driver> make_x11(const Mode& mode)
{
    return std::make_unique<X11>(mode);
}
}  // namespace display::x11
