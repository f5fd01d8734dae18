// What the screen reports as changed: solid fills over pixels that already
// hold their colour change nothing, a face frame reports its painted spans
// (every changed pixel, little more), and a present with nothing changed
// sends nothing to the driver.
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "program_support.h"

namespace {
using namespace program_test;

// The pixels the rectangles cover, each once.
long covered(const std::vector<RECT>& rects, int w, int h, std::vector<uint8_t>& map) {
    map.assign(static_cast<std::size_t>(w) * h, 0);
    long n = 0;
    for (const RECT& r : rects)
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, h); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, w); ++x) {
                uint8_t& m = map[static_cast<std::size_t>(y) * w + x];
                n += !m;
                m = 1;
            }
    return n;
}

// The loop shows what changed when it finds nothing to do: a peek for a
// message no one sends.
void Present() {
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, 0, WM_USER + 0x3F00, WM_USER + 0x3F00, PM_REMOVE));
}

std::vector<uint32_t> snapshot() { return {gdi::screen().view().begin(), gdi::screen().view().end()}; }

class Dirty : public ProgramTest {
protected:
    void SetUp() override {
        ProgramTest::SetUp();
        StartPlatform(640, 480);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
        gdi::screen().take_damage();
    }
    void Fill(const RECT& r, HBRUSH brush) {
        HDC hdc = GetDC(hwnd);
        FillRect(hdc, &r, brush);
        ReleaseDC(hwnd, hdc);
    }
    HWND hwnd = 0;
};

TEST_F(Dirty, SolidFillOverItsOwnColourChangesNothing) {
    const RECT all{0, 0, 640, 480}, part{100, 50, 300, 200};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    struct Case {
        const char* what;
        HBRUSH first, second;
        RECT second_rect;
        long want_changed;       // pixels the second fill changes
    } cases[] = {
        {"black over black", (HBRUSH)GetStockObject(BLACK_BRUSH), (HBRUSH)GetStockObject(BLACK_BRUSH), all, 0},
        {"red over red", red, red, part, 0},
        {"black over a red patch", red, (HBRUSH)GetStockObject(BLACK_BRUSH), all, 200 * 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(all, (HBRUSH)GetStockObject(BLACK_BRUSH));
        Fill(c.first == red ? part : all, c.first);
        gdi::screen().take_damage();
        const std::vector<uint32_t> before = snapshot();
        Fill(c.second_rect, c.second);
        const std::vector<uint32_t> after = snapshot();
        long changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) changed += before[i] != after[i];
        EXPECT_EQ(changed, c.want_changed);
        EXPECT_EQ(gdi::screen().changed(), c.want_changed != 0);
        const std::vector<RECT> d = gdi::screen().take_damage();
        std::vector<uint8_t> map;
        EXPECT_EQ(covered(d, 640, 480, map), c.want_changed) << "exactly the red patch";
    }
    DeleteObject(red);
}

// A region whose first rows change whole and whose later rows partly hold
// its colour already (a shape painted over another of the same colour),
// then the same region again in another colour, and again in the same:
// every changed pixel is reported, little more, and nothing for the last.
TEST_F(Dirty, RegionsPartlyOverTheirOwnColourReportWhatChanged) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), dim = CreateSolidBrush(RGB(128, 0, 0));
    Fill(RECT{0, 0, 640, 480}, (HBRUSH)GetStockObject(BLACK_BRUSH));
    Fill(RECT{100, 100, 300, 200}, red);
    gdi::screen().take_damage();
    HRGN shape = CreateEllipticRgn(150, 20, 400, 260);
    for (HBRUSH brush : {red, dim, dim}) {
        const std::vector<uint32_t> before = snapshot();
        HDC hdc = GetDC(hwnd);
        FillRgn(hdc, shape, brush);
        ReleaseDC(hwnd, hdc);
        ASSERT_TRUE(gdi::screen().check());
        const std::vector<uint32_t> after = snapshot();
        std::vector<uint8_t> map;
        const long cover = covered(gdi::screen().take_damage(), 640, 480, map);
        long changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            ++changed;
            ASSERT_TRUE(map[i]) << "changed pixel " << i % 640 << "," << i / 640 << " not reported";
        }
        EXPECT_LE(cover, changed + changed / 10) << changed << " changed";
        if (brush == dim && changed == 0) {
            EXPECT_EQ(cover, 0);
        }
    }
    DeleteObject(shape);
    DeleteObject(red);
    DeleteObject(dim);
}

// The comparing fill on seeded random rows: lit pixels scattered, in
// clusters and in long stretches, over stretches of every length, then
// cleared by one fill of the background.  Every lit pixel is reported and
// goes dark; nothing else changes.
TEST_F(Dirty, ClearOfScatteredPixelsReportsEachOne) {
    std::mt19937 rng(8675309);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Fill(RECT{0, 0, 640, 480}, (HBRUSH)GetStockObject(BLACK_BRUSH));
        gdi::screen().take_damage();
        HDC hdc = GetDC(hwnd);
        const int y0 = static_cast<int>(rng() % 400), rows = 1 + static_cast<int>(rng() % 8);
        const int x0 = static_cast<int>(rng() % 600), len = 1 + static_cast<int>(rng() % std::min(200, 640 - x0));
        const int density = 1 + static_cast<int>(rng() % 100), cluster = 1 + static_cast<int>(rng() % 40);
        for (int y = y0; y < y0 + rows; ++y)
            for (int x = x0; x < x0 + len;) {
                const int run = 1 + static_cast<int>(rng() % cluster);
                if (static_cast<int>(rng() % 100) < density)
                    for (int k = x; k < std::min(x + run, x0 + len); ++k) SetPixel(hdc, k, y, RGB(255, 0, 0));
                x += run;
            }
        ReleaseDC(hwnd, hdc);
        gdi::screen().take_damage();
        const std::vector<uint32_t> before = snapshot();
        Fill(RECT{0, 0, 640, 480}, (HBRUSH)GetStockObject(BLACK_BRUSH));
        ASSERT_TRUE(gdi::screen().check());
        const std::vector<uint32_t> after = snapshot();
        std::vector<uint8_t> map;
        const long cover = covered(gdi::screen().take_damage(), 640, 480, map);
        long changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(after[i], 0u) << i % 640 << "," << i / 640;
            if (before[i] == after[i]) continue;
            ++changed;
            ASSERT_TRUE(map[i]) << "changed pixel " << i % 640 << "," << i / 640 << " not reported";
        }
        EXPECT_LE(cover, changed + changed / 8 + 1) << changed << " changed";
    }
}

// The screen knows what the region fills since the last clear left on it:
// a region repainted in the colour it holds costs nothing, unless a later
// fill covered part of it in another colour, and a clear stores only the
// regions.  Whatever else is drawn in between, the clear leaves the screen
// all black and reports every pixel it changed.
TEST_F(Dirty, ClearAfterEveryKindOfDrawingLeavesBlack) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    HBRUSH dim = CreateSolidBrush(RGB(128, 0, 0));
    HBRUSH black = (HBRUSH)GetStockObject(BLACK_BRUSH);
    HRGN eye = CreateEllipticRgn(100, 100, 260, 220), other = CreateEllipticRgn(200, 150, 330, 300);
    const auto paint = [&](HRGN rgn, HBRUSH brush) {
        HDC hdc = GetDC(hwnd);
        FillRgn(hdc, rgn, brush);
        ReleaseDC(hwnd, hdc);
    };
    struct Case {
        const char* what;
        std::function<void()> draw;
    } cases[] = {
        {"regions only", [] {}},
        {"a pixel set", [&] {
             HDC hdc = GetDC(hwnd);
             SetPixel(hdc, 500, 400, RGB(0, 255, 0));
             ReleaseDC(hwnd, hdc);
         }},
        {"a rectangle filled", [&] { Fill(RECT{400, 20, 460, 60}, blue); }},
        {"a rectangle inverted", [&] {
             HDC hdc = GetDC(hwnd);
             RECT r{10, 400, 50, 440};
             InvertRect(hdc, &r);
             ReleaseDC(hwnd, hdc);
         }},
        {"a region through a clip of two pieces", [&] {
             HDC hdc = GetDC(hwnd);
             HRGN clip = CreateRectRgn(0, 0, 150, 480), right = CreateRectRgn(300, 0, 640, 480);
             CombineRgn(clip, clip, right, RGN_OR);
             SelectClipRgn(hdc, clip);
             FillRgn(hdc, other, blue);
             ReleaseDC(hwnd, hdc);
             DeleteObject(clip);
             DeleteObject(right);
         }},
        {"a region over it in black", [&] { paint(other, black); }},
        {"the other region in blue, then the first again", [&] {
             paint(other, blue);
             paint(eye, red);
         }},
        {"a rectangle filled, then a clear of part of the screen", [&] {
             Fill(RECT{120, 90, 300, 160}, blue);
             Fill(RECT{0, 0, 640, 150}, (HBRUSH)GetStockObject(BLACK_BRUSH));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fill(RECT{0, 0, 640, 480}, black);
        gdi::screen().take_damage();
        paint(eye, red);
        paint(other, blue);
        paint(eye, red);  // over the blue where they overlap
        EXPECT_EQ(gdi::screen().view()[180 * 640 + 230], 0xFF0000u) << "the first region painted again covers the other";
        gdi::screen().take_damage();
        const std::vector<uint32_t> lit = snapshot();
        paint(eye, dim);  // every pixel of it changes
        ASSERT_TRUE(gdi::screen().check());
        const std::vector<uint32_t> dimmed = snapshot();
        std::vector<uint8_t> map;
        const long cover = covered(gdi::screen().take_damage(), 640, 480, map);
        long changed = 0;
        for (std::size_t i = 0; i < lit.size(); ++i) {
            if (lit[i] == dimmed[i]) continue;
            ++changed;
            ASSERT_TRUE(map[i]) << "changed pixel " << i % 640 << "," << i / 640 << " not reported";
        }
        EXPECT_LE(cover, changed + changed / 10);
        EXPECT_EQ(dimmed[180 * 640 + 230], 0x800000u);
        c.draw();
        ASSERT_TRUE(gdi::screen().check());
        gdi::screen().take_damage();
        const std::vector<uint32_t> before = snapshot();
        Fill(RECT{0, 0, 640, 480}, black);
        ASSERT_TRUE(gdi::screen().check());
        const std::vector<uint32_t> after = snapshot();
        const long cleared = covered(gdi::screen().take_damage(), 640, 480, map);
        changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            ASSERT_EQ(after[i], 0u) << i % 640 << "," << i / 640;
            if (before[i] == after[i]) continue;
            ++changed;
            ASSERT_TRUE(map[i]) << "changed pixel " << i % 640 << "," << i / 640 << " not reported";
        }
        EXPECT_LE(cleared, changed + changed / 8) << changed << " changed";
    }
    for (HGDIOBJ o : {(HGDIOBJ)red, (HGDIOBJ)dim, (HGDIOBJ)blue, (HGDIOBJ)eye, (HGDIOBJ)other}) DeleteObject(o);
}

// A new screen starts from nothing the last one knew: a log of fills made
// on the last screen is not read into the new one's rows, of the same size
// or smaller.
TEST_F(Dirty, ANewScreenForgetsTheLastOnesLog) {
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), dim = CreateSolidBrush(RGB(128, 0, 0));
    HRGN low = CreateEllipticRgn(100, 300, 400, 470);
    const auto paint_twice = [&] {
        for (HBRUSH b : {red, dim}) {
            HDC hdc = GetDC(hwnd);
            FillRgn(hdc, low, b);
            ReleaseDC(hwnd, hdc);
        }
        EXPECT_TRUE(gdi::screen().rows_stale()) << "the second fill was made from the log alone";
        EXPECT_TRUE(gdi::screen().check());
    };
    paint_twice();
    gdi::init_screen(640, 480);
    for (const gdi::ScreenRecord::RowState& st : gdi::screen().rows()) ASSERT_TRUE(st.bg == 0 && st.lo >= st.hi);
    paint_twice();
    gdi::init_screen(320, 240);
    HDC dc = gdi::dc_open(0, POINT{0, 0}, CreateRectRgn(0, 0, 320, 240));
    const RECT part{10, 10, 50, 30};
    FillRect(dc, &part, red);
    gdi::dc_close(dc);
    const gdi::Surface& s = gdi::screen();
    long lit = 0;
    for (uint32_t p : s.view()) lit += p != 0;
    EXPECT_EQ(lit, 40 * 20);
    for (HGDIOBJ o : {(HGDIOBJ)red, (HGDIOBJ)dim, (HGDIOBJ)low}) DeleteObject(o);
}

// A new saver's black window on a new, black screen has nothing to show:
// the first picture the driver gets is the first face, and only its spans.
TEST_F(ProgramTest, TheFirstPresentIsTheFirstFace) {
    StartPlatform(640, 480);
    ASSERT_TRUE(AppInit(hMainInstance, 0));
    const uint32_t start = display::headless_state().presents;
    Present();
    EXPECT_FALSE(gdi::screen().changed());
    EXPECT_EQ(display::headless_state().presents, start) << "nothing is shown before the face";
    MoveImage(hMainWindow);
    std::vector<uint8_t> map;
    const long cover = covered(gdi::screen().take_damage(), 640, 480, map);
    long lit = 0;
    for (uint32_t p : gdi::screen().view()) lit += p != 0;
    EXPECT_GT(lit, 0);
    EXPECT_LE(cover, lit + lit / 10);
}

// Frames of the running saver: the glow cycle and the clear at its
// minimum.  The rectangles cover every pixel that changed and at most a
// tenth more.  The saver seeds its faces from the clock, so each row fixes
// the clock to a second of its own: a table of faces, the same on every run
// (1700000001 once gave a face whose spans were joined too loosely).
class DirtyFaces : public Dirty, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        setenv("QUENDRIK_CLOCK", GetParam(), 1);
        Dirty::SetUp();
    }
};

TEST_P(DirtyFaces, FaceFramesReportTheirPaintedSpans) {
    long total_changed = 0, total_covered = 0;
    for (int frame = 1; frame <= 20; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<uint32_t> before = snapshot();
        MoveImage(hwnd);
        ASSERT_TRUE(gdi::screen().check()) << "what the screen knows is what it holds";
        const std::vector<uint32_t> after = snapshot();
        const std::vector<RECT> d = gdi::screen().take_damage();
        std::vector<uint8_t> map;
        const long cover = covered(d, 640, 480, map);
        long changed = 0;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (before[i] == after[i]) continue;
            ++changed;
            ASSERT_TRUE(map[i]) << "changed pixel " << i % 640 << "," << i / 640 << " not reported";
        }
        // The clear at the glow's minimum fills each row of the old face from
        // its first lit pixel to its last, so the dark holes of the pupils and
        // the mouth inside that stretch go out too: an eighth more at most.
        // Every other frame, and the cycle as a whole, keep within a tenth.
        const bool clear = std::all_of(after.begin(), after.end(), [](uint32_t p) { return p == 0; });
        EXPECT_LE(cover, changed + changed / (clear ? 8 : 10)) << changed << " changed";
        total_changed += changed;
        total_covered += cover;
    }
    EXPECT_GT(total_changed, 0);
    EXPECT_LE(total_covered, total_changed + total_changed / 10);
}
INSTANTIATE_TEST_SUITE_P(Seconds, DirtyFaces,
                         ::testing::Values("1700000000", "1700000001", "1700000002", "1700000003", "1700000017",
                                           "1700000042", "1700000099", "1800000000"));

// The glow stays at its darkest for two frames: the second repaints the
// same pixels, and the driver hears nothing of it.
TEST_F(Dirty, PresentWithNothingChangedSendsNothing) {
    const uint32_t start = display::headless_state().presents;
    int quiet = 0;
    for (int frame = 1; frame <= 20; ++frame) {
        SCOPED_TRACE(frame);
        const std::vector<uint32_t> before = snapshot();
        const uint32_t presents = display::headless_state().presents;
        const std::size_t sent = display::headless_state().presented.size();
        MoveImage(hwnd);
        const bool same = before == snapshot();
        Present();
        EXPECT_EQ(display::headless_state().presents, presents + (same ? 0 : 1));
        if (same) {
            EXPECT_EQ(display::headless_state().presented.size(), sent);
            ++quiet;
        }
    }
    EXPECT_GE(quiet, 2) << "frames 5 and 15 repeat the ones before them";
    EXPECT_GT(display::headless_state().presents, start);
    // Nothing drawn at all: nothing sent.
    const uint32_t presents = display::headless_state().presents;
    Present();
    EXPECT_EQ(display::headless_state().presents, presents);
}

}  // namespace
