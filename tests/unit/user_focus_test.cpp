// Activation and focus: the order of the messages, a window refusing to be
// shown inactive, the task's activation, and where activation goes when the
// active window is hidden or destroyed.
#include "fixture.h"

namespace {
using namespace fixture;

// Messages kept from the log by only(). WM_ACTIVATEAPP is in the set although the lists below
// leave it out, so those lists also show that no task message is sent when activation moves
// between two windows of one task.
const std::vector<UINT> kActivation = {WM_NCACTIVATE, WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS, WM_KILLFOCUS};

class Focus : public Platform {
protected:
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("Rec"), 0);
        a = make("a", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        b = make("b", "Rec", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100);
        ASSERT_TRUE(a && b);
        // Creating a visible popup activates it, so b is active here. Activation is put back on a,
        // and the log is emptied so that only the messages of the test itself are compared.
        SetActiveWindow(a);
        log().clear();
    }
    HWND a = 0, b = 0;
};

TEST_F(Focus, ActivationMovesInAFixedOrder)
{
    EXPECT_EQ(SetActiveWindow(b), a);
    // The old window hears of everything before the new one, and the focus changes only after both
    // have been told of the activation. Each WM_ACTIVATE carries the other window in the low word
    // of lParam.
    EXPECT_TRUE(same(only(kActivation), {
        {"a", WM_NCACTIVATE, FALSE},
        {"a", WM_ACTIVATE, WA_INACTIVE, MAKELONG(b, 0)},
        {"b", WM_NCACTIVATE, TRUE},
        {"b", WM_ACTIVATE, WA_ACTIVE, MAKELONG(a, 0)},
        {"a", WM_KILLFOCUS, b},
        {"b", WM_SETFOCUS, a},
    }));
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_EQ(GetFocus(), b);
    log().clear();
    EXPECT_EQ(SetActiveWindow(b), b) << "already active: nothing happens";
    EXPECT_TRUE(log().empty());
}

TEST_F(Focus, AWindowThatWillNotLookInactiveKeepsTheActivation)
{
    // A zero wParam asks the window to look inactive, and a zero result refuses. Returning true
    // makes r the answer; any other message falls through with false.
    answer() = [](HWND h, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
        if (m != WM_NCACTIVATE || wp || who(h) != "a")
            return false;
        r = 0;
        return true;
    };
    EXPECT_EQ(SetActiveWindow(b), 0);
    EXPECT_TRUE(same(only(kActivation), {{"a", WM_NCACTIVATE, FALSE}}));
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a);

    // Hidden, it can no longer refuse: activation goes on to the other.
    log().clear();
    // The hook is still in place and still answers 0, but for a window being hidden that answer no
    // longer stops the change. Otherwise an invisible window would keep the activation.
    ShowWindow(a, SW_HIDE);
    EXPECT_EQ(GetActiveWindow(), b);
    EXPECT_TRUE(same(only(kActivation), {
        {"a", WM_NCACTIVATE, FALSE},
        {"a", WM_ACTIVATE, WA_INACTIVE},
        {"b", WM_NCACTIVATE, TRUE},
        {"b", WM_ACTIVATE, WA_ACTIVE},
        {"a", WM_KILLFOCUS, b},
        {"b", WM_SETFOCUS, a},
    }));
}

TEST_F(Focus, FocusOnAChildOfAnInactiveWindowActivatesItWithoutAStopOnTheWindow)
{
    HWND c = make("c", "Rec", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, b);
    log().clear();
    // SetFocus returns the previous focus, a. The child's top-level window b is activated on the
    // way but gets no WM_SETFOCUS: the focus passes straight from a to c.
    EXPECT_EQ(SetFocus(c), a);
    EXPECT_TRUE(same(only(kActivation), {
        {"a", WM_NCACTIVATE, FALSE},
        {"a", WM_ACTIVATE, WA_INACTIVE},
        {"b", WM_NCACTIVATE, TRUE},
        {"b", WM_ACTIVATE, WA_ACTIVE},
        {"a", WM_KILLFOCUS, c},
        {"c", WM_SETFOCUS, a},
    }));
    log().clear();
    EXPECT_EQ(SetFocus(0), c);
    EXPECT_TRUE(same(only(kActivation), {{"c", WM_KILLFOCUS, 0}}));
    EXPECT_EQ(GetFocus(), 0);
    EXPECT_EQ(GetActiveWindow(), b) << "losing the focus does not deactivate";
    EXPECT_EQ(SetFocus(0x7777), 0) << "a bad window";
}

TEST_F(Focus, TheTaskHearsOfItsFirstAndLastActiveWindow)
{
    // Destroying a hands activation to b, so the task still has an active window. Only the loss of
    // b, after the log is cleared, leaves it with none.
    DestroyWindow(a);
    log().clear();
    DestroyWindow(b);
    EXPECT_EQ(GetActiveWindow(), 0);
    EXPECT_TRUE(same(only({WM_ACTIVATEAPP}), {{"b", WM_ACTIVATEAPP, FALSE}}));
    log().clear();
    HWND c = make("c", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    EXPECT_TRUE(same(only({WM_ACTIVATEAPP}), {{"c", WM_ACTIVATEAPP, TRUE}}));
    EXPECT_EQ(GetActiveWindow(), c);
}

TEST_F(Focus, WhenTheActiveWindowGoesItsOwnerOrTheNextWindowTakesOver)
{
    HWND owned = make("owned", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, b);
    HWND top = make("top", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
    ASSERT_EQ(GetActiveWindow(), top);
    SetActiveWindow(owned);
    // The order of the rows matters: each row destroys the window that the row before it left
    // active.
    const struct { HWND gone; HWND next; } steps[] = {
        {owned, b},     // its owner, though a window lies above the owner
        {b, top},       // the highest of the rest
        {top, a},
        {a, 0},
    };
    for (const auto& s : steps) {
        DestroyWindow(s.gone);
        EXPECT_EQ(GetActiveWindow(), s.next) << who(s.gone);
        EXPECT_EQ(GetFocus(), s.next);
    }
}

TEST_F(Focus, DisablingTheFocusedWindowTakesTheFocusAway)
{
    HWND c = make("c", "Rec", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
    SetFocus(c);
    // The focus becomes empty rather than passing to the parent a, which stays active.
    EnableWindow(c, FALSE);
    EXPECT_EQ(GetFocus(), 0);
    EXPECT_FALSE(IsWindowEnabled(c));
    EXPECT_EQ(GetActiveWindow(), a);
    // EnableWindow returns whether the window was disabled before the call, so the second call
    // gives FALSE.
    EXPECT_TRUE(EnableWindow(c, TRUE)) << "it was disabled";
    EXPECT_FALSE(EnableWindow(c, TRUE));
}
}  // namespace

namespace {
using namespace fixture;

TEST_F(Focus, APressOnAnInactiveWindowAsksItThenActivatesIt)
{
    // b starts at x = 200, so screen point (250, 50) is (50, 50) in its client area.
    click(250, 50);
    pump();
    // Activation is finished before WM_SETCURSOR and the press arrive, and it is marked
    // WA_CLICKACTIVE, not WA_ACTIVE. The last WM_SETCURSOR belongs to the release, whose
    // WM_LBUTTONUP is not in the filter.
    EXPECT_TRUE(same(only({WM_MOUSEACTIVATE, WM_NCACTIVATE, WM_ACTIVATE, WM_SETCURSOR, WM_LBUTTONDOWN}), {
        {"b", WM_MOUSEACTIVATE, b, MAKELONG(HTCLIENT, WM_LBUTTONDOWN)},
        {"a", WM_NCACTIVATE, FALSE},
        {"a", WM_ACTIVATE, WA_INACTIVE},
        {"b", WM_NCACTIVATE, TRUE},
        {"b", WM_ACTIVATE, WA_CLICKACTIVE},
        {"b", WM_SETCURSOR, b, MAKELONG(HTCLIENT, WM_LBUTTONDOWN)},
        {"b", WM_LBUTTONDOWN, MK_LBUTTON, MAKELONG(50, 50)},
        {"b", WM_SETCURSOR, b, MAKELONG(HTCLIENT, WM_LBUTTONUP)},
    }));
    EXPECT_EQ(GetActiveWindow(), b);
}
}  // namespace
