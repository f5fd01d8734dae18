// The one accumulator of what changed on a screen and its join rule
// (base/damage.h): rectangles in, rectangles out, on both sides of the
// sixteenth; the bounds of its lists; and, on seeded random changes, every
// changed pixel sent and no rectangle sending more than a sixteenth more.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

#include "base/damage.h"

namespace {

// Drives base::Damage with rows, runs, boxes and ready-made pieces, then takes the rectangles out
// and compares them with the pixels that went in. The table test turns each In into one call
// through feed, checks the accumulator's state after every input, and matches the result without
// regard to order. The other two tests make their own input in loops: one goes past the piece
// limit, the other draws random frames and keeps a per-pixel record to judge the output by. In
// both the table and random tests, the measure of a good join is base::within_a_sixteenth.
struct In {
    enum Kind {
        Row,     // add_row(y, x0, x1): r.top is y
        Run,     // add(top, bottom, left, right, slot)
        Box,     // add_box(r)
        Pieces,  // append: one piece standing for `covered`
    } kind;
    // For Row only top, left and right are read back; the other kinds use all four edges.
    RECT r;
    // Read for Run alone; -1 is what a run gets when the case names no slot.
    int slot = -1;
    // Read for Pieces alone: the count of changed pixels the piece claims, given by the case and
    // not worked out from r.
    long covered = 0;
};

In row(int y, int x0, int x1)
{
    return In{In::Row, base::make_rect(x0, y, x1, y + 1)};
}
In run(int y0, int y1, int x0, int x1, int slot = -1)
{
    return In{In::Run, base::make_rect(x0, y0, x1, y1), slot};
}
In box(int l, int t, int r, int b)
{
    return In{In::Box, base::make_rect(l, t, r, b)};
}
In piece(int l, int t, int r, int b, long covered)
{
    // The -1 only fills the slot's place, since the initializers go by position and covered comes
    // after it.
    return In{In::Pieces, base::make_rect(l, t, r, b), -1, covered};
}

void feed(base::Damage& d, const In& in)
{
    switch (in.kind) {
    case In::Row: d.add_row(in.r.top, in.r.left, in.r.right); break;
    case In::Run: d.add(in.r.top, in.r.bottom, in.r.left, in.r.right, in.slot); break;
    case In::Box: d.add_box(in.r); break;
    case In::Pieces: {
        const base::Piece p{in.r, in.covered};
        d.append(&p, 1);
        break;
    }
    }
}

// RECT has no ordering or equality of its own, so the edges go into tuples, which compare left
// first, then top, right and bottom.
std::vector<std::tuple<int, int, int, int>> sorted(const std::vector<RECT>& v)
{
    std::vector<std::tuple<int, int, int, int>> out;
    for (const RECT& r : v)
        out.emplace_back(r.left, r.top, r.right, r.bottom);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Damage, TheJoinRule)
{
    // Both sides of the limit: 16 changed pixels allow 17 sent but not 18, and 34 sent need 32
    // changed, 31 being too few.
    static_assert(base::within_a_sixteenth(17, 16) && !base::within_a_sixteenth(18, 16));
    static_assert(base::within_a_sixteenth(34, 32) && !base::within_a_sixteenth(34, 31));
    // The expected joins follow from areas. Rows of 17 and 15 change 32 pixels in a box of 34, so
    // they join; 17 and 14 change 31 and stay apart. Over four rows, 96 + 25 = 121 changed allow
    // 128 sent, while 96 + 24 = 120 allow only 127.5. Boxes of 100 and 60 pixels sharing 50 change
    // 110, exactly their bounding box.
    struct Case {
        const char* what;
        std::vector<In> in;
        std::vector<RECT> want;  // in any order
    } cases[] = {
        {"nothing", {}, {}},
        {"empty runs and boxes", {run(3, 3, 0, 5), run(0, 2, 4, 4), box(5, 5, 5, 9)}, {}},
        {"a row continuing the one above grows it", {row(0, 0, 16), row(1, 0, 16)}, {{0, 0, 16, 2}}},
        {"a sixteenth more, joined", {row(0, 0, 17), row(1, 0, 15)}, {{0, 0, 17, 2}}},
        {"more than a sixteenth, apart", {row(0, 0, 17), row(1, 0, 14)}, {{0, 0, 17, 1}, {0, 1, 14, 2}}},
        {"the rule over many rows", {row(0, 0, 32), row(1, 0, 32), row(2, 0, 32), row(3, 0, 25)}, {{0, 0, 32, 4}}},
        {"one pixel short of the rule over many rows",
         {row(0, 0, 32), row(1, 0, 32), row(2, 0, 32), row(3, 0, 24)},
         {{0, 0, 32, 3}, {0, 3, 24, 4}}},
        {"two runs of each row grow side by side",
         {row(0, 0, 8), row(0, 20, 28), row(1, 0, 8), row(1, 20, 28)},
         {{0, 0, 8, 2}, {20, 0, 28, 2}}},
        {"runs of the same rows that touch join", {run(0, 2, 0, 8), run(0, 2, 8, 16)}, {{0, 0, 16, 2}}},
        {"runs a column apart stay apart", {row(0, 0, 8), row(0, 9, 16)}, {{0, 0, 8, 1}, {9, 0, 16, 1}}},
        {"runs that meet at a corner stay apart", {row(0, 0, 8), row(1, 8, 16)}, {{0, 0, 8, 1}, {8, 1, 16, 2}}},
        {"a band of rows marked at once", {run(0, 10, 5, 25, 0), run(10, 12, 5, 25, 0)}, {{5, 0, 25, 12}}},
        {"boxes side by side join", {box(0, 0, 4, 4), box(4, 0, 8, 4)}, {{0, 0, 8, 4}}},
        {"a box within another", {box(0, 0, 10, 10), box(2, 2, 4, 4)}, {{0, 0, 10, 10}}},
        {"a box around another", {box(2, 2, 4, 4), box(0, 0, 10, 10)}, {{0, 0, 10, 10}}},
        {"boxes a sixteenth more, joined", {box(0, 0, 17, 1), box(0, 1, 15, 2)}, {{0, 0, 17, 2}}},
        {"boxes more than a sixteenth, apart", {box(0, 0, 17, 1), box(0, 1, 14, 2)}, {{0, 0, 17, 1}, {0, 1, 14, 2}}},
        {"overlapping boxes count what they share once", {box(0, 0, 10, 10), box(0, 5, 10, 11)}, {{0, 0, 10, 11}}},
        {"boxes crossing at a corner stay apart", {box(0, 0, 6, 6), box(4, 4, 10, 10)}, {{0, 0, 6, 6}, {4, 4, 10, 10}}},
        {"a chain of boxes settles into one", {box(0, 0, 2, 2), box(4, 0, 6, 2), box(2, 0, 4, 2)}, {{0, 0, 6, 2}}},
        {"pieces are taken as they come", {piece(0, 0, 4, 1, 4), piece(0, 1, 4, 2, 4)}, {{0, 0, 4, 1}, {0, 1, 4, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        base::Damage d;
        for (const In& in : c.in) {
            feed(d, in);
            // Checked after each input, so a broken state is caught at the input that caused it.
            ASSERT_TRUE(d.check());
        }
        EXPECT_EQ(d.empty(), c.want.empty());
        std::vector<RECT> out;
        d.take(out);
        EXPECT_EQ(sorted(out), sorted(c.want));
        EXPECT_TRUE(d.empty());
        EXPECT_TRUE(d.check());
        // Emptied so that anything found afterwards can only come from the second take.
        out.clear();
        d.take(out);
        EXPECT_TRUE(out.empty()) << "taken once";
    }
}

// Past its bound the list of pieces folds into its bounding box, which
// still holds every change.
TEST(Damage, TooManyPiecesFoldIntoTheirBox)
{
    base::Damage d;
    const int n = static_cast<int>(base::Damage::kMaxPieces) + 5;
    // Runs lie on even rows, leaving an unchanged row between neighbours until the row number
    // wraps after 2000 runs. For i = 5 the run is row 10, columns 5 up to but not including 8.
    for (int i = 0; i < n; ++i)
        d.add(2 * i % 4000, 2 * i % 4000 + 1, i % 7, i % 7 + 1 + i % 3);
    ASSERT_TRUE(d.check());
    std::vector<RECT> out;
    d.take(out);
    EXPECT_LE(out.size(), base::Damage::kMaxPieces + base::Damage::kGrowing);
    for (int i = 0; i < n; ++i) {
        // Repeats the arithmetic of the filling loop to find the leftmost pixel of run i; the two
        // must change together.
        const int y = 2 * i % 4000, x = i % 7;
        EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const RECT& r) {
            return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
        })) << i;
    }
}

// Seeded random frames: the rows of shapes (disjoint runs, row after row,
// as a region's spans come) and boxes anywhere.  Every changed pixel is in
// a rectangle, and a rectangle of runs sends at most a sixteenth more
// pixels than the changed ones it holds.
TEST(Damage, RandomChangesAreAllSentAndTight)
{
    constexpr int W = 160, H = 120;
    // A fixed seed and plain remainders give the same frames on every run; adding or removing a
    // draw changes all that follow.
    std::mt19937 rng(4711);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        base::Damage d;
        // Separate records of what was marked by rows and by boxes; the checks below count a pixel
        // as changed if either has it.
        std::vector<uint8_t> runs(W * H, 0), boxes(W * H, 0);
        const int shapes = 1 + static_cast<int>(rng() % 4);
        for (int y = 0; y < H; ++y) {
            int x = static_cast<int>(rng() % 20);
            for (int k = 0; k < shapes && x < W; ++k) {
                // Cut at W, which also keeps the record's index inside its row.
                const int len = 1 + static_cast<int>(rng() % 40), end = std::min(W, x + len);
                // About one run in four is left out, but x still moves on, so the gap widens.
                if (rng() % 4 != 0) {
                    d.add_row(y, x, end);
                    for (int i = x; i < end; ++i)
                        runs[y * W + i] = 1;
                }
                // At least one unchanged column follows, so runs of one row never touch.
                x = end + 1 + static_cast<int>(rng() % 30);
            }
            if (rng() % 16 == 0) {
                // The box may lie above, below or across the current row. Its corner is inside the
                // frame and each side is at least 1, so cutting at W and H never empties it.
                const int l = static_cast<int>(rng() % W), t = static_cast<int>(rng() % H);
                const int r = std::min(W, l + 1 + static_cast<int>(rng() % 30));
                const int b = std::min(H, t + 1 + static_cast<int>(rng() % 30));
                d.add_box(base::make_rect(l, t, r, b));
                for (int yy = t; yy < b; ++yy)
                    for (int xx = l; xx < r; ++xx)
                        boxes[yy * W + xx] = 1;
            }
        }
        ASSERT_TRUE(d.check());
        std::vector<RECT> out;
        d.take(out);
        std::vector<uint8_t> sent(W * H, 0);
        for (const RECT& r : out) {
            long changed = 0;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x) {
                    sent[y * W + x] = 1;
                    // Adds 0 or 1, so a pixel marked by both a run and a box counts once.
                    changed += runs[y * W + x] || boxes[y * W + x];
                }
            // Each rectangle is judged alone: one of 17 by 2 sends 34 pixels and must hold at
            // least 32 changed ones.
            EXPECT_TRUE(base::within_a_sixteenth(base::area(r), changed))
                << r.left << "," << r.top << "," << r.right << "," << r.bottom << ": " << changed << " changed";
        }
        // Fails only for a changed pixel that was not sent; unchanged pixels may be sent, within
        // the limit above.
        for (int i = 0; i < W * H; ++i)
            ASSERT_TRUE(!(runs[i] || boxes[i]) || sent[i]) << "pixel " << i % W << "," << i / W << " not sent";
    }
}

}  // namespace
