// Message boxes: a modal dialog laid out around its text, in the system
// font, with an optional icon on the left and a centred row of buttons,
// placed in the middle of the screen.
#include <algorithm>
#include <new>
#include "user/dialog_internal.h"
#include "gdi/font.h"

namespace {

constexpr uint16_t kIconId = 20;
constexpr uint16_t kTextId = 0xFFFF;

struct BoxButton {
    const char* text;
    uint16_t id;
};

// The buttons of each MB_ type, left to right.
struct ButtonRow {
    BoxButton b[3];
    int n;
};
const ButtonRow kRows[] = {
    {{{"OK", IDOK}}, 1},                                                     // MB_OK
    {{{"OK", IDOK}, {"Cancel", IDCANCEL}}, 2},                               // MB_OKCANCEL
    {{{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}}, 3},  // MB_ABORTRETRYIGNORE
    {{{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}}, 3},             // MB_YESNOCANCEL
    {{{"&Yes", IDYES}, {"&No", IDNO}}, 2},                                   // MB_YESNO
    {{{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}}, 2},                        // MB_RETRYCANCEL
};

LPCSTR icon_of(UINT style)
{
    switch (style & 0x00F0) {
    case MB_ICONHAND: return MAKEINTRESOURCE(IDI_HAND);
    case MB_ICONQUESTION: return MAKEINTRESOURCE(IDI_QUESTION);
    case MB_ICONEXCLAMATION: return MAKEINTRESOURCE(IDI_EXCLAMATION);
    case MB_ICONASTERISK: return MAKEINTRESOURCE(IDI_ASTERISK);
    default: return nullptr;
    }
}

void centre_on_screen(HWND dlg)
{
    RECT r;
    GetWindowRect(dlg, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    MoveWindow(dlg, (GetSystemMetrics(SM_CXSCREEN) - w) / 2, (GetSystemMetrics(SM_CYSCREEN) - h) / 2, w, h, FALSE);
}

// A box without a Cancel button still closes on Esc when OK is its only
// button; otherwise Esc and the Close command need a Cancel button.
void on_command(HWND dlg, WORD id)
{
    HWND btn = GetDlgItem(dlg, id);
    if (id == IDCANCEL && !btn) {
        HWND ok = GetDlgItem(dlg, IDOK);
        if (ok && !GetDlgItem(dlg, IDNO))
            EndDialog(dlg, IDOK);
        return;
    }
    if (btn && id != kTextId && id != kIconId)
        EndDialog(dlg, id);
}

// lParam of WM_INITDIALOG: the icon in the low word, the default button's
// identifier in the high word.
BOOL WINAPI box_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_INITDIALOG:
        if (HICON icon = LOWORD(lp))
            SendDlgItemMessage(dlg, kIconId, STM_SETICON, icon, 0);
        centre_on_screen(dlg);
        if (HWND def = GetDlgItem(dlg, HIWORD(lp)))
            user::dlg_set_focus(dlg, def);
        return FALSE;
    case WM_COMMAND: on_command(dlg, wp); return TRUE;
    default: return FALSE;
    }
}

struct Layout {
    RECT icon{}, text{};
    RECT buttons[3]{};
    int16_t w = 0, h = 0;
};

Layout lay_out(LPCSTR text, bool has_icon, const ButtonRow& row)
{
    Layout l;
    SIZE avg = gdi::font_avg_char(0);
    int cx = std::max<int>(avg.cx, 1), cy = std::max<int>(avg.cy, 1);
    int margin = cx * 2;
    int iw = has_icon ? GetSystemMetrics(SM_CXICON) : 0, ih = has_icon ? GetSystemMetrics(SM_CYICON) : 0;
    int tx = has_icon ? margin + iw + margin : margin;
    // Long texts wrap so that the box takes at most two thirds of the screen.
    int max_text = std::max(GetSystemMetrics(SM_CXSCREEN) * 2 / 3 - tx - margin, cx * 8);

    RECT tr{0, 0, int16_t(max_text), 0};
    if (HDC hdc = GetDC(0)) {
        HGDIOBJ old = SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        DrawText(hdc, text, -1, &tr, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
        if (old)
            SelectObject(hdc, old);
        ReleaseDC(0, hdc);
    }
    int tw = tr.right - tr.left, th = std::max<int>(tr.bottom - tr.top, cy);

    int content = std::max(th, ih);
    int ty = margin + (content - th) / 2;
    if (has_icon)
        l.icon = {int16_t(margin), int16_t(margin + (content - ih) / 2), int16_t(margin + iw),
                  int16_t(margin + (content - ih) / 2 + ih)};
    l.text = {int16_t(tx), int16_t(ty), int16_t(tx + tw), int16_t(ty + th)};

    int bw = cx * 8;
    for (int i = 0; i < row.n; ++i)
        bw = std::max(bw, gdi::text_width(0, row.b[i].text, -1) + cx * 3);
    int bh = cy + cy / 2 + 2, gap = cx * 2;
    int row_w = row.n * bw + (row.n - 1) * gap;
    int w = std::max(tx + tw + margin, row_w + 2 * margin);
    int by = margin + content + margin;
    int bx = (w - row_w) / 2;
    for (int i = 0; i < row.n; ++i) {
        int x = bx + i * (bw + gap);
        l.buttons[i] = {int16_t(x), int16_t(by), int16_t(x + bw), int16_t(by + bh)};
    }
    l.w = int16_t(w);
    l.h = int16_t(by + bh + margin);
    return l;
}

user::DlgItemTemplate item(const char* cls, const char* text, uint16_t id, uint32_t style, const RECT& r)
{
    user::DlgItemTemplate it;
    it.cls = cls;
    it.text = text;
    it.id = id;
    it.style = WS_CHILD | WS_VISIBLE | style;
    it.x = r.left;
    it.y = r.top;
    it.cx = int16_t(r.right - r.left);
    it.cy = int16_t(r.bottom - r.top);
    return it;
}

int run_box(HWND owner, LPCSTR text, LPCSTR title, UINT style)
{
    UINT type = style & 0x000F;
    const ButtonRow& row = kRows[type < std::size(kRows) ? type : 0];
    int def = std::min<int>((style & 0x0F00) >> 8, row.n - 1);
    LPCSTR icon_name = icon_of(style);
    HICON icon = icon_name ? LoadIcon(0, icon_name) : 0;

    Layout l = lay_out(text ? text : "", icon != 0, row);
    user::DlgTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_ABSALIGN;
    if (style & MB_SYSTEMMODAL)
        t.exstyle = WS_EX_TOPMOST;
    t.title = title ? title : "Error";
    t.pixels = true;
    t.cx = l.w;
    t.cy = l.h;
    if (icon)
        t.items.push_back(item("Static", "", kIconId, SS_ICON, l.icon));
    t.items.push_back(item("Static", text ? text : "", kTextId, SS_LEFT | SS_NOPREFIX, l.text));
    for (int i = 0; i < row.n; ++i)
        t.items.push_back(item("Button", row.b[i].text, row.b[i].id,
                               (i == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP | (i == 0 ? WS_GROUP : 0),
                               l.buttons[i]));

    HWND dlg = user::create_dialog(0, t, owner, box_proc, MAKELONG(icon, row.b[def].id), true);
    if (!dlg)
        return 0;
    // To the message filter a message box is a dialog: its loop reports
    // MSGF_DIALOGBOX, so the F1 filter sees message boxes too.
    int r = user::run_modal(dlg, owner);
    return r < 0 ? 0 : r;
}
}  // namespace

int WINAPI MessageBox(HWND hwndParent, LPCSTR lpszText, LPCSTR lpszTitle, UINT fuStyle)
{
    try {
        return run_box(hwndParent, lpszText, lpszTitle, fuStyle);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}
