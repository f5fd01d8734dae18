// Running out of memory, at every allocation of the platform in turn: the
// n-th allocation of a saver frame, of a dialog's creation and of a region
// combination fails, for each n until the operation no longer reaches it.
// The API returns its error, nothing is left behind (the sanitizer's leak
// check sees to the memory, live_objects to the handles), what the screen
// knows is what it holds, and the next frame is whole.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "alloc_fail.h"
#include "dialog_support.h"
#include "gdi/gdi_internal.h"
#include "gdi/shape_cache.h"
#include "gdi/surface.h"
#include "program_support.h"

namespace {
using namespace program_test;

std::vector<uint32_t> pixels()
{
    const std::span<uint32_t> v = gdi::screen().view();
    return {v.begin(), v.end()};
}

// Where two pictures of the screen differ, for a readable failure.
::testing::AssertionResult Same(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    if (a == b)
        return ::testing::AssertionSuccess();
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
    std::size_t n = 0, first = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && !n++)
            first = i;

    return ::testing::AssertionFailure() << n << " pixels differ, the first at index " << first << ": " << std::hex
                                         << a[first] << " for " << b[first];
}

class OutOfMemory : public ProgramTest {
protected:
    void TearDown() override
    {
        alloc_fail::disarm();
        ProgramTest::TearDown();
    }
    // The saver as it starts, from the same face every time, on a black
    // screen with nothing kept: its first frame makes every shape.
    void FreshSaver(int16_t w, int16_t h)
    {
        gdi::kept_shapes().reset();
        gdi::init_screen(w, h);
        srand(5);
        InitFace(&oldF);
        InitFace(&newF);
        iCurRep = 4;
        iCurRepAdd = -1;
        iCurFace = 0;
        InitMouth();
    }
    // Fails each allocation of a saver frame in turn, for each n until a
    // frame no longer reaches the n-th: the frame after it is whole, and
    // what the screen knows is what it holds after both.
    void EveryAllocationOfAFrame(HWND hwnd, int16_t w, int16_t h)
    {
        // The two frames as they are with memory enough, once what the
        // first frame of all makes for good (the DC's pool, the damage's
        // room) is there.
        FreshSaver(w, h);
        MoveImage(hwnd);
        FreshSaver(w, h);
        alloc_fail::arm(0);
        MoveImage(hwnd);
        const long per_frame = alloc_fail::counted();
        MoveImage(hwnd);
        const std::vector<uint32_t> second = pixels();
        ASSERT_GT(per_frame, 0) << "a first frame makes its shapes";
        ASSERT_TRUE(std::any_of(second.begin(), second.end(), [](uint32_t p) { return p != 0; }));
        const int live = gdi::live_objects();
        long n = 1;
        for (;; ++n) {
            FreshSaver(w, h);
            std::vector<uint32_t> shown = pixels();
            alloc_fail::arm(n);
            MoveImage(hwnd);
            const bool failed = alloc_fail::disarm();
            ASSERT_EQ(gdi::live_objects(), live) << "allocation " << n << ": every object made was released";
            ASSERT_TRUE(gdi::screen().check(shown.data())) << "allocation " << n;
            gdi::screen().take_damage();
            shown = pixels();
            MoveImage(hwnd);
            ASSERT_TRUE(gdi::screen().check(shown.data())) << "allocation " << n;
            ASSERT_TRUE(Same(pixels(), second)) << "allocation " << n << ": the frame after it is whole";
            if (!failed)
                break;
        }
        EXPECT_GT(n, per_frame / 2) << "the allocations of a frame failed in turn";
    }
};

TEST_F(OutOfMemory, AtEveryAllocationOfASaverFrameTheNextFrameIsWhole)
{
    constexpr int16_t kW = 200, kH = 150;
    StartPlatform(kW, kH);
    ASSERT_TRUE(AppInit(hMainInstance, 0));
    EveryAllocationOfAFrame(hMainWindow, kW, kH);
}

// The same with a window over the face: the fills then go through a clip
// that only takes the window away, and the log lives on under it.
TEST_F(OutOfMemory, AtEveryAllocationOfASaverFrameUnderAWindowTheNextFrameIsWhole)
{
    constexpr int16_t kW = 200, kH = 150;
    StartPlatform(kW, kH);
    ASSERT_TRUE(AppInit(hMainInstance, 0));
    const HWND over = CreateWindow("STATIC", "over", WS_POPUP | WS_VISIBLE | WS_BORDER, 60, 40, 70, 50, hMainWindow,
                                   0, hMainInstance, nullptr);
    ASSERT_NE(over, 0);
    EveryAllocationOfAFrame(hMainWindow, kW, kH);
    DestroyWindow(over);
}

TEST_F(OutOfMemory, AtEveryAllocationOfADialogsCreationItFailsCleanly)
{
    StartPlatform(640, 480);
    const HINSTANCE inst = kernel::task_instance();
    // The dialog as it is made and painted with memory enough.
    const auto show = [&](HWND dlg) {
        if (dlg) {
            UpdateWindow(dlg);
            MSG m;
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE))
                DispatchMessage(&m);
        }
        return pixels();
    };
    HWND dlg = CreateDialog(inst, MAKEINTRESOURCE(2003), 0, dialog_test::recording_proc);
    ASSERT_TRUE(dlg);
    const std::vector<uint32_t> drawn = show(dlg);
    DestroyWindow(dlg);
    show(0);
    const int live = gdi::live_objects();
    long n = 1;
    for (;; ++n) {
        alloc_fail::arm(n);
        dlg = CreateDialog(inst, MAKEINTRESOURCE(2003), 0, dialog_test::recording_proc);
        const bool failed = alloc_fail::disarm();
        if (dlg) {
            ASSERT_TRUE(IsWindow(dlg)) << "allocation " << n;
            DestroyWindow(dlg);
        }
        show(0);
        ASSERT_EQ(gdi::live_objects(), live) << "allocation " << n << ": every object made was released";
        ASSERT_TRUE(gdi::screen().check()) << "allocation " << n;
        // The next one is made and drawn whole.
        dlg = CreateDialog(inst, MAKEINTRESOURCE(2003), 0, dialog_test::recording_proc);
        ASSERT_TRUE(dlg) << "allocation " << n;
        ASSERT_TRUE(Same(show(dlg), drawn)) << "allocation " << n;
        DestroyWindow(dlg);
        show(0);
        if (!failed)
            break;
    }
    EXPECT_GT(n, 10) << "a dialog's creation allocates";
}

TEST_F(OutOfMemory, AtEveryAllocationOfARegionCombinationItReturnsError)
{
    StartPlatform(64, 48);
    int errors = 0;
    for (int op : {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY}) {
        SCOPED_TRACE(op);
        const auto operands = [](HRGN& a, HRGN& b) {
            a = CreateEllipticRgn(0, 0, 300, 200);
            b = CreateEllipticRgn(100, 50, 420, 300);
            HRGN hole = CreateRectRgn(150, 80, 200, 120);
            CombineRgn(b, b, hole, RGN_DIFF);
            DeleteObject(hole);
        };
        HRGN a, b;
        operands(a, b);
        HRGN want = CreateRectRgn(0, 0, 0, 0);
        const int want_kind = CombineRgn(want, a, b, op);
        ASSERT_NE(want_kind, ERROR);
        DeleteObject(a);
        DeleteObject(b);
        gdi::kept_shapes().reset();
        const int live = gdi::live_objects();
        long n = 1;
        for (;; ++n) {
            HRGN x, y;
            operands(x, y);
            HRGN dst = CreateRectRgn(1, 2, 3, 4);
            gdi::kept_shapes().reset();
            alloc_fail::arm(n);
            const int kind = CombineRgn(dst, x, y, op);
            const bool failed = alloc_fail::disarm();
            // What failed is the combination, or else only what it would
            // have kept (the kept shapes), and the result is whole.
            if (kind != ERROR) {
                ASSERT_EQ(kind, want_kind) << "allocation " << n;
                ASSERT_TRUE(EqualRgn(dst, want)) << "allocation " << n;
            } else {
                ASSERT_TRUE(failed);
            }
            errors += kind == ERROR;
            ASSERT_TRUE(gdi::region_check(dst)) << "allocation " << n << ": the destination keeps the invariant";
            // And the next combination is whole.
            ASSERT_EQ(CombineRgn(dst, x, y, op), want_kind) << "allocation " << n;
            ASSERT_TRUE(EqualRgn(dst, want)) << "allocation " << n;
            DeleteObject(x);
            DeleteObject(y);
            DeleteObject(dst);
            ASSERT_EQ(gdi::live_objects(), live) << "allocation " << n;
            if (!failed)
                break;
        }
        DeleteObject(want);
    }
    EXPECT_GT(errors, 0) << "combinations allocate, and report when they cannot";
}

}  // namespace
