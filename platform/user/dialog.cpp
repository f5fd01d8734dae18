// Dialog boxes: reading templates, dialog units, making the dialog window and
// its controls, and the modal loop of DialogBox.
//
// Templates arrive in the compiled resource format: a header (style,
// extended style, item count, position and size in dialog units, menu, class,
// caption, and the font when DS_SETFONT is set), then the items, each aligned
// to four bytes from the start of the template.  Names are either 0xFFFF
// followed by an ordinal or zero-terminated 16-bit text.
#include <new>
#include "user/dialog_internal.h"
#include "user/user_core.h"
#include "gdi/font.h"
#include "kernel/ansi.h"
#include "kernel/far.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "user/user_internal.h"

namespace user {
namespace {

class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : p_(data), size_(size) { }
    bool ok() const { return ok_; }
    uint16_t word()
    {
        if (!need(2))
            return 0;
        uint16_t v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t dword()
    {
        uint32_t lo = word();
        return lo | (static_cast<uint32_t>(word()) << 16);
    }
    int16_t sword() { return static_cast<int16_t>(word()); }
    void align4()
    {
        std::size_t aligned = (pos_ + 3) & ~std::size_t{3};
        if (aligned > size_)
            ok_ = false;
        else
            pos_ = aligned;
    }
    void skip(std::size_t n)
    {
        if (need(n))
            pos_ += n;
    }
    // Zero-terminated 16-bit text; characters beyond 8 bits become '?'.
    std::string text()
    {
        std::string s;
        for (;;) {
            uint16_t c = word();
            if (!ok_ || c == 0)
                break;
            s.push_back(c < 0x100 ? static_cast<char>(c) : '?');
        }
        return s;
    }
    // A name field: 0 (none), 0xFFFF + ordinal, or text.
    std::string name_or_ordinal(uint16_t* ordinal = nullptr)
    {
        if (!need(2))
            return {};
        uint16_t first = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
        if (first == 0xFFFF) {
            pos_ += 2;
            uint16_t n = word();
            if (ordinal)
                *ordinal = n;
            return "#" + std::to_string(n);
        }
        return text();
    }

private:
    bool need(std::size_t n)
    {
        if (!ok_ || size_ - pos_ < n) {
            ok_ = false;
            return false;
        }
        return true;
    }
    const uint8_t* p_;
    std::size_t size_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

// The predefined control classes that a template names by atom.
std::string class_of_atom(uint16_t atom)
{
    switch (atom) {
    case 0x80: return "Button";
    case 0x81: return "Edit";
    case 0x82: return "Static";
    case 0x83: return "ListBox";
    case 0x84: return "ScrollBar";
    case 0x85: return "ComboBox";
    default: return "#" + std::to_string(atom);
    }
}

// Class names compare without case; a predefined class comes out in one
// spelling whether the template named it by atom or by text.
std::string canonical_class(const std::string& name)
{
    for (uint16_t atom = 0x80; atom <= 0x85; ++atom) {
        std::string c = class_of_atom(atom);
        if (kernel::ansi_same(name, c))
            return c;
    }
    return name;
}

bool parse_item(Reader& r, DlgItemTemplate& it)
{
    r.align4();
    it.style = r.dword();
    it.exstyle = r.dword();
    it.x = r.sword();
    it.y = r.sword();
    it.cx = r.sword();
    it.cy = r.sword();
    it.id = r.word();
    uint16_t atom = 0;
    it.cls = r.name_or_ordinal(&atom);
    it.cls = atom ? class_of_atom(atom) : canonical_class(it.cls);
    it.text = r.name_or_ordinal();
    uint16_t extra = r.word();
    r.skip(extra);
    return r.ok();
}

// The window a dialog belongs to: the top-level window of the one named,
// and none for the desktop.
HWND top_level(HWND w)
{
    while (w && (GetWindowLong(w, GWL_STYLE) & WS_CHILD))
        w = GetParent(w);
    return w == GetDesktopWindow() ? 0 : w;
}

// Points to a character height: at the platform's 96 dots per inch, grown
// on a large-font display.
int point_height(uint16_t points)
{
    return -gdi::dpi_scaled((points * 96 + 36) / 72);
}

// Sizes the window so that its client area is `client` (screen
// coordinates), measuring the frame that the window manager gave it, and
// keeps it on the screen.
void fit_client(HWND dlg, const RECT& client)
{
    RECT wr, cr;
    GetWindowRect(dlg, &wr);
    GetClientRect(dlg, &cr);
    POINT origin{0, 0};
    ClientToScreen(dlg, &origin);
    int left = origin.x - wr.left, top = origin.y - wr.top;
    int w = (wr.right - wr.left) - cr.right + (client.right - client.left);
    int h = (wr.bottom - wr.top) - cr.bottom + (client.bottom - client.top);
    int x = client.left - left, y = client.top - top;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    if (x + w > sw)
        x = sw - w;
    if (y + h > sh)
        y = sh - h;
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    MoveWindow(dlg, x, y, w, h, FALSE);
}

RECT to_pixels(const BaseUnits& u, bool pixels, int x, int y, int cx, int cy)
{
    RECT r;
    if (pixels) {
        r = {int16_t(x), int16_t(y), int16_t(x + cx), int16_t(y + cy)};
    } else {
        int l = x * u.cx / 4, t = y * u.cy / 8;
        r = {int16_t(l), int16_t(t), int16_t(l + cx * u.cx / 4), int16_t(t + cy * u.cy / 8)};
    }
    return r;
}

// A procedure as it can be kept in a 32-bit window long.
LONG proc_long(DLGPROC proc)
{
    return static_cast<LONG>(reinterpret_cast<uintptr_t>(proc));
}
}  // namespace

bool parse_dialog_template(const uint8_t* data, std::size_t size, DlgTemplate& out)
{
    out = DlgTemplate{};
    if (!data)
        return false;
    Reader r(data, size);
    DlgTemplate t;
    t.style = r.dword();
    // The extended layout starts with version 1 and the signature 0xFFFF;
    // this dialog manager reads only the plain one.
    if ((t.style & 0xFFFF0000u) == 0xFFFF0000u && (t.style & 0xFFFF) == 1)
        return false;
    t.exstyle = r.dword();
    uint16_t count = r.word();
    t.x = r.sword();
    t.y = r.sword();
    t.cx = r.sword();
    t.cy = r.sword();
    t.menu = r.name_or_ordinal();
    t.cls = r.name_or_ordinal();
    t.title = r.text();
    if (t.style & DS_SETFONT) {
        t.has_font = true;
        t.point_size = r.word();
        t.face = r.text();
    }
    if (!r.ok())
        return false;
    t.items.resize(count);
    for (auto& it : t.items)
        if (!parse_item(r, it))
            return false;
    out = std::move(t);
    return true;
}

static BaseUnits font_base_units(HFONT font)
{
    SIZE avg = gdi::font_avg_char(font);
    if (avg.cx <= 0 || avg.cy <= 0)
        return BaseUnits{8, 16};
    return BaseUnits{avg.cx, avg.cy};
}

HWND create_dialog(HINSTANCE inst, const DlgTemplate& t, HWND owner, DLGPROC proc, LPARAM param, bool modal)
{
    if (task_ending())
        return 0;
    owner = top_level(owner);

    HFONT font = 0;
    if (t.has_font)
        font = CreateFont(point_height(t.point_size), 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, t.face.c_str());
    BaseUnits units = font_base_units(font);

    RECT client = to_pixels(units, t.pixels, t.x, t.y, t.cx, t.cy);
    if (owner && !(t.style & DS_ABSALIGN)) {
        POINT o{0, 0};
        ClientToScreen(owner, &o);
        OffsetRect(&client, o.x, o.y);
    }
    // Windows of this platform have no menu bars, so a template's menu name
    // is read but not used.
    DWORD exstyle = t.exstyle | ((t.style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
    DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
    const char* cls = t.cls.empty() ? kDialogClass : t.cls.c_str();
    HWND dlg = CreateWindowEx(exstyle, cls, t.title.c_str(), style, client.left, client.top, client.right - client.left,
                              client.bottom - client.top, owner, 0, inst, nullptr);
    if (!dlg) {
        if (font)
            DeleteObject(font);
        return 0;
    }
    DialogState* st = attach_dialog_state(dlg);
    if (!st) {
        DestroyWindow(dlg);
        if (font)
            DeleteObject(font);
        return 0;
    }
    st->font = font;
    st->own_font = font != 0;
    st->units = units;
    // The dialog procedure may destroy the dialog in any message it is sent
    // from here on; the pin keeps the state for the way out.
    WndPin pin(dlg);
    auto fail = [&]() -> HWND {
        if (st->disabled_owner)
            EnableWindow(st->disabled_owner, TRUE);
        st->disabled_owner = 0;
        if (pin.alive())
            DestroyWindow(dlg);
        return 0;
    };
    // Out of memory half-way, the half-made dialog goes, as when its
    // procedure refuses it.
    try {
        if (modal && owner && IsWindowEnabled(owner)) {
            EnableWindow(owner, FALSE);
            st->disabled_owner = owner;
        }
        fit_client(dlg, client);
        SetWindowLong(dlg, DWL_DLGPROC, proc_long(proc));
        if (font)
            SendMessage(dlg, WM_SETFONT, font, 0);
        if (!pin.alive())
            return fail();

        for (const DlgItemTemplate& it : t.items) {
            RECT r = to_pixels(units, t.pixels, it.x, it.y, it.cx, it.cy);
            HWND ctl =
                CreateWindowEx(it.exstyle, it.cls.c_str(), it.text.c_str(), it.style | WS_CHILD, r.left, r.top,
                               r.right - r.left, r.bottom - r.top, dlg, static_cast<HMENU>(it.id), inst, nullptr);
            if (!ctl || !pin.alive())
                return fail();
            if (font)
                SendMessage(ctl, WM_SETFONT, font, 0);
            if (!pin.alive())
                return fail();
            if (!st->has_defid && it.cls == "Button" && (it.style & 0x0F) == BS_DEFPUSHBUTTON) {
                st->defid = it.id;
                st->has_defid = true;
            }
        }

        HWND first = GetNextDlgTabItem(dlg, 0, FALSE);
        LRESULT wants_focus = SendMessage(dlg, WM_INITDIALOG, first, param);
        if (!pin.alive())
            return fail();
        if (wants_focus) {
            // The procedure may have changed the controls; ask again.
            first = GetNextDlgTabItem(dlg, 0, FALSE);
            if (first)
                dlg_set_focus(dlg, first);
        } else {
            HWND f = GetFocus();
            if (f && IsChild(dlg, f))
                st->focus_save = f;
        }
        if (!pin.alive())
            return fail();
        if ((t.style & WS_VISIBLE) && !st->ended)
            ShowWindow(dlg, SW_SHOWNORMAL);
        if (!pin.alive())
            return fail();
    } catch (const std::bad_alloc&) {
        return fail();
    }
    return dlg;
}

int run_modal(HWND dlg, HWND owner)
{
    owner = top_level(owner);
    DialogState* st = dialog_state(dlg);
    kernel::FarBlock<MSG> block;
    MSG* msg = block.get();
    if (!st || !msg) {
        if (st && st->disabled_owner)
            EnableWindow(st->disabled_owner, TRUE);
        DestroyWindow(dlg);
        return -1;
    }
    // The dialog may be destroyed by any message; its state stays readable.
    WndPin pin(dlg);
    HWND reenable = st->disabled_owner;
    if (!st->ended && !IsWindowVisible(dlg)) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        UpdateWindow(dlg);
    }
    bool idle_msgs = !(GetWindowLong(dlg, GWL_STYLE) & DS_NOIDLEMSG);
    while (pin.alive() && !st->ended) {
        if (!PeekMessage(msg, 0, 0, 0, PM_NOREMOVE)) {
            // The queue ran dry: the owner hears of it once, then the loop
            // waits for the next message.
            if (owner && idle_msgs)
                SendMessage(owner, WM_ENTERIDLE, MSGF_DIALOGBOX, dlg);
            if (!pin.alive() || st->ended)
                break;
        }
        if (!GetMessage(msg, 0, 0, 0)) {
            // The task is quitting: let the loop outside see WM_QUIT too.
            PostQuitMessage(msg->wParam);
            break;
        }
        if (CallMsgFilter(msg, MSGF_DIALOGBOX))
            continue;
        if (!IsDialogMessage(dlg, msg)) {
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
    }
    int result = st->result;
    // The owner is enabled before the dialog goes, so that activation can
    // return to it.
    if (reenable)
        EnableWindow(reenable, TRUE);
    if (pin.alive())
        DestroyWindow(dlg);
    return result;
}
}  // namespace user

using namespace user;

namespace {
bool load_template(HINSTANCE inst, LPCSTR name, DlgTemplate& t)
{
    kernel::ResourceData rd;
    return kernel::find_resource(inst, RT_DIALOG, name, rd) && parse_dialog_template(rd.data, rd.size, t);
}
bool proc_callable(DLGPROC proc)
{
    return !proc || kernel::resolve_proc(reinterpret_cast<FARPROC>(proc)) != nullptr;
}
}  // namespace

int WINAPI DialogBoxParam(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc, LPARAM lParamInit)
{
    try {
        DlgTemplate t;
        if (!load_template(hinst, lpszDlgTemp, t) || !proc_callable(dlgprc))
            return -1;
        if (kernel::should_fail(kernel::Fault::CreateDialog))
            return -1;
        HWND dlg = create_dialog(hinst, t, hwndOwner, dlgprc, lParamInit, true);
        if (!dlg)
            return -1;
        return run_modal(dlg, hwndOwner);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int WINAPI DialogBox(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc)
{
    return DialogBoxParam(hinst, lpszDlgTemp, hwndOwner, dlgprc, 0);
}

HWND WINAPI CreateDialog(HINSTANCE hinst, LPCSTR lpszDlgTemp, HWND hwndOwner, DLGPROC dlgprc)
{
    try {
        DlgTemplate t;
        if (!load_template(hinst, lpszDlgTemp, t) || !proc_callable(dlgprc))
            return 0;
        if (kernel::should_fail(kernel::Fault::CreateDialog))
            return 0;
        return create_dialog(hinst, t, hwndOwner, dlgprc, 0);
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

void WINAPI EndDialog(HWND hwndDlg, int nResult)
{
    // Only marks the dialog: its loop destroys it once the procedure that
    // called EndDialog has returned.
    if (DialogState* st = dialog_state(hwndDlg)) {
        st->ended = true;
        st->result = nResult;
    }
}

void WINAPI MapDialogRect(HWND hwndDlg, RECT* lprc)
{
    if (!lprc)
        return;
    BaseUnits u;
    if (DialogState* st = dialog_state(hwndDlg)) {
        u = st->units;
    } else {
        DWORD b = GetDialogBaseUnits();
        u = {int16_t(LOWORD(b)), int16_t(HIWORD(b))};
    }
    lprc->left = int16_t(lprc->left * u.cx / 4);
    lprc->right = int16_t(lprc->right * u.cx / 4);
    lprc->top = int16_t(lprc->top * u.cy / 8);
    lprc->bottom = int16_t(lprc->bottom * u.cy / 8);
}

DWORD WINAPI GetDialogBaseUnits(void)
{
    BaseUnits u = font_base_units(0);
    return static_cast<DWORD>(MAKELONG(u.cx, u.cy));
}
