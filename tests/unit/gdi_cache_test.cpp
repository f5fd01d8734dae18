// The screen's caches: the kept shapes within their budget, found by their
// inputs and never shared; the switch that turns every cache off, which
// changes no pixel of the running saver at any size; the row record and
// the paint log held against the pixels by their check.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "gdi/region.h"
#include "gdi/shape_cache.h"
#include "gdi/surface.h"
#include "program_support.h"

namespace {
using namespace program_test;

// ---- the kept shapes ----

// Shapes of the same size in different places, so that each costs the
// same share of the budget.
gdi::Region ellipse(int i)
{
    gdi::Region r;
    r.make_ellipse(50 * i, 0, 50 * i + 40, 30);
    return r;
}

struct Nums {
    int32_t v[4];
};
Nums box_of(int i)
{
    return Nums{{50 * i, 0, 50 * i + 40, 30}};
}

TEST(KeptShapes, BudgetAndReset)
{
    // What one shape costs, kept alone.
    gdi::ShapeCache probe;
    const Nums k0 = box_of(0);
    probe.keep(gdi::ShapeKey{gdi::Made::Ellipse, k0.v, 4}, ellipse(0));
    const std::size_t one = probe.held();
    ASSERT_GT(one, 0u);
    struct Case {
        const char* what;
        double budget;      // in shapes
        const char* steps;  // kN: keep shape N; fN: find it; R: reset; X: turn off;
                            // O: turn on; big: one too large
        const char* kept;   // the shapes found afterwards
    } cases[] = {
        {"within the budget every shape is kept", 10, "k0k1k2", "012"},
        {"past it the oldest is dropped", 2.5, "k0k1k2", "12"},
        {"past it again, the next oldest", 2.5, "k0k1k2k3", "23"},
        {"a shape found is used, so the other is dropped", 2.5, "k0k1f0k2", "02"},
        {"the same shape kept again is kept once", 2.5, "k0k0k0k1", "01"},
        {"a reset empties it", 10, "k0k1R", ""},
        {"after a reset it keeps again", 10, "k0k1Rk2", "2"},
        {"a shape over half the budget is not kept", 1.5, "k0", ""},
        {"off, it keeps nothing and holds nothing", 10, "k0Xk1", ""},
        {"on again, it starts empty", 10, "k0XOk1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gdi::ShapeCache cache(static_cast<std::size_t>(c.budget * static_cast<double>(one)));
        for (const char* s = c.steps; *s; ++s) {
            const char op = *s;
            if (op == 'k' || op == 'f') {
                const int i = *++s - '0';
                const Nums k = box_of(i);
                const gdi::ShapeKey key{gdi::Made::Ellipse, k.v, 4};
                if (op == 'k')
                    cache.keep(key, ellipse(i));
                else
                    EXPECT_NE(cache.find(key), nullptr) << "shape " << i;
            } else if (op == 'R') {
                cache.reset();
                EXPECT_EQ(cache.held(), 0u);
            } else if (op == 'X' || op == 'O') {
                cache.set_enabled(op == 'O');
            }
            ASSERT_TRUE(cache.check()) << "after step " << op;
            EXPECT_LE(cache.held(), cache.budget());
        }
        std::string found;
        for (int i = 0; i < 10; ++i) {
            const Nums k = box_of(i);
            if (const gdi::Region* r = cache.find(gdi::ShapeKey{gdi::Made::Ellipse, k.v, 4})) {
                found += static_cast<char>('0' + i);
                EXPECT_TRUE(*r == ellipse(i));
            }
        }
        EXPECT_EQ(found, c.kept);
        EXPECT_EQ(cache.size(), found.size());
    }
}

// Keys are the shapes' inputs: a polygon's fill mode and points, a
// combination's operation and both operands' contents.
TEST(KeptShapes, KeysAreTheInputs)
{
    gdi::ShapeCache cache;
    const POINT tri[3] = {{0, 0}, {40, 5}, {10, 30}};
    const int32_t alt[7] = {ALTERNATE, 0, 0, 40, 5, 10, 30}, wind[7] = {WINDING, 0, 0, 40, 5, 10, 30};
    gdi::Region poly;
    poly.make_polygon(tri, 3, ALTERNATE);
    cache.keep(gdi::ShapeKey{gdi::Made::Polygon, alt, 7}, poly);
    EXPECT_NE(cache.find(gdi::ShapeKey{gdi::Made::Polygon, alt, 7}), nullptr);
    EXPECT_EQ(cache.find(gdi::ShapeKey{gdi::Made::Polygon, wind, 7}), nullptr) << "another fill mode";
    EXPECT_EQ(cache.find(gdi::ShapeKey{gdi::Made::Polygon, alt, 5}), nullptr) << "fewer points";
    EXPECT_EQ(cache.find(gdi::ShapeKey{gdi::Made::Ellipse, alt, 4}), nullptr) << "another kind";

    gdi::Region eye = ellipse(0), pupil, cut;
    pupil.make_ellipse(10, 10, 30, 30);
    gdi::combine(cut, eye, pupil, gdi::Op::Diff);
    const int32_t diff[1] = {static_cast<int32_t>(gdi::Op::Diff)}, both[1] = {static_cast<int32_t>(gdi::Op::And)};
    cache.keep(gdi::ShapeKey{gdi::Made::Combination, diff, 1, &eye, &pupil}, cut);
    gdi::Region eye2, pupil2;
    eye2.copy_from(eye);
    pupil2.copy_from(pupil);
    const gdi::Region* got = cache.find(gdi::ShapeKey{gdi::Made::Combination, diff, 1, &eye2, &pupil2});
    ASSERT_NE(got, nullptr) << "operands of the same contents";
    EXPECT_TRUE(*got == cut);
    EXPECT_EQ(cache.find(gdi::ShapeKey{gdi::Made::Combination, both, 1, &eye2, &pupil2}), nullptr);
    EXPECT_EQ(cache.find(gdi::ShapeKey{gdi::Made::Combination, diff, 1, &pupil2, &eye2}), nullptr);
    pupil2.offset(1, 0);
    EXPECT_EQ(cache.find(gdi::ShapeKey{gdi::Made::Combination, diff, 1, &eye2, &pupil2}), nullptr)
        << "an operand changed";
    EXPECT_TRUE(cache.check());
}

// What is kept is a copy, and what is handed out is a copy of it: changing
// either changes nothing of the other.
TEST(KeptShapes, CopiesAreNeverShared)
{
    gdi::ShapeCache cache;
    const Nums k = box_of(1);
    const gdi::ShapeKey key{gdi::Made::Ellipse, k.v, 4};
    gdi::Region made = ellipse(1);
    cache.keep(key, made);
    made.offset(5, 5);
    made.spans[0].right = made.spans[0].left + 1;
    ASSERT_TRUE(cache.check()) << "the kept shape is still what its key makes";
    const gdi::Region* kept = cache.find(key);
    ASSERT_NE(kept, nullptr);
    gdi::Region handed;
    handed.copy_from(*kept);
    EXPECT_NE(handed.spans.data(), kept->spans.data());
    EXPECT_NE(handed.bands.data(), kept->bands.data());
    handed.set_rect(0, 0, 2, 2);
    EXPECT_TRUE(*cache.find(key) == ellipse(1));
    EXPECT_TRUE(cache.check());
    // Through the API: a region handed out and changed leaves the next one
    // made from the same numbers whole.
    HRGN first = CreateEllipticRgn(3, 4, 41, 33);
    OffsetRgn(first, 7, 7);
    HRGN again = CreateEllipticRgn(3, 4, 41, 33);
    gdi::Region want;
    want.make_ellipse(3, 4, 41, 33);
    EXPECT_TRUE(*gdi::region_of(again) == want);
    EXPECT_TRUE(gdi::kept_shapes().check());
    DeleteObject(first);
    DeleteObject(again);
}

// More shapes than the cache has entries, each small: the oldest go.
TEST(KeptShapes, EntriesAreBounded)
{
    gdi::ShapeCache cache;
    const int n = static_cast<int>(gdi::ShapeCache::kEntries) + 10;
    for (int i = 0; i < n; ++i) {
        const int32_t k[4] = {i, 0, i + 3, 3};
        gdi::Region r;
        r.make_ellipse(i, 0, i + 3, 3);
        cache.keep(gdi::ShapeKey{gdi::Made::Ellipse, k, 4}, r);
    }
    EXPECT_EQ(cache.size(), gdi::ShapeCache::kEntries);
    for (int i = 0; i < n; ++i) {
        const int32_t k[4] = {i, 0, i + 3, 3};
        EXPECT_EQ(cache.find(gdi::ShapeKey{gdi::Made::Ellipse, k, 4}) != nullptr, i >= 10) << i;
    }
    EXPECT_TRUE(cache.check());
}

// ---- the switch ----

// The saver's frames with every cache of the screen on and then off, from
// the same faces: the same pixels, frame by frame, through three glow
// cycles and the morph steps between them.
class CachingOff : public ProgramTest, public ::testing::WithParamInterface<std::pair<int16_t, int16_t>> { };

uint64_t picture_hash()
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : gdi::screen().view())
        h = (h ^ p) * 1099511628211ull;
    return h;
}

TEST_P(CachingOff, GivesTheSamePixels)
{
    const auto [w, h] = GetParam();
    StartPlatform(w, h);
    ASSERT_TRUE(AppInit(hMainInstance, 0));
    const HWND hwnd = hMainWindow;
    std::vector<uint64_t> frames[2];
    for (int pass = 0; pass < 2; ++pass) {
        const bool on = pass == 0;
        SCOPED_TRACE(on ? "caching on" : "caching off");
        gdi::set_caching(on);
        EXPECT_EQ(gdi::caching(), on);
        // The animation as it starts, from the same faces each pass.
        srand(17);
        InitFace(&oldF);
        InitFace(&newF);
        iCurRep = 4;
        iCurRepAdd = -1;
        iCurFace = 0;
        InitMouth();
        HDC hdc = GetDC(hwnd);
        const RECT all{0, 0, w, h};
        FillRect(hdc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
        ReleaseDC(hwnd, hdc);
        bool logged = false;
        for (int frame = 0; frame < 30; ++frame) {
            MoveImage(hwnd);
            logged = logged || gdi::screen().log_valid();
            frames[pass].push_back(picture_hash());
            gdi::screen().take_damage();
            if (frame % 10 == 9) {
                ASSERT_TRUE(gdi::screen().check()) << "frame " << frame;
            }
        }
        if (on) {
            EXPECT_GT(gdi::kept_shapes().size(), 0u) << "the frames were made from kept shapes";
            EXPECT_TRUE(logged) << "and from the paint log";
        } else {
            EXPECT_EQ(gdi::kept_shapes().size(), 0u);
            EXPECT_EQ(gdi::kept_shapes().held(), 0u);
            EXPECT_FALSE(logged);
        }
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (std::size_t i = 0; i < frames[0].size(); ++i)
        EXPECT_EQ(frames[0][i], frames[1][i]) << "frame " << i;
    // The frames show a face that changes.
    std::vector<uint64_t> distinct = frames[0];
    std::sort(distinct.begin(), distinct.end());
    EXPECT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 10);
    gdi::set_caching(true);
}
INSTANTIATE_TEST_SUITE_P(Sizes, CachingOff,
                         ::testing::Values(std::pair<int16_t, int16_t>{640, 480},
                                           std::pair<int16_t, int16_t>{1920, 1080},
                                           std::pair<int16_t, int16_t>{3840, 2160}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

// ---- the row record and the paint log ----

// The check sees what the screen knows go wrong: a pixel written behind
// gdi's back, until the screen is told to forget.
TEST_F(ProgramTest, TheRecordsCheckSeesPixelsWrittenUnmarked)
{
    StartPlatform(640, 480);
    ASSERT_TRUE(AppInit(hMainInstance, 0));
    MoveImage(hMainWindow);
    gdi::Surface& s = gdi::screen();
    ASSERT_TRUE(s.check());
    struct Case {
        const char* what;
        int x, y;
        bool forget;
        bool ok;
    } cases[] = {
        {"a pixel of the background changed unmarked", 2, 2, false, false},
        {"the same, and the screen told to forget", 2, 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A clear, which the log starts again from, and a face on it.
        HDC hdc = GetDC(hMainWindow);
        const RECT all{0, 0, 640, 480};
        FillRect(hdc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
        ReleaseDC(hMainWindow, hdc);
        MoveImage(hMainWindow);
        ASSERT_TRUE(s.log_valid());
        ASSERT_TRUE(s.check());
        s.view()[static_cast<std::size_t>(c.y) * s.stride() + c.x] ^= 0x00FFFFFF;
        if (c.forget)
            s.forget();
        EXPECT_EQ(s.check(), c.ok);
        s.view()[static_cast<std::size_t>(c.y) * s.stride() + c.x] ^= 0x00FFFFFF;
        s.forget();
    }
}

}  // namespace
