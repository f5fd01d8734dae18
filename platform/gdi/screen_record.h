// What gdi knows the screen holds without reading it: the row record and
// the paint log.  Both are caches of the pixels, kept up to date by the
// solid fills that draw.cpp makes, and dropped by any other write; check()
// holds them against the pixels, as Region::check holds a region to its
// band invariant.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/damage.h"
#include "gdi/region.h"

namespace gdi {

class Surface;
struct SurfaceFill;

// Only the screen (gdi/surface.h) keeps one, and only it reads and writes
// what the record holds.
class ScreenRecord {
public:
    // The row record: every pixel of a row outside [lo, hi) holds bg (none
    // is outside when lo >= hi, and the whole row holds bg).  A solid fill
    // of bg then touches only [lo, hi), so the clear of a black screen
    // costs the face's rows, not the screen's.
    struct RowState {
        uint32_t bg = 0;
        int16_t lo = 0, hi = 0;
    };

private:
    friend class Surface;
    friend struct SurfaceFill;

    std::vector<RowState> rows_;
    // Whether the record and the log are kept at all (see set_caching):
    // without them every fill compares the pixels it covers.
    bool remembers_ = true;

    // The paint log: what the screen holds, as the solid fills of regions
    // that made it since it was last all one colour (`log_bg_`).  Each
    // logged region, moved and cut as it was painted, holds the colour it
    // was painted last, where no region logged after it covers it, and
    // every other pixel holds log_bg_, but for those it leaves out
    // (`left_out_`, screen coordinates), which hold anything.  While that
    // is known a region repainted in the colour it holds costs nothing, and
    // a clear of the screen stores the logged regions instead of comparing
    // rows.  Any other write outside what it leaves out loses it until the
    // screen is all one colour again.
    bool log_valid_ = true;
    uint32_t log_bg_ = 0;
    Region left_out_;
    // A region filled on the log's word alone leaves `rows_` behind; they
    // are made again from the log before anything reads them.
    bool rows_stale_ = false;

    // A new screen of h rows, all black; throws std::bad_alloc.
    void restart(int h);
    // Nothing of a screen of h rows: no rows, no log.
    void drop();
    // Pixels written without a mark: nothing is known of any row of a
    // screen `w` wide any more, and the log is lost.
    void forget(int w);
    void fresh_rows()
    {
        if (rows_stale_)
            rows_from_log();
    }
    void rows_from_log();
    void log_lost()
    {
        fresh_rows();
        log_valid_ = false;
        left_out_.clear();
    }
    // The pixels of `r` (within a screen `w` wide) may hold anything now.
    void widen_rows(const RECT& r);
    // Whether every pixel of `r` is one the log leaves out.
    bool left_out(const RECT& r) const;
    // The log leaves `r` out too (or is lost, when that cannot be kept).
    void leave_out(const RECT& r);
    // Every pixel of the region at `where` {l, t, r, b, dx, dy} holds
    // `colour` (with `beyond`, every one that the log does not leave out).
    bool holds(const Region& rgn, const int (&where)[6], uint32_t colour, bool beyond = false) const;
    // Every pixel of it holds another colour than `colour` (as for holds).
    bool changes_all(const Region& rgn, const int (&where)[6], uint32_t colour, bool beyond = false) const;
    // The region at `where` was filled with `colour`.  With `marks`, every
    // pixel of it changed, and it is marked there by the rectangles its
    // rows make, which a logged region keeps for when it is painted again.
    void log_fill(const Region& rgn, const int (&where)[6], uint32_t colour, base::Damage* marks);
    // The region at `where`, which the log does not hold, entered in it as
    // if it had been painted in log_bg_ before everything the log holds: a
    // true statement while the log is valid (outside what it leaves out,
    // of which it says nothing), which lets holds() and changes_all()
    // answer for its first paint.  False, with the log as it was, when it
    // is not valid, has no free entry or cannot copy the region.
    bool log_first(const Region& rgn, const int (&where)[6]);
    void log_restart(uint32_t bg);  // every pixel now holds bg
    // Every pixel but those left out now holds bg, and they stay left out.
    void log_restart_under(uint32_t bg);
    // A clear that stores and marks the logged regions reports no pixel
    // it does not change.
    bool logged_clear_exact(bool beyond = false) const;
    // The pixels of each logged region whose colour is not log_bg_, on the
    // screen, for f to store again.
    using LoggedPixels = void (*)(void* ctx, const Region& pixels);
    void each_logged(LoggedPixels f, void* ctx, Region& scratch) const;
    // Calls f for each logged region whose colour is not log_bg_, to store
    // it again, and marks it in `marks`.
    using LoggedRegion = void (*)(void* ctx, const Region& rgn, const int* where);
    void redo_logged(LoggedRegion f, void* ctx, base::Damage& marks);

    // The invariant, against the pixels of a screen w x h (`stride` a row):
    // every row holds its colour outside its interval (or would, made
    // again from the log); the screen is what the log says, outside what
    // it leaves out; the logged regions keep the band invariant, know which
    // others they meet, and their kept rectangles mark every pixel of them
    // by the join rule; nothing is kept while the screen remembers nothing.
    bool check(const uint32_t* px, int stride, int w, int h) const;

    struct Entry {
        Region rgn;
        int where[6] = {};
        uint32_t colour = 0;
        uint64_t seq = 0;
        uint32_t meets = 0;  // bit j: shares a pixel with entries_[j]
        bool used = false;
        // The rectangles that mark it, made at its first mark.
        std::vector<base::Piece> pieces;
        bool pieces_made = false;
        // Those that mark it outside what the log leaves out, while that
        // is `outside_of` (made while it is not empty).
        std::vector<base::Piece> pieces_out;
        Region outside_of;
    };
    // Where a logged region lies on the screen, as a box.
    static RECT screen_box(const Entry& e);
    static constexpr int kEntries = 8;
    static constexpr std::size_t kMaxSpans = std::size_t{1} << 15;

    Entry* find(const Region& rgn, const int (&where)[6]);
    const Entry* find(const Region& rgn, const int (&where)[6]) const;
    Entry* enter(const Region& rgn, const int (&where)[6]);
    Entry* entry_for(const Region& rgn, const int (&where)[6]);
    void clear_log();
    int index(const Entry& e) const { return static_cast<int>(&e - entries_); }
    bool overlap(const Entry& a, const Entry& b) const { return (a.meets >> index(b)) & 1u; }
    void mark_pieces(base::Damage& marks, const Region& rgn, const int* where, Entry* e);
    // Marks every pixel of the logged region outside what the log leaves
    // out, by rectangles it keeps for the next time while that stays.
    void mark_outside(base::Damage& marks, Entry& e);

    Entry entries_[kEntries];
    uint64_t next_seq_ = 1;
    // What mark_pieces works in, kept from call to call.
    base::Damage own_;
    std::vector<base::Piece> scratch_;
    Region scratch_all_, scratch_taken_;
};

}  // namespace gdi
