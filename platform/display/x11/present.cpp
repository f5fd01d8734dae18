// The x11 driver's pixels: the MIT-SHM image gdi draws into when the
// server offers it, and what goes out of the changed rectangles it is
// handed (the shared image, plain images in bands, or only the pixels that
// differ from what the server was last given).
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "display/x11/diff.h"
#include "display/x11/driver.h"

namespace display::x11 {

void X11::present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects)
{
    if (!pixels || rects.empty() || suppressed_)
        return;
    shm_lags_ = false;
    const std::vector<RECT> all{RECT{0, 0, w_, h_}};
    const std::vector<RECT>* send = &rects;
    if (resend_) {
        // What the windows showed was painted over while drawing was
        // off: all of it goes out, and the shared image (when it is the
        // copy of what the server was given) is that picture again.
        resend_ = false;
        if (shm_ && pixels != shm_)
            for (int y = 0; y < h_; ++y)
                std::memcpy(shm_ + static_cast<std::ptrdiff_t>(y) * w_,
                            pixels + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(w_) * 4);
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
            RECT c{std::max<int16_t>(r.left, 0), std::max<int16_t>(r.top, 0), std::min(r.right, w_),
                   std::min(r.bottom, h_)};
            take_changes(pixels, stride, shm_, w_, c, changes_, changed_pixels_);
        }
        send = &changes_;
    } else if (shm_) {
        await_put();
    }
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
        for (auto& [id, s] : shown_)
            for (const RECT& r : *send)
                put(s.xid, scr_->root_depth, s.top.rect, r, pixels, stride);
    }
    if (shm_)
        fence_ = xcb_get_input_focus(c_).sequence, fenced_ = true;
    xcb_flush(c_);
    shown_once();
}

void X11::shown_once()
{
    presented_ = true;
    if (mode_.on_shown && !shown_once_) {
        shown_once_ = true;
        mode_.on_shown();
    }
}

// What solid fills alone changed goes out as fill requests in their
// colours: the server makes the pixels, and none is copied or sent but
// those of the fills that copy them (a dialog's drawing over the face),
// put in their turn.  The pixels in gdi's format are the server's
// (check_format), so a colour is its pixel value.
bool X11::present_fills(const uint32_t* pixels, int stride, const std::vector<Fill>& fills)
{
    // No pixels: the screen has no memory yet, and these fills are all
    // there is to show.
    if (suppressed_)
        return true;
    // A whole picture is owed (drawing was off): pixels.
    if (resend_)
        return false;
    if (fills.empty())
        return true;
    if (!pixels && std::any_of(fills.begin(), fills.end(), [](const Fill& f) { return f.pixels; }))
        return false;
    try {
        fill_rects_.reserve(fills.size());
    } catch (const std::bad_alloc&) {
        return false;
    }
    shm_lags_ = shm_ && pixels == shm_;
    if (shm_ && pixels && pixels != shm_) {
        // The shared image is the copy of what the server shows, which
        // the fills change too; the pixels they copy go out from it.
        await_put();
        for (const Fill& f : fills) {
            const int l = std::max<int>(f.rect.left, 0), r = std::min<int>(f.rect.right, w_);
            const int b = std::min<int>(f.rect.bottom, h_);
            for (int y = std::max<int>(f.rect.top, 0); l < r && y < b; ++y) {
                uint32_t* row = shm_ + static_cast<std::ptrdiff_t>(y) * w_ + l;
                if (f.pixels)
                    std::memcpy(row, pixels + static_cast<std::ptrdiff_t>(y) * stride + l,
                                static_cast<std::size_t>(r - l) * 4);
                else
                    std::fill_n(row, r - l, f.colour);
            }
        }
    }
    if (mode_.host && !presented_) {
        // The host's window still shows what it drew before us: the first
        // fills go over the black screen gdi starts with, which costs the
        // server one fill where the pixels would cost a copy of all of it.
        const xcb_rectangle_t all{0, 0, static_cast<uint16_t>(std::max<int>(w_, host_w_)),
                                  static_cast<uint16_t>(std::max<int>(h_, host_h_))};
        xcb_poly_fill_rectangle(c_, mode_.host, gc_, 1, &all);
    }
    bool shared = false;
    if (mode_.host)
        shared = fill(mode_.host, host_depth_, RECT{0, 0, w_, h_}, fills, pixels, stride);
    else
        for (auto& [id, s] : shown_)
            shared = fill(s.xid, scr_->root_depth, s.top.rect, fills, pixels, stride) || shared;
    if (shared)
        fence_ = xcb_get_input_focus(c_).sequence, fenced_ = true;
    xcb_flush(c_);
    shown_once();
    return true;
}

// The fills (screen coordinates) where they meet window `w` (at `wr`), in
// order, one request for each run of one colour; those that copy pixels
// are put from the framebuffer (or its copy in the shared image) between
// them.  A small one (a caret, a character) goes in the request itself:
// a put from the shared image would need a round trip before gdi draws
// there again, and its answer wakes the process.  True when a put used
// the shared image.
bool X11::fill(xcb_window_t w, uint8_t depth, const RECT& wr, const std::vector<Fill>& fills, const uint32_t* pixels,
               int stride)
{
    bool shared = false;
    const auto flush = [&] {
        // A request may carry only so much.
        constexpr std::size_t kPerRequest = 8192;
        for (std::size_t i = 0; i < fill_rects_.size(); i += kPerRequest)
            xcb_poly_fill_rectangle(c_, w, fill_gc_,
                                    static_cast<uint32_t>(std::min(kPerRequest, fill_rects_.size() - i)),
                                    fill_rects_.data() + i);
        fill_rects_.clear();
    };
    for (const Fill& f : fills) {
        const int l = std::max<int>({f.rect.left, wr.left, 0}), t = std::max<int>({f.rect.top, wr.top, 0});
        const int r = std::min<int>({f.rect.right, wr.right, w_}), b = std::min<int>({f.rect.bottom, wr.bottom, h_});
        if (l >= r || t >= b)
            continue;
        if (f.pixels) {
            flush();
            constexpr int kSmall = 16384;
            if (shm_ && (r - l) * (b - t) > kSmall) {
                put(w, depth, wr, f.rect, pixels, stride);
                shared = true;
            } else {
                put_copy(w, depth, wr, f.rect, pixels, stride);
            }
            continue;
        }
        if (f.colour != fill_fg_) {
            flush();
            fill_fg_ = f.colour;
            xcb_change_gc(c_, fill_gc_, XCB_GC_FOREGROUND, &fill_fg_);
        }
        fill_rects_.push_back(xcb_rectangle_t{static_cast<int16_t>(l - wr.left), static_cast<int16_t>(t - wr.top),
                                              static_cast<uint16_t>(r - l), static_cast<uint16_t>(b - t)});
        sent_pixels_ += static_cast<uint64_t>(r - l) * (b - t);
    }
    flush();
    return shared;
}

// The shared image itself, when gdi can draw into memory it is given:
// then there is no copy of the screen in the process but the server's
// view of it, and what changed is what gdi marked.
uint32_t* X11::framebuffer(int16_t w, int16_t h)
{
    if (w != w_ || h != h_)
        return nullptr;
    if (!shm_tried_)
        open_shm();
    if (!shm_)
        return nullptr;
    // A new segment is zero-filled by the kernel and nothing has written
    // it before it is first handed out; a second hand-out holds what gdi
    // drew.
    fb_fresh_ = !shared_fb_;
    shared_fb_ = true;
    return shm_;
}

void X11::suppress(bool on)
{
    if (on == suppressed_)
        return;
    suppressed_ = on;
    if (!on) {
        resend_ = true;
        push(EventKind::Expose);
    }
}

void X11::open_shm()
{
    shm_tried_ = true;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_shm_id);
    if (!ext || !ext->present)
        return;
    std::size_t bytes = static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_) * 4;
    int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return;
    void* mem = shmat(id, nullptr, 0);
    if (mem == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return;
    }
    xcb_shm_seg_t seg = xcb_generate_id(c_);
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

void X11::await_put()
{
    // The server has copied the shared image once it answers a request
    // sent after the put.
    if (!fenced_)
        return;
    fenced_ = false;
    xcb_get_input_focus_cookie_t ck{fence_};
    free(xcb_get_input_focus_reply(c_, ck, nullptr));
}

// Sends rectangle `r` (screen coordinates) of the framebuffer to the
// part of window `w` (at `wr`) that it overlaps.
void X11::put(xcb_window_t w, uint8_t depth, const RECT& wr, const RECT& r, const uint32_t* pixels, int stride)
{
    int l = std::max<int>({r.left, wr.left, 0}), t = std::max<int>({r.top, wr.top, 0});
    int rr = std::min<int>({r.right, wr.right, w_}), b = std::min<int>({r.bottom, wr.bottom, h_});
    if (l >= rr || t >= b)
        return;
    int dx = l - wr.left, dy = t - wr.top;
    if (shm_) {
        xcb_shm_put_image(c_, w, gc_, static_cast<uint16_t>(w_), static_cast<uint16_t>(h_), static_cast<uint16_t>(l),
                          static_cast<uint16_t>(t), static_cast<uint16_t>(rr - l), static_cast<uint16_t>(b - t),
                          static_cast<int16_t>(dx), static_cast<int16_t>(dy), depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0,
                          shm_seg_, 0);
        sent_pixels_ += static_cast<uint64_t>(rr - l) * (b - t);
        return;
    }
    put_copy(w, depth, wr, r, pixels, stride);
}

// The same, the pixels copied into the requests.
void X11::put_copy(xcb_window_t w, uint8_t depth, const RECT& wr, const RECT& r, const uint32_t* pixels, int stride)
{
    int l = std::max<int>({r.left, wr.left, 0}), t = std::max<int>({r.top, wr.top, 0});
    int rr = std::min<int>({r.right, wr.right, w_}), b = std::min<int>({r.bottom, wr.bottom, h_});
    if (l >= rr || t >= b)
        return;
    int dx = l - wr.left, dy = t - wr.top;
    // A request may carry only so much: a tall rectangle goes in bands.
    std::size_t limit = static_cast<std::size_t>(xcb_get_maximum_request_length(c_)) * 4 - 64;
    int width = rr - l;
    int rows = std::max<int>(1, static_cast<int>(limit / (static_cast<std::size_t>(width) * 4)));
    for (int y = t; y < b; y += rows) {
        int n = std::min(rows, b - y);
        band_.resize(static_cast<std::size_t>(width) * n);
        for (int i = 0; i < n; ++i)
            std::memcpy(band_.data() + static_cast<std::size_t>(i) * width,
                        pixels + static_cast<std::ptrdiff_t>(y + i) * stride + l, static_cast<std::size_t>(width) * 4);
        xcb_put_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc_, static_cast<uint16_t>(width), static_cast<uint16_t>(n),
                      static_cast<int16_t>(dx), static_cast<int16_t>(dy + (y - t)), 0, depth,
                      static_cast<uint32_t>(band_.size() * 4), reinterpret_cast<const uint8_t*>(band_.data()));
    }
    sent_pixels_ += static_cast<uint64_t>(width) * (b - t);
}

}  // namespace display::x11
