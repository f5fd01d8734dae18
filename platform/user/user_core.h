// The window manager's own shared state: what window.cpp, message.cpp,
// input.cpp, focus.cpp, paint.cpp and the other core files of user share.
// Nothing outside the core includes this; other modules use the public API
// and user_internal.h.
//
// Rule that keeps the core safe against re-entry: a window procedure can
// destroy any window, so no Wnd* is held across a SendMessage.  Code looks
// the handle up again after every call that can reach a window procedure.
// A window's private data is different: it is pinned (WndData, shared) by
// every call into the window's procedure and by WndPin, so it outlives the
// window for as long as someone still works with it.
#pragma once
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"
#include "gdi/region.h"
#include "user/user_internal.h"
#include "windows.h"

namespace user {

// ---- extra bytes of classes and windows ---------------------------------------
// The platform keeps them as little-endian words and longs at byte offsets.
// An offset without room for the value reads and writes nothing.
inline bool extra_read(const std::vector<uint8_t>& e, int off, int size, uint32_t& v)
{
    if (off < 0 || static_cast<size_t>(off) + static_cast<size_t>(size) > e.size())
        return false;
    v = 0;
    for (int i = size - 1; i >= 0; --i)
        v = v << 8 | e[static_cast<size_t>(off + i)];
    return true;
}
inline bool extra_write(std::vector<uint8_t>& e, int off, int size, uint32_t v)
{
    if (off < 0 || static_cast<size_t>(off) + static_cast<size_t>(size) > e.size())
        return false;
    for (int i = 0; i < size; ++i, v >>= 8)
        e[static_cast<size_t>(off + i)] = static_cast<uint8_t>(v);
    return true;
}

// ---- classes (class.cpp) ----------------------------------------------------
struct Class {
    std::string name;
    ATOM atom = 0;
    UINT style = 0;
    WNDPROC proc = nullptr;  // as registered: may be an instance thunk
    int cls_extra = 0, wnd_extra = 0;
    HINSTANCE inst = 0;
    HICON icon = 0;
    HCURSOR cursor = 0;
    HBRUSH brush = 0;
    LPCSTR menu_id = nullptr;  // an ordinal, or menu_name's text
    std::string menu_name;
    std::vector<uint8_t> extra;
    bool system = false;  // registered by the platform at start-up
    int windows = 0;      // live windows of the class
};
Class* find_class(LPCSTR name);  // a name (any case) or MAKEINTATOM
void class_startup();
void class_shutdown();

// The shared atom table of class names and registered messages.
ATOM atom_add(const char* name);  // 0 when the table is full

// ---- windows (window.cpp) ---------------------------------------------------
// A window's private data, shared by the window and the pins on it.
struct WndData {
    void* p = nullptr;
    void (*free_fn)(void*) = nullptr;
    bool gone = false;  // the window has been destroyed
    WndData() = default;
    WndData(const WndData&) = delete;
    WndData& operator=(const WndData&) = delete;
    ~WndData()
    {
        if (free_fn && p)
            free_fn(p);
    }
};

struct Wnd {
    HWND h = 0;
    Class* cls = nullptr;
    WNDPROC proc = nullptr;  // may be an instance thunk
    DWORD style = 0, exstyle = 0;
    HINSTANCE inst = 0;
    HWND parent = 0;  // 0 for a top-level window
    HWND owner = 0;   // top-level windows only
    WORD id = 0;      // child windows: the control id
    RECT rect{};      // window rectangle, screen coordinates
    RECT client{};    // client rectangle, screen coordinates
    std::string text;
    std::vector<uint8_t> extra;
    std::vector<HWND> children;  // top of the z-order first

    gdi::Region update;        // client coordinates
    bool erase = false;        // WM_ERASEBKGND due at the next BeginPaint
    bool ncpaint = false;      // WM_NCPAINT due
    bool active_look = false;  // the frame is drawn as active

    HMENU sysmenu = 0;  // the window's own copy, 0 for the standard one
    std::shared_ptr<WndData> data = std::make_shared<WndData>();
    bool created = false;      // WM_NCCREATE answered
    bool dying = false;        // DestroyWindow is under way
    bool no_activate = false;  // a menu popup: never active, never focused
};

Wnd* wnd(HWND h);  // nullptr for 0, a stale or a foreign handle
// SetWindowPos itself, coordinates in the parent's client terms.
bool set_window_pos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags);
// The deepest visible window under a screen point (the desktop when none);
// a disabled child counts as its parent.  Windows in `skip` are looked
// through (they answered HTTRANSPARENT).
HWND window_at(POINT pt, const std::vector<HWND>* skip = nullptr);
Wnd* desktop();
HWND desktop_handle();
std::vector<HWND>& top_windows();  // top-level windows, top of the z-order first

bool visible(const Wnd* w);  // w and all its parents are WS_VISIBLE
bool enabled(const Wnd* w);
Wnd* top_level_of(Wnd* w);                  // the top-level ancestor (w itself for one)
bool is_descendant(HWND h, HWND ancestor);  // h == ancestor counts
POINT client_origin_in_parent(const Wnd* w);

// Moves a top-level window to the top of its band (topmost or not), with its
// owned windows above it; tells the driver.
void bring_to_top(HWND h);
// Tells the driver where the top-level windows are (top first).
void notify_display();
// Calls the window procedure (resolving thunks); 0 for a stale handle.
LRESULT call_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp);

void window_startup();
void window_shutdown();

// ---- frames (nonclient.cpp) -------------------------------------------------
enum class Frame : uint8_t {
    None,
    Border,
    Modal,
    Thick
};
Frame frame_of(DWORD style, DWORD exstyle);
bool has_modal_frame(const Wnd* w);
RECT client_from_window(const RECT& window, DWORD style, DWORD exstyle);
RECT sysmenu_rect(const Wnd* w);  // window coordinates; empty without system menu
// The part of the caption a drag moves the window by (the caption less its
// system-menu box), window coordinates; empty without caption.
RECT drag_rect(const Wnd* w);
int hit_test(const Wnd* w, POINT screen);
void paint_frame(HWND h, bool active);  // the whole non-client area
void move_loop(HWND h, bool by_mouse);  // SC_MOVE

// ---- painting (paint.cpp) ---------------------------------------------------
// Adds a region (screen coordinates) to the update of h; with `children`,
// the children whose area it covers get their part too.
void invalidate_screen(HWND h, const gdi::Region& area, bool erase, bool children);
// What becomes visible when `area` (screen) is uncovered: every window below
// repaints its part of it.
void expose_below(HWND h, const gdi::Region& area);
// Visible region of a window in screen coordinates: its client (or window)
// rectangle clipped by parents, siblings and top-level windows above it.
void visible_region(const Wnd* w, bool client, gdi::Region& out);
// Recomputes the visible regions of the DCs that are out (windows moved).
void refresh_open_dcs();
// The next window needing WM_PAINT among those the filter allows (0: none).
HWND find_paint_window(HWND filter);
void paint_desktop();
// Drops the DCs handed out for a window that is going away.
void forget_window_dcs(HWND h);
void fill_sys(HDC hdc, const RECT& r, int color_index);  // logical coordinates

// ---- messages (message.cpp) -------------------------------------------------
// A hardware event waiting to become a message.
struct RawEvent {
    display::Event ev;
    bool synthetic_move = false;  // the platform's own mouse move
};
std::deque<RawEvent>& raw_input();
// The task was told to end (SIGTERM, the display going away).  From then on
// no dialog is created: a window procedure that reacts to the teardown must
// not leave a new dialog on a screen that nothing covers any more.
bool task_ending();
void message_startup();
void message_shutdown();
// Removes the posted messages of a window that is destroyed.
void drop_window_messages(HWND h);
uint32_t now();  // the driver clock

// ---- input (input.cpp) ------------------------------------------------------
// Turns the next raw event into a message for `msg`; false when the queue
// holds nothing that becomes a message.  The message is kept at the head
// until `remove` is set, so peeking without removing converts only once.
bool next_input(MSG& msg, HWND filter, UINT lo, UINT hi, bool remove);
void input_event_pulled(const display::Event& ev);  // key and button state, pointer
void input_startup();
void input_window_gone(HWND h);
// Queues a mouse move at the cursor when the window under it has changed.
void check_window_under_cursor();
POINT cursor_pos();
bool key_down(int vk);

// ---- activation and focus (focus.cpp) ---------------------------------------
// Activates h (0: none); with `set_focus` the focus moves into it.  False
// when the old active window refused to look inactive.
bool activate(HWND h, bool set_focus, int how = WA_ACTIVE);
// After h (active or holding the focus) is hidden, disabled or destroyed:
// activation and focus go somewhere sensible.
void focus_window_gone(HWND h, bool destroying);
HWND active_window();
HWND focus_window();
void focus_startup();

// ---- timers (timer.cpp) -----------------------------------------------------
// The earliest deadline of the system timers and, with `timers`, of the
// timers the filter lets through (UINT32_MAX: none).
uint32_t next_timer_deadline(HWND filter, bool timers);
// A due timer for the filter as a WM_TIMER; with `remove` it is rescheduled.
bool take_timer(MSG& msg, HWND filter, bool remove);
// Runs due system timers (the caret's blink); they make no messages.
void run_system_timers();
bool is_timer_proc(HWND h, LPARAM proc);
void kill_window_timers(HWND h);
// A timer of the platform itself; `fn` runs when it is due.
void set_system_timer(int id, UINT interval, void (*fn)());
void kill_system_timer(int id);
void timer_startup();

// ---- caret (caret.cpp) ------------------------------------------------------
void caret_hide_for_paint(HWND h);
void caret_show_after_paint(HWND h);
void caret_window_gone(HWND h);

// ---- cursor (cursor.cpp) ----------------------------------------------------
void cursor_startup();

// ---- hooks (hook.cpp) -------------------------------------------------------
void hook_startup();

// ---- menus (menu.cpp) -------------------------------------------------------
void track_system_menu(HWND h, bool by_mouse, char mnemonic);
void menu_window_gone(HWND h);
void menu_startup();

// ---- helpers ----------------------------------------------------------------
inline bool rect_empty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
inline bool in_rect(const RECT& r, POINT p)
{
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}
inline RECT offset_rect(RECT r, int dx, int dy)
{
    r.left = static_cast<int16_t>(r.left + dx);
    r.right = static_cast<int16_t>(r.right + dx);
    r.top = static_cast<int16_t>(r.top + dy);
    r.bottom = static_cast<int16_t>(r.bottom + dy);
    return r;
}
inline RECT make_rect(int l, int t, int r, int b)
{
    return RECT{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r), static_cast<int16_t>(b)};
}
}  // namespace user
