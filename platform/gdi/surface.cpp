// The screen framebuffer and what changed on it.  Every write is marked
// in the screen's damage (base/damage.h): solid fills by the runs of rows
// they changed, other drawing by the rectangle it touched; the driver is
// handed the rectangles it makes of them.
#include <algorithm>
#include <new>

#include "base/rect.h"
#include "gdi/gdi_internal.h"
#include "gdi/region.h"
#include "gdi/shape_cache.h"

namespace gdi {

void Surface::mark(const RECT& r)
{
    record.log_lost();
    const RECT c = base::clip(r, w, h);
    if (base::empty(c))
        return;
    // Whatever was drawn there, those pixels may no longer hold their
    // row's background.
    std::vector<ScreenRecord::RowState>& rows = record.rows;
    for (int y = c.top; y < c.bottom && y < static_cast<int>(rows.size()); ++y) {
        ScreenRecord::RowState& st = rows[static_cast<std::size_t>(y)];
        if (st.lo >= st.hi)
            st.lo = c.left, st.hi = c.right;
        else
            st.lo = std::min(st.lo, c.left), st.hi = std::max(st.hi, c.right);
    }
    show_again(c);
}

void Surface::show_again(const RECT& r)
{
    damage.add_box(base::clip(r, w, h));
}

void Surface::take_dirty(std::vector<RECT>& out)
{
    out.clear();
    // Into the caller's storage, which it keeps from frame to frame, and
    // the damage emptied in place: a frame that presents costs no
    // allocation once the storage has grown to what frames mark.
    try {
        damage.take(out);
    } catch (const std::bad_alloc&) {
        // Nothing is lost by showing too much: the whole screen, now in the
        // storage the caller has, or else kept for the next present.
        damage.clear();
        out.clear();
        if (out.capacity() > 0)
            out.push_back(RECT{0, 0, w, h});
        else
            damage.add_box(RECT{0, 0, w, h});
    }
}

std::vector<RECT> Surface::take_dirty()
{
    std::vector<RECT> out;
    take_dirty(out);
    return out;
}

Surface& screen()
{
    static Surface s;
    return s;
}

void set_caching(bool on)
{
    Surface& s = screen();
    kept_shapes().set_enabled(on);
    // Whichever way: what was kept is not known to hold any more, either
    // because it is no longer kept up to date or because it was not.
    s.forget();
    s.record.log_restart(s.record.log_bg);
    s.record.log_valid = false;
    s.record.remembers = on;
}

bool caching()
{
    return screen().record.remembers;
}

namespace {

void start_screen(Surface& s)
{
    s.damage.clear();
    s.damage.reserve();
    try {
        s.record.restart(s.h);
    } catch (const std::bad_alloc&) {
        s.record.rows.clear();
        s.record.log_valid = false;
        s.px = PixelView{};
        s.storage.clear();
        s.w = s.h = 0;
        s.stride = 0;
        return;
    }
    if (!s.record.remembers)
        s.forget();
}

}  // namespace

void init_screen(int16_t w, int16_t h)
{
    Surface& s = screen();
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    s.w = w;
    s.h = h;
    s.stride = w;
    try {
        s.storage.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        s.storage.clear();
        s.w = s.h = 0;
        s.stride = 0;
    }
    s.px = PixelView{s.storage.data(), s.storage.size()};
    start_screen(s);
}

void init_screen(int16_t w, int16_t h, uint32_t* pixels, int stride)
{
    Surface& s = screen();
    if (w < 0 || h < 0 || !pixels || stride < w)
        w = h = 0, stride = 0;
    s.storage.clear();
    s.storage.shrink_to_fit();
    s.w = w;
    s.h = h;
    s.stride = stride;
    const std::size_t n = h > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(h - 1) + w : 0;
    s.px = PixelView{w && h ? pixels : nullptr, w && h ? n : 0};
    for (int y = 0; y < h; ++y)
        std::fill(pixels + static_cast<std::ptrdiff_t>(y) * stride,
                  pixels + static_cast<std::ptrdiff_t>(y) * stride + w, 0u);
    start_screen(s);
}

}  // namespace gdi
