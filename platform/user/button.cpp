// The button control: push and default push buttons, check boxes (plain,
// automatic, three-state), radio buttons and the group box.
//
// A push button is drawn in the platform's 3-D look: a black border with its
// corner pixels left out so that it reads as rounded (two pixels thick for
// the default button), a white highlight along the top and left and a grey
// shadow along the bottom and right.  Pressed, the face loses its highlight
// and the text moves down and right by one pixel.  The focus shows as a
// dotted rectangle around the text.
#include <new>
#include <string>
#include "user/dialog_internal.h"
#include "user/user_internal.h"
#include "gdi/gdi_internal.h"

namespace {

// What one button remembers between messages. pressed is only the look, while mouse and space say
// which input started a press that may still end in a click. When the captured mouse is dragged
// off the button, mouse stays true and pressed goes false, so letting go there is no click.
struct ButtonData {
    HFONT font = 0;
    UINT check = 0;        // 0, 1, or 2 (indeterminate) for three-state boxes
    bool pressed = false;  // the pressed look, while the mouse or the space bar holds it
    bool focused = false;
    bool mouse = false;  // the mouse went down here and has not come up
    bool space = false;  // the space bar went down here and has not come up
};

constexpr int kBox = 12;  // a check box's square, and a radio button's circle

void free_data(void* p)
{
    delete static_cast<ButtonData*>(p);
}
ButtonData* data_of(HWND h)
{
    return static_cast<ButtonData*>(user::get_wnd_data(h, free_data));
}
// The kind is the low four bits of the style and is read afresh at each use, so a change by
// BM_SETSTYLE counts from the next message on. BS_LEFTTEXT lies above the mask.
int kind_of(HWND h)
{
    return static_cast<int>(GetWindowLong(h, GWL_STYLE) & 0x0F);
}

bool is_push(int kind)
{
    return kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
}
bool is_radio(int kind)
{
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

std::string text_of(HWND h)
{
    int n = GetWindowTextLength(h);
    if (n <= 0)
        return {};
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    s.resize(static_cast<std::size_t>(GetWindowText(h, s.data(), n + 1)));
    return s;
}

// ---- drawing ------------------------------------------------------------------

void fill(HDC hdc, int l, int t, int r, int b, int color)
{
    if (r > l && b > t)
        gdi::fill_rect(hdc, {int16_t(l), int16_t(t), int16_t(r), int16_t(b)}, GetSysColor(color));
}

void frame(HDC hdc, const RECT& r, int color)
{
    fill(hdc, r.left, r.top, r.right, r.top + 1, color);
    fill(hdc, r.left, r.bottom - 1, r.right, r.bottom, color);
    fill(hdc, r.left, r.top, r.left + 1, r.bottom, color);
    fill(hdc, r.right - 1, r.top, r.right, r.bottom, color);
}

// The text's own rectangle inside `area`, placed as DrawText places it.
RECT text_rect(HDC hdc, const std::string& text, const RECT& area, UINT align)
{
    // Measuring from a zero rectangle makes right and bottom the text's width and height. A text
    // 40 wide, centred in an area 100 wide that starts at 2, gets x = 2 + 30 = 32. The height is
    // centred whatever align says, because both callers draw the text with DT_VCENTER.
    RECT calc{0, 0, 0, 0};
    DrawText(hdc, text.c_str(), -1, &calc, DT_CALCRECT | DT_SINGLELINE);
    int w = calc.right, ht = calc.bottom;
    int x = area.left;
    if (align & DT_CENTER)
        x = area.left + (area.right - area.left - w) / 2;
    int y = area.top + (area.bottom - area.top - ht) / 2;
    return RECT{int16_t(x), int16_t(y), int16_t(x + w), int16_t(y + ht)};
}

void draw_label(HWND h, HDC hdc, const std::string& text, const RECT& area, UINT align, bool focused)
{
    if (text.empty())
        return;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(IsWindowEnabled(h) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    RECT r = area;
    DrawText(hdc, text.c_str(), -1, &r, align | DT_VCENTER | DT_SINGLELINE);
    if (focused) {
        // The focus rectangle lies one pixel outside the text but is clipped to the label's area,
        // so it cannot run over a border or a check box.
        RECT f = text_rect(hdc, text, area, align);
        InflateRect(&f, 1, 1);
        IntersectRect(&f, &f, &area);
        DrawFocusRect(hdc, &f);
    }
}

void draw_push(HWND h, HDC hdc, const RECT& r, const ButtonData& d, bool is_default, const std::string& text)
{
    // A client rectangle starts at 0,0, so right and bottom are the size. At 60 by 20 the top
    // border covers x 1 to 58, which leaves the corners in the window colour.
    int w = r.right, ht = r.bottom;
    fill(hdc, 0, 0, w, ht, COLOR_WINDOW);  // shows at the rounded corners
    fill(hdc, 1, 0, w - 1, 1, COLOR_WINDOWFRAME);
    fill(hdc, 1, ht - 1, w - 1, ht, COLOR_WINDOWFRAME);
    fill(hdc, 0, 1, 1, ht - 1, COLOR_WINDOWFRAME);
    fill(hdc, w - 1, 1, w, ht - 1, COLOR_WINDOWFRAME);
    // b is the thickness of the border, and the face begins behind it: a 60 by 20 button has its
    // face from 1,1 to 59,19, or from 2,2 to 58,18 as the default button.
    int b = 1;
    if (is_default) {
        frame(hdc, RECT{1, 1, int16_t(w - 1), int16_t(ht - 1)}, COLOR_WINDOWFRAME);
        b = 2;
    }
    RECT face{int16_t(b), int16_t(b), int16_t(w - b), int16_t(ht - b)};
    fill(hdc, face.left, face.top, face.right, face.bottom, COLOR_BTNFACE);
    RECT label = face;
    if (d.pressed) {
        fill(hdc, face.left, face.top, face.right, face.top + 1, COLOR_BTNSHADOW);
        fill(hdc, face.left, face.top, face.left + 1, face.bottom, COLOR_BTNSHADOW);
        OffsetRect(&label, 1, 1);
    } else {
        fill(hdc, face.left, face.top, face.right - 1, face.top + 1, COLOR_BTNHIGHLIGHT);
        fill(hdc, face.left, face.top, face.left + 1, face.bottom - 1, COLOR_BTNHIGHLIGHT);
        // Two shadow lines, the inner one starting one pixel later: at k = 1 the row starts at
        // face.left and the column at face.top, at k = 2 both start one further in. This makes a
        // slanted joint with the highlight, whose strips stop one pixel short of the far corners.
        for (int k = 1; k <= 2; ++k) {
            fill(hdc, face.left + k - 1, face.bottom - k, face.right, face.bottom - k + 1, COLOR_BTNSHADOW);
            fill(hdc, face.right - k, face.top + k - 1, face.right - k + 1, face.bottom, COLOR_BTNSHADOW);
        }
    }
    draw_label(h, hdc, text, label, DT_CENTER, d.focused);
}

void draw_check_mark(HDC hdc, const RECT& box, UINT check, bool radio)
{
    if (!check)
        return;
    if (check == 2) {
        fill(hdc, box.left + 2, box.top + 2, box.right - 2, box.bottom - 2, COLOR_BTNSHADOW);
        return;
    }
    if (radio) {
        fill(hdc, box.left + 4, box.top + 3, box.right - 4, box.bottom - 3, COLOR_WINDOWTEXT);
        fill(hdc, box.left + 3, box.top + 4, box.right - 3, box.bottom - 4, COLOR_WINDOWTEXT);
        return;
    }
    // A cross from corner to corner, as the platform marks a checked box.
    int n = box.right - box.left - 4;
    // In a 12-pixel box n is 8: one diagonal runs from offset 2,2 to 9,9 and the other from 9,2 to
    // 2,9. Offset 1 stays free for the second frame of a pressed box.
    for (int i = 0; i < n; ++i) {
        fill(hdc, box.left + 2 + i, box.top + 2 + i, box.left + 3 + i, box.top + 3 + i, COLOR_WINDOWTEXT);
        fill(hdc, box.right - 3 - i, box.top + 2 + i, box.right - 2 - i, box.top + 3 + i, COLOR_WINDOWTEXT);
    }
}

void draw_check(HWND h, HDC hdc, const RECT& r, const ButtonData& d, bool radio, const std::string& text)
{
    fill(hdc, r.left, r.top, r.right, r.bottom, COLOR_WINDOW);
    bool left_text = (GetWindowLong(h, GWL_STYLE) & BS_LEFTTEXT) != 0;
    int top = (r.bottom - kBox) / 2;
    int left = left_text ? r.right - kBox : 0;
    RECT box{int16_t(left), int16_t(top), int16_t(left + kBox), int16_t(top + kBox)};
    if (radio) {
        // A round frame drawn as an octagon of short runs.
        fill(hdc, box.left + 4, box.top, box.right - 4, box.top + 1, COLOR_WINDOWFRAME);
        fill(hdc, box.left + 4, box.bottom - 1, box.right - 4, box.bottom, COLOR_WINDOWFRAME);
        fill(hdc, box.left, box.top + 4, box.left + 1, box.bottom - 4, COLOR_WINDOWFRAME);
        fill(hdc, box.right - 1, box.top + 4, box.right, box.bottom - 4, COLOR_WINDOWFRAME);
        for (int i = 1; i <= 3; ++i) {
            // Each pass sets one pixel in each of the four corners. i = 1, 2, 3 gives o = 3, 2, 1,
            // so at the top left the points (3,1), (2,2) and (1,3) join the top run, which starts
            // at x 4, to the left run, which starts at y 4.
            int o = 4 - i;
            fill(hdc, box.left + o, box.top + i, box.left + o + 1, box.top + i + 1, COLOR_WINDOWFRAME);
            fill(hdc, box.right - o - 1, box.top + i, box.right - o, box.top + i + 1, COLOR_WINDOWFRAME);
            fill(hdc, box.left + o, box.bottom - i - 1, box.left + o + 1, box.bottom - i, COLOR_WINDOWFRAME);
            fill(hdc, box.right - o - 1, box.bottom - i - 1, box.right - o, box.bottom - i, COLOR_WINDOWFRAME);
        }
    } else {
        frame(hdc, box, COLOR_WINDOWFRAME);
        if (d.pressed)
            frame(hdc,
                  RECT{int16_t(box.left + 1), int16_t(box.top + 1), int16_t(box.right - 1), int16_t(box.bottom - 1)},
                  COLOR_WINDOWFRAME);
    }
    draw_check_mark(hdc, box, d.check, radio);
    RECT label = r;
    if (left_text)
        label.right = int16_t(box.left - 4);
    else
        label.left = int16_t(kBox + 4);
    draw_label(h, hdc, text, label, DT_LEFT, d.focused);
}

void draw_group(HWND h, HDC hdc, const RECT& r, const std::string& text)
{
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    int top = tm.tmHeight / 2;
    frame(hdc, RECT{r.left, int16_t(top), r.right, r.bottom}, COLOR_WINDOWFRAME);
    if (text.empty())
        return;
    RECT area{int16_t(tm.tmAveCharWidth), 0, int16_t(r.right - tm.tmAveCharWidth), int16_t(tm.tmHeight)};
    RECT t = text_rect(hdc, text, area, DT_LEFT);
    // The frame's top line runs behind the title, so the title's rectangle, widened by 2 on either
    // side, is filled first to break the line; the text is then drawn transparently into the gap.
    t.left = int16_t(t.left - 2);
    t.right = int16_t(t.right + 2);
    fill(hdc, t.left, t.top, t.right, t.bottom, COLOR_WINDOW);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(IsWindowEnabled(h) ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    DrawText(hdc, text.c_str(), -1, &area, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
}

void draw(HWND h, HDC hdc)
{
    ButtonData* d = data_of(h);
    if (d) {
        RECT r;
        GetClientRect(h, &r);
        // The font is selected before any drawing because text_rect and draw_group measure with
        // whatever font the DC holds. The old one goes back before the caller gives up the DC, so
        // the button's font is not left selected in it.
        HGDIOBJ old = SelectObject(hdc, d->font ? d->font : GetStockObject(SYSTEM_FONT));
        std::string text = text_of(h);
        int kind = kind_of(h);
        if (is_push(kind) || kind == BS_USERBUTTON || kind == BS_OWNERDRAW)
            draw_push(h, hdc, r, *d, kind == BS_DEFPUSHBUTTON, text);
        else if (kind == BS_GROUPBOX)
            draw_group(h, hdc, r, text);
        else
            draw_check(h, hdc, r, *d, is_radio(kind), text);
        if (old)
            SelectObject(hdc, old);
    }
}

void on_paint(HWND h)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    if (!hdc)
        return;
    draw(h, hdc);
    EndPaint(h, &ps);
}

// A change of state is drawn at once, through a DC of its own, so that any
// part of the button still waiting for WM_PAINT (uncovered while its parent
// repaints) keeps waiting and is drawn after the parent.
void redraw(HWND h)
{
    if (!IsWindowVisible(h))
        return;
    if (HDC hdc = GetDC(h)) {
        draw(h, hdc);
        ReleaseDC(h, hdc);
    }
}

// ---- behaviour ------------------------------------------------------------------

void set_pressed(HWND h, ButtonData* d, bool pressed)
{
    if (d->pressed == pressed)
        return;
    d->pressed = pressed;
    redraw(h);
}

// Serves both clicks and BM_SETCHECK. A value beyond the kind's range is lowered to its top, so 2
// sent to a plain check box becomes 1. Other radio buttons are not touched here; clicked sees to
// them through clear_group.
void set_check(HWND h, ButtonData* d, UINT check)
{
    int kind = kind_of(h);
    if (kind == BS_GROUPBOX || is_push(kind))
        return;
    UINT top = (kind == BS_3STATE || kind == BS_AUTO3STATE) ? 2 : 1;
    if (check > top)
        check = top;
    if (d->check == check)
        return;
    d->check = check;
    redraw(h);
}

// An automatic radio button that is chosen clears the others of its group.
void clear_group(HWND h)
{
    HWND parent = GetParent(h);
    if (!parent)
        return;
    // The walk goes round the group and ends when it is back at h. BS_RADIOBUTTON is passed over,
    // since its check is left to the parent. The message only clears, so it cannot start another
    // walk.
    for (HWND n = GetNextDlgGroupItem(parent, h, FALSE); n && n != h; n = GetNextDlgGroupItem(parent, n, FALSE))
        if ((GetWindowLong(n, GWL_STYLE) & 0x0F) == BS_AUTORADIOBUTTON)
            SendMessage(n, BM_SETCHECK, 0, 0);
}

// The state changes first and the notice goes out last, so a parent that sends BM_GETCHECK while
// handling BN_CLICKED reads the new value. Kinds that are not automatic keep their check and leave
// it to the parent. The parent may destroy the button in its handler, so nothing touches d after
// the notice, neither here nor in the callers.
void clicked(HWND h, ButtonData* d)
{
    switch (kind_of(h)) {
    case BS_AUTOCHECKBOX: set_check(h, d, d->check ? 0 : 1); break;
    case BS_AUTO3STATE: set_check(h, d, (d->check + 1) % 3); break;
    case BS_AUTORADIOBUTTON:
        set_check(h, d, 1);
        clear_group(h);
        break;
    default: break;
    }
    user::notify_parent(h, BN_CLICKED);
}

void on_button_down(HWND h, ButtonData* d)
{
    // The focus moves before the press begins, so the messages this causes are over when mouse and
    // pressed are set. The capture then brings the moves and the release here even when the
    // pointer has left the button.
    if (GetFocus() != h)
        SetFocus(h);
    SetCapture(h);
    d->mouse = true;
    set_pressed(h, d, true);
}

void on_mouse_move(HWND h, ButtonData* d, LPARAM lp)
{
    if (!d->mouse)
        return;
    RECT r;
    GetClientRect(h, &r);
    // With the capture held, the pointer may be left of or above the button; the signed cast keeps
    // such positions negative, so 0xFFFB is read as -5.
    POINT pt{static_cast<int16_t>(LOWORD(lp)), static_cast<int16_t>(HIWORD(lp))};
    set_pressed(h, d, PtInRect(&r, pt) != 0);
}

void on_button_up(HWND h, ButtonData* d)
{
    if (!d->mouse)
        return;
    d->mouse = false;
    // Read before set_pressed clears it: pressed is what the last move left, and false means the
    // pointer was outside. The click follows once the capture and the look are restored, so a
    // parent that opens a dialog in its handler finds the mouse free.
    bool inside = d->pressed;
    ReleaseCapture();
    set_pressed(h, d, false);
    if (inside)
        clicked(h, d);
}

// Ends a press without a click, when the focus goes, the button is disabled or WM_CANCELMODE
// arrives. With mouse and space false, a later release finds nothing to finish. Another window may
// have taken the capture meanwhile, so it is released only if this button still has it.
void cancel_press(HWND h, ButtonData* d)
{
    if (d->mouse) {
        d->mouse = false;
        if (GetCapture() == h)
            ReleaseCapture();
    }
    d->space = false;
    set_pressed(h, d, false);
}

LRESULT on_create(HWND h)
{
    auto* d = new (std::nothrow) ButtonData;
    if (!d)
        return -1;
    user::set_wnd_data(h, d, free_data);
    return 0;
}

LRESULT dlg_code(HWND h)
{
    switch (kind_of(h)) {
    case BS_PUSHBUTTON: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
    case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
    case BS_RADIOBUTTON:
    case BS_AUTORADIOBUTTON: return DLGC_RADIOBUTTON;
    case BS_GROUPBOX: return DLGC_STATIC;
    default: return DLGC_BUTTON;
    }
}

LRESULT on_set_style(HWND h, WPARAM style, LPARAM lp)
{
    LONG s = GetWindowLong(h, GWL_STYLE);
    // Replaces the kind and keeps the other style bits: 0x50010000 with kind 1 becomes 0x50010001.
    // The stored check stays as it was.
    SetWindowLong(h, GWL_STYLE, (s & ~0x0FL) | (style & 0x0F));
    if (LOWORD(lp))
        redraw(h);
    return 0;
}

LRESULT on_get_state(const ButtonData* d)
{
    // The check fills bits 0 and 1, pressed is bit 2 and focused bit 3: a checked box held down
    // with the focus gives 1 + 4 + 8 = 13.
    return static_cast<LRESULT>(d->check | (d->pressed ? 0x0004 : 0) | (d->focused ? 0x0008 : 0));
}

LRESULT WINAPI button_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    // Handled before the data is looked up, because on_create is what makes it. A message that
    // finds no data gets the default treatment.
    if (msg == WM_CREATE)
        return on_create(h);
    ButtonData* d = data_of(h);
    if (!d)
        return DefWindowProc(h, msg, wp, lp);
    switch (msg) {
    case WM_PAINT: on_paint(h); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT draws it all; a group box leaves its inside alone
    case WM_NCHITTEST:
        // A group box lets the mouse through to the controls it frames.
        return kind_of(h) == BS_GROUPBOX ? HTTRANSPARENT : DefWindowProc(h, msg, wp, lp);
    case WM_GETDLGCODE: return dlg_code(h);
    case WM_SETFOCUS:
        d->focused = true;
        redraw(h);
        return 0;
    case WM_KILLFOCUS:
        // Cleared before cancel_press, whose redraw would otherwise show the dotted rectangle once
        // more. The redraw after it is needed when no press was under way, as cancel_press then
        // draws nothing.
        d->focused = false;
        cancel_press(h, d);
        redraw(h);
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
        if (kind_of(h) != BS_GROUPBOX)
            on_button_down(h, d);
        return 0;
    case WM_MOUSEMOVE: on_mouse_move(h, d, lp); return 0;
    case WM_LBUTTONUP: on_button_up(h, d); return 0;
    case WM_CANCELMODE: cancel_press(h, d); return 0;
    case WM_KEYDOWN:
        // A held key repeats WM_KEYDOWN; once space is set, the repeats go to DefWindowProc and do
        // not start a new press.
        if (wp == VK_SPACE && !d->space && !d->mouse && kind_of(h) != BS_GROUPBOX) {
            d->space = true;
            set_pressed(h, d, true);
            return 0;
        }
        return DefWindowProc(h, msg, wp, lp);
    case WM_KEYUP:
        if (wp == VK_SPACE && d->space) {
            d->space = false;
            set_pressed(h, d, false);
            clicked(h, d);
            return 0;
        }
        return DefWindowProc(h, msg, wp, lp);
    case WM_SETTEXT: {
        // The default procedure stores the text, so it has to run before redraw, which reads the
        // text back through text_of.
        LRESULT r = DefWindowProc(h, msg, wp, lp);
        redraw(h);
        return r;
    }
    case WM_ENABLE:
        if (!wp)
            cancel_press(h, d);
        redraw(h);
        return 0;
    case WM_SETFONT:
        d->font = static_cast<HFONT>(wp);
        if (LOWORD(lp))
            redraw(h);
        return 0;
    case WM_GETFONT: return d->font;
    case BM_GETCHECK: return d->check;
    case BM_SETCHECK: set_check(h, d, wp); return 0;
    case BM_GETSTATE: return on_get_state(d);
    case BM_SETSTATE: set_pressed(h, d, wp != 0); return 0;
    case BM_SETSTYLE: return on_set_style(h, wp, lp);
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

WNDCLASS button_class()
{
    WNDCLASS wc{};
    wc.lpfnWndProc = button_proc;
    wc.lpszClassName = "Button";
    return wc;
}
// Its constructor runs before main and only records the class; class_startup registers it from
// that record.
const user::SystemClass s_button_class(button_class());
}  // namespace
