// Keyboard and mouse input: character translation, system keys, double
// clicks, the cursor messages before every mouse message, the platform's
// own mouse move when the window under the cursor changes, cursor
// positioning and the input rules for disabled windows.
#include "fixture.h"

namespace {
using namespace fixture;

class Input : public Platform {
protected:
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("Rec"), 0);
        ASSERT_NE(register_recorder("Dbl", CS_DBLCLKS), 0);
        // The window covers the whole 640 by 480 screen and has no frame, so its client
        // coordinates equal screen coordinates. Pumping before the log is cleared keeps the
        // messages of its creation out of the tests.
        hwnd = make("w", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480);
        ASSERT_NE(hwnd, 0);
        pump();
        log().clear();
    }
    HWND hwnd = 0;
};

// What TranslateMessage makes of a key, with modifiers held around it.
TEST_F(Input, KeysTranslateToTheCharactersOfAUsKeyboard)
{
    // Each row gives the modifiers held, the key, the Caps Lock state and the character expected.
    // Shift and Caps Lock cancel out for letters, so Shift+Q with Caps Lock on gives q. Control
    // turns a letter into its place in the alphabet, so C gives 3.
    const struct {
        std::vector<uint16_t> held;
        uint16_t vk;
        bool caps;
        UINT msg;         // WM_CHAR, WM_SYSCHAR, or 0 for no character
        WPARAM ch;
    } cases[] = {
        {{}, 'A', false, WM_CHAR, 'a'},
        {{VK_SHIFT}, 'A', false, WM_CHAR, 'A'},
        {{}, 'Z', true, WM_CHAR, 'Z'},
        {{VK_SHIFT}, 'Q', true, WM_CHAR, 'q'},
        {{}, '1', false, WM_CHAR, '1'},
        {{VK_SHIFT}, '1', false, WM_CHAR, '!'},
        {{VK_SHIFT}, '0', false, WM_CHAR, ')'},
        {{}, '7', true, WM_CHAR, '7'},           // Caps Lock leaves digits alone
        {{}, VK_OEM_1, false, WM_CHAR, ';'},
        {{VK_SHIFT}, VK_OEM_7, false, WM_CHAR, '"'},
        {{}, VK_OEM_MINUS, false, WM_CHAR, '-'},
        {{VK_SHIFT}, VK_OEM_2, false, WM_CHAR, '?'},
        {{}, VK_SPACE, false, WM_CHAR, ' '},
        {{}, VK_BACK, false, WM_CHAR, 8},
        {{}, VK_TAB, false, WM_CHAR, 9},
        {{}, VK_RETURN, false, WM_CHAR, 13},
        {{}, VK_ESCAPE, false, WM_CHAR, 27},
        {{}, VK_NUMPAD0 + 5, false, WM_CHAR, '5'},
        {{VK_CONTROL}, 'C', false, WM_CHAR, 3},
        {{VK_MENU}, 'S', false, WM_SYSCHAR, 's'},
        {{VK_MENU}, VK_SPACE, false, WM_SYSCHAR, ' '},
        {{}, VK_F1, false, 0, 0},
        {{}, VK_LEFT, false, 0, 0},
        {{VK_SHIFT}, VK_SHIFT, false, 0, 0},
    };
    // The system menu must not open on Alt+Space in this test.
    answer() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) { r = 0; return m == WM_SYSCHAR; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "vk 0x" << std::hex << c.vk);
        log().clear();
        // One press switches Caps Lock on and the matching press below switches it off, so each
        // row starts with it off.
        if (c.caps)
            key(VK_CAPITAL);
        for (uint16_t m : c.held)
            key_down(m);
        key(c.vk);
        // The modifiers are released before anything is pumped. The characters come out right only
        // if translation uses the key state as of each message taken, not the state at the time of
        // the pump.
        for (uint16_t m : c.held)
            key_up(m);
        if (c.caps)
            key(VK_CAPITAL);
        pump();
        std::vector<Rec> chars = only({WM_CHAR, WM_SYSCHAR});
        if (!c.msg) {
            EXPECT_TRUE(chars.empty());
            continue;
        }
        // Exactly one character also shows that the modifier keys produced none. The check must
        // stop the test, since chars[0] is read next.
        ASSERT_EQ(chars.size(), 1u);
        EXPECT_EQ(chars[0].msg, c.msg);
        EXPECT_EQ(chars[0].wp, c.ch);
    }
}

TEST_F(Input, KeyMessagesCarryTheirStateAndAltMakesSystemKeys)
{
    // Answering the system key messages here keeps them from the default handling, which could
    // open a menu and change what follows.
    answer() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) { r = 0; return m == WM_SYSKEYDOWN || m == WM_SYSCHAR; };
    key_down('A');
    key_down('A');          // auto-repeat
    key_up('A');
    key_down(VK_MENU);
    key('X');
    key_up(VK_MENU);
    pump();
    // The low bits hold the repeat count, 1. Bit 30 says the key was already down, and bit 31
    // marks a release. The unsigned shift makes the release value 0xC0000001, which int64_t holds
    // as a positive number.
    const int64_t down = 1, repeat = 1 | (1 << 30), up = 1 | (1 << 30) | (1u << 31);
    // Bit 29 is set while Alt is held. The release of X has it, but the release of Alt does not,
    // since Alt is up by then, though that message is still WM_SYSKEYUP.
    const int64_t alt = 1 << 29;
    EXPECT_TRUE(same(only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP}), {
        {"w", WM_KEYDOWN, 'A', down},
        {"w", WM_KEYDOWN, 'A', repeat},
        {"w", WM_KEYUP, 'A', up},
        {"w", WM_SYSKEYDOWN, VK_MENU, down | alt},
        {"w", WM_SYSKEYDOWN, 'X', down | alt},
        {"w", WM_SYSKEYUP, 'X', up | alt},
        {"w", WM_SYSKEYUP, VK_MENU, up},
    }));
}

TEST_F(Input, WithoutAFocusKeysGoToTheActiveWindowAsSystemKeys)
{
    SetFocus(0);
    log().clear();
    key('A');
    pump();
    // The plain key messages are in the filter so that their absence is checked as well.
    EXPECT_TRUE(same(only({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR}), {
        {"w", WM_SYSKEYDOWN, 'A'}, {"w", WM_SYSCHAR, 'a'}, {"w", WM_SYSKEYUP, 'A'},
    }));
}

TEST_F(Input, KeysGoToWhoeverHasTheFocusWhenTheyAreTaken)
{
    HWND a = make("a", "Rec", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, hwnd);
    HWND b = make("b", "Rec", WS_CHILD | WS_VISIBLE, 20, 0, 10, 10, hwnd);
    SetFocus(a);
    // The hook captures nothing, so it finds b as the next sibling of a. It returns false, so the
    // key is still handled as usual after the focus has moved.
    answer() = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_KEYDOWN && who(h) == "a")
            SetFocus(GetWindow(h, GW_HWNDNEXT));
        return false;
    };
    log().clear();
    key('1');
    key('2');       // queued before the focus moved
    pump();
    EXPECT_TRUE(same(only({WM_KEYDOWN}), {{"a", WM_KEYDOWN, '1'}, {"b", WM_KEYDOWN, '2'}}));
    (void)b;
}

TEST_F(Input, DoubleClicksNeedTheClassStyleAndAQuickCloseSecondPress)
{
    // Both limits are inclusive: 500 milliseconds and 2 pixels in either direction still count,
    // while 501 or 3 do not.
    const struct { uint32_t dt; int dx, dy; bool dbl; } cases[] = {
        {100, 0, 0, true}, {500, 0, 0, true}, {501, 0, 0, false},
        {100, 2, 2, true}, {100, -2, 2, true}, {100, 3, 0, false}, {100, 0, -3, false},
    };
    HWND dbl = make("dbl", "Dbl", WS_CHILD | WS_VISIBLE, 100, 100, 200, 200, hwnd);
    HWND plain = make("plain", "Rec", WS_CHILD | WS_VISIBLE, 300, 100, 200, 200, hwnd);
    for (HWND target : {dbl, plain}) {
        RECT r;
        GetWindowRect(target, &r);
        int x = r.left + 50, y = r.top + 50;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << who(target) << " dt " << c.dt << " d " << c.dx << "," << c.dy);
            // A pause longer than the 500 millisecond limit keeps the first press of this case
            // from pairing with the last press of the case before.
            advance(1000);
            log().clear();
            click(x, y);
            pump();
            display::headless_advance(c.dt);
            click(x + c.dx, y + c.dy);
            pump();
            std::vector<Rec> presses = only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
            ASSERT_EQ(presses.size(), 2u);
            EXPECT_EQ(presses[0].msg, static_cast<UINT>(WM_LBUTTONDOWN));
            // Only the class with CS_DBLCLKS gets the double click. The plain window sees two
            // ordinary presses at any timing.
            bool want = c.dbl && target == dbl;
            EXPECT_EQ(presses[1].msg, static_cast<UINT>(want ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN));
        }
    }
    // A third quick press after a double click starts afresh.
    RECT r;
    GetWindowRect(dbl, &r);
    advance(1000);
    log().clear();
    // The clock is not advanced between the clicks, so all three are close enough to pair. The
    // double click uses up the first two, and the third has no earlier press left to pair with.
    for (int i = 0; i < 3; ++i)
        click(r.left + 5, r.top + 5);
    pump();
    EXPECT_TRUE(same(only({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK}),
                     {{"dbl", WM_LBUTTONDOWN}, {"dbl", WM_LBUTTONDBLCLK}, {"dbl", WM_LBUTTONDOWN}}));
}

TEST_F(Input, EveryMouseMessageIsAnnouncedByWmSetCursor)
{
    move_to(10, 20);
    click(10, 20);
    pump();
    // The high word of lParam in WM_SETCURSOR names the mouse message that follows it. The button
    // state in wParam is the one after the event: MK_LBUTTON on the press, 0 on the release. The
    // click at the same point adds no second move.
    EXPECT_TRUE(same(only({WM_SETCURSOR, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}), {
        {"w", WM_SETCURSOR, hwnd, MAKELONG(HTCLIENT, WM_MOUSEMOVE)},
        {"w", WM_MOUSEMOVE, 0, MAKELONG(10, 20)},
        {"w", WM_SETCURSOR, hwnd, MAKELONG(HTCLIENT, WM_LBUTTONDOWN)},
        {"w", WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(10, 20)},
        {"w", WM_SETCURSOR, hwnd, MAKELONG(HTCLIENT, WM_LBUTTONUP)},
        {"w", WM_LBUTTONUP, 0, MAKELONG(10, 20)},
    }));
}

TEST_F(Input, AWindowAppearingUnderTheCursorGetsAMouseMoveAtOnce)
{
    POINT at;
    GetCursorPos(&at);            // the headless pointer starts mid-screen
    EXPECT_EQ(at.x, 320);
    EXPECT_EQ(at.y, 240);
    // The first window under the cursor hides the pointer in WM_SETCURSOR.
    answer() = [](HWND h, UINT m, WPARAM wp, LPARAM lp, LRESULT& r) {
        // The default handling runs after the pointer is hidden. This class has no cursor of its
        // own, so the default leaves the pointer hidden.
        if (m != WM_SETCURSOR || who(h) != "top")
            return false;
        SetCursor(0);
        r = DefWindowProc(h, m, wp, lp);
        return true;
    };
    // The new window spans 300 to 399 across and 200 to 299 down, so the resting pointer at (320,
    // 240) lies at (20, 40) inside it. No mouse input is made here: the move comes from the change
    // of windows alone.
    HWND top = make("top", "Rec", WS_POPUP | WS_VISIBLE, 300, 200, 100, 100, 0, WS_EX_TOPMOST);
    ASSERT_NE(top, 0);
    pump();
    EXPECT_TRUE(same(only({WM_SETCURSOR, WM_MOUSEMOVE}), {
        {"top", WM_SETCURSOR, top, MAKELONG(HTCLIENT, WM_MOUSEMOVE)},
        {"top", WM_MOUSEMOVE, 0, MAKELONG(20, 40)},
    }));
    EXPECT_EQ(display::headless_state().cursor, display::Cursor::None);

    log().clear();
    ShowWindow(top, SW_HIDE);
    pump();
    EXPECT_TRUE(same(only({WM_MOUSEMOVE}), {{"w", WM_MOUSEMOVE, 0, MAKELONG(320, 240)}}))
        << "the window now under the cursor hears of it";
    log().clear();
    pump();
    EXPECT_TRUE(only({WM_MOUSEMOVE}).empty()) << "nothing changed: no more moves";
}

TEST_F(Input, SetCursorPosClampsToTheScreenWarpsThePointerAndMovesTheMouse)
{
    // The last column is 639 and the last row 479, so x = 640 is already one too far. Neighbouring
    // rows end at different points, so every row really moves the mouse.
    const struct { int x, y; int16_t ex, ey; } cases[] = {
        {100, 100, 100, 100}, {-5, -5, 0, 0}, {700, 500, 639, 479}, {640, 0, 639, 0}, {639, 479, 639, 479},
    };
    for (const auto& c : cases) {
        log().clear();
        SetCursorPos(c.x, c.y);
        POINT p;
        GetCursorPos(&p);
        EXPECT_EQ(p.x, c.ex);
        EXPECT_EQ(p.y, c.ey);
        // The display's own pointer must agree with GetCursorPos, and the message below carries
        // the clamped position, not the one asked for.
        EXPECT_EQ(display::headless_state().pointer.x, c.ex);
        EXPECT_EQ(display::headless_state().pointer.y, c.ey);
        pump();
        EXPECT_TRUE(same(only({WM_MOUSEMOVE}), {{"w", WM_MOUSEMOVE, 0, MAKELONG(c.ex, c.ey)}}));
    }
}

TEST_F(Input, DefaultCursorsFollowTheClassAndTheArea)
{
    ASSERT_TRUE(register_recorder("Beam", 0, LoadCursor(0, MAKEINTRESOURCE(IDC_IBEAM))));
    HWND beam = make("beam", "Beam", WS_CHILD | WS_VISIBLE | WS_BORDER, 100, 100, 100, 100, hwnd);
    ASSERT_NE(beam, 0);
    // The order counts: the last row expects the arrow left behind by the border. Straight after
    // the first row it would find the text cursor instead.
    const struct { int x, y; display::Cursor want; } moves[] = {
        {150, 150, display::Cursor::IBeam},   // the class cursor in the client area
        {100, 150, display::Cursor::Arrow},   // the border
        {50, 50, display::Cursor::Arrow},     // no class cursor: the last one stays
    };
    // The wait cursor is a shape that no row expects, so a move that failed to set the cursor
    // would show up.
    SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_WAIT)));
    for (const auto& m : moves) {
        move_to(m.x, m.y);
        pump();
        EXPECT_EQ(display::headless_state().cursor, m.want) << m.x << "," << m.y;
    }
}

TEST_F(Input, DisabledWindowsGetNoInputAndAPressOnAModalOwnerActivatesTheDialog)
{
    HWND dlg = make("dlg", "Rec", WS_POPUP | WS_VISIBLE, 200, 200, 100, 100, hwnd);
    ASSERT_NE(dlg, 0);
    EnableWindow(hwnd, FALSE);
    // A third window takes the activation, so that the dialog has to gain it from the press on its
    // disabled owner.
    HWND other = make("other", "Rec", WS_POPUP | WS_VISIBLE, 400, 0, 100, 100);
    ASSERT_EQ(GetActiveWindow(), other);
    pump();
    log().clear();
    click(10, 10);           // on the disabled owner
    key('A');
    pump();
    EXPECT_EQ(GetActiveWindow(), dlg);
    // The range runs from the first keyboard message to the last mouse message, so the disabled
    // owner may receive none of either.
    for (const Rec& r : log())
        EXPECT_FALSE(r.hwnd == hwnd && r.msg >= WM_KEYFIRST && r.msg <= WM_MOUSELAST) << show(r);
    // The press only activates the dialog and reaches no window as WM_LBUTTONDOWN. The key queued
    // behind it is taken after that change and so goes to the dialog.
    EXPECT_TRUE(same(only({WM_KEYDOWN, WM_LBUTTONDOWN}), {{"dlg", WM_KEYDOWN, 'A'}}));
}

TEST_F(Input, CaptureTakesTheMouseWhereverItIs)
{
    HWND c = make("c", "Rec", WS_CHILD | WS_VISIBLE, 100, 100, 50, 50, hwnd);
    SetCapture(c);
    EXPECT_EQ(GetCapture(), c);
    log().clear();
    move_to(10, 10);
    pump();
    // Positions stay relative to the capturing window even outside it: 10 - 100 gives -90 on both
    // axes.
    EXPECT_TRUE(same(only({WM_MOUSEMOVE}), {{"c", WM_MOUSEMOVE, 0, MAKELONG(-90, -90)}}));
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), 0);
    EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0x8000, 0);
}
}  // namespace

namespace {
using namespace fixture;

TEST_F(Input, KeyStateFollowsTheMessagesTaken)
{
    // Static, so that the hook can use it without capturing anything.
    static std::vector<int> seen;
    answer() = [](HWND, UINT m, WPARAM, LPARAM, LRESULT&) {
        if (m == WM_KEYDOWN || m == WM_KEYUP)
            seen.push_back(GetKeyState(VK_SHIFT));
        return false;
    };
    // Both events are queued before either is taken, so GetKeyState still reports the key as up
    // and untoggled until the pump.
    key_down(VK_SHIFT);
    key_up(VK_SHIFT);
    EXPECT_EQ(GetKeyState(VK_SHIFT), 0) << "not yet taken";
    pump();
    // The high bit means down and the low bit is the toggle. GetKeyState gives a signed 16-bit
    // value, so 0x8001 arrives as -32767, and the cast makes the expected number match. After the
    // release only the toggle, 1, remains.
    EXPECT_EQ(seen, (std::vector<int>{static_cast<int16_t>(0x8001), 1}))
        << "down while its key-down is handled, toggled by the press";
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0);
}
}  // namespace
