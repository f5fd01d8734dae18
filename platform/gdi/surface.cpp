// The screen framebuffer and what changed on it.  Two records: the spans
// that solid fills changed (most of a frame), kept per row; and the
// rectangles other drawing touched, in a short list: a new rectangle
// swallows or is swallowed by the ones it contains or lies in, two
// rectangles merge when their bounding box wastes no more area than they
// overlap, and past kMaxDirty the whole list collapses to its bounding
// box.  The driver copies what both cover.
#include <algorithm>
#include <climits>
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
        for (std::size_t i = 0; i < dirty_rects.size(); ++i) {
            if (worth_merging(dirty_rects[i], c)) {
                c = bounds(dirty_rects[i], c);
                dirty_rects[i] = dirty_rects.back();
                dirty_rects.pop_back();
                merged = true;
                break;
            }
        }
    }
    if (dirty_rects.size() >= kMaxDirty) {
        for (const RECT& d : dirty_rects) c = bounds(c, d);
        dirty_rects.clear();
    }
    try {
        dirty_rects.push_back(c);
    } catch (const std::bad_alloc&) {
        dirty_rects.clear();
    }
}

void Surface::mark_span(int y0, int y1, int x0, int x1) {
    y0 = std::max(y0, 0), x0 = std::max(x0, 0), y1 = std::min<int>(y1, h), x1 = std::min<int>(x1, w);
    if (y0 < y1 && x0 < x1) dirty_spans.add(y0, y1, x0, x1);
}

std::vector<RECT> Surface::take_dirty() {
    std::vector<RECT> out;
    out.swap(dirty_rects);
    // One allocation now instead of several as the next frame's marks arrive.
    try {
        dirty_rects.reserve(kMaxDirty);
        dirty_spans.take(out);
    } catch (const std::bad_alloc&) {
        // Nothing is lost by showing too much: the whole screen.
        dirty_spans.clear();
        out.assign(1, RECT{0, 0, w, h});
    }
    return out;
}

// ---- dirty spans ----

namespace {
// Intervals this close are one: sending a few unchanged pixels costs less
// than another rectangle.
constexpr int kJoinGap = 8;
}  // namespace

void DirtySpans::reset(int h) {
    rows_.assign(static_cast<std::size_t>(std::max(h, 0)), Row{});
    top_ = bottom_ = 0;
}

void DirtySpans::clear() {
    for (int y = top_; y < bottom_; ++y) rows_[static_cast<std::size_t>(y)].n = 0;
    top_ = bottom_ = 0;
}

void DirtySpans::add(int y0, int y1, int x0, int x1) {
    if (y1 > static_cast<int>(rows_.size())) y1 = static_cast<int>(rows_.size());
    if (y0 >= y1 || x0 >= x1) return;
    if (top_ >= bottom_) top_ = y0, bottom_ = y1;
    else top_ = std::min(top_, y0), bottom_ = std::max(bottom_, y1);
    for (int y = y0; y < y1; ++y) {
        Row& row = rows_[static_cast<std::size_t>(y)];
        int l = x0, r = x1;
        // Swallow every interval the new one meets (or nearly meets); the
        // rest stay sorted.
        int k = 0, at = row.n;
        for (int i = 0; i < row.n; ++i) {
            if (row.r[i] + kJoinGap >= l && r + kJoinGap >= row.l[i]) {
                l = std::min<int>(l, row.l[i]);
                r = std::max<int>(r, row.r[i]);
                continue;
            }
            if (at == row.n && row.l[i] > r) at = k;
            row.l[k] = row.l[i], row.r[k] = row.r[i];
            ++k;
        }
        if (at > k) at = k;
        if (k == kPerRow) {
            // Full: the new interval joins its nearest neighbour.
            const int left_gap = at > 0 ? l - row.r[at - 1] : INT_MAX;
            const int right_gap = at < k ? row.l[at] - r : INT_MAX;
            if (left_gap <= right_gap) row.r[at - 1] = static_cast<int16_t>(std::max<int>(r, row.r[at - 1]));
            else row.l[at] = static_cast<int16_t>(std::min<int>(l, row.l[at]));
            row.n = static_cast<uint8_t>(k);
            continue;
        }
        for (int i = k; i > at; --i) row.l[i] = row.l[i - 1], row.r[i] = row.r[i - 1];
        row.l[at] = static_cast<int16_t>(l);
        row.r[at] = static_cast<int16_t>(r);
        row.n = static_cast<uint8_t>(k + 1);
    }
}

void DirtySpans::take(std::vector<RECT>& out) {
    // Rectangles still growing downwards, with the pixels they cover.
    struct Open {
        RECT r;
        long covered;
        bool used;
    };
    Open open[kPerRow * 2];
    int n_open = 0;
    const auto close = [&](int i) {
        out.push_back(open[i].r);
        open[i] = open[--n_open];
    };
    for (int y = top_; y < bottom_; ++y) {
        Row& row = rows_[static_cast<std::size_t>(y)];
        for (int i = 0; i < n_open; ++i) open[i].used = false;
        for (int k = 0; k < row.n; ++k) {
            const int l = row.l[k], r = row.r[k];
            int best = -1;
            for (int i = 0; i < n_open; ++i) {
                const RECT& o = open[i].r;
                if (open[i].used || o.bottom != y || o.right <= l || r <= o.left) continue;
                // Grown by this row, the rectangle may cover a sixteenth
                // more than the intervals it stands for.
                const long wide = std::max<int>(o.right, r) - std::min<int>(o.left, l);
                const long covered = open[i].covered + (r - l);
                if (wide * (o.bottom + 1 - o.top) * 16 <= covered * 17) {
                    best = i;
                    break;
                }
            }
            if (best >= 0) {
                Open& o = open[best];
                o.r.left = static_cast<int16_t>(std::min<int>(o.r.left, l));
                o.r.right = static_cast<int16_t>(std::max<int>(o.r.right, r));
                o.r.bottom = static_cast<int16_t>(y + 1);
                o.covered += r - l;
                o.used = true;
                continue;
            }
            if (n_open == kPerRow * 2) close(0);
            open[n_open++] = Open{RECT{static_cast<int16_t>(l), static_cast<int16_t>(y), static_cast<int16_t>(r),
                                       static_cast<int16_t>(y + 1)},
                                  r - l, true};
        }
        for (int i = 0; i < n_open;) {
            if (!open[i].used) close(i);
            else ++i;
        }
        row.n = 0;
    }
    while (n_open > 0) close(n_open - 1);
    top_ = bottom_ = 0;
}

Surface& screen() {
    static Surface s;
    return s;
}

namespace {

void start_screen(Surface& s, int16_t w, int16_t h) {
    s.dirty_rects.clear();
    try {
        s.dirty_spans.reset(h);
    } catch (const std::bad_alloc&) {
        s.px = PixelView{};
        s.storage.clear();
        s.w = s.h = 0;
        s.stride = 0;
        return;
    }
    s.mark(RECT{0, 0, w, h});
}

}  // namespace

void init_screen(int16_t w, int16_t h) {
    Surface& s = screen();
    if (w < 0) w = 0;
    if (h < 0) h = 0;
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
    start_screen(s, s.w, s.h);
}

void init_screen(int16_t w, int16_t h, uint32_t* pixels, int stride) {
    Surface& s = screen();
    if (w < 0 || h < 0 || !pixels || stride < w) w = h = 0, stride = 0;
    s.storage.clear();
    s.storage.shrink_to_fit();
    s.w = w;
    s.h = h;
    s.stride = stride;
    const std::size_t n = h > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(h - 1) + w : 0;
    s.px = PixelView{w && h ? pixels : nullptr, w && h ? n : 0};
    for (int y = 0; y < h; ++y) std::fill(pixels + static_cast<std::ptrdiff_t>(y) * stride,
                                          pixels + static_cast<std::ptrdiff_t>(y) * stride + w, 0u);
    start_screen(s, s.w, s.h);
}

}  // namespace gdi
