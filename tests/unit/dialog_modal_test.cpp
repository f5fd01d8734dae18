// DialogBox and its modal loop: the owner is disabled while it runs, the
// message filter sees every message first, other windows keep getting
// their messages, EndDialog only marks the dialog, and a dialog that cannot
// be made gives -1.
#include "dialog_support.h"

namespace dialog_test {
namespace {

using Modal = DialogTest;

// The owner: a plain top-level window that hears WM_ENTERIDLE and timer
// ticks, and can end the dialog from there.
struct Owner {
    std::vector<Seen> seen;                     // WM_ENTERIDLE (wp, from = 1 when lParam is the dialog) and WM_TIMER
    std::function<void(HWND dlg)> on_idle;
    std::function<void()> on_timer;
    HWND dlg = 0;
    int idles = 0;
};
Owner& owner() {
    static Owner o;
    return o;
}

LRESULT WINAPI owner_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Owner& o = owner();
    switch (msg) {
    case WM_ENTERIDLE:
        o.seen.push_back(Seen{msg, wp, 0, static_cast<HWND>(lp) == o.dlg ? 1 : 0});
        // A loop that never ends would hang the test: give up after many
        // idle turns.
        if (++o.idles > 50) EndDialog(static_cast<HWND>(lp), -99);
        else if (o.on_idle) o.on_idle(static_cast<HWND>(lp));
        return 0;
    case WM_TIMER:
        o.seen.push_back(Seen{msg, wp});
        if (o.on_timer) o.on_timer();
        return 0;
    default:
        return DefWindowProc(h, msg, wp, lp);
    }
}

HWND make_owner() {
    owner() = Owner{};
    WNDCLASS wc{};
    wc.lpfnWndProc = owner_proc;
    wc.hInstance = kernel::task_instance();
    wc.lpszClassName = "DialogTestOwner";
    RegisterClass(&wc);
    HWND h = CreateWindow("DialogTestOwner", "Owner", WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 10, 10, 300, 200, 0, 0,
                          kernel::task_instance(), nullptr);
    return h;
}

// The dialog's handle as the owner will see it in WM_ENTERIDLE.
void remember_dialog() {
    auto prev = script().on_init;
    script().on_init = [prev](HWND dlg) {
        owner().dlg = dlg;
        if (prev) prev(dlg);
    };
}

TEST_F(Modal, OwnerIsDisabledWhileTheLoopRunsAndEnabledAfter) {
    HWND own = make_owner();
    ASSERT_NE(own, 0);
    std::vector<BOOL> enabled;
    script().on_init = [&](HWND) { enabled.push_back(IsWindowEnabled(own)); };
    remember_dialog();
    owner().on_idle = [&](HWND dlg) {
        enabled.push_back(IsWindowEnabled(own));
        EXPECT_TRUE(IsWindowVisible(dlg)) << "a template without WS_VISIBLE is shown before the loop";
        EndDialog(dlg, 7);
    };
    EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2000), own, recording_proc), 7);
    EXPECT_EQ(enabled, (std::vector<BOOL>{FALSE, FALSE}));
    EXPECT_TRUE(IsWindowEnabled(own));
    EXPECT_FALSE(IsWindow(owner().dlg));
    ASSERT_FALSE(owner().seen.empty());
    EXPECT_EQ(owner().seen.front(), (Seen{WM_ENTERIDLE, MSGF_DIALOGBOX, 0, 1}));
}

TEST_F(Modal, EndDialogOnlyMarksTheDialogUntilItsProcedureReturns) {
    HWND own = make_owner();
    std::vector<std::string> trace;
    script().on_command = [&](HWND dlg, WORD id, WORD) {
        if (id != IDOK) return FALSE;
        EndDialog(dlg, 42);
        trace.push_back(IsWindow(dlg) ? "alive after EndDialog" : "gone");
        SetDlgItemText(dlg, 101, "still works");
        trace.push_back(text_of(GetDlgItem(dlg, 101)));
        return TRUE;
    };
    remember_dialog();
    key(VK_RETURN);
    EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2003), own, recording_proc), 42);
    EXPECT_EQ(trace, (std::vector<std::string>{"alive after EndDialog", "still works"}));
    EXPECT_FALSE(IsWindow(owner().dlg));
    // Enter was the only input: the loop ended on it, without idling first.
    EXPECT_TRUE(owner().seen.empty());
}

// The filter hook is called with MSGF_DIALOGBOX for every message of the
// loop before the dialog manager sees it; a message it consumes is dropped.
struct Filtered {
    std::vector<Seen> seen;             // (code, message, vk) of key messages
    std::vector<WPARAM> edit_keys;      // WM_KEYDOWN as the edit control got them
    WNDPROC edit_proc = nullptr;
};
Filtered& filtered() {
    static Filtered f;
    return f;
}

LRESULT WINAPI f1_filter(int code, WPARAM, LPARAM lp) {
    const MSG* m = kernel::far_ptr<const MSG>(lp);
    if (m->message == WM_KEYDOWN || m->message == WM_KEYUP) filtered().seen.push_back(Seen{m->message, m->wParam, WORD(code)});
    return code == MSGF_DIALOGBOX && m->message == WM_KEYDOWN && m->wParam == VK_F1;
}

LRESULT WINAPI edit_spy(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN) filtered().edit_keys.push_back(wp);
    return CallWindowProc(filtered().edit_proc, h, msg, wp, lp);
}

TEST_F(Modal, TheFilterSeesDialogMessagesAndAConsumedF1NeverArrives) {
    HWND own = make_owner();
    filtered() = Filtered{};
    FARPROC hook = reinterpret_cast<FARPROC>(f1_filter);
    SetWindowsHook(WH_MSGFILTER, hook);
    script().on_init = [](HWND dlg) {
        HWND edit = GetDlgItem(dlg, 101);
        filtered().edit_proc = reinterpret_cast<WNDPROC>(
            SetWindowLong(edit, GWL_WNDPROC, static_cast<LONG>(reinterpret_cast<uintptr_t>(edit_spy))));
    };
    remember_dialog();
    owner().on_idle = [](HWND dlg) { EndDialog(dlg, 1); };
    key(VK_F1);
    key('A');
    EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2003), own, recording_proc), 1);
    UnhookWindowsHook(WH_MSGFILTER, hook);
    const std::vector<Seen> expect = {
        {WM_KEYDOWN, VK_F1, MSGF_DIALOGBOX}, {WM_KEYUP, VK_F1, MSGF_DIALOGBOX},
        {WM_KEYDOWN, 'A', MSGF_DIALOGBOX}, {WM_KEYUP, 'A', MSGF_DIALOGBOX},
    };
    EXPECT_EQ(filtered().seen, expect);
    EXPECT_EQ(filtered().edit_keys, (std::vector<WPARAM>{'A'}));
}

TEST_F(Modal, OtherWindowsKeepTheirMessagesTimerTicksIncluded) {
    HWND own = make_owner();
    ASSERT_NE(SetTimer(own, 5, 50, nullptr), 0);
    remember_dialog();
    int ticks = 0;
    owner().on_timer = [&] {
        if (++ticks == 3) EndDialog(owner().dlg, 3);
    };
    EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2003), own, recording_proc), 3);
    EXPECT_EQ(ticks, 3);
    KillTimer(own, 5);
}

TEST_F(Modal, NestedDialogsDisableTheirOwnOwnersInTurn) {
    HWND own = make_owner();
    std::vector<std::string> trace;
    script().on_command = [&](HWND dlg, WORD id, WORD) {
        if (id == IDOK) {
            // The notice: its owner, the outer dialog, is disabled meanwhile.
            trace.push_back(IsWindowEnabled(GetWindow(dlg, GW_OWNER)) ? "outer enabled" : "outer disabled");
            EndDialog(dlg, 4);
            return TRUE;
        }
        if (id == 109) {
            int inner = DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2002), dlg, recording_proc);
            trace.push_back(IsWindowEnabled(dlg) ? "outer enabled" : "outer disabled");
            EndDialog(dlg, inner + 10);
            return TRUE;
        }
        return FALSE;
    };
    with(VK_MENU, 'S');     // Set Password... in the outer dialog
    key(VK_RETURN);         // OK in the notice it opens
    EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2003), own, recording_proc), 14);
    EXPECT_EQ(trace, (std::vector<std::string>{"outer disabled", "outer enabled"}));
    EXPECT_TRUE(IsWindowEnabled(own));
}

TEST_F(Modal, TheDesktopAsOwnerIsNoOwnerAndStaysEnabled) {
    HWND desktop = GetDesktopWindow();
    BOOL during = FALSE;
    HWND dlg_owner = 1;
    script().on_init = [&](HWND dlg) {
        during = IsWindowEnabled(desktop);
        dlg_owner = GetWindow(dlg, GW_OWNER);
    };
    script().on_command = [](HWND dlg, WORD id, WORD) {
        EndDialog(dlg, id);
        return TRUE;
    };
    key(VK_ESCAPE);
    EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(2002), desktop, recording_proc), IDCANCEL);
    EXPECT_TRUE(during);
    EXPECT_EQ(dlg_owner, 0);
    EXPECT_TRUE(IsWindowEnabled(desktop));
}

TEST_F(Modal, ADialogThatCannotBeMadeGivesMinusOne) {
    const struct {
        const char* name;
        int tmpl;
        bool fault;
        bool freed_thunk;
    } cases[] = {
        {"no such template", 1234, false, false},
        {"the window cannot be made", 2003, true, false},
        {"a freed procedure thunk", 2003, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND own = make_owner();
        script() = Script{};
        FARPROC proc = reinterpret_cast<FARPROC>(recording_proc);
        if (c.freed_thunk) {
            proc = MakeProcInstance(proc, kernel::task_instance());
            FreeProcInstance(proc);
        }
        if (c.fault) kernel::inject_fault(kernel::Fault::CreateDialog);
        EXPECT_EQ(DialogBox(kernel::task_instance(), MAKEINTRESOURCE(c.tmpl), own, reinterpret_cast<DLGPROC>(proc)), -1);
        EXPECT_TRUE(script().seen.empty()) << "the procedure never ran";
        EXPECT_TRUE(IsWindowEnabled(own));
        DestroyWindow(own);
    }
}
}  // namespace
}  // namespace dialog_test
