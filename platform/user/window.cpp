// Windows: user's handle table, creation and destruction, the parent/owner
// tree, z-order, position and visibility, window words and text.
//
// Coordinates are kept in screen terms for every window (window and client
// rectangles), so hit testing and clipping need no walk up the tree; moving
// a window offsets its descendants.  Top-level windows form one z-ordered
// list with the topmost band first; children keep their creation order as
// their z-order (the first created is on top), which is also the order in
// which dialog navigation visits them.
#include <algorithm>
#include <cstring>
#include <memory>

#include "kernel/ansi.h"
#include "kernel/far.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "user/dialog_internal.h"
#include "user/user_core.h"

namespace user {
static std::vector<HWND>& siblings_of(const Wnd* w);  // the list w sits in
namespace {

// Handles stay clear of the small numbers and of the top of the range,
// where HWND_TOPMOST (-1) and HWND_NOTOPMOST (-2) lie.
constexpr uint16_t kFirstHandle = 0x0020;
constexpr uint16_t kLastHandle = 0xFF00;

HWND g_desktop = 0;
std::vector<HWND> g_top;
HWND g_first_top = 0;         // the task's first top-level window (the saver window in saver mode)
bool g_first_closed = false;  // the program destroyed it with no quit pending
bool g_tearing_down = false;  // the task is tearing its windows down

// Takes a new window into the table; 0 (and the window deleted) when it is full.
HWND add_window(std::unique_ptr<Wnd>& w)
{
    HWND h = objects().add(Obj::Window, w.get());
    if (h) {
        w->h = h;
        w.release();
    }
    return h;
}

void delete_window(HWND h)
{
    Wnd* w = wnd(h);
    if (!w)
        return;
    objects().remove(h);
    // The data goes now, or when the last call into the window's procedure
    // returns.
    w->data->gone = true;
    delete w;
}

void delete_all_windows()
{
    for (uint16_t h : objects().all(Obj::Window))
        delete_window(h);
}

void remove_from(std::vector<HWND>& list, HWND h)
{
    list.erase(std::remove(list.begin(), list.end(), h), list.end());
}

bool is_topmost(const Wnd* w)
{
    return (w->exstyle & WS_EX_TOPMOST) != 0;
}

// Index at which a window of this band goes when it is put on top.
size_t band_top(bool topmost)
{
    if (topmost)
        return 0;
    size_t i = 0;
    while (i < g_top.size()) {
        Wnd* t = wnd(g_top[i]);
        if (!t || !is_topmost(t))
            break;
        ++i;
    }
    return i;
}

size_t band_bottom(bool topmost)
{
    if (!topmost)
        return g_top.size();
    return band_top(false);
}

void offset_tree(Wnd* w, int dx, int dy)
{
    w->rect = offset_rect(w->rect, dx, dy);
    w->client = offset_rect(w->client, dx, dy);
    for (HWND c : w->children)
        if (Wnd* cw = wnd(c))
            offset_tree(cw, dx, dy);
}

// The region of the screen a window covers while shown.
void window_area(const Wnd* w, gdi::Region& out)
{
    visible_region(w, false, out);
}

size_t index_in_top(HWND h)
{
    return static_cast<size_t>(std::find(g_top.begin(), g_top.end(), h) - g_top.begin());
}

// Owned windows stay above their owner and in its band: those that a move
// of the owner left below it go just above it, in their own order.
// `depth` bounds the walk, as SetWindowWord can make two windows own each
// other.
void keep_owned_above(Wnd* owner, int depth = 0)
{
    if (depth > 16)
        return;
    std::vector<HWND> below;
    const size_t at = index_in_top(owner->h);
    for (size_t i = at + 1; i < g_top.size(); ++i)
        if (Wnd* t = wnd(g_top[i]); t && t->owner == owner->h)
            below.push_back(g_top[i]);
    for (HWND o : below)
        remove_from(g_top, o);
    g_top.insert(g_top.begin() + static_cast<long>(index_in_top(owner->h)), below.begin(), below.end());
    for (HWND t : std::vector<HWND>(g_top))
        if (Wnd* tw = wnd(t); tw && tw->owner == owner->h) {
            if (is_topmost(owner))
                tw->exstyle |= WS_EX_TOPMOST;
            keep_owned_above(tw, depth + 1);
        }
}

void place_in_zorder(Wnd* w, HWND after)
{
    std::vector<HWND>& list = siblings_of(w);
    remove_from(list, w->h);
    if (w->parent) {
        if (after == HWND_BOTTOM) {
            list.push_back(w->h);
            return;
        }
        if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
            list.insert(list.begin(), w->h);
            return;
        }
        auto it = std::find(list.begin(), list.end(), after);
        list.insert(it == list.end() ? list.begin() : it + 1, w->h);
        return;
    }
    if (after == HWND_TOPMOST)
        w->exstyle |= WS_EX_TOPMOST;
    else if (after == HWND_NOTOPMOST)
        w->exstyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
    if (after == HWND_BOTTOM) {
        list.insert(list.begin() + static_cast<long>(band_bottom(is_topmost(w))), w->h);
        return;
    }
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        list.insert(list.begin() + static_cast<long>(band_top(is_topmost(w))), w->h);
        return;
    }
    auto it = std::find(list.begin(), list.end(), after);
    size_t at = it == list.end() ? band_top(is_topmost(w)) : static_cast<size_t>(it - list.begin()) + 1;
    // A window never leaves its band by being put behind another one.
    at = std::clamp(at, band_top(is_topmost(w)), band_bottom(is_topmost(w)));
    list.insert(list.begin() + static_cast<long>(at), w->h);
}

// The z-order of a top-level window, then the rule of owned windows: they
// stay above their owner, so a window is never put below its own owner.
void place_top_level(Wnd* w, HWND after)
{
    place_in_zorder(w, after);
    if (Wnd* owner = wnd(w->owner); owner && index_in_top(w->h) > index_in_top(owner->h)) {
        remove_from(g_top, w->h);
        g_top.insert(g_top.begin() + static_cast<long>(index_in_top(owner->h)), w->h);
        if (is_topmost(owner))
            w->exstyle |= WS_EX_TOPMOST;
    }
    keep_owned_above(w);
}

void free_window(HWND h)
{
    Wnd* w = wnd(h);
    if (!w)
        return;
    if (w->parent) {
        if (Wnd* p = wnd(w->parent))
            remove_from(p->children, h);
    } else {
        remove_from(g_top, h);
    }
    kill_window_timers(h);
    drop_window_messages(h);
    forget_window_dcs(h);
    caret_window_gone(h);
    input_window_gone(h);
    menu_window_gone(h);
    if (w->cls)
        --w->cls->windows;
    delete_window(h);
}

void send_destroy(HWND h)
{
    call_proc(h, WM_DESTROY, 0, 0);
    Wnd* w = wnd(h);
    if (!w)
        return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        if (Wnd* cw = wnd(c)) {
            cw->dying = true;
            send_destroy(c);
        }
}

void send_ncdestroy(HWND h)
{
    Wnd* w = wnd(h);
    if (!w)
        return;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        send_ncdestroy(c);
    call_proc(h, WM_NCDESTROY, 0, 0);
    free_window(h);
}

bool is_dialog_class(const Class* c)
{
    return c && kernel::ansi_same(c->name, kDialogClass);
}

LRESULT desktop_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    return DefWindowProc(h, msg, wp, lp);
}
}  // namespace

kernel::HandleTable<Obj>& objects()
{
    // Never destroyed: what it points at stays reachable to the end, when a
    // task may still hold windows and icons.
    static auto* table = new kernel::HandleTable<Obj>(kFirstHandle, kLastHandle);
    return *table;
}

Wnd* wnd(HWND h)
{
    return static_cast<Wnd*>(objects().get(h, Obj::Window));
}

Wnd* desktop()
{
    return wnd(g_desktop);
}
HWND desktop_handle()
{
    return g_desktop;
}
std::vector<HWND>& top_windows()
{
    return g_top;
}

static std::vector<HWND>& siblings_of(const Wnd* w)
{
    if (w->parent)
        if (Wnd* p = wnd(w->parent))
            return p->children;
    return g_top;
}

bool visible(const Wnd* w)
{
    while (w) {
        if (!(w->style & WS_VISIBLE))
            return false;
        if (!w->parent)
            return true;
        w = wnd(w->parent);
    }
    return false;
}

bool enabled(const Wnd* w)
{
    return w && !(w->style & WS_DISABLED);
}

Wnd* top_level_of(Wnd* w)
{
    while (w && w->parent)
        w = wnd(w->parent);
    return w;
}

bool is_descendant(HWND h, HWND ancestor)
{
    for (Wnd* w = wnd(h); w; w = wnd(w->parent))
        if (w->h == ancestor)
            return true;
    return false;
}

POINT client_origin_in_parent(const Wnd* w)
{
    POINT p{w->client.left, w->client.top};
    if (Wnd* parent = wnd(w->parent)) {
        p.x = static_cast<int16_t>(p.x - parent->client.left);
        p.y = static_cast<int16_t>(p.y - parent->client.top);
    }
    return p;
}

LRESULT call_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp)
{
    Wnd* w = wnd(h);
    if (!w || !w->proc)
        return 0;
    auto proc = reinterpret_cast<WNDPROC>(kernel::resolve_proc(reinterpret_cast<FARPROC>(w->proc)));
    if (!proc)
        return 0;
    // The procedure may destroy its own window; its data stays until it returns.
    std::shared_ptr<WndData> pin = w->data;
    return proc(h, msg, wp, lp);
}

void notify_display()
{
    std::vector<display::TopWindow> list;
    int16_t sw = display::driver().width(), sh = display::driver().height();
    for (HWND h : g_top) {
        Wnd* w = wnd(h);
        if (!w || !(w->style & WS_VISIBLE))
            continue;
        // A top-most window over the whole screen is a screen saver's: input
        // must reach nothing beneath it.
        bool whole = w->rect.left <= 0 && w->rect.top <= 0 && w->rect.right >= sw && w->rect.bottom >= sh;
        display::TopWindow t{h, w->rect, is_topmost(w), is_topmost(w) && whole};
        t.caption = w->text;
        // A driver keeps it above its owner, and tells a window manager so.
        t.owner = w->owner;
        t.drag = offset_rect(drag_rect(w), w->rect.left, w->rect.top);
        list.push_back(std::move(t));
    }
    display::driver().place(list);
}

void bring_to_top(HWND h)
{
    Wnd* w = wnd(h);
    if (!w || w->parent || h == g_desktop)
        return;
    remove_from(g_top, h);
    g_top.insert(g_top.begin() + static_cast<long>(band_top(is_topmost(w))), h);
    // Owned windows stay above their owner: raise them too, bottom one first
    // so that their order among themselves is kept.
    std::vector<HWND> owned;
    for (HWND t : g_top)
        if (Wnd* tw = wnd(t); tw && tw->owner == h)
            owned.push_back(t);
    for (auto it = owned.rbegin(); it != owned.rend(); ++it)
        bring_to_top(*it);
}

void set_wnd_data(HWND hwnd, void* data, void (*free_fn)(void*))
{
    Wnd* w = wnd(hwnd);
    if (!w) {
        if (free_fn && data)
            free_fn(data);
        return;
    }
    WndData& d = *w->data;
    void* old = d.p;
    void (*old_free)(void*) = d.free_fn;
    d.p = data;
    d.free_fn = free_fn;
    if (old_free && old && old != data)
        old_free(old);
}

void* get_wnd_data(HWND hwnd, void (*free_fn)(void*))
{
    Wnd* w = wnd(hwnd);
    return w && w->data->free_fn == free_fn ? w->data->p : nullptr;
}

bool has_wnd_data(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    return w && w->data->p;
}

WndPin::WndPin(HWND hwnd)
{
    if (Wnd* w = wnd(hwnd))
        data_ = w->data;
}
WndPin::~WndPin() = default;
bool WndPin::alive() const
{
    return data_ && !data_->gone;
}

void window_startup()
{
    delete_all_windows();
    g_top.clear();
    g_first_top = 0;
    g_first_closed = false;
    static const char kDesktopClass[] = "#32769";
    WNDCLASS wc{};
    wc.lpfnWndProc = desktop_proc;
    wc.hbrBackground = COLOR_BACKGROUND + 1;
    wc.lpszClassName = kDesktopClass;
    RegisterClass(&wc);
    Class* c = find_class(kDesktopClass);
    auto w = std::make_unique<Wnd>();
    w->cls = c;
    w->proc = desktop_proc;
    w->style = WS_VISIBLE | WS_CLIPCHILDREN;
    w->created = true;
    w->no_activate = true;  // it takes the mouse where no window is, never activation
    g_desktop = add_window(w);
    if (c && g_desktop) {
        c->system = true;
        ++c->windows;
    }
}

void window_shutdown()
{
    std::vector<HWND> tops = g_top;
    g_tearing_down = true;
    for (HWND h : tops)
        DestroyWindow(h);
    g_tearing_down = false;
    g_first_top = 0;
    delete_all_windows();
    g_top.clear();
    g_desktop = 0;
}

// The desktop's size follows the display, which may start after user.
static void sync_desktop_rect()
{
    if (Wnd* d = desktop()) {
        d->rect = make_rect(0, 0, display::driver().width(), display::driver().height());
        d->client = d->rect;
    }
}

// ---- position, z-order and visibility -----------------------------------------
// SetWindowPos in its phases: fix the flags, ask the window, apply the
// change, repaint what it uncovered and covers, report what happened, and
// activate.  Every phase after one that can reach a window procedure starts
// from the handle again.
namespace {
struct PosChange {
    HWND h = 0;
    UINT flags = 0;
    kernel::FarBlock<WINDOWPOS> wp;  // what is asked, then what was done
    RECT parent_client{};            // screen coordinates
    RECT old_rect{};
    gdi::Region old_area;  // what the window covered before
    bool was_visible = false;
    bool now_visible = false;
    bool moved = false, sized = false;
    bool changed = false;  // anything the screen shows
};

RECT parent_client_of(const Wnd* w)
{
    const Wnd* p = w->parent ? wnd(w->parent) : nullptr;
    return p ? p->client : make_rect(0, 0, 0, 0);
}

// Showing a shown window or hiding a hidden one is no change.
UINT fix_flags(const Wnd* w, UINT flags)
{
    if (flags & SWP_SHOWWINDOW && w->style & WS_VISIBLE)
        flags &= ~static_cast<UINT>(SWP_SHOWWINDOW);
    if (flags & SWP_HIDEWINDOW && !(w->style & WS_VISIBLE))
        flags &= ~static_cast<UINT>(SWP_HIDEWINDOW);
    return flags;
}

// WM_WINDOWPOSCHANGING: the window may change the place, the size and the
// flags asked for.  False when the window did not survive it.
bool ask(PosChange& pc, HWND after, int x, int y, int cx, int cy)
{
    const Wnd* w = wnd(pc.h);
    WINDOWPOS* wp = pc.wp.get();
    RECT parent_client = parent_client_of(w);
    wp->hwnd = pc.h;
    wp->hwndInsertAfter = after;
    wp->x = static_cast<int16_t>(pc.flags & SWP_NOMOVE ? w->rect.left - parent_client.left : x);
    wp->y = static_cast<int16_t>(pc.flags & SWP_NOMOVE ? w->rect.top - parent_client.top : y);
    wp->cx = static_cast<int16_t>(pc.flags & SWP_NOSIZE ? w->rect.right - w->rect.left : std::max(cx, 0));
    wp->cy = static_cast<int16_t>(pc.flags & SWP_NOSIZE ? w->rect.bottom - w->rect.top : std::max(cy, 0));
    wp->flags = pc.flags;
    call_proc(pc.h, WM_WINDOWPOSCHANGING, 0, pc.wp.lparam());
    if (!wnd(pc.h))
        return false;
    pc.flags = wp->flags;
    return true;
}

// Moves and sizes the window (its client area as WM_NCCALCSIZE says), puts
// it in its place in the z-order, shows or hides it.  False when the
// window did not survive WM_NCCALCSIZE.
bool apply(PosChange& pc)
{
    Wnd* w = wnd(pc.h);
    const WINDOWPOS* wp = pc.wp.get();
    pc.was_visible = visible(w);
    window_area(w, pc.old_area);
    pc.old_rect = w->rect;
    pc.parent_client = parent_client_of(w);
    const RECT& pcl = pc.parent_client;
    RECT nr = make_rect(pcl.left + wp->x, pcl.top + wp->y, pcl.left + wp->x + wp->cx, pcl.top + wp->y + wp->cy);
    const RECT& old = pc.old_rect;
    pc.moved = nr.left != old.left || nr.top != old.top;
    pc.sized = (nr.right - nr.left) != (old.right - old.left) || (nr.bottom - nr.top) != (old.bottom - old.top);
    if (pc.moved || pc.sized || pc.flags & SWP_FRAMECHANGED) {
        int dx = nr.left - old.left, dy = nr.top - old.top;
        for (HWND c : w->children)
            if (Wnd* cw = wnd(c))
                offset_tree(cw, dx, dy);
        w->rect = nr;
        w->client = client_from_window(nr, w->style, w->exstyle);
        if (pc.sized || pc.flags & SWP_FRAMECHANGED) {
            // The window procedure may place its client area itself.
            kernel::FarBlock<RECT> r;
            if (r.get()) {
                *r.get() = offset_rect(nr, -pcl.left, -pcl.top);
                call_proc(pc.h, WM_NCCALCSIZE, FALSE, r.lparam());
                if (!(w = wnd(pc.h)))
                    return false;
                w->client = offset_rect(*r.get(), pcl.left, pcl.top);
            }
        }
    }
    if (!(pc.flags & SWP_NOZORDER)) {
        if (w->parent)
            place_in_zorder(w, wp->hwndInsertAfter);
        else
            place_top_level(w, wp->hwndInsertAfter);
    }
    if (pc.flags & SWP_SHOWWINDOW)
        w->style |= WS_VISIBLE;
    if (pc.flags & SWP_HIDEWINDOW)
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    pc.now_visible = visible(w);
    pc.changed = pc.moved || pc.sized || (pc.flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW | SWP_FRAMECHANGED)) ||
        !(pc.flags & SWP_NOZORDER);
    return true;
}

// What the window left is exposed below it; where it is now is painted
// afresh; the driver and the open DCs learn of the new places.
void repaint(const PosChange& pc)
{
    const Wnd* w = wnd(pc.h);
    const UINT flags = pc.flags;
    if (pc.changed && !(flags & SWP_NOREDRAW)) {
        gdi::Region new_area, uncovered;
        window_area(w, new_area);
        if (pc.was_visible) {
            gdi::combine(uncovered, pc.old_area, new_area, gdi::Op::Diff);
            if (!uncovered.empty())
                expose_below(pc.h, uncovered);
        }
        if (pc.now_visible &&
            (pc.moved || pc.sized || flags & (SWP_SHOWWINDOW | SWP_FRAMECHANGED) || !pc.was_visible)) {
            gdi::Region all;
            all.set_rect(w->rect.left, w->rect.top, w->rect.right, w->rect.bottom);
            invalidate_screen(pc.h, all, true, true);
        } else if (pc.now_visible && !(flags & SWP_NOZORDER)) {
            // Raised: what other windows covered becomes visible.
            gdi::Region gained;
            gdi::combine(gained, new_area, pc.old_area, gdi::Op::Diff);
            if (!gained.empty())
                invalidate_screen(pc.h, gained, true, true);
        }
    }
    if (pc.changed) {
        if (!w->parent)
            notify_display();
        refresh_open_dcs();
        check_window_under_cursor();
    }
}

// WM_WINDOWPOSCHANGED: where the window is now, and SWP_NOMOVE and
// SWP_NOSIZE for what did not change, whatever was asked.
void report(PosChange& pc)
{
    const Wnd* w = wnd(pc.h);
    WINDOWPOS* wp = pc.wp.get();
    wp->flags = pc.flags;
    wp->x = static_cast<int16_t>(w->rect.left - pc.parent_client.left);
    wp->y = static_cast<int16_t>(w->rect.top - pc.parent_client.top);
    wp->cx = static_cast<int16_t>(w->rect.right - w->rect.left);
    wp->cy = static_cast<int16_t>(w->rect.bottom - w->rect.top);
    if (!pc.moved)
        wp->flags |= SWP_NOMOVE;
    if (!pc.sized)
        wp->flags |= SWP_NOSIZE;
    call_proc(pc.h, WM_WINDOWPOSCHANGED, 0, pc.wp.lparam());
}

// A hidden window hands activation and focus on; a top-level window that
// was shown or raised without SWP_NOACTIVATE becomes active.
void activate_after(const PosChange& pc)
{
    const Wnd* w = wnd(pc.h);
    if (!w)
        return;
    const UINT flags = pc.flags;
    if (flags & SWP_HIDEWINDOW)
        focus_window_gone(pc.h, false);
    else if (flags & SWP_SHOWWINDOW && !(flags & SWP_NOACTIVATE) && !w->parent && enabled(w))
        activate(pc.h, true);
    else if (!(flags & SWP_NOACTIVATE) && !(flags & SWP_NOZORDER) && !w->parent && pc.now_visible && enabled(w))
        activate(pc.h, true);
}
}  // namespace

// The core of SetWindowPos, MoveWindow and ShowWindow.  Coordinates are in
// the parent's client terms.
bool set_window_pos(HWND h, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    Wnd* w = wnd(h);
    if (!w || h == g_desktop)
        return false;
    PosChange pc;
    if (!pc.wp.get())
        return false;
    pc.h = h;
    pc.flags = fix_flags(w, flags);
    if (!ask(pc, after, x, y, cx, cy) || !apply(pc))
        return false;
    repaint(pc);
    report(pc);
    activate_after(pc);
    return true;
}
}  // namespace user

using namespace user;

// ---- creation and destruction ---------------------------------------------------
HWND WINAPI CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y,
                           int nWidth, int nHeight, HWND hwndParent, HMENU hmenu, HINSTANCE hinst,
                           void* lpvCreateParams)
{
    if (kernel::should_fail(kernel::Fault::CreateWindow))
        return 0;
    Class* c = find_class(lpszClassName);
    if (!c)
        return 0;
    sync_desktop_rect();
    Wnd* parent = nullptr;
    Wnd* owner = nullptr;
    if (dwStyle & WS_CHILD) {
        parent = wnd(hwndParent);
        if (!parent || hwndParent == g_desktop)
            return 0;
    } else if (hwndParent && hwndParent != g_desktop) {
        owner = top_level_of(wnd(hwndParent));
        if (!owner)
            return 0;
    }
    if (!(dwStyle & (WS_CHILD | WS_POPUP)))
        dwStyle |= WS_CLIPSIBLINGS | WS_CAPTION;
    if (owner && owner->exstyle & WS_EX_TOPMOST)
        dwExStyle |= WS_EX_TOPMOST;
    if (is_dialog_class(c) && dwStyle & DS_MODALFRAME)
        dwExStyle |= WS_EX_DLGMODALFRAME;
    // Default placement for overlapped windows: a cascade position and a
    // size of three quarters of the screen.
    int16_t sw = display::driver().width(), sh = display::driver().height();
    if (!parent && x == CW_USEDEFAULT) {
        x = 16;
        y = 16;
    }
    if (!parent && nWidth == CW_USEDEFAULT) {
        nWidth = sw * 3 / 4;
        nHeight = sh * 3 / 4;
    }

    // Everything the window needs before it is in the table, so that
    // running out of memory here leaves nothing made.
    std::unique_ptr<Wnd> nw;
    try {
        nw = std::make_unique<Wnd>();
        nw->extra.assign(static_cast<size_t>(c->wnd_extra), 0);
        if (parent)
            parent->children.reserve(parent->children.size() + 1);
        else
            g_top.reserve(g_top.size() + 1);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    nw->cls = c;
    nw->proc = c->proc;
    nw->style = dwStyle & ~static_cast<DWORD>(WS_VISIBLE);
    nw->exstyle = dwExStyle;
    nw->inst = hinst;
    int px = parent ? parent->client.left : 0, py = parent ? parent->client.top : 0;
    nw->rect = make_rect(px + x, py + y, px + x + std::max(nWidth, 0), py + y + std::max(nHeight, 0));
    nw->client = client_from_window(nw->rect, nw->style, nw->exstyle);
    kernel::FarBlock<CREATESTRUCT> block;
    CREATESTRUCT* cs = block.get();
    if (!cs)
        return 0;
    HWND h = add_window(nw);
    if (!h)
        return 0;
    try {
        Wnd* w = wnd(h);
        if (parent) {
            w->parent = parent->h;
            w->id = hmenu;
            parent->children.push_back(h);
        } else {
            w->owner = owner ? owner->h : 0;
            g_top.insert(g_top.begin() + static_cast<long>(band_top(dwExStyle & WS_EX_TOPMOST)), h);
            if (!g_first_top)
                g_first_top = h;
        }
        ++c->windows;

        cs->lpCreateParams = lpvCreateParams;
        cs->hInstance = hinst;
        cs->hMenu = hmenu;
        cs->hwndParent = hwndParent;
        cs->x = static_cast<int16_t>(x);
        cs->y = static_cast<int16_t>(y);
        cs->cx = static_cast<int16_t>(nWidth);
        cs->cy = static_cast<int16_t>(nHeight);
        cs->style = static_cast<LONG>(dwStyle);
        cs->lpszName = lpszWindowName;
        cs->lpszClass = lpszClassName;
        cs->dwExStyle = dwExStyle;
        LPARAM lcs = block.lparam();

        if (!call_proc(h, WM_NCCREATE, 0, lcs)) {
            send_ncdestroy(h);
            return 0;
        }
        if (!(w = wnd(h)))
            return 0;
        w->created = true;
        {
            kernel::FarBlock<RECT> r;
            if (r.get()) {
                *r.get() = offset_rect(w->rect, -px, -py);
                call_proc(h, WM_NCCALCSIZE, FALSE, r.lparam());
                if ((w = wnd(h)))
                    w->client = offset_rect(*r.get(), px, py);
            }
        }
        if (!wnd(h) || call_proc(h, WM_CREATE, 0, lcs) == -1) {
            DestroyWindow(h);
            return 0;
        }
        if (!(w = wnd(h)))
            return 0;
        POINT org = client_origin_in_parent(w);
        call_proc(h, WM_SIZE, 0, MAKELONG(w->client.right - w->client.left, w->client.bottom - w->client.top));
        if (!(w = wnd(h)))
            return 0;
        call_proc(h, WM_MOVE, 0, MAKELONG(org.x, org.y));
        if (!(w = wnd(h)))
            return 0;
        if (w->parent && !(w->exstyle & WS_EX_NOPARENTNOTIFY))
            call_proc(w->parent, WM_PARENTNOTIFY, WM_CREATE, MAKELONG(h, w->id));
        if (!(w = wnd(h)))
            return 0;
        if (dwStyle & WS_VISIBLE) {
            bool activate_it = !w->parent && !(w->style & WS_DISABLED);
            ShowWindow(h, activate_it ? SW_SHOW : SW_SHOWNA);
        }
        return wnd(h) ? h : 0;
    } catch (const std::bad_alloc&) {
        // What was made of it goes as a destroyed window goes.
        DestroyWindow(h);
        return 0;
    }
}

HWND WINAPI CreateWindow(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, int x, int y, int nWidth,
                         int nHeight, HWND hwndParent, HMENU hmenu, HINSTANCE hinst, void* lpvCreateParams)
{
    return CreateWindowEx(0, lpszClassName, lpszWindowName, dwStyle, x, y, nWidth, nHeight, hwndParent, hmenu, hinst,
                          lpvCreateParams);
}

bool user::first_window_closed_by_program()
{
    return g_first_closed;
}

BOOL WINAPI DestroyWindow(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    if (!w || hwnd == g_desktop || w->dying)
        return FALSE;
    w->dying = true;
    // A guarded saver reports this as its unlock: only the program's own
    // close counts, never a teardown that a quit or the task's end made.
    if (hwnd == g_first_top && !g_tearing_down && !task_ending())
        g_first_closed = true;
    if (w->style & WS_VISIBLE) {
        set_window_pos(hwnd, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        if (!(w = wnd(hwnd)))
            return TRUE;
    }
    focus_window_gone(hwnd, true);
    if (!(w = wnd(hwnd)))
        return TRUE;
    // Owned windows go first, as they cannot outlive their owner.
    if (!w->parent) {
        std::vector<HWND> owned;
        for (HWND t : g_top)
            if (Wnd* tw = wnd(t); tw && tw->owner == hwnd)
                owned.push_back(t);
        for (HWND o : owned)
            DestroyWindow(o);
    }
    if (!(w = wnd(hwnd)))
        return TRUE;
    if (w->parent && !(w->exstyle & WS_EX_NOPARENTNOTIFY))
        call_proc(w->parent, WM_PARENTNOTIFY, WM_DESTROY, MAKELONG(hwnd, w->id));
    send_destroy(hwnd);
    bool top = wnd(hwnd) && !wnd(hwnd)->parent;
    send_ncdestroy(hwnd);
    if (top)
        notify_display();
    check_window_under_cursor();
    return TRUE;
}

// ---- state ---------------------------------------------------------------------
BOOL WINAPI IsWindow(HWND hwnd)
{
    return wnd(hwnd) != nullptr;
}

BOOL WINAPI IsWindowVisible(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    return w && visible(w);
}

BOOL WINAPI IsWindowEnabled(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    return w && enabled(w);
}

BOOL WINAPI IsChild(HWND hwndParent, HWND hwnd)
{
    // A descendant at any depth; a window is no child of itself.
    return hwnd != hwndParent && wnd(hwndParent) && is_descendant(hwnd, hwndParent) ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int nCmdShow)
{
    Wnd* w = wnd(hwnd);
    if (!w || hwnd == g_desktop)
        return FALSE;
    BOOL was = (w->style & WS_VISIBLE) ? TRUE : FALSE;
    if (nCmdShow == SW_HIDE) {
        if (!was)
            return FALSE;
        call_proc(hwnd, WM_SHOWWINDOW, FALSE, 0);
        set_window_pos(hwnd, 0, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return was;
    }
    // This platform has no iconic or zoomed windows: every show command
    // shows the window as it is; the no-activate forms leave activation.
    bool no_activate =
        nCmdShow == SW_SHOWNA || nCmdShow == SW_SHOWNOACTIVATE || nCmdShow == SW_SHOWMINNOACTIVE || w->parent != 0;
    if (was) {
        if (!no_activate && enabled(w))
            activate(hwnd, true);
        return was;
    }
    call_proc(hwnd, WM_SHOWWINDOW, TRUE, 0);
    if (!wnd(hwnd))
        return was;
    set_window_pos(hwnd, 0, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (no_activate ? SWP_NOACTIVATE : 0));
    return was;
}

BOOL WINAPI EnableWindow(HWND hwnd, BOOL fEnable)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return FALSE;
    BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    if (fEnable && was_disabled) {
        w->style &= ~static_cast<DWORD>(WS_DISABLED);
        call_proc(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!fEnable && !was_disabled) {
        w->style |= WS_DISABLED;
        // A disabled window keeps no keyboard focus nor the mouse.
        if (GetCapture() && is_descendant(GetCapture(), hwnd))
            ReleaseCapture();
        if (focus_window() && is_descendant(focus_window(), hwnd))
            SetFocus(0);
        call_proc(hwnd, WM_ENABLE, FALSE, 0);
    }
    return was_disabled;
}

BOOL WINAPI SetWindowPos(HWND hwnd, HWND hwndInsertAfter, int x, int y, int cx, int cy, UINT fuFlags)
{
    return set_window_pos(hwnd, hwndInsertAfter, x, y, cx, cy, fuFlags) ? TRUE : FALSE;
}

void WINAPI MoveWindow(HWND hwnd, int nLeft, int nTop, int nWidth, int nHeight, BOOL fRepaint)
{
    set_window_pos(hwnd, 0, nLeft, nTop, nWidth, nHeight,
                   SWP_NOZORDER | SWP_NOACTIVATE | (fRepaint ? 0 : SWP_NOREDRAW));
}

void WINAPI BringWindowToTop(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return;
    if (w->parent) {
        set_window_pos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        return;
    }
    set_window_pos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (wnd(hwnd)) {
        bring_to_top(hwnd);
        notify_display();
    }
}

// ---- geometry ------------------------------------------------------------------
void WINAPI GetWindowRect(HWND hwnd, RECT* lprc)
{
    Wnd* w = wnd(hwnd);
    if (!lprc)
        return;
    if (hwnd == g_desktop)
        sync_desktop_rect();
    *lprc = w ? w->rect : make_rect(0, 0, 0, 0);
}

void WINAPI GetClientRect(HWND hwnd, RECT* lprc)
{
    Wnd* w = wnd(hwnd);
    if (!lprc)
        return;
    if (hwnd == g_desktop)
        sync_desktop_rect();
    *lprc =
        w ? make_rect(0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top) : make_rect(0, 0, 0, 0);
}

void WINAPI ClientToScreen(HWND hwnd, POINT* lppt)
{
    Wnd* w = wnd(hwnd);
    if (!w || !lppt)
        return;
    lppt->x = static_cast<int16_t>(lppt->x + w->client.left);
    lppt->y = static_cast<int16_t>(lppt->y + w->client.top);
}

void WINAPI ScreenToClient(HWND hwnd, POINT* lppt)
{
    Wnd* w = wnd(hwnd);
    if (!w || !lppt)
        return;
    lppt->x = static_cast<int16_t>(lppt->x - w->client.left);
    lppt->y = static_cast<int16_t>(lppt->y - w->client.top);
}

namespace user {
// The deepest visible window under a screen point: top-level windows by
// z-order, then their children; a disabled child counts as its parent.
HWND window_at(POINT pt, const std::vector<HWND>* skip)
{
    auto skipped = [skip](HWND h) { return skip && std::find(skip->begin(), skip->end(), h) != skip->end(); };
    for (HWND t : g_top) {
        Wnd* w = wnd(t);
        if (!w || !(w->style & WS_VISIBLE) || !in_rect(w->rect, pt) || skipped(t))
            continue;
        for (;;) {
            if (!in_rect(w->client, pt))
                return w->h;
            Wnd* hit = nullptr;
            for (HWND c : w->children) {
                Wnd* cw = wnd(c);
                if (cw && cw->style & WS_VISIBLE && !(cw->style & WS_DISABLED) && in_rect(cw->rect, pt) &&
                    !skipped(c)) {
                    hit = cw;
                    break;
                }
            }
            if (!hit)
                return w->h;
            w = hit;
        }
    }
    return g_desktop;
}
}  // namespace user

HWND WINAPI WindowFromPoint(POINT pt)
{
    HWND h = window_at(pt);
    return h == g_desktop ? 0 : h;
}

// ---- relations -----------------------------------------------------------------
HWND WINAPI GetParent(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    return w->parent ? w->parent : w->owner;
}

HWND WINAPI SetParent(HWND hwndChild, HWND hwndNewParent)
{
    Wnd* w = wnd(hwndChild);
    Wnd* np = hwndNewParent ? wnd(hwndNewParent) : desktop();
    if (!w || !np || hwndChild == g_desktop || is_descendant(hwndNewParent, hwndChild))
        return 0;
    HWND old = w->parent ? w->parent : g_desktop;
    RECT r = w->rect;
    int wx = r.left - (w->parent ? wnd(w->parent)->client.left : 0);
    int wy = r.top - (w->parent ? wnd(w->parent)->client.top : 0);
    bool shown = (w->style & WS_VISIBLE) != 0;
    if (shown)
        ShowWindow(hwndChild, SW_HIDE);
    if (!(w = wnd(hwndChild)) || !(np = hwndNewParent ? wnd(hwndNewParent) : desktop()))
        return 0;
    remove_from(siblings_of(w), hwndChild);
    if (np == desktop()) {
        w->parent = 0;
        w->style &= ~static_cast<DWORD>(WS_CHILD);
        g_top.insert(g_top.begin() + static_cast<long>(band_top(is_topmost(w))), hwndChild);
        offset_tree(w, wx - r.left, wy - r.top);
    } else {
        w->parent = np->h;
        np->children.insert(np->children.begin(), hwndChild);
        offset_tree(w, np->client.left + wx - r.left, np->client.top + wy - r.top);
    }
    if (shown)
        ShowWindow(hwndChild, SW_SHOWNA);
    return old;
}

HWND WINAPI GetWindow(HWND hwnd, UINT fuRel)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    if (fuRel == GW_CHILD) {
        // Top-level windows are the desktop's children, top of the z-order first.
        const std::vector<HWND>& kids = hwnd == g_desktop ? g_top : w->children;
        return kids.empty() ? 0 : kids.front();
    }
    if (fuRel == GW_OWNER)
        return w->parent ? 0 : w->owner;
    if (hwnd == g_desktop)
        return 0;
    std::vector<HWND>& list = siblings_of(w);
    auto it = std::find(list.begin(), list.end(), hwnd);
    if (it == list.end())
        return 0;
    switch (fuRel) {
    case GW_HWNDFIRST: return list.front();
    case GW_HWNDLAST: return list.back();
    case GW_HWNDNEXT: return it + 1 == list.end() ? 0 : *(it + 1);
    case GW_HWNDPREV: return it == list.begin() ? 0 : *(it - 1);
    default: return 0;
    }
}

HWND WINAPI GetDesktopWindow(void)
{
    sync_desktop_rect();
    return g_desktop;
}

// ---- text ------------------------------------------------------------------------
void WINAPI SetWindowText(HWND hwnd, LPCSTR lpsz)
{
    if (!wnd(hwnd))
        return;
    // The text travels as a far pointer, so it is copied into the arena.
    size_t n = lpsz ? std::strlen(lpsz) : 0;
    kernel::FarBlock<char> copy(n + 1);
    if (!copy.get())
        return;
    if (n)
        std::memcpy(copy.get(), lpsz, n);
    SendMessage(hwnd, WM_SETTEXT, 0, copy.lparam());
}

int WINAPI GetWindowText(HWND hwnd, LPSTR lpsz, int cbMax)
{
    if (!wnd(hwnd) || !lpsz || cbMax <= 0)
        return 0;
    int cap = std::min(cbMax, 0x7FFF);
    kernel::FarBlock<char> buf(static_cast<size_t>(cap));
    if (!buf.get())
        return 0;
    int n = static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(cap), buf.lparam()));
    n = std::clamp(n, 0, cap - 1);
    std::memcpy(lpsz, buf.get(), static_cast<size_t>(n));
    lpsz[n] = 0;
    return n;
}

int WINAPI GetWindowTextLength(HWND hwnd)
{
    if (!wnd(hwnd))
        return 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- window words ----------------------------------------------------------------
WORD WINAPI GetWindowWord(HWND hwnd, int nOffset)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    switch (nOffset) {
    case GWW_HINSTANCE: return w->inst;
    case GWW_HWNDPARENT: return w->parent ? w->parent : w->owner;
    case GWW_ID: return w->id;
    default: {
        uint32_t v = 0;
        return extra_read(w->extra, nOffset, 2, v) ? static_cast<WORD>(v) : 0;
    }
    }
}

WORD WINAPI SetWindowWord(HWND hwnd, int nOffset, WORD nVal)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    WORD old = GetWindowWord(hwnd, nOffset);
    switch (nOffset) {
    case GWW_HINSTANCE: w->inst = nVal; break;
    case GWW_ID: w->id = nVal; break;
    case GWW_HWNDPARENT:
        // A top-level window may change its owner; a child keeps its parent
        // (SetParent moves children).
        if (!w->parent && (nVal == 0 || (wnd(nVal) && nVal != hwnd)))
            w->owner = nVal;
        else
            return 0;
        break;
    default:
        if (!extra_write(w->extra, nOffset, 2, nVal))
            return 0;
    }
    return old;
}

LONG WINAPI GetWindowLong(HWND hwnd, int nOffset)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    switch (nOffset) {
    case GWL_WNDPROC: return static_cast<LONG>(reinterpret_cast<uintptr_t>(w->proc));
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exstyle);
    default: {
        uint32_t v = 0;
        return extra_read(w->extra, nOffset, 4, v) ? static_cast<LONG>(v) : 0;
    }
    }
}

LONG WINAPI SetWindowLong(HWND hwnd, int nOffset, LONG nVal)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    LONG old = GetWindowLong(hwnd, nOffset);
    switch (nOffset) {
    case GWL_WNDPROC:
        if (!nVal)
            return 0;
        w->proc = reinterpret_cast<WNDPROC>(static_cast<uintptr_t>(static_cast<uint32_t>(nVal)));
        break;
    case GWL_STYLE: w->style = static_cast<DWORD>(nVal); break;
    case GWL_EXSTYLE: w->exstyle = static_cast<DWORD>(nVal); break;
    default:
        if (!extra_write(w->extra, nOffset, 4, static_cast<uint32_t>(nVal)))
            return 0;
    }
    return old;
}
