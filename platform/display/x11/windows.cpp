// The x11 driver's windows of its own: each top-level window of the
// platform (the configuration dialog and its boxes) as an X window at its
// screen rectangle, named as the platform names it.
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/x11/driver.h"

namespace display::x11 {
namespace {
// WM_NAME is Latin-1, which lacks the ANSI set's extra characters.
std::string latin1_of_ansi(std::string s)
{
    for (char& c : s)
        if (static_cast<unsigned char>(c) >= 0x80 && static_cast<unsigned char>(c) < 0xA0)
            c = '?';
    return s;
}

}  // namespace

void X11::place(const std::vector<TopWindow>& windows)
{
    if (mode_.host) {
        xcb_flush(c_);
        return;
    }
    for (auto it = shown_.begin(); it != shown_.end();) {
        bool keep = std::any_of(windows.begin(), windows.end(), [&](const TopWindow& t) { return t.id == it->first; });
        if (keep) {
            ++it;
            continue;
        }
        xcb_destroy_window(c_, it->second.xid);
        it = shown_.erase(it);
    }
    bool created = false;
    for (const TopWindow& t : windows) {
        auto it = shown_.find(t.id);
        if (it == shown_.end()) {
            create(t);
            created = true;
        } else {
            update(it->second, t);
        }
    }
    // An owner lower in the list is made after the window it owns.
    for (auto& [id, s] : shown_)
        set_owner(s);
    std::vector<uint16_t> order;
    for (const TopWindow& t : windows)
        order.push_back(t.id);
    if (created || order != order_) {
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            Shown& s = shown_[*it];
            if (!s.mapped) {
                s.mapped = true;
                xcb_map_window(c_, s.xid);
            }
            uint32_t above = XCB_STACK_MODE_ABOVE;
            xcb_configure_window(c_, s.xid, XCB_CONFIG_WINDOW_STACK_MODE, &above);
        }
        // With nobody to hand out the keyboard, it would follow the pointer.
        if (!order.empty() && !window_manager())
            focus_soon_ = shown_[order.front()].xid;
        order_ = order;
    }
    xcb_flush(c_);
}

void X11::warp_pointer(int16_t x, int16_t y)
{
    // A host owns the pointer; forwarded input means the pointer is the
    // user's at the locked screen, as it is for a saver of our own.
    if (mode_.host && mode_.input != InputFrom::Forwarded)
        return;
    int16_t left = mode_.host ? host_x_ : prim_.left, top = mode_.host ? host_y_ : prim_.top;
    xcb_warp_pointer(c_, XCB_NONE, root_, 0, 0, 0, 0, static_cast<int16_t>(x + left), static_cast<int16_t>(y + top));
    xcb_flush(c_);
}

void X11::set_cursor(Cursor c)
{
    cursor_ = c;
    if (mode_.host && mode_.input != InputFrom::Forwarded)
        return;
    xcb_cursor_t cur = cursor_for(c);
    if (mode_.host) {
        xcb_change_window_attributes(c_, mode_.host, XCB_CW_CURSOR, &cur);
        xcb_flush(c_);
        return;
    }
    for (auto& [id, s] : shown_)
        xcb_change_window_attributes(c_, s.xid, XCB_CW_CURSOR, &cur);
    xcb_flush(c_);
}

POINT X11::pointer()
{
    xcb_window_t w = mode_.host ? mode_.host : root_;
    xcb_query_pointer_reply_t* r = xcb_query_pointer_reply(c_, xcb_query_pointer(c_, w), nullptr);
    if (!r)
        return POINT{static_cast<int16_t>(w_ / 2), static_cast<int16_t>(h_ / 2)};
    POINT p =
        mode_.host && mode_.input != InputFrom::Forwarded ? POINT{r->win_x, r->win_y} : to_screen(r->root_x, r->root_y);
    free(r);
    return p;
}

std::vector<RECT> X11::monitors()
{
    std::vector<RECT> out;
    if (mode_.host) {
        out.push_back(RECT{0, 0, w_, h_});
        return out;
    }
    out.push_back(RECT{0, 0, w_, h_});
    for (const RECT& m : monitors_)
        if (!same_rect(m, prim_))
            out.push_back(RECT{static_cast<int16_t>(m.left - prim_.left), static_cast<int16_t>(m.top - prim_.top),
                               static_cast<int16_t>(m.right - prim_.left), static_cast<int16_t>(m.bottom - prim_.top)});
    return out;
}

RECT X11::to_root(const RECT& r) const
{
    return RECT{static_cast<int16_t>(r.left + prim_.left), static_cast<int16_t>(r.top + prim_.top),
                static_cast<int16_t>(r.right + prim_.left), static_cast<int16_t>(r.bottom + prim_.top)};
}

void X11::create(const TopWindow& t)
{
    Shown s;
    s.xid = xcb_generate_id(c_);
    s.top = t;
    RECT r = to_root(t.rect);
    uint16_t w = static_cast<uint16_t>(std::max(1, r.right - r.left));
    uint16_t h = static_cast<uint16_t>(std::max(1, r.bottom - r.top));
    uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    if (mode_.input == InputFrom::Server)
        events |= XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
            XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
    // Black at once, before the first picture arrives.
    uint32_t values[] = {scr_->black_pixel, events, cursor_for(cursor_)};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, s.xid, root_, r.left, r.top, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      scr_->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    set_identity(s.xid);
    // The platform draws its own frames and captions.
    uint32_t motif[5] = {2, 0, 0, 0, 0};
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, s.xid, motif_hints_, motif_hints_, 32, 5, motif);
    set_hints(s);
    set_name(s, t.caption);
    shown_[t.id] = std::move(s);
}

void X11::set_identity(xcb_window_t w)
{
    static const char kClass[] = "quendrik\0quendrik";
    xcb_icccm_set_wm_class(c_, w, sizeof kClass, kClass);
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        xcb_icccm_set_wm_client_machine(c_, w, XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(host)), host);
    if (!ewmh_ready_)
        return;
    xcb_ewmh_set_wm_pid(&ewmh_, w, static_cast<uint32_t>(getpid()));
    // A window manager's close is asked, not done.
    xcb_icccm_set_wm_protocols(c_, w, ewmh_.WM_PROTOCOLS, 1, &wm_delete_);
}

// What a window manager needs to leave the window as the platform made it.
void X11::set_hints(const Shown& s)
{
    RECT r = to_root(s.top.rect);
    // Where the platform put it, not where a window manager would like it.
    xcb_size_hints_t size{};
    xcb_icccm_size_hints_set_position(&size, 1, r.left, r.top);
    xcb_icccm_size_hints_set_size(&size, 1, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
    // The library keeps one of the user's and the program's flags; old
    // window managers read only the program's.
    size.flags |= XCB_ICCCM_SIZE_HINT_P_POSITION | XCB_ICCCM_SIZE_HINT_P_SIZE;
    xcb_icccm_set_wm_normal_hints(c_, s.xid, &size);
    // It takes the keyboard, as every dialog does, and is shown at once.
    xcb_icccm_wm_hints_t wm{};
    xcb_icccm_wm_hints_set_input(&wm, 1);
    xcb_icccm_wm_hints_set_normal(&wm);
    xcb_icccm_set_wm_hints(c_, s.xid, &wm);
    if (!ewmh_ready_)
        return;
    if (s.top.topmost)
        xcb_ewmh_set_wm_state(&ewmh_, s.xid, 1, &ewmh_._NET_WM_STATE_ABOVE);
    // A window with an owner is a modal dialog or a message box above it.
    xcb_atom_t type = s.top.owner ? ewmh_._NET_WM_WINDOW_TYPE_DIALOG : ewmh_._NET_WM_WINDOW_TYPE_NORMAL;
    xcb_ewmh_set_wm_window_type(&ewmh_, s.xid, 1, &type);
}

// A window stays above its owner, and a window manager keeps it there.
void X11::set_owner(Shown& s)
{
    auto owner = shown_.find(s.top.owner);
    xcb_window_t want = s.top.owner && owner != shown_.end() ? owner->second.xid : XCB_NONE;
    if (want == s.transient_for)
        return;
    s.transient_for = want;
    if (want)
        xcb_icccm_set_wm_transient_for(c_, s.xid, want);
    else
        xcb_delete_property(c_, s.xid, XCB_ATOM_WM_TRANSIENT_FOR);
}

void X11::set_name(Shown& s, const std::string& caption)
{
    if (s.mapped && caption == s.name)
        return;
    s.name = caption;
    std::string utf8 = utf8_of_ansi(caption), latin1 = latin1_of_ansi(caption);
    if (ewmh_ready_)
        xcb_ewmh_set_wm_name(&ewmh_, s.xid, static_cast<uint32_t>(utf8.size()), utf8.data());
    xcb_icccm_set_wm_name(c_, s.xid, XCB_ATOM_STRING, 8, static_cast<uint32_t>(latin1.size()), latin1.data());
}

void X11::update(Shown& s, const TopWindow& t)
{
    const RECT o = s.top.rect;
    if (t.caption != s.name)
        set_name(s, t.caption);
    RECT r = to_root(t.rect);
    uint16_t mask = 0;
    uint32_t v[4];
    int n = 0;
    if (o.left != t.rect.left || o.top != t.rect.top) {
        mask |= XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y;
        v[n++] = static_cast<uint32_t>(r.left);
        v[n++] = static_cast<uint32_t>(r.top);
        if (s.asked.size() >= 64)
            s.asked.erase(s.asked.begin());
        s.asked.push_back(POINT{r.left, r.top});
    }
    if (o.right - o.left != t.rect.right - t.rect.left || o.bottom - o.top != t.rect.bottom - t.rect.top) {
        mask |= XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT;
        v[n++] = static_cast<uint32_t>(std::max(1, r.right - r.left));
        v[n++] = static_cast<uint32_t>(std::max(1, r.bottom - r.top));
    }
    if (mask)
        xcb_configure_window(c_, s.xid, mask, v);
    bool moved = !same_rect(o, t.rect);
    s.top = t;
    s.top.caption.clear();
    if (moved)
        refresh(s,
                RECT{0, 0, static_cast<int16_t>(t.rect.right - t.rect.left),
                     static_cast<int16_t>(t.rect.bottom - t.rect.top)});
}

// Shows a part (window coordinates) of a window again from what was
// last shown, when the server keeps a copy; else the platform repaints.
void X11::refresh(Shown& s, const RECT& part)
{
    // Nothing drawn yet: the window's black background is all it shows.
    if (!presented_)
        return;
    if (!shm_ || shm_lags_) {
        push(EventKind::Expose);
        return;
    }
    RECT r{static_cast<int16_t>(part.left + s.top.rect.left), static_cast<int16_t>(part.top + s.top.rect.top),
           static_cast<int16_t>(part.right + s.top.rect.left), static_cast<int16_t>(part.bottom + s.top.rect.top)};
    put(s.xid, scr_->root_depth, s.top.rect, r, shm_, w_);
}

xcb_cursor_t X11::cursor_for(Cursor c)
{
    if (c == Cursor::None)
        return blank_;
    // The core cursor font's shapes: left_ptr, xterm, watch, crosshair, fleur.
    static const uint16_t kShapes[] = {68, 68, 152, 150, 34, 52};
    std::size_t i = static_cast<std::size_t>(c);
    if (i >= std::size(kShapes))
        i = 1;
    if (!font_cursors_[i]) {
        if (!cursor_font_) {
            cursor_font_ = xcb_generate_id(c_);
            xcb_open_font(c_, cursor_font_, 6, "cursor");
        }
        font_cursors_[i] = xcb_generate_id(c_);
        xcb_create_glyph_cursor(c_, font_cursors_[i], cursor_font_, cursor_font_, kShapes[i], kShapes[i] + 1, 0, 0, 0,
                                0xFFFF, 0xFFFF, 0xFFFF);
    }
    return font_cursors_[i];
}

bool X11::window_manager()
{
    if (wm_checked_)
        return wm_;
    wm_checked_ = true;
    xcb_window_t check = XCB_NONE;
    wm_ = ewmh_ready_ &&
        xcb_ewmh_get_supporting_wm_check_reply(&ewmh_, xcb_ewmh_get_supporting_wm_check(&ewmh_, root_), &check,
                                               nullptr) &&
        check != XCB_NONE;
    return wm_;
}

Shown* X11::shown_by_xid(xcb_window_t w)
{
    for (auto& [id, s] : shown_)
        if (s.xid == w)
            return &s;
    return nullptr;
}

void X11::moved_by_manager(const xcb_configure_notify_event_t* c, bool synthetic)
{
    Shown* s = shown_by_xid(c->window);
    if (!s || c->event != c->window)
        return;
    // A reparenting window manager's real notices give positions in its
    // frame; its synthetic ones, and those of windows it left alone,
    // are on the root.
    if (!synthetic && window_manager())
        return;
    if (auto echo =
            std::find_if(s->asked.begin(), s->asked.end(), [&](const POINT& p) { return p.x == c->x && p.y == c->y; });
        echo != s->asked.end()) {
        s->asked.erase(s->asked.begin(), echo + 1);
        return;
    }
    s->asked.clear();
    int16_t x = static_cast<int16_t>(c->x - prim_.left), y = static_cast<int16_t>(c->y - prim_.top);
    if (x == s->top.rect.left && y == s->top.rect.top)
        return;
    RECT& r = s->top.rect;
    r.right = static_cast<int16_t>(r.right - r.left + x);
    r.bottom = static_cast<int16_t>(r.bottom - r.top + y);
    r.left = x;
    r.top = y;
    push(EventKind::WindowMoved);
    pending_.back().window = s->top.id;
    pending_.back().x = x;
    pending_.back().y = y;
}

}  // namespace display::x11
