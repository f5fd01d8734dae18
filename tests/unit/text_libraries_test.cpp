// Without the text libraries (FreeType or fontconfig cannot be loaded):
// every text call fails as it does without a font, the failure is not
// retried, and the unlock prompt still shows and still unlocks, without
// its words.
#include <algorithm>
#include <string>

#include "fixture.h"
#include "gdi/font.h"
#include "gdi/screen.h"
#include "program_support.h"

namespace {
using namespace program_test;

class NoTextLibraries : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The load is tried once a process; in a run of every test in one
        // process an earlier test has already made it.
        if (gdi::text_libraries_tried())
            GTEST_SKIP() << "the text libraries were loaded earlier in this process";
        PutIni("[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + EncodedPassword("secret") +
               "\r\n");
        StartPlatform(640, 480);
        GetIniEntries();
        kernel::inject_fault(kernel::Fault::TextLibraries);
    }
};

TEST_F(NoTextLibraries, TextCallsFailAndTheLoadIsNotTriedAgain)
{
    EXPECT_FALSE(gdi::preload_fonts());
    kernel::clear_faults();
    HDC dc = GetDC(0);
    ASSERT_NE(dc, 0);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif"), 0);
        EXPECT_EQ(GetStockObject(SYSTEM_FONT), 0);
        EXPECT_FALSE(TextOut(dc, 10, 10, "text", 4));
        EXPECT_EQ(GetTextExtent(dc, "text", 4), 0);
        TEXTMETRIC tm{};
        EXPECT_FALSE(GetTextMetrics(dc, &tm));
        EXPECT_FALSE(gdi::preload_fonts());
    }
    ReleaseDC(0, dc);
}

// The prompt comes up, frame, fields and buttons, with no text drawn; the
// right password typed blind unlocks, a wrong one does not.
TEST_F(NoTextLibraries, ThePromptStillUnlocks)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = hMainInstance;
    wc.lpszClassName = "PromptOwner";
    RegisterClass(&wc);
    hMainWindow = CreateWindow("PromptOwner", "owner", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, 0, hMainInstance,
                               nullptr);
    ASSERT_NE(hMainWindow, 0);
    StartWatching();
    size_t lit = 0;
    Watch().onSight = [&lit](const SeenWindow& w) {
        if (w.caption.empty() && w.texts.empty())
            return;
        UpdateWindow(w.hwnd);
        const uint32_t* px = gdi::screen_pixels();
        lit = 0;
        for (int y = 0; y < gdi::screen_height(); ++y)
            lit += static_cast<size_t>(std::count_if(px + y * gdi::screen_stride(),
                                                     px + y * gdi::screen_stride() + gdi::screen_width(),
                                                     [](uint32_t p) { return p != 0; }));
    };
    input::type("secret");
    input::key(VK_RETURN);
    EXPECT_TRUE(fnGetPassword(hMainWindow));
    EXPECT_EQ(SeenCaptions().size(), 1u) << "the prompt showed";
    EXPECT_GT(lit, 1000u) << "the prompt's frame and fields are drawn";
    input::type("wrong");
    input::key(VK_RETURN);
    Watch().onSight = [](const SeenWindow&) { input::key(VK_RETURN); };
    EXPECT_FALSE(fnGetPassword(hMainWindow));
    StopWatching();
}
}  // namespace
