// The F1 message filter: which messages it consumes, where it posts the
// help message, and what it passes on along the chain.
#include <string>
#include <vector>

#include "program_support.h"

namespace {
using namespace program_test;

// A filter below the program's: it hears what the program's passes on and,
// while armed, answers with a result of its own.
FARPROC g_belowNext;
// While false, BelowFilter just chains on and records nothing, so a test can let messages through
// untouched.
bool g_belowArmed;
std::vector<int> g_belowCodes;
// Neither 0 nor 1, the other two results in the case table, so a returned 77 can only have come
// from BelowFilter.
constexpr LRESULT kBelowResult = 77;
LRESULT BelowFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (!g_belowArmed)
        return DefHookProc(code, wParam, lParam, &g_belowNext);
    g_belowCodes.push_back(code);
    return kBelowResult;
}

// Installs BelowFilter first and the program's filter on top of it, then makes a small window
// tree. Tests call the hook function directly, without a message loop, and read its effects from
// three places: the return value, the posted help messages and g_belowCodes.
class HelpFilter : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        StartPlatform(640, 480);
        g_belowCodes.clear();
        g_belowArmed = true;
        // Has to come before InstallHelpFilter: the filter installed last is heard first, and
        // BelowFilter should hear just what that one hands down.
        g_belowNext = SetWindowsHook(WH_MSGFILTER, (FARPROC)BelowFilter);
        InstallHelpFilter();
        // Posted() uses this number as both ends of its PeekMessage range. With 0 for both,
        // PeekMessage would not filter at all and would return every kind of message.
        ASSERT_NE(MyHelpMessage, 0);

        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = hMainInstance;
        wc.lpszClassName = "FilterTestWindow";
        RegisterClass(&wc);
        top = Make(WS_OVERLAPPED | WS_CAPTION | WS_VISIBLE, 0);
        child = Make(WS_CHILD | WS_VISIBLE, top);
        grandchild = Make(WS_CHILD | WS_VISIBLE, child);
        popup = Make(WS_POPUP | WS_VISIBLE, top);     // owned by top, not its child
    }
    HWND Make(DWORD style, HWND parent)
    {
        return CreateWindow("FilterTestWindow", "", style, 10, 10, 100, 100, parent, 0, hMainInstance, nullptr);
    }
    // The message record lies in static data, below 2 GiB, as the
    // platform's records do.
    static LRESULT Filter(int code, HWND hwnd, UINT msg, WPARAM wp)
    {
        static MSG m;
        m = MSG{hwnd, msg, wp, 0, 0, {0, 0}};
        // A direct call leaves any posted help message waiting in the queue, where Posted()
        // collects it.
        return HelpMessageFilterHookFunction(code, 0, (LPARAM)(uintptr_t)&m);
    }
    // Where help messages were posted, in order.
    static std::vector<HWND> Posted()
    {
        std::vector<HWND> v;
        MSG m;
        // PM_REMOVE empties the queue of help messages, so a second call, or the next table row,
        // starts from none.
        while (PeekMessage(&m, 0, MyHelpMessage, MyHelpMessage, PM_REMOVE))
            v.push_back(m.hwnd);
        return v;
    }
    HWND top = 0, child = 0, grandchild = 0, popup = 0;
};

// Three groups of rows: dialog messages, where F1 gives 1 and a post and the rest goes down the
// chain; negative codes, which are passed on even for F1; and other codes, which give 0 with
// neither a post nor a pass. F1 on the grandchild is posted to top, two parents up, while the
// owned pop-up receives its own.
TEST_F(HelpFilter, ConsumesF1InDialogsAndPassesTheRestOn)
{
    enum Win { None, Top, Child, Grandchild, Popup };
    // In postedTo, None means that no help message is expected. The F1 row without a window is
    // therefore consumed with result 1 and yet posts nothing.
    struct Case { const char* what; int code; UINT msg; WPARAM wp; Win on; LRESULT result; Win postedTo; bool passed; };
    const Case kCases[] = {
        {"F1 on a nested control", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, Grandchild, 1, Top, false},
        {"F1 on a control", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, Child, 1, Top, false},
        {"F1 on the dialog", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, Top, 1, Top, false},
        {"F1 on an owned pop-up", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, Popup, 1, Popup, false},
        {"F1 without a window", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F1, None, 1, None, false},
        {"Alt+F1", MSGF_DIALOGBOX, WM_SYSKEYDOWN, VK_F1, Child, kBelowResult, None, true},
        {"F1 released", MSGF_DIALOGBOX, WM_KEYUP, VK_F1, Child, kBelowResult, None, true},
        {"F2", MSGF_DIALOGBOX, WM_KEYDOWN, VK_F2, Child, kBelowResult, None, true},
        {"a character", MSGF_DIALOGBOX, WM_CHAR, 'p', Child, kBelowResult, None, true},
        {"a click", MSGF_DIALOGBOX, WM_LBUTTONDOWN, 0, Child, kBelowResult, None, true},
        {"F1, negative code", -1, WM_KEYDOWN, VK_F1, Child, kBelowResult, None, true},
        {"a key, negative code", -2, WM_KEYDOWN, 'A', Child, kBelowResult, None, true},
        {"F1 in a message box's loop", MSGF_MESSAGEBOX, WM_KEYDOWN, VK_F1, Child, 0, None, false},
        {"F1 in a menu", MSGF_MENU, WM_KEYDOWN, VK_F1, Child, 0, None, false},
        {"a key while moving", MSGF_MOVE, WM_KEYDOWN, 'A', Top, 0, None, false},
        {"a click in a scroll bar", MSGF_SCROLLBAR, WM_LBUTTONDOWN, 0, Child, 0, None, false},
    };
    // Indexed by Win, so the order must match the enumerators, with 0 standing for None.
    const HWND wins[] = {0, top, child, grandchild, popup};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        g_belowCodes.clear();
        EXPECT_EQ(Filter(c.code, wins[c.on], c.msg, c.wp), c.result);
        std::vector<HWND> expected;
        if (c.postedTo != None)
            expected.push_back(wins[c.postedTo]);
        EXPECT_EQ(Posted(), expected);
        // Compares the whole list: a message passed on must reach BelowFilter once and with its
        // code unchanged, for example {-2}.
        EXPECT_EQ(g_belowCodes, c.passed ? std::vector<int>{c.code} : std::vector<int>{});
    }
}

// Repeated key-downs, as from a held key, are not merged: three calls give three posts, all to the
// child's top-level window.
TEST_F(HelpFilter, EveryKeyDownPostsOnce)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Filter(MSGF_DIALOGBOX, child, WM_KEYDOWN, VK_F1), 1);
    EXPECT_EQ(Posted(), (std::vector<HWND>{top, top, top}));
}

// Through a real dialog: the focused control never sees the F1 key-down
// the filter consumes, and sees the keys the filter passes on.
WNDPROC g_editProc;
std::vector<WPARAM> g_editKeys;
// Notes the key-downs and then forwards every message to the edit control's former procedure, so
// the control goes on working as before.
LRESULT RecordEditKeys(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_KEYDOWN)
        g_editKeys.push_back(wp);
    return CallWindowProc(g_editProc, h, msg, wp, lp);
}

TEST_F(HelpFilter, FocusedControlNeverSeesF1)
{
    // An armed BelowFilter would answer 77. A nonzero filter result tells the dialog loop that the
    // message is dealt with, so F2 and F3 would never reach the control.
    g_belowArmed = false;
    StartWatching();
    g_editKeys.clear();
    // Runs as windows appear. The caption test skips the second window of this run, which has no
    // interval field to subclass.
    Watch().onSight = [](const SeenWindow& w) {
        if (w.caption != "Corvenna Saver")
            return;
        HWND edit = GetDlgItem(w.hwnd, IDC_INTERVAL);
        // Saved before the replacement below, because RecordEditKeys calls through it. Going
        // through DWORD stops a value with its top bit set from being sign-extended to 64 bits.
        g_editProc = (WNDPROC)(uintptr_t)(DWORD)GetWindowLong(edit, GWL_WNDPROC);
        SetWindowLong(edit, GWL_WNDPROC, (LONG)(uintptr_t)RecordEditKeys);
    };
    // The keys are queued in advance because DoConfigureDialog does not return until the dialog
    // has closed.
    input::key(VK_F2);
    input::key(VK_F1);
    input::key(VK_RETURN);     // the placeholder
    input::key(VK_F3);
    input::key(VK_ESCAPE);
    // TRUE is expected although Escape ends the dialog, so the result does not tell OK from
    // Cancel.
    EXPECT_TRUE(DoConfigureDialog(hMainInstance, FALSE));
    StopWatching();
    // F1 is missing because the filter took it. Return and Escape are missing too: the first is
    // meant for the second window, and the dialog handling turns the other into a cancel.
    EXPECT_EQ(g_editKeys, (std::vector<WPARAM>{VK_F2, VK_F3}));
    EXPECT_EQ(SeenCaptions(), (std::vector<std::string>{"Corvenna Saver", "Vorimble"}));
}

}  // namespace
