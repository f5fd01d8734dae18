// The row record and the paint log (see screen_record.h).
#include "gdi/screen_record.h"

#include <algorithm>
#include <new>

#include "base/rect.h"

namespace gdi {
namespace {

// Where the logged region lies on the screen, as a box.
template <class Entry> RECT logged_box(const Entry& e)
{
    const int* w = e.where;
    const int l = std::max<int>(e.rgn.box.left, w[0]), t = std::max<int>(e.rgn.box.top, w[1]);
    const int r = std::min<int>(e.rgn.box.right, w[2]), b = std::min<int>(e.rgn.box.bottom, w[3]);
    if (l >= r || t >= b)
        return RECT{0, 0, 0, 0};
    return base::make_rect(l + w[4], t + w[5], r + w[4], b + w[5]);
}

// The pixels of a logged region on the screen.
template <class Entry> void logged_pixels(const Entry& e, Region& out)
{
    Region clip;
    clip.set_rect(e.where[0], e.where[1], e.where[2], e.where[3]);
    combine(out, e.rgn, clip, Op::And);
    if (!out.offset(e.where[4], e.where[5]))
        out.set_rect(-32768, -32768, 32767, 32767);
}

// Whether two logged regions share a pixel, worked out once, when the
// later of them joins the log; when that cannot be known, they do.
template <class Entry> bool meet(const Entry& a, const Entry& b)
{
    if (!base::meet(logged_box(a), logged_box(b)))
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

void widen(ScreenRecord::RowState& st, int x0, int x1)
{
    if (st.lo >= st.hi)
        st.lo = static_cast<int16_t>(x0), st.hi = static_cast<int16_t>(x1);
    else
        st.lo = static_cast<int16_t>(std::min<int>(st.lo, x0)), st.hi = static_cast<int16_t>(std::max<int>(st.hi, x1));
}

}  // namespace

void ScreenRecord::restart(int h)
{
    // Nothing of the last screen's log or rows applies to this one.
    rows_stale_ = false;
    log_valid_ = false;
    rows_.assign(static_cast<std::size_t>(h), RowState{});
    // Black, as a new screen is.
    log_restart(0);
}

void ScreenRecord::drop()
{
    rows_.clear();
    rows_stale_ = false;
    log_valid_ = false;
    clear_log();
    left_out_.clear();
}

void ScreenRecord::forget(int w)
{
    rows_stale_ = false;
    log_valid_ = false;
    left_out_.clear();
    for (RowState& r : rows_)
        r.lo = 0, r.hi = static_cast<int16_t>(w);
}

ScreenRecord::Entry* ScreenRecord::find(const Region& rgn, const int (&where)[6])
{
    for (Entry& e : entries_)
        if (e.used && std::equal(where, where + 6, e.where) && e.rgn == rgn)
            return &e;
    return nullptr;
}

const ScreenRecord::Entry* ScreenRecord::find(const Region& rgn, const int (&where)[6]) const
{
    return const_cast<ScreenRecord*>(this)->find(rgn, where);
}

void ScreenRecord::clear_log()
{
    for (Entry& e : entries_) {
        e.used = false;
        e.meets = 0;
        e.rgn.clear();
        e.pieces.clear();
        e.pieces_made = false;
        e.pieces_out.clear();
        e.outside_of.clear();
    }
}

RECT ScreenRecord::screen_box(const Entry& e)
{
    return logged_box(e);
}

bool ScreenRecord::holds(const Region& rgn, const int (&where)[6], uint32_t colour, bool beyond) const
{
    if (!log_valid_)
        return false;
    const Entry* e = find(rgn, where);
    if (!e || e->colour != colour || (!beyond && !left_out_.empty() && left_out_.touches(logged_box(*e))))
        return false;
    // What was painted after it may cover it, in another colour.
    for (const Entry& later : entries_)
        if (later.used && later.seq > e->seq && later.colour != colour && overlap(later, *e))
            return false;
    return true;
}

bool ScreenRecord::changes_all(const Region& rgn, const int (&where)[6], uint32_t colour, bool beyond) const
{
    if (!log_valid_)
        return false;
    const Entry* e = find(rgn, where);
    if (!e || e->colour == colour || (!beyond && !left_out_.empty() && left_out_.touches(logged_box(*e))))
        return false;
    for (const Entry& later : entries_)
        if (later.used && later.seq > e->seq && later.colour == colour && overlap(later, *e))
            return false;
    return true;
}

void ScreenRecord::rows_from_log()
{
    rows_stale_ = false;
    for (RowState& st : rows_)
        st = RowState{log_bg_, 0, 0};
    for (const Entry& e : entries_) {
        if (!e.used || e.colour == log_bg_)
            continue;
        for_each_span_within(e.rgn, e.where, [&](int y0, int y1, int x0, int x1, int) {
            y0 = std::max(y0, 0);
            y1 = std::min(y1, static_cast<int>(rows_.size()));
            for (int y = y0; y < y1; ++y)
                widen(rows_[static_cast<std::size_t>(y)], x0, x1);
        });
    }
    // What the log leaves out may hold anything.
    if (!left_out_.empty())
        widen_rows(left_out_.box);
}

void ScreenRecord::widen_rows(const RECT& r)
{
    const int y1 = std::min<int>(r.bottom, static_cast<int>(rows_.size()));
    for (int y = std::max<int>(r.top, 0); y < y1; ++y)
        widen(rows_[static_cast<std::size_t>(y)], r.left, r.right);
}

bool ScreenRecord::left_out(const RECT& r) const
{
    if (left_out_.empty() || base::empty(r))
        return false;
    const RECT& b = left_out_.box;
    if (r.left < b.left || r.top < b.top || r.right > b.right || r.bottom > b.bottom)
        return false;
    if (left_out_.kind() == SIMPLEREGION)
        return true;
    try {
        Region rr, rest;
        rr.set_rect(r.left, r.top, r.right, r.bottom);
        combine(rest, rr, left_out_, Op::Diff);
        return rest.empty();
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void ScreenRecord::leave_out(const RECT& r)
{
    // Asked again and again while a window lies over the screen's: once
    // is enough.
    if (!log_valid_ || base::empty(r) || left_out(r))
        return;
    try {
        Region rr;
        rr.set_rect(r.left, r.top, r.right, r.bottom);
        combine(left_out_, left_out_, rr, Op::Or);
    } catch (const std::bad_alloc&) {
        // What cannot be left out is not known either.
        left_out_.clear();
        log_lost();
    }
}

// A new entry for the region at `where`, in a free slot, with which others
// it meets; nullptr, with the log as it was, when there is no room.
ScreenRecord::Entry* ScreenRecord::enter(const Region& rgn, const int (&where)[6])
{
    if (rgn.spans.size() > kMaxSpans)
        return nullptr;
    Entry* e = nullptr;
    for (Entry& free : entries_)
        if (!free.used) {
            e = &free;
            break;
        }
    if (!e)
        return nullptr;
    try {
        e->rgn.copy_from(rgn);
    } catch (const std::bad_alloc&) {
        e->rgn.clear();
        return nullptr;
    }
    e->pieces.clear();
    e->pieces_made = false;
    e->pieces_out.clear();
    e->outside_of.clear();
    std::copy(where, where + 6, e->where);
    e->used = true;
    e->meets = 0;
    const int i = index(*e);
    for (Entry& other : entries_) {
        const int j = index(other);
        if (j != i && other.used && meet(*e, other)) {
            e->meets |= 1u << j;
            other.meets |= 1u << i;
        }
    }
    return e;
}

// The log's entry for the region at `where`, made when it has none; nullptr
// when the log is lost, or is lost for want of room.
ScreenRecord::Entry* ScreenRecord::entry_for(const Region& rgn, const int (&where)[6])
{
    if (!log_valid_)
        return nullptr;
    if (Entry* e = find(rgn, where))
        return e;
    Entry* e = enter(rgn, where);
    if (!e)
        log_lost();
    return e;
}

void ScreenRecord::log_fill(const Region& rgn, const int (&where)[6], uint32_t colour, base::Damage* marks)
{
    Entry* e = entry_for(rgn, where);
    if (!e) {
        if (marks)
            mark_pieces(*marks, rgn, where, nullptr);
        return;
    }
    e->colour = colour;
    e->seq = next_seq_++;
    if (marks)
        mark_pieces(*marks, e->rgn, e->where, e);
}

bool ScreenRecord::log_first(const Region& rgn, const int (&where)[6])
{
    // What the log leaves out it says nothing of, so a region entered in
    // the background says nothing there either.
    if (!log_valid_ || find(rgn, where))
        return false;
    Entry* e = enter(rgn, where);
    if (!e)
        return false;
    // The lowest number of all: painted before every region logged.
    uint64_t lowest = next_seq_;
    for (const Entry& other : entries_)
        if (other.used && &other != e)
            lowest = std::min(lowest, other.seq);
    if (lowest <= 1) {
        for (Entry& other : entries_)
            if (other.used && &other != e)
                ++other.seq;
        ++next_seq_;
        lowest = 2;
    }
    e->colour = log_bg_;
    e->seq = lowest - 1;
    return true;
}

void ScreenRecord::log_restart(uint32_t bg)
{
    fresh_rows();
    clear_log();
    left_out_.clear();
    log_valid_ = remembers_;
    log_bg_ = bg;
}

void ScreenRecord::log_restart_under(uint32_t bg)
{
    fresh_rows();
    clear_log();
    log_valid_ = remembers_;
    log_bg_ = bg;
    if (!log_valid_)
        left_out_.clear();
}

bool ScreenRecord::logged_clear_exact(bool beyond) const
{
    // What the log leaves out is not known to hold the background (with
    // `beyond`, the clear does not reach it).
    if (!beyond && !left_out_.empty())
        return false;
    // A region painted in the background over one painted before in
    // another colour leaves pixels that a clear of the earlier one would
    // report without changing them.
    for (const Entry& dark : entries_) {
        if (!dark.used || dark.colour != log_bg_)
            continue;
        for (const Entry& lit : entries_)
            if (lit.used && lit.colour != log_bg_ && lit.seq < dark.seq && overlap(lit, dark))
                return false;
    }
    return true;
}

void ScreenRecord::each_logged(LoggedPixels f, void* ctx, Region& scratch) const
{
    for (const Entry& e : entries_)
        if (e.used && e.colour != log_bg_) {
            logged_pixels(e, scratch);
            f(ctx, scratch);
        }
}

void ScreenRecord::redo_logged(LoggedRegion f, void* ctx, base::Damage& marks)
{
    for (Entry& e : entries_)
        if (e.used && e.colour != log_bg_) {
            f(ctx, e.rgn, e.where);
            mark_pieces(marks, e.rgn, e.where, &e);
        }
}

// Marks every pixel of the region at `where` as changed, by the rectangles
// its rows make one by one; a logged region keeps them for the next time.
void ScreenRecord::mark_pieces(base::Damage& marks, const Region& rgn, const int* where, Entry* e)
{
    if (e && e->pieces_made) {
        marks.append(e->pieces.data(), e->pieces.size());
        return;
    }
    // The region's rectangles joined among themselves only, so that they
    // come out the same wherever in a frame the region is painted again.
    base::Damage& own = own_;
    own.clear();
    for_each_span_within(rgn, where, [&](int y0, int y1, int x0, int x1, int k) { own.add(y0, y1, x0, x1, k); });
    std::vector<base::Piece>& pieces = e ? e->pieces : scratch_;
    try {
        own.take_pieces(pieces);
    } catch (const std::bad_alloc&) {
        // What is not kept still has to be shown.
        pieces.clear();
        marks.append(own);
        if (e)
            e->pieces_made = false;
        return;
    }
    marks.append(pieces.data(), pieces.size());
    if (e)
        e->pieces_made = true;
}

void ScreenRecord::mark_outside(base::Damage& marks, Entry& e)
{
    if (!e.outside_of.empty() && e.outside_of == left_out_) {
        marks.append(e.pieces_out.data(), e.pieces_out.size());
        return;
    }
    base::Damage& own = own_;
    own.clear();
    for_each_span_outside(e.rgn, e.where, left_out_,
                          [&](int y0, int y1, int x0, int x1, int k) { own.add(y0, y1, x0, x1, k); });
    e.outside_of.clear();
    try {
        own.take_pieces(e.pieces_out);
    } catch (const std::bad_alloc&) {
        // What is not kept still has to be shown.
        e.pieces_out.clear();
        marks.append(own);
        return;
    }
    marks.append(e.pieces_out.data(), e.pieces_out.size());
    try {
        e.outside_of.copy_from(left_out_);
    } catch (const std::bad_alloc&) {
        e.outside_of.clear();  // made again the next time
    }
}

bool ScreenRecord::check(const uint32_t* px, int stride, int w, int h) const
{
    if (rows_.size() != static_cast<std::size_t>(h) || (!remembers_ && (log_valid_ || rows_stale_)))
        return false;
    if (rows_stale_ && !log_valid_)
        return false;
    if (!left_out_.empty() && (!log_valid_ || !left_out_.check()))
        return false;
    // The log: its entries, and the screen it says.
    std::vector<const Entry*> order;
    for (const Entry& e : entries_) {
        if (!e.used) {
            if (e.meets || e.pieces_made || !e.rgn.empty())
                return false;
            continue;
        }
        if (!e.rgn.check() || e.seq == 0 || e.seq >= next_seq_)
            return false;
        order.push_back(&e);
    }
    if (!remembers_ && !order.empty())
        return false;
    for (const Entry* a : order)
        for (const Entry* b : order)
            if (a != b && (a->seq == b->seq || overlap(*a, *b) != meet(*a, *b) || overlap(*a, *b) != overlap(*b, *a)))
                return false;
    for (const Entry& e : entries_)
        for (const Entry& other : entries_)
            if (!other.used && overlap(e, other))
                return false;
    std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->seq < b->seq; });
    const auto inside = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h; };
    std::vector<uint8_t> marked;
    for (const Entry* e : order) {
        if (!e->pieces_made)
            continue;
        // Its rectangles keep the rule and mark every one of its pixels.
        marked.assign(static_cast<std::size_t>(w) * h, 0);
        long covered = 0, pixels = 0;
        for (const base::Piece& p : e->pieces) {
            if (base::empty(p.r) || p.covered <= 0 || p.covered > base::area(p.r) ||
                !base::within_a_sixteenth(base::area(p.r), p.covered))
                return false;
            covered += p.covered;
            for (int y = p.r.top; y < p.r.bottom; ++y)
                for (int x = p.r.left; x < p.r.right; ++x)
                    if (inside(x, y))
                        marked[static_cast<std::size_t>(y) * w + x] = 1;
        }
        bool all = true;
        for_each_span_within(e->rgn, e->where, [&](int y0, int y1, int x0, int x1, int) {
            pixels += long{y1 - y0} * (x1 - x0);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x)
                    all = all && inside(x, y) && marked[static_cast<std::size_t>(y) * w + x];
        });
        if (!all || covered > pixels)
            return false;
    }
    if (log_valid_) {
        std::vector<uint32_t> want(static_cast<std::size_t>(w) * h, log_bg_);
        for (const Entry* e : order) {
            bool within = true;
            for_each_span_within(e->rgn, e->where, [&](int y0, int y1, int x0, int x1, int) {
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        within = within && inside(x, y);
                        if (inside(x, y))
                            want[static_cast<std::size_t>(y) * w + x] = e->colour;
                    }
            });
            if (!within)
                return false;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (px[static_cast<std::ptrdiff_t>(y) * stride + x] != want[static_cast<std::size_t>(y) * w + x] &&
                    !left_out_.contains(x, y))
                    return false;
    }
    // The rows, as they are or as the log would make them again.
    std::vector<RowState> made;
    const std::vector<RowState>* held = &rows_;
    if (rows_stale_) {
        ScreenRecord again = *this;
        again.rows_from_log();
        made = std::move(again.rows_);
        held = &made;
    }
    for (int y = 0; y < h; ++y) {
        const RowState& st = (*held)[static_cast<std::size_t>(y)];
        if (!remembers_ && (st.lo > 0 || st.hi < w))
            return false;
        if (st.lo < st.hi && (st.lo < 0 || st.hi > w))
            return false;
        const uint32_t* row = px + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < w; ++x)
            if ((st.lo >= st.hi || x < st.lo || x >= st.hi) && row[x] != st.bg)
                return false;
    }
    return true;
}

}  // namespace gdi
