// The single-line edit control.
//
// The control keeps its own text.  Without ES_AUTOHSCROLL the text never
// scrolls, so a character that would not fit in the formatting rectangle is
// refused (with a beep and EN_MAXTEXT), as is one beyond the length limit.
// Every change of the text, typed or set with WM_SETTEXT or EM_REPLACESEL,
// is reported to the parent as EN_UPDATE (changed, not yet shown) and then
// EN_CHANGE (shown).  A password edit shows a mask character for every
// character of its text.  Multi-line edits are not offered by this platform:
// ES_MULTILINE is read as a single line.
//
// The text of a password edit (ES_PASSWORD, or a mask set later) is a
// secret: it lives in locked storage that is zeroed whenever the text lets
// it go (user/secret_text.h), and the control makes no copy of it elsewhere,
// not even to draw it; the copies it does make while it edits are secret
// texts too.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include "user/dialog_internal.h"
#include "user/secret_text.h"
#include "user/user_internal.h"
#include "gdi/gdi_internal.h"
#include "gdi/font.h"
#include "kernel/far.h"

namespace {

// Implements the window procedure of the "Edit" class. edit_proc attaches an EditData to the
// window at WM_CREATE, fetches it again for later messages and passes them to dispatch. Typed
// characters and EM_REPLACESEL go through replace_selection, deletions through delete_range and
// WM_SETTEXT through set_text; all three end in changed, which notifies the parent before and
// after a redraw. The selection is kept as two character offsets, and caret placement, hit testing
// and highlighting turn offsets into pixels through prefix_width.
constexpr int kMargin = 1;  // pixels between the client edge and the text
constexpr uint16_t kDefaultLimit = 30000;

struct EditData {
    user::SecretText text;
    uint16_t anchor = 0;  // the selection runs from anchor to caret
    uint16_t caret = 0;
    // Bounds what replace_selection inserts; WM_SETTEXT and the text given at creation are not
    // measured against it.
    uint16_t limit = kDefaultLimit;
    char mask = 0;  // the password character, 0 for plain text
    HFONT font = 0;
    int scroll = 0;  // pixels scrolled off to the left (ES_AUTOHSCROLL only)
    bool focused = false;
    bool mouse = false;  // selecting with the mouse
    bool modified = false;
};

void free_data(void* p)
{
    delete static_cast<EditData*>(p);
}
EditData* data_of(HWND h)
{
    return static_cast<EditData*>(user::get_wnd_data(h, free_data));
}
LONG style_of(HWND h)
{
    return GetWindowLong(h, GWL_STYLE);
}

// The caret may stand on either side of the anchor, so code that needs a range takes it from
// sel_lo and sel_hi. Equal values mean that nothing is selected.
uint16_t sel_lo(const EditData& d)
{
    return std::min(d.anchor, d.caret);
}
uint16_t sel_hi(const EditData& d)
{
    return std::max(d.anchor, d.caret);
}

// ---- geometry -------------------------------------------------------------------

int line_height(const EditData& d)
{
    TEXTMETRIC tm{};
    // The fallback of 16 pixels still gives the caret and the highlight a height when the font has
    // no metrics.
    return gdi::font_metrics(d.font, tm) ? tm.tmHeight : 16;
}

RECT format_rect(HWND h)
{
    RECT r;
    GetClientRect(h, &r);
    InflateRect(&r, -kMargin, 0);
    return r;
}

int text_top(HWND h, const EditData& d)
{
    RECT r = format_rect(h);
    int top = r.top + (r.bottom - r.top - line_height(d)) / 2;
    // When the control is lower than a line, centring would cut off the tops of the letters, so
    // the line starts at the top instead. With a line of 16, a height of 20 gives 2, and a height
    // of 10 gives -3, raised to 0.
    return std::max<int>(top, r.top);
}

// Width of the first `n` characters as they are shown, of `text`.
int shown_width(const EditData& d, const user::SecretText& text, std::size_t n)
{
    n = std::min(n, text.size());
    if (d.mask)
        return static_cast<int>(n) * gdi::text_width(d.font, &d.mask, 1);
    return gdi::text_width(d.font, text.data(), static_cast<int>(n));
}
int prefix_width(const EditData& d, std::size_t n)
{
    return shown_width(d, d.text, n);
}

bool fits(HWND h, const EditData& d, const user::SecretText& text)
{
    if (style_of(h) & ES_AUTOHSCROLL)
        return true;
    RECT r = format_rect(h);
    return shown_width(d, text, text.size()) <= r.right - r.left;
}

// The character boundary nearest to client x.
uint16_t hit(HWND h, const EditData& d, int x)
{
    // Adding the scroll makes rel a distance from the start of the whole text, not from its
    // visible part.
    int rel = x - format_rect(h).left + d.scroll;
    std::size_t best = 0;
    int best_dist = rel < 0 ? -rel : rel;
    for (std::size_t i = 1; i <= d.text.size(); ++i) {
        int dist = prefix_width(d, i) - rel;
        if (dist < 0)
            dist = -dist;
        // A strict comparison leaves a tie with the left boundary: with characters 8 pixels wide,
        // rel 4 gives 0 and rel 5 gives 1.
        if (dist < best_dist) {
            best = i;
            best_dist = dist;
        }
    }
    return static_cast<uint16_t>(best);
}

void keep_caret_visible(HWND h, EditData& d)
{
    if (!(style_of(h) & ES_AUTOHSCROLL)) {
        d.scroll = 0;
        return;
    }
    RECT r = format_rect(h);
    int w = r.right - r.left, x = prefix_width(d, d.caret);
    // Scrolls no further than it takes to bring the caret into columns 0 to w - 1. With w 100,
    // scroll 0 and the caret at 130, scroll becomes 31 and the caret stands at 99, the last
    // column.
    if (x - d.scroll < 0)
        d.scroll = x;
    else if (x - d.scroll > w - 1)
        d.scroll = x - w + 1;
    if (d.scroll < 0)
        d.scroll = 0;
}

// ---- display ----------------------------------------------------------------------

void place_caret(HWND h, EditData& d)
{
    keep_caret_visible(h, d);
    if (d.focused)
        SetCaretPos(format_rect(h).left + prefix_width(d, d.caret) - d.scroll, text_top(h, d));
}

void draw(HWND h, HDC hdc)
{
    EditData* d = data_of(h);
    RECT client;
    GetClientRect(h, &client);
    gdi::fill_rect(hdc, client, GetSysColor(COLOR_WINDOW));
    if (d && !d->text.empty()) {
        HGDIOBJ old = SelectObject(hdc, d->font ? d->font : GetStockObject(SYSTEM_FONT));
        RECT fmt = format_rect(h);
        int x = fmt.left - d->scroll, y = text_top(h, *d);
        // What is shown: the mask characters, or the text itself.
        std::string masks(d->mask ? d->text.size() : 0, d->mask);
        const char* shown = d->mask ? masks.c_str() : d->text.data();
        auto n = static_cast<UINT>(d->text.size());
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
        ExtTextOut(hdc, x, y, ETO_CLIPPED, &fmt, shown, n, nullptr);
        uint16_t lo = sel_lo(*d), hi = sel_hi(*d);
        if (d->focused && lo != hi) {
            int x0 = x + prefix_width(*d, lo), x1 = x + prefix_width(*d, hi);
            RECT sel{int16_t(x0), int16_t(y), int16_t(x1), int16_t(y + line_height(*d))};
            IntersectRect(&sel, &sel, &fmt);
            gdi::fill_rect(hdc, sel, GetSysColor(COLOR_HIGHLIGHT));
            SetTextColor(hdc, GetSysColor(COLOR_HIGHLIGHTTEXT));
            ExtTextOut(hdc, x0, y, ETO_CLIPPED, &sel, shown + lo, hi - lo, nullptr);
        }
        if (old)
            SelectObject(hdc, old);
    }
}

void on_paint(HWND h)
{
    EditData* d = data_of(h);
    bool caret = d && d->focused;
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    if (!hdc)
        return;
    // HideCaret calls add up, so each needs its ShowCaret. Both tests use the flag read before
    // painting, and the return for a missing DC comes before the first of them.
    if (caret)
        HideCaret(h);
    draw(h, hdc);
    if (caret)
        ShowCaret(h);
    EndPaint(h, &ps);
}

// Changes are drawn at once through a DC of the control's own (with the
// caret out of the way), leaving whatever waits for WM_PAINT to WM_PAINT.
void update(HWND h, EditData& d)
{
    if (d.focused)
        HideCaret(h);
    if (IsWindowVisible(h)) {
        if (HDC hdc = GetDC(h)) {
            draw(h, hdc);
            ReleaseDC(h, hdc);
        }
    }
    place_caret(h, d);
    if (d.focused)
        ShowCaret(h);
}

// ---- changing the text ------------------------------------------------------------

void changed(HWND h, EditData& d)
{
    // Set before the notifications, so a parent that asks with EM_GETMODIFY while handling them
    // gets a true answer.
    d.modified = true;
    user::notify_parent(h, EN_UPDATE);
    update(h, d);
    user::notify_parent(h, EN_CHANGE);
}

void refuse(HWND h)
{
    MessageBeep(0);
    user::notify_parent(h, EN_MAXTEXT);
}

void convert_case(HWND h, user::SecretText& s)
{
    LONG style = style_of(h);
    if (style & ES_UPPERCASE)
        s.upper();
    else if (style & ES_LOWERCASE)
        s.lower();
}

// Puts the n characters at s in place of the selection, as much of them as
// the limit and the width allow.  Returns false when nothing changed.
bool replace_selection(HWND h, EditData& d, const char* s, std::size_t n)
{
    user::SecretText ins(d.text.secret());
    ins.assign(s, n);
    convert_case(h, ins);
    uint16_t lo = sel_lo(d), hi = sel_hi(d);
    std::size_t room = d.limit > d.text.size() - (hi - lo) ? d.limit - (d.text.size() - (hi - lo)) : 0;
    bool refused = false;
    if (ins.size() > room) {
        ins.truncate(room);
        refused = true;
    }
    if (!(style_of(h) & ES_AUTOHSCROLL)) {
        // The text as it would be, built once and cut back from the end of
        // the inserted part until it fits.
        user::SecretText next(d.text);
        next.replace(lo, hi - lo, ins.data(), ins.size());
        while (!ins.empty() && !fits(h, d, next)) {
            ins.truncate(ins.size() - 1);
            next.erase(lo + ins.size(), 1);
            refused = true;
        }
    }
    bool change = !ins.empty() || lo != hi;
    if (change) {
        d.text.replace(lo, hi - lo, ins.data(), ins.size());
        d.anchor = d.caret = static_cast<uint16_t>(lo + ins.size());
        changed(h, d);
    }
    if (refused)
        refuse(h);
    return change;
}

void delete_range(HWND h, EditData& d, uint16_t lo, uint16_t hi)
{
    // An empty range returns without notifying the parent.
    if (lo >= hi)
        return;
    d.text.erase(lo, hi - lo);
    d.anchor = d.caret = lo;
    changed(h, d);
}

void set_text(HWND h, EditData& d, const char* s)
{
    // Positions are 16-bit, so is the text.
    d.text.assign(s, s ? std::min<std::size_t>(std::strlen(s), 0xFFFF) : 0);
    d.anchor = d.caret = 0;
    d.scroll = 0;
    changed(h, d);
    d.modified = false;
}

// ---- messages -----------------------------------------------------------------------

void move_caret(HWND h, EditData& d, int to, bool extend)
{
    // `to` is an int so that callers can pass caret - 1 or caret + 1 unchecked; -1 at the start of
    // the text becomes 0.
    to = std::clamp(to, 0, static_cast<int>(d.text.size()));
    d.caret = static_cast<uint16_t>(to);
    if (!extend)
        d.anchor = d.caret;
    update(h, d);
}

void on_key(HWND h, EditData& d, WPARAM vk)
{
    bool shift = GetKeyState(VK_SHIFT) < 0;
    uint16_t lo = sel_lo(d), hi = sel_hi(d);
    switch (vk) {
    // Without Shift, a selection collapses to the edge in the key's direction: from 2..5, Left
    // goes to 2 and Right to 5. With Shift the caret moves one step from where it is and the
    // anchor stays.
    case VK_LEFT: move_caret(h, d, (!shift && lo != hi) ? lo : d.caret - 1, shift); break;
    case VK_RIGHT: move_caret(h, d, (!shift && lo != hi) ? hi : d.caret + 1, shift); break;
    case VK_HOME: move_caret(h, d, 0, shift); break;
    case VK_END: move_caret(h, d, static_cast<int>(d.text.size()), shift); break;
    case VK_DELETE:
        if (style_of(h) & ES_READONLY)
            break;
        if (lo != hi)
            delete_range(h, d, lo, hi);
        else if (d.caret < d.text.size())
            delete_range(h, d, d.caret, static_cast<uint16_t>(d.caret + 1));
        break;
    default: break;
    }
}

void on_char(HWND h, EditData& d, WPARAM wp)
{
    auto ch = static_cast<unsigned char>(wp);
    if (ch == VK_BACK) {
        if (style_of(h) & ES_READONLY)
            return;
        uint16_t lo = sel_lo(d), hi = sel_hi(d);
        if (lo != hi)
            delete_range(h, d, lo, hi);
        else if (d.caret > 0)
            delete_range(h, d, static_cast<uint16_t>(d.caret - 1), d.caret);
        return;
    }
    if (ch < 0x20 || ch == 0x7F)
        return;  // Enter, Tab, Esc and control keys belong to others
    if (style_of(h) & ES_READONLY) {
        MessageBeep(0);
        return;
    }
    char typed = static_cast<char>(ch);
    replace_selection(h, d, &typed, 1);
}

void on_set_focus(HWND h, EditData& d)
{
    // The order matters: place_caret sets a position only when focused is set, and the caret must
    // exist by then. CreateCaret leaves it hidden until ShowCaret.
    d.focused = true;
    CreateCaret(h, 0, 1, line_height(d));
    place_caret(h, d);
    ShowCaret(h);
    update(h, d);
    user::notify_parent(h, EN_SETFOCUS);
}

void on_kill_focus(HWND h, EditData& d)
{
    // Cleared before update, so that the redraw drops the highlight and does not hide or show the
    // caret just destroyed.
    d.focused = false;
    d.mouse = false;
    DestroyCaret();
    update(h, d);
    user::notify_parent(h, EN_KILLFOCUS);
}

int client_x(LPARAM lp)
{
    // The cast keeps the sign. While the mouse is captured the pointer may be left of the control,
    // and 0xFFFB then means -5.
    return static_cast<int16_t>(LOWORD(lp));
}

void on_button_down(HWND h, EditData& d, WPARAM keys, LPARAM lp)
{
    if (GetFocus() != h)
        SetFocus(h);
    // Handlers run by SetFocus can move the focus elsewhere; in that case no selection or capture
    // is started.
    if (GetFocus() != h)
        return;
    uint16_t pos = hit(h, d, client_x(lp));
    d.caret = pos;
    // With Shift the old anchor stays, so the click extends the selection.
    if (!(keys & MK_SHIFT))
        d.anchor = pos;
    d.mouse = true;
    // Capture keeps the mouse messages coming when a drag leaves the control; on_button_up gives
    // it back.
    SetCapture(h);
    update(h, d);
}

// A double click selects the word under the pointer.
void on_double_click(HWND h, EditData& d, LPARAM lp)
{
    if (GetFocus() != h)
        return;
    uint16_t pos = hit(h, d, client_x(lp));
    // Only blanks and tabs separate words, so "a,b" is one word. In "one two" a hit at 5 selects
    // 4..7; between two blanks the selection is empty.
    auto word = [&](std::size_t i) { return i < d.text.size() && d.text[i] != ' ' && d.text[i] != '\t'; };
    std::size_t lo = pos, hi = pos;
    while (lo > 0 && word(lo - 1))
        --lo;
    while (word(hi))
        ++hi;
    d.anchor = static_cast<uint16_t>(lo);
    d.caret = static_cast<uint16_t>(hi);
    update(h, d);
}

void on_mouse_move(HWND h, EditData& d, LPARAM lp)
{
    if (!d.mouse)
        return;
    uint16_t pos = hit(h, d, client_x(lp));
    // Redraws only when the pointer has reached another boundary, not for each mouse message.
    if (pos != d.caret) {
        d.caret = pos;
        update(h, d);
    }
}

void on_button_up(EditData& d)
{
    // Also runs for WM_CANCELMODE, when no drag may be under way; the test avoids releasing a
    // capture that this control did not take.
    if (!d.mouse)
        return;
    d.mouse = false;
    ReleaseCapture();
}

void on_set_sel(HWND h, EditData& d, LPARAM lp)
{
    auto len = static_cast<uint16_t>(d.text.size());
    // Offsets past the end are cut to the length, so 0 and 0xFFFF select the whole text. The low
    // word becomes the anchor and the high word the caret, in either order.
    d.anchor = std::min<uint16_t>(LOWORD(lp), len);
    d.caret = std::min<uint16_t>(HIWORD(lp), len);
    update(h, d);
}

LRESULT on_get_text(const EditData& d, WPARAM cb, LPARAM lp)
{
    char* out = kernel::far_ptr<char>(lp);
    if (!out || cb == 0)
        return 0;
    std::size_t n = std::min<std::size_t>(d.text.size(), cb - 1u);
    std::memcpy(out, d.text.data(), n);
    out[n] = '\0';
    return static_cast<LRESULT>(n);
}

LRESULT on_create(HWND h, LPARAM lp)
{
    auto* d = new (std::nothrow) EditData;
    if (!d)
        return -1;
    user::set_wnd_data(h, d, free_data);
    if (style_of(h) & ES_PASSWORD) {
        d->mask = '*';
        d->text.make_secret();
    }
    const CREATESTRUCT* cs = kernel::far_ptr<CREATESTRUCT>(lp);
    if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
        try {
            d->text.assign(cs->lpszName, std::min<std::size_t>(std::strlen(cs->lpszName), 0xFFFF));
        } catch (const std::bad_alloc&) {
            return -1;
        }
    }
    return 0;
}

LRESULT on_set_cursor(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    if (LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_IBEAM)));
        return TRUE;
    }
    return DefWindowProc(h, msg, wp, lp);
}

LRESULT dispatch(HWND h, EditData& d, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: on_paint(h); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETFOCUS: on_set_focus(h, d); return 0;
    case WM_KILLFOCUS: on_kill_focus(h, d); return 0;
    case WM_KEYDOWN: on_key(h, d, wp); return 0;
    case WM_CHAR: on_char(h, d, wp); return 0;
    case WM_LBUTTONDOWN: on_button_down(h, d, wp, lp); return 0;
    case WM_LBUTTONDBLCLK: on_double_click(h, d, lp); return 0;
    case WM_MOUSEMOVE: on_mouse_move(h, d, lp); return 0;
    case WM_LBUTTONUP: on_button_up(d); return 0;
    case WM_CANCELMODE: on_button_up(d); return 0;
    case WM_SETCURSOR: return on_set_cursor(h, msg, wp, lp);
    case WM_SETTEXT: set_text(h, d, kernel::far_ptr<const char>(lp)); return TRUE;
    case WM_GETTEXT: return on_get_text(d, wp, lp);
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(d.text.size());
    case WM_ENABLE:
    case WM_SIZE: update(h, d); return 0;
    case WM_SETFONT:
        d.font = static_cast<HFONT>(wp);
        if (d.focused) {
            CreateCaret(h, 0, 1, line_height(d));
            ShowCaret(h);
        }
        place_caret(h, d);
        if (LOWORD(lp))
            update(h, d);
        return 0;
    case WM_GETFONT: return d.font;
    case EM_GETSEL: return MAKELONG(sel_lo(d), sel_hi(d));
    case EM_SETSEL: on_set_sel(h, d, lp); return 0;
    case EM_REPLACESEL: {
        const char* s = lp ? kernel::far_ptr<const char>(lp) : "";
        replace_selection(h, d, s, std::min<std::size_t>(std::strlen(s), 0xFFFF));
        return 0;
    }
    case EM_LIMITTEXT: d.limit = wp ? wp : 0xFFFF; return 0;
    case EM_GETMODIFY: return d.modified;
    case EM_SETMODIFY: d.modified = wp != 0; return 0;
    case EM_GETRECT:
        if (RECT* r = kernel::far_ptr<RECT>(lp))
            *r = format_rect(h);
        return 0;
    case EM_SETPASSWORDCHAR:
        // Once masked, the text stays a secret even if it is shown again.
        if (wp)
            d.text.make_secret();
        d.mask = static_cast<char>(wp);
        update(h, d);
        return 0;
    case EM_GETPASSWORDCHAR: return static_cast<unsigned char>(d.mask);
    case EM_SETREADONLY:
        SetWindowLong(h, GWL_STYLE, wp ? (style_of(h) | ES_READONLY) : (style_of(h) & ~ES_READONLY));
        return TRUE;
    case EM_GETLINECOUNT: return 1;
    case EM_LINELENGTH: return static_cast<LRESULT>(d.text.size());
    case EM_LINEINDEX: return 0;
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

LRESULT WINAPI edit_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    // Handled ahead of the lookup because on_create is what attaches the data; messages that find
    // no data go to DefWindowProc.
    if (msg == WM_CREATE)
        return on_create(h, lp);
    EditData* d = data_of(h);
    if (!d)
        return DefWindowProc(h, msg, wp, lp);
    // String copies in the handlers can run out of memory. The exception must not leave the window
    // procedure, so the parent is told with EN_ERRSPACE instead.
    try {
        return dispatch(h, *d, msg, wp, lp);
    } catch (const std::bad_alloc&) {
        user::notify_parent(h, EN_ERRSPACE);
        return 0;
    }
}

WNDCLASS edit_class()
{
    WNDCLASS wc{};
    // Without this style the window gets no WM_LBUTTONDBLCLK, and selecting a word would not work.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = edit_proc;
    wc.lpszClassName = "Edit";
    return wc;
}
const user::SystemClass s_edit_class(edit_class());
}  // namespace

const user::SecretText* user::edit_text(HWND h)
{
    EditData* d = data_of(h);
    return d ? &d->text : nullptr;
}
