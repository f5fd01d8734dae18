// Keyboard and mouse input: driver events become messages here.
//
// The driver's events wait in a queue of their own and become messages
// only when the message loop takes them, one at a time: a key goes to the
// window that has the focus at that moment and a mouse event to the window
// under the cursor then (or to the capture).  So keys typed while a dialog
// is opening reach the dialog, as on the platform.  The cursor position and
// the key state that GetCursorPos and GetKeyState report are those of the
// last input message taken; GetAsyncKeyState reports what the driver last
// said.
//
// Before every mouse message the window gets WM_SETCURSOR; a press on an
// inactive window first asks it WM_MOUSEACTIVATE.  Windows that are
// disabled, or sit in a disabled window, get no input at all: a press on a
// disabled window that owns an enabled one (a modal dialog's owner)
// activates that window instead.
#include <algorithm>
#include <cstdlib>

#include "display/display.h"
#include "kernel/ansi.h"
#include "user/user_core.h"

namespace user {
namespace {

constexpr uint32_t kDoubleClickTime = 500;

// Key state as GetKeyState reports it: 0x80 down, 0x01 toggled.
uint8_t g_sync[256];
bool g_async[256];

POINT g_cursor{0, 0};
bool g_cursor_known = false;
RECT g_clip{};
bool g_clipped = false;
HWND g_capture = 0;
HWND g_under = 0;

bool g_head_valid = false;
MSG g_head{};

struct Click {
    HWND hwnd = 0;
    UINT msg = 0;  // the button-down message of the first click
    bool client = false;
    uint32_t time = 0;
    POINT pt{0, 0};
    bool armed = false;
};
Click g_click;

// The last key press taken as a message, and what the driver said it typed
// on the user's layout; TranslateMessage of that message posts it.
struct TypedKey {
    bool valid = false;
    MSG msg{};
    int16_t ch = display::Event::kCharUnknown;
};
TypedKey g_typed;

// The platform's dialog class; message boxes are dialogs too.
bool is_dialog_window(const Wnd* w)
{
    return w && w->cls && kernel::ansi_same(w->cls->name, "#32770");
}

POINT clamp_to_screen(int x, int y)
{
    int16_t w = display::driver().width(), h = display::driver().height();
    int l = 0, t = 0, r = w - 1, b = h - 1;
    if (g_clipped) {
        l = std::max(l, static_cast<int>(g_clip.left));
        t = std::max(t, static_cast<int>(g_clip.top));
        r = std::min(r, g_clip.right - 1);
        b = std::min(b, g_clip.bottom - 1);
    }
    x = std::clamp(x, l, std::max(l, r));
    y = std::clamp(y, t, std::max(t, b));
    return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
}

bool sync_down(int vk)
{
    return (g_sync[vk & 0xFF] & 0x80) != 0;
}

WORD mouse_keys()
{
    WORD k = 0;
    if (sync_down(VK_LBUTTON))
        k |= MK_LBUTTON;
    if (sync_down(VK_RBUTTON))
        k |= MK_RBUTTON;
    if (sync_down(VK_MBUTTON))
        k |= MK_MBUTTON;
    if (sync_down(VK_SHIFT))
        k |= MK_SHIFT;
    if (sync_down(VK_CONTROL))
        k |= MK_CONTROL;
    return k;
}

// Every window from w up to its top-level window is enabled.
bool takes_input(const Wnd* w)
{
    for (; w; w = wnd(w->parent))
        if (w->style & WS_DISABLED)
            return false;
    return true;
}

// The enabled window that a disabled one is waiting for (its modal dialog).
HWND enabled_owned(HWND owner)
{
    for (HWND t : top_windows()) {
        Wnd* w = wnd(t);
        if (!w || w->owner != owner || !(w->style & WS_VISIBLE))
            continue;
        if (enabled(w))
            return t;
        if (HWND deeper = enabled_owned(t))
            return deeper;
    }
    return 0;
}

const UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
const UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
const int kButtonVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};

bool convert_key(const RawEvent& e, MSG& out)
{
    int vk = e.ev.vk & 0xFF;
    bool down = e.ev.kind == display::EventKind::KeyDown;
    bool was_down = sync_down(vk);
    if (down) {
        if (!was_down)
            g_sync[vk] ^= 0x01;
        g_sync[vk] |= 0x80;
    } else {
        g_sync[vk] &= static_cast<uint8_t>(~0x80);
    }
    bool alt = sync_down(VK_MENU);
    HWND target = focus_window();
    bool sys = false;
    if (!target) {
        // Nothing has the focus: the active window hears the keys as
        // system keys, so that Alt combinations still work.
        target = active_window();
        sys = true;
    }
    Wnd* w = wnd(target);
    if (!w || !takes_input(w))
        return false;
    if ((alt && !sync_down(VK_CONTROL)) || vk == VK_MENU || vk == VK_F10)
        sys = true;
    out = MSG{};
    out.hwnd = target;
    out.message = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    out.wParam = static_cast<WPARAM>(vk);
    uint32_t lp = 1u | (static_cast<uint32_t>(e.ev.scan & 0xFF) << 16);
    if (e.ev.scan & 0x100)
        lp |= 1u << 24;  // an extended key
    if (alt)
        lp |= 1u << 29;
    if (was_down || !down)
        lp |= 1u << 30;
    if (!down)
        lp |= 1u << 31;
    out.lParam = static_cast<LPARAM>(lp);
    out.time = e.ev.time;
    out.pt = g_cursor;
    if (down)
        g_typed = TypedKey{true, out, e.ev.ch};
    return true;
}

bool is_double_click(HWND target, UINT down_msg, bool client, uint32_t time, POINT pt)
{
    if (!g_click.armed || g_click.hwnd != target || g_click.msg != down_msg || g_click.client != client)
        return false;
    if (time - g_click.time > kDoubleClickTime)
        return false;
    int cx = GetSystemMetrics(SM_CXDOUBLECLK) / 2, cy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    return std::abs(pt.x - g_click.pt.x) <= cx && std::abs(pt.y - g_click.pt.y) <= cy;
}

bool convert_mouse(RawEvent e, MSG& out)
{
    std::deque<RawEvent>& raw = raw_input();
    POINT pt;
    if (e.synthetic_move) {
        pt = cursor_pos();
    } else {
        if (e.ev.kind == display::EventKind::Move) {
            // Motion is coalesced: only where the pointer ended up counts.
            while (!raw.empty() && raw.front().ev.kind == display::EventKind::Move && !raw.front().synthetic_move) {
                e = raw.front();
                raw.pop_front();
            }
        }
        pt = clamp_to_screen(e.ev.x, e.ev.y);
        if (e.ev.kind == display::EventKind::Move && g_cursor_known && pt.x == g_cursor.x && pt.y == g_cursor.y)
            return false;
    }
    cursor_pos();
    g_cursor = pt;
    bool pressing =
        (e.ev.kind == display::EventKind::ButtonDown || e.ev.kind == display::EventKind::ButtonUp) && !e.synthetic_move;
    if (pressing && e.ev.button > 2) {
        // A wheel step or a button the platform's mice lack is a middle
        // button to anything but a dialog, where it would click a control
        // that the pointer merely rests on.
        Wnd* under = wnd(wnd(g_capture) ? g_capture : window_at(pt));
        if (!under || is_dialog_window(top_level_of(under)))
            return false;
    }
    int button = std::min<int>(e.ev.button, 2);
    UINT msg = WM_MOUSEMOVE;
    if (e.ev.kind == display::EventKind::ButtonDown && !e.synthetic_move) {
        msg = kDown[button];
        g_sync[kButtonVk[button]] |= 0x80;
    } else if (e.ev.kind == display::EventKind::ButtonUp && !e.synthetic_move) {
        msg = kUp[button];
        g_sync[kButtonVk[button]] &= static_cast<uint8_t>(~0x80);
    }
    uint32_t time = e.synthetic_move ? now() : e.ev.time;

    HWND target = wnd(g_capture) ? g_capture : window_at(pt);
    g_under = target;
    Wnd* w = wnd(target);
    if (!w)
        return false;
    int ht = HTCLIENT;
    if (!wnd(g_capture)) {
        if (!takes_input(w)) {
            call_proc(target, WM_SETCURSOR, target, MAKELONG(static_cast<WORD>(HTERROR), msg));
            if (msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN) {
                Wnd* top = top_level_of(w);
                if (HWND dlg = top ? enabled_owned(top->h) : 0)
                    activate(dlg, true, WA_CLICKACTIVE);
            }
            return false;
        }
        // A window that answers HTTRANSPARENT (a group box) lets the
        // windows beneath it have the mouse.
        std::vector<HWND> through;
        for (;;) {
            ht = static_cast<int16_t>(call_proc(target, WM_NCHITTEST, 0, MAKELONG(pt.x, pt.y)));
            if (ht != HTTRANSPARENT || through.size() > 64)
                break;
            through.push_back(target);
            HWND below = window_at(pt, &through);
            if (below == desktop_handle() || !wnd(below))
                break;
            target = below;
        }
        g_under = target;
        if (!(w = wnd(target)))
            return false;
        if (!takes_input(w))
            return false;
    }
    bool press = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
    if (press && !wnd(g_capture)) {
        Wnd* top = top_level_of(w);
        if (top && top->h != active_window() && !top->no_activate) {
            LRESULT r = call_proc(target, WM_MOUSEACTIVATE, top->h, MAKELONG(static_cast<WORD>(ht), msg));
            if (r == MA_ACTIVATE || r == MA_ACTIVATEANDEAT || r == 0)
                activate(top->h, true, WA_CLICKACTIVE);
            if (r == MA_ACTIVATEANDEAT || r == MA_NOACTIVATEANDEAT)
                return false;
            if (!(w = wnd(target)))
                return false;
        }
    }
    call_proc(target, WM_SETCURSOR, target, MAKELONG(static_cast<WORD>(ht), msg));
    if (!(w = wnd(target)))
        return false;
    if (ht == HTERROR || ht == HTNOWHERE)
        return false;
    bool client = ht == HTCLIENT;
    if (press) {
        bool dbl = is_double_click(target, msg, client, time, pt);
        if (dbl && (!client || (w->cls->style & CS_DBLCLKS))) {
            msg = static_cast<UINT>(msg + (WM_LBUTTONDBLCLK - WM_LBUTTONDOWN));
            g_click.armed = false;
        } else {
            g_click = Click{target, msg, client, time, pt, true};
        }
    }
    out = MSG{};
    out.hwnd = target;
    out.time = time;
    out.pt = pt;
    if (client) {
        out.message = msg;
        out.wParam = mouse_keys();
        out.lParam = MAKELONG(pt.x - w->client.left, pt.y - w->client.top);
    } else {
        out.message = static_cast<UINT>(msg - (WM_MOUSEMOVE - WM_NCMOUSEMOVE));
        out.wParam = static_cast<WPARAM>(ht);
        out.lParam = MAKELONG(pt.x, pt.y);
    }
    return true;
}

bool convert(const RawEvent& e, MSG& out)
{
    switch (e.ev.kind) {
    case display::EventKind::KeyDown:
    case display::EventKind::KeyUp: return convert_key(e, out);
    default: return convert_mouse(e, out);
    }
}

bool in_range(UINT m, UINT lo, UINT hi)
{
    return (lo == 0 && hi == 0) || (m >= lo && m <= hi);
}
}  // namespace

POINT cursor_pos()
{
    if (!g_cursor_known) {
        POINT p = display::driver().pointer();
        g_cursor = clamp_to_screen(p.x, p.y);
        g_cursor_known = true;
    }
    return g_cursor;
}

bool next_input(MSG& msg, HWND filter, UINT lo, UINT hi, bool remove)
{
    std::deque<RawEvent>& raw = raw_input();
    while (!g_head_valid) {
        if (raw.empty())
            return false;
        RawEvent e = raw.front();
        raw.pop_front();
        if (convert(e, g_head))
            g_head_valid = true;
    }
    // Input is taken in order: a filter that does not want the next input
    // message gets none.
    if ((filter && g_head.hwnd != filter) || !in_range(g_head.message, lo, hi))
        return false;
    msg = g_head;
    if (remove)
        g_head_valid = false;
    return true;
}

void input_event_pulled(const display::Event& ev)
{
    switch (ev.kind) {
    case display::EventKind::KeyDown: g_async[ev.vk & 0xFF] = true; break;
    case display::EventKind::KeyUp: g_async[ev.vk & 0xFF] = false; break;
    case display::EventKind::ButtonDown: g_async[kButtonVk[std::min<int>(ev.button, 2)]] = true; break;
    case display::EventKind::ButtonUp: g_async[kButtonVk[std::min<int>(ev.button, 2)]] = false; break;
    default: break;
    }
}

static void queue_mouse_move()
{
    std::deque<RawEvent>& raw = raw_input();
    if (!raw.empty() && raw.back().synthetic_move)
        return;
    RawEvent e{};
    e.ev.kind = display::EventKind::Move;
    e.synthetic_move = true;
    raw.push_back(e);
}

void check_window_under_cursor()
{
    HWND now_under = wnd(g_capture) ? g_capture : window_at(cursor_pos());
    if (now_under != g_under) {
        g_under = now_under;
        queue_mouse_move();
    }
}

bool key_down(int vk)
{
    return sync_down(vk);
}

void input_window_gone(HWND h)
{
    if (g_capture == h)
        g_capture = 0;
    if (g_head_valid && g_head.hwnd == h)
        g_head_valid = false;
    if (g_click.hwnd == h)
        g_click.armed = false;
    if (g_under == h)
        g_under = 0;
}

void input_startup()
{
    std::fill(std::begin(g_sync), std::end(g_sync), 0);
    std::fill(std::begin(g_async), std::end(g_async), false);
    g_cursor_known = false;
    g_clipped = false;
    g_capture = 0;
    g_under = 0;
    g_head_valid = false;
    g_click = Click{};
    g_typed = TypedKey{};
}

// ---- character translation ---------------------------------------------------------
// A US keyboard: for each virtual key, the character without and with Shift.
struct KeyChars {
    uint8_t vk;
    char plain, shifted;
};
constexpr KeyChars kKeyChars[] = {
    {'0', '0', ')'},         {'1', '1', '!'},          {'2', '2', '@'},          {'3', '3', '#'},
    {'4', '4', '$'},         {'5', '5', '%'},          {'6', '6', '^'},          {'7', '7', '&'},
    {'8', '8', '*'},         {'9', '9', '('},          {VK_SPACE, ' ', ' '},     {VK_BACK, 8, 8},
    {VK_TAB, 9, 9},          {VK_RETURN, 13, 13},      {VK_ESCAPE, 27, 27},      {VK_OEM_1, ';', ':'},
    {VK_OEM_PLUS, '=', '+'}, {VK_OEM_COMMA, ',', '<'}, {VK_OEM_MINUS, '-', '_'}, {VK_OEM_PERIOD, '.', '>'},
    {VK_OEM_2, '/', '?'},    {VK_OEM_3, '`', '~'},     {VK_OEM_4, '[', '{'},     {VK_OEM_5, '\\', '|'},
    {VK_OEM_6, ']', '}'},    {VK_OEM_7, '\'', '"'},    {VK_MULTIPLY, '*', '*'},  {VK_ADD, '+', '+'},
    {VK_SUBTRACT, '-', '-'}, {VK_DECIMAL, '.', '.'},   {VK_DIVIDE, '/', '/'},
};

int key_to_char(int vk, bool shift, bool caps, bool ctrl)
{
    if (vk >= 'A' && vk <= 'Z') {
        if (ctrl)
            return vk - 'A' + 1;
        return (shift != caps) ? vk : vk - 'A' + 'a';
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        return ctrl ? 0 : '0' + (vk - VK_NUMPAD0);
    for (const KeyChars& k : kKeyChars)
        if (k.vk == vk) {
            if (ctrl && !(vk == VK_SPACE || vk == VK_BACK || vk == VK_TAB || vk == VK_RETURN || vk == VK_ESCAPE))
                return 0;
            return static_cast<uint8_t>(shift ? k.shifted : k.plain);
        }
    return 0;
}
}  // namespace user

using namespace user;

BOOL WINAPI TranslateMessage(const MSG* lpmsg)
{
    if (!lpmsg || (lpmsg->message != WM_KEYDOWN && lpmsg->message != WM_SYSKEYDOWN))
        return FALSE;
    UINT m = lpmsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    // A key from the user's keyboard types what its layout says; the US
    // table below serves drivers that leave it to the platform, and key
    // messages that the program made itself.
    const MSG& t = g_typed.msg;
    if (g_typed.valid && g_typed.ch != display::Event::kCharUnknown && t.message == lpmsg->message &&
        t.wParam == lpmsg->wParam && t.lParam == lpmsg->lParam && t.time == lpmsg->time) {
        if (g_typed.ch < 0)
            return FALSE;
        return PostMessage(lpmsg->hwnd, m, static_cast<WPARAM>(g_typed.ch), lpmsg->lParam);
    }
    int ch = key_to_char(lpmsg->wParam, sync_down(VK_SHIFT), (g_sync[VK_CAPITAL] & 0x01) != 0,
                         sync_down(VK_CONTROL) && !sync_down(VK_MENU));
    if (!ch)
        return FALSE;
    return PostMessage(lpmsg->hwnd, m, static_cast<WPARAM>(ch), lpmsg->lParam);
}

int WINAPI GetKeyState(int vkey)
{
    uint8_t s = g_sync[vkey & 0xFF];
    return static_cast<int16_t>(((s & 0x80) ? 0x8000 : 0) | (s & 0x01));
}

int WINAPI GetAsyncKeyState(int vkey)
{
    return g_async[vkey & 0xFF] ? static_cast<int16_t>(0x8000) : 0;
}

HWND WINAPI SetCapture(HWND hwnd)
{
    HWND old = wnd(g_capture) ? g_capture : 0;
    if (wnd(hwnd))
        g_capture = hwnd;
    return old;
}

void WINAPI ReleaseCapture(void)
{
    if (!g_capture)
        return;
    g_capture = 0;
    check_window_under_cursor();
}

HWND WINAPI GetCapture(void)
{
    return wnd(g_capture) ? g_capture : 0;
}

void WINAPI GetCursorPos(POINT* lppt)
{
    if (lppt)
        *lppt = cursor_pos();
}

void WINAPI SetCursorPos(int x, int y)
{
    cursor_pos();
    g_cursor = clamp_to_screen(x, y);
    display::driver().warp_pointer(g_cursor.x, g_cursor.y);
    queue_mouse_move();
}

void WINAPI ClipCursor(const RECT* lprc)
{
    if (!lprc || rect_empty(*lprc)) {
        g_clipped = false;
        return;
    }
    g_clip = *lprc;
    g_clipped = true;
    POINT p = cursor_pos();
    POINT c = clamp_to_screen(p.x, p.y);
    if (c.x != p.x || c.y != p.y)
        SetCursorPos(c.x, c.y);
}
