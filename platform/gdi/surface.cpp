// The screen framebuffer and its dirty rectangles.  The list stays short:
// a new rectangle swallows or is swallowed by the ones it contains or lies
// in, two rectangles merge when their bounding box wastes no more area
// than they overlap, and past kMaxDirty the whole list collapses to its
// bounding box.  The driver then copies a few rectangles per frame.
#include <algorithm>
#include <new>

#include "gdi/gdi_internal.h"

namespace gdi {
namespace {

constexpr std::size_t kMaxDirty = 32;

long area(const RECT& r) { return static_cast<long>(r.right - r.left) * (r.bottom - r.top); }

RECT bounds(const RECT& a, const RECT& b) {
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

long overlap(const RECT& a, const RECT& b) {
    const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

bool worth_merging(const RECT& a, const RECT& b) {
    // Touching or overlapping, and the bounding box adds no pixel that is
    // in neither: bbox area <= area(a) + area(b) - overlap.
    if (a.left > b.right || b.left > a.right || a.top > b.bottom || b.top > a.bottom) return false;
    return area(bounds(a, b)) <= area(a) + area(b) - overlap(a, b);
}

}  // namespace

void Surface::mark(const RECT& r) {
    RECT c{std::max<int16_t>(r.left, 0), std::max<int16_t>(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
    if (c.left >= c.right || c.top >= c.bottom) return;
    // Merging can make a rectangle that now merges with another, so repeat
    // until the new one settles.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < dirty.size(); ++i) {
            if (worth_merging(dirty[i], c)) {
                c = bounds(dirty[i], c);
                dirty[i] = dirty.back();
                dirty.pop_back();
                merged = true;
                break;
            }
        }
    }
    if (dirty.size() >= kMaxDirty) {
        for (const RECT& d : dirty) c = bounds(c, d);
        dirty.clear();
    }
    try {
        dirty.push_back(c);
    } catch (const std::bad_alloc&) {
        dirty.clear();
    }
}

std::vector<RECT> Surface::take_dirty() {
    std::vector<RECT> out;
    out.swap(dirty);
    // One allocation now instead of several as the next frame's marks arrive.
    try {
        dirty.reserve(kMaxDirty);
    } catch (const std::bad_alloc&) {
    }
    return out;
}

Surface& screen() {
    static Surface s;
    return s;
}

void init_screen(int16_t w, int16_t h) {
    Surface& s = screen();
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    s.w = w;
    s.h = h;
    s.dirty.clear();
    try {
        s.px.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        s.px.clear();
        s.w = s.h = 0;
        return;
    }
    s.mark(RECT{0, 0, w, h});
}

}  // namespace gdi
