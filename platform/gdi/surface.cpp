// The screen framebuffer and what changed on it.  Two records: the spans
// that solid fills changed (most of a frame), kept per row; and the
// rectangles other drawing touched, in a short list: a new rectangle
// swallows or is swallowed by the ones it contains or lies in, two
// rectangles merge when their bounding box wastes no more area than they
// overlap, and past kMaxDirty the whole list collapses to its bounding
// box.  The driver copies what both cover.
#include <algorithm>
#include <new>

#include "gdi/gdi_internal.h"
#include "gdi/region.h"

namespace gdi {
namespace {

constexpr std::size_t kMaxDirty = 32;

long area(const RECT& r)
{
    return static_cast<long>(r.right - r.left) * (r.bottom - r.top);
}

RECT bounds(const RECT& a, const RECT& b)
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

long overlap(const RECT& a, const RECT& b)
{
    const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

bool worth_merging(const RECT& a, const RECT& b)
{
    // Touching or overlapping, and the bounding box adds no pixel that is
    // in neither: bbox area <= area(a) + area(b) - overlap.
    if (a.left > b.right || b.left > a.right || a.top > b.bottom || b.top > a.bottom)
        return false;
    return area(bounds(a, b)) <= area(a) + area(b) - overlap(a, b);
}

}  // namespace

void Surface::forget()
{
    rows_stale = false;
    log_valid = false;
    for (RowState& r : rows)
        r.lo = 0, r.hi = w;
}

void Surface::mark(const RECT& r)
{
    log_lost();
    RECT c{std::max<int16_t>(r.left, 0), std::max<int16_t>(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
    if (c.left >= c.right || c.top >= c.bottom)
        return;
    // Whatever was drawn there, those pixels may no longer hold their
    // row's background.
    for (int y = c.top; y < c.bottom && y < static_cast<int>(rows.size()); ++y) {
        RowState& st = rows[static_cast<std::size_t>(y)];
        if (st.lo >= st.hi)
            st.lo = c.left, st.hi = c.right;
        else
            st.lo = std::min(st.lo, c.left), st.hi = std::max(st.hi, c.right);
    }
    show_again(c);
}

void Surface::show_again(const RECT& r)
{
    RECT c{std::max<int16_t>(r.left, 0), std::max<int16_t>(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
    if (c.left >= c.right || c.top >= c.bottom)
        return;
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
        for (const RECT& d : dirty_rects)
            c = bounds(c, d);
        dirty_rects.clear();
    }
    try {
        dirty_rects.push_back(c);
    } catch (const std::bad_alloc&) {
        dirty_rects.clear();
    }
}

void Surface::take_dirty(std::vector<RECT>& out)
{
    flush_pending();
    out.clear();
    // Into the caller's storage, which it keeps from frame to frame, and
    // the list emptied in place: a frame that presents costs no allocation
    // once the storage has grown to what frames mark.
    try {
        out.reserve(dirty_rects.size() + dirty_spans.size());
        out.insert(out.end(), dirty_rects.begin(), dirty_rects.end());
        dirty_spans.take(out);
    } catch (const std::bad_alloc&) {
        // Nothing is lost by showing too much: the whole screen, now in the
        // storage the caller has, or else kept for the next present.
        dirty_spans.clear();
        out.clear();
        dirty_rects.clear();
        if (out.capacity() > 0)
            out.push_back(RECT{0, 0, w, h});
        else
            mark(RECT{0, 0, w, h});
        return;
    }
    dirty_rects.clear();
}

std::vector<RECT> Surface::take_dirty()
{
    std::vector<RECT> out;
    take_dirty(out);
    return out;
}

// ---- dirty spans ----

namespace {
// Past this many the list is folded into its bounding box.
constexpr std::size_t kMaxPieces = 4096;
}  // namespace

void DirtySpans::reset(int)
{
    pieces_.clear();
    pieces_.reserve(256);
}

void DirtySpans::add(int y0, int y1, int x0, int x1, long covered_px)
{
    if (y0 >= y1 || x0 >= x1)
        return;
    const long area = covered_px < 0 ? long{y1 - y0} * (x1 - x0) : covered_px;
    const std::size_t n = pieces_.size();
    // The rows being marked grow their rectangles before they come here
    // (Surface::mark_row); what arrives is joined only to the last one.
    if (n > 0 && join(pieces_.back(), y0, y1, x0, x1, area))
        return;
    if (n >= kMaxPieces) {
        RECT all{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1),
                 static_cast<int16_t>(y1)};
        for (const Piece& p : pieces_)
            all = RECT{std::min(all.left, p.r.left), std::min(all.top, p.r.top), std::max(all.right, p.r.right),
                       std::max(all.bottom, p.r.bottom)};
        pieces_.clear();
        pieces_.push_back(Piece{all, long{all.right - all.left} * (all.bottom - all.top)});
        return;
    }
    pieces_.push_back(Piece{
        RECT{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<int16_t>(x1), static_cast<int16_t>(y1)},
        area});
}

bool DirtySpans::join(Piece& p, int y0, int y1, int x0, int x1, long area)
{
    const bool below = p.r.bottom == y0 && p.r.left < x1 && x0 < p.r.right;
    const bool beside = p.r.top == y0 && p.r.bottom == y1 && p.r.left <= x1 && x0 <= p.r.right;
    if (!below && !beside)
        return false;
    const RECT u{static_cast<int16_t>(std::min<int>(p.r.left, x0)), p.r.top,
                 static_cast<int16_t>(std::max<int>(p.r.right, x1)), static_cast<int16_t>(y1)};
    const long covered = p.covered + area;
    if (long{u.right - u.left} * (u.bottom - u.top) * 16 > covered * 17)
        return false;
    p.r = u;
    p.covered = covered;
    return true;
}

void DirtySpans::append(const Piece* p, std::size_t n)
{
    if (pieces_.size() + n <= kMaxPieces) {
        try {
            pieces_.insert(pieces_.end(), p, p + n);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    // One at a time, which folds the list when it grows too long.
    for (std::size_t i = 0; i < n; ++i)
        add(p[i].r.top, p[i].r.bottom, p[i].r.left, p[i].r.right, p[i].covered);
}

void DirtySpans::take(std::vector<RECT>& out)
{
    out.reserve(out.size() + pieces_.size());
    for (const Piece& p : pieces_)
        out.push_back(p.r);
    pieces_.clear();
}

namespace {
class PaintLog {
public:
    struct Entry {
        Region rgn;
        int where[6] = {};
        uint32_t colour = 0;
        uint64_t seq = 0;
        uint32_t meets = 0;  // bit j: shares a pixel with entries[j]
        bool used = false;
        // The rectangles that mark it, made at its first mark.
        std::vector<DirtySpans::Piece> pieces;
        bool pieces_made = false;
    };
    static constexpr int kEntries = 8;
    static constexpr std::size_t kMaxSpans = std::size_t{1} << 15;
    Entry entries[kEntries];
    uint64_t next_seq = 1;

    Entry* find(const Region& rgn, const int (&where)[6])
    {
        for (Entry& e : entries)
            if (e.used && std::equal(where, where + 6, e.where) && e.rgn == rgn)
                return &e;
        return nullptr;
    }
    void clear()
    {
        for (Entry& e : entries) {
            e.used = false;
            e.meets = 0;
            e.rgn.clear();
            e.pieces.clear();
            e.pieces_made = false;
        }
    }
    int index(const Entry& e) const { return static_cast<int>(&e - entries); }
};

PaintLog& paint_log()
{
    static PaintLog log;
    return log;
}

RECT logged_box(const PaintLog::Entry& e)
{
    const int* w = e.where;
    const int l = std::max<int>(e.rgn.box.left, w[0]), t = std::max<int>(e.rgn.box.top, w[1]);
    const int r = std::min<int>(e.rgn.box.right, w[2]), b = std::min<int>(e.rgn.box.bottom, w[3]);
    if (l >= r || t >= b)
        return RECT{0, 0, 0, 0};
    return RECT{static_cast<int16_t>(l + w[4]), static_cast<int16_t>(t + w[5]), static_cast<int16_t>(r + w[4]),
                static_cast<int16_t>(b + w[5])};
}
// The pixels of a logged region on the screen.
void logged_pixels(const PaintLog::Entry& e, Region& out)
{
    Region clip;
    clip.set_rect(e.where[0], e.where[1], e.where[2], e.where[3]);
    combine(out, e.rgn, clip, Op::And);
    if (!out.offset(e.where[4], e.where[5]))
        out.set_rect(-32768, -32768, 32767, 32767);
}

// Whether two logged regions share a pixel, worked out once, when the
// later of them joins the log; when that cannot be known, they do.
bool meet(const PaintLog::Entry& a, const PaintLog::Entry& b)
{
    const RECT p = logged_box(a), q = logged_box(b);
    if (p.left >= q.right || q.left >= p.right || p.top >= q.bottom || q.top >= p.bottom)
        return false;
    try {
        Region pa, pb, both;
        logged_pixels(a, pa);
        logged_pixels(b, pb);
        combine(both, pa, pb, Op::And);
        return !both.empty();
    } catch (const std::bad_alloc&) {
        return true;
    }
}

bool overlap(const PaintLog::Entry& a, const PaintLog::Entry& b)
{
    return (a.meets >> paint_log().index(b)) & 1u;
}
}  // namespace

bool Surface::holds(const Region& rgn, const int (&where)[6], uint32_t colour) const
{
    if (!log_valid)
        return false;
    PaintLog& log = paint_log();
    const PaintLog::Entry* e = log.find(rgn, where);
    if (!e || e->colour != colour)
        return false;
    // What was painted after it may cover it, in another colour.
    for (const PaintLog::Entry& later : log.entries)
        if (later.used && later.seq > e->seq && later.colour != colour && overlap(later, *e))
            return false;
    return true;
}

bool Surface::changes_all(const Region& rgn, const int (&where)[6], uint32_t colour) const
{
    if (!log_valid)
        return false;
    PaintLog& log = paint_log();
    const PaintLog::Entry* e = log.find(rgn, where);
    if (!e || e->colour == colour)
        return false;
    for (const PaintLog::Entry& later : log.entries)
        if (later.used && later.seq > e->seq && later.colour == colour && overlap(later, *e))
            return false;
    return true;
}

void Surface::rows_from_log()
{
    rows_stale = false;
    for (RowState& st : rows)
        st = RowState{log_bg, 0, 0};
    for (const PaintLog::Entry& e : paint_log().entries) {
        if (!e.used || e.colour == log_bg)
            continue;
        for_each_span_within(e.rgn, e.where, [&](int y0, int y1, int x0, int x1, int) {
            y0 = std::max(y0, 0);
            y1 = std::min(y1, static_cast<int>(rows.size()));
            for (int y = y0; y < y1; ++y) {
                RowState& st = rows[static_cast<std::size_t>(y)];
                if (st.lo >= st.hi)
                    st.lo = static_cast<int16_t>(x0), st.hi = static_cast<int16_t>(x1);
                else
                    st.lo = static_cast<int16_t>(std::min<int>(st.lo, x0)),
                    st.hi = static_cast<int16_t>(std::max<int>(st.hi, x1));
            }
        });
    }
}

namespace {
void mark_pieces(Surface& s, const Region& rgn, const int* where, PaintLog::Entry* e);

// The log's entry for the region at `where`, made when it has none; nullptr
// when the log is lost, or is lost for want of room.
PaintLog::Entry* log_entry(Surface& s, const Region& rgn, const int (&where)[6])
{
    if (!s.log_valid)
        return nullptr;
    PaintLog& log = paint_log();
    PaintLog::Entry* e = log.find(rgn, where);
    if (!e) {
        for (PaintLog::Entry& free : log.entries)
            if (!free.used) {
                e = &free;
                break;
            }
        if (!e || rgn.spans.size() > PaintLog::kMaxSpans) {
            s.log_lost();
            return nullptr;
        }
        try {
            e->rgn.copy_from(rgn);
        } catch (const std::bad_alloc&) {
            e->rgn.clear();
            s.log_lost();
            return nullptr;
        }
        e->pieces.clear();
        e->pieces_made = false;
        std::copy(where, where + 6, e->where);
        e->used = true;
        e->meets = 0;
        const int i = log.index(*e);
        for (PaintLog::Entry& other : log.entries) {
            const int j = log.index(other);
            if (j != i && other.used && meet(*e, other)) {
                e->meets |= 1u << j;
                other.meets |= 1u << i;
            }
        }
    }
    return e;
}
}  // namespace

void Surface::log_fill(const Region& rgn, const int (&where)[6], uint32_t colour, bool mark)
{
    PaintLog::Entry* e = log_entry(*this, rgn, where);
    if (!e) {
        if (mark)
            mark_pieces(*this, rgn, where, nullptr);
        return;
    }
    e->colour = colour;
    e->seq = paint_log().next_seq++;
    if (mark)
        mark_pieces(*this, e->rgn, e->where, e);
}

void Surface::log_restart(uint32_t bg)
{
    fresh_rows();
    paint_log().clear();
    log_valid = true;
    log_bg = bg;
}

bool Surface::logged_clear_exact() const
{
    // A region painted in the background over one painted before in
    // another colour leaves pixels that a clear of the earlier one would
    // report without changing them.
    const PaintLog& log = paint_log();
    for (const PaintLog::Entry& dark : log.entries) {
        if (!dark.used || dark.colour != log_bg)
            continue;
        for (const PaintLog::Entry& lit : log.entries)
            if (lit.used && lit.colour != log_bg && lit.seq < dark.seq && overlap(lit, dark))
                return false;
    }
    return true;
}

void Surface::redo_logged(LoggedRegion f, void* ctx)
{
    for (PaintLog::Entry& e : paint_log().entries)
        if (e.used && e.colour != log_bg) {
            f(ctx, e.rgn, e.where);
            mark_pieces(*this, e.rgn, e.where, &e);
        }
}

namespace {
// Marks every pixel of the region at `where` as changed, by the rectangles
// its rows make one by one; a logged region keeps them for the next time.
void mark_pieces(Surface& surface, const Region& rgn, const int* where, PaintLog::Entry* e)
{
    DirtySpans& dirty_spans = surface.dirty_spans;
    if (e && e->pieces_made) {
        dirty_spans.append(e->pieces.data(), e->pieces.size());
        return;
    }
    // The region's rectangles joined among themselves only, so that they
    // come out the same wherever in a frame the region is painted again.
    static std::vector<DirtySpans::Piece> scratch;
    std::vector<DirtySpans::Piece>& pieces = e ? e->pieces : scratch;
    pieces.clear();
    bool kept = true;
    Surface::Joiner own;
    const auto out = [&](int y0, int y1, int x0, int x1, long covered) {
        if (!kept) {
            dirty_spans.add(y0, y1, x0, x1, covered);
            return;
        }
        if (!pieces.empty() && DirtySpans::join(pieces.back(), y0, y1, x0, x1, covered))
            return;
        try {
            pieces.push_back(DirtySpans::Piece{RECT{static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                                                    static_cast<int16_t>(x1), static_cast<int16_t>(y1)},
                                               covered});
        } catch (const std::bad_alloc&) {
            // What is not kept still has to be shown.
            for (const DirtySpans::Piece& p : pieces)
                dirty_spans.add(p.r.top, p.r.bottom, p.r.left, p.r.right, p.covered);
            dirty_spans.add(y0, y1, x0, x1, covered);
            pieces.clear();
            kept = false;
        }
    };
    for_each_span_within(rgn, where,
                         [&](int y0, int y1, int x0, int x1, int k) { own.join(y0, y1, x0, x1, k, out); });
    own.flush(out);
    if (kept)
        dirty_spans.append(pieces.data(), pieces.size());
    if (e)
        e->pieces_made = kept;
}
}  // namespace

Surface& screen()
{
    static Surface s;
    return s;
}

namespace {

void start_screen(Surface& s, int16_t h)
{
    // Nothing of the last screen's log or rows applies to this one.
    s.rows_stale = false;
    s.log_valid = false;
    s.dirty_rects.clear();
    s.joiner.reset();
    try {
        s.dirty_spans.reset(h);
        s.rows.assign(static_cast<std::size_t>(h), Surface::RowState{});
    } catch (const std::bad_alloc&) {
        s.rows.clear();
        s.px = PixelView{};
        s.storage.clear();
        s.w = s.h = 0;
        s.stride = 0;
        return;
    }
    // Black, as a new screen is: nothing to show until something is drawn.
    s.log_restart(0);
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
    start_screen(s, s.h);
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
    start_screen(s, s.h);
}

}  // namespace gdi
