// The dialog class and its default procedure, and the keyboard interface
// of dialogs: IsDialogMessage with Tab, arrows, Enter, Esc and mnemonics,
// and the default push button.
#include <new>
#include "user/dialog_internal.h"
#include "user/user_internal.h"
#include "gdi/gdi_internal.h"
#include "kernel/ansi.h"
#include "kernel/kernel_internal.h"

namespace user {
// Lets the default push button look follow the focus: a focused push button
// shows as the default, otherwise the registered default does.
static void sync_default_button(HWND dlg);
// DLGC_DEFPUSHBUTTON or DLGC_UNDEFPUSHBUTTON.
static bool is_push_button(HWND ctl);
// The letter after a single '&', upper-cased; 0 when there is none.
static char mnemonic_of(const char* text);

const char kDialogClass[] = "#32770";

namespace {

// A dialog's state is the dialog window's private data: it goes when the
// window and the last pin on it do, so a handle that is reused later never
// finds an old record.
void free_state(void* p)
{
    auto* st = static_cast<DialogState*>(p);
    if (st->own_font && st->font)
        DeleteObject(st->font);
    delete st;
}

std::vector<HWND> children(HWND dlg)
{
    std::vector<HWND> v;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        v.push_back(c);
    return v;
}

// A control counts by its own style: a dialog that is still hidden has
// controls all the same.
bool usable(HWND c)
{
    return (GetWindowLong(c, GWL_STYLE) & (WS_VISIBLE | WS_DISABLED)) == WS_VISIBLE;
}
LONG style_of(HWND c)
{
    return GetWindowLong(c, GWL_STYLE);
}

HWND focus_in(HWND dlg)
{
    HWND f = GetFocus();
    return (f && IsChild(dlg, f)) ? f : 0;
}

// ---- default procedure ----------------------------------------------------

void paint_background(HWND dlg, HDC hdc)
{
    RECT r;
    GetClientRect(dlg, &r);
    gdi::fill_rect(hdc, r, GetSysColor(COLOR_WINDOW));
}

void restore_focus(HWND dlg)
{
    DialogState* st = dialog_state(dlg);
    if (!st)
        return;
    if (HWND f = focus_in(dlg)) {
        st->focus_save = f;
        return;
    }
    HWND saved = st->focus_save;
    if (saved && IsWindow(saved) && IsChild(dlg, saved) && usable(saved)) {
        SetFocus(saved);
        sync_default_button(dlg);
        return;
    }
    if (HWND first = GetNextDlgTabItem(dlg, 0, FALSE))
        dlg_set_focus(dlg, first);
}

void on_activate(HWND dlg, WORD state)
{
    if (state != WA_INACTIVE) {
        // A dialog that is still hidden is being activated by a focus change
        // of its own set-up; the focus it is given stands.
        if (IsWindowVisible(dlg))
            restore_focus(dlg);
    } else if (DialogState* st = dialog_state(dlg)) {
        if (HWND f = focus_in(dlg))
            st->focus_save = f;
    }
}

// A close request is a press of the Cancel button, unless that button is
// there and disabled.
void on_close(HWND dlg)
{
    HWND cancel = GetDlgItem(dlg, IDCANCEL);
    if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return;
    }
    PostMessage(dlg, WM_COMMAND, IDCANCEL, MAKELONG(cancel, BN_CLICKED));
}

void on_next_control(HWND dlg, WPARAM wp, LPARAM lp)
{
    HWND target = LOWORD(lp) ? static_cast<HWND>(wp) : GetNextDlgTabItem(dlg, focus_in(dlg), wp != 0);
    if (target && IsChild(dlg, target))
        dlg_set_focus(dlg, target);
}

LRESULT on_set_defid(HWND dlg, WPARAM id)
{
    DialogState* st = dialog_state(dlg);
    if (!st)
        return FALSE;
    st->defid = id;
    st->has_defid = true;
    sync_default_button(dlg);
    return TRUE;
}

LRESULT on_get_defid(HWND dlg)
{
    DialogState* st = dialog_state(dlg);
    return (st && st->has_defid) ? MAKELONG(st->defid, DC_HASDEFID) : 0;
}

LRESULT default_dialog(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_ERASEBKGND: paint_background(dlg, static_cast<HDC>(wp)); return 1;
    case WM_ACTIVATE: on_activate(dlg, LOWORD(wp)); return 0;
    case WM_SETFOCUS: restore_focus(dlg); return 0;
    case WM_CLOSE: on_close(dlg); return 0;
    case WM_NEXTDLGCTL: on_next_control(dlg, wp, lp); return 0;
    case DM_SETDEFID: return on_set_defid(dlg, wp);
    case DM_GETDEFID: return on_get_defid(dlg);
    case WM_GETFONT:
        if (DialogState* st = dialog_state(dlg))
            return st->font;
        return 0;
    case WM_INITDIALOG: return FALSE;
    default: return DefWindowProc(dlg, msg, wp, lp);
    }
}

// Messages whose answer is the dialog procedure's own result rather than
// DWL_MSGRESULT.
bool answers_directly(UINT msg)
{
    return msg == WM_INITDIALOG || msg == WM_CTLCOLOR || msg == WM_QUERYDRAGICON;
}

DLGPROC dialog_proc(HWND dlg)
{
    auto raw =
        reinterpret_cast<FARPROC>(static_cast<uintptr_t>(static_cast<uint32_t>(GetWindowLong(dlg, DWL_DLGPROC))));
    return raw ? reinterpret_cast<DLGPROC>(kernel::resolve_proc(raw)) : nullptr;
}

// ---- keyboard interface ---------------------------------------------------

void press_button(HWND dlg, WORD id, HWND btn)
{
    if (btn && !IsWindowEnabled(btn)) {
        MessageBeep(0);
        return;
    }
    SendMessage(dlg, WM_COMMAND, id, MAKELONG(btn, BN_CLICKED));
}

void press_default(HWND dlg, HWND focus)
{
    if (focus && is_push_button(focus)) {
        press_button(dlg, static_cast<WORD>(GetDlgCtrlID(focus)), focus);
        return;
    }
    LRESULT d = SendMessage(dlg, DM_GETDEFID, 0, 0);
    WORD id = HIWORD(d) == DC_HASDEFID ? LOWORD(d) : IDOK;
    press_button(dlg, id, GetDlgItem(dlg, id));
}

// A button reached by its mnemonic acts as if the space bar went down and up.
void click(HWND btn)
{
    SendMessage(btn, WM_KEYDOWN, VK_SPACE, 0);
    SendMessage(btn, WM_KEYUP, VK_SPACE, static_cast<LPARAM>(0xC0000001u));
}

bool is_label(HWND c)
{
    return (dlg_code(c) & DLGC_STATIC) != 0;
}

void go_to_mnemonic(HWND dlg, HWND c)
{
    int code = dlg_code(c);
    if (code & DLGC_STATIC) {
        // A label names the control that follows it.
        std::vector<HWND> all = children(dlg);
        std::size_t i = 0;
        while (i < all.size() && all[i] != c)
            ++i;
        for (std::size_t k = 1; k < all.size(); ++k) {
            HWND n = all[(i + k) % all.size()];
            if (usable(n) && !is_label(n)) {
                dlg_set_focus(dlg, n);
                return;
            }
        }
        return;
    }
    if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
        click(c);
        return;
    }
    dlg_set_focus(dlg, c);
    if (code & (DLGC_BUTTON | DLGC_RADIOBUTTON))
        click(c);
}

bool try_mnemonic(HWND dlg, char ch)
{
    if (!ch)
        return false;
    std::vector<HWND> all = children(dlg);
    if (all.empty())
        return false;
    HWND focus = focus_in(dlg);
    std::size_t start = 0;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == focus)
            start = i + 1;
    for (std::size_t k = 0; k < all.size(); ++k) {
        HWND c = all[(start + k) % all.size()];
        if (!usable(c))
            continue;
        int code = dlg_code(c);
        if (code & DLGC_HASSETSEL)
            continue;  // an edit's text is no label
        LONG style = style_of(c);
        if ((code & DLGC_STATIC) && ((style & SS_NOPREFIX) || (style & 0x0F) == SS_ICON))
            continue;
        int n = GetWindowTextLength(c);
        if (n <= 0)
            continue;
        std::string text(static_cast<std::size_t>(n) + 1, '\0');
        GetWindowText(c, text.data(), n + 1);
        if (mnemonic_is(text.c_str(), ch)) {
            go_to_mnemonic(dlg, c);
            return true;
        }
    }
    return false;
}

void arrow(HWND dlg, HWND focus, bool previous)
{
    if (!focus)
        return;
    std::size_t bound = children(dlg).size();
    HWND n = focus;
    for (std::size_t k = 0; k < bound; ++k) {
        n = GetNextDlgGroupItem(dlg, n, previous);
        if (!n || n == focus)
            return;
        if (!is_label(n))
            break;
    }
    if (n && n != focus && !is_label(n))
        dlg_set_focus(dlg, n);
}

bool on_key(HWND dlg, const MSG& m)
{
    int code = m.hwnd != dlg ? dlg_code(m.hwnd) : 0;
    if (code & DLGC_WANTMESSAGE)
        return false;
    HWND focus = focus_in(dlg);
    switch (m.wParam) {
    case VK_TAB: {
        if (code & DLGC_WANTTAB)
            return false;
        HWND n = GetNextDlgTabItem(dlg, focus, GetKeyState(VK_SHIFT) < 0);
        if (n)
            dlg_set_focus(dlg, n);
        return true;
    }
    case VK_LEFT:
    case VK_UP:
    case VK_RIGHT:
    case VK_DOWN:
        if (code & DLGC_WANTARROWS)
            return false;
        arrow(dlg, focus, m.wParam == VK_LEFT || m.wParam == VK_UP);
        return true;
    case VK_RETURN: press_default(dlg, focus); return true;
    case VK_ESCAPE: press_button(dlg, IDCANCEL, GetDlgItem(dlg, IDCANCEL)); return true;
    default: return false;
    }
}

bool on_char(HWND dlg, const MSG& m)
{
    int code = m.hwnd != dlg ? dlg_code(m.hwnd) : 0;
    if (code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE))
        return false;
    char ch = static_cast<char>(m.wParam);
    if (static_cast<unsigned char>(ch) <= ' ')
        return false;
    return try_mnemonic(dlg, ch);
}
}  // namespace

// ---- shared with the other dialog files --------------------------------------

DialogState* dialog_state(HWND dlg)
{
    return static_cast<DialogState*>(get_wnd_data(dlg, free_state));
}

DialogState* attach_dialog_state(HWND dlg)
{
    if (DialogState* st = dialog_state(dlg))
        return st;
    // A window whose class keeps data of its own cannot be a dialog too.
    if (!IsWindow(dlg) || has_wnd_data(dlg))
        return nullptr;
    auto* st = new (std::nothrow) DialogState;
    if (!st)
        return nullptr;
    set_wnd_data(dlg, st, free_state);
    return st;
}

int dlg_code(HWND ctl)
{
    return static_cast<int>(SendMessage(ctl, WM_GETDLGCODE, 0, 0));
}

static bool is_push_button(HWND ctl)
{
    return (dlg_code(ctl) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

static char mnemonic_of(const char* text)
{
    if (!text)
        return 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '&')
            continue;
        if (p[1] == '&') {
            ++p;
            continue;
        }
        return kernel::ansi_upper(p[1]);
    }
    return 0;
}

bool mnemonic_is(const char* text, char key)
{
    char m = mnemonic_of(text);
    return m && m == kernel::ansi_upper(key);
}

void dlg_set_focus(HWND dlg, HWND ctl)
{
    if (dlg_code(ctl) & DLGC_HASSETSEL)
        SendMessage(ctl, EM_SETSEL, 0, MAKELONG(0, 0x7FFF));
    SetFocus(ctl);
    if (DialogState* st = dialog_state(dlg))
        st->focus_save = ctl;
    sync_default_button(dlg);
}

static void sync_default_button(HWND dlg)
{
    DialogState* st = dialog_state(dlg);
    if (!st)
        return;
    HWND focus = focus_in(dlg);
    bool focus_push = focus && is_push_button(focus);
    HWND def = st->has_defid ? GetDlgItem(dlg, st->defid) : 0;
    for (HWND c : children(dlg)) {
        int code = dlg_code(c);
        if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)))
            continue;
        bool want = focus_push ? c == focus : c == def;
        bool have = (code & DLGC_DEFPUSHBUTTON) != 0;
        if (want != have)
            SendMessage(c, BM_SETSTYLE, want ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

namespace {
LRESULT WINAPI dialog_class_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefDlgProc(dlg, msg, wp, lp);
}

WNDCLASS dialog_class()
{
    WNDCLASS wc{};
    wc.style = CS_SAVEBITS | CS_DBLCLKS;
    wc.lpfnWndProc = dialog_class_proc;
    wc.cbWndExtra = 30;  // DWL_MSGRESULT, DWL_DLGPROC, DWL_USER and room for the manager
    wc.lpszClassName = kDialogClass;
    return wc;
}
const SystemClass s_dialog_class(dialog_class());
}  // namespace
}  // namespace user

using namespace user;

LRESULT WINAPI DefDlgProc(HWND hwndDlg, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (DLGPROC proc = dialog_proc(hwndDlg)) {
        SetWindowLong(hwndDlg, DWL_MSGRESULT, 0);
        BOOL handled = proc(hwndDlg, msg, wParam, lParam);
        if (handled) {
            if (answers_directly(msg))
                return handled;
            return IsWindow(hwndDlg) ? GetWindowLong(hwndDlg, DWL_MSGRESULT) : 0;
        }
        if (!IsWindow(hwndDlg))
            return 0;
    }
    return default_dialog(hwndDlg, msg, wParam, lParam);
}

BOOL WINAPI IsDialogMessage(HWND hwndDlg, MSG* lpmsg)
{
    if (!lpmsg || !IsWindow(hwndDlg))
        return FALSE;
    if (lpmsg->hwnd != hwndDlg && !IsChild(hwndDlg, lpmsg->hwnd))
        return FALSE;
    try {
        switch (lpmsg->message) {
        case WM_KEYDOWN:
            if (on_key(hwndDlg, *lpmsg))
                return TRUE;
            break;
        case WM_CHAR:
            if (on_char(hwndDlg, *lpmsg))
                return TRUE;
            break;
        case WM_SYSCHAR:
            if (try_mnemonic(hwndDlg, static_cast<char>(lpmsg->wParam)))
                return TRUE;
            break;
        default: break;
        }
    } catch (const std::bad_alloc&) {
        return TRUE;
    }
    HWND before = GetFocus();
    TranslateMessage(lpmsg);
    DispatchMessage(lpmsg);
    // A click may have moved the focus to or from a push button.
    if (GetFocus() != before && IsWindow(hwndDlg))
        sync_default_button(hwndDlg);
    return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND hwndDlg, HWND hwndCtrl, BOOL fPrevious)
{
    std::vector<HWND> all;
    try {
        all = children(hwndDlg);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::size_t n = all.size();
    if (!n)
        return 0;
    std::size_t at = fPrevious ? 0 : n - 1;  // so that the first step lands on the first (last) control
    bool found = false;
    for (std::size_t i = 0; i < n; ++i)
        if (all[i] == hwndCtrl) {
            at = i;
            found = true;
        }
    for (std::size_t k = 1; k <= n; ++k) {
        HWND c = all[fPrevious ? (at + n - k) % n : (at + k) % n];
        if ((style_of(c) & WS_TABSTOP) && usable(c))
            return c;
    }
    return found ? hwndCtrl : 0;
}

HWND WINAPI GetNextDlgGroupItem(HWND hwndDlg, HWND hwndCtrl, BOOL fPrevious)
{
    std::vector<HWND> all;
    try {
        all = children(hwndDlg);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    std::size_t n = all.size(), i = 0;
    while (i < n && all[i] != hwndCtrl)
        ++i;
    if (i == n)
        return n ? all[0] : 0;
    // The group runs from a control with WS_GROUP (or the first) up to the
    // next one with WS_GROUP.
    std::size_t s = i, e = i;
    while (s > 0 && !(style_of(all[s]) & WS_GROUP))
        --s;
    while (e + 1 < n && !(style_of(all[e + 1]) & WS_GROUP))
        ++e;
    std::size_t j = i;
    for (std::size_t k = s; k <= e; ++k) {
        if (fPrevious)
            j = j == s ? e : j - 1;
        else
            j = j == e ? s : j + 1;
        if (j == i)
            break;
        if (usable(all[j]))
            return all[j];
    }
    return hwndCtrl;
}
