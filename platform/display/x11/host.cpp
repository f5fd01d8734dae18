// The x11 driver in a host's window that changes size: a settings
// preview the user drags larger, a locker that resizes its saver's window
// when monitors change.
//
// The program takes the screen's size once, when its saver window is
// made, and makes its faces to it; a screen that changed size under it
// would keep its old picture in a corner.  So the saver starts anew at
// the new size (the task's start_anew: the same process, an image made
// afresh), as if it had started there.  A drag sends a size for every
// step; the saver starts anew once the size has held for kSettleMs, and
// until then what the window shows beyond the old picture is black, not
// the host's background.
#include <xcb/xcb.h>

#include <algorithm>

#include "display/x11/driver.h"

namespace display::x11 {
namespace {
constexpr uint32_t kSettleMs = 200;
}

void X11::host_resized(int w, int h)
{
    int16_t nw = static_cast<int16_t>(std::clamp(w, 1, 8192)), nh = static_cast<int16_t>(std::clamp(h, 1, 8192));
    if (nw == host_w_ && nh == host_h_)
        return;
    host_w_ = nw;
    host_h_ = nh;
    // Back to the size the screen has: nothing to start anew for.  A
    // guardian's saver hears of its cover's new size from the guardian,
    // which starts one that fits.
    if ((nw == w_ && nh == h_) || g_guarded) {
        resize_at_ = 0;
        return;
    }
    resize_at_ = std::max<uint32_t>(now() + kSettleMs, 1);
    black_beyond_picture(RECT{0, 0, nw, nh});
    xcb_flush(c_);
}

void X11::follow_host_size(uint32_t now)
{
    if (!resize_at_ || now < resize_at_)
        return;
    resize_at_ = 0;
    if ((host_w_ == w_ && host_h_ == h_) || !display::task().start_anew)
        return;
    xcb_flush(c_);
    // Returns only when it cannot; the saver then draws on at its old size.
    display::task().start_anew();
}

void X11::black_beyond_picture(const RECT& part)
{
    xcb_rectangle_t r[2];
    int n = 0;
    auto add = [&](int l, int t, int rr, int b) {
        if (l < rr && t < b)
            r[n++] = xcb_rectangle_t{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<uint16_t>(rr - l),
                                     static_cast<uint16_t>(b - t)};
    };
    add(std::max<int>(part.left, w_), part.top, part.right, part.bottom);
    add(part.left, std::max<int>(part.top, h_), std::min<int>(part.right, w_), part.bottom);
    if (n)
        xcb_poly_fill_rectangle(c_, mode_.host, gc_, static_cast<uint32_t>(n), r);
}

}  // namespace display::x11
