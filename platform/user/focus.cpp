// Activation and keyboard focus.
//
// One top-level window is active; the focus is that window or one of its
// descendants (or nothing).  Activation moves in a fixed order: the old
// window is asked to look inactive (WM_NCACTIVATE FALSE) and may refuse,
// in which case nothing changes; then it is told (WM_ACTIVATE WA_INACTIVE),
// the task hears WM_ACTIVATEAPP when it gains its first or loses its last
// active window, and the new window gets WM_NCACTIVATE TRUE, WM_ACTIVATE and
// the focus.  A window that is hidden or destroyed cannot refuse.
#include <algorithm>

#include "user/user_core.h"

namespace user {
namespace {
HWND g_active = 0;
HWND g_focus = 0;

void send_activate_app(bool gaining)
{
    std::vector<HWND> tops = top_windows();
    for (HWND t : tops)
        if (wnd(t))
            call_proc(t, WM_ACTIVATEAPP, gaining ? TRUE : FALSE, 0);
}

bool owned_by(const Wnd* w, HWND owner)
{
    for (int depth = 0; w && depth < 64; ++depth) {
        if (w->owner == owner)
            return true;
        w = wnd(w->owner);
    }
    return false;
}

bool can_take_activation(const Wnd* w)
{
    return w && !w->parent && !w->dying && !w->no_activate && (w->style & WS_VISIBLE) && enabled(w);
}

// Where activation goes when the active window leaves: its owner if it can
// take it, else the highest window in the z-order that can.
HWND next_active(HWND gone)
{
    Wnd* g = wnd(gone);
    if (g && can_take_activation(wnd(g->owner)))
        return g->owner;
    for (HWND t : top_windows()) {
        Wnd* w = wnd(t);
        if (t != gone && can_take_activation(w) && !owned_by(w, gone))
            return t;
    }
    return 0;
}
}  // namespace

HWND active_window()
{
    if (!wnd(g_active))
        g_active = 0;
    return g_active;
}

HWND focus_window()
{
    if (!wnd(g_focus))
        g_focus = 0;
    return g_focus;
}

bool activate(HWND h, bool set_focus, int how)
{
    HWND old = active_window();
    Wnd* nw = wnd(h);
    if (h && (!nw || nw->parent || nw->no_activate))
        return false;
    if (h == old) {
        if (h && set_focus && !(focus_window() && is_descendant(g_focus, h)))
            SetFocus(h);
        return true;
    }
    if (old) {
        Wnd* ow = wnd(old);
        bool can_refuse = visible(ow) && !ow->dying;
        LRESULT shown_inactive = call_proc(old, WM_NCACTIVATE, FALSE, 0);
        if (!shown_inactive && can_refuse && wnd(old))
            return false;
        call_proc(old, WM_ACTIVATE, WA_INACTIVE, MAKELONG(h, 0));
    }
    if (h && !wnd(h))
        return false;
    g_active = h;
    if (!h) {
        if (old)
            send_activate_app(false);
        SetFocus(0);
        return true;
    }
    if (!old)
        send_activate_app(true);
    if (!wnd(h))
        return false;
    bring_to_top(h);
    notify_display();
    call_proc(h, WM_NCACTIVATE, TRUE, 0);
    call_proc(h, WM_ACTIVATE, static_cast<WPARAM>(how), MAKELONG(old, 0));
    if (set_focus && active_window() == h && !(focus_window() && is_descendant(g_focus, h)))
        SetFocus(h);
    return true;
}

void focus_window_gone(HWND h, bool destroying)
{
    if (active_window() && (g_active == h || is_descendant(g_active, h))) {
        HWND next = next_active(h);
        activate(next, true);
        if (active_window() == h)
            activate(0, false);
    }
    if (focus_window() && is_descendant(g_focus, h)) {
        Wnd* w = wnd(h);
        Wnd* parent = w ? wnd(w->parent) : nullptr;
        if (parent && !parent->dying && !destroying && visible(parent))
            SetFocus(parent->h);
        else
            SetFocus(0);
    }
}

void focus_startup()
{
    g_active = 0;
    g_focus = 0;
}
}  // namespace user

using namespace user;

HWND WINAPI SetFocus(HWND hwnd)
{
    HWND old = focus_window();
    if (!hwnd) {
        if (old) {
            g_focus = 0;
            call_proc(old, WM_KILLFOCUS, 0, 0);
        }
        return old;
    }
    Wnd* w = wnd(hwnd);
    if (!w || hwnd == desktop_handle() || w->dying)
        return 0;
    Wnd* top = top_level_of(w);
    if (top->h != active_window() && !activate(top->h, false))
        return 0;
    if (!wnd(hwnd))
        return 0;
    old = focus_window();
    if (old == hwnd)
        return old;
    if (old)
        call_proc(old, WM_KILLFOCUS, hwnd, 0);
    if (!wnd(hwnd))
        return old;
    g_focus = hwnd;
    call_proc(hwnd, WM_SETFOCUS, wnd(old) ? old : 0, 0);
    return old;
}

HWND WINAPI GetFocus(void)
{
    return focus_window();
}

HWND WINAPI SetActiveWindow(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    if (!w || w->parent || hwnd == desktop_handle())
        return 0;
    HWND old = active_window();
    if (!activate(hwnd, true))
        return 0;
    return old;
}

HWND WINAPI GetActiveWindow(void)
{
    return active_window();
}
