// Frames of the animation, drawn into the real saver window on the headless
// screen: the glow cycle, the morph schedule, the features' pixels, the
// fallback mouth and the release of every object a frame makes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "program_support.h"

namespace {
using namespace program_test;

// Px masks off the top byte before comparing, so this is the value of a cleared pixel and also of
// a feature painted at entry 0.
constexpr uint32_t kBlack = 0x000000;
// Puts 60 times the glow entry into bits 16 to 23. Entry 4 gives 240, or 0xF00000; entry 5 would
// give 300 and no longer fit the byte, so the helper holds for entries 0 to 4.
uint32_t Shade(int entry) { return (uint32_t)(60 * entry) << 16; }

// Each MoveImage call draws one frame without waiting for a timer. The tests set the program's
// globals (the faces oldF, newF and curF, the glow state iCurRep and iCurRepAdd) before a call and
// read the result from the screen surface afterwards.
class Frame : public ProgramTest {
protected:
    void SetUp() override
    {
        // The base set-up must come first: it stores hMainInstance, which AppInit takes below, and
        // gives the test its own settings folder.
        ProgramTest::SetUp();
        StartPlatform(640, 480);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
    }
    static uint32_t Px(int x, int y)
    {
        const gdi::Surface& s = gdi::screen();
        // Pixels lie row by row: on the 640 wide screen (160, 140) is index 140 * 640 + 160 =
        // 89760. Nothing checks the range, so probes must stay on the screen.
        return s.view()[(size_t)y * s.width() + x] & 0xFFFFFF;
    }
    static void SetPx(int x, int y, uint32_t c)
    {
        gdi::Surface& s = gdi::screen();
        s.view()[(size_t)y * s.width() + x] = c;
        s.forget();
    }
    // A face whose pupils cut nothing, with a wide nose and an open mouth
    // without teeth, for every one of the three records.
    static FACE PlainFace()
    {
        // The braces give the fields not set below a defined value, which matters because whole
        // faces are compared with memcmp.
        FACE f{};
        f.iToothInWidth = 1;
        f.iToothHeight = 4;
        f.iMouthXSpread = 25;
        f.iMouthHeight = 20;
        f.iLEyeHeight = f.iLEyeWidth = f.iREyeHeight = f.iREyeWidth = 160;
        // Left equals right, so the pupil has no width and its ellipse no pixels; subtracting it
        // leaves the eye whole.
        f.rLPupil = f.rRPupil = RECT{80, 80, 80, 160};
        f.aptNose[0] = POINT{320, 210};
        f.aptNose[1] = POINT{280, 270};
        f.aptNose[2] = POINT{320, 284};
        f.aptNose[3] = POINT{360, 270};
        return f;
    }
    // Needed between cases that share a window: MoveImage clears only at the glow minimum, so
    // shapes painted by an earlier case would otherwise still be there for the probes.
    void ClearScreen() const
    {
        HDC hdc = GetDC(hwnd);
        FillRect(hdc, &screen_rect, (HBRUSH)GetStockObject(BLACK_BRUSH));
        ReleaseDC(hwnd, hdc);
    }
    static void UsePlainFaces()
    {
        // With start, target and current face alike, a morph step changes nothing and the probe
        // points stay valid until the tenth glow minimum brings a random target.
        oldF = newF = curF = PlainFace();
    }
    HWND hwnd = 0;
};

TEST_F(Frame, CreationSetsTheCounters)
{
    EXPECT_EQ(iCurRep, 4);
    EXPECT_EQ(iCurRepAdd, -1);
    EXPECT_EQ(iCurFace, 0);
    EXPECT_EQ(iHasRealized, 0);
    EXPECT_NE(hpal, 0);
    EXPECT_EQ(wTimer, 200);
    EXPECT_EQ(r, 640);
    EXPECT_EQ(b, 480);
    // No morph step has been taken yet, so the current face must still be the start face.
    EXPECT_EQ(std::memcmp(&curF, &oldF, sizeof curF), 0);
}

TEST_F(Frame, GlowWalksDownAndUpAgain)
{
    UsePlainFaces();
    // Both ends are held for two frames (frames 5 and 6 at 0, frames 10 and 11 at 4), which makes
    // the cycle ten frames long.
    const int kEntries[] = {4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 4, 3, 2, 1, 0, 0, 1};
    int frame = 1;
    for (int entry : kEntries) {
        MoveImage(hwnd);
        EXPECT_EQ(iHasRealized, 1);
        EXPECT_EQ(Px(160, 140), Shade(entry)) << "left eye, frame " << frame;
        EXPECT_EQ(Px(480, 140), Shade(entry)) << "right eye, frame " << frame;
        EXPECT_EQ(Px(320, 250), Shade(entry)) << "nose, frame " << frame;
        EXPECT_EQ(Px(320, 370), Shade(entry)) << "mouth, frame " << frame;
        EXPECT_EQ(Px(20, 20), kBlack) << "background, frame " << frame;
        ++frame;
    }
}

// The screen is cleared and the morph advanced only at the glow minimum:
// frames 5, 15, 25 ...; frame 95 also makes the target the new start face.
TEST_F(Frame, MorphStepsAtEveryGlowMinimumAndSwapsAtTheTenth)
{
    FACE start = PlainFace(), target = PlainFace();
    // Only this point differs between the two faces, so its height alone shows how far the morph
    // has come.
    target.aptNose[2].y = 384;      // 100 further down: 10 a step
    oldF = curF = start;
    newF = target;
    for (int frame = 1; frame <= 95; ++frame) {
        // A white marker away from every feature: it survives a frame that only paints and turns
        // black in one that clears. It is set again each time because a clearing frame wipes it.
        SetPx(5, 5, 0xFFFFFF);
        // Frame 95 overwrites newF, so the old target has to be saved before the call.
        FACE before = newF;
        MoveImage(hwnd);
        bool minimum = frame % 10 == 5;
        EXPECT_EQ(Px(5, 5), minimum ? kBlack : 0xFFFFFFu) << "frame " << frame;
        // The step count rises on the minimum itself: frame 4 gives 0, frame 5 gives 1, frame 94
        // gives 9, and frame 95 gives 10 % 10 = 0.
        EXPECT_EQ(iCurFace, (frame + 5) / 10 % 10) << "frame " << frame;
        if (frame < 95) {
            EXPECT_EQ(curF.aptNose[2].y, 284 + 10 * iCurFace) << "frame " << frame;
        } else {
            EXPECT_EQ(std::memcmp(&oldF, &before, sizeof oldF), 0) << "the target became the start face";
            EXPECT_EQ(std::memcmp(&curF, &oldF, sizeof curF), 0);
            EXPECT_NE(std::memcmp(&newF, &before, sizeof newF), 0) << "a new random target";
            EXPECT_EQ(curF.aptNose[2].y, 384);
        }
    }
}

TEST_F(Frame, EyesAreEllipsesInTheirBoxesWithThePupilCutOut)
{
    UsePlainFaces();
    // The pupil is relative to the eye's box, whose corner is (80, 60), so its centre falls on
    // (120, 100). Changing curF alone is enough, since the first frame is no glow minimum and does
    // not recompute it.
    curF.rLPupil = RECT{0, 0, 80, 80};          // upper left quarter of the left eye
    MoveImage(hwnd);
    struct Probe { int x, y; bool painted; const char* what; };
    // The edge probes lie 3 pixels to either side of the box, 80 to 240 across and 60 to 220 down
    // for the left eye. The right eye's box starts at 400, so (440, 100) matches the left pupil's
    // centre and shows that only the left eye was cut.
    const Probe kProbes[] = {
        {160, 140, true, "left eye centre"},  {83, 140, true, "left eye, left edge"},
        {77, 140, false, "left of the left eye"}, {237, 140, true, "left eye, right edge"},
        {243, 140, false, "right of the left eye"}, {160, 63, true, "left eye, top"},
        {160, 57, false, "above the left eye"}, {160, 217, true, "left eye, bottom"},
        {160, 223, false, "below the left eye"}, {120, 100, false, "left pupil"},
        {200, 180, true, "left eye outside its pupil"},
        {480, 140, true, "right eye centre"}, {403, 140, true, "right eye, left edge"},
        {397, 140, false, "left of the right eye"}, {557, 140, true, "right eye, right edge"},
        {563, 140, false, "right of the right eye"}, {440, 100, true, "right eye keeps its white"},
    };
    for (const Probe& p : kProbes)
        EXPECT_EQ(Px(p.x, p.y), p.painted ? Shade(4) : kBlack) << p.what;
}

// The mouth is the second polygon of a frame (the nose is the first), the
// fourth region selected and the fourth region painted.  When any of them
// fails, an ellipse of 6 columns by b/6 stands in for the mouth.
TEST_F(Frame, FailedMouthFallsBackToAnEllipse)
{
    struct Case { kernel::Fault fault; int skip; const char* what; };
    // The number is how many calls succeed before one fails: 1 lets the nose polygon through and
    // fails the mouth, 3 lets both eyes and the nose through.
    const Case kCases[] = {
        {kernel::Fault::CreatePolygonRgn, 1, "polygon"},
        {kernel::Fault::SelectRegion, 3, "selection"},
        {kernel::Fault::PaintRgn, 3, "painting"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        UsePlainFaces();
        ClearScreen();
        // The frame before has moved the glow on to entry 3; each case starts again at 4, the
        // shade the probes expect.
        iCurRep = 4;
        iCurRepAdd = -1;
        kernel::inject_fault(c.fault, c.skip);
        MoveImage(hwnd);
        kernel::clear_faults();
        // The box is 6 * 25 = 150 wide, from the face's mouth spread, and 480 / 6 = 80 high, which
        // puts its centre at (320, 360).
        EXPECT_EQ(Px(320, 360), Shade(4)) << "ellipse centre";
        EXPECT_EQ(Px(250, 360), Shade(4)) << "inside the ellipse's left end";
        EXPECT_EQ(Px(240, 360), kBlack) << "left of the box (245, 320, 395, 400)";
        EXPECT_EQ(Px(320, 404), kBlack) << "below the box";
        EXPECT_EQ(Px(100, 250), kBlack) << "the mouth's left end is not painted";
        EXPECT_EQ(Px(320, 250), Shade(4)) << "the nose is";
    }
}

TEST_F(Frame, MouthPolygonIsPaintedWhenNothingFails)
{
    UsePlainFaces();
    MoveImage(hwnd);
    EXPECT_EQ(Px(100, 250), Shade(4));
    EXPECT_EQ(Px(540, 250), Shade(4));
    // The fallback's box ends at 400, so paint at 410 can only come from the polygon.
    EXPECT_EQ(Px(320, 410), Shade(4)) << "below the ellipse, inside the lower lip";
    EXPECT_EQ(Px(320, 316), kBlack) << "above the upper lip";
}

TEST_F(Frame, EveryObjectOfAFrameIsReleased)
{
    struct Case { bool fault; kernel::Fault f; int skip; };
    const Case kCases[] = {
        {false, kernel::Fault::Count, 0},
        {true, kernel::Fault::CreatePolygonRgn, 0},     // no nose
        {true, kernel::Fault::CreatePolygonRgn, 1},     // fallback mouth
        {true, kernel::Fault::CreateEllipticRgn, 0},    // left eye without its ellipse
        {true, kernel::Fault::CreateEllipticRgn, 3},    // right pupil
        {true, kernel::Fault::CreateRectRgn, 1},        // right eye without its result
        {true, kernel::Fault::SelectRegion, 0},
        {true, kernel::Fault::PaintRgn, 3},
        {true, kernel::Fault::CreateSolidBrush, 0},
    };
    // A fixed seed makes the random target faces the same in every run.
    srand(99);
    for (const Case& c : kCases) {
        // Twelve frames are more than one ten-frame glow cycle, and the counters are not reset
        // between cases, so the cases begin at different glow steps.
        for (int frame = 0; frame < 12; ++frame) {
            int before = gdi::live_objects();
            if (c.fault)
                kernel::inject_fault(c.f, c.skip);
            MoveImage(hwnd);
            // Drops a fault the frame never reached, so that it cannot add to the one armed for
            // the next frame.
            kernel::clear_faults();
            ASSERT_EQ(gdi::live_objects(), before) << "fault " << (int)c.f << " skip " << c.skip << " frame " << frame;
        }
    }
    // Both the polygon and the fallback fail: no mouth, and still nothing left over.
    UsePlainFaces();
    ClearScreen();
    iCurRep = 4;
    iCurRepAdd = -1;
    int before = gdi::live_objects();
    kernel::inject_fault(kernel::Fault::CreatePolygonRgn, 1);
    // The two eyes and two pupils use up four ellipses, so the fifth, the mouth's fallback, is the
    // one that fails.
    kernel::inject_fault(kernel::Fault::CreateEllipticRgn, 4);
    MoveImage(hwnd);
    EXPECT_EQ(gdi::live_objects(), before);
    EXPECT_EQ(Px(320, 360), kBlack) << "no mouth at all";
    EXPECT_EQ(Px(320, 250), Shade(4)) << "the nose is there";
}

// ---- the saver window's own procedure -----------------------------------

class SaverWindow : public ProgramTest {
protected:
    void Start(const char* ini = nullptr)
    {
        if (ini)
            PutIni(ini);
        StartPlatform(640, 480);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
    }
    // Runs the virtual clock for `ms` in steps of 10 ms, dispatching what
    // comes; returns the saver's timer ticks.
    int RunFor(uint32_t ms) const
    {
        int ticks = 0;
        for (uint32_t t = 0; t < ms; t += 10) {
            display::headless_advance(10);
            MSG m;
            // The queue is emptied after every 10 ms step, so a timer running at the shortest
            // interval still gets each of its ticks counted.
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
                if (m.message == WM_TIMER && m.hwnd == hwnd)
                    ++ticks;
                DispatchMessage(&m);
            }
        }
        return ticks;
    }
    HWND hwnd = 0;
};

TEST_F(SaverWindow, TicksComeAtTheConfiguredInterval)
{
    struct Case { const char* ini; int ticksIn3s; };
    // The expected count is 3000 ms over the interval: 1000 gives 3 and 250 gives 12, while 60
    // ticks without a file mean a default of 50 ms. Text that is no number behaves like 0.
    const Case kCases[] = {
        {nullptr, 60},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=1000\r\n", 3},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=250\r\n", 12},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=0\r\n", 300},       // below 10 ms: every 10 ms
        {"[VavidoRevad.Ovirizud]\r\nSpeed=abc\r\n", 300},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=9\r\n", 300},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=10\r\n", 300},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        std::filesystem::remove(IniPath());
        if (c.ini)
            PutIni(c.ini);
        // The settings are read again after the file is written and before AppInit, which starts
        // the timer.
        GetIniEntries();
        GetIniSettings();
        StartPlatform(640, 480);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
        int ticks = RunFor(3000);
        EXPECT_NEAR(ticks, c.ticksIn3s, 1);
        // The class name must be free again before the next case's AppInit registers it.
        UnregisterClass("WindowsScreenSaverClass", hMainInstance);
    }
}

TEST_F(SaverWindow, AnyTimerMessageDrawsAFrame)
{
    Start();
    for (WPARAM id : {(WPARAM)200, (WPARAM)0, (WPARAM)7})
        SendMessage(hwnd, WM_TIMER, id, 0);
    // Each of the three messages moved the glow one step, 4 to 3 to 2 to 1, whether or not its id
    // was the timer's 200.
    EXPECT_EQ(iCurRep, 1);
    EXPECT_EQ(iHasRealized, 1);
}

TEST_F(SaverWindow, BackgroundEraseAnswersZeroAndPaintsBlack)
{
    Start();
    gdi::Surface& s = gdi::screen();
    // The whole screen starts white, so a single pixel the erase missed fails the check below.
    std::fill(s.view().begin(), s.view().end(), 0xFFFFFFu);
    s.forget();
    HDC hdc = GetDC(hwnd);
    EXPECT_EQ(SendMessage(hwnd, WM_ERASEBKGND, hdc, 0), 0);
    ReleaseDC(hwnd, hdc);
    EXPECT_TRUE(std::all_of(s.view().begin(), s.view().end(), [](uint32_t p) { return (p & 0xFFFFFF) == 0; }));
}

// Without a palette or a timer the window still lives, and its end deletes
// and kills nothing but still ends the loop.
TEST_F(SaverWindow, FailedPaletteOrTimerLeaveNothingToRelease)
{
    struct Case { kernel::Fault fault; bool palette, timer; };
    const Case kCases[] = {
        {kernel::Fault::CreatePalette, false, true},
        {kernel::Fault::LocalAlloc, false, true},
        {kernel::Fault::SetTimer, true, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE((int)c.fault);
        StartPlatform(640, 480);
        kernel::inject_fault(c.fault);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
        kernel::clear_faults();
        EXPECT_EQ(hpal != 0, c.palette);
        EXPECT_EQ(wTimer != 0, c.timer);
        // Counted with the window up, so it includes the palette if one was made; destroying the
        // window must lower it by exactly that one.
        int before = gdi::live_objects();
        EXPECT_EQ(RunFor(200) > 0, c.timer) << "frames only with a timer";
        DestroyWindow(hwnd);
        MSG m;
        EXPECT_TRUE(PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
        EXPECT_EQ(gdi::live_objects(), before - (c.palette ? 1 : 0));
        UnregisterClass("WindowsScreenSaverClass", hMainInstance);
        // These globals outlive the window; clearing them keeps one case's handles from passing
        // for the next one's.
        hpal = 0;
        wTimer = 0;
    }
}

}  // namespace
