// The x11 driver's changed-pixel rectangles: every changed pixel is in one,
// what they send beyond the changed pixels stays small, unchanged areas
// send nothing, and what was shown becomes what is now.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <utility>
#include <random>
#include <vector>

#include "base/damage.h"
#include "display/x11/diff.h"

namespace {
using display::x11::take_changes;

// Paints changes into one W by H frame, lets take_changes compare it with the frame shown before,
// and checks the rectangles, the count and the updated old frame that come back. The first test
// works through chosen shapes and tests the rectangles closely; the second scatters random pixels
// over random frames and checks mainly that the old frame catches up. Both buffers are stored row
// by row, so pixel x,y is at y * W + x.
constexpr int W = 200, H = 120;

struct Case {
    const char* what;
    // Pixels that change: filled rectangles, or an ellipse-like blob.
    std::vector<RECT> boxes;
    bool blob;
    RECT dirty;
    uint64_t expect_changed;   // UINT64_MAX: whatever the shapes give
};

// Right and bottom are exclusive: RECT{10, 10, 50, 30} is 40 * 20 = 800 pixels.
long area(const RECT& r) { return static_cast<long>(r.right - r.left) * (r.bottom - r.top); }

TEST(X11Diff, RectanglesHoldEveryChangeAndLittleElse)
{
    const Case cases[] = {
        {"nothing changed", {}, false, RECT{0, 0, W, H}, 0},
        {"one box", {RECT{10, 10, 50, 30}}, false, RECT{0, 0, W, H}, 800},
        {"two boxes far apart", {RECT{0, 0, 10, 10}, RECT{150, 100, 200, 120}}, false, RECT{0, 0, W, H}, 1100},
        {"a single pixel", {RECT{199, 119, 200, 120}}, false, RECT{0, 0, W, H}, 1},
        {"a box outside the dirty rectangle is not looked at", {RECT{0, 0, 10, 10}}, false, RECT{20, 20, 100, 100}, 0},
        {"a blob like a face", {}, true, RECT{0, 0, W, H}, UINT64_MAX},
        {"a box and a bar under it", {RECT{20, 10, 180, 40}, RECT{60, 40, 70, 100}, RECT{120, 40, 130, 100}}, false,
         RECT{0, 0, W, H}, 160 * 30 + 2 * 600},
    };
    for (const Case& c : cases) {
        // Both frames start at 0 and changes are painted in a nonzero colour, so a nonzero pixel
        // in `now` means a changed one further down.
        std::vector<uint32_t> shown(W * H, 0), now(W * H, 0);
        uint64_t want = 0;
        // Paints everywhere but counts only inside the dirty rectangle. A pixel painted twice
        // would count twice, so the boxes of one case must not overlap.
        auto set = [&](int x, int y) {
            now[y * W + x] = 0xF00000;
            if (x >= c.dirty.left && x < c.dirty.right && y >= c.dirty.top && y < c.dirty.bottom)
                ++want;
        };
        for (const RECT& b : c.boxes)
            for (int y = b.top; y < b.bottom; ++y)
                for (int x = b.left; x < b.right; ++x)
                    set(x, y);
        if (c.blob)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    // An ellipse around 100,60 with half axes 80 and 50, less two round holes of
                    // radius 10, so some rows change in several separate runs.
                    double dx = (x - 100) / 80.0, dy = (y - 60) / 50.0;
                    bool eye = (x - 70) * (x - 70) + (y - 45) * (y - 45) < 100 || (x - 130) * (x - 130) + (y - 45) * (y - 45) < 100;
                    if (dx * dx + dy * dy < 1 && !eye)
                        set(x, y);
                }
        // Checks the shapes themselves before take_changes is judged by them.
        if (c.expect_changed != UINT64_MAX) {
            ASSERT_EQ(want, c.expect_changed) << c.what;
        }
        std::vector<RECT> out;
        uint64_t changed = 0;
        take_changes(now.data(), W, shown.data(), W, c.dirty, out, changed);
        EXPECT_EQ(changed, want) << c.what;
        long sent = 0;
        for (const RECT& r : out)
            sent += area(r);
        // No pixel goes out twice.
        for (std::size_t i = 0; i < out.size(); ++i)
            for (std::size_t j = i + 1; j < out.size(); ++j) {
                // Rectangles that only share an edge do not overlap, hence the strict comparisons.
                const RECT &p = out[i], &q = out[j];
                EXPECT_FALSE(p.left < q.right && q.left < p.right && p.top < q.bottom && q.top < p.bottom) << c.what;
            }
        // The allowance is a sixteenth of the changed pixels plus 8 for each rectangle: 800
        // changed pixels in one rectangle may send 800 + 50 + 8 = 858.
        EXPECT_LE(sent, static_cast<long>(want + want / 16 + 8 * out.size())) << c.what;
        // Every changed pixel lies in a rectangle, and what was shown is
        // now what the frame holds inside the dirty rectangle.
        for (int y = c.dirty.top; y < c.dirty.bottom; ++y)
            for (int x = c.dirty.left; x < c.dirty.right; ++x) {
                EXPECT_EQ(shown[y * W + x], now[y * W + x]) << c.what << " at " << x << "," << y;
                if (now[y * W + x] == 0)
                    continue;
                bool inside = false;
                for (const RECT& r : out)
                    inside = inside || (x >= r.left && x < r.right && y >= r.top && y < r.bottom);
                ASSERT_TRUE(inside) << c.what << ": " << x << "," << y << " is in no rectangle";
            }
        if (want == 0) {
            EXPECT_TRUE(out.empty()) << c.what;
        }
        // A second look finds nothing more.
        std::vector<RECT> again;
        uint64_t none = 0;
        // The first call brought `shown` up to date inside the dirty rectangle, so the same
        // arguments must now give no rectangles and a count of 0.
        take_changes(now.data(), W, shown.data(), W, c.dirty, again, none);
        EXPECT_TRUE(again.empty()) << c.what;
        EXPECT_EQ(none, 0u) << c.what;
    }
}

// The driver joins the rows it finds changed by the screen's own rule:
// for a shape of one run a row, its rectangles are those the screen's
// accumulator makes of the same runs, on both sides of the sixteenth.
TEST(X11Diff, JoinsRowsByTheScreensRule)
{
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> rows;  // each row's changed columns, from row 10 down
    } cases[] = {
        {"a block", {{20, 52}, {20, 52}, {20, 52}}},
        {"a sixteenth more, one rectangle", {{0, 17}, {0, 15}}},
        {"more than a sixteenth, two", {{0, 17}, {0, 14}}},
        {"the rule over many rows", {{0, 32}, {0, 32}, {0, 32}, {0, 25}}},
        {"short of it over many rows", {{0, 32}, {0, 32}, {0, 32}, {0, 24}}},
        {"a disc", {{40, 48}, {36, 52}, {34, 54}, {33, 55}, {33, 55}, {34, 54}, {36, 52}, {40, 48}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> shown(W * H, 0), now(W * H, 0);
        base::Damage d;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const int y = 10 + static_cast<int>(i);
            for (int x = c.rows[i].first; x < c.rows[i].second; ++x)
                now[y * W + x] = 0x00FF00;
            d.add_row(y, c.rows[i].first, c.rows[i].second);
        }
        std::vector<RECT> driver, screen;
        uint64_t changed = 0;
        take_changes(now.data(), W, shown.data(), W, RECT{0, 0, W, H}, driver, changed);
        d.take(screen);
        const auto key = [](const std::vector<RECT>& v) {
            std::vector<std::tuple<int, int, int, int>> k;
            for (const RECT& r : v)
                k.emplace_back(r.left, r.top, r.right, r.bottom);
            std::sort(k.begin(), k.end());
            return k;
        };
        EXPECT_EQ(key(driver), key(screen));
    }
}

TEST(X11Diff, RandomSpecklesAreAllFound)
{
    // The fixed seed gives the same rounds on every run, so a failing round number can be
    // reproduced.
    std::mt19937 rng(20261220);
    for (int round = 0; round < 20; ++round) {
        std::vector<uint32_t> shown(W * H), now(W * H);
        for (auto& p : shown)
            p = rng() & 0xFFFFFF;
        now = shown;
        int n = static_cast<int>(rng() % 300);
        // Flips the lowest bit of three colour bytes. A pixel drawn twice flips back, so n = 3
        // with one repeat leaves a single change; that is why the count is checked only as at most
        // n.
        for (int i = 0; i < n; ++i)
            now[rng() % (W * H)] ^= 0x010101;
        // Copied before the call, so the comparison does not depend on what the call does to
        // `now`.
        std::vector<uint32_t> expect = now;
        std::vector<RECT> out;
        uint64_t changed = 0;
        take_changes(now.data(), W, shown.data(), W, RECT{0, 0, W, H}, out, changed);
        EXPECT_EQ(shown, expect) << "round " << round;
        EXPECT_LE(changed, static_cast<uint64_t>(n));
    }
}
}  // namespace
