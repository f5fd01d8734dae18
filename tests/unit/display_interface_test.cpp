// What the display interface grew for real desktops, seen from the window
// manager: the characters a layout types, buttons past the middle one and
// wheel steps, a close asked from outside, the end of the task, top-level
// captions, and text sized for the display's logical resolution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_support.h"
#include "display/headless/headless.h"
#include "gdi/font.h"

namespace {
using namespace fixture;

class DisplayInterface : public dialog_test::DialogTest {};

void key_typing(uint16_t vk, int16_t ch)
{
    display::Event ev{display::EventKind::KeyDown, 0};
    ev.vk = vk;
    ev.ch = ch;
    display::headless_push(ev);
    ev.kind = display::EventKind::KeyUp;
    ev.ch = display::Event::kCharUnknown;
    display::headless_push(ev);
}

std::vector<WPARAM> chars_of(HWND h)
{
    std::vector<WPARAM> out;
    for (const Rec& r : log())
        if (r.hwnd == h && r.msg == WM_CHAR)
            out.push_back(r.wp);
    return out;
}

TEST_F(DisplayInterface, TranslateMessageTypesWhatTheDriverSaysTheLayoutTyped)
{
    register_recorder("Typist");
    HWND w = make("typist", "Typist", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    SetFocus(w);
    fixture::pump();
    log().clear();
    // The key that is '2' by position types e-acute on this layout; a dead
    // key types nothing; a key the driver leaves alone types the US table's.
    key_typing('2', static_cast<int16_t>(0xE9));
    key_typing(VK_OEM_4, display::Event::kNoChar);
    key_typing('E', static_cast<int16_t>(0xEA));
    key_typing('X', display::Event::kCharUnknown);
    key_typing(0x92, display::Event::kNoChar);    // Super: a key, no character
    fixture::pump();
    EXPECT_EQ(chars_of(w), (std::vector<WPARAM>{0xE9, 0xEA, 'x'}));
    int downs = 0;
    for (const Rec& r : log())
        if (r.hwnd == w && r.msg == WM_KEYDOWN)
            ++downs;
    EXPECT_EQ(downs, 5) << "every key is a key, whether it types or not";
}

TEST_F(DisplayInterface, ButtonsPastTheMiddleAreAMiddleButtonExceptOverADialog)
{
    register_recorder("Plain");
    HWND w = make("plain", "Plain", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    // Owned, so that it stays above the window when that is clicked.
    HWND dlg = CreateDialog(kernel::task_instance(), MAKEINTRESOURCE(2003), w, dialog_test::recording_proc);
    ASSERT_NE(dlg, 0);
    ShowWindow(dlg, SW_SHOWNORMAL);
    fixture::pump();
    RECT dr;
    GetWindowRect(dlg, &dr);
    struct Case {
        uint8_t button;
        int x, y;
        bool middle;
    };
    const Case cases[] = {
        {3, 5, 470, true}, {4, 5, 470, true}, {7, 5, 470, true},    // wheel up, wheel down, button 8
        {3, dr.left + 20, dr.top + 40, false}, {7, dr.left + 20, dr.top + 40, false},
    };
    for (const Case& c : cases) {
        log().clear();
        display::headless_advance(1000);
        fixture::click(c.x, c.y, c.button);
        fixture::pump();
        int middles = 0, others = 0;
        for (const Rec& r : log()) {
            if (r.msg == WM_MBUTTONDOWN && r.hwnd == w)
                ++middles;
            if (r.msg == WM_LBUTTONDOWN || r.msg == WM_RBUTTONDOWN || r.msg == WM_MBUTTONDOWN ||
                r.msg == WM_COMMAND)
                others += r.hwnd != w;
        }
        EXPECT_EQ(middles, c.middle ? 1 : 0) << int(c.button) << " at " << c.x << "," << c.y;
        EXPECT_EQ(others, 0) << int(c.button) << " at " << c.x << "," << c.y;
    }
    EXPECT_TRUE(IsWindow(dlg)) << "a wheel over a dialog clicks nothing";
}

TEST_F(DisplayInterface, ACloseFromOutsideIsTheSystemMenusClose)
{
    register_recorder("Closable");
    HWND w = make("closable", "Closable", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 10, 10, 200, 100);
    fixture::pump();
    log().clear();
    display::Event ev{display::EventKind::Close, 0};
    ev.window = w;
    display::headless_push(ev);
    bool running = fixture::pump();
    EXPECT_TRUE(running) << "a close is not a quit";
    std::vector<UINT> seen;
    for (const Rec& r : log())
        if (r.hwnd == w && (r.msg == WM_SYSCOMMAND || r.msg == WM_CLOSE || r.msg == WM_DESTROY))
            seen.push_back(r.msg == WM_SYSCOMMAND ? (r.wp == SC_CLOSE ? 1u : 0u) : r.msg);
    // The default procedure turns SC_CLOSE into WM_CLOSE, and that into the end of the window.
    EXPECT_EQ(seen, (std::vector<UINT>{1u, WM_CLOSE, WM_DESTROY}));
}

TEST_F(DisplayInterface, NoDialogIsMadeOnceTheTaskIsEnding)
{
    HWND before = open(2003);
    EXPECT_NE(before, 0);
    DestroyWindow(before);
    display::headless_push(display::Event{display::EventKind::Quit, 0});
    EXPECT_FALSE(fixture::pump()) << "the quit arrives";
    EXPECT_EQ(open(2003), 0);
    EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2000), 0, dialog_test::recording_proc), -1);
    EXPECT_EQ(MessageBox(0, "text", "caption", MB_OK), 0);
}

TEST_F(DisplayInterface, TopLevelWindowsCarryTheirCaptionsToTheDriver)
{
    register_recorder("Named");
    HWND w = make("named", "Named", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND child = CreateWindow("Named", "child", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, w, 0, 0, nullptr);
    ASSERT_NE(child, 0);
    auto caption = [&] {
        for (const display::TopWindow& t : display::headless_state().windows)
            if (t.id == w)
                return t.caption;
        return std::string("(not shown)");
    };
    EXPECT_EQ(caption(), "named");
    SetWindowText(w, "Change Password");
    EXPECT_EQ(caption(), "Change Password");
    SetWindowText(child, "no top-level");
    EXPECT_EQ(caption(), "Change Password");
}

TEST(DisplayDpi, PixelSizesGrowFromOneHundredTwentyDotsPerInch)
{
    struct Case {
        int pixels, dpi, expect;
    };
    const Case cases[] = {
        {11, 96, 11}, {11, 72, 11}, {11, 110, 11}, {11, 119, 11},
        {11, 120, 14}, {11, 144, 17}, {11, 192, 22}, {13, 120, 16}, {16, 192, 32}, {-11, 144, -17},
        {8, 168, 14}, {0, 192, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gdi::dpi_scaled(c.pixels, c.dpi), c.expect) << c.pixels << " px at " << c.dpi;
}

// The unlock prompt at a logical resolution, on a screen large enough for it.
int prompt_width(int dpi)
{
    display::start_headless(1600, 1200);
    gdi::init_screen(1600, 1200);
    gdi::set_logical_dpi(dpi);
    user::startup();
    HWND dlg = CreateDialog(kernel::task_instance(), MAKEINTRESOURCE(2000), 0, dialog_test::recording_proc);
    RECT r{};
    GetWindowRect(dlg, &r);
    EXPECT_EQ(GetDeviceCaps(GetDC(dlg), LOGPIXELSY), dpi < 120 ? 96 : dpi);
    DestroyWindow(dlg);
    user::shutdown();
    return r.right - r.left;
}

TEST(DisplayDpi, DialogsScaleThroughTheirDialogUnits)
{
    int at96 = prompt_width(96);
    ASSERT_GT(at96, 0);
    EXPECT_EQ(prompt_width(110), at96) << "below 120 dpi the font keeps its size";
    int at192 = prompt_width(192);
    EXPECT_GT(at192, at96 * 18 / 10);
    EXPECT_LT(at192, at96 * 22 / 10);
}
}  // namespace
