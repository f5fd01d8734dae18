// The message queue: sent against posted messages, the low priority and
// coalescing of WM_PAINT and WM_TIMER, timers on the virtual clock, the quit
// message, registered messages and the message-filter hook chain.
#include "fixture.h"
#include "kernel/far.h"
#include "kernel/inject.h"

namespace {
using namespace fixture;

// Each test starts with a visible window whose creation messages have been pumped and cleared from
// the log, so expected lists hold only what the test itself causes. Tests that destroy `hwnd` must
// do so after their last use of it as a live window.
class Queue : public Platform {
protected:
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("Rec"), 0);
        hwnd = make("w", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100);
        ASSERT_NE(hwnd, 0);
        pump();
        log().clear();
    }
    HWND hwnd = 0;
};

TEST_F(Queue, SentMessagesRunAtOnceAndPostedOnesWhenTheLoopTakesThem)
{
    // The handler posts two messages and then sends a third from inside the first. The sent one is
    // logged before either posted one, although it was issued last; the posted pair keeps its
    // order, told apart by wParam 1 and 2.
    answer() = [](HWND h, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m != WM_USER)
            return false;
        PostMessage(h, WM_USER + 1, 1, 0);
        PostMessage(h, WM_USER + 1, 2, 0);
        r = SendMessage(h, WM_USER + 2, 0, 0);
        return true;
    };
    SendMessage(hwnd, WM_USER, 0, 0);
    EXPECT_TRUE(same(log(), {{"w", WM_USER}, {"w", WM_USER + 2}}));
    pump();
    EXPECT_TRUE(same(log(), {{"w", WM_USER}, {"w", WM_USER + 2}, {"w", WM_USER + 1, 1}, {"w", WM_USER + 1, 2}}));
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0)) << "a bad window";
    EXPECT_EQ(SendMessage(0x7777, WM_USER, 0, 0), 0);
}

TEST_F(Queue, PaintAndTimerComeAfterEverythingElseAndOnlyOnceEach)
{
    // The timer is set first and the ordinary message posted last, so the expected order cannot
    // come from order of arrival.
    ASSERT_EQ(SetTimer(hwnd, 5, 10, nullptr), 5u);
    InvalidateRect(hwnd, nullptr, TRUE);
    display::headless_advance(100);          // ten intervals overdue
    PostMessage(hwnd, WM_USER, 0, 0);
    pump();
    EXPECT_TRUE(same(only({WM_USER, WM_PAINT, WM_TIMER}), {
        {"w", WM_USER}, {"w", WM_PAINT}, {"w", WM_TIMER, 5, 0},
    }));
}

TEST_F(Queue, TimersTickOnTheVirtualClockFromTheTimeTheyAreTaken)
{
    // In the last row the clock reads 9, 18 and 28: nothing is due at 9, the tick due at 10 is
    // taken at 18, and the next is due ten later, at 28. In the row above, the tick taken at 25
    // moves the next to 35, so the pump at 30 finds nothing.
    const struct {
        UINT interval;
        std::vector<uint32_t> steps;     // clock advances, each followed by a pump
        std::vector<uint32_t> ticks;     // times of the WM_TIMERs taken
    } cases[] = {
        {10, std::vector<uint32_t>(35, 1), {10, 20, 30}},
        {0, std::vector<uint32_t>(35, 1), {10, 20, 30}}, // below 10 ms: every 10 ms
        {1, std::vector<uint32_t>(25, 1), {10, 20}},
        {9, {9, 1, 9, 1}, {10, 20}},
        {11, std::vector<uint32_t>(35, 1), {11, 22, 33}},
        {10, {25, 5, 5}, {25, 35}},                      // late: the next is due from then
        {10, {9, 9, 10}, {18, 28}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "interval " << c.interval);
        // The clock runs on from case to case, so tick times are measured from here.
        uint32_t start = display::driver().now();
        ASSERT_TRUE(SetTimer(hwnd, 1, c.interval, nullptr));
        std::vector<uint32_t> ticks;
        answer() = nullptr;
        for (uint32_t s : c.steps) {
            display::headless_advance(s);
            MSG m;
            // PeekMessage returns at once when nothing is due, so time moves only by the listed
            // steps; GetMessage would jump ahead to the next deadline.
            while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
                if (m.message == WM_TIMER)
                    ticks.push_back(m.time - start);
                DispatchMessage(&m);
            }
        }
        EXPECT_EQ(ticks, c.ticks);
        // The second call fails because the first removed the timer, which leaves id 1 free for
        // the next case.
        EXPECT_TRUE(KillTimer(hwnd, 1));
        EXPECT_FALSE(KillTimer(hwnd, 1));
    }
}

TEST_F(Queue, GetMessageSleepsUntilTheNextDeadline)
{
    uint32_t start = display::driver().now();
    SetTimer(hwnd, 1, 250, nullptr);
    // The count is read before drawing, so the increase checked below must come from the fill or
    // later.
    uint32_t presents = display::headless_state().presents;
    HDC dc = GetDC(hwnd);
    RECT r{0, 0, 10, 10};
    FillRect(dc, &r, GetStockObject(WHITE_BRUSH));
    ReleaseDC(hwnd, dc);
    MSG m;
    // With nothing else queued, this call can return only through the timer, 250 ms ahead.
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(display::driver().now() - start, 250u) << "the clock jumped straight to the deadline";
    EXPECT_GT(display::headless_state().presents, presents) << "what was painted is shown before sleeping";
}

TEST_F(Queue, TimersFailUnderInjectionDieWithTheirWindowAndMayCallAProcedure)
{
    // The fault is used up by one call: the same SetTimer fails first and then succeeds.
    kernel::inject_fault(kernel::Fault::SetTimer);
    EXPECT_EQ(SetTimer(hwnd, 200, 50, nullptr), 0u);
    EXPECT_EQ(SetTimer(hwnd, 200, 50, nullptr), 200u);
    EXPECT_EQ(SetTimer(0x7777, 1, 50, nullptr), 0u) << "a bad window";

    static std::vector<std::pair<HWND, UINT>> calls;
    TIMERPROC proc = [](HWND h, UINT, UINT id, DWORD) { calls.push_back({h, id}); };
    // Without a window the id passed in is not used; the returned one is the only means of killing
    // the timer, so it must be kept.
    UINT id = SetTimer(0, 0, 20, proc);
    ASSERT_NE(id, 0u);
    EXPECT_NE(SetTimer(0, 0, 20, proc), id) << "windowless timers get ids of their own";
    KillTimer(0, id + 0);
    // Of the two 20 ms timers only the second is left, and 50 ms late it still calls the procedure
    // once. The window's 50 ms timer falls due at the same moment and goes to the recorder
    // instead, so each list holds one entry.
    advance(50);
    EXPECT_EQ(calls.size(), 1u) << "one windowless timer left, one tick after it was late";
    EXPECT_EQ(only({WM_TIMER}).size(), 1u) << "the window's own timer";

    DestroyWindow(hwnd);
    EXPECT_FALSE(KillTimer(hwnd, 200)) << "gone with the window";
}

TEST_F(Queue, TheQuitMessageEndsTheLoopAfterWhatWasPostedBefore)
{
    PostMessage(hwnd, WM_USER, 0, 0);
    // Quitting does not overtake the queue: the message posted earlier is still delivered. WM_QUIT
    // then makes GetMessage return false, with the exit code 3 in wParam.
    PostQuitMessage(3);
    MSG m;
    ASSERT_TRUE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_USER);
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 3);
}

TEST_F(Queue, RegisteredMessagesShareANumberPerNameWhateverTheCase)
{
    UINT foo = RegisterWindowMessage("VavidoRevad.Ovirizud");
    // Registered messages are numbered from 0xC000 up, clear of the WM_USER range that window
    // classes use privately.
    EXPECT_GE(foo, 0xC000u);
    const struct { const char* name; bool same_as_foo; bool zero; } cases[] = {
        {"VavidoRevad.Ovirizud", true, false}, {"VAVIDOREVAD.OVIRIZUD", true, false},
        {"vavidorevad.ovirizud", true, false}, {"Other", false, false}, {"", false, true},
    };
    for (const auto& c : cases) {
        UINT m = RegisterWindowMessage(c.name);
        EXPECT_EQ(m == foo, c.same_as_foo) << c.name;
        EXPECT_EQ(m == 0, c.zero) << c.name;
        if (!c.zero) {
            EXPECT_GE(m, 0xC000u);
        }
    }
    // One failure only, and it leaves nothing behind: the same name registers normally on the next
    // call.
    kernel::inject_fault(kernel::Fault::RegisterWindowMessage);
    EXPECT_EQ(RegisterWindowMessage("Third"), 0u);
    EXPECT_NE(RegisterWindowMessage("Third"), 0u);
}

// ---- the message-filter chain ------------------------------------------------------------
struct HookCall {
    char who;
    int code;
    UINT msg;
    bool operator==(const HookCall&) const = default;
};
// Hook procedures get no context argument, so the call record, each procedure's link to the next
// hook and hook_a's answer are globals. Tests must clear or set them before each use.
std::vector<HookCall> g_calls;
FARPROC g_next_a = nullptr, g_next_b = nullptr;
LRESULT g_answer_a = 0;

// Ends the chain with g_answer_a for codes of 0 and up, and passes a negative code on, as the hook
// convention demands. The lParam holds the message's address as a number, which far_ptr turns back
// into a pointer.
LRESULT hook_a(int code, WPARAM wp, LPARAM lp)
{
    const MSG* m = kernel::far_ptr<MSG>(lp);
    g_calls.push_back({'a', code, m->message});
    if (code < 0)
        return DefHookProc(code, wp, lp, &g_next_a);
    return g_answer_a;
}

// Records and always passes on, so whatever it returns is the answer of the hook after it.
LRESULT hook_b(int code, WPARAM wp, LPARAM lp)
{
    const MSG* m = kernel::far_ptr<MSG>(lp);
    g_calls.push_back({'b', code, m->message});
    return DefHookProc(code, wp, lp, &g_next_b);
}

TEST_F(Queue, FiltersChainNewestFirstAndPassOnThroughDefHookProc)
{
    g_calls.clear();
    // The procedure instance, not hook_a itself, is what gets installed, so the same value must be
    // used to unhook it and to compare against the saved link.
    FARPROC a = MakeProcInstance(reinterpret_cast<FARPROC>(hook_a), 0);
    FARPROC b = reinterpret_cast<FARPROC>(hook_b);
    ASSERT_NE(a, nullptr);
    // Installing returns the previous head, or null for an empty chain. The procedure must store
    // it, since DefHookProc finds the next hook through that variable.
    g_next_a = SetWindowsHook(WH_MSGFILTER, a);
    EXPECT_EQ(g_next_a, nullptr);
    g_next_b = SetWindowsHook(WH_MSGFILTER, b);
    EXPECT_EQ(g_next_b, a) << "the previous head is the next hook";

    MSG msg{hwnd, WM_KEYDOWN, VK_F1, 0x12345678, 0, {0, 0}};
    const struct { int code; LRESULT a_answers; BOOL result; std::vector<HookCall> calls; } cases[] = {
        {MSGF_DIALOGBOX, 1, TRUE, {{'b', 0, WM_KEYDOWN}, {'a', 0, WM_KEYDOWN}}},
        {MSGF_MENU, 0, FALSE, {{'b', MSGF_MENU, WM_KEYDOWN}, {'a', MSGF_MENU, WM_KEYDOWN}}},
    };
    // Both rows call b and then a; the result is a's answer handed back through b, so 1 gives TRUE
    // and 0 gives FALSE.
    for (const auto& c : cases) {
        g_calls.clear();
        g_answer_a = c.a_answers;
        EXPECT_EQ(CallMsgFilter(&msg, c.code), c.result);
        EXPECT_EQ(g_calls, c.calls);
    }
    // Removing the head leaves a in place, so the next CallMsgFilter reaches a directly and
    // records one call.
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, b));
    EXPECT_FALSE(UnhookWindowsHook(WH_MSGFILTER, b)) << "not installed any more";
    g_calls.clear();
    g_answer_a = 1;
    EXPECT_TRUE(CallMsgFilter(&msg, MSGF_DIALOGBOX));
    EXPECT_EQ(g_calls, (std::vector<HookCall>{{'a', 0, WM_KEYDOWN}}));
    EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, a));
    g_calls.clear();
    // The link saved for b was a, which has just been unhooked, so passing on through it must call
    // nothing and give 0.
    EXPECT_EQ(DefHookProc(0, 0, 0, &g_next_b), 0) << "an unhooked procedure is not called";
    EXPECT_TRUE(g_calls.empty());
    EXPECT_FALSE(CallMsgFilter(&msg, MSGF_DIALOGBOX)) << "no filter: not handled";
    // Freed only once it is out of the chain, so no hook still refers to it.
    FreeProcInstance(a);
}

TEST_F(Queue, AFilterSeesACopyOfTheMessageBelowTwoGigabytes)
{
    static MSG seen;
    static LPARAM seen_lp;
    HOOKPROC f = [](int, WPARAM, LPARAM lp) -> LRESULT {
        // The record is copied out before the scribbling below, so the checks see what the filter
        // was given.
        seen = *kernel::far_ptr<MSG>(lp);
        seen_lp = lp;
        kernel::far_ptr<MSG>(lp)->message = WM_NULL;   // scribbling on the copy
        return 1;
    };
    SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(f));
    MSG msg{hwnd, WM_CHAR, 'x', 7, 99, {3, 4}};
    EXPECT_TRUE(CallMsgFilter(&msg, MSGF_DIALOGBOX));
    // An address of 0x80000000 or above would turn negative in a signed 32-bit value, so a
    // positive one shows that the copy lies below two gigabytes.
    EXPECT_GT(seen_lp, 0);
    EXPECT_EQ(seen.hwnd, hwnd);
    EXPECT_EQ(seen.message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(seen.wParam, 'x');
    EXPECT_EQ(seen.lParam, 7);
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_CHAR)) << "the caller's record is untouched";
}
}  // namespace

namespace {
using namespace fixture;

// No PostQuitMessage is involved: the display's own quit event must come out as WM_QUIT with exit
// code 0, or a program's loop would run on after its display has gone.
TEST_F(Queue, ClosingTheDisplayEndsTheLoop)
{
    push(display::EventKind::Quit);
    MSG m;
    EXPECT_FALSE(GetMessage(&m, 0, 0, 0));
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 0);
}

TEST_F(Queue, SystemMetricsAreTheDisplaysSizeAndTheVgaValues)
{
    // The full-screen height is the screen less one caption, 480 - 20 = 460. SM_CMETRICS is the
    // number of metrics, so as an index it lies just past the end, and like -1 it must give 0.
    const struct { int index; int value; } cases[] = {
        {SM_CXSCREEN, 640}, {SM_CYSCREEN, 480}, {SM_CYCAPTION, 20}, {SM_CXBORDER, 1}, {SM_CYBORDER, 1},
        {SM_CXDLGFRAME, 4}, {SM_CYDLGFRAME, 4}, {SM_CXFRAME, 4}, {SM_CYFRAME, 4}, {SM_CXICON, 32},
        {SM_CYICON, 32}, {SM_CXDOUBLECLK, 4}, {SM_CYDOUBLECLK, 4}, {SM_MOUSEPRESENT, 1}, {SM_SWAPBUTTON, 0},
        {SM_CYFULLSCREEN, 460}, {SM_PENWINDOWS, 0}, {SM_CMETRICS, 0}, {-1, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
    const struct { int index; COLORREF color; } colors[] = {
        {COLOR_ACTIVECAPTION, RGB(0, 0, 128)}, {COLOR_INACTIVECAPTION, RGB(255, 255, 255)},
        {COLOR_CAPTIONTEXT, RGB(255, 255, 255)}, {COLOR_INACTIVECAPTIONTEXT, RGB(0, 0, 0)},
        {COLOR_WINDOW, RGB(255, 255, 255)}, {COLOR_WINDOWFRAME, RGB(0, 0, 0)}, {COLOR_BTNFACE, RGB(192, 192, 192)},
        {COLOR_BTNSHADOW, RGB(128, 128, 128)}, {COLOR_HIGHLIGHT, RGB(0, 0, 128)},
    };
    for (const auto& c : colors)
        EXPECT_EQ(GetSysColor(c.index), c.color) << c.index;
}
}  // namespace
