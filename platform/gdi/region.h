// The region engine shared by the gdi modules: a region is a y-x banded list
// of rectangles, kept as bands (a run of rows) that each own a list of spans.
// See region.cpp for the invariant and for the pixel rules of ellipses and
// polygons; polygon.cpp holds the polygon scan converter.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>
#include "windows.h"

namespace gdi {

struct Span {
    int16_t left, right;
};
struct Band {
    int16_t top, bottom;
    uint32_t first, count;
};

enum class Op : uint8_t {
    And,
    Or,
    Xor,
    Diff
};

struct Region {
    std::vector<Band> bands;
    std::vector<Span> spans;
    RECT box{0, 0, 0, 0};

    bool empty() const { return bands.empty(); }
    int kind() const;  // NULLREGION, SIMPLEREGION, COMPLEXREGION
    void clear();      // keeps the storage for reuse
    void set_rect(int l, int t, int r, int b);
    void set_ellipse(int l, int t, int r, int b);
    void set_polygon(const POINT* pts, int n, int fill_mode);
    void copy_from(const Region& other);
    void copy_offset(const Region& other, int dx, int dy);  // caller checks the range
    bool offset(int dx, int dy);                            // false (unchanged) when leaving 16 bits
    bool contains(int x, int y) const;
    bool touches(const RECT& r) const;  // any pixel of r inside
    bool operator==(const Region& o) const;
    bool check() const;  // the band invariant

    // The one band writer every builder ends in: rows [top, bottom) with
    // the `n` spans already written at spans[first..first+n) (the storage
    // may run on past them).  They become a band of their own and true is
    // returned, so that the writer moves past them; or they equal the band
    // just above and lengthen it, and false says their storage is free
    // again.  `top` >= the last band's bottom.
    bool append_band(int top, int bottom, uint32_t first, uint32_t n);
    // The same for spans that end the storage: unused ones are cut off.
    void commit_band(int top, int bottom, uint32_t first);
    const Span* band_spans(const Band& b) const { return spans.data() + b.first; }

    // The shapes made from their numbers, never from the kept shapes
    // (shape_cache.h): an ellipse of a normalised box at least two pixels
    // wide and high, into an empty region; a polygon of at least one point.
    void make_ellipse(int l, int t, int r, int b);
    void make_polygon(const POINT* pts, int n, int fill_mode);
};

// Calls f(top, bottom, left, right, k) for each span of `rgn` that meets
// [l, r) x [t, b), cut to it and moved by (dx, dy), where = {l, t, r, b, dx,
// dy}: band by band, top to bottom, k the span's place among those of its
// band that meet the rectangle.  Inlined, so that a caller built for AVX2
// keeps its fill in that build.
template <class F>
__attribute__((always_inline)) inline void for_each_span_within(const Region& rgn, const int* where, F&& f)
{
    const int l = where[0], t = where[1], r = where[2], b = where[3], dx = where[4], dy = where[5];
    auto band =
        std::upper_bound(rgn.bands.begin(), rgn.bands.end(), t, [](int v, const Band& bd) { return v < bd.bottom; });
    for (; band != rgn.bands.end() && band->top < b; ++band) {
        const Span* s = rgn.spans.data() + band->first;
        const Span* e = s + band->count;
        while (s < e && s->right <= l)
            ++s;
        while (e > s && e[-1].left >= r)
            --e;
        const int y0 = std::max<int>(band->top, t) + dy, y1 = std::min<int>(band->bottom, b) + dy;
        for (const Span* sp = s; sp < e; ++sp)
            f(y0, y1, std::max<int>(sp->left, l) + dx, std::min<int>(sp->right, r) + dx, static_cast<int>(sp - s));
    }
}

// As for_each_span_within, but for the blocks of the region at `where` that
// lie outside `minus` (coordinates after the move): the rows of a band are
// cut where the bands of `minus` begin and end, and each run of them calls
// f(top, bottom, left, right, k) for the pieces of the band's spans between
// those of `minus`, left to right, k their place in that run.  Top to
// bottom, and nothing is allocated, so that a screen catching up with what
// it logged cannot fail.
template <class F>
__attribute__((always_inline)) inline void for_each_span_outside(const Region& rgn, const int* where,
                                                                 const Region& minus, F&& f)
{
    const int l = where[0], t = where[1], r = where[2], b = where[3], dx = where[4], dy = where[5];
    auto band =
        std::upper_bound(rgn.bands.begin(), rgn.bands.end(), t, [](int v, const Band& bd) { return v < bd.bottom; });
    const Band* mb = minus.bands.data();
    const Band* const me = mb + minus.bands.size();
    for (; band != rgn.bands.end() && band->top < b; ++band) {
        const Span* s = rgn.spans.data() + band->first;
        const Span* e = s + band->count;
        while (s < e && s->right <= l)
            ++s;
        while (e > s && e[-1].left >= r)
            --e;
        if (s == e)
            continue;
        const int y0 = std::max<int>(band->top, t) + dy, y1 = std::min<int>(band->bottom, b) + dy;
        while (mb != me && mb->bottom <= y0)
            ++mb;
        const Band* m = mb;
        for (int y = y0; y < y1;) {
            // The run [y, yb): below no band of `minus`, or within one.
            int yb = y1;
            const Span* ms = nullptr;
            const Span* mse = nullptr;
            if (m != me && m->top < y1) {
                if (m->top > y) {
                    yb = m->top;
                } else {
                    yb = std::min<int>(m->bottom, y1);
                    ms = minus.spans.data() + m->first;
                    mse = ms + m->count;
                }
            }
            int k = 0;
            for (const Span* sp = s; sp < e; ++sp) {
                const int x0 = std::max<int>(sp->left, l) + dx, x1 = std::min<int>(sp->right, r) + dx;
                int x = x0;
                for (const Span* q = ms; q < mse && x < x1; ++q) {
                    if (q->right <= x)
                        continue;
                    if (q->left >= x1)
                        break;
                    if (q->left > x)
                        f(y, yb, x, static_cast<int>(q->left), k++);
                    x = std::max<int>(x, q->right);
                }
                if (x < x1)
                    f(y, yb, x, x1, k++);
            }
            if (ms && yb == m->bottom)
                ++m;
            y = yb;
        }
    }
}

// Bands mostly hold one or two spans: a plain loop beats a call to memcmp.
inline bool spans_equal(const Span* a, const Span* b, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        if (a[i].left != b[i].left || a[i].right != b[i].right)
            return false;
    return true;
}

// Every shape and every combination ends here once per band, so it is
// inline for the loops that build regions row by row.
__attribute__((always_inline)) inline bool Region::append_band(int top, int bottom, uint32_t first, uint32_t n)
{
    if (n == 0 || top >= bottom)
        return false;
    const Span* s = spans.data() + first;
    if (!bands.empty()) {
        Band& last = bands.back();
        if (last.bottom == top && last.count == n && spans_equal(band_spans(last), s, n)) {
            last.bottom = static_cast<int16_t>(bottom);
            box.bottom = last.bottom;
            return false;
        }
        box.left = std::min(box.left, s[0].left);
        box.right = std::max(box.right, s[n - 1].right);
    } else {
        box = RECT{s[0].left, static_cast<int16_t>(top), s[n - 1].right, 0};
    }
    bands.push_back(Band{static_cast<int16_t>(top), static_cast<int16_t>(bottom), first, n});
    box.bottom = static_cast<int16_t>(bottom);
    return true;
}

inline void Region::commit_band(int top, int bottom, uint32_t first)
{
    const uint32_t n = static_cast<uint32_t>(spans.size()) - first;
    if (!append_band(top, bottom, first, n))
        spans.resize(first);
}

// out = a op b.  `out` may be `a` or `b`.
void combine(Region& out, const Region& a, const Region& b, Op op);

// Calls sink.rows(top, bottom, spans, n) for every band of a op b, top to
// bottom, without building the result (painting a region through a clip).
// `scratch` receives the spans of one band at a time.
struct SpanSink {
    virtual void rows(int top, int bottom, const Span* s, std::size_t n) = 0;

protected:
    ~SpanSink() = default;
};
void sweep(const Region& a, const Region& b, Op op, SpanSink& sink);

// Region handles (object.cpp owns the table).
Region* region_of(HRGN h);
}  // namespace gdi
