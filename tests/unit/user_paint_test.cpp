// Painting and the non-client area: visible regions on the one screen,
// update regions and BeginPaint, what a window uncovers, frames and
// captions, hit testing, closing and moving by the frame, and the caret.
#include "fixture.h"
#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "gdi/object.h"

namespace {
using namespace fixture;

// Reads the screen surface itself, row by row, so a test sees what is left after clipping rather
// than what one window meant to draw. The index isn't checked: x and y must lie on the screen. The
// cast widens y before the multiplication.
uint32_t pixel(int x, int y) { return gdi::screen().view()[static_cast<size_t>(y) * gdi::screen().width() + x]; }
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000, kNavy = 0x000080;

class Paint : public Platform {
protected:
    // The base set-up has to run first, as registering a class needs the platform. The two classes
    // differ in their background brush, so the colour of a pixel tells which window was painted
    // there last. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("White", 0, 0, GetStockObject(WHITE_BRUSH)), 0);
        ASSERT_NE(register_recorder("Black", 0, 0, GetStockObject(BLACK_BRUSH)), 0);
    }
};

TEST_F(Paint, AWindowBelowATopmostOneNeverPaintsOverIt)
{
    HWND below = make("below", "White", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
    HWND top = make("top", "Black", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100, 0, WS_EX_TOPMOST);
    ASSERT_TRUE(below && top);
    pump();
    EXPECT_EQ(pixel(150, 150), kBlack);
    EXPECT_EQ(pixel(50, 50), kWhite);
    // Activation would normally bring a window to the front, but this one must stay below the
    // topmost band. The full invalidation then makes it repaint by way of the message loop.
    SetActiveWindow(below);
    InvalidateRect(below, nullptr, TRUE);
    pump();
    // Draws outside WM_PAINT as well, because a DC from GetDC has to be clipped by the windows
    // above just like one from BeginPaint.
    HDC dc = GetDC(below);
    RECT all{0, 0, 640, 480};
    FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
    ReleaseDC(below, dc);
    EXPECT_EQ(pixel(150, 150), kBlack) << "clipped by the window above";
    // The upper window covers x from 100 to 199, so 99 and 200 are the nearest columns on either
    // side and must show the fill.
    EXPECT_EQ(pixel(99, 150), kWhite);
    EXPECT_EQ(pixel(200, 150), kWhite);
}

TEST_F(Paint, ChildrenAreClippedOutOnlyWithClipChildren)
{
    // The parent fills its whole client area over a black child. Without the style the fill covers
    // the child and (20,20) turns white; with it the child's rectangle is cut out and stays black.
    const struct { DWORD style; uint32_t child_pixel; } cases[] = {
        {0, kWhite}, {WS_CLIPCHILDREN, kBlack},
    };
    for (const auto& c : cases) {
        HWND p = make("p", "White", WS_POPUP | WS_VISIBLE | c.style, 0, 0, 300, 300);
        HWND ch = make("c", "Black", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, p);
        pump();
        ASSERT_EQ(pixel(20, 20), kBlack);
        HDC dc = GetDC(p);
        RECT all{0, 0, 300, 300};
        FillRect(dc, &all, GetStockObject(WHITE_BRUSH));
        ReleaseDC(p, dc);
        EXPECT_EQ(pixel(20, 20), c.child_pixel) << std::hex << c.style;
        // Takes the child along, so the next case doesn't start with this pair still on the
        // screen.
        DestroyWindow(p);
        (void)ch;
    }
}

TEST_F(Paint, BeginPaintErasesPaintsOnlyTheDamageAndValidates)
{
    HWND w = make("w", "White", WS_POPUP | WS_VISIBLE | WS_BORDER, 10, 10, 200, 100);
    // Lets the first full paint finish before the log is cleared; otherwise its messages would mix
    // with those of the damage below.
    pump();
    log().clear();
    // Static because the lambda captures nothing and can only reach variables with static storage.
    // The test reads it again after the loop has run.
    static PAINTSTRUCT ps;
    answer() = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_PAINT)
            return false;
        HDC dc = BeginPaint(h, &ps);
        // Larger than the damage on purpose: only the clipping of the paint DC keeps the fill
        // inside the update region.
        RECT all{0, 0, 200, 100};
        FillRect(dc, &all, GetStockObject(BLACK_BRUSH));
        EndPaint(h, &ps);
        r = 0;
        return true;
    };
    RECT damage{20, 30, 40, 50};
    InvalidateRect(w, &damage, TRUE);
    RECT upd;
    EXPECT_TRUE(GetUpdateRect(w, &upd, FALSE));
    EXPECT_TRUE(EqualRect(&upd, &damage));
    pump();
    // WM_ERASEBKGND comes after WM_PAINT because BeginPaint sends it from inside the handler. No
    // WM_NCPAINT is expected, as the damage lies wholly in the client area.
    EXPECT_TRUE(same(only({WM_PAINT, WM_ERASEBKGND, WM_NCPAINT}), {{"w", WM_PAINT}, {"w", WM_ERASEBKGND}}));
    EXPECT_TRUE(EqualRect(&ps.rcPaint, &damage));
    EXPECT_FALSE(ps.fErase) << "the class brush erased it";
    EXPECT_FALSE(GetUpdateRect(w, &upd, FALSE));
    // Client (1,1) lies at screen (11,11): drawing outside the damage is clipped.
    EXPECT_EQ(pixel(11 + 25, 11 + 35), kBlack);
    // Client (5,5) lies outside the damage of 20..40 by 30..50 and keeps the white of the first
    // paint, while (25,35) above lies inside it.
    EXPECT_EQ(pixel(11 + 5, 11 + 5), kWhite);
    log().clear();
    ValidateRect(w, nullptr);
    InvalidateRect(w, &damage, FALSE);
    ValidateRect(w, &damage);
    pump();
    EXPECT_TRUE(only({WM_PAINT}).empty()) << "validated before the loop came to it";
}

TEST_F(Paint, WhatAWindowUncoversIsRepaintedBeneathIt)
{
    HWND below = make("below", "White", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300);
    HWND above = make("above", "Black", WS_POPUP | WS_VISIBLE, 100, 100, 100, 100);
    ASSERT_TRUE(below && above);
    pump();
    ASSERT_EQ(pixel(150, 150), kBlack);
    static RECT painted;
    // Handles WM_PAINT for the lower window only and draws nothing itself: the white that appears
    // comes from BeginPaint erasing with the class brush.
    answer() = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_PAINT || who(h) != "below")
            return false;
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        painted = ps.rcPaint;
        EndPaint(h, &ps);
        r = 0;
        return true;
    };
    // The steps build on each other: after the move the upper window covers x 150 to 250, which is
    // what hiding it uncovers. The lower window sits at (0,0) without a border, so its client
    // coordinates equal screen coordinates.
    const struct { const char* what; RECT want; uint32_t at_150; } steps[] = {
        {"move", {100, 100, 150, 200}, kWhite},   // moved right by 50: its left half is uncovered
        {"hide", {150, 100, 250, 200}, kWhite},
    };
    for (const auto& s : steps) {
        log().clear();
        // Emptied for each step, so that a WM_PAINT that never comes can't pass with the rectangle
        // of the step before.
        painted = RECT{};
        if (std::string(s.what) == "move")
            MoveWindow(above, 150, 100, 100, 100, TRUE);
        else
            ShowWindow(above, SW_HIDE);
        pump();
        EXPECT_TRUE(EqualRect(&painted, &s.want)) << s.what << ": " << painted.left << "," << painted.top << ","
                                                  << painted.right << "," << painted.bottom;
        EXPECT_EQ(pixel(120, 150), s.at_150) << s.what;
    }
    // (350,350) is outside the 300 by 300 window, so nothing but the desktop can have coloured it.
    EXPECT_EQ(pixel(350, 350), GetSysColor(COLOR_BACKGROUND) & 0xFFFFFF) << "the desktop shows its colour";
}

TEST_F(Paint, AClassBrushMayBeASystemColour)
{
    // A class brush may be a system colour index plus one; the one keeps colour 0 apart from a
    // null brush.
    const HBRUSH brush = COLOR_BTNHIGHLIGHT + 1;
    ASSERT_EQ(gdi::obj_kind(brush), gdi::Kind::None) << "the value must not also be a live GDI handle";
    ASSERT_NE(register_recorder("Sys", 0, 0, brush), 0);
    HWND w = make("w", "Sys", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    ASSERT_NE(w, 0);
    pump();
    EXPECT_EQ(pixel(10, 10), GetSysColor(COLOR_BTNHIGHLIGHT));
}

TEST_F(Paint, CaptionPartsAreFoundByHitTesting)
{
    // The window spans 100 to 300 by 100 to 250. Past the 6-pixel frame the bar takes y 106 to
    // 124, its line is 125 and the client starts at 126. On the right, 293 is the last column
    // inside and 294 the first of the frame.
    HWND w = make("dialog", "White", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 100, 100, 200, 150, 0,
                  WS_EX_DLGMODALFRAME);
    ASSERT_NE(w, 0);
    // Frame 6 (line, 4 pixels, line), caption bar 19 and its line, then the client.
    const struct { int x, y; int ht; } cases[] = {
        {100, 100, HTBORDER}, {105, 130, HTBORDER}, {106, 106, HTSYSMENU}, {124, 124, HTSYSMENU},
        {125, 110, HTCAPTION}, {293, 124, HTCAPTION}, {200, 126, HTCLIENT}, {106, 126, HTCLIENT},
        {294, 200, HTBORDER}, {200, 249, HTBORDER}, {99, 99, HTNOWHERE}, {300, 250, HTNOWHERE},
    };
    // The point travels in screen coordinates, x in the low word and y in the high. The result is
    // cut to 16 signed bits, since hit-test codes can be negative.
    for (const auto& c : cases)
        EXPECT_EQ(static_cast<int16_t>(SendMessage(w, WM_NCHITTEST, 0, MAKELONG(c.x, c.y))), c.ht)
            << c.x << "," << c.y;
}

TEST_F(Paint, TheCaptionShowsWhetherTheWindowIsActive)
{
    HWND a = make("a", "White", WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 200, 100);
    // Created last, so it takes the activation from the first window.
    HWND b = make("b", "White", WS_POPUP | WS_VISIBLE | WS_CAPTION, 300, 0, 200, 100);
    pump();
    // A point of each caption bar away from the title text.
    EXPECT_EQ(pixel(3, 5), kWhite) << "a inactive";
    EXPECT_EQ(pixel(303, 5), kNavy) << "b active";
    EXPECT_EQ(pixel(0, 5), kBlack) << "the border";
    // No pump follows before the pixels are read: activation itself has to redraw both captions,
    // not a later WM_PAINT.
    SetActiveWindow(a);
    EXPECT_EQ(pixel(3, 5), kNavy);
    EXPECT_EQ(pixel(303, 5), kWhite);
    (void)b;
}

TEST_F(Paint, TheFrameClosesAndMovesTheWindow)
{
    HWND w = make("w", "White", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 100, 100, 200, 150);
    pump();
    // Dragging the caption.
    press(150, 110);
    // The press was at (150,110) and the release is at (180,150), a shift of 30 and 40. The
    // window's corner therefore goes from (100,100) to (130,140).
    move_to(170, 140);
    move_to(180, 150);
    release(180, 150);
    pump();
    RECT r;
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 130);
    EXPECT_EQ(r.top, 140);
    ASSERT_FALSE(display::headless_state().windows.empty());
    EXPECT_EQ(display::headless_state().windows.front().rect.left, 130) << "the driver was told";

    // Alt+F4 and a double click on the system-menu box both close.
    HWND v = make("v", "White", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 300, 300, 100, 100);
    // VK_MENU is the Alt key. It must be held while F4 goes down, and the keys go to the window
    // created last, which is active.
    key_down(VK_MENU);
    key(VK_F4);
    key_up(VK_MENU);
    pump();
    EXPECT_FALSE(IsWindow(v));
    SetActiveWindow(w);
    // Puts a second between the earlier input and the two clicks, which then follow each other
    // with no advance of the clock here. Their position comes from the rectangle read after the
    // drag, so they land on the box at its new place.
    advance(1000);
    click(r.left + 5, r.top + 5);
    click(r.left + 5, r.top + 5);
    key(VK_ESCAPE);     // in case the first click's menu were still up
    pump();
    EXPECT_FALSE(IsWindow(w));
}

TEST_F(Paint, TheCaretBlinksByInverting)
{
    HWND w = make("w", "White", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
    pump();
    // No bitmap, so the caret is a solid block 2 wide and 10 high. At (20,20) it covers x 20 to 21
    // and y 20 to 29, which makes (21,29) its last pixel and (22,29) the first one beside it.
    CreateCaret(w, 0, 2, 10);
    SetCaretPos(20, 20);
    EXPECT_EQ(pixel(20, 20), kWhite) << "created hidden";
    ShowCaret(w);
    EXPECT_EQ(pixel(21, 29), kBlack);
    EXPECT_EQ(pixel(22, 29), kWhite);
    const uint32_t blink = GetCaretBlinkTime();
    EXPECT_EQ(blink, 500u);
    // ShowCaret left the caret drawn, so the first period inverts it back to white, the second to
    // black and the third to white again.
    const uint32_t seen[] = {kWhite, kBlack, kWhite};
    for (uint32_t want : seen) {
        advance(blink);
        EXPECT_EQ(pixel(20, 20), want);
    }
    HideCaret(w);
    advance(blink * 2);
    EXPECT_EQ(pixel(20, 20), kWhite) << "hidden: no blinking";
    // Showing it again draws it at once, without waiting for a blink. It's then destroyed while
    // drawn, so DestroyCaret has to invert the pixels back.
    ShowCaret(w);
    EXPECT_EQ(pixel(20, 20), kBlack);
    DestroyCaret();
    EXPECT_EQ(pixel(20, 20), kWhite) << "destroying it restores the pixels";
}

TEST_F(Paint, TheDriverIsToldOfTheTopLevelWindows)
{
    HWND a = make("a", "White", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, 0, WS_EX_TOPMOST);
    HWND b = make("b", "White", WS_POPUP | WS_VISIBLE, 10, 10, 20, 20);
    HWND c = make("c", "White", WS_POPUP, 10, 10, 20, 20);
    // The list runs from the top down: the topmost window comes first although the other was
    // created after it. There is no pump, so the driver must have been told during the creation
    // calls.
    const auto& list = display::headless_state().windows;
    ASSERT_EQ(list.size(), 2u) << "hidden windows are not shown";
    EXPECT_EQ(list[0].id, a);
    EXPECT_TRUE(list[0].topmost);
    EXPECT_TRUE(list[0].grab) << "a topmost window over the whole screen takes all input";
    EXPECT_EQ(list[1].id, b);
    EXPECT_FALSE(list[1].topmost);
    EXPECT_FALSE(list[1].grab);
    (void)c;
}
}  // namespace

namespace {
using namespace fixture;

TEST_F(Paint, TheKeyboardMovesAWindowThroughItsMoveLoop)
{
    HWND w = make("w", "White", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 100, 100, 200, 150);
    pump();
    // Static so that the captureless hook can reach it; each case clears it before its keys.
    static std::vector<int> codes;
    HOOKPROC filter = [](int code, WPARAM, LPARAM) -> LRESULT {
        codes.push_back(code);
        // Zero leaves the message to the move loop; another value would claim it, and the key
        // would have no effect.
        return 0;
    };
    SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(filter));
    // Each arrow moves the window by 8 pixels: two to the right give 16 and one down gives 8.
    // Return keeps the new place, and Escape undoes the steps before it.
    const struct { std::vector<uint16_t> keys; int dx, dy; } cases[] = {
        {{VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, 16, 8},
        {{VK_LEFT, VK_UP, VK_ESCAPE}, 0, 0},                // cancelled: back where it was
    };
    for (const auto& c : cases) {
        RECT before, after;
        GetWindowRect(w, &before);
        codes.clear();
        for (uint16_t k : c.keys)
            key(k);
        // The keys are already waiting when the command is posted. Posted messages are taken ahead
        // of input, so the move loop is entered first and reads the keys itself.
        PostMessage(w, WM_SYSCOMMAND, SC_MOVE, 0);
        pump();
        GetWindowRect(w, &after);
        EXPECT_EQ(after.left - before.left, c.dx);
        EXPECT_EQ(after.top - before.top, c.dy);
        // Without this the loop below would pass on an empty list, even if the filter had never
        // been called.
        ASSERT_FALSE(codes.empty());
        for (int code : codes)
            EXPECT_EQ(code, MSGF_MOVE);
    }
}
}  // namespace
