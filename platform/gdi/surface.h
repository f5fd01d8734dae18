// The screen as the gdi modules draw on it: one class that owns the pixels,
// what is known of them without reading them (the row record and the paint
// log, screen_record.h) and what changed on them (the damage, base/damage.h).
// Drawing reaches it through a few verbs: a solid fill of a region, of a
// rectangle through a clip or of spans in a colour, which keeps the record
// and the log and marks only what changed, and "these pixels were written"
// for everything else.  Nothing else writes its state; user sees it through
// gdi/screen.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/damage.h"
#include "gdi/region.h"
#include "gdi/screen.h"
#include "gdi/screen_record.h"
#include "windows.h"

// check() is built where something calls it: the tests' builds and debug
// builds.
#if defined(QUENDRIK_CHECKS) || !defined(NDEBUG)
#define QUENDRIK_SURFACE_CHECK 1
#endif

namespace gdi {

class Surface {
public:
    int16_t width() const { return w_; }
    int16_t height() const { return h_; }
    int stride() const { return stride_; }  // pixels a row
    // The pixels, stored first when they lag behind the log (unstored()),
    // in memory taken first when the screen has none yet (null when none
    // can be had: the screen is 0 x 0 then).
    uint32_t* pixels() const
    {
        store();
        return px_;
    }
    // Where the pixels live, as they are: they may lag behind the log, or
    // have no memory yet (null).
    uint32_t* memory() const { return px_; }
    // From the first pixel to the last one of the last row.
    std::size_t extent() const { return n_; }
    // The pixels for reading, and for writing behind gdi's back (tests),
    // which forget() must follow.
    std::span<uint32_t> view() const
    {
        store();
        return {px_, n_};
    }
    // While the log is valid and the driver's server makes the fills
    // (keep_fills), a region repainted in a colour that changes all of it
    // outside what the log leaves out is logged, noted and marked only, as
    // is a clear of the logged regions: the pixels lag behind the log, and
    // whatever needs them first clears what the clears left (smudged_)
    // and stores the log's regions again, in the order they were painted,
    // but not within what the log leaves out.  Those pixels are a window's over
    // the painted one (a dialog), which no lagging fill touches: they stay
    // current, and drawing that lies within them (the dialog's own) needs
    // no catch-up.  What the log leaves out does not change while the
    // pixels lag.  Pages of fresh memory that nothing drew on stay
    // untouched, and a frame of the glow stores nothing.
    bool unstored() const { return unstored_; }
    // True with the pixels there to write.
    bool store() const
    {
        if (unstored_)
            store_logged();
        return px_ != nullptr;
    }
    // The pixels, for drawing that stays within `box`: stored first unless
    // all of box is what the log leaves out, whose pixels are current.
    uint32_t* pixels_within(const RECT& box) const
    {
        store_unless_left_out(box);
        return px_;
    }

    // A black screen of w x h in memory of its own, or over memory the caller
    // owns and keeps alive until the next start (`stride` pixels a row, >=
    // w).  Everything known of the last screen goes: the record, the log, the
    // damage and whatever the log left out.  A screen that cannot be had is
    // 0 x 0.  Memory the caller says is `fresh` already holds zero (black),
    // as a new shared segment does: it is not written at the start, and
    // nothing reads a pixel of it before a write stores one there.
    void start(int16_t w, int16_t h);
    void start(int16_t w, int16_t h, uint32_t* pixels, int stride, bool fresh = false);
    // A black screen of w x h whose memory comes from `provider` at the
    // first need of pixels (see gdi::init_screen): until then it has none
    // and is unstored(), every pixel black but where the log says.
    void start(int16_t w, int16_t h, ScreenMemoryProvider provider);
    bool has_memory() const { return px_ != nullptr; }
    // Its memory now, if it has none yet; the pixels still lag.
    void take_memory_now();
    // The record and the log kept (as the screen starts) or not.
    void remember(bool on);
    bool remembers() const { return record_.remembers_; }

    // ---- the verbs of drawing ----
    // The region `rgn` filled with `colour` within the box where[0..3] of its
    // coordinates, moved by where[4..5] onto the screen (which holds it):
    // logged, so that a repaint in the colour it holds costs nothing and one
    // in a colour none of its pixels holds is stored without reading.
    void fill_region(const Region& rgn, const int (&where)[6], uint32_t colour);
    // The pieces of `clip` (screen coordinates, within the screen) inside
    // [l, r) x [t, b) filled with `colour`.  Not logged: the log is lost
    // (unless it leaves out all of them), or the fill covers the whole
    // screen, which holds one colour then.
    void fill_rect(const Region& clip, int l, int t, int r, int b, uint32_t colour);
    // The region `rgn` at `where`, as fill_region, but through `clip`
    // (screen coordinates), which takes from the box of `where` (on the
    // screen) only `taken`, all of it an area the log leaves out (a window
    // over the one painted).  `moved` is the region where it is painted.
    // The log keeps what it knows: where it knows the pixels outside what
    // it leaves out, they are not read.  False, with nothing done, when
    // `taken` is not all left out: the caller then fills through the clip.
    bool fill_region_under(const Region& moved, const Region& rgn, const int (&where)[6], uint32_t colour,
                           const Region& clip, const Region& taken);
    // The same, tried first, without the clip: true when the log knows
    // every pixel of the region that the clip shows (what it leaves out
    // within the region's reach is just `taken`, or none of it is there)
    // and the fill is done; false, with nothing done, otherwise.
    bool fill_region_known(const Region& rgn, const int (&where)[6], uint32_t colour, const Region& taken);
    // Rows [top, bottom) filled in `colour` over the `n` spans, within the
    // screen (a band of a region swept through a clip).  Not logged, as
    // fill_rect.
    void fill_spans(int top, int bottom, const Span* spans, std::size_t n, uint32_t colour);
    // The pixels of `r` were written by other drawing: they are marked, and
    // nothing is known of them any more.  The log is lost, unless r lies
    // within what it leaves out; then the fills keep going, with r among
    // them as pixels to copy (SolidFill::pixels).
    void written(const RECT& r);
    // Pixels written behind gdi's back (by a test, or by whoever shares the
    // memory): nothing is known of any of them any more.  Not marked.
    void forget();
    // The log leaves `r` out from now until the screen is one colour again:
    // writes within it keep the log, which answers nothing for a region
    // that meets it.
    void leave_out_of_log(const RECT& r);
    void leave_out_of_log(const Region& r);

    // ---- what changed ----
    // Unchanged pixels the driver must send again.
    void show_again(const RECT& r);
    bool changed() const { return !damage_.empty(); }
    // The changed rectangles into `out` (emptied first), whose storage is
    // reused; the damage is emptied.
    void take_damage(std::vector<RECT>& out);
    std::vector<RECT> take_damage();
    // The solid fills that made every change since the damage was last
    // taken, kept while `keep_fills` is on (see gdi/screen.h).
    void keep_fills(bool on);
    bool take_fills(std::vector<SolidFill>& out);

    // What tests look at.
    bool log_valid() const { return record_.log_valid_; }
    bool rows_stale() const { return record_.rows_stale_; }
    const std::vector<ScreenRecord::RowState>& rows() const { return record_.rows_; }
#ifdef QUENDRIK_SURFACE_CHECK
    // The invariant against the pixels: every row holds its recorded colour
    // outside its interval; while the log is valid, replaying it over its
    // background gives exactly the pixels outside what it leaves out; the
    // damage keeps its own invariant and, given the pixels as they were
    // when it was last taken (`before`, extent() of them, or nullptr),
    // covers every pixel that differs from them.
    bool check(const uint32_t* before = nullptr) const;
#endif

private:
    friend struct SurfaceFill;
    // A changed run of row y within the surface, which now holds ink_.
    void mark_row(int y, int x0, int x1)
    {
        damage_.add_row(y, x0, x1);
        if (fills_on_)
            note_fill(x0, y, x1, y + 1);
    }
    // Rows [y0, y1) changed in the same run, as a band of a region does:
    // marked once for all of them.  `slot` as for base::Damage::add.
    void mark_rows(int y0, int y1, int x0, int x1, int slot = -1)
    {
        damage_.add(y0, y1, x0, x1, slot);
        if (fills_on_)
            note_fill(x0, y0, x1, y1);
    }
    // The fill of [l, r) x [t, b) in ink_, joined to the last when it
    // continues it downwards.
    void note_fill(int l, int t, int r, int b);
    // Every pixel of the region at `where` now holds ink_.
    void note_region(const Region& rgn, const int* where);
    // Other drawing wrote `r`, within what the log leaves out.
    void note_pixels(const RECT& r);
    // Something other than a solid fill changed pixels.
    void fills_broken()
    {
        fills_whole_ = false;
        fills_.clear();
    }
    void begin();
    void store_logged() const;
    // True with the pixels there to write within `box`: stored first
    // unless all of box is what the log leaves out, whose pixels are
    // current.
    bool store_unless_left_out(const RECT& box) const
    {
        if (unstored_ && (!px_ || !record_.left_out(box)))
            return store();
        return px_ != nullptr;
    }
    // Whether the region at `where`, through a clip that takes `taken`
    // from it, shows exactly its pixels outside what the log leaves out.
    bool takes_left_out(const Region& rgn, const int (&where)[6], const Region& taken) const;
    bool take_memory();
    void lose_screen();
    // Writes within `box` follow: the log is lost, unless it leaves all of
    // box out.
    void keep_log_within(const RECT& box);
    void clear_logged(uint32_t colour);
    bool taken_left_out(const Region& clip);
    bool taken_within_left_out(const Region& taken) const;
    bool clear_logged_under(const Region& clip);
    void background_under();

    int16_t w_ = 0, h_ = 0;
    int stride_ = 0;
    uint32_t* px_ = nullptr;
    std::size_t n_ = 0;
    std::vector<uint32_t> storage_;  // the pixels when gdi owns the memory
    // Where the memory comes from while the screen has none yet.
    ScreenMemoryProvider provider_ = nullptr;
    ScreenRecord record_;
    base::Damage damage_;
    // The solid fills since the last take, while they are all that
    // changed, in the colour each verb stores (ink_).
    std::vector<SolidFill> fills_;
    bool fills_on_ = false, fills_whole_ = true;
    // The pixels lag behind the log (see unstored()); set and cleared
    // only with every pixel of the screen known to the log.
    mutable bool unstored_ = false;
    // While they lag, the pixels of this box may still hold what regions
    // cleared since the last catch-up left there (see clear_logged), but
    // for what the log leaves out.
    mutable RECT smudged_{};
    // All of the screen, made at the start, so that a catch-up clears the
    // box outside what the log leaves out without allocating.
    Region whole_;
    uint32_t ink_ = 0;
    static constexpr std::size_t kMaxFills = std::size_t{1} << 16;
};

// The one screen.
Surface& screen();

}  // namespace gdi
