// The program's window and dialog procedures, called by Win32 through
// thunks of the layer that hand them each message in the 16-bit packing.
//
// Of the messages the program handles, two are packed differently:
//   - WM_COMMAND: Win16 has the control's id in wParam and the notification
//     code in HIWORD(lParam) (the control's handle in LOWORD); Win32 moved
//     the code into HIWORD(wParam) and gave lParam the whole handle.  A
//     dialog procedure that switches on wParam sees no notification at all
//     in the Win32 packing.
//   - WM_ACTIVATE: Win16 has the state in wParam and the minimised flag in
//     HIWORD(lParam); Win32 moved the flag into HIWORD(wParam).
// The rest it handles (WM_ACTIVATEAPP's and WM_NCACTIVATE's flag, the
// system commands, timers, keys, buttons, moves, WM_SETCURSOR,
// WM_ERASEBKGND, WM_CREATE, WM_DESTROY, WM_INITDIALOG) mean the same in
// both; it handles none of WM_CTLCOLOR, WM_MENUSELECT, the scroll bars',
// WM_PARENTNOTIFY or WM_CHARTOITEM, whose packings differ too.
//
// A message the program hands on to DefWindowProc goes on in the packing
// Win32 gave it, so the thunks keep each message they translate.
//
// The thunks also call a dialog procedure through its own type (its BOOL
// is not the pointer-sized result of a Win32 one), draw the preview of
// "/p HWND" over the host's window, and record a frame after each
// timer tick when asked to.
#include <vector>

#include "win32/layer.h"

namespace win32 {
namespace {

struct Packing {
    WPARAM wParam;
    LPARAM lParam;
};

// The message as Win32 gave it and as the program was handed it.
struct Translated {
    HWND hwnd;
    UINT msg;
    Packing win16;
    Packing win32;
};

std::vector<Translated> g_translated;  // innermost last: procedures nest

struct ClassProc {
    ATOM atom;
    WIN16WNDPROC proc;
};
std::vector<ClassProc> g_classes;

// The program's procedure for the dialog being created, until its first
// message ties it to the dialog's window.
WIN16DLGPROC g_pending_dialog = nullptr;
const char kDialogProp[] = "Quendrik.DialogProc";

HWND g_saver_window = nullptr;  // the window of the program's class, recorded

// The preview follows its host, and ends with it.
void follow_host(HWND hwnd)
{
    HWND host = launch().preview;
    if (!IsWindow(host)) {
        DestroyWindow(hwnd);
        return;
    }
    const RECT rc = host_area(host);
    RECT now{};
    GetWindowRect(hwnd, &now);
    if (!EqualRect(&rc, &now))
        SetWindowPos(hwnd, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

Packing to_win16(UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_COMMAND:
    case WM_ACTIVATE: return {LOWORD(wParam), MAKELPARAM(LOWORD(static_cast<ULONG_PTR>(lParam)), HIWORD(wParam))};
    }
    return {wParam, lParam};
}

class Translation {
public:
    Translation(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        g_translated.push_back({hwnd, msg, to_win16(msg, wParam, lParam), {wParam, lParam}});
    }
    ~Translation() { g_translated.pop_back(); }
    const Packing& win16() const { return g_translated.back().win16; }
};

// Input that would end the saver or ask for its password: a preview
// ignores it, as it is no saver of its own.
bool is_input(UINT msg)
{
    switch (msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_ACTIVATE:
    case WM_ACTIVATEAPP:
    case WM_NCACTIVATE:
    case WM_SETCURSOR: return true;
    }
    return false;
}

WIN16WNDPROC class_proc(HWND hwnd)
{
    ATOM atom = static_cast<ATOM>(GetClassWord(hwnd, GCW_ATOM));
    for (const ClassProc& c : g_classes)
        if (c.atom == atom)
            return c.proc;
    return nullptr;
}

LRESULT CALLBACK window_thunk(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    WIN16WNDPROC proc = class_proc(hwnd);
    if (!proc || (launch().preview && is_input(msg)))
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    if (msg == WM_NCCREATE && !(GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD))
        g_saver_window = hwnd;
    LRESULT result;
    {
        Translation t(hwnd, msg, wParam, lParam);
        result = proc(hwnd, msg, t.win16().wParam, t.win16().lParam);
    }
    if (msg == WM_TIMER && hwnd == g_saver_window) {
        record_frame(hwnd);
        if (launch().preview)
            follow_host(hwnd);
    }
    if (msg == WM_NCDESTROY && hwnd == g_saver_window)
        g_saver_window = nullptr;
    return result;
}

INT_PTR CALLBACK dialog_thunk(HWND hdlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<WIN16DLGPROC>(GetPropA(hdlg, kDialogProp));
    if (!proc && g_pending_dialog) {
        proc = g_pending_dialog;
        g_pending_dialog = nullptr;
        SetPropA(hdlg, kDialogProp, reinterpret_cast<HANDLE>(proc));
    }
    if (!proc)
        return FALSE;
    if (msg == WM_NCDESTROY)
        RemovePropA(hdlg, kDialogProp);
    BOOL result;
    {
        Translation t(hdlg, msg, wParam, lParam);
        result = proc(hdlg, msg, t.win16().wParam, t.win16().lParam);
    }
    if (msg == WM_TIMER && g_saver_window)
        record_frame(g_saver_window);
    return result;
}

}  // namespace
}  // namespace win32

ATOM Win16RegisterClass(const WNDCLASSA* lpwc)
{
    if (!lpwc)
        return 0;
    WNDCLASSA wc = *lpwc;
    wc.lpfnWndProc = win32::window_thunk;
    ATOM atom = RegisterClassA(&wc);
    if (atom)
        win32::g_classes.push_back({atom, reinterpret_cast<WIN16WNDPROC>(reinterpret_cast<void*>(lpwc->lpfnWndProc))});
    return atom;
}

// In a preview the program's window covers the host's client area as a
// pop-up the host's window owns, rather than as its child: a child of a
// window of another process is given no surface to draw on by every
// implementation of the API (Wine's shows nothing of it), an owned pop-up is.
// It follows the host at every tick, and goes when the host goes, which ends
// the saver.
HWND Win16CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClass, LPCSTR lpszName, DWORD dwStyle, int x, int y, int cx,
                         int cy, HWND hwndParent, HMENU hmenu, HINSTANCE hinst, LPVOID lpvParam)
{
    HWND host = win32::launch().preview;
    if (host && !hwndParent && !(dwStyle & WS_CHILD)) {
        const RECT rc = win32::host_area(host);
        dwExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
        dwStyle = WS_POPUP | WS_VISIBLE;
        x = rc.left, y = rc.top, cx = rc.right - rc.left, cy = rc.bottom - rc.top;
        hwndParent = GetAncestor(host, GA_ROOT);
        hmenu = nullptr;
    }
    return CreateWindowExA(dwExStyle, lpszClass, lpszName, dwStyle, x, y, cx, cy, hwndParent, hmenu, hinst, lpvParam);
}

INT_PTR Win16DialogBox(HINSTANCE hinst, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc)
{
    if (!dlgprc)
        return -1;
    win32::g_pending_dialog = reinterpret_cast<WIN16DLGPROC>(reinterpret_cast<void*>(dlgprc));
    INT_PTR result = DialogBoxParamA(hinst, lpszTemplate, hwndOwner, win32::dialog_thunk, 0);
    win32::g_pending_dialog = nullptr;
    return result;
}

LRESULT Win16DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    for (auto it = win32::g_translated.rbegin(); it != win32::g_translated.rend(); ++it)
        if (it->hwnd == hwnd && it->msg == msg && it->win16.wParam == wParam && it->win16.lParam == lParam)
            return DefWindowProcA(hwnd, msg, it->win32.wParam, it->win32.lParam);
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}
