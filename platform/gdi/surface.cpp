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
    const RECT c = base::clip(r, w, h);
    if (base::empty(c))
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
        std::vector<base::Piece> pieces;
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
    log_valid = remembers;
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
    if (e && e->pieces_made) {
        surface.damage.append(e->pieces.data(), e->pieces.size());
        return;
    }
    // The region's rectangles joined among themselves only, so that they
    // come out the same wherever in a frame the region is painted again.
    static base::Damage own;
    static std::vector<base::Piece> scratch;
    own.clear();
    for_each_span_within(rgn, where, [&](int y0, int y1, int x0, int x1, int k) { own.add(y0, y1, x0, x1, k); });
    std::vector<base::Piece>& pieces = e ? e->pieces : scratch;
    try {
        own.take_pieces(pieces);
    } catch (const std::bad_alloc&) {
        // What is not kept still has to be shown.
        pieces.clear();
        surface.damage.append(own);
        if (e)
            e->pieces_made = false;
        return;
    }
    surface.damage.append(pieces.data(), pieces.size());
    if (e)
        e->pieces_made = true;
}
}  // namespace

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
    paint_log().clear();
    s.remembers = on;
}

bool caching()
{
    return screen().remembers;
}

namespace {

void start_screen(Surface& s, int16_t h)
{
    // Nothing of the last screen's log or rows applies to this one.
    s.rows_stale = false;
    s.log_valid = false;
    s.damage.clear();
    s.damage.reserve();
    try {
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
    if (!s.remembers)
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
