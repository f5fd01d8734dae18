// The task's message queue and the message loop primitives.
//
// A message is taken, in this order, from: the posted messages; the input
// that the driver delivered (turned into a message only when it is taken,
// so that it goes to whichever window has the focus or lies under the
// cursor at that moment); the quit flag; windows that need painting; and
// timers that are due.  WM_PAINT and WM_TIMER are never queued: they are
// made when nothing else is waiting, so a window whose drawing is slow
// still gets its input, and neither can pile up.
//
// When nothing is waiting, GetMessage shows what changed on the screen and
// lets the driver sleep until the next event or the next timer deadline;
// an idle program costs nothing.
#include <algorithm>
#include <new>

#include "display/display.h"
#include "gdi/font.h"
#include "gdi/gdi_internal.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "record/record.h"
#include "user/user_core.h"

namespace user {
// Pulls every event that the driver has ready into the input queue.
static void poll_driver();
// Shows what changed on the screen.
static void flush_screen();
// The rectangles last handed to the driver, whose storage the next present
// reuses.
static std::vector<RECT> g_presented;
static std::vector<gdi::SolidFill> g_solid;
static std::vector<display::Fill> g_fills;
namespace {

// Far more than any dialog or saver posts; a runaway poster gets FALSE
// instead of exhausting memory.
constexpr size_t kPostedLimit = 4096;
constexpr HWND kBroadcast = 0xFFFF;

std::deque<MSG> g_posted;
std::deque<RawEvent> g_raw;
bool g_quit = false;
bool g_ending = false;
int g_quit_code = 0;
DWORD g_last_time = 0;
POINT g_last_pos{0, 0};

bool in_range(UINT m, UINT lo, UINT hi)
{
    return (lo == 0 && hi == 0) || (m >= lo && m <= hi);
}

// A locking saver's fonts and screen memory, still to have
// (prepare_prompt_before_face).
bool g_prompt_due = false;

// Has them now, if they are still due; true when it did.
bool prepare_prompt_due()
{
    if (!g_prompt_due)
        return false;
    g_prompt_due = false;
    gdi::preload_fonts();
    gdi::take_screen_memory();
    return true;
}

bool matches(const MSG& m, HWND filter, UINT lo, UINT hi)
{
    return (!filter || m.hwnd == filter) && in_range(m.message, lo, hi);
}

void handle_event(const display::Event& ev)
{
    switch (ev.kind) {
    case display::EventKind::KeyDown:
    case display::EventKind::KeyUp:
    case display::EventKind::Move:
    case display::EventKind::ButtonDown:
    case display::EventKind::ButtonUp:
        input_event_pulled(ev);
        g_raw.push_back(RawEvent{ev, false});
        break;
    case display::EventKind::Quit:
        // The display is going away (its window closed, or the session
        // ends): the program is asked to end as after PostQuitMessage(0).
        g_ending = true;
        PostQuitMessage(0);
        break;
    case display::EventKind::Close:
        // A close asked from outside is the close command of the window's
        // system menu; the window's procedure decides what it means.
        if (Wnd* w = wnd(ev.window); w && !w->parent && ev.window != desktop_handle())
            PostMessage(ev.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case display::EventKind::Expose: {
        gdi::show_screen_again(make_rect(0, 0, gdi::screen_width(), gdi::screen_height()));
        break;
    }
    case display::EventKind::WindowMoved:
        if (Wnd* w = wnd(ev.window); w && !w->parent && ev.window != desktop_handle())
            set_window_pos(ev.window, 0, ev.x, ev.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        break;
    }
}

MSG make_msg(HWND h, UINT m, WPARAM wp, LPARAM lp)
{
    MSG msg{};
    msg.hwnd = h;
    msg.message = m;
    msg.wParam = wp;
    msg.lParam = lp;
    msg.time = now();
    msg.pt = cursor_pos();
    return msg;
}

bool peek(MSG& out, HWND filter, UINT lo, UINT hi, bool remove)
{
    poll_driver();
    run_system_timers();
    for (auto it = g_posted.begin(); it != g_posted.end(); ++it) {
        if (!matches(*it, filter, lo, hi))
            continue;
        out = *it;
        if (remove)
            g_posted.erase(it);
        return true;
    }
    if (next_input(out, filter, lo, hi, remove))
        return true;
    if (g_quit && !filter) {
        out = make_msg(0, WM_QUIT, static_cast<WPARAM>(g_quit_code), 0);
        if (remove)
            g_quit = false;
        return true;
    }
    paint_desktop();
    if (in_range(WM_PAINT, lo, hi))
        if (HWND h = find_paint_window(filter)) {
            out = make_msg(h, WM_PAINT, 0, 0);
            return true;
        }
    // The face a timer draws comes after the fonts, however soon it is due.
    if (in_range(WM_TIMER, lo, hi) && g_prompt_due && next_timer_deadline(filter, true) <= now())
        prepare_prompt_due();
    if (in_range(WM_TIMER, lo, hi) && take_timer(out, filter, remove)) {
        out.time = now();
        out.pt = cursor_pos();
        return true;
    }
    return false;
}

void remember(const MSG& m)
{
    g_last_time = m.time;
    g_last_pos = m.pt;
}

// Sleeps until the driver has an event or the next deadline passes.
void wait_for_something(HWND filter, UINT lo, UINT hi)
{
    flush_screen();
    // The first wait of a locking saver goes to what its prompt needs;
    // then the loop looks again, since that took time.
    if (prepare_prompt_due())
        return;
    bool timers = in_range(WM_TIMER, lo, hi);
    uint32_t deadline = next_timer_deadline(timers ? filter : 0, timers);
    display::Event ev;
    if (display::driver().wait(deadline, ev))
        handle_event(ev);
}
}  // namespace

uint32_t now()
{
    return display::driver().now();
}

void prepare_prompt_before_face()
{
    g_prompt_due = true;
}

std::deque<RawEvent>& raw_input()
{
    return g_raw;
}

bool task_ending()
{
    return g_ending;
}

static void poll_driver()
{
    display::Driver& d = display::driver();
    display::Event ev;
    // Only what is ready now; a burst is bounded so that a flood of pointer
    // motion cannot keep the loop from its messages.
    for (int i = 0; i < 256 && d.wait(d.now(), ev); ++i)
        handle_event(ev);
}

static void flush_screen()
{
    if (!gdi::screen_changed())
        return;
    // g_presented (and the fills) are kept from frame to frame, so a
    // present allocates nothing.  What only solid fills changed goes out as
    // those fills to a driver whose server makes them: no pixel is sent but
    // those a window over the face drew within what the log leaves out.
    display::Driver& d = display::driver();
    const bool solid = gdi::take_screen_fills(g_solid);
    gdi::take_screen_damage(g_presented);
    if (solid) {
        g_fills.clear();
        try {
            g_fills.reserve(g_solid.size());
        } catch (const std::bad_alloc&) {
            d.present(gdi::screen_pixels(), gdi::screen_stride(), g_presented);
            return;
        }
        for (const gdi::SolidFill& f : g_solid)
            g_fills.push_back(display::Fill{f.r, f.colour, f.pixels});
        if (d.present_fills(gdi::screen_memory(), gdi::screen_stride(), g_fills))
            return;
    }
    d.present(gdi::screen_pixels(), gdi::screen_stride(), g_presented);
}

// With QUENDRIK_RECORD set, every timer tick that reached a window leaves
// the screen as one frame of the recording.
static void record_screen()
{
    // Reading the pixels stores what the fills left unstored: only for a
    // recording.
    if (display::recording())
        display::record_frame(gdi::screen_pixels(), gdi::screen_width(), gdi::screen_height(), gdi::screen_stride());
}

void drop_window_messages(HWND h)
{
    g_posted.erase(std::remove_if(g_posted.begin(), g_posted.end(), [h](const MSG& m) { return m.hwnd == h; }),
                   g_posted.end());
}

void message_startup()
{
    g_posted.clear();
    g_raw.clear();
    g_quit = false;
    g_ending = false;
    g_quit_code = 0;
    g_last_time = 0;
    g_last_pos = POINT{0, 0};
    g_prompt_due = false;
}

void message_shutdown()
{
    message_startup();
}

bool post(HWND h, UINT m, WPARAM wp, LPARAM lp)
{
    if (g_posted.size() >= kPostedLimit)
        return false;
    g_posted.push_back(make_msg(h, m, wp, lp));
    return true;
}
}  // namespace user

using namespace user;

LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == kBroadcast) {
        std::vector<HWND> tops = top_windows();
        for (HWND t : tops)
            call_proc(t, msg, wParam, lParam);
        return 0;
    }
    return call_proc(hwnd, msg, wParam, lParam);
}

LRESULT WINAPI CallWindowProc(WNDPROC wndprcPrev, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<WNDPROC>(kernel::resolve_proc(reinterpret_cast<FARPROC>(wndprcPrev)));
    if (!proc)
        return 0;
    // As for every call into a window procedure: the window's data outlives
    // a destruction the call brings about.
    WndPin pin(hwnd);
    return proc(hwnd, msg, wParam, lParam);
}

BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (hwnd == kBroadcast) {
        bool ok = true;
        for (HWND t : top_windows())
            ok = post(t, msg, wParam, lParam) && ok;
        return ok ? TRUE : FALSE;
    }
    if (hwnd && !wnd(hwnd))
        return FALSE;
    return post(hwnd, msg, wParam, lParam) ? TRUE : FALSE;
}

void WINAPI PostQuitMessage(int nExitCode)
{
    g_quit = true;
    g_quit_code = nExitCode;
}

BOOL WINAPI GetMessage(MSG* lpmsg, HWND hwnd, UINT uMsgFilterMin, UINT uMsgFilterMax)
{
    if (!lpmsg)
        return FALSE;
    while (!peek(*lpmsg, hwnd, uMsgFilterMin, uMsgFilterMax, true))
        wait_for_something(hwnd, uMsgFilterMin, uMsgFilterMax);
    remember(*lpmsg);
    return lpmsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessage(MSG* lpmsg, HWND hwnd, UINT uFilterFirst, UINT uFilterLast, UINT fuRemove)
{
    if (!lpmsg)
        return FALSE;
    if (!peek(*lpmsg, hwnd, uFilterFirst, uFilterLast, (fuRemove & PM_REMOVE) != 0)) {
        flush_screen();
        return FALSE;
    }
    if (fuRemove & PM_REMOVE)
        remember(*lpmsg);
    return TRUE;
}

BOOL WINAPI WaitMessage(void)
{
    MSG m;
    while (!peek(m, 0, 0, 0, false))
        wait_for_something(0, 0, 0);
    return TRUE;
}

LONG WINAPI DispatchMessage(const MSG* lpmsg)
{
    if (!lpmsg)
        return 0;
    if (lpmsg->message == WM_TIMER && lpmsg->lParam && is_timer_proc(lpmsg->hwnd, lpmsg->lParam)) {
        FARPROC p = kernel::resolve_proc(
            reinterpret_cast<FARPROC>(static_cast<uintptr_t>(static_cast<uint32_t>(lpmsg->lParam))));
        if (auto proc = reinterpret_cast<TIMERPROC>(p))
            proc(lpmsg->hwnd, WM_TIMER, lpmsg->wParam, now());
        flush_screen();
        record_screen();
        return 0;
    }
    if (!wnd(lpmsg->hwnd))
        return 0;
    LONG r = call_proc(lpmsg->hwnd, lpmsg->message, lpmsg->wParam, lpmsg->lParam);
    if (lpmsg->message == WM_TIMER) {
        flush_screen();
        record_screen();
    }
    return r;
}

UINT WINAPI RegisterWindowMessage(LPCSTR lpsz)
{
    if (kernel::should_fail(kernel::Fault::RegisterWindowMessage))
        return 0;
    if (!lpsz || IS_INTRESOURCE(lpsz) || !*lpsz)
        return 0;
    return atom_add(lpsz);
}

DWORD WINAPI GetMessagePos(void)
{
    return static_cast<DWORD>(MAKELONG(g_last_pos.x, g_last_pos.y));
}
LONG WINAPI GetMessageTime(void)
{
    return static_cast<LONG>(g_last_time);
}

// One task: no message ever comes from another task's SendMessage.
BOOL WINAPI InSendMessage(void)
{
    return FALSE;
}
