// What changed on a screen, as rectangles to send, and the one rule by
// which changed pixels are joined into rectangles.  A request to show a
// rectangle costs about as much as a few dozen pixels, so rectangles that
// touch are joined while that sends little that did not change: the join
// rule below.  gdi's screen gathers what each frame changed here; the x11
// driver joins the pixels it finds changed by the same rule.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "base/rect.h"

namespace base {

// A rectangle standing for `covered` changed pixels within it; the rest of
// it is sent although it did not change.
struct Piece {
    RECT r;
    long covered;
};

// The join rule: a rectangle may send at most a sixteenth more pixels than
// the changed ones it stands for.
constexpr bool within_a_sixteenth(long area, long covered)
{
    return area * 16 <= covered * 17;
}

// Joins b into a when they touch and their bounding box keeps the rule;
// false leaves a as it was.  A pixel where they overlap may stand in both,
// so the joined piece stands for the two less their overlap, or for the
// larger of the two when that is more: never for more pixels than it
// holds, which is what keeps every rectangle within the rule.
inline bool join(Piece& a, const Piece& b)
{
    if (!touch(a.r, b.r))
        return false;
    const RECT u = bounds(a.r, b.r);
    const long covered = std::max({a.covered + b.covered - overlap(a.r, b.r), a.covered, b.covered});
    if (!within_a_sixteenth(area(u), covered))
        return false;
    a = Piece{u, covered};
    return true;
}

// The changes of a screen since they were last taken.  Three ways in, all
// joined by the rule above:
//   - add: a run of rows changed (a fill's rows).  Runs come row after
//     row, so a few rectangles grow side by side while runs continue them
//     below; a finished one goes to the list, joined to the one before it
//     when it can be.
//   - append: pieces already joined among themselves (a kept region's),
//     taken as they are.
//   - add_box: a rectangle every pixel of which is to be shown (other
//     drawing, an expose).  Such rectangles overlap one another (a caret
//     over text, a line over a fill), so each is joined with every box it
//     can be, and the boxes stay few.
// A list that grows past its bound folds into its bounding box, and what
// cannot be stored for want of memory is gathered in one spare rectangle:
// nothing changed is ever lost, at worst more is shown.
class Damage {
public:
    static constexpr int kGrowing = 4;
    static constexpr std::size_t kMaxPieces = 4096;
    static constexpr std::size_t kMaxBoxes = 32;

    // Rows [y0, y1), columns [x0, x1), every pixel of them changed.  `slot`
    // is where such a run most likely grows: its place among the runs of
    // its rows (the k-th span of a region's band mostly continues the k-th
    // of the band above); -1 when there is no such guess.
    void add(int y0, int y1, int x0, int x1, int slot = -1)
    {
        if (y0 >= y1 || x0 >= x1)
            return;
        const Piece run{make_rect(x0, y0, x1, y1), long{x1 - x0} * (y1 - y0)};
        const int guess = slot >= 0 ? slot % kGrowing : -1;
        if (guess >= 0 && grow(growing_[guess], run))
            return;
        for (int i = 0; i < kGrowing; ++i)
            if (i != guess && grow(growing_[i], run))
                return;
        Piece& oldest = growing_[slot >= 0 ? slot % kGrowing : next_];
        if (slot < 0)
            next_ = (next_ + 1) % kGrowing;
        if (oldest.covered > 0)
            finish(oldest);
        oldest = run;
    }
    // A changed run of row y.  The runs of a row come left to right, row
    // after row, so the k-th of a row most likely continues the k-th of
    // the row above.
    void add_row(int y, int x0, int x1)
    {
        if (y != row_y_)
            row_y_ = y, row_run_ = 0;
        else
            ++row_run_;
        add(y, y + 1, x0, x1, row_run_);
    }
    void append(const Piece* p, std::size_t n)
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
            finish(p[i]);
    }
    // Everything `other` holds, which is emptied.
    void append(Damage& other)
    {
        other.settle();
        append(other.pieces_.data(), other.pieces_.size());
        for (const Piece& b : other.boxes_)
            add_box(b.r);
        if (!base::empty(other.spill_))
            add_box(other.spill_);
        other.clear();
    }
    void add_box(const RECT& r)
    {
        if (base::empty(r))
            return;
        Piece c{r, area(r)};
        // Joining can make a rectangle that now joins another, so repeat
        // until the new one settles.
        for (bool joined = true; joined;) {
            joined = false;
            for (std::size_t i = 0; i < boxes_.size(); ++i) {
                Piece t = boxes_[i];
                if (join(t, c)) {
                    c = t;
                    boxes_[i] = boxes_.back();
                    boxes_.pop_back();
                    joined = true;
                    break;
                }
            }
        }
        if (boxes_.size() >= kMaxBoxes) {
            for (const Piece& d : boxes_)
                c.r = bounds(c.r, d.r);
            c.covered = area(c.r);
            boxes_.clear();
        }
        try {
            boxes_.push_back(c);
        } catch (const std::bad_alloc&) {
            spill(c.r);
        }
    }

    bool empty() const
    {
        if (!pieces_.empty() || !boxes_.empty() || !base::empty(spill_))
            return false;
        for (const Piece& p : growing_)
            if (p.covered > 0)
                return false;
        return true;
    }
    // Appends the rectangles to `out` and empties what is kept; the storage
    // stays for the next frame.  Throws std::bad_alloc when `out` cannot
    // grow, and then keeps everything.
    void take(std::vector<RECT>& out)
    {
        settle();
        out.reserve(out.size() + boxes_.size() + pieces_.size() + 1);
        for (const Piece& b : boxes_)
            out.push_back(b.r);
        for (const Piece& p : pieces_)
            out.push_back(p.r);
        if (!base::empty(spill_))
            out.push_back(spill_);
        clear();
    }
    // The pieces, growing ones finished first, into `out` (replaced);
    // the boxes stay.  Throws std::bad_alloc when `out` cannot hold them,
    // and then keeps them.
    void take_pieces(std::vector<Piece>& out)
    {
        settle();
        out.assign(pieces_.begin(), pieces_.end());
        pieces_.clear();
    }
    void clear()
    {
        pieces_.clear();
        boxes_.clear();
        for (Piece& p : growing_)
            p = Piece{};
        next_ = 0;
        row_y_ = -1, row_run_ = 0;
        spill_ = RECT{0, 0, 0, 0};
    }
    // Room for a frame's changes before the first frame, so that frames
    // allocate nothing.
    void reserve()
    {
        try {
            pieces_.reserve(256);
            boxes_.reserve(kMaxBoxes);
        } catch (const std::bad_alloc&) {
        }
    }

    // Calls f with every rectangle kept, without taking them: what a check
    // of the screen against its pixels reads.
    template <class F> void for_each(F&& f) const
    {
        for (const Piece& p : growing_)
            if (p.covered > 0)
                f(p.r);
        for (const Piece& p : pieces_)
            f(p.r);
        for (const Piece& b : boxes_)
            f(b.r);
        if (!base::empty(spill_))
            f(spill_);
    }

    // The invariant: every piece holds pixels and stands for no more than
    // it holds, keeps the rule, and the lists keep their bounds; no two
    // boxes could be joined.
    bool check() const
    {
        const auto sound = [](const Piece& p) {
            return !base::empty(p.r) && p.covered > 0 && p.covered <= area(p.r) &&
                within_a_sixteenth(area(p.r), p.covered);
        };
        for (const Piece& p : growing_)
            if (p.covered != 0 ? !sound(p) : !base::empty(p.r))
                return false;
        if (pieces_.size() > kMaxPieces || boxes_.size() > kMaxBoxes)
            return false;
        for (const Piece& p : pieces_)
            if (!sound(p))
                return false;
        for (std::size_t i = 0; i < boxes_.size(); ++i) {
            if (!sound(boxes_[i]))
                return false;
            for (std::size_t j = i + 1; j < boxes_.size(); ++j) {
                Piece t = boxes_[i];
                if (join(t, boxes_[j]))
                    return false;
            }
        }
        return true;
    }

private:
    // A run grows a rectangle that it continues below, by the join rule.
    // Its rows start where the rectangle's end, so nothing of it is in
    // the rectangle already.
    static bool grow(Piece& p, const Piece& run)
    {
        if (p.r.bottom != run.r.top || run.r.right <= p.r.left || p.r.right <= run.r.left || p.covered <= 0)
            return false;
        const int l = std::min(p.r.left, run.r.left), r = std::max(p.r.right, run.r.right);
        const long covered = p.covered + run.covered;
        if (!within_a_sixteenth(long{r - l} * (run.r.bottom - p.r.top), covered))
            return false;
        p = Piece{make_rect(l, p.r.top, r, run.r.bottom), covered};
        return true;
    }
    // A finished piece to the list: joined to the last one, or after it.
    void finish(const Piece& p)
    {
        if (!pieces_.empty() && join(pieces_.back(), p))
            return;
        if (pieces_.size() >= kMaxPieces) {
            RECT all = p.r;
            for (const Piece& q : pieces_)
                all = bounds(all, q.r);
            pieces_.clear();
            pieces_.push_back(Piece{all, area(all)});
            return;
        }
        try {
            pieces_.push_back(p);
        } catch (const std::bad_alloc&) {
            spill(p.r);
        }
    }
    void settle()
    {
        for (Piece& p : growing_) {
            if (p.covered > 0)
                finish(p);
            p = Piece{};
        }
        next_ = 0;
    }
    void spill(const RECT& r) { spill_ = base::empty(spill_) ? r : bounds(spill_, r); }

    Piece growing_[kGrowing] = {};
    int next_ = 0;
    int row_y_ = -1, row_run_ = 0;
    std::vector<Piece> pieces_;
    std::vector<Piece> boxes_;
    RECT spill_{0, 0, 0, 0};
};

}  // namespace base
