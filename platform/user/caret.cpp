// The caret: one per task, owned by a window, drawn by inverting its
// rectangle so that drawing it twice restores the pixels.  It blinks on a
// system timer at the blink time; hiding counts (each HideCaret needs its
// ShowCaret), and painting hides it between BeginPaint and EndPaint so that
// the window's drawing never mixes with an inverted caret.
#include "gdi/gdi_internal.h"
#include "user/user_core.h"

namespace user {
namespace {

constexpr int kBlinkTimer = 1;

struct Caret {
    HWND hwnd = 0;
    int16_t w = 0, h = 0;
    POINT pos{0, 0};
    int hidden = 1;   // created hidden
    bool on = false;  // drawn now
};
Caret g_caret;
UINT g_blink = 500;

void invert()
{
    if (!wnd(g_caret.hwnd))
        return;
    HDC hdc = GetDC(g_caret.hwnd);
    if (!hdc)
        return;
    RECT r = make_rect(g_caret.pos.x, g_caret.pos.y, g_caret.pos.x + g_caret.w, g_caret.pos.y + g_caret.h);
    gdi::invert_rect(hdc, r);
    ReleaseDC(g_caret.hwnd, hdc);
    g_caret.on = !g_caret.on;
}

void erase()
{
    if (g_caret.on)
        invert();
}

void blink()
{
    if (!g_caret.hwnd || g_caret.hidden > 0)
        return;
    invert();
}

void start_blinking()
{
    set_system_timer(kBlinkTimer, g_blink, blink);
}

bool owns(HWND h)
{
    return g_caret.hwnd && (h == 0 || h == g_caret.hwnd);
}
}  // namespace

void caret_hide_for_paint(HWND h)
{
    if (owns(h) && h) {
        erase();
        ++g_caret.hidden;
    }
}

void caret_show_after_paint(HWND h)
{
    if (owns(h) && h && g_caret.hidden > 0)
        --g_caret.hidden;
}

void caret_window_gone(HWND h)
{
    if (g_caret.hwnd == h) {
        g_caret = Caret{};
        kill_system_timer(kBlinkTimer);
    }
}
}  // namespace user

using namespace user;

// A caret of a bitmap, or the grey one (bitmap 1), shows as a solid block of
// its size: inverting is what keeps its drawing undoable.
void WINAPI CreateCaret(HWND hwnd, HBITMAP, int nWidth, int nHeight)
{
    if (!wnd(hwnd))
        return;
    DestroyCaret();
    g_caret.hwnd = hwnd;
    g_caret.w = static_cast<int16_t>(nWidth > 0 ? nWidth : GetSystemMetrics(SM_CXBORDER));
    g_caret.h = static_cast<int16_t>(nHeight > 0 ? nHeight : GetSystemMetrics(SM_CYBORDER));
    g_caret.hidden = 1;
    g_caret.on = false;
    start_blinking();
}

void WINAPI DestroyCaret(void)
{
    if (!g_caret.hwnd)
        return;
    erase();
    g_caret = Caret{};
    kill_system_timer(kBlinkTimer);
}

void WINAPI ShowCaret(HWND hwnd)
{
    if (!owns(hwnd) || g_caret.hidden == 0)
        return;
    if (--g_caret.hidden == 0) {
        invert();
        start_blinking();
    }
}

void WINAPI HideCaret(HWND hwnd)
{
    if (!owns(hwnd))
        return;
    erase();
    ++g_caret.hidden;
}

void WINAPI SetCaretPos(int x, int y)
{
    if (!g_caret.hwnd)
        return;
    bool was_on = g_caret.on;
    erase();
    g_caret.pos = POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    if (was_on || g_caret.hidden == 0) {
        if (g_caret.hidden == 0)
            invert();
        start_blinking();
    }
}

void WINAPI GetCaretPos(POINT* lppt)
{
    if (lppt)
        *lppt = g_caret.pos;
}

void WINAPI SetCaretBlinkTime(UINT uMSeconds)
{
    g_blink = uMSeconds ? uMSeconds : 1;
    if (g_caret.hwnd)
        start_blinking();
}

UINT WINAPI GetCaretBlinkTime(void)
{
    return g_blink;
}
