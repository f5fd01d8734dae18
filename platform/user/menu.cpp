// Menus: the system menu of a window and its popup.
//
// Every window with WS_SYSMENU shares a standard system menu until it asks
// for its own copy (GetSystemMenu FALSE), which it may change; reverting
// (GetSystemMenu TRUE) drops the copy.  Dialogs (a modal frame and no
// sizing frame) have the short form, Move and Close.
//
// The popup is a window of its own that never takes activation.  While it
// is up, a loop of its own reads the messages: the arrows, Enter, Esc and
// the items' mnemonic letters work it from the keyboard, the mouse from
// anywhere; every other message is dispatched, so the program keeps
// painting and ticking.  Greyed or disabled items cannot be chosen.  A
// choice posts WM_SYSCOMMAND with the item's id to the window.
#include <algorithm>
#include <memory>

#include "gdi/gdi_internal.h"
#include "user/dialog_internal.h"
#include "user/user_core.h"

namespace user {
namespace {

// A separator has id 0 and no text. In the other items the text holds the label with its '&'
// marker and, after a tab, the shortcut to show at the right edge.
struct Item {
    UINT id;
    UINT flags;
    std::string text;
};
struct Menu {
    std::vector<Item> items;
};

Menu* menu_of(HMENU h)
{
    return static_cast<Menu*>(objects().get(h, Obj::Menu));
}

// The unique_ptr owns the menu until the object table hands out a handle. If add returns 0, the
// menu is freed on return and the caller gets 0.
HMENU new_menu(std::vector<Item> items)
{
    auto m = std::make_unique<Menu>(Menu{std::move(items)});
    HMENU h = objects().add(Obj::Menu, m.get());
    if (h)
        m.release();
    return h;
}

// A handle that no longer resolves is ignored, so freeing twice does no harm. The handle leaves
// the table before the delete, so a lookup cannot return a dead pointer.
void free_menu(HMENU h)
{
    Menu* m = menu_of(h);
    if (!m)
        return;
    objects().remove(h);
    delete m;
}

bool dialog_form(const Wnd* w)
{
    return has_modal_frame(w) && !(w->style & WS_THICKFRAME);
}

std::vector<Item> standard_items(const Wnd* w)
{
    constexpr UINT gray = MF_GRAYED;
    if (dialog_form(w))
        return {{SC_MOVE, 0, "&Move"}, {SC_CLOSE, 0, "&Close"}};
    // Sizing, iconic and zoomed windows do not exist here, so those items
    // are shown greyed unless the window's style asks for them.
    return {
        {SC_RESTORE, gray, "&Restore"},
        {SC_MOVE, 0, "&Move"},
        {SC_SIZE, (w->style & WS_THICKFRAME) ? UINT(0) : gray, "&Size"},
        {SC_MINIMIZE, (w->style & WS_MINIMIZEBOX) ? UINT(0) : gray, "Mi&nimize"},
        {SC_MAXIMIZE, (w->style & WS_MAXIMIZEBOX) ? UINT(0) : gray, "Ma&ximize"},
        {0, MF_SEPARATOR, ""},
        {SC_CLOSE, 0, "&Close\tAlt+F4"},
        {0, MF_SEPARATOR, ""},
        {SC_TASKLIST, 0, "S&witch To...\tCtrl+Esc"},
    };
}

// The result points into the menu's vector and lasts no longer than the menu. A position may name
// a separator. A search by id passes over separators, since their id 0 would otherwise answer a
// request for item 0.
Item* find_item(Menu* m, UINT id, UINT flags)
{
    if (!m)
        return nullptr;
    if (flags & MF_BYPOSITION)
        return id < m->items.size() ? &m->items[id] : nullptr;
    for (Item& it : m->items)
        if (!(it.flags & MF_SEPARATOR) && it.id == id)
            return &it;
    return nullptr;
}

// Greyed items pass this test but fail choosable: the highlight may rest on them, yet Enter, a
// letter or a click does not choose them.
bool selectable(const Item& it)
{
    return !(it.flags & MF_SEPARATOR);
}
bool choosable(const Item& it)
{
    return selectable(it) && !(it.flags & (MF_GRAYED | MF_DISABLED));
}

// ---- the popup window ------------------------------------------------------------
const char kMenuClass[] = "#32768";

// The menu is kept as a handle and looked up at each use, because the owner may free it while the
// popup is up. A selected value of -1 means no highlight.
struct Popup {
    HWND owner = 0;
    HMENU menu = 0;
    int selected = -1;
};
void free_popup(void* p)
{
    delete static_cast<Popup*>(p);
}
Popup* popup_of(HWND h)
{
    return static_cast<Popup*>(get_wnd_data(h, free_popup));
}

int item_height(const Item& it)
{
    return (it.flags & MF_SEPARATOR) ? 8 : GetSystemMetrics(SM_CYMENU);
}

// Item rectangles in the popup's client coordinates.
std::vector<RECT> layout(Menu* m, int width)
{
    // Entry i belongs to item i. With a menu height of 18, Move and Close of the short form take y
    // 0 to 18 and 18 to 36. Painting and hit testing both use these rectangles, and open_popup
    // adds up the same heights for the window.
    std::vector<RECT> out;
    int y = 0;
    for (const Item& it : m->items) {
        int h = item_height(it);
        out.push_back(make_rect(0, y, width, y + h));
        y += h;
    }
    return out;
}

void split(const std::string& text, std::string& label, std::string& accel)
{
    // "&Close\tAlt+F4" gives "&Close" and "Alt+F4". Without a tab, find returns npos, so the label
    // is the whole text and the shortcut is empty.
    size_t tab = text.find('\t');
    label = text.substr(0, tab);
    accel = tab == std::string::npos ? "" : text.substr(tab + 1);
}

// Text with the '&' markers taken out; `under` is where the mnemonic is.
std::string strip(const std::string& s, int& under)
{
    std::string out;
    under = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        // "Mi&nimize" becomes "Minimize" with under = 2. A doubled "&&" yields one plain '&' and
        // no mnemonic, a lone '&' at the very end is kept as text, and the first marker wins if
        // there are several.
        if (s[i] == '&' && i + 1 < s.size()) {
            if (s[i + 1] != '&' && under < 0)
                under = static_cast<int>(out.size());
            ++i;
        }
        out += s[i];
    }
    return out;
}

int text_width(HDC hdc, const std::string& s)
{
    return s.empty() ? 0 : LOWORD(GetTextExtent(hdc, s.c_str(), static_cast<int>(s.size())));
}

void paint_item(HDC hdc, const Item& it, const RECT& r, bool selected)
{
    if (it.flags & MF_SEPARATOR) {
        fill_sys(hdc, r, COLOR_MENU);
        int y = (r.top + r.bottom) / 2;
        fill_sys(hdc, make_rect(r.left, y, r.right, y + 1), COLOR_MENUTEXT);
        return;
    }
    fill_sys(hdc, r, selected ? COLOR_HIGHLIGHT : COLOR_MENU);
    bool gray = (it.flags & MF_GRAYED) != 0;
    // Grey is tested before the highlight, so a greyed item under the selection keeps its grey
    // text on the highlight background.
    COLORREF color = GetSysColor(gray ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
    std::string label, accel;
    split(it.text, label, accel);
    int under;
    std::string shown = strip(label, under);
    TEXTMETRIC tm{};
    GetTextMetrics(hdc, &tm);
    int x = r.left + 16, y = r.top + ((r.bottom - r.top) - tm.tmHeight) / 2;
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, color);
    TextOut(hdc, x, y, shown.c_str(), static_cast<int>(shown.size()));
    // The underline is drawn by hand one pixel below the baseline. Its start is measured on the
    // stripped text, because `under` is an index into that and not into the label.
    if (under >= 0) {
        int ux = x + text_width(hdc, shown.substr(0, static_cast<size_t>(under)));
        int uw = text_width(hdc, shown.substr(static_cast<size_t>(under), 1));
        gdi::fill_rect(hdc, make_rect(ux, y + tm.tmAscent + 1, ux + uw, y + tm.tmAscent + 2), color);
    }
    if (!accel.empty())
        TextOut(hdc, r.right - 8 - text_width(hdc, accel), y, accel.c_str(), static_cast<int>(accel.size()));
}

void paint_popup(HWND h)
{
    PAINTSTRUCT ps;
    HDC hdc = BeginPaint(h, &ps);
    auto* p = popup_of(h);
    Menu* m = p ? menu_of(p->menu) : nullptr;
    if (hdc && m) {
        RECT cr;
        GetClientRect(h, &cr);
        SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        std::vector<RECT> rects = layout(m, cr.right);
        for (size_t i = 0; i < rects.size(); ++i)
            paint_item(hdc, m->items[i], rects[i], static_cast<int>(i) == p->selected);
    }
    // This runs even when the menu is gone, because the paint must be ended and the update region
    // validated; otherwise WM_PAINT would be made again and again.
    EndPaint(h, &ps);
}

LRESULT popup_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    switch (msg) {
    case WM_PAINT: paint_popup(h); return 0;
    // Reports the background as erased; paint_item fills each item's rectangle itself, which
    // avoids a flash between two highlights.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
    case WM_SETCURSOR: SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW))); return TRUE;
    default: return DefWindowProc(h, msg, wp, lp);
    }
}

SystemClass g_popup_class(WNDCLASS{CS_SAVEBITS, popup_proc, 0, 0, 0, 0, 0, 0, nullptr, kMenuClass});

HWND open_popup(HWND owner, HMENU hm, POINT at)
{
    Menu* m = menu_of(hm);
    if (!m)
        return 0;
    HDC hdc = GetDC(0);
    int width = 0;
    if (hdc) {
        // This must be the font paint_popup selects, or the measured width would not fit the drawn
        // text.
        SelectObject(hdc, GetStockObject(SYSTEM_FONT));
        for (const Item& it : m->items) {
            std::string label, accel;
            split(it.text, label, accel);
            int under;
            // A label of 40 and a shortcut of 48 give 112, and 144 with the margins added below.
            // paint_item then ends the label at 16 + 40 = 56 and starts the shortcut at 144 - 8 -
            // 48 = 88.
            int w = text_width(hdc, strip(label, under)) + (accel.empty() ? 0 : 24 + text_width(hdc, accel));
            width = std::max(width, w);
        }
        ReleaseDC(0, hdc);
    }
    width += 32;
    int height = 0;
    for (const Item& it : m->items)
        height += item_height(it);
    int border = 2 * GetSystemMetrics(SM_CXBORDER);
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // On a screen 640 wide, a popup of 144 plus a border of 2 starts at 494 at the latest. The
    // inner max keeps the upper bound from falling below 0, which std::clamp does not allow; a
    // popup larger than the screen starts at 0.
    int x = std::clamp<int>(at.x, 0, std::max(0, sw - width - border));
    int y = std::clamp<int>(at.y, 0, std::max(0, sh - height - border));
    HWND h = CreateWindowEx(WS_EX_TOPMOST, kMenuClass, "", WS_POPUP | WS_BORDER, x, y, width + border, height + border,
                            0, 0, 0, nullptr);
    Wnd* w = wnd(h);
    if (!w)
        return 0;
    // The window is created hidden, so that this flag and the popup's data are in place before it
    // is first shown.
    w->no_activate = true;
    auto* p = new Popup{owner, hm, -1};
    set_wnd_data(h, p, free_popup);
    ShowWindow(h, SW_SHOWNA);
    return h;
}

void select(HWND popup, int index)
{
    auto* p = popup_of(popup);
    // Pointer motion within one item ends here, so it neither repaints the popup nor sends
    // WM_MENUSELECT again.
    if (!p || p->selected == index)
        return;
    p->selected = index;
    InvalidateRect(popup, nullptr, FALSE);
    Menu* m = menu_of(p->menu);
    // The call to the owner comes last because its procedure may free the menu or destroy the
    // popup; nothing here touches either afterwards.
    if (m && index >= 0 && index < static_cast<int>(m->items.size()))
        call_proc(p->owner, WM_MENUSELECT, m->items[index].id, MAKELONG(m->items[index].flags | MF_SYSMENU, p->menu));
}

int step(Menu* m, int from, int dir)
{
    int n = static_cast<int>(m->items.size());
    // With no selection, down starts at -1 and lands on item 0, while up starts at 0 and wraps to
    // the last item. In the standard menu, down from 4 skips the separator at 5 and gives 6. The
    // search makes at most n steps, so a menu with nothing selectable yields -1.
    int i = from < 0 ? (dir > 0 ? -1 : 0) : from;
    for (int k = 0; k < n; ++k) {
        i = (i + dir + n) % n;
        if (selectable(m->items[i]))
            return i;
    }
    return -1;
}

int item_at(HWND popup, Menu* m, POINT screen)
{
    Wnd* w = wnd(popup);
    // The border and everything outside the client area count as no item, and so does a separator.
    // A greyed item does return its index, so callers that choose must also test choosable.
    if (!w || !in_rect(w->client, screen))
        return -1;
    std::vector<RECT> rects = layout(m, w->client.right - w->client.left);
    POINT local{static_cast<int16_t>(screen.x - w->client.left), static_cast<int16_t>(screen.y - w->client.top)};
    for (size_t i = 0; i < rects.size(); ++i)
        if (in_rect(rects[i], local))
            return selectable(m->items[i]) ? static_cast<int>(i) : -1;
    return -1;
}

bool on_sysmenu_box(HWND owner, POINT screen)
{
    Wnd* w = wnd(owner);
    return w && hit_test(w, screen) == HTSYSMENU;
}

// Choose comes with a valid index in `chosen`. Close stands for a double click on the system menu
// box and names no item.
enum class Outcome {
    Cancel,
    Choose,
    Close
};

// The popup's modal loop; returns what became of it and the chosen index.
// The menu is looked up again after every message: what a message does may
// free it (the owner reverting its system menu).
Outcome run_popup(HWND owner, HWND popup, HMENU hm, bool by_mouse, int& chosen)
{
    chosen = -1;
    // Opened from the keyboard, the popup starts with its first selectable item highlighted;
    // opened by mouse, it waits for the pointer.
    if (!by_mouse)
        select(popup, step(menu_of(hm), -1, 1));
    for (;;) {
        Menu* m = menu_of(hm);
        if (!wnd(owner) || !wnd(popup) || !m)
            return Outcome::Cancel;
        MSG msg;
        if (!GetMessage(&msg, 0, 0, 0)) {
            // GetMessage has already taken the quit flag. Setting it again with the same exit code
            // lets the program's own loop see WM_QUIT and end.
            PostQuitMessage(msg.wParam);
            return Outcome::Cancel;
        }
        // A nonzero result means a message hook has consumed the message.
        if (CallMsgFilter(&msg, MSGF_MENU))
            continue;
        auto* p = popup_of(popup);
        // Waiting for the message or running the hook may have freed the menu, so the pointer from
        // the top of the loop must not be used past this point.
        if (!p || !(m = menu_of(hm)))
            return Outcome::Cancel;
        int sel = p->selected;
        switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN:
            switch (msg.wParam) {
            case VK_UP: select(popup, step(m, sel, -1)); break;
            case VK_DOWN: select(popup, step(m, sel, 1)); break;
            case VK_RETURN:
                if (sel >= 0 && choosable(m->items[sel])) {
                    chosen = sel;
                    return Outcome::Choose;
                }
                break;
            case VK_ESCAPE:
            case VK_MENU:
            case VK_F10: return Outcome::Cancel;
            // TranslateMessage turns letter keys into WM_CHAR or WM_SYSCHAR, which a later turn of
            // the loop matches against the mnemonics.
            default: TranslateMessage(&msg); break;
            }
            break;
        case WM_CHAR:
        case WM_SYSCHAR: {
            const char c = static_cast<char>(msg.wParam);
            bool found = false;
            // The first item with the letter decides. If it is greyed it is highlighted and the
            // popup stays up; the beep is for a letter that no item has.
            for (size_t i = 0; i < m->items.size(); ++i)
                if (selectable(m->items[i]) && mnemonic_is(m->items[i].text.c_str(), c)) {
                    found = true;
                    if (choosable(m->items[i])) {
                        chosen = static_cast<int>(i);
                        return Outcome::Choose;
                    }
                    select(popup, static_cast<int>(i));
                    break;
                }
            if (!found)
                MessageBeep(0);
            break;
        }
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE: {
            // msg.pt is in screen coordinates, so the test works whichever window the message was
            // meant for. Off the items, the last highlight stays.
            int i = item_at(popup, m, msg.pt);
            if (i >= 0)
                select(popup, i);
            break;
        }
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN: {
            int i = item_at(popup, m, msg.pt);
            if (i >= 0) {
                select(popup, i);
                break;
            }
            // The press that closes the popup is not dispatched, so the window under it does not
            // see the click. A press on a separator or the border ends here too.
            return Outcome::Cancel;
        }
        case WM_LBUTTONDBLCLK:
        case WM_NCLBUTTONDBLCLK:
            // This is tested before the items, so a double click on the owner's box closes the
            // window even where the popup covers it.
            if (on_sysmenu_box(owner, msg.pt))
                return Outcome::Close;
            if (item_at(popup, m, msg.pt) < 0)
                return Outcome::Cancel;
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_NCLBUTTONUP: {
            int i = item_at(popup, m, msg.pt);
            // Acting on the release supports both a click and a drag from the press to an item. A
            // release elsewhere, or on a greyed item, leaves the popup open.
            if (i >= 0 && choosable(m->items[i])) {
                chosen = i;
                return Outcome::Choose;
            }
            break;
        }
        case WM_KEYUP:
        // Key releases are dropped, so letting go of Alt neither closes the popup nor reaches a
        // window procedure.
        case WM_SYSKEYUP: break;
        default: DispatchMessage(&msg); break;
        }
    }
}
}  // namespace

void track_system_menu(HWND h, bool by_mouse, char key)
{
    Wnd* w = wnd(h);
    if (!w || !(w->style & WS_SYSMENU))
        return;
    // A menu built for this one showing is not stored in the window and must be freed on every
    // path out. The window's own copy is left alone.
    bool temporary = !w->sysmenu;
    HMENU hm = w->sysmenu ? w->sysmenu : new_menu(standard_items(w));
    if (!hm)
        return;
    // These are sent before the popup is measured and drawn, so the program can still enable or
    // grey items through the handle it receives.
    call_proc(h, WM_INITMENU, hm, 0);
    call_proc(h, WM_INITMENUPOPUP, hm, MAKELONG(0, TRUE));
    // Either handler may have destroyed the window or reverted its menu, so both are looked up
    // again and the old `w` is dropped.
    if (!(w = wnd(h)) || !menu_of(hm)) {
        if (temporary)
            free_menu(hm);
        return;
    }
    RECT box = sysmenu_rect(w);
    // The box is relative to the window: with the window at (100, 50), box.left 1 and box.bottom
    // 19, the popup opens at (101, 70). Without a box it opens at the window's corner.
    POINT at = rect_empty(box)
        ? POINT{w->rect.left, w->rect.top}
        : POINT{static_cast<int16_t>(w->rect.left + box.left), static_cast<int16_t>(w->rect.top + box.bottom + 1)};
    Outcome out = Outcome::Cancel;
    int chosen = -1;
    HWND popup = open_popup(h, hm, at);
    if (popup) {
        Menu* m = menu_of(hm);
        // A matching letter chooses at once, without entering the loop. A space, or a letter with
        // no choosable match, goes on to run_popup.
        if (key && key != ' ') {
            for (size_t i = 0; i < m->items.size(); ++i)
                if (choosable(m->items[i]) && mnemonic_is(m->items[i].text.c_str(), key)) {
                    chosen = static_cast<int>(i);
                    out = Outcome::Choose;
                }
        }
        if (out != Outcome::Choose)
            out = run_popup(h, popup, hm, by_mouse, chosen);
        DestroyWindow(popup);
    }
    // The id must be copied out before a temporary menu is freed. If the menu has gone meanwhile,
    // the id is 0 and nothing is posted.
    UINT id = out == Outcome::Choose && menu_of(hm) ? menu_of(hm)->items[chosen].id : 0;
    if (temporary)
        free_menu(hm);
    if (wnd(h))
        call_proc(h, WM_MENUSELECT, 0, MAKELONG(0xFFFF, 0));
    // Close is sent at once, while a chosen command is queued and runs from the program's message
    // loop after this function has returned.
    if (out == Outcome::Close)
        call_proc(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    else if (id)
        PostMessage(h, WM_SYSCOMMAND, id, 0);
}

// Call this while the handle still resolves to its window; afterwards the lookup fails and the
// menu would stay in the table.
void menu_window_gone(HWND h)
{
    if (Wnd* w = wnd(h); w && w->sysmenu) {
        free_menu(w->sysmenu);
        w->sysmenu = 0;
    }
}

void menu_startup()
{
    for (uint16_t h : objects().all(Obj::Menu))
        free_menu(h);
}
}  // namespace user

using namespace user;

HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL fRevert)
{
    Wnd* w = wnd(hwnd);
    if (!w || hwnd == desktop_handle())
        return 0;
    // Reverting returns 0 whether or not there was a copy. The next showing builds a standard menu
    // from the window's style at that time.
    if (fRevert) {
        if (w->sysmenu) {
            free_menu(w->sysmenu);
            w->sysmenu = 0;
        }
        return 0;
    }
    // The copy is built on the first request and kept, so later style changes do not alter its
    // items.
    if (!w->sysmenu)
        w->sysmenu = new_menu(standard_items(w));
    return w->sysmenu;
}

BOOL WINAPI EnableMenuItem(HMENU hmenu, UINT idEnableItem, UINT uEnable)
{
    Item* it = find_item(menu_of(hmenu), idEnableItem, uEnable);
    if (!it)
        return -1;
    UINT prev = it->flags & (MF_GRAYED | MF_DISABLED);
    // Just the two state bits are replaced, so passing neither enables the item. uEnable may also
    // carry MF_BYPOSITION, which find_item reads and which must not end up in the item's flags.
    it->flags = (it->flags & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(prev);
}

UINT WINAPI GetMenuState(HMENU hmenu, UINT idItem, UINT fuFlags)
{
    Item* it = find_item(menu_of(hmenu), idItem, fuFlags);
    // A plain enabled item has flags 0, so callers must compare with -1 to detect a missing one.
    return it ? it->flags : static_cast<UINT>(-1);
}

int WINAPI GetMenuItemCount(HMENU hmenu)
{
    Menu* m = menu_of(hmenu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT WINAPI GetMenuItemID(HMENU hmenu, int pos)
{
    Menu* m = menu_of(hmenu);
    if (!m || pos < 0 || pos >= static_cast<int>(m->items.size()))
        return static_cast<UINT>(-1);
    const Item& it = m->items[pos];
    // A separator gives 0, which differs from the -1 for a bad handle or position.
    return (it.flags & MF_SEPARATOR) ? 0 : it.id;
}
