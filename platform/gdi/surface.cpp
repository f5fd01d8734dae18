// The screen framebuffer, what is known of it and what changed on it (see
// surface.h).  Every write is marked in the screen's damage
// (base/damage.h): solid fills by the runs of rows they changed, other
// drawing by the rectangle it touched; the driver is handed the rectangles
// it makes of them.
#include "gdi/surface.h"

#include <algorithm>
#include <new>

#include "base/rect.h"
#include "gdi/gdi_internal.h"
#include "gdi/shape_cache.h"
#include "gdi/span_fill.h"

namespace gdi {
namespace {
// The whole of a region, for for_each_span_within.
constexpr int taken_all[6] = {-32768, -32768, 32767, 32767, 0, 0};

// The box on the screen that the region at `where` lies within.
RECT reach(const Region& rgn, const int* where)
{
    const int l = std::max<int>(rgn.box.left, where[0]), t = std::max<int>(rgn.box.top, where[1]);
    const int r = std::min<int>(rgn.box.right, where[2]), b = std::min<int>(rgn.box.bottom, where[3]);
    if (l >= r || t >= b)
        return RECT{0, 0, 0, 0};
    return base::make_rect(l + where[4], t + where[5], r + where[4], b + where[5]);
}
}  // namespace

// The solid fills of the screen, which keep the row record as they store.
struct SurfaceFill {
    static void span(Surface& s, uint32_t* row, int y, int x0, int x1, uint32_t color);
    static void compare_row(Surface& s, uint32_t* row, int y, int x0, int x1, uint32_t color);
    static bool block(Surface& s, uint32_t* row, std::ptrdiff_t stride, int y0, int y1, int x0, int x1, uint32_t color,
                      int slot, bool defer);
    static void region(Surface& s, const Region& rgn, const int (&where)[6], uint32_t color);
    static void store_region(Surface& s, const Region& rgn, const int* where, uint32_t color);
    static void store_outside(Surface& s, const Region& rgn, const int* where, uint32_t color);
    static void mark_outside(Surface& s, const Region& rgn, const int (&where)[6]);
    static void mark_blocks(Surface& s, const Region& rgn, const int* where, int n);
    static bool under(Surface& s, int top, int bottom, const Span* sp, std::size_t n, uint32_t color, bool holds,
                      bool all);
};

// A solid fill of screen row y, [x0, x1): only what may differ from the
// colour is compared, only what does is stored and marked, and the row's
// record of where it may differ from its background follows.
__attribute__((always_inline)) inline void SurfaceFill::span(Surface& s, uint32_t* row, int y, int x0, int x1,
                                                             uint32_t color)
{
    if (x1 <= x0)
        return;
    const auto changed = [&](int base) {
        return [&s, y, base](std::ptrdiff_t a, std::ptrdiff_t b) {
            s.mark_row(y, base + static_cast<int>(a), base + static_cast<int>(b));
        };
    };
    if (!s.record_.remembers_) {
        // Nothing known of the row: every pixel compared.
        fill_changed(row + x0, x1 - x0, color, changed(x0));
        return;
    }
    ScreenRecord::RowState& st = s.record_.rows_[static_cast<std::size_t>(y)];
    if (st.bg == color) {
        const int a = std::max<int>(x0, st.lo), b = std::min<int>(x1, st.hi);
        if (a < b)
            fill_changed(row + a, b - a, color, changed(a));
        if (x0 <= st.lo && x1 >= st.hi)
            st.lo = st.hi = 0;
        else if (x0 <= st.lo && x1 > st.lo)
            st.lo = static_cast<int16_t>(x1);
        else if (x1 >= st.hi && x0 < st.hi)
            st.hi = static_cast<int16_t>(x0);
        return;
    }
    if (x0 <= 0 && x1 >= s.w_) {
        // The whole row: outside [lo, hi) every pixel holds the old
        // background and changes; within, some may hold the colour already.
        const int lo = st.lo < st.hi ? st.lo : s.w_, hi = st.lo < st.hi ? st.hi : s.w_;
        if (lo > 0) {
            fill_pixels(row, lo, color);
            s.mark_row(y, 0, lo);
        }
        if (lo < hi)
            fill_changed(row + lo, hi - lo, color, changed(lo));
        if (hi < s.w_) {
            fill_pixels(row + hi, s.w_ - hi, color);
            s.mark_row(y, hi, s.w_);
        }
        st.bg = color;
        st.lo = st.hi = 0;
        return;
    }
    if (st.lo >= st.hi || x1 <= st.lo || x0 >= st.hi ||
        (row[x0] != color && row[x1 - 1] != color && row[(x0 + x1) >> 1] != color)) {
        // All of it holds the old background, or both ends and the middle
        // change (a shape repainted in a new colour, which changes all of
        // it): filled whole, without the branches of the comparing fill.
        fill_pixels(row + x0, x1 - x0, color);
        s.mark_row(y, x0, x1);
    } else {
        fill_changed(row + x0, x1 - x0, color, changed(x0));
    }
    if (st.lo >= st.hi)
        st.lo = static_cast<int16_t>(x0), st.hi = static_cast<int16_t>(x1);
    else
        st.lo = static_cast<int16_t>(std::min(x0, int{st.lo})), st.hi = static_cast<int16_t>(std::max(x1, int{st.hi}));
}

// The rows of a block that need the comparing fill, out of line so that
// the loop over the rows that change whole keeps its registers.
__attribute__((noinline, target_clones("avx2", "default"))) void SurfaceFill::compare_row(Surface& s, uint32_t* row,
                                                                                          int y, int x0, int x1,
                                                                                          uint32_t color)
{
    span(s, row, y, x0, x1, color);
}

// The same span of rows [y0, y1) of the screen, as a band of a region
// brings it.  Rows where the whole span changes (the usual case: a face
// repainted in its next colour) are filled without the comparing fill.
// With `defer`, a block that changes whole is left unmarked and true
// returned, for the caller to mark with the rest of its region; otherwise
// those rows are marked together, once for each stretch of them.
__attribute__((always_inline)) inline bool SurfaceFill::block(Surface& s, uint32_t* row, std::ptrdiff_t stride, int y0,
                                                              int y1, int x0, int x1, uint32_t color, int slot,
                                                              bool defer)
{
    if (x1 <= x0)
        return defer;
    int whole_from = y0;
    const auto flush = [&](int y) {
        if (whole_from < y)
            s.mark_rows(whole_from, y, x0, x1, slot);
    };
    const int mid = (x0 + x1) >> 1;
    if ((x0 <= 0 && x1 >= s.w_) || !s.record_.remembers_) {
        for (int y = y0; y < y1; ++y, row += stride)
            compare_row(s, row, y, x0, x1, color);
        return false;
    }
    ScreenRecord::RowState* st = s.record_.rows_.data() + y0;
    for (int y = y0; y < y1; ++y, row += stride, ++st) {
        const int lo = st->lo, hi = st->hi;
        if (st->bg != color &&
            (lo >= hi || x1 <= lo || x0 >= hi || (row[x0] != color && row[x1 - 1] != color && row[mid] != color))) {
            fill_pixels(row + x0, x1 - x0, color);
            // A face repainted where it was, as every frame does, leaves the
            // record untouched.
            if (lo >= hi)
                st->lo = static_cast<int16_t>(x0), st->hi = static_cast<int16_t>(x1);
            else if (x0 < lo || x1 > hi)
                st->lo = static_cast<int16_t>(std::min(x0, lo)), st->hi = static_cast<int16_t>(std::max(x1, hi));
            continue;
        }
        flush(y);
        whole_from = y + 1;
        compare_row(s, row, y, x0, x1, color);
    }
    if (defer && whole_from == y0)
        return true;
    flush(y1);
    return false;
}

// The pixels of a logged region stored again in `color`, as they were
// painted: its spans within where = {l, t, r, b}, moved by {dx, dy}.
__attribute__((target_clones("avx2", "default"))) void SurfaceFill::store_region(Surface& s, const Region& rgn,
                                                                                 const int* where, uint32_t color)
{
    for_each_span_within(rgn, where, [&](int y0, int y1, int x0, int x1, int) {
        uint32_t* p = s.px_ + static_cast<std::ptrdiff_t>(y0) * s.stride_ + x0;
        for (int y = y0; y < y1; ++y, p += s.stride_)
            fill_pixels(p, x1 - x0, color);
    });
}

// The same outside what the log leaves out, whose pixels are a window's
// over the painted one.
__attribute__((target_clones("avx2", "default"))) void SurfaceFill::store_outside(Surface& s, const Region& rgn,
                                                                                  const int* where, uint32_t color)
{
    for_each_span_outside(rgn, where, s.record_.left_out_, [&](int y0, int y1, int x0, int x1, int) {
        uint32_t* p = s.px_ + static_cast<std::ptrdiff_t>(y0) * s.stride_ + x0;
        for (int y = y0; y < y1; ++y, p += s.stride_)
            fill_pixels(p, x1 - x0, color);
    });
}

// A region painted at `where` changed whole outside what the log leaves
// out: marked and noted there only.
void SurfaceFill::mark_outside(Surface& s, const Region& rgn, const int (&where)[6])
{
    ScreenRecord::Entry* e = nullptr;
    for (ScreenRecord::Entry& x : s.record_.entries_)
        if (x.used && &x.rgn == &rgn)
            e = &x;
    if (!e)
        e = s.record_.find(rgn, where);
    if (!e) {
        for_each_span_outside(rgn, where, s.record_.left_out_,
                              [&](int y0, int y1, int x0, int x1, int k) { s.mark_rows(y0, y1, x0, x1, k); });
        return;
    }
    // A logged region marks itself by the rectangles it keeps, as it does
    // without a window over it; the fills are its exact blocks.
    s.record_.mark_outside(s.damage_, *e);
    if (s.fills_on_)
        for_each_span_outside(rgn, where, s.record_.left_out_,
                              [&](int y0, int y1, int x0, int x1, int) { s.note_fill(x0, y0, x1, y1); });
}

// The first `n` blocks of a region painted at `where`, which all changed
// whole and were left unmarked, marked as their rows come.
void SurfaceFill::mark_blocks(Surface& s, const Region& rgn, const int* where, int n)
{
    int block = 0;
    for_each_span_within(rgn, where, [&](int y0, int y1, int x0, int x1, int k) {
        if (block++ < n)
            s.mark_rows(y0, y1, x0, x1, k);
    });
}

// It runs once per span of every region painted, so it is built twice,
// with the fill inlined: for AVX2 and for the baseline.
__attribute__((target_clones("avx2", "default"))) void SurfaceFill::region(Surface& s, const Region& rgn,
                                                                           const int (&where)[6], uint32_t color)
{
    const int l = where[0], top = where[1], r = where[2], bottom = where[3], dx = where[4], dy = where[5];
    if (l >= r || top >= bottom)
        return;
    ScreenRecord& rec = s.record_;
    s.ink_ = color;
    // A region the log does not hold yet is entered in it as painted in
    // the background before everything else, which is true of a screen
    // the log knows whole: its first paint is then answered as a repaint
    // is, and one that meets nothing logged in its colour is stored blind
    // (or not at all) instead of compared.
    rec.log_first(rgn, where);
    // Repainted in the colour it holds, as the glow's turns do: nothing
    // to store, compare or show.
    if (rec.holds(rgn, where, color))
        return;
    // Repainted in a new colour, as every frame of the glow is: every
    // pixel changes, so it is stored without reading and marked whole.
    if (rec.changes_all(rgn, where, color)) {
        // The server makes the fill from what is noted: the pixels wait
        // until something needs them (Surface::unstored).  The region
        // does not meet what the log leaves out (changes_all).
        if (s.fills_on_) {
            s.unstored_ = true;
        } else if (!s.store()) {
            return;
        } else {
            store_region(s, rgn, where, color);
        }
        rec.rows_stale_ = true;
        rec.log_fill(rgn, where, color, &s.damage_);
        if (s.fills_on_)
            s.note_region(rgn, where);
        return;
    }
    // Compared where it lies: a region of a window over the logged one
    // (within what the log leaves out) reads current pixels, and one the
    // log knows keeps the log (it has its entry).
    if (rec.find(rgn, where) ? !s.store_unless_left_out(reach(rgn, where)) : !s.store())
        return;
    rec.fresh_rows();
    auto band =
        std::upper_bound(rgn.bands.begin(), rgn.bands.end(), top, [](int v, const Band& bd) { return v < bd.bottom; });
    const auto end = rgn.bands.end();
    const Span* spans = rgn.spans.data();
    const std::ptrdiff_t stride = s.stride_;
    // While every block changes whole, the region is marked as one at the
    // end; from the first that does not, each marks itself, and those
    // before it are marked after.
    bool marking = false;
    int blocks = 0, first_marked = 0;
    for (; band != end && band->top < bottom; ++band) {
        const Span* sp0 = spans + band->first;
        const Span* e = sp0 + band->count;
        while (sp0 < e && sp0->right <= l)
            ++sp0;
        while (e > sp0 && e[-1].left >= r)
            --e;
        if (sp0 == e)
            continue;
        const int y0 = std::max<int>(band->top, top) + dy, y1 = std::min<int>(band->bottom, bottom) + dy;
        uint32_t* row = s.px_ + static_cast<std::ptrdiff_t>(y0) * stride;
        for (const Span* sp = sp0; sp < e; ++sp) {
            const int x0 = std::max<int>(sp->left, l) + dx, x1 = std::min<int>(sp->right, r) + dx;
            if (!block(s, row, stride, y0, y1, x0, x1, color, static_cast<int>(sp - sp0), !marking) && !marking) {
                marking = true;
                first_marked = blocks;
            }
            ++blocks;
        }
    }
    if (marking)
        mark_blocks(s, rgn, where, first_marked);
    rec.log_fill(rgn, where, color, marking ? nullptr : &s.damage_);
    // Every block changed whole and was marked by the log's pieces, which
    // may cover more than the region: its exact spans are the fills.
    if (!marking && s.fills_on_)
        s.note_region(rgn, where);
}

// Rows [top, bottom) of a region filled through a clip under windows the
// log leaves out (Surface::fill_region_under): a span the log knows is
// skipped when it holds the colour and stored blind when all of it
// changes; one that meets what the log leaves out is compared.  True when
// something was stored blind.  Built for AVX2 and the baseline, as region().
__attribute__((target_clones("avx2", "default"))) bool SurfaceFill::under(Surface& s, int top, int bottom,
                                                                          const Span* sp, std::size_t n, uint32_t color,
                                                                          bool holds, bool all)
{
    bool blind = false;
    for (std::size_t i = 0; i < n; ++i) {
        const int x0 = sp[i].left, x1 = sp[i].right;
        const bool known = !s.record_.left_out_.touches(base::make_rect(x0, top, x1, bottom));
        if (known && holds)
            continue;
        uint32_t* row = s.px_ + static_cast<std::ptrdiff_t>(top) * s.stride_;
        if (known && all) {
            // Stored without reading: the log says every pixel changes.
            for (int y = top; y < bottom; ++y, row += s.stride_)
                fill_pixels(row + x0, x1 - x0, color);
            s.mark_rows(top, bottom, x0, x1);
            blind = true;
            continue;
        }
        // The record of rows that blind stores of this fill passed misses
        // them, but they lie in other spans than this one.
        s.record_.fresh_rows();
        for (int y = top; y < bottom; ++y, row += s.stride_)
            span(s, row, y, x0, x1, color);
    }
    return blind;
}

void Surface::fill_region(const Region& rgn, const int (&where)[6], uint32_t colour)
{
    SurfaceFill::region(*this, rgn, where, colour);
}

// Whether what the log leaves out within the region's reach is exactly
// what `taken` takes of it, so that through the clip the region shows its
// pixels outside what the log leaves out, and only those.
bool Surface::takes_left_out(const Region& rgn, const int (&where)[6], const Region& taken) const
{
    const RECT box = reach(rgn, where);
    if (base::empty(box))
        return true;
    const int within[6] = {box.left, box.top, box.right, box.bottom, 0, 0};
    bool exact = true;
    for_each_span_outside(record_.left_out_, within, taken, [&](int, int, int, int, int) { exact = false; });
    return exact;
}

// Whether `taken` is not too much to look at, and all of it is left out.
bool Surface::taken_within_left_out(const Region& taken) const
{
    const ScreenRecord& rec = record_;
    if (!rec.log_valid_ || !rec.remembers_ || rec.left_out_.empty() || taken.spans.size() > 64)
        return false;
    bool all_left_out = true;
    for_each_span_within(taken, taken_all, [&](int y0, int y1, int x0, int x1, int) {
        all_left_out = all_left_out && rec.left_out(base::make_rect(x0, y0, x1, y1));
    });
    return all_left_out;
}

bool Surface::fill_region_known(const Region& rgn, const int (&where)[6], uint32_t colour, const Region& taken)
{
    ScreenRecord& rec = record_;
    if (!taken_within_left_out(taken))
        return false;
    // Clear of what the log leaves out, the clip takes nothing from it.
    if (!rec.left_out_.touches(reach(rgn, where))) {
        SurfaceFill::region(*this, rgn, where, colour);
        return true;
    }
    if (!takes_left_out(rgn, where, taken))
        return false;
    ink_ = colour;
    rec.log_first(rgn, where);
    // The log knows every pixel the clip shows: as without a window over
    // it, a region that holds its colour costs nothing, and one that
    // changes all of it is stored blind or, when the server makes the
    // fills, only logged, noted and marked (unstored()).  The log has the
    // region's entry, so it is not lost.
    if (rec.holds(rgn, where, colour, true)) {
        rec.log_fill(rgn, where, colour, nullptr);
        return true;
    }
    if (!rec.changes_all(rgn, where, colour, true))
        return false;
    if (fills_on_) {
        unstored_ = true;
    } else if (!store()) {
        return true;
    } else {
        SurfaceFill::store_outside(*this, rgn, where, colour);
    }
    SurfaceFill::mark_outside(*this, rgn, where);
    rec.rows_stale_ = true;
    rec.log_fill(rgn, where, colour, nullptr);
    return true;
}

bool Surface::fill_region_under(const Region& moved, const Region& rgn, const int (&where)[6], uint32_t colour,
                                const Region& clip, const Region& taken)
{
    ScreenRecord& rec = record_;
    if (!taken_within_left_out(taken))
        return false;
    if (!store())
        return true;
    ink_ = colour;
    // What the log knows of the pixels it does not leave out.
    const bool holds = rec.holds(rgn, where, colour, true);
    const bool all = !holds && rec.changes_all(rgn, where, colour, true);
    // The rows are made again from the log only when a span is compared
    // (under()): a frame whose every span the log knows reads none.
    struct Sink final : SpanSink {
        Surface* s;
        uint32_t colour;
        bool holds, all, blind = false;
        void rows(int top, int bottom, const Span* sp, std::size_t n) override
        {
            blind = SurfaceFill::under(*s, top, bottom, sp, n, colour, holds, all) || blind;
        }
    } sink;
    sink.s = this;
    sink.colour = colour;
    sink.holds = holds;
    sink.all = all;
    sweep(moved, clip, Op::And, sink);
    // The rows the blind stores passed are made again from the log, which
    // holds the fill; when the log has no room for it, they widen over it.
    if (sink.blind)
        rec.rows_stale_ = true;
    rec.log_fill(rgn, where, colour, nullptr);
    if (sink.blind && !rec.log_valid_)
        rec.widen_rows(base::make_rect(
            std::max<int>(moved.box.left, clip.box.left), std::max<int>(moved.box.top, clip.box.top),
            std::min<int>(moved.box.right, clip.box.right), std::min<int>(moved.box.bottom, clip.box.bottom)));
    return true;
}

void Surface::fill_rect(const Region& clip, int l, int t, int r, int b, uint32_t colour)
{
    const int where[6] = {l, t, r, b, 0, 0};
    int pieces = 0;
    bool whole = false;
    for_each_span_within(clip, where, [&](int y0, int y1, int x0, int x1, int) {
        ++pieces;
        whole = y0 == 0 && x0 == 0 && y1 == h_ && x1 == w_;
    });
    // Nothing within the clip (the desktop under a window over all of it):
    // nothing changes, and nothing is known any less.
    if (pieces == 0)
        return;
    whole = whole && pieces == 1;
    ink_ = colour;
    if (whole) {
        // A clear of what the log knows whole needs no pixel that lags
        // behind it (clear_logged).
        if (record_.log_valid_ && colour == record_.log_bg_ && record_.logged_clear_exact()) {
            clear_logged(colour);
            return;
        }
        if (!store())
            return;
    }
    // The whole screen but for windows over it, whose area the log leaves
    // out: a clear all the same, which starts the log again with that area
    // still left out.
    const bool clear_under = !whole && l <= 0 && t <= 0 && r >= w_ && b >= h_ && taken_left_out(clip);
    if (clear_under) {
        if (colour == record_.log_bg_ && record_.logged_clear_exact(true) && clear_logged_under(clip))
            return;
        if (!store())
            return;
        record_.fresh_rows();
    } else {
        // A fill within what the log leaves out (a dialog's) keeps the log
        // and finds its pixels current.
        const RECT box = base::make_rect(std::max<int>(l, clip.box.left), std::max<int>(t, clip.box.top),
                                         std::min<int>(r, clip.box.right), std::min<int>(b, clip.box.bottom));
        if (!store_unless_left_out(box))
            return;
        keep_log_within(box);
    }
    for_each_span_within(clip, where, [&](int y0, int y1, int x0, int x1, int) {
        for (int y = y0; y < y1; ++y)
            SurfaceFill::span(*this, px_ + static_cast<std::ptrdiff_t>(y) * stride_, y, x0, x1, colour);
    });
    if (whole)
        record_.log_restart(colour);
    else if (clear_under)
        record_.log_restart_under(colour);
}

// A clear in the log's background under windows the log leaves out: only
// the logged regions change, and they are stored through the clip without
// reading a pixel, as clear_logged stores them without windows.
bool Surface::clear_logged_under(const Region& clip)
{
    // What the clip takes (taken_left_out made it) is all that the log
    // leaves out: the logged regions are marked outside that, as
    // clear_logged marks them, and their pixels there cleared blind or,
    // while the server makes the fills, when the pixels catch up (as
    // clear_logged leaves them); a catch-up would store nothing else.
    bool exact = true;
    for_each_span_outside(record_.left_out_, taken_all, record_.scratch_taken_,
                          [&](int, int, int, int, int) { exact = false; });
    if (exact) {
        const bool lag = fills_on_ && !whole_.empty();
        if (!lag && !store())
            return true;
        for (const ScreenRecord::Entry& e : record_.entries_) {
            if (!e.used)
                continue;
            if (lag) {
                const RECT b = base::clip(ScreenRecord::screen_box(e), w_, h_);
                if (!base::empty(b))
                    smudged_ = base::empty(smudged_) ? b : base::bounds(smudged_, b);
            } else if (e.colour != record_.log_bg_) {
                SurfaceFill::store_outside(*this, e.rgn, e.where, ink_);
            }
            if (e.colour != record_.log_bg_)
                SurfaceFill::mark_outside(*this, e.rgn, e.where);
        }
        unstored_ = lag;
        background_under();
        return true;
    }
    if (!store())
        return true;
    struct Sink final : SpanSink {
        Surface* s;
        void rows(int top, int bottom, const Span* sp, std::size_t n) override
        {
            for (std::size_t i = 0; i < n; ++i) {
                uint32_t* row = s->px_ + static_cast<std::ptrdiff_t>(top) * s->stride_;
                for (int y = top; y < bottom; ++y, row += s->stride_)
                    fill_pixels(row + sp[i].left, sp[i].right - sp[i].left, s->ink_);
                s->mark_rows(top, bottom, sp[i].left, sp[i].right);
            }
        }
    } sink;
    sink.s = this;
    struct Ctx {
        Sink* sink;
        const Region* clip;
    } ctx{&sink, &clip};
    try {
        record_.each_logged(
            [](void* c, const Region& pixels) {
                const Ctx& x = *static_cast<Ctx*>(c);
                sweep(pixels, *x.clip, Op::And, *x.sink);
            },
            &ctx, record_.scratch_all_);
    } catch (const std::bad_alloc&) {
        // Some regions stored, some not: the clear goes on by comparing,
        // within the rows' intervals, which hold every logged region.
        return false;
    }
    background_under();
    return true;
}

// Every pixel outside what the log leaves out holds the background ink_.
void Surface::background_under()
{
    record_.rows_stale_ = false;
    for (ScreenRecord::RowState& st : record_.rows_)
        st = ScreenRecord::RowState{ink_, 0, 0};
    record_.widen_rows(record_.left_out_.box);
    record_.log_restart_under(ink_);
}

// Whether all that `clip` takes from the screen is left out of the log.
bool Surface::taken_left_out(const Region& clip)
{
    ScreenRecord& rec = record_;
    if (!rec.log_valid_ || rec.left_out_.empty())
        return false;
    try {
        Region& all = rec.scratch_all_;
        Region& taken = rec.scratch_taken_;
        all.set_rect(0, 0, w_, h_);
        combine(taken, all, clip, Op::Diff);
        return taken_within_left_out(taken);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void Surface::fill_spans(int top, int bottom, const Span* spans, std::size_t n, uint32_t colour)
{
    if (n == 0)
        return;
    ink_ = colour;
    const RECT box = base::make_rect(spans[0].left, top, spans[n - 1].right, bottom);
    if (!store_unless_left_out(box))
        return;
    keep_log_within(box);
    uint32_t* row = px_ + static_cast<std::ptrdiff_t>(top) * stride_;
    for (int y = top; y < bottom; ++y, row += stride_)
        for (std::size_t i = 0; i < n; ++i)
            SurfaceFill::span(*this, row, y, spans[i].left, spans[i].right, colour);
}

// The screen filled whole with the colour the paint log says is behind
// every logged region: only those regions change, and they are stored
// and marked as they were painted, without reading a pixel.
void Surface::clear_logged(uint32_t colour)
{
    // While the server makes the fills, the clear is only noted: the
    // pixels lag behind it as they do behind a repaint, and whatever the
    // logged regions left in memory is cleared when they catch up.
    const bool lag = fills_on_ && record_.left_out_.empty() && !whole_.empty();
    if (lag) {
        for (const ScreenRecord::Entry& e : record_.entries_) {
            const RECT b = base::clip(ScreenRecord::screen_box(e), w_, h_);
            if (e.used && !base::empty(b))
                smudged_ = base::empty(smudged_) ? b : base::bounds(smudged_, b);
        }
        unstored_ = true;
    } else if (!store()) {
        return;
    }
    struct Ctx {
        Surface* s;
        uint32_t color;
        bool lag;
    } ctx{this, colour, lag};
    record_.redo_logged(
        [](void* c, const Region& rgn, const int* w) {
            const Ctx& x = *static_cast<Ctx*>(c);
            if (!x.lag)
                SurfaceFill::store_region(*x.s, rgn, w, x.color);
            if (x.s->fills_on_)
                x.s->note_region(rgn, w);
        },
        &ctx, damage_);
    record_.rows_stale_ = false;
    for (ScreenRecord::RowState& st : record_.rows_)
        st = ScreenRecord::RowState{colour, 0, 0};
    record_.log_restart(colour);
}

void Surface::keep_log_within(const RECT& box)
{
    if (record_.left_out_.empty() || !record_.left_out(box))
        record_.log_lost();
    else
        record_.fresh_rows();
}

void Surface::written(const RECT& r)
{
    const RECT c = base::clip(r, w_, h_);
    if (px_ && !base::empty(c) && record_.log_valid_ && record_.left_out(c)) {
        // A window's own drawing over the logged one (a dialog's caret or
        // text): the face's lagging pixels stay as they are, and the fills
        // go on, with these pixels among them.
        record_.widen_rows(c);
        damage_.add_box(c);
        note_pixels(c);
        return;
    }
    if (!store())
        return;
    if (base::empty(c)) {
        record_.log_lost();
        return;
    }
    keep_log_within(c);
    // Whatever was drawn there, those pixels may no longer hold their
    // row's background.
    record_.widen_rows(c);
    damage_.add_box(c);
    fills_broken();
}

void Surface::forget()
{
    store();
    fills_broken();
    record_.forget(w_);
}

void Surface::leave_out_of_log(const Region& r)
{
    for_each_span_within(
        r, taken_all, [&](int y0, int y1, int x0, int x1, int) { leave_out_of_log(base::make_rect(x0, y0, x1, y1)); });
}

void Surface::leave_out_of_log(const RECT& r)
{
    const RECT c = base::clip(r, w_, h_);
    // Asked at every paint while a window lies over the screen's: what is
    // left out already changes nothing, and needs no catch-up.
    if (base::empty(c) || (record_.log_valid_ && record_.left_out(c)))
        return;
    store();
    // Rows made again from the log from now on widen over it.
    record_.leave_out(c);
}

void Surface::show_again(const RECT& r)
{
    if (!store())
        return;
    damage_.add_box(base::clip(r, w_, h_));
    fills_broken();
}

void Surface::note_fill(int l, int t, int r, int b)
{
    if (!fills_whole_)
        return;
    if (!fills_.empty()) {
        SolidFill& last = fills_.back();
        if (last.colour == ink_ && last.r.left == l && last.r.right == r && last.r.bottom == t) {
            last.r.bottom = static_cast<int16_t>(b);
            return;
        }
    }
    if (fills_.size() >= kMaxFills) {
        // So many that the pixels go out cheaper.
        fills_broken();
        return;
    }
    try {
        fills_.push_back(SolidFill{base::make_rect(l, t, r, b), ink_});
    } catch (const std::bad_alloc&) {
        fills_broken();
    }
}

void Surface::note_pixels(const RECT& r)
{
    if (!fills_on_ || !fills_whole_)
        return;
    if (!fills_.empty()) {
        const SolidFill& last = fills_.back();
        // A caret blinks on and off in one place.
        if (last.pixels && last.r.left == r.left && last.r.top == r.top && last.r.right == r.right &&
            last.r.bottom == r.bottom)
            return;
    }
    if (fills_.size() >= kMaxFills) {
        fills_broken();
        return;
    }
    try {
        fills_.push_back(SolidFill{r, 0, true});
    } catch (const std::bad_alloc&) {
        fills_broken();
    }
}

void Surface::note_region(const Region& rgn, const int* where)
{
    for_each_span_within(rgn, where, [&](int y0, int y1, int x0, int x1, int) { note_fill(x0, y0, x1, y1); });
}

void Surface::keep_fills(bool on)
{
    // Pixels lag behind the log only while the fills go out.
    if (!on)
        store();
    fills_on_ = on;
    fills_.clear();
    fills_whole_ = on;
}

bool Surface::take_fills(std::vector<SolidFill>& out)
{
    out.clear();
    if (!fills_on_ || !fills_whole_)
        return false;
    out.swap(fills_);
    return true;
}

void Surface::take_damage(std::vector<RECT>& out)
{
    out.clear();
    fills_.clear();
    fills_whole_ = fills_on_;
    // Into the caller's storage, which it keeps from frame to frame, and
    // the damage emptied in place: a frame that presents costs no
    // allocation once the storage has grown to what frames mark.
    try {
        damage_.take(out);
    } catch (const std::bad_alloc&) {
        // Nothing is lost by showing too much: the whole screen, now in the
        // storage the caller has, or else kept for the next present.
        damage_.clear();
        out.clear();
        if (out.capacity() > 0)
            out.push_back(RECT{0, 0, w_, h_});
        else
            damage_.add_box(RECT{0, 0, w_, h_});
    }
}

std::vector<RECT> Surface::take_damage()
{
    std::vector<RECT> out;
    take_damage(out);
    return out;
}

void Surface::remember(bool on)
{
    store();
    // Whichever way: what was kept is not known to hold any more, either
    // because it is no longer kept up to date or because it was not.
    forget();
    record_.log_restart(record_.log_bg_);
    record_.log_valid_ = false;
    record_.remembers_ = on;
}

// What both starts share once the pixels are there: nothing known of the
// last screen, a black one.
void Surface::begin()
{
    unstored_ = false;
    smudged_ = RECT{};
    fills_.clear();
    fills_whole_ = fills_on_;
    damage_.clear();
    damage_.reserve();
    try {
        record_.restart(h_);
        whole_.set_rect(0, 0, w_, h_);
    } catch (const std::bad_alloc&) {
        whole_.clear();
        record_.drop();
        px_ = nullptr;
        n_ = 0;
        storage_.clear();
        w_ = h_ = 0;
        stride_ = 0;
        return;
    }
    if (!record_.remembers_)
        forget();
}

void Surface::start(int16_t w, int16_t h)
{
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    w_ = w;
    h_ = h;
    stride_ = w;
    provider_ = nullptr;
    try {
        storage_.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    } catch (const std::bad_alloc&) {
        storage_.clear();
        w_ = h_ = 0;
        stride_ = 0;
    }
    px_ = storage_.empty() ? nullptr : storage_.data();
    n_ = storage_.size();
    begin();
}

void Surface::start(int16_t w, int16_t h, ScreenMemoryProvider provider)
{
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    storage_.clear();
    storage_.shrink_to_fit();
    w_ = w;
    h_ = h;
    stride_ = w;
    px_ = nullptr;
    n_ = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    provider_ = provider;
    begin();
    if (!w_ || !h_) {
        provider_ = nullptr;
        n_ = 0;
        return;
    }
    // Black, as the log says, until the pixels are first needed; a screen
    // that keeps no log needs them from the start.
    if (record_.log_valid_ && record_.left_out_.empty())
        unstored_ = true;
    else
        take_memory();
}

// The memory of a screen that has none yet: the provider's, or else gdi's
// own, zeroed; false, the screen lost, when neither can be had.
bool Surface::take_memory()
{
    const ScreenMemoryProvider provider = provider_;
    provider_ = nullptr;
    const ScreenMemory m = provider ? provider(w_, h_) : ScreenMemory{};
    if (m.pixels && m.stride >= w_) {
        px_ = m.pixels;
        stride_ = m.stride;
        n_ = static_cast<std::size_t>(stride_) * static_cast<std::size_t>(h_ - 1) + w_;
        for (int y = 0; !m.fresh && y < h_; ++y)
            std::fill_n(px_ + static_cast<std::ptrdiff_t>(y) * stride_, w_, 0u);
        return true;
    }
    try {
        storage_.assign(static_cast<std::size_t>(w_) * static_cast<std::size_t>(h_), 0);
    } catch (const std::bad_alloc&) {
        lose_screen();
        return false;
    }
    px_ = storage_.data();
    stride_ = w_;
    n_ = storage_.size();
    return true;
}

void Surface::take_memory_now()
{
    if (!px_ && provider_)
        take_memory();
}

// A screen whose memory cannot be had: 0 x 0, knowing nothing, and what
// was last shown stays shown.
void Surface::lose_screen()
{
    record_.drop();
    storage_.clear();
    px_ = nullptr;
    n_ = 0;
    w_ = h_ = 0;
    stride_ = 0;
    unstored_ = false;
    smudged_ = RECT{};
    damage_.clear();
    fills_broken();
}

void Surface::start(int16_t w, int16_t h, uint32_t* pixels, int stride, bool fresh)
{
    if (w < 0 || h < 0 || !pixels || stride < w)
        w = h = 0, stride = 0;
    storage_.clear();
    storage_.shrink_to_fit();
    provider_ = nullptr;
    w_ = w;
    h_ = h;
    stride_ = stride;
    const std::size_t n = h > 0 ? static_cast<std::size_t>(stride) * static_cast<std::size_t>(h - 1) + w : 0;
    px_ = w && h ? pixels : nullptr;
    n_ = w && h ? n : 0;
    // Fresh memory is black already: writing it would only cost the start
    // the time of touching every page of it.
    for (int y = 0; !fresh && y < h; ++y)
        std::fill(pixels + static_cast<std::ptrdiff_t>(y) * stride,
                  pixels + static_cast<std::ptrdiff_t>(y) * stride + w, 0u);
    begin();
}

// The log's regions stored again over the pixels, in the order they were
// painted, outside what the log leaves out: outside them every pixel held
// the log's background when the pixels last caught up, and still does
// (the log gains regions while they lag, and loses none), and within what
// it leaves out no lagging fill wrote.  Nothing is allocated, so nothing
// fails.
void Surface::store_logged() const
{
    Surface& s = const_cast<Surface&>(*this);
    if (!px_ && !s.take_memory())
        return;
    unstored_ = false;
    // Clears the pixels did not follow: outside the regions logged since,
    // the screen holds the background, but for what the log leaves out.
    const int box[6] = {smudged_.left, smudged_.top, smudged_.right, smudged_.bottom, 0, 0};
    for_each_span_outside(whole_, box, record_.left_out_, [&](int y0, int y1, int x0, int x1, int) {
        for (int y = y0; y < y1; ++y)
            fill_pixels(px_ + static_cast<std::ptrdiff_t>(y) * stride_ + x0, x1 - x0, record_.log_bg_);
    });
    smudged_ = RECT{};
    const ScreenRecord::Entry* order[ScreenRecord::kEntries];
    int n = 0;
    for (const ScreenRecord::Entry& e : record_.entries_)
        if (e.used)
            order[n++] = &e;
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && order[j - 1]->seq > order[j]->seq; --j)
            std::swap(order[j - 1], order[j]);
    for (int i = 0; i < n; ++i)
        SurfaceFill::store_outside(s, order[i]->rgn, order[i]->where, order[i]->colour);
}

#ifdef QUENDRIK_SURFACE_CHECK
bool Surface::check(const uint32_t* before) const
{
    // The pixels lag only behind a log that knows them.
    if (unstored_ && !record_.log_valid_)
        return false;
    store();
    if (!record_.check(px_, stride_, w_, h_) || !damage_.check())
        return false;
    if (!before || !w_ || !h_)
        return true;
    // Every pixel that differs from what it was at the last take lies in
    // a rectangle of the damage.
    std::vector<uint8_t> covered(static_cast<std::size_t>(w_) * h_, 0);
    damage_.for_each([&](const RECT& r) {
        const RECT c = base::clip(r, w_, h_);
        for (int y = c.top; y < c.bottom; ++y)
            std::fill_n(covered.begin() + static_cast<std::ptrdiff_t>(y) * w_ + c.left, c.right - c.left, 1);
    });
    for (int y = 0; y < h_; ++y)
        for (int x = 0; x < w_; ++x) {
            const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(y) * stride_ + x;
            if (px_[i] != before[i] && !covered[static_cast<std::size_t>(y) * w_ + x])
                return false;
        }
    if (!fills_on_ || !fills_whole_)
        return true;
    // The fills, made in order over what was shown, give the pixels.
    std::vector<uint32_t> made(before, before + n_);
    for (const SolidFill& f : fills_) {
        const RECT c = base::clip(f.r, w_, h_);
        if (base::empty(c) || c.left != f.r.left || c.top != f.r.top || c.right != f.r.right || c.bottom != f.r.bottom)
            return false;
        for (int y = c.top; y < c.bottom; ++y) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y) * stride_ + c.left;
            if (f.pixels)
                std::copy_n(px_ + at, c.right - c.left, made.begin() + at);
            else
                std::fill_n(made.begin() + at, c.right - c.left, f.colour);
        }
    }
    for (int y = 0; y < h_; ++y)
        if (!std::equal(px_ + static_cast<std::ptrdiff_t>(y) * stride_,
                        px_ + static_cast<std::ptrdiff_t>(y) * stride_ + w_,
                        made.begin() + static_cast<std::ptrdiff_t>(y) * stride_))
            return false;
    return true;
}
#endif

namespace {
Surface g_screen;
}  // namespace

Surface& screen()
{
    return g_screen;
}

int16_t screen_width()
{
    return g_screen.width();
}

int16_t screen_height()
{
    return g_screen.height();
}

const uint32_t* screen_pixels()
{
    return g_screen.pixels();
}

const uint32_t* screen_memory()
{
    return g_screen.memory();
}

int screen_stride()
{
    return g_screen.stride();
}

bool screen_changed()
{
    return g_screen.changed();
}

void take_screen_damage(std::vector<RECT>& out)
{
    g_screen.take_damage(out);
}

void show_screen_again(const RECT& r)
{
    g_screen.show_again(r);
}

void leave_out_of_screen_log(const RECT& r)
{
    g_screen.leave_out_of_log(r);
}

void keep_screen_fills(bool on)
{
    g_screen.keep_fills(on);
}

bool take_screen_fills(std::vector<SolidFill>& out)
{
    return g_screen.take_fills(out);
}

void set_caching(bool on)
{
    kept_shapes().set_enabled(on);
    g_screen.remember(on);
}

bool caching()
{
    return g_screen.remembers();
}

void init_screen(int16_t w, int16_t h)
{
    g_screen.start(w, h);
}

void init_screen(int16_t w, int16_t h, uint32_t* pixels, int stride, bool fresh)
{
    g_screen.start(w, h, pixels, stride, fresh);
}

void init_screen(int16_t w, int16_t h, ScreenMemoryProvider provider)
{
    g_screen.start(w, h, provider);
}

void take_screen_memory()
{
    g_screen.take_memory_now();
}

}  // namespace gdi
