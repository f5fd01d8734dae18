// Drawing: rectangle and region fills, lines, shapes, pixels and the
// primitives that text, icons and controls draw with.  Everything ends in
// horizontal spans clipped against the DC's effective clip, written
// straight into the target's rows.  Solid fills on the screen write and
// mark only the pixels they change; other drawing marks the bounding box
// of what it wrote once per call.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "base/rect.h"
#include "gdi/dc.h"
#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "gdi/scratch.h"
#include "gdi/span_fill.h"
#include "gdi/surface.h"
#include "kernel/inject.h"

namespace gdi {
namespace {

constexpr uint32_t kWhite = 0x00FFFFFF;

// A raster operation of pen (or brush) P on destination D: the R2_ code
// minus one is the truth table, bit ((P << 1) | D).
uint32_t rop2(int code, uint32_t p, uint32_t d)
{
    const unsigned t = static_cast<unsigned>(code - 1);
    uint32_t r = 0;
    if (t & 1)
        r |= ~p & ~d;
    if (t & 2)
        r |= ~p & d;
    if (t & 4)
        r |= p & ~d;
    if (t & 8)
        r |= p & d;
    return r & kWhite;
}

struct Ink {
    uint32_t color;
    int rop;  // R2_ code
};

void fill_baseline(uint32_t* p, std::ptrdiff_t n, uint32_t color)
{
    fill_pixels(p, n, color);
}
__attribute__((target("avx2"))) void fill_avx2(uint32_t* p, std::ptrdiff_t n, uint32_t color)
{
    fill_pixels(p, n, color);
}

// Chosen on first use, which may come from another module's start-up.
SpanFill choose_span_fill()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? fill_avx2 : fill_baseline;
}

SpanFill span_fill_fn()
{
    static const SpanFill fill = choose_span_fill();
    return fill;
}

inline void fill_span(uint32_t* row, int x0, int x1, uint32_t color)
{
    if (x1 > x0)
        span_fill_fn()(row + x0, x1 - x0, color);
}

void paint_span(uint32_t* row, int x0, int x1, Ink ink)
{
    switch (ink.rop) {
    case R2_COPYPEN: fill_span(row, x0, x1, ink.color); break;
    case R2_BLACK: fill_span(row, x0, x1, 0u); break;
    case R2_WHITE: fill_span(row, x0, x1, kWhite); break;
    case R2_NOP: break;
    case R2_NOT:
        for (int x = x0; x < x1; ++x)
            row[x] ^= kWhite;
        break;
    case R2_XORPEN:
        for (int x = x0; x < x1; ++x)
            row[x] ^= ink.color;
        break;
    default:
        for (int x = x0; x < x1; ++x)
            row[x] = rop2(ink.rop, ink.color, row[x]);
        break;
    }
}

// The colour a raster operation stores whatever the destination holds, for
// the operations that are solid fills.
bool solid_color(Ink ink, uint32_t& color)
{
    switch (ink.rop) {
    case R2_COPYPEN: color = ink.color; return true;
    case R2_BLACK: color = 0; return true;
    case R2_WHITE: color = kWhite; return true;
    default: return false;
    }
}

// Collects the bounding box of what a call wrote and marks it at the end.
struct Touched {
    int l = INT_MAX, t = INT_MAX, r = INT_MIN, b = INT_MIN;
    void add(int x0, int y0, int x1, int y1)
    {
        l = std::min(l, x0), t = std::min(t, y0), r = std::max(r, x1), b = std::max(b, y1);
    }
    void mark(const Target& tg) const
    {
        if (tg.screen && l < r && t < b)
            screen().written(base::make_rect(l, t, r, b));
    }
};

struct IRect {
    int l, t, r, b;
};

// Far beyond any target, and safe from overflow when clipped.
int clamp_coord(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, -(int64_t{1} << 30), int64_t{1} << 30));
}

IRect to_device(const DC& dc, int64_t l, int64_t t, int64_t r, int64_t b)
{
    return IRect{clamp_coord(l + dc.org.x), clamp_coord(t + dc.org.y), clamp_coord(r + dc.org.x),
                 clamp_coord(b + dc.org.y)};
}

// The platform's int is 16 bits: coordinates handed in as int are taken
// modulo 2^16, as a 16-bit caller would have passed them.
int c16(int v)
{
    return static_cast<int16_t>(v);
}

// Calls f(y0, y1, x0, x1) for each piece of the device rectangle inside the
// DC's clip.
template <class F> void for_each_piece(DC& dc, IRect r, F&& f)
{
    const Region& clip = dc_effective_clip(dc);
    r.l = std::max(r.l, static_cast<int>(clip.box.left));
    r.t = std::max(r.t, static_cast<int>(clip.box.top));
    r.r = std::min(r.r, static_cast<int>(clip.box.right));
    r.b = std::min(r.b, static_cast<int>(clip.box.bottom));
    if (r.l >= r.r || r.t >= r.b)
        return;
    auto band = std::upper_bound(clip.bands.begin(), clip.bands.end(), r.t,
                                 [](int v, const Band& bd) { return v < bd.bottom; });
    for (; band != clip.bands.end() && band->top < r.b; ++band) {
        const int y0 = std::max<int>(band->top, r.t), y1 = std::min<int>(band->bottom, r.b);
        const Span* s = clip.band_spans(*band);
        for (uint32_t i = 0; i < band->count; ++i) {
            const int x0 = std::max<int>(s[i].left, r.l), x1 = std::min<int>(s[i].right, r.r);
            if (x0 < x1)
                f(y0, y1, x0, x1);
        }
    }
}

void fill_device_rect(DC& dc, IRect r, Ink ink)
{
    uint32_t color;
    const bool solid = solid_color(ink, color);
    const Target t = dc_target(dc, solid);
    if (t.screen && solid) {
        screen().fill_rect(dc_effective_clip(dc), r.l, r.t, r.r, r.b, color);
        return;
    }
    Touched touched;
    for_each_piece(dc, r, [&](int y0, int y1, int x0, int x1) {
        for (int y = y0; y < y1; ++y)
            paint_span(t.px + static_cast<std::ptrdiff_t>(y) * t.stride, x0, x1, ink);
        touched.add(x0, y0, x1, y1);
    });
    touched.mark(t);
}

struct FillSink final : SpanSink {
    Target t;
    Ink ink;
    Touched touched;
    void rows(int top, int bottom, const Span* s, std::size_t n) override
    {
        if (ink.rop == R2_COPYPEN && t.screen) {
            // The screen may have no memory yet (t.px null): its verb
            // takes it.
            screen().fill_spans(top, bottom, s, n, ink.color);
            return;
        }
        uint32_t* row = t.px + static_cast<std::ptrdiff_t>(top) * t.stride;
        if (ink.rop == R2_COPYPEN) {
            for (int y = top; y < bottom; ++y, row += t.stride)
                for (std::size_t i = 0; i < n; ++i)
                    fill_span(row, s[i].left, s[i].right, ink.color);
        } else {
            for (int y = top; y < bottom; ++y, row += t.stride)
                for (std::size_t i = 0; i < n; ++i)
                    paint_span(row, s[i].left, s[i].right, ink);
        }
        touched.add(s[0].left, top, s[n - 1].right, bottom);
    }
};

// Paints a region given in logical coordinates within a rectangle of the
// target (device coordinates): the bands that meet it, each span cut to it,
// straight into the rows.  Solid fills and raster operations get loops of
// their own.
template <bool kSolid>
__attribute__((always_inline)) inline void paint_in_rect(const Target& t, const Region& rgn, POINT org, IRect c,
                                                         Ink ink, Touched& touched)
{
    const int l = c.l - org.x, top = c.t - org.y, r = c.r - org.x, bottom = c.b - org.y;
    if (l >= r || top >= bottom)
        return;
    int lo = INT_MAX, hi = INT_MIN, ylo = INT_MAX, yhi = INT_MIN;
    auto band =
        std::upper_bound(rgn.bands.begin(), rgn.bands.end(), top, [](int v, const Band& bd) { return v < bd.bottom; });
    const auto end = rgn.bands.end();
    const Span* spans = rgn.spans.data();
    uint32_t* const px = t.px;
    const std::ptrdiff_t stride = t.stride;
    for (; band != end && band->top < bottom; ++band) {
        const Span* s = spans + band->first;
        const Span* e = s + band->count;
        while (s < e && s->right <= l)
            ++s;
        while (e > s && e[-1].left >= r)
            --e;
        if (s == e)
            continue;
        const int y0 = std::max<int>(band->top, top), y1 = std::min<int>(band->bottom, bottom);
        uint32_t* row = px + static_cast<std::ptrdiff_t>(y0 + org.y) * stride + org.x;
        for (const Span* sp = s; sp < e; ++sp) {
            const int x0 = std::max<int>(sp->left, l), x1 = std::min<int>(sp->right, r);
            uint32_t* p = row + x0;
            for (int y = y0; y < y1; ++y, p += stride) {
                if constexpr (kSolid) {
                    fill_pixels(p, x1 - x0, ink.color);
                } else {
                    paint_span(p, 0, x1 - x0, ink);
                }
            }
        }
        lo = std::min(lo, std::max<int>(s->left, l));
        hi = std::max(hi, std::min<int>(e[-1].right, r));
        ylo = std::min(ylo, y0);
        yhi = y1;
    }
    if (lo < hi)
        touched.add(lo + org.x, ylo + org.y, hi + org.x, yhi + org.y);
}

// It runs once per span of every region painted, so it is built twice,
// with the fill inlined: for AVX2 and for the baseline.
__attribute__((target_clones("avx2", "default"))) void fill_in_rect(const Target& t, const Region& rgn, POINT org,
                                                                    IRect c, Ink ink, Touched& touched)
{
    if (ink.rop == R2_COPYPEN && t.screen) {
        // The screen keeps what it knows of its pixels as it fills.
        const int where[6] = {c.l - org.x, c.t - org.y, c.r - org.x, c.b - org.y, org.x, org.y};
        screen().fill_region(rgn, where, ink.color);
    } else if (ink.rop == R2_COPYPEN)
        paint_in_rect<true>(t, rgn, org, c, ink, touched);
    else
        paint_in_rect<false>(t, rgn, org, c, ink, touched);
}

// A region painted on the screen where windows over the DC's window take
// rectangles from what it shows (a dialog over the saver): the screen's
// log, which leaves out what those windows draw, keeps knowing the region
// outside them, as it does when nothing lies over it.
// `moved` null: only where the log knows every pixel that the clip shows
// (Surface::fill_region_known), before the clip is made.
bool fill_under_windows(DC& dc, const Region* moved, const Region& rgn, const Region* clip, uint32_t color,
                        const Target& t)
{
    const RECT& v = dc.vis.box;
    const int l = std::max<int>(v.left, 0), top = std::max<int>(v.top, 0), r = std::min<int>(v.right, t.w),
              b = std::min<int>(v.bottom, t.h);
    if (l >= r || top >= b)
        return false;
    try {
        // The same for every region the DC paints.
        if (!dc.taken_valid) {
            Region& box = scratch().moved_bounds;
            box.set_rect(v.left, v.top, v.right, v.bottom);
            combine(dc.taken, box, dc.vis, Op::Diff);
            dc.taken_valid = true;
        }
        const Region& taken = dc.taken;
        const int where[6] = {l - dc.org.x, top - dc.org.y, r - dc.org.x, b - dc.org.y, dc.org.x, dc.org.y};
        if (!moved)
            return screen().fill_region_known(rgn, where, color, taken);
        return screen().fill_region_under(*moved, rgn, where, color, *clip, taken);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Paints a region given in logical coordinates through the DC's clip.
void fill_region(DC& dc, const Region& rgn, Ink ink)
{
    // A copy fills the screen through its verbs only (fill_in_rect,
    // fill_under_windows, FillSink).
    const Target t = dc_target(dc, ink.rop == R2_COPYPEN);
    if (dc.a.has_clip && dc.vis.kind() == SIMPLEREGION && dc.a.clip == rgn) {
        // A region painted through itself as the clip, as one is that was
        // selected just before: only what is visible cuts it, and that is
        // one rectangle.
        const RECT& v = dc.vis.box;
        Touched touched;
        fill_in_rect(t, rgn, dc.org,
                     IRect{std::max<int>(v.left, 0), std::max<int>(v.top, 0), std::min<int>(v.right, t.w),
                           std::min<int>(v.bottom, t.h)},
                     ink, touched);
        touched.mark(t);
        return;
    }
    const bool under_windows =
        t.screen && ink.rop == R2_COPYPEN && (!dc.a.has_clip || dc.a.clip == rgn) && dc.vis.kind() == COMPLEXREGION;
    if (under_windows && fill_under_windows(dc, nullptr, rgn, nullptr, ink.color, t))
        return;
    const Region& clip = dc_effective_clip(dc);
    if (clip.empty())
        return;
    if (clip.kind() == SIMPLEREGION) {
        Touched touched;
        fill_in_rect(t, rgn, dc.org, IRect{clip.box.left, clip.box.top, clip.box.right, clip.box.bottom}, ink, touched);
        touched.mark(t);
        return;
    }
    const Region* src = &rgn;
    if (dc.org.x || dc.org.y) {
        Region& shifted = scratch().moved;
        Region& bounds = scratch().moved_bounds;
        shifted.copy_from(rgn);
        if (!shifted.offset(dc.org.x, dc.org.y)) {
            // Parts that would leave 16 bits lie outside every target.
            bounds.set_rect(-dc.org.x, -dc.org.y, 32767 - dc.org.x, 32767 - dc.org.y);
            combine(shifted, rgn, bounds, Op::And);
            if (!shifted.offset(dc.org.x, dc.org.y))
                return;
        }
        src = &shifted;
    }
    if (under_windows && fill_under_windows(dc, src, rgn, &clip, ink.color, t))
        return;
    FillSink sink;
    sink.t = t;
    sink.ink = ink;
    sweep(*src, clip, Op::And, sink);
    sink.touched.mark(sink.t);
}

// The brush's ink, or false for a null or invalid brush.
bool brush_ink(DC& dc, HBRUSH hbr, int rop, Ink& ink)
{
    const Brush* b = brush_of(hbr);
    if (!b || b->style == BS_NULL)
        return false;
    ink = Ink{dc_resolve(dc, b->color), rop};
    return true;
}

bool pen_ink(DC& dc, Ink& ink, int& width, int& style)
{
    const Pen* p = pen_of(dc.a.pen);
    if (!p || p->style == PS_NULL)
        return false;
    ink = Ink{dc_resolve(dc, p->color), dc.a.rop2};
    width = p->width;
    style = p->style;
    return true;
}

// The pixels of a region within `w` columns or `h` rows of its outside:
// rgn minus its erosion by a (2w+1) x (2h+1) cross.
void frame_of(const Region& rgn, int w, int h, Region& out)
{
    Region& inner = scratch().eroded;
    Region& shifted = scratch().eroded_shift;
    inner.clear();
    for (const Band& b : rgn.bands) {
        const uint32_t first = static_cast<uint32_t>(inner.spans.size());
        const Span* s = rgn.band_spans(b);
        for (uint32_t i = 0; i < b.count; ++i)
            if (s[i].right - s[i].left > 2 * w)
                inner.spans.push_back(Span{static_cast<int16_t>(s[i].left + w), static_cast<int16_t>(s[i].right - w)});
        inner.commit_band(b.top, b.bottom, first);
    }
    const int reach = std::min(h, rgn.box.bottom - rgn.box.top);
    for (int dy = 1; dy <= reach && !inner.empty(); ++dy) {
        for (int sign : {-1, 1}) {
            shifted.copy_from(rgn);
            if (shifted.offset(0, sign * dy))
                combine(inner, inner, shifted, Op::And);
            else
                inner.clear();
        }
    }
    if (h > reach)
        inner.clear();
    combine(out, rgn, inner, Op::Diff);
}

// Writes one pixel of a line, widened to the pen's square.
struct LinePlotter {
    DC& dc;
    Ink ink;
    int width, style;
    int step = 0;
    Touched touched;
    bool on()
    {
        const int i = step++;
        switch (style) {
        case PS_DASH: return i % 24 < 18;
        case PS_DOT: return i % 6 < 3;
        default: return true;
        }
    }
    void plot(int x, int y)
    {  // logical coordinates
        if (!on())
            return;
        const int half = (width - 1) / 2;
        const IRect r =
            to_device(dc, int64_t{x} - half, int64_t{y} - half, int64_t{x} - half + width, int64_t{y} - half + width);
        const Target t = dc_target(dc);
        for_each_piece(dc, r, [&](int y0, int y1, int x0, int x1) {
            for (int yy = y0; yy < y1; ++yy)
                paint_span(t.px + static_cast<std::ptrdiff_t>(yy) * t.stride, x0, x1, ink);
            touched.add(x0, y0, x1, y1);
        });
    }
};

// Bresenham from (x0,y0) towards (x1,y1); the end point is not drawn.
void draw_line(LinePlotter& p, int x0, int y0, int x1, int y1)
{
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx - dy;
    while (x0 != x1 || y0 != y1) {
        p.plot(x0, y0);
        const int e2 = 2 * err;
        if (e2 > -dy) {
            err -= dy;
            x0 += sx;
        }
        if (e2 < dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Fills a shape's interior with the brush and its outline with the pen,
// the way Rectangle, Ellipse and Polygon draw.
void draw_shape(DC& dc, const Region& shape, bool outline_by_region)
{
    Ink brush{}, pen{};
    int width = 1, style = PS_SOLID;
    const bool has_brush = brush_ink(dc, dc.a.brush, dc.a.rop2, brush);
    const bool has_pen = outline_by_region && pen_ink(dc, pen, width, style);
    Region& frame = scratch().frame;
    Region& interior = scratch().interior;
    if (has_pen) {
        frame_of(shape, width, width, frame);
        combine(interior, shape, frame, Op::Diff);
        if (has_brush)
            fill_region(dc, interior, brush);
        fill_region(dc, frame, pen);
    } else if (has_brush) {
        fill_region(dc, shape, brush);
    }
}

template <class F> BOOL guarded(F&& f)
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
}

}  // namespace

std::vector<SpanFiller> span_fillers()
{
    __builtin_cpu_init();
    return {{"baseline", fill_baseline, true}, {"avx2", fill_avx2, __builtin_cpu_supports("avx2") != 0}};
}

void fill_rect(HDC hdc, const RECT& r, COLORREF color)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return;
    guarded([&] {
        fill_device_rect(*dc, to_device(*dc, r.left, r.top, r.right, r.bottom),
                         Ink{dc_resolve(*dc, color), R2_COPYPEN});
        return TRUE;
    });
}

void invert_rect(HDC hdc, const RECT& r)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return;
    guarded([&] {
        fill_device_rect(*dc, to_device(*dc, r.left, r.top, r.right, r.bottom), Ink{0, R2_NOT});
        return TRUE;
    });
}

void draw_mask(HDC hdc, int x, int y, const uint8_t* mask, int w, int h, int pitch, COLORREF color)
{
    DC* dc = dc_of(hdc);
    if (!dc || !mask || w <= 0 || h <= 0)
        return;
    guarded([&] {
        const uint32_t c = dc_resolve(*dc, color);
        const Target t = dc_target(*dc);
        const IRect r = to_device(*dc, x, y, int64_t{x} + w, int64_t{y} + h);
        Touched touched;
        for_each_piece(*dc, r, [&](int y0, int y1, int x0, int x1) {
            for (int yy = y0; yy < y1; ++yy) {
                const uint8_t* m = mask + static_cast<std::ptrdiff_t>(yy - r.t) * pitch - r.l;
                uint32_t* row = t.px + static_cast<std::ptrdiff_t>(yy) * t.stride;
                for (int xx = x0; xx < x1; ++xx)
                    if (m[xx])
                        row[xx] = c;
            }
            touched.add(x0, y0, x1, y1);
        });
        touched.mark(t);
        return TRUE;
    });
}

void draw_image(HDC hdc, int x, int y, const uint32_t* argb, int w, int h)
{
    DC* dc = dc_of(hdc);
    if (!dc || !argb || w <= 0 || h <= 0)
        return;
    guarded([&] {
        const Target t = dc_target(*dc);
        const IRect r = to_device(*dc, x, y, int64_t{x} + w, int64_t{y} + h);
        Touched touched;
        for_each_piece(*dc, r, [&](int y0, int y1, int x0, int x1) {
            for (int yy = y0; yy < y1; ++yy) {
                const uint32_t* src = argb + static_cast<std::ptrdiff_t>(yy - r.t) * w - r.l;
                uint32_t* row = t.px + static_cast<std::ptrdiff_t>(yy) * t.stride;
                for (int xx = x0; xx < x1; ++xx) {
                    const uint32_t s = src[xx], a = s >> 24;
                    if (a == 0xFF) {
                        row[xx] = s & kWhite;
                    } else if (a) {
                        // Partly covered edge pixels blend channel by channel.
                        const uint32_t d = row[xx];
                        uint32_t out = 0;
                        for (int shift = 0; shift <= 16; shift += 8) {
                            const uint32_t sc = (s >> shift) & 0xFF, dc_ = (d >> shift) & 0xFF;
                            out |= ((sc * a + dc_ * (255 - a) + 127) / 255) << shift;
                        }
                        row[xx] = out;
                    }
                }
            }
            touched.add(x0, y0, x1, y1);
        });
        touched.mark(t);
        return TRUE;
    });
}

}  // namespace gdi

using namespace gdi;

int WINAPI FillRect(HDC hdc, const RECT* lprc, HBRUSH hbr)
{
    DC* dc = dc_of(hdc);
    if (!dc || !lprc || !brush_of(hbr))
        return FALSE;
    return guarded([&] {
        Ink ink;
        if (brush_ink(*dc, hbr, R2_COPYPEN, ink))
            fill_device_rect(*dc, to_device(*dc, lprc->left, lprc->top, lprc->right, lprc->bottom), ink);
        return TRUE;
    });
}

int WINAPI FrameRect(HDC hdc, const RECT* lprc, HBRUSH hbr)
{
    DC* dc = dc_of(hdc);
    if (!dc || !lprc || !brush_of(hbr))
        return FALSE;
    return guarded([&] {
        Ink ink;
        const RECT& r = *lprc;
        if (r.left >= r.right || r.top >= r.bottom || !brush_ink(*dc, hbr, R2_COPYPEN, ink))
            return TRUE;
        fill_device_rect(*dc, to_device(*dc, r.left, r.top, r.right, r.top + 1), ink);
        if (r.bottom - r.top > 1)
            fill_device_rect(*dc, to_device(*dc, r.left, r.bottom - 1, r.right, r.bottom), ink);
        fill_device_rect(*dc, to_device(*dc, r.left, r.top + 1, r.left + 1, r.bottom - 1), ink);
        if (r.right - r.left > 1)
            fill_device_rect(*dc, to_device(*dc, r.right - 1, r.top + 1, r.right, r.bottom - 1), ink);
        return TRUE;
    });
}

void WINAPI InvertRect(HDC hdc, const RECT* lprc)
{
    if (lprc)
        invert_rect(hdc, *lprc);
}

void WINAPI DrawFocusRect(HDC hdc, const RECT* lprc)
{
    DC* dc = dc_of(hdc);
    if (!dc || !lprc)
        return;
    const RECT& r = *lprc;
    if (r.left >= r.right || r.top >= r.bottom)
        return;
    guarded([&] {
        // Every other pixel of the border, on the pixels whose logical x + y
        // is even; drawing the same rectangle again takes it away.
        Touched touched;
        const Target t = dc_target(*dc);
        auto dot = [&](int x, int y) {
            if ((x + y) & 1)
                return;
            for_each_piece(*dc, to_device(*dc, x, y, x + 1, y + 1), [&](int y0, int, int x0, int) {
                t.px[static_cast<std::ptrdiff_t>(y0) * t.stride + x0] ^= kWhite;
                touched.add(x0, y0, x0 + 1, y0 + 1);
            });
        };
        for (int x = r.left; x < r.right; ++x) {
            dot(x, r.top);
            if (r.bottom - 1 > r.top)
                dot(x, r.bottom - 1);
        }
        for (int y = r.top + 1; y < r.bottom - 1; ++y) {
            dot(r.left, y);
            if (r.right - 1 > r.left)
                dot(r.right - 1, y);
        }
        touched.mark(t);
        return TRUE;
    });
}

BOOL WINAPI PaintRgn(HDC hdc, HRGN hrgn)
{
    DC* dc = dc_of(hdc);
    const Region* rgn = region_of(hrgn);
    if (!dc || !rgn)
        return FALSE;
    if (kernel::should_fail(kernel::Fault::PaintRgn))
        return FALSE;
    return guarded([&] {
        Ink ink;
        if (brush_ink(*dc, dc->a.brush, R2_COPYPEN, ink))
            fill_region(*dc, *rgn, ink);
        return TRUE;
    });
}

BOOL WINAPI FillRgn(HDC hdc, HRGN hrgn, HBRUSH hbr)
{
    DC* dc = dc_of(hdc);
    const Region* rgn = region_of(hrgn);
    if (!dc || !rgn || !brush_of(hbr))
        return FALSE;
    return guarded([&] {
        Ink ink;
        if (brush_ink(*dc, hbr, R2_COPYPEN, ink))
            fill_region(*dc, *rgn, ink);
        return TRUE;
    });
}

BOOL WINAPI InvertRgn(HDC hdc, HRGN hrgn)
{
    DC* dc = dc_of(hdc);
    const Region* rgn = region_of(hrgn);
    if (!dc || !rgn)
        return FALSE;
    return guarded([&] {
        fill_region(*dc, *rgn, Ink{0, R2_NOT});
        return TRUE;
    });
}

BOOL WINAPI FrameRgn(HDC hdc, HRGN hrgn, HBRUSH hbr, int nWidth, int nHeight)
{
    DC* dc = dc_of(hdc);
    const Region* rgn = region_of(hrgn);
    if (!dc || !rgn || !brush_of(hbr) || nWidth < 1 || nHeight < 1)
        return FALSE;
    return guarded([&] {
        Ink ink;
        if (!brush_ink(*dc, hbr, R2_COPYPEN, ink))
            return TRUE;
        Region& frame = scratch().frame;
        frame_of(*rgn, nWidth, nHeight, frame);
        fill_region(*dc, frame, ink);
        return TRUE;
    });
}

BOOL WINAPI PatBlt(HDC hdc, int nLeftRect, int nTopRect, int nwidth, int nheight, DWORD fdwRop)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return FALSE;
    int l = c16(nLeftRect), t = c16(nTopRect), r = l + c16(nwidth), b = t + c16(nheight);
    if (l > r)
        std::swap(l, r);
    if (t > b)
        std::swap(t, b);
    Ink ink{0, R2_COPYPEN};
    switch (fdwRop) {
    case PATCOPY:
        if (!brush_ink(*dc, dc->a.brush, R2_COPYPEN, ink))
            return TRUE;
        break;
    case PATINVERT:
        if (!brush_ink(*dc, dc->a.brush, R2_XORPEN, ink))
            return TRUE;
        break;
    case DSTINVERT: ink.rop = R2_NOT; break;
    case BLACKNESS: ink.rop = R2_BLACK; break;
    case WHITENESS: ink.rop = R2_WHITE; break;
    default: return FALSE;
    }
    return guarded([&] {
        fill_device_rect(*dc, to_device(*dc, l, t, r, b), ink);
        return TRUE;
    });
}

COLORREF WINAPI SetPixel(HDC hdc, int nXPos, int nYPos, COLORREF clrref)
{
    nXPos = c16(nXPos), nYPos = c16(nYPos);
    DC* dc = dc_of(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    guarded([&] {
        const uint32_t c = dc_resolve(*dc, clrref);
        const IRect r = to_device(*dc, nXPos, nYPos, nXPos + 1, nYPos + 1);
        const Target t = dc_target(*dc);
        for_each_piece(*dc, r, [&](int y0, int, int x0, int) {
            t.px[static_cast<std::ptrdiff_t>(y0) * t.stride + x0] = c;
            result = RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        });
        Touched touched;
        if (result != CLR_INVALID)
            touched.add(r.l, r.t, r.r, r.b);
        touched.mark(t);
        return TRUE;
    });
    return result;
}

COLORREF WINAPI GetPixel(HDC hdc, int nXPos, int nYPos)
{
    nXPos = c16(nXPos), nYPos = c16(nYPos);
    DC* dc = dc_of(hdc);
    if (!dc)
        return CLR_INVALID;
    COLORREF result = CLR_INVALID;
    guarded([&] {
        const Target t = dc_target(*dc);
        for_each_piece(*dc, to_device(*dc, nXPos, nYPos, nXPos + 1, nYPos + 1), [&](int y0, int, int x0, int) {
            const uint32_t c = t.px[static_cast<std::ptrdiff_t>(y0) * t.stride + x0];
            result = RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
        });
        return TRUE;
    });
    return result;
}

DWORD WINAPI MoveTo(HDC hdc, int nXPos, int nYPos)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return 0;
    const POINT prev = dc->a.pos;
    dc->a.pos = POINT{static_cast<int16_t>(nXPos), static_cast<int16_t>(nYPos)};
    return static_cast<DWORD>(MAKELONG(prev.x, prev.y));
}

BOOL WINAPI LineTo(HDC hdc, int nXEnd, int nYEnd)
{
    nXEnd = c16(nXEnd), nYEnd = c16(nYEnd);
    DC* dc = dc_of(hdc);
    if (!dc)
        return FALSE;
    return guarded([&] {
        Ink ink;
        int width, style;
        const POINT from = dc->a.pos;
        dc->a.pos = POINT{static_cast<int16_t>(nXEnd), static_cast<int16_t>(nYEnd)};
        if (!pen_ink(*dc, ink, width, style))
            return TRUE;
        LinePlotter p{*dc, ink, width, style, 0, {}};
        draw_line(p, from.x, from.y, nXEnd, nYEnd);
        p.touched.mark(dc_target(*dc));
        return TRUE;
    });
}

BOOL WINAPI Rectangle(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return FALSE;
    return guarded([&] {
        Region& shape = scratch().shape;
        Ink pen;
        int width, style;
        if (pen_ink(*dc, pen, width, style)) {
            shape.set_rect(nLeftRect, nTopRect, nRightRect, nBottomRect);
        } else {
            // Without an outline the interior alone is drawn, one pixel
            // short on the right and bottom.
            shape.set_rect(std::min(nLeftRect, nRightRect), std::min(nTopRect, nBottomRect),
                           std::max(nLeftRect, nRightRect) - 1, std::max(nTopRect, nBottomRect) - 1);
        }
        draw_shape(*dc, shape, true);
        return TRUE;
    });
}

BOOL WINAPI Ellipse(HDC hdc, int nLeftRect, int nTopRect, int nRightRect, int nBottomRect)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return FALSE;
    return guarded([&] {
        Region& shape = scratch().shape;
        shape.set_ellipse(nLeftRect, nTopRect, nRightRect, nBottomRect);
        draw_shape(*dc, shape, true);
        return TRUE;
    });
}

BOOL WINAPI Polygon(HDC hdc, const POINT* lppt, int cPoints)
{
    DC* dc = dc_of(hdc);
    if (!dc || !lppt || cPoints < 2)
        return FALSE;
    return guarded([&] {
        Region& shape = scratch().shape;
        shape.set_polygon(lppt, cPoints, ALTERNATE);
        draw_shape(*dc, shape, false);
        Ink ink;
        int width, style;
        if (pen_ink(*dc, ink, width, style)) {
            LinePlotter p{*dc, ink, width, style, 0, {}};
            for (int i = 0; i < cPoints; ++i) {
                const POINT a = lppt[i], b = lppt[(i + 1) % cPoints];
                draw_line(p, a.x, a.y, b.x, b.y);
            }
            p.touched.mark(dc_target(*dc));
        }
        return TRUE;
    });
}
