// MessageBox: which key gives which answer for each set of buttons, the
// layout around the text and the icon, and the owner's part.
#include "dialog_support.h"

namespace dialog_test {
namespace {

using Box = DialogTest;

// The owner of the boxes: it sees the box through WM_ENTERIDLE and can
// look at it or press keys there.
struct BoxOwner {
    // Called on each idle turn of the box's loop, so it can run more than once for one box. It is
    // the one place where a test gets control while MessageBox has not yet returned.
    std::function<void(HWND box)> on_idle;
    int idles = 0;
};
BoxOwner& box_owner() {
    static BoxOwner o;
    return o;
}

LRESULT WINAPI box_owner_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_ENTERIDLE) {
        HWND box = static_cast<HWND>(lp);
        // MessageBox blocks, so a box that no key answers would hang the test. Twenty idle turns
        // are allowed; the twenty-first ends the box with -99, which no button gives, and the
        // comparison fails.
        if (++box_owner().idles > 20) EndDialog(box, -99);
        else if (box_owner().on_idle) box_owner().on_idle(box);
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
}

// The reset wipes on_idle and the idle count, so a test sets its hook after this call. The result
// of RegisterClass is ignored because a test that calls this in a loop finds the class registered
// from the first round.
HWND make_box_owner() {
    box_owner() = BoxOwner{};
    WNDCLASS wc{};
    wc.lpfnWndProc = box_owner_proc;
    wc.hInstance = kernel::task_instance();
    wc.lpszClassName = "BoxTestOwner";
    RegisterClass(&wc);
    return CreateWindow("BoxTestOwner", "Owner", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0, 0, 200, 100, 0, 0,
                        kernel::task_instance(), nullptr);
}

TEST_F(Box, KeysGiveTheAnswersOfTheirButtons) {
    // Esc answers IDOK in a box with just an OK button and IDCANCEL where there is a Cancel
    // button. A Yes/No box has neither, so Esc is ignored and the N after it gives the answer.
    // MB_DEFBUTTON2 moves the default, and so the answer to Enter, to the second button.
    const struct {
        const char* name;
        UINT style;
        std::function<void()> keys;
        int answer;
    } cases[] = {
        {"ok, enter", MB_OK, [] { key(VK_RETURN); }, IDOK},
        {"ok, escape", MB_OK, [] { key(VK_ESCAPE); }, IDOK},
        {"ok, space", MB_OK | MB_ICONHAND, [] { key(VK_SPACE); }, IDOK},
        {"ok cancel, enter", MB_OKCANCEL, [] { key(VK_RETURN); }, IDOK},
        {"ok cancel, escape", MB_OKCANCEL, [] { key(VK_ESCAPE); }, IDCANCEL},
        {"ok cancel, second default", MB_OKCANCEL | MB_DEFBUTTON2, [] { key(VK_RETURN); }, IDCANCEL},
        {"ok cancel, tab then enter", MB_OKCANCEL, [] { key(VK_TAB); key(VK_RETURN); }, IDCANCEL},
        {"yes no, enter", MB_YESNO, [] { key(VK_RETURN); }, IDYES},
        {"yes no, escape does nothing, then N", MB_YESNO, [] { key(VK_ESCAPE); key('N'); }, IDNO},
        {"yes no, second default", MB_YESNO | MB_DEFBUTTON2, [] { key(VK_RETURN); }, IDNO},
        {"yes no cancel, escape", MB_YESNOCANCEL, [] { key(VK_ESCAPE); }, IDCANCEL},
        {"retry cancel, alt+R", MB_RETRYCANCEL, [] { with(VK_MENU, 'R'); }, IDRETRY},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND own = make_box_owner();
        // The keys go in before the box exists and wait in the queue until its loop reads them, as
        // MessageBox does not return in between.
        c.keys();
        EXPECT_EQ(MessageBox(own, "Question?", "Title", c.style), c.answer);
        DestroyWindow(own);
    }
}

TEST_F(Box, TheBoxIsCentredSizedToItsTextAndDisablesItsOwner) {
    HWND own = make_box_owner();
    // Everything is copied out while the box is open, since its windows are gone once MessageBox
    // returns.
    struct Look {
        BOOL owner_enabled = TRUE;
        RECT rect{};
        RECT client{};
        RECT text{};
        std::string caption;
        HICON icon = 0;
        int buttons = 0;
    } look;
    box_owner().on_idle = [&](HWND box) {
        look.owner_enabled = IsWindowEnabled(own);
        GetWindowRect(box, &look.rect);
        GetClientRect(box, &look.client);
        char buf[64];
        GetWindowText(box, buf, sizeof buf);
        look.caption = buf;
        // Children are told apart by class and style: a Static of type SS_ICON is the icon,
        // another Static is the text, and whatever is left counts as a button.
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            LONG style = GetWindowLong(c, GWL_STYLE);
            char cls[16];
            GetClassName(c, cls, sizeof cls);
            if (std::string(cls) == "Static" && (style & 0x0F) == SS_ICON) look.icon = static_cast<HICON>(SendMessage(c, STM_GETICON, 0, 0));
            else if (std::string(cls) == "Static") GetWindowRect(c, &look.text);
            else ++look.buttons;
        }
        // Ends the box without a button press; the IDOK given here is what MessageBox returns.
        EndDialog(box, IDOK);
    };
    const char* text = "The value for Old Password is not correct.\n\nCheck your screen-saver password, and then try again.";
    EXPECT_EQ(MessageBox(own, text, "Change Password", MB_OK | MB_ICONHAND), IDOK);
    EXPECT_FALSE(look.owner_enabled);
    EXPECT_TRUE(IsWindowEnabled(own)) << "enabled again after";
    EXPECT_EQ(look.caption, "Change Password");
    EXPECT_EQ(look.icon, LoadIcon(0, MAKEINTRESOURCE(IDI_HAND)));
    EXPECT_EQ(look.buttons, 1);
    // One pixel of tolerance covers the halving of odd sizes: a width of 301 centred at 169 has
    // its middle at 169 + 150 = 319, not 320.
    int w = look.rect.right - look.rect.left, h = look.rect.bottom - look.rect.top;
    EXPECT_LE(std::abs((look.rect.left + w / 2) - 320), 1) << "centred on the 640 x 480 screen";
    EXPECT_LE(std::abs((look.rect.top + h / 2) - 240), 1);
    // 640 * 2 / 3 is 426 pixels, for the client area without the frame.
    EXPECT_LE(look.client.right, 640 * 2 / 3) << "long texts wrap";
    // The text keeps its empty line: three lines at least, wrapped or not.
    HDC hdc = GetDC(0);
    TEXTMETRIC tm;
    // The line height is taken from the system font, so the font is selected before the metrics
    // are read.
    SelectObject(hdc, GetStockObject(SYSTEM_FONT));
    GetTextMetrics(hdc, &tm);
    ReleaseDC(0, hdc);
    EXPECT_GE(look.text.bottom - look.text.top, 3 * tm.tmHeight);
    EXPECT_GT(look.text.left, look.rect.left + GetSystemMetrics(SM_CXICON)) << "text to the right of the icon";
}

TEST_F(Box, NoIconNoTitleAndNoOwner) {
    // Without an owner nobody hears WM_ENTERIDLE; the key is waiting.
    key(VK_RETURN);
    EXPECT_EQ(MessageBox(0, "Insert your call to WinHelp() here.", nullptr, MB_OK), IDOK);
    HWND own = make_box_owner();
    std::string caption;
    bool icon = false;
    box_owner().on_idle = [&](HWND box) {
        char buf[32];
        GetWindowText(box, buf, sizeof buf);
        caption = buf;
        // The low style bits mean something else for each class, and a button type can have the
        // same number as SS_ICON. The DLGC_STATIC answer makes sure that the match is a static
        // control.
        for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
            if ((GetWindowLong(c, GWL_STYLE) & 0x0F) == SS_ICON && SendMessage(c, WM_GETDLGCODE, 0, 0) == DLGC_STATIC)
                icon = true;
        // Pressed after the look round, so the box is still whole while it is examined; the loop
        // then finds Enter and answers IDOK.
        key(VK_RETURN);
    };
    EXPECT_EQ(MessageBox(own, "x", nullptr, MB_OK), IDOK);
    EXPECT_EQ(caption, "Error") << "the platform's caption for a box without one";
    EXPECT_FALSE(icon);
}
}  // namespace
}  // namespace dialog_test
