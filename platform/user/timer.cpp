// Timers on the driver's clock (real time for a display, virtual time when
// headless).
//
// A timer is never queued: when it is due and nothing else is waiting, the
// message loop makes one WM_TIMER for it, and taking that message sets the
// next deadline to the time of taking plus the interval.  So there is at
// most one tick pending per timer, a slow frame delays the next tick
// instead of queueing a backlog, and the ticks of a program that draws in
// under the interval arrive at the interval.
//
// An interval below 10 ms runs at 10 ms, the floor that later versions of
// the platform put on every timer.  A timer that is always due would shut
// out the lower-priority work of the loop and never let it sleep, and one
// that fires every millisecond costs a saver with a "Speed" of 0 (what the
// configuration dialog stores for any text that is not a number) some fifty
// times the processor time of the default interval.
#include <algorithm>

#include "kernel/inject.h"
#include "user/user_core.h"

namespace user {
namespace {

// The platform has room for this many timers; SetTimer fails beyond it.
constexpr size_t kMaxTimers = 32;

// The shortest interval a timer runs at, in milliseconds.
constexpr UINT kMinimumInterval = 10;

struct Timer {
    HWND hwnd;
    UINT id;
    UINT interval;
    TIMERPROC proc;
    uint32_t due;
};
struct SysTimer {
    int id;
    UINT interval;
    void (*fn)();
    uint32_t due;
};
std::vector<Timer> g_timers;
std::vector<SysTimer> g_sys;
UINT g_next_free_id = 1;

uint32_t due_after(UINT interval)
{
    uint32_t t = now();
    return interval > UINT32_MAX - 1 - t ? UINT32_MAX - 1 : t + interval;
}

Timer* find(HWND h, UINT id)
{
    for (Timer& t : g_timers)
        if (t.hwnd == h && t.id == id)
            return &t;
    return nullptr;
}

UINT fresh_id()
{
    for (;;) {
        UINT id = g_next_free_id;
        g_next_free_id = g_next_free_id == 0x7FFF ? 1 : static_cast<UINT>(g_next_free_id + 1);
        if (!find(0, id))
            return id;
    }
}
}  // namespace

uint32_t next_timer_deadline(HWND filter, bool timers)
{
    uint32_t d = UINT32_MAX;
    for (const SysTimer& s : g_sys)
        d = std::min(d, s.due);
    if (timers)
        for (const Timer& t : g_timers)
            if (!filter || t.hwnd == filter)
                d = std::min(d, t.due);
    return d;
}

bool take_timer(MSG& msg, HWND filter, bool remove)
{
    uint32_t t = now();
    Timer* best = nullptr;
    for (Timer& tm : g_timers)
        if (tm.due <= t && (!filter || tm.hwnd == filter) && (!best || tm.due < best->due))
            best = &tm;
    if (!best)
        return false;
    msg = MSG{};
    msg.hwnd = best->hwnd;
    msg.message = WM_TIMER;
    msg.wParam = static_cast<WPARAM>(best->id);
    msg.lParam = static_cast<LPARAM>(reinterpret_cast<uintptr_t>(best->proc));
    if (remove)
        best->due = due_after(best->interval);
    return true;
}

void run_system_timers()
{
    uint32_t t = now();
    std::vector<int> due;
    for (SysTimer& s : g_sys)
        if (s.due <= t)
            due.push_back(s.id);
    for (int id : due)
        for (SysTimer& s : g_sys)
            if (s.id == id) {
                s.due = due_after(s.interval);
                void (*fn)() = s.fn;
                fn();
                break;
            }
}

bool is_timer_proc(HWND h, LPARAM proc)
{
    for (const Timer& t : g_timers)
        if (t.hwnd == h && t.proc && static_cast<LPARAM>(reinterpret_cast<uintptr_t>(t.proc)) == proc)
            return true;
    return false;
}

void kill_window_timers(HWND h)
{
    g_timers.erase(std::remove_if(g_timers.begin(), g_timers.end(), [h](const Timer& t) { return t.hwnd == h; }),
                   g_timers.end());
}

void set_system_timer(int id, UINT interval, void (*fn)())
{
    interval = std::max<UINT>(interval, kMinimumInterval);
    for (SysTimer& s : g_sys)
        if (s.id == id) {
            s.interval = interval;
            s.fn = fn;
            s.due = due_after(interval);
            return;
        }
    g_sys.push_back(SysTimer{id, interval, fn, due_after(interval)});
}

void kill_system_timer(int id)
{
    g_sys.erase(std::remove_if(g_sys.begin(), g_sys.end(), [id](const SysTimer& s) { return s.id == id; }),
                g_sys.end());
}

void timer_startup()
{
    g_timers.clear();
    g_sys.clear();
    g_next_free_id = 1;
}
}  // namespace user

using namespace user;

UINT WINAPI SetTimer(HWND hwnd, UINT idTimer, UINT uTimeout, TIMERPROC tmprc)
{
    if (kernel::should_fail(kernel::Fault::SetTimer))
        return 0;
    if (hwnd && !wnd(hwnd))
        return 0;
    UINT interval = std::max<UINT>(uTimeout, kMinimumInterval);
    // A timer without a window is known by the id the platform gives it.
    UINT id = hwnd ? idTimer : fresh_id();
    if (Timer* t = find(hwnd, id)) {
        t->interval = interval;
        t->proc = tmprc;
        t->due = due_after(interval);
        return id ? id : 1;
    }
    if (g_timers.size() >= kMaxTimers)
        return 0;
    g_timers.push_back(Timer{hwnd, id, interval, tmprc, due_after(interval)});
    return id ? id : 1;
}

BOOL WINAPI KillTimer(HWND hwnd, UINT idTimer)
{
    for (auto it = g_timers.begin(); it != g_timers.end(); ++it)
        if (it->hwnd == hwnd && it->id == idTimer) {
            g_timers.erase(it);
            return TRUE;
        }
    return FALSE;
}
