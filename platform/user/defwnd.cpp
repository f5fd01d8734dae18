// DefWindowProc: what every window does with a message its own procedure
// passes on.
//
// System commands that have no meaning here (sizing, iconic and zoomed
// windows, the task list, starting a screen saver, hot keys) are accepted
// and do nothing: this platform has no icon desktop, no task list and no
// saver of its own to start.
#include <algorithm>
#include <cstring>

#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "kernel/far.h"
#include "user/user_core.h"

namespace user {
namespace {

// Keyboard commands arrive at whichever child has the focus; this climbs to the top-level window
// they are meant for, or gives 0 when there is none.
HWND top_of(HWND h)
{
    Wnd* t = top_level_of(wnd(h));
    return t ? t->h : 0;
}

// Bit 29 of a key message's lParam is the context code, set while Alt is down.
bool alt_held(LPARAM lp)
{
    return (static_cast<uint32_t>(lp) & (1u << 29)) != 0;
}

// Alt+F4 and the double click on the box stand for the menu's Close item:
// a class without closing, or a Close item greyed in the window's own
// menu, turns them off.
bool may_close(HWND h)
{
    Wnd* w = wnd(h);
    if (!w || (w->cls && w->cls->style & CS_NOCLOSE))
        return false;
    if (!w->sysmenu)
        return true;
    // GetMenuState answers -1 when the menu has no Close item. That value has every bit set and
    // would read as greyed, so it is tested first and counts as allowed.
    UINT state = GetMenuState(w->sysmenu, SC_CLOSE, MF_BYCOMMAND);
    return state == static_cast<UINT>(-1) || !(state & (MF_GRAYED | MF_DISABLED));
}

// The name may be a resource ordinal instead of a pointer, and must then not be read as a string.
// Returning TRUE lets creation go on.
LRESULT on_nccreate(Wnd* w, LPARAM lp)
{
    auto* cs = kernel::far_ptr<CREATESTRUCT>(lp);
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
        w->text = cs->lpszName;
    return TRUE;
}

// The rectangle is both input and output: the window's comes in, the client area's goes out.
LRESULT on_nccalcsize(Wnd* w, LPARAM lp)
{
    if (RECT* r = kernel::far_ptr<RECT>(lp))
        *r = client_from_window(*r, w->style, w->exstyle);
    return 0;
}

// The empty BeginPaint and EndPaint pair validates the update region; without it WM_PAINT would
// keep coming back.
LRESULT on_paint(HWND h)
{
    PAINTSTRUCT ps;
    BeginPaint(h, &ps);
    EndPaint(h, &ps);
    return 0;
}

// A class brush may be a brush or a system colour index plus one.
LRESULT on_erasebkgnd(Wnd* w, HDC hdc)
{
    HBRUSH br = w->cls ? w->cls->brush : 0;
    if (!br || !hdc)
        return 0;
    RECT rc = make_rect(0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top);
    // A real brush handle is tried first; only then is a small number read as a colour.
    // COLOR_WINDOW is 5, so a class stores 6 and br - 1 gives 5 back. Returning 0 reports the
    // background as not erased.
    if (gdi::obj_kind(br) == gdi::Kind::Brush)
        FillRect(hdc, &rc, br);
    else if (br >= 1 && br <= COLOR_BTNHIGHLIGHT + 1)
        fill_sys(hdc, rc, br - 1);
    else
        return 0;
    return 1;
}

LRESULT on_settext(HWND h, Wnd* w, LPARAM lp)
{
    const char* text = kernel::far_ptr<const char>(lp);
    w->text = text ? text : "";
    // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, so the whole mask is compared; a plain
    // bit test would also take a window that has just a border.
    if ((w->style & WS_CAPTION) == WS_CAPTION)
        paint_frame(h, w->active_look);
    // The display names a top-level window after its caption.
    if (!w->parent && (w->style & WS_VISIBLE))
        notify_display();
    return TRUE;
}

LRESULT on_gettext(Wnd* w, WPARAM wp, LPARAM lp)
{
    char* buf = kernel::far_ptr<char>(lp);
    if (!buf || wp == 0)
        return 0;
    // One byte is kept for the terminator: "Hello" with wp 4 copies "Hel" and returns 3. A wp of 0
    // was turned away above, as the subtraction would wrap.
    size_t n = std::min<size_t>(w->text.size(), static_cast<size_t>(wp) - 1);
    std::memcpy(buf, w->text.data(), n);
    buf[n] = 0;
    return static_cast<LRESULT>(n);
}

LRESULT on_setcursor(HWND h, Wnd* w, WPARAM wp, LPARAM lp)
{
    // A parent may decide the cursor for its children.
    if (w->parent && call_proc(w->parent, WM_SETCURSOR, wp, lp))
        return TRUE;
    // HTERROR is -2, so the low word must be read as signed; unsigned it would be 65534 and never
    // match.
    int ht = static_cast<int16_t>(LOWORD(lp));
    if (ht == HTERROR) {
        // The high word holds the mouse message that caused this one, so a press beeps while mere
        // movement stays silent.
        UINT m = HIWORD(lp);
        if (m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN)
            MessageBeep(0);
        return FALSE;
    }
    if (ht == HTCLIENT) {
        // Without a class cursor the window keeps whatever it set itself.
        if (!w->cls || !w->cls->cursor)
            return FALSE;
        SetCursor(w->cls->cursor);
        return TRUE;
    }
    (void)h;
    SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW)));
    return TRUE;
}

// A parent's nonzero answer stands; zero means it has no opinion, and the window is activated.
LRESULT on_mouseactivate(Wnd* w, WPARAM wp, LPARAM lp)
{
    if (w->parent)
        if (LRESULT r = call_proc(w->parent, WM_MOUSEACTIVATE, wp, lp))
            return r;
    return MA_ACTIVATE;
}

// WM_MOVE and WM_SIZE are made here from WM_WINDOWPOSCHANGED, so a procedure that keeps that
// message to itself gets neither from this path.
LRESULT on_windowposchanged(HWND h, LPARAM lp)
{
    const WINDOWPOS* wp = kernel::far_ptr<WINDOWPOS>(lp);
    Wnd* w = wnd(h);
    if (!wp || !w)
        return 0;
    UINT flags = wp->flags;
    if (!(flags & SWP_NOMOVE)) {
        POINT org = client_origin_in_parent(w);
        call_proc(h, WM_MOVE, 0, MAKELONG(org.x, org.y));
    }
    // The window is looked up again because the WM_MOVE handler may have destroyed it.
    if (!(flags & SWP_NOSIZE) && (w = wnd(h)))
        call_proc(h, WM_SIZE, 0, MAKELONG(w->client.right - w->client.left, w->client.bottom - w->client.top));
    return 0;
}

// Alt+Esc and Alt+Tab pass activation round the enabled top-level windows.
void switch_window(bool previous)
{
    std::vector<HWND> ring;
    for (HWND t : top_windows())
        if (Wnd* w = wnd(t); w && (w->style & WS_VISIBLE) && enabled(w) && !w->no_activate)
            ring.push_back(t);
    if (ring.size() < 2)
        return;
    auto it = std::find(ring.begin(), ring.end(), active_window());
    size_t i = it == ring.end() ? 0 : static_cast<size_t>(it - ring.begin());
    // The target is picked before the stacking order is touched. With A, B and C in the ring and A
    // active, next picks B and sends A to the bottom; previous picks C and moves nothing.
    HWND target = previous ? ring.back() : ring[(i + 1) % ring.size()];
    if (!previous && it != ring.end())
        SetWindowPos(*it, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetActiveWindow(target);
}

LRESULT on_syscommand(HWND h, Wnd* w, WPARAM wp, LPARAM lp)
{
    // The low four bits of a system command can carry a hit-test code, so they are masked off
    // before comparing: SC_MOVE + HTCAPTION is 0xF012, and the mask gives 0xF010. The SC_MOVE case
    // reads those bits to tell a caption press from a plain move command.
    switch (wp & 0xFFF0) {
    case SC_CLOSE:
        if (!(w->cls && w->cls->style & CS_NOCLOSE))
            call_proc(h, WM_CLOSE, 0, 0);
        break;
    case SC_MOVE: move_loop(h, (wp & 0x000F) == HTCAPTION); break;
    case SC_KEYMENU:
        if (w->style & WS_SYSMENU)
            track_system_menu(h, false, static_cast<char>(LOWORD(lp)));
        break;
    case SC_MOUSEMENU:
        if (w->style & WS_SYSMENU)
            track_system_menu(h, true, 0);
        break;
    case SC_NEXTWINDOW:
    case SC_PREVWINDOW: switch_window((wp & 0xFFF0) == SC_PREVWINDOW); break;
    default: break;
    }
    return 0;
}

LRESULT on_syskeydown(HWND h, WPARAM wp, LPARAM lp)
{
    // WM_SYSKEYDOWN also comes without Alt when no window has the focus.
    if (!alt_held(lp))
        return 0;
    HWND top = top_of(h);
    switch (wp) {
    case VK_F4:
        // Posted, not called, so the close runs after this key message has been dealt with.
        if (may_close(top))
            PostMessage(top, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
    case VK_ESCAPE:
    case VK_TAB: call_proc(top, WM_SYSCOMMAND, (GetKeyState(VK_SHIFT) < 0) ? SC_PREVWINDOW : SC_NEXTWINDOW, 0); break;
    default: break;
    }
    return 0;
}

LRESULT on_keydown(HWND h, WPARAM wp)
{
    // A negative GetKeyState means the key is down. on_syscommand ignores SC_TASKLIST, but the
    // top-level window's own procedure sees it first.
    if (wp == VK_ESCAPE && GetKeyState(VK_CONTROL) < 0)
        call_proc(top_of(h), WM_SYSCOMMAND, SC_TASKLIST, 0);
    return 0;
}

LRESULT on_syschar(HWND h, WPARAM wp, LPARAM lp)
{
    if (alt_held(lp) && wp == ' ') {
        HWND top = top_of(h);
        call_proc(top, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    }
    return 0;
}

// Presses on the frame become system commands sent through the window's own procedure, which can
// act on them or drop them before on_syscommand does.
LRESULT on_nclbuttondown(HWND h, WPARAM wp, LPARAM lp)
{
    switch (static_cast<int16_t>(wp)) {
    case HTCAPTION: call_proc(h, WM_SYSCOMMAND, SC_MOVE + HTCAPTION, lp); break;
    case HTSYSMENU: call_proc(h, WM_SYSCOMMAND, SC_MOUSEMENU + HTSYSMENU, lp); break;
    default: break;
    }
    return 0;
}

LRESULT on_nclbuttondblclk(HWND h, WPARAM wp, LPARAM lp)
{
    if (static_cast<int16_t>(wp) == HTSYSMENU && may_close(h))
        call_proc(h, WM_SYSCOMMAND, SC_CLOSE, lp);
    return 0;
}

// The background colour and the returned brush use the same system colour, so text cells blend
// into the control. The brush is the shared one from sys_color_brush and must not be deleted by
// the receiver.
LRESULT on_ctlcolor(WPARAM wp, LPARAM lp)
{
    HDC hdc = wp;
    bool scrollbar = HIWORD(lp) == CTLCOLOR_SCROLLBAR;
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(hdc, GetSysColor(scrollbar ? COLOR_SCROLLBAR : COLOR_WINDOW));
    return sys_color_brush(scrollbar ? COLOR_SCROLLBAR : COLOR_WINDOW);
}
}  // namespace

namespace {
// The brush of each system colour, made when first asked for (and again
// when its handle no longer names a brush).
HBRUSH g_sys_brushes[COLOR_BTNHIGHLIGHT + 1] = {};
}  // namespace

HBRUSH sys_color_brush(int index)
{
    if (index < 0 || index > COLOR_BTNHIGHLIGHT)
        return 0;
    // A reference, so that a newly made brush is stored in its slot for the next call.
    HBRUSH& b = g_sys_brushes[index];
    if (!b || gdi::obj_kind(b) != gdi::Kind::Brush)
        b = gdi::make_solid_brush(GetSysColor(index));
    return b;
}
}  // namespace user

using namespace user;

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_NCCREATE: return on_nccreate(w, lParam);
    case WM_NCCALCSIZE: return on_nccalcsize(w, lParam);
    case WM_NCHITTEST:
        // Screen coordinates can be negative, so each half is sign-extended: 0xFFF6 is -10.
        return hit_test(w, POINT{static_cast<int16_t>(LOWORD(lParam)), static_cast<int16_t>(HIWORD(lParam))});
    case WM_NCPAINT: paint_frame(hwnd, w->active_look); return 0;
    case WM_NCACTIVATE:
        // The look is remembered so that later repaints by WM_NCPAINT and WM_SETTEXT draw the
        // frame in the same state.
        w->active_look = wParam != 0;
        paint_frame(hwnd, w->active_look);
        return TRUE;
    // A procedure that wants to ask the user before closing must handle WM_CLOSE and not pass it
    // on.
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: return on_paint(hwnd);
    case WM_ERASEBKGND: return on_erasebkgnd(w, wParam);
    case WM_SETTEXT: return on_settext(hwnd, w, lParam);
    case WM_GETTEXT: return on_gettext(w, wParam, lParam);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETCURSOR: return on_setcursor(hwnd, w, wParam, lParam);
    case WM_MOUSEACTIVATE: return on_mouseactivate(w, wParam, lParam);
    case WM_WINDOWPOSCHANGED: return on_windowposchanged(hwnd, lParam);
    case WM_SYSCOMMAND: return on_syscommand(hwnd, w, wParam, lParam);
    case WM_SYSKEYDOWN: return on_syskeydown(hwnd, wParam, lParam);
    case WM_KEYDOWN: return on_keydown(hwnd, wParam);
    case WM_SYSCHAR: return on_syschar(hwnd, wParam, lParam);
    case WM_NCLBUTTONDOWN: return on_nclbuttondown(hwnd, wParam, lParam);
    case WM_NCLBUTTONDBLCLK: return on_nclbuttondblclk(hwnd, wParam, lParam);
    case WM_CTLCOLOR: return on_ctlcolor(wParam, lParam);
    case WM_CANCELMODE:
        // Another window's capture is left alone.
        if (GetCapture() == hwnd)
            ReleaseCapture();
        return 0;
    case WM_QUERYENDSESSION:
    case WM_QUERYOPEN: return TRUE;
    default: return 0;
    }
}
