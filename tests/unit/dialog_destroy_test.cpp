// A window destroyed by the dialog procedure while it is telling of
// something: the dialog while it is being made, a control in the middle of
// its own message.  The code that was running goes on with data that is
// still there (the sanitizer build would report any use after free), the
// destroyed window is gone, a dialog that died while being made gives 0
// from CreateDialog and -1 from DialogBox, and DialogBox enables its owner
// again.
#include "dialog_support.h"

namespace dialog_test {
namespace {

constexpr int kConfigure = 2003;     // time edit 101, OK, Cancel, push button 109, check box 108
constexpr int kEdit = 101;
constexpr int kButton = 109;

// Input as the user gives it, pushed to the driver.
void type_x(HWND) { fixture::key('X'); }
void press_space(HWND) { fixture::key(VK_SPACE); }
void click_button(HWND dlg) {
    HWND b = GetDlgItem(dlg, kButton);
    RECT r;
    GetWindowRect(b, &r);
    display::headless_advance(1000);
    fixture::move_to((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    fixture::click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

struct Row {
    const char* name;
    int victim;              // 0: the dialog, else the control's id
    UINT msg;                // what the procedure is told when it destroys the victim
    WORD code;               // the notification code, for WM_COMMAND
    int focus;               // the control focused at WM_INITDIALOG
    void (*input)(HWND dlg); // nullptr: the dialog dies while it is made
};
const Row kRows[] = {
    {"dialog on its first WM_PARENTNOTIFY", 0, WM_PARENTNOTIFY, 0, 0, nullptr},
    {"edit on EN_UPDATE while typing", kEdit, WM_COMMAND, EN_UPDATE, kEdit, type_x},
    {"edit on EN_KILLFOCUS, a click on a button", kEdit, WM_COMMAND, EN_KILLFOCUS, kEdit, click_button},
    {"dialog on WM_SETFONT", 0, WM_SETFONT, 0, 0, nullptr},
    {"button on BN_CLICKED, the space bar", kButton, WM_COMMAND, BN_CLICKED, kButton, press_space},
};

struct Attempt {
    const Row* row = nullptr;
    bool modal = false;
    HWND victim = 0;         // the window the procedure destroyed
    int kills = 0;
    int idles = 0;
};
Attempt& attempt() {
    static Attempt r;
    return r;
}

bool is_trigger(const Row& row, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg != row.msg) return false;
    if (msg != WM_COMMAND) return true;
    return static_cast<int>(wp) == row.victim && HIWORD(lp) == row.code;
}

BOOL WINAPI killer_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    Attempt& r = attempt();
    const Row& row = *r.row;
    if (r.kills == 0 && is_trigger(row, msg, wp, lp)) {
        ++r.kills;
        r.victim = row.victim ? GetDlgItem(dlg, row.victim) : dlg;
        DestroyWindow(r.victim);
        return TRUE;
    }
    switch (msg) {
    case WM_INITDIALOG:
        if (row.focus) SetFocus(GetDlgItem(dlg, row.focus));
        if (r.modal && row.input) {
            // The modal loop takes this input once the dialog is up; Esc then
            // ends the dialog.
            row.input(dlg);
            fixture::key(VK_ESCAPE);
        }
        return row.focus ? FALSE : TRUE;
    case WM_COMMAND:
        if (wp == IDCANCEL) {
            if (r.modal) EndDialog(dlg, IDCANCEL);
            else DestroyWindow(dlg);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT WINAPI owner_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // A loop that never ends would hang the test.
    if (msg == WM_ENTERIDLE && ++attempt().idles > 50) EndDialog(static_cast<HWND>(lp), -99);
    return DefWindowProc(h, msg, wp, lp);
}

class DestroyDuringNotification : public DialogTest {
protected:
    HWND make_owner() {
        WNDCLASS wc{};
        wc.lpfnWndProc = owner_proc;
        wc.hInstance = kernel::task_instance();
        wc.lpszClassName = "DestroyTestOwner";
        RegisterClass(&wc);
        return CreateWindow("DestroyTestOwner", "Owner", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200, 0,
                            0, kernel::task_instance(), nullptr);
    }
    static void start(const Row& row, bool modal) {
        attempt() = Attempt{};
        attempt().row = &row;
        attempt().modal = modal;
    }
};

TEST_F(DestroyDuringNotification, ThroughCreateDialog) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        start(row, false);
        HWND dlg = CreateDialog(kernel::task_instance(), MAKEINTRESOURCE(kConfigure), 0, killer_proc);
        if (!row.input) {
            EXPECT_EQ(dlg, 0) << "a dialog that died while being made";
        } else {
            ASSERT_NE(dlg, 0);
            ShowWindow(dlg, SW_SHOWNORMAL);
            pump(dlg);
            row.input(dlg);
            pump(dlg);
            EXPECT_TRUE(IsWindow(dlg)) << "only the control was destroyed";
            EXPECT_EQ(GetDlgItem(dlg, row.victim), 0);
            DestroyWindow(dlg);
        }
        EXPECT_EQ(attempt().kills, 1);
        EXPECT_NE(attempt().victim, 0);
        EXPECT_FALSE(IsWindow(attempt().victim)) << "the destroyed window is gone";
        pump(0);
    }
}

TEST_F(DestroyDuringNotification, ThroughDialogBox) {
    HWND own = make_owner();
    ASSERT_NE(own, 0);
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        start(row, true);
        int result = DialogBox(kernel::task_instance(), MAKEINTRESOURCE(kConfigure), own, killer_proc);
        EXPECT_EQ(result, row.input ? IDCANCEL : -1);
        EXPECT_EQ(attempt().kills, 1);
        EXPECT_NE(attempt().victim, 0);
        EXPECT_FALSE(IsWindow(attempt().victim)) << "the destroyed window is gone";
        EXPECT_TRUE(IsWindowEnabled(own)) << "the owner is enabled again";
        pump(0);
    }
}

}  // namespace
}  // namespace dialog_test
