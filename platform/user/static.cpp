// The static control: text (word-wrapped, with mnemonic underlines), icons,
// and the plain rectangles and frames.  Dialogs here are white with black
// text, so a static paints its whole rectangle in the window colour first.
#include <cstdlib>
#include <new>
#include <string>
#include "user/dialog_internal.h"
#include "user/user_internal.h"
#include "gdi/gdi_internal.h"
#include "kernel/far.h"

namespace {

// Implements the "Static" window class, whose window procedure turns messages into stored state
// and draws from that state only on WM_PAINT. WM_CREATE hangs a StaticData on the window, and
// later messages fetch it again through the handle. Changes of text, font, icon or enabled state
// store the new value and invalidate the window, so on_paint shows it later. The low four bits of
// the style choose between icon, rectangle, frame and text.
struct StaticData {
    HFONT font = 0;
    HICON icon = 0;
};

void free_data(void* p)
{
    delete static_cast<StaticData*>(p);
}
// Null until WM_CREATE has attached the data, and for a stale handle, so callers check the result;
// WM_NCCREATE and WM_NCCALCSIZE arrive before that.
StaticData* data_of(HWND h)
{
    return static_cast<StaticData*>(user::get_wnd_data(h, free_data));
}
// The low four bits hold one number, not separate flags, so compare the result with ==.
int kind_of(HWND h)
{
    return static_cast<int>(GetWindowLong(h, GWL_STYLE) & 0x0F);
}

std::string text_of(HWND h)
{
    int n = GetWindowTextLength(h);
    if (n <= 0)
        return {};
    // One extra byte for the terminator: for "Save", n is 4, the buffer is 5, and the resize to
    // the returned 4 drops the zero again.
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    s.resize(static_cast<std::size_t>(GetWindowText(h, s.data(), n + 1)));
    return s;
}

// An icon static takes the size of its icon, whatever the template said.
void fit_icon(HWND h, HICON icon)
{
    user::IconImage img;
    int w = GetSystemMetrics(SM_CXICON), ht = GetSystemMetrics(SM_CYICON);
    if (icon && user::icon_get(icon, img)) {
        w = img.w;
        ht = img.h;
    }
    SetWindowPos(h, 0, 0, 0, w, ht, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Returns the previous icon without destroying it; a zero icon clears the picture but leaves the
// size alone.
HICON set_icon(HWND h, StaticData* d, HICON icon)
{
    HICON old = d->icon;
    d->icon = icon;
    if (icon)
        fit_icon(h, icon);
    InvalidateRect(h, nullptr, TRUE);
    return old;
}

LRESULT on_create(HWND h, LPARAM lp)
{
    auto* d = new (std::nothrow) StaticData;
    // CreateWindowEx takes -1 as failure, destroys the window and returns 0.
    if (!d)
        return -1;
    // Attached before the icon is loaded, because set_icon resizes the window and so re-enters
    // this procedure. From here the window owns the data.
    user::set_wnd_data(h, d, free_data);
    const CREATESTRUCT* cs = kernel::far_ptr<CREATESTRUCT>(lp);
    if (kind_of(h) == SS_ICON && cs && cs->lpszName && cs->lpszName[0]) {
        const char* name = cs->lpszName;
        HINSTANCE inst = GetWindowWord(h, GWW_HINSTANCE);
        // The window text names the icon: "#12" loads ordinal 12, anything else is a resource
        // name. A failed load still leaves a working control without a picture.
        HICON icon = name[0] == '#' ? LoadIcon(inst, MAKEINTRESOURCE(std::atoi(name + 1))) : LoadIcon(inst, name);
        if (icon)
            set_icon(h, d, icon);
    }
    return 0;
}

void paint_text(HWND h, HDC hdc, const RECT& r, LONG style, HFONT font)
{
    std::string text = text_of(h);
    if (text.empty())
        return;
    HGDIOBJ old = SelectObject(hdc, font ? font : GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    UINT flags = DT_EXPANDTABS;
    switch (style & 0x0F) {
    case SS_CENTER: flags |= DT_CENTER | DT_WORDBREAK; break;
    case SS_RIGHT: flags |= DT_RIGHT | DT_WORDBREAK; break;
    case SS_LEFTNOWORDWRAP: break;
    case SS_SIMPLE: flags |= DT_SINGLELINE; break;
    default: flags |= DT_WORDBREAK; break;
    }
    if (style & SS_NOPREFIX)
        flags |= DT_NOPREFIX;
    // DrawText takes a modifiable rectangle, so it gets a copy.
    RECT tr = r;
    DrawText(hdc, text.c_str(), -1, &tr, flags);
    if (old)
        SelectObject(hdc, old);
}

void frame(HDC hdc, const RECT& r, COLORREF c)
{
    // Right and bottom edges are exclusive: with a bottom of 20 the lower strip runs from 19 to
    // 20, one pixel high.
    gdi::fill_rect(hdc, {r.left, r.top, r.right, int16_t(r.top + 1)}, c);
    gdi::fill_rect(hdc, {r.left, int16_t(r.bottom - 1), r.right, r.bottom}, c);
    gdi::fill_rect(hdc, {r.left, r.top, int16_t(r.left + 1), r.bottom}, c);
    gdi::fill_rect(hdc, {int16_t(r.right - 1), r.top, r.right, r.bottom}, c);
}

void on_paint(HWND h)
{
    StaticData* d = data_of(h);
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    if (!hdc)
        return;
    RECT r;
    GetClientRect(h, &r);
    LONG style = GetWindowLong(h, GWL_STYLE);
    // WM_ERASEBKGND paints nothing, so this fill is the background for every kind and all that
    // SS_WHITERECT needs.
    gdi::fill_rect(hdc, r, GetSysColor(COLOR_WINDOW));
    switch (style & 0x0F) {
    case SS_ICON:
        if (d && d->icon)
            DrawIcon(hdc, 0, 0, d->icon);
        break;
    case SS_BLACKRECT: gdi::fill_rect(hdc, r, GetSysColor(COLOR_WINDOWFRAME)); break;
    case SS_GRAYRECT: gdi::fill_rect(hdc, r, GetSysColor(COLOR_BACKGROUND)); break;
    case SS_WHITERECT: break;
    case SS_BLACKFRAME: frame(hdc, r, GetSysColor(COLOR_WINDOWFRAME)); break;
    case SS_GRAYFRAME: frame(hdc, r, GetSysColor(COLOR_BACKGROUND)); break;
    case SS_WHITEFRAME: frame(hdc, r, GetSysColor(COLOR_WINDOW)); break;
    default: paint_text(h, hdc, r, style, d ? d->font : 0); break;
    }
    EndPaint(h, &ps);
}

LRESULT WINAPI static_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    StaticData* d = msg == WM_CREATE ? nullptr : data_of(h);
    switch (msg) {
    case WM_CREATE: return on_create(h, lp);
    case WM_PAINT: on_paint(h); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT covers every pixel
    case WM_SETTEXT: {
        // The default procedure must store the text first, as painting reads it back from the
        // window.
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_SETFONT:
        if (d)
            d->font = static_cast<HFONT>(wp);
        if (LOWORD(lp))
            InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return d ? d->font : 0;
    case STM_SETICON: return (d && kind_of(h) == SS_ICON) ? set_icon(h, d, static_cast<HICON>(wp)) : 0;
    case STM_GETICON: return d ? d->icon : 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

WNDCLASS static_class()
{
    WNDCLASS wc{};
    wc.lpfnWndProc = static_proc;
    wc.lpszClassName = "Static";
    return wc;
}
const user::SystemClass s_static_class(static_class());
}  // namespace
