// Regions: y-x banded rectangle lists.
//
// Band invariant (checked by Region::check after every operation in tests):
//   - bands are sorted top to bottom, each has top < bottom, and a band ends
//     at or above the next one's top (bands never overlap);
//   - every band has at least one span, and the bands' span ranges follow
//     one another in `spans` without gaps, in band order;
//   - within a band the spans are sorted, each has left < right, and a span
//     ends strictly before the next begins (spans never touch or overlap);
//   - two bands that touch (one's bottom is the other's top) have different
//     span lists, since otherwise they would be one band;
//   - `box` is the bounding box of all spans, (0,0,0,0) for an empty region.
// So every set of pixels has exactly one representation, and two regions
// are equal exactly when their bands and spans are.
//
// Which pixels belong to a shape: the platform's rules, which programs
// that cut shapes out of one another see pixel for pixel.  Boxes with
// left > right or top > bottom are normalised first and coordinates are
// clamped to 16 bits.
//   - Rectangle (l,t,r,b): l <= x < r and t <= y < b; the right and bottom
//     edges are outside, and a box without width or height is empty.
//   - Ellipse in (l,t,r,b): like a rectangle it leaves out the right column
//     and the bottom row, so a W x H box gives a (W-1) x (H-1) shape, and
//     a box less than two pixels wide or high is empty (a pupil of zero
//     width cuts nothing).  The outline runs through the centres of the
//     shape's outer pixels: in doubled coordinates about the shape's centre
//     (X = 2x - 2l - A, Y = 2y - 2t - B with A = W-2, B = H-2) it is
//     F(X,Y) = X^2 B^2 + Y^2 A^2 - A^2 B^2 = 0.  A pixel belongs when the
//     outline passes at least as near it as the neighbour on its inner side,
//     row-wise or column-wise: F(X,Y) + F(X,|Y|-2) <= 0 or
//     F(X,Y) + F(|X|-2,Y) <= 0.  That is how a stepping outline tracer
//     chooses its pixels, so the flat top takes the pixels the outline
//     crosses nearer their own row, the steep sides those it crosses nearer
//     their own column.  The centre row and column (two of each for an even
//     size) always belong: a shape two pixels high is a full bar.  Where the
//     box is at least ten pixels wide, or not taller than wide, two more
//     rules hold, as a tracer that walks the outline row by row from the
//     sides decides: the column test is strict (a pixel it ties is left
//     out), and a row's outer pixel that only the row test takes must stand
//     out beyond the next row toward the centre; while it does not, the row
//     ends a pixel further in, and a row that cannot stand out beyond its
//     inner neighbour is left out (a tall ellipse's top can be that row).
//   - Polygon: the outline runs through the points in order and closes from
//     the last back to the first.  Scan line y covers the integers x with
//     x_left(y) <= x < x_right(y), where the edges are taken at y itself,
//     exactly: an edge from (x0,y0) to (x1,y1) crosses row y (y0 <= y < y1)
//     at x0 + (y-y0)(x1-x0)/(y1-y0), and the first pixel it leaves inside
//     is the ceiling of that.  The rows run from the top vertex's row (empty
//     at a sharp apex) down to the bottom vertex's row, which is left out,
//     and horizontal edges add nothing.  Which crossings open and close a
//     span follows the fill mode, counted left to right along the row:
//     ALTERNATE counts them (odd = inside), WINDING sums the edges'
//     directions (nonzero = inside).
#include "gdi/region.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <new>

#include "base/rect.h"
#include "gdi/dc.h"
#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "gdi/scratch.h"
#include "gdi/shape_cache.h"
#include "kernel/inject.h"

namespace gdi {
namespace {

int clamp16(long v)
{
    return v < -32768 ? -32768 : v > 32767 ? 32767 : static_cast<int>(v);
}

// The spans of an ellipse's rows from its top row down to the centre, in
// doubled coordinates about the centre (see the rule at the top): row i
// has Y = B - 2i, and its span reaches X, the largest of the parity of A
// that passes either neighbour test.  Both tests only get easier as Y
// shrinks, so X goes on from the row above: a step or two near the sides,
// a jump from a square root where the outline turns flat.  T holds the
// products: 64 bits while both sides are below 2^15, 128 bits beyond.
template <class T> void ellipse_rows(int64_t A, int64_t B, int64_t c2, int half, bool traced, Span* out)
{
    const T a2 = static_cast<T>(A) * static_cast<T>(A), b2 = static_cast<T>(B) * static_cast<T>(B);
    const T ab = a2 * b2;
    // F(X, Y) = X^2 B^2 + Y^2 A^2 - A^2 B^2: negative inside the outline.
    // With the row's part of it held, a test costs one product: the inner
    // neighbours differ from F(X, Y) by A^2 (4 - 4Y) and B^2 (4 - 4X).
    T row_part = 0, vertical = 0;
    const auto in = [&](int64_t X) {
        if (X <= 1)
            return true;
        const T f2 = 2 * (static_cast<T>(X * X) * b2 + row_part);
        const T column = f2 + static_cast<T>(4 - 4 * X) * b2;
        return f2 + vertical <= 0 || (traced ? column < 0 : column <= 0);
    };
    // The column test alone, strict, for the traced rule's second pass.
    const auto column_in = [&](int64_t X) {
        const T f2 = 2 * (static_cast<T>(X * X) * b2 + row_part);
        return X > 1 && f2 + static_cast<T>(4 - 4 * X) * b2 < 0;
    };
    static std::vector<int64_t> reach;
    if (reach.size() < static_cast<std::size_t>(half))
        reach.resize(static_cast<std::size_t>(half));
    int64_t X = A & 1;
    for (int i = 0; i < half; ++i) {
        const int64_t Y = B - 2 * static_cast<int64_t>(i);
        row_part = static_cast<T>(Y * Y) * a2 - ab;
        vertical = static_cast<T>(4 - 4 * Y) * a2;
        if (Y <= 1) {
            X = A;
        } else {
            // Far from the next X on a flat stretch: start near the root of
            // the vertical test, 2 X^2 B^2 <= A^2 (2 B^2 - Y^2 - (Y-2)^2).
            if (X + 16 <= A && in(X + 16)) {
                const double room = static_cast<double>(a2) *
                    (2.0 * static_cast<double>(b2) - static_cast<double>(Y * Y) -
                     static_cast<double>((Y - 2) * (Y - 2))) /
                    (2.0 * static_cast<double>(b2));
                int64_t est = room > 0 ? static_cast<int64_t>(std::sqrt(room)) : 0;
                est = std::min(est, A);
                if (((est ^ A) & 1) != 0)
                    --est;
                X = std::max(X + 16, est);
                while (X > (A & 1) && !in(X))
                    X -= 2;
            }
            while (X + 2 <= A && in(X + 2))
                X += 2;
        }
        reach[static_cast<std::size_t>(i)] = X;
    }
    // From the centre outward: a row stands out beyond its inner neighbour,
    // or ends where the column test takes its outer pixel.
    for (int i = half - 2; traced && i >= 0; --i) {
        const int64_t Y = B - 2 * static_cast<int64_t>(i);
        row_part = static_cast<T>(Y * Y) * a2 - ab;
        int64_t& R = reach[static_cast<std::size_t>(i)];
        const int64_t inner = reach[static_cast<std::size_t>(i) + 1];
        while (R >= (A & 1) && R >= inner && !column_in(R))
            R -= 2;
    }
    for (int i = 0; i < half; ++i) {
        // Pixel x has X = 2x - c2, so the span is (c2 - X) / 2 .. (c2 + X) / 2
        // (empty for a row left out).
        const int64_t X = reach[static_cast<std::size_t>(i)];
        const int64_t lo = (c2 - X) >> 1, hi = ((c2 + X) >> 1) + 1;
        out[i] = Span{static_cast<int16_t>(lo), static_cast<int16_t>(std::max(lo, hi))};
    }
}

bool same_spans(const Span* a, const Span* b, std::size_t n)
{
    return spans_equal(a, b, n);
}

// Truth tables of the operations: bit ((inA << 1) | inB) is set when a
// pixel with that membership belongs to the result.
unsigned table_of(Op op)
{
    switch (op) {
    case Op::And: return 0x8;
    case Op::Or: return 0xE;
    case Op::Xor: return 0x6;
    case Op::Diff: return 0x4;
    }
    return 0;
}

// One span against one, as where two ellipses or an ellipse and a
// rectangle meet, for the operations whose result follows directly.
// Returns the number of spans written, or -1 to leave it to the merge.
__attribute__((always_inline)) inline int merge_one_one(Span A, Span B, unsigned table, Span* out)
{
    const auto span = [](int l, int r) { return Span{static_cast<int16_t>(l), static_cast<int16_t>(r)}; };
    switch (table) {
    case 0x8: {
        const int l = std::max(A.left, B.left), r = std::min(A.right, B.right);
        if (l >= r)
            return 0;
        out[0] = span(l, r);
        return 1;
    }
    case 0x4: {
        if (B.right <= A.left || B.left >= A.right) {
            out[0] = A;
            return 1;
        }
        int n = 0;
        if (A.left < B.left)
            out[n++] = span(A.left, B.left);
        if (B.right < A.right)
            out[n++] = span(B.right, A.right);
        return n;
    }
    case 0xE:
        if (A.right < B.left || B.right < A.left) {
            out[0] = A.left < B.left ? A : B;
            out[1] = A.left < B.left ? B : A;
            return 2;
        }
        out[0] = span(std::min(A.left, B.left), std::max(A.right, B.right));
        return 1;
    default: return -1;
    }
}

// Merges two span lists of one band under `table` into `out`, which has
// room for na + nb spans (each result span starts at a distinct boundary
// of the inputs).  Returns the number written.
std::size_t merge_spans(const Span* a, std::size_t na, const Span* b, std::size_t nb, unsigned table, Span* out)
{
    if (na == nb && same_spans(a, b, na)) {
        if (!(table & 0x8) || na == 0)
            return 0;
        std::memcpy(out, a, na * sizeof(Span));
        return na;
    }
    if (na == 1 && nb == 1)
        if (const int n = merge_one_one(a[0], b[0], table, out); n >= 0)
            return static_cast<std::size_t>(n);
    std::size_t ia = 0, ib = 0, n = 0;  // boundary indices: span i has 2i (left) and 2i+1 (right)
    const std::size_t ea = 2 * na, eb = 2 * nb;
    unsigned in_a = 0, in_b = 0;
    bool inside = false;
    int start = 0;
    while (ia < ea || ib < eb) {
        int xa = ia < ea ? ((ia & 1) ? a[ia >> 1].right : a[ia >> 1].left) : INT_MAX;
        int xb = ib < eb ? ((ib & 1) ? b[ib >> 1].right : b[ib >> 1].left) : INT_MAX;
        int x = std::min(xa, xb);
        if (xa == x) {
            in_a ^= 1;
            ++ia;
        }
        if (xb == x) {
            in_b ^= 1;
            ++ib;
        }
        bool now = (table >> ((in_a << 1) | in_b)) & 1;
        if (now == inside)
            continue;
        if (now)
            start = x;
        else
            out[n++] = Span{static_cast<int16_t>(start), static_cast<int16_t>(x)};
        inside = now;
    }
    return n;
}

// Where the band sweep puts its result: into a region, or to a sink.
// The spans vector is grown ahead in steps and `used` counts what is
// written, so that a band costs no resize; finish() cuts it to size.
struct RegionOut {
    Region& r;
    std::size_t used;
    explicit RegionOut(Region& region) : r(region), used(region.spans.size()) { }
    Span* reserve(std::size_t n)
    {
        if (used + n > r.spans.size())
            r.spans.resize(std::max(2 * r.spans.size(), used + n + 64));
        return r.spans.data() + used;
    }
    // The `n` spans written at reserve()'s pointer become rows [top, bottom).
    void commit(int top, int bottom, std::size_t n)
    {
        if (r.append_band(top, bottom, static_cast<uint32_t>(used), static_cast<uint32_t>(n)))
            used += n;
    }
    void copy(int top, int bottom, const Span* s, std::size_t n)
    {
        std::memcpy(reserve(n), s, n * sizeof(Span));
        commit(top, bottom, n);
    }
    // Whole bands [from, to) of `src`, which lie below everything written
    // so far and do not touch one another's equals: the first may continue
    // the band above, the rest are appended as they are.
    void copy_bands(const Region& src, std::size_t from, std::size_t to)
    {
        if (from >= to)
            return;
        const Band& b0 = src.bands[from];
        copy(b0.top, b0.bottom, src.band_spans(b0), b0.count);
        if (++from >= to)
            return;
        const uint32_t s0 = src.bands[from].first, s1 = src.bands[to - 1].first + src.bands[to - 1].count;
        const uint32_t shift = static_cast<uint32_t>(used) - s0;
        std::memcpy(reserve(s1 - s0), src.spans.data() + s0, (s1 - s0) * sizeof(Span));
        used += s1 - s0;
        int left = r.box.left, right = r.box.right;
        for (std::size_t i = from; i < to; ++i) {
            Band b = src.bands[i];
            const Span* sp = src.band_spans(b);
            left = std::min<int>(left, sp[0].left);
            right = std::max<int>(right, sp[b.count - 1].right);
            b.first += shift;
            r.bands.push_back(b);
        }
        r.box.left = static_cast<int16_t>(left);
        r.box.right = static_cast<int16_t>(right);
        r.box.bottom = r.bands.back().bottom;
    }
    void finish() { r.spans.resize(used); }
};

struct SinkOut {
    SpanSink& sink;
    std::vector<Span>& buf;
    Span* reserve(std::size_t n)
    {
        if (buf.size() < n)
            buf.resize(n);
        return buf.data();
    }
    void commit(int top, int bottom, std::size_t n)
    {
        if (n)
            sink.rows(top, bottom, buf.data(), n);
    }
    void copy(int top, int bottom, const Span* s, std::size_t n) { sink.rows(top, bottom, s, n); }
    void copy_bands(const Region& src, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            const Band& b = src.bands[i];
            sink.rows(b.top, b.bottom, src.band_spans(b), b.count);
        }
    }
};

// The one combine operation: walks both band lists top to bottom, cutting
// y into intervals where neither input changes, and merges the span lists
// of each interval under the operation's truth table.
template <class Out> void band_sweep(const Region& a, const Region& b, unsigned table, Out& out)
{
    const bool keep_a = table & 0x4, keep_b = table & 0x2;
    std::size_t ia = 0, ib = 0;
    const std::size_t na = a.bands.size(), nb = b.bands.size();
    int y = INT_MIN;
    while (ia < na || ib < nb) {
        const Band* A = ia < na ? &a.bands[ia] : nullptr;
        const Band* B = ib < nb ? &b.bands[ib] : nullptr;
        if ((!A && !keep_b) || (!B && !keep_a))
            break;
        int atop = A ? std::max<int>(A->top, y) : INT_MAX;
        int btop = B ? std::max<int>(B->top, y) : INT_MAX;
        int top = std::min(atop, btop);
        bool has_a = atop == top, has_b = btop == top;
        int bottom;
        if (has_a && has_b) {
            bottom = std::min(A->bottom, B->bottom);
            // Equal spans (a region painted through itself as the clip) need
            // no merge: AND and OR keep them, XOR and DIFF leave nothing.
            if (A->count == B->count && same_spans(a.band_spans(*A), b.band_spans(*B), A->count)) {
                if (table & 0x8)
                    out.copy(top, bottom, a.band_spans(*A), A->count);
                y = bottom;
                if (A->bottom <= y)
                    ++ia;
                if (B->bottom <= y)
                    ++ib;
                continue;
            }
            Span* dst = out.reserve(A->count + B->count);
            int n1 = -1;
            if (A->count == 1 && B->count == 1)
                n1 = merge_one_one(*a.band_spans(*A), *b.band_spans(*B), table, dst);
            const std::size_t n = n1 >= 0
                ? static_cast<std::size_t>(n1)
                : merge_spans(a.band_spans(*A), A->count, b.band_spans(*B), B->count, table, dst);
            out.commit(top, bottom, n);
        } else if (has_a) {
            if (keep_a && A->top >= y && A->bottom <= btop) {
                // A run of bands of a alone, untouched so far: copied whole.
                std::size_t j = ia + 1;
                while (j < na && a.bands[j].bottom <= btop)
                    ++j;
                out.copy_bands(a, ia, j);
                y = a.bands[j - 1].bottom;
                ia = j;
                continue;
            }
            bottom = std::min<int>(A->bottom, btop);
            if (keep_a)
                out.copy(top, bottom, a.band_spans(*A), A->count);
        } else {
            if (keep_b && B->top >= y && B->bottom <= atop) {
                std::size_t j = ib + 1;
                while (j < nb && b.bands[j].bottom <= atop)
                    ++j;
                out.copy_bands(b, ib, j);
                y = b.bands[j - 1].bottom;
                ib = j;
                continue;
            }
            bottom = std::min<int>(B->bottom, atop);
            if (keep_b)
                out.copy(top, bottom, b.band_spans(*B), B->count);
        }
        y = bottom;
        if (A && A->bottom <= y)
            ++ia;
        if (B && B->bottom <= y)
            ++ib;
    }
}

// in AND a rectangle: the bands within its rows, each trimmed to its
// columns.  Clipping to a window or to the screen is this, and it needs no
// general merge.
template <class Out> void and_rect(const Region& in, const RECT& r, Out& out)
{
    auto band = std::upper_bound(in.bands.begin(), in.bands.end(), static_cast<int>(r.top),
                                 [](int v, const Band& b) { return v < b.bottom; });
    for (; band != in.bands.end() && band->top < r.bottom; ++band) {
        const int top = std::max(band->top, r.top), bottom = std::min(band->bottom, r.bottom);
        const Span* s = in.band_spans(*band);
        std::size_t i = 0, j = band->count;
        while (i < j && s[i].right <= r.left)
            ++i;
        while (j > i && s[j - 1].left >= r.right)
            --j;
        if (i == j)
            continue;
        if (s[i].left >= r.left && s[j - 1].right <= r.right) {
            out.copy(top, bottom, s + i, j - i);
            continue;
        }
        Span* d = out.reserve(j - i);
        std::memcpy(d, s + i, (j - i) * sizeof(Span));
        d[0].left = std::max(d[0].left, r.left);
        d[j - i - 1].right = std::min(d[j - i - 1].right, r.right);
        out.commit(top, bottom, j - i);
    }
}

bool is_rect(const Region& r)
{
    return r.bands.size() == 1 && r.spans.size() == 1;
}

// A single rectangle that covers all of `other`: AND is then `other`.
bool covers(const Region& rect, const Region& other)
{
    if (rect.bands.size() != 1 || rect.spans.size() != 1)
        return false;
    const RECT& r = rect.box;
    const RECT& o = other.box;
    return r.left <= o.left && r.top <= o.top && r.right >= o.right && r.bottom >= o.bottom;
}

// Shortcuts that give the same result as the sweep, for the cases the
// painting and clipping paths meet most.  Returns the region the result
// equals, or nullptr when the sweep must run; sets `empty` for no pixels.
const Region* shortcut(const Region& a, const Region& b, Op op, bool& empty)
{
    empty = false;
    switch (op) {
    case Op::And:
        if (a.empty() || b.empty() || !base::meet(a.box, b.box)) {
            empty = true;
            return nullptr;
        }
        if (covers(a, b))
            return &b;
        if (covers(b, a))
            return &a;
        return nullptr;
    case Op::Or:
    case Op::Xor:
        if (a.empty())
            return &b;
        if (b.empty())
            return &a;
        return nullptr;
    case Op::Diff:
        if (a.empty()) {
            empty = true;
            return nullptr;
        }
        if (b.empty() || !base::meet(a.box, b.box))
            return &a;
        return nullptr;
    }
    return nullptr;
}

}  // namespace

int Region::kind() const
{
    if (bands.empty())
        return NULLREGION;
    return spans.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

void Region::clear()
{
    bands.clear();
    spans.clear();
    box = RECT{0, 0, 0, 0};
}

void Region::set_rect(int l, int t, int r, int b)
{
    clear();
    l = clamp16(l), t = clamp16(t), r = clamp16(r), b = clamp16(b);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    if (l == r || t == b)
        return;
    spans.push_back(Span{static_cast<int16_t>(l), static_cast<int16_t>(r)});
    commit_band(t, b, 0);
}

void Region::set_ellipse(int l, int t, int r, int b)
{
    clear();
    l = clamp16(l), t = clamp16(t), r = clamp16(r), b = clamp16(b);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    const int64_t w = r - l, h = b - t;
    if (w <= 1 || h <= 1)
        return;
    const int32_t nums[4] = {l, t, r, b};
    const ShapeKey key{Made::Ellipse, nums, 4};
    if (const Region* made = kept_shapes().find(key)) {
        copy_from(*made);
        return;
    }
    make_ellipse(l, t, r, b);
    kept_shapes().keep(key, *this);
}

// The ellipse of a normalised box at least two pixels wide and high.
void Region::make_ellipse(int l, int t, int r, int b)
{
    const int64_t w = r - l, h = b - t;
    // The shape has h - 1 rows, symmetric about the centre: compute the
    // upper half and replay it mirrored.
    const int64_t A = w - 2, B = h - 2;
    const int rows_n = static_cast<int>(h - 1);
    const int half = (rows_n + 1) / 2;
    std::vector<Span>& rows = scratch().ellipse_rows;
    if (rows.size() < static_cast<std::size_t>(half))
        rows.resize(static_cast<std::size_t>(half));
    const int64_t c2 = 2 * static_cast<int64_t>(l) + A;
    // A box under ten pixels wide and taller than wide keeps the plain rule.
    const bool traced = w >= 10 || h <= w;
    if (w < 32768 && h < 32768)
        ellipse_rows<int64_t>(A, B, c2, half, traced, rows.data());
    else
        ellipse_rows<__int128>(A, B, c2, half, traced, rows.data());
    // One span a row; a row like the one above lengthens its band.
    spans.reserve(static_cast<std::size_t>(h));
    bands.reserve(static_cast<std::size_t>(h));
    const auto add = [&](int y, Span s) {
        if (s.left >= s.right)
            return;
        spans.push_back(s);
        if (!append_band(y, y + 1, static_cast<uint32_t>(spans.size() - 1), 1))
            spans.pop_back();
    };
    for (int i = 0; i < half; ++i)
        add(t + i, rows[static_cast<std::size_t>(i)]);
    for (int i = rows_n - half - 1; i >= 0; --i)
        add(t + rows_n - 1 - i, rows[static_cast<std::size_t>(i)]);
}

void Region::copy_from(const Region& other)
{
    if (this == &other)
        return;
    bands = other.bands;
    spans = other.spans;
    box = other.box;
}

void Region::copy_offset(const Region& other, int dx, int dy)
{
    copy_from(other);
    if (dx || dy)
        offset(dx, dy);
}

bool Region::offset(int dx, int dy)
{
    if (bands.empty() || (dx == 0 && dy == 0))
        return true;
    const int64_t x = dx, y = dy;
    if (box.left + x < -32768 || box.right + x > 32767 || box.top + y < -32768 || box.bottom + y > 32767)
        return false;
    for (Band& b : bands) {
        b.top = static_cast<int16_t>(b.top + dy);
        b.bottom = static_cast<int16_t>(b.bottom + dy);
    }
    for (Span& s : spans) {
        s.left = static_cast<int16_t>(s.left + dx);
        s.right = static_cast<int16_t>(s.right + dx);
    }
    box.left = static_cast<int16_t>(box.left + dx);
    box.right = static_cast<int16_t>(box.right + dx);
    box.top = static_cast<int16_t>(box.top + dy);
    box.bottom = static_cast<int16_t>(box.bottom + dy);
    return true;
}

bool Region::contains(int x, int y) const
{
    auto band = std::upper_bound(bands.begin(), bands.end(), y, [](int v, const Band& b) { return v < b.bottom; });
    if (band == bands.end() || band->top > y)
        return false;
    const Span* s = band_spans(*band);
    const Span* e = s + band->count;
    auto span = std::upper_bound(s, e, x, [](int v, const Span& sp) { return v < sp.right; });
    return span != e && span->left <= x;
}

bool Region::touches(const RECT& r) const
{
    if (r.left >= r.right || r.top >= r.bottom || !base::meet(box, r))
        return false;
    auto band = std::upper_bound(bands.begin(), bands.end(), static_cast<int>(r.top),
                                 [](int v, const Band& b) { return v < b.bottom; });
    for (; band != bands.end() && band->top < r.bottom; ++band) {
        const Span* s = band_spans(*band);
        for (uint32_t i = 0; i < band->count; ++i)
            if (s[i].left < r.right && r.left < s[i].right)
                return true;
    }
    return false;
}

bool Region::operator==(const Region& o) const
{
    // Bands and spans have no padding, so whole arrays compare at once.
    static_assert(sizeof(Band) == 12 && sizeof(Span) == 4);
    if (bands.size() != o.bands.size() || spans.size() != o.spans.size())
        return false;
    if (std::memcmp(&box, &o.box, sizeof box) != 0)
        return false;
    return (bands.empty() || std::memcmp(bands.data(), o.bands.data(), bands.size() * sizeof(Band)) == 0) &&
        (spans.empty() || std::memcmp(spans.data(), o.spans.data(), spans.size() * sizeof(Span)) == 0);
}

bool Region::check() const
{
    if (bands.empty())
        return spans.empty() && box.left == 0 && box.top == 0 && box.right == 0 && box.bottom == 0;
    uint32_t next = 0;
    int left = INT_MAX, right = INT_MIN;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        const Band& b = bands[i];
        if (b.top >= b.bottom || b.count == 0 || b.first != next)
            return false;
        if (i > 0) {
            const Band& p = bands[i - 1];
            if (p.bottom > b.top)
                return false;
            if (p.bottom == b.top && p.count == b.count && same_spans(band_spans(p), band_spans(b), b.count))
                return false;
        }
        if (static_cast<std::size_t>(b.first) + b.count > spans.size())
            return false;
        const Span* s = band_spans(b);
        for (uint32_t k = 0; k < b.count; ++k) {
            if (s[k].left >= s[k].right)
                return false;
            if (k > 0 && s[k - 1].right >= s[k].left)
                return false;
        }
        left = std::min<int>(left, s[0].left);
        right = std::max<int>(right, s[b.count - 1].right);
        next += b.count;
    }
    return next == spans.size() && box.left == left && box.right == right && box.top == bands.front().top &&
        box.bottom == bands.back().bottom;
}

void combine(Region& out, const Region& a, const Region& b, Op op)
{
    bool empty;
    if (const Region* same = shortcut(a, b, op, empty)) {
        out.copy_from(*same);
        return;
    }
    if (empty) {
        out.clear();
        return;
    }
    const unsigned table = table_of(op);
    const bool with_rect = op == Op::And && (is_rect(a) || is_rect(b));
    auto run = [&](Region& dst) {
        RegionOut o{dst};
        if (!with_rect)
            band_sweep(a, b, table, o);
        else if (is_rect(b))
            and_rect(a, b.box, o);
        else
            and_rect(b, a.box, o);
        o.finish();
    };
    if (&out == &a || &out == &b) {
        Region& tmp = scratch().combined;
        tmp.clear();
        run(tmp);
        std::swap(out.bands, tmp.bands);
        std::swap(out.spans, tmp.spans);
        out.box = tmp.box;
        return;
    }
    out.clear();
    run(out);
}

void sweep(const Region& a, const Region& b, Op op, SpanSink& sink)
{
    std::vector<Span>& buf = scratch().swept;
    bool empty;
    SinkOut o{sink, buf};
    if (const Region* same = shortcut(a, b, op, empty)) {
        for (const Band& band : same->bands)
            o.copy(band.top, band.bottom, same->band_spans(band), band.count);
        return;
    }
    if (empty)
        return;
    if (op == Op::And && is_rect(b))
        and_rect(a, b.box, o);
    else if (op == Op::And && is_rect(a))
        and_rect(b, a.box, o);
    else
        band_sweep(a, b, table_of(op), o);
}

// ---- region objects ----

namespace {
Pool<Region> region_pool;
}  // namespace

HRGN region_new()
{
    Region* r = nullptr;
    try {
        r = region_pool.take();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    HRGN h = obj_add(Kind::Region, r);
    if (!h)
        region_pool.give(r);
    return h;
}

Region* region_of(HRGN h)
{
    return static_cast<Region*>(obj_get(h, Kind::Region));
}

// A region is not "selected": it becomes (a copy of) the clipping region,
// and the caller learns its kind instead of a handle.  DCs keep copies, so
// a deleted region needs nothing from them.
const KindOps kRegionOps = {
    [](HGDIOBJ, void* p) {
        auto* r = static_cast<Region*>(p);
        r->clear();
        region_pool.give(r);
    },
    [](DC& dc, HGDIOBJ h) {
        if (kernel::should_fail(kernel::Fault::SelectRegion))
            return static_cast<HGDIOBJ>(ERROR);
        return static_cast<HGDIOBJ>(dc_select_clip(dc, region_of(h)));
    },
    nullptr,
};

bool region_check(HRGN hrgn)
{
    const Region* r = region_of(hrgn);
    return r && r->check();
}

std::vector<RECT> region_rects(HRGN hrgn)
{
    std::vector<RECT> out;
    const Region* r = region_of(hrgn);
    if (!r)
        return out;
    for (const Band& b : r->bands)
        for (uint32_t i = 0; i < b.count; ++i) {
            const Span& s = r->spans[b.first + i];
            out.push_back(RECT{s.left, b.top, s.right, b.bottom});
        }
    return out;
}

HRGN make_rect_region(int l, int t, int r, int b)
{
    HRGN h = region_new();
    if (h)
        region_of(h)->set_rect(l, t, r, b);
    return h;
}

}  // namespace gdi

// ---- the region API ----

using namespace gdi;

namespace {

template <class F> HRGN create_region(F&& fill)
{
    HRGN h = region_new();
    if (!h)
        return 0;
    try {
        fill(*region_of(h));
    } catch (const std::bad_alloc&) {
        DeleteObject(h);
        return 0;
    }
    return h;
}

}  // namespace

HRGN WINAPI CreateRectRgn(int nLeftRect, int nTopRect, int nRightRect, int nBottomRect)
{
    if (kernel::should_fail(kernel::Fault::CreateRectRgn))
        return 0;
    return create_region([&](Region& r) { r.set_rect(nLeftRect, nTopRect, nRightRect, nBottomRect); });
}

HRGN WINAPI CreateRectRgnIndirect(const RECT* lprc)
{
    if (!lprc)
        return 0;
    return CreateRectRgn(lprc->left, lprc->top, lprc->right, lprc->bottom);
}

HRGN WINAPI CreateEllipticRgn(int nLeftRect, int nTopRect, int nRightRect, int nBottomRect)
{
    if (kernel::should_fail(kernel::Fault::CreateEllipticRgn))
        return 0;
    return create_region([&](Region& r) { r.set_ellipse(nLeftRect, nTopRect, nRightRect, nBottomRect); });
}

HRGN WINAPI CreateEllipticRgnIndirect(const RECT* lprc)
{
    if (!lprc)
        return 0;
    return CreateEllipticRgn(lprc->left, lprc->top, lprc->right, lprc->bottom);
}

HRGN WINAPI CreatePolygonRgn(const POINT* lppt, int cPoints, int fnPolyFillMode)
{
    if (!lppt || cPoints < 1 || (fnPolyFillMode != ALTERNATE && fnPolyFillMode != WINDING))
        return 0;
    if (kernel::should_fail(kernel::Fault::CreatePolygonRgn))
        return 0;
    return create_region([&](Region& r) { r.set_polygon(lppt, cPoints, fnPolyFillMode); });
}

namespace {
// A program that cuts the same shapes out of one another every frame gets
// them for the cost of comparing the operands with the kept ones, which
// reads each once, in order, where a combination decides at every band.
void combine_cached(Region& out, const Region& a, const Region& b, Op op)
{
    const int32_t nums[1] = {static_cast<int32_t>(op)};
    const ShapeKey key{Made::Combination, nums, 1, &a, &b};
    if (const Region* made = kept_shapes().find(key)) {
        out.copy_from(*made);
        return;
    }
    combine(out, a, b, op);
    // Kept only while the operands are still what they were.
    if (&out != &a && &out != &b)
        kept_shapes().keep(key, out);
}
}  // namespace

int WINAPI CombineRgn(HRGN hrgnDest, HRGN hrgnSrc1, HRGN hrgnSrc2, int fnCombineMode)
{
    Region* dst = region_of(hrgnDest);
    const Region* a = region_of(hrgnSrc1);
    if (!dst || !a)
        return ERROR;
    try {
        if (fnCombineMode == RGN_COPY) {
            dst->copy_from(*a);
            return dst->kind();
        }
        const Region* b = region_of(hrgnSrc2);
        if (!b)
            return ERROR;
        switch (fnCombineMode) {
        case RGN_AND: combine_cached(*dst, *a, *b, Op::And); break;
        case RGN_OR: combine_cached(*dst, *a, *b, Op::Or); break;
        case RGN_XOR: combine_cached(*dst, *a, *b, Op::Xor); break;
        case RGN_DIFF: combine_cached(*dst, *a, *b, Op::Diff); break;
        default: return ERROR;
        }
    } catch (const std::bad_alloc&) {
        dst->clear();
        return ERROR;
    }
    return dst->kind();
}

BOOL WINAPI EqualRgn(HRGN hrgnSrc1, HRGN hrgnSrc2)
{
    const Region* a = region_of(hrgnSrc1);
    const Region* b = region_of(hrgnSrc2);
    return a && b && *a == *b;
}

int WINAPI OffsetRgn(HRGN hrgn, int nXOffset, int nYOffset)
{
    Region* r = region_of(hrgn);
    if (!r || !r->offset(nXOffset, nYOffset))
        return ERROR;
    return r->kind();
}

void WINAPI SetRectRgn(HRGN hrgn, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect)
{
    if (Region* r = region_of(hrgn)) {
        try {
            r->set_rect(nLeftRect, nTopRect, nRightRect, nBottomRect);
        } catch (const std::bad_alloc&) {
            r->clear();
        }
    }
}

int WINAPI GetRgnBox(HRGN hrgn, RECT* lprc)
{
    const Region* r = region_of(hrgn);
    if (!r || !lprc)
        return ERROR;
    *lprc = r->box;
    return r->kind();
}

BOOL WINAPI PtInRegion(HRGN hrgn, int nXPos, int nYPos)
{
    const Region* r = region_of(hrgn);
    return r && r->contains(nXPos, nYPos);
}

BOOL WINAPI RectInRegion(HRGN hrgn, const RECT* lprc)
{
    const Region* r = region_of(hrgn);
    if (!r || !lprc)
        return FALSE;
    RECT n{std::min(lprc->left, lprc->right), std::min(lprc->top, lprc->bottom), std::max(lprc->left, lprc->right),
           std::max(lprc->top, lprc->bottom)};
    return r->touches(n);
}
