#include "guardian/cover.h"

#include <sys/uio.h>
#include <xcb/randr.h>
#include <xcb/xcbext.h>

#include <unistd.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace guardian {
namespace {
template <class T> struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// Events that keep the covers where they must be, and the input that the
// grabs bring.
constexpr uint32_t kCoverEvents = XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
    XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
constexpr uint16_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
uint64_t monotonic_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// The keyboard extension, asked for by name: the guardian needs one request
// of it and none of its library.
xcb_extension_t g_xkb_extension = {"XKEYBOARD", 0};

// A client that has said it knows the keyboard extension gets the keyboard
// group in bits 13 and 14 of every event's state; the saver's keyboard
// translation reads the layout's group there, as it does from its own events.
void use_keyboard_extension(xcb_connection_t* c)
{
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &g_xkb_extension);
    if (!ext || !ext->present)
        return;
    struct {
        uint8_t major_opcode, minor_opcode;
        uint16_t length;
        uint16_t wanted_major, wanted_minor;
    } request = {0, 0, 0, 1, 0};  // XkbUseExtension, version 1.0; xcb fills in the header
    static const xcb_protocol_request_t kRequest = {1, &g_xkb_extension, 0, 0};
    iovec parts[4] = {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    unsigned seq = xcb_send_request(c, XCB_REQUEST_CHECKED, parts + 2, &kRequest);
    xcb_generic_error_t* err = nullptr;
    std::free(xcb_wait_for_reply(c, seq, &err));
    std::free(err);
}
}  // namespace

bool Cover::connect(std::string& why)
{
    disconnect();
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        const char* d = std::getenv("DISPLAY");
        why = std::string("cannot open the display ") + (d ? d : "(DISPLAY is not set)");
        return false;
    }
    m_conn = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        why = "the display has no such screen";
        disconnect();
        return false;
    }
    m_screen = it.data;

    // Every window of the root's that appears, moves or is restacked is a
    // reason to raise the covers again; a root of another size means the
    // monitors changed.
    uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_screen->root, XCB_CW_EVENT_MASK, &root_events);

    const xcb_query_extension_reply_t* rr = xcb_get_extension_data(c, &xcb_randr_id);
    m_randr = false;
    if (rr && rr->present) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (v && (v->major_version > 1 || v->minor_version >= 5)) {
            m_randr = true;
            m_randr_event = rr->first_event;
            xcb_randr_select_input(c, m_screen->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }

    use_keyboard_extension(c);

    // The pointer is hidden over the covers: a cursor of one transparent
    // pixel, made from a bitmap, so that no cursor font is needed.
    xcb_pixmap_t bits = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, bits, m_screen->root, 1, 1);
    m_blank = xcb_generate_id(c);
    xcb_create_cursor(c, m_blank, bits, bits, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c, bits);
    xcb_flush(c);
    return true;
}

bool Cover::wayland_host()
{
    if (!m_conn)
        return false;
    const char name[] = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> r(
        xcb_query_extension_reply(m_conn, xcb_query_extension(m_conn, sizeof name - 1, name), nullptr));
    return r && r->present;
}

void Cover::disconnect()
{
    // Closing the connection is what releases: the server ends the grabs
    // and destroys the windows with it.
    if (m_conn)
        xcb_disconnect(m_conn);
    m_conn = nullptr;
    m_screen = nullptr;
    m_blank = 0;
    m_windows.clear();
    m_areas.clear();
    m_grabbed = false;
}

bool Cover::broken() const
{
    return m_conn && xcb_connection_has_error(m_conn);
}

int Cover::fd() const
{
    return m_conn ? xcb_get_file_descriptor(m_conn) : -1;
}

bool Cover::ours(xcb_window_t w) const
{
    for (xcb_window_t o : m_windows)
        if (o == w)
            return true;
    return false;
}

xcb_atom_t Cover::atom(const char* name)
{
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        m_conn, xcb_intern_atom(m_conn, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// Window lists and `xdotool search --pid` find the covers as the saver's.
void Cover::name_window(xcb_window_t w)
{
    static const char cls[] = "quendrik\0quendrik";
    xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof cls, cls);
    if (xcb_atom_t pid_atom = atom("_NET_WM_PID")) {
        uint32_t pid = static_cast<uint32_t>(getpid());
        xcb_change_property(m_conn, XCB_PROP_MODE_REPLACE, w, pid_atom, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
}

xcb_window_t Cover::make_window(const Area& a)
{
    xcb_window_t w = xcb_generate_id(m_conn);
    // In the order of the value-mask bits.
    uint32_t values[] = {m_screen->black_pixel, 1, kCoverEvents, m_blank};
    xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, w, m_screen->root, a.x, a.y, a.w ? a.w : 1, a.h ? a.h : 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    name_window(w);
    return w;
}

std::vector<Area> Cover::monitors()
{
    std::vector<Area> out;
    if (!m_conn)
        return out;
    if (m_randr) {
        Reply<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(m_conn, xcb_randr_get_monitors(m_conn, m_screen->root, 1), nullptr));
        if (r) {
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* m = it.data;
                if (!m->width || !m->height)
                    continue;
                Area a{m->x, m->y, m->width, m->height};
                if (m->primary)
                    out.insert(out.begin(), a);
                else
                    out.push_back(a);
            }
        }
    }
    if (out.empty())
        out.push_back(Area{0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels});
    return out;
}

void Cover::cover()
{
    if (!m_conn)
        return;
    std::vector<Area> want = monitors();
    // The primary window keeps its place (and so its id) when only its
    // geometry changes: the saver draws into it.
    for (std::size_t i = 0; i < want.size(); ++i) {
        if (i < m_windows.size()) {
            if (!(m_areas[i] == want[i])) {
                uint32_t geo[] = {static_cast<uint32_t>(want[i].x), static_cast<uint32_t>(want[i].y), want[i].w,
                                  want[i].h};
                xcb_configure_window(m_conn, m_windows[i],
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                         XCB_CONFIG_WINDOW_HEIGHT,
                                     geo);
                m_areas[i] = want[i];
            }
        } else {
            m_windows.push_back(make_window(want[i]));
            m_areas.push_back(want[i]);
        }
    }
    while (m_windows.size() > want.size()) {
        xcb_destroy_window(m_conn, m_windows.back());
        m_windows.pop_back();
        m_areas.pop_back();
    }
    for (xcb_window_t w : m_windows)
        xcb_map_window(m_conn, w);
    raise();
}

void Cover::raise()
{
    m_raise_waits = false;
    m_raised_at = monotonic_ms();
    if (!m_conn)
        return;
    uint32_t above = XCB_STACK_MODE_ABOVE;
    for (xcb_window_t w : m_windows)
        xcb_configure_window(m_conn, w, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(m_conn);
}

void Cover::raise_soon()
{
    if (monotonic_ms() - m_raised_at >= kRaiseGapMs)
        raise();
    else
        m_raise_waits = true;
}

int Cover::raise_due()
{
    if (!m_raise_waits)
        return -1;
    uint64_t since = monotonic_ms() - m_raised_at;
    if (since >= kRaiseGapMs) {
        raise();
        return -1;
    }
    return static_cast<int>(kRaiseGapMs - since);
}

bool Cover::grab(bool& refused)
{
    refused = false;
    m_grabbed = m_kbd = m_ptr = false;
    if (!m_conn || m_windows.empty())
        return false;
    xcb_window_t w = primary();
    // Neither grab reports to its owner: every key and button comes to the
    // guardian, whichever window lies under the pointer.  The pointer grab
    // shows the cursor of the window under it, so the saver may set the
    // primary window's cursor over its dialogs.
    auto kc = xcb_grab_keyboard(m_conn, 0, w, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    auto pc = xcb_grab_pointer(m_conn, 0, w, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                               XCB_NONE, XCB_CURRENT_TIME);
    Reply<xcb_grab_keyboard_reply_t> k(xcb_grab_keyboard_reply(m_conn, kc, nullptr));
    Reply<xcb_grab_pointer_reply_t> p(xcb_grab_pointer_reply(m_conn, pc, nullptr));
    bool kb = k && k->status == XCB_GRAB_STATUS_SUCCESS;
    bool pt = p && p->status == XCB_GRAB_STATUS_SUCCESS;
    refused = (k && (k->status == XCB_GRAB_STATUS_ALREADY_GRABBED || k->status == XCB_GRAB_STATUS_FROZEN)) ||
        (p && (p->status == XCB_GRAB_STATUS_ALREADY_GRABBED || p->status == XCB_GRAB_STATUS_FROZEN));
    m_kbd = kb;
    m_ptr = pt;
    m_grabbed = kb && pt;
    return m_grabbed;
}

void Cover::pump(const std::function<void(const Input&)>& input)
{
    if (!m_conn)
        return;
    bool restack = false, recover = false, regrab = false;
    while (xcb_generic_event_t* ev = xcb_poll_for_event(m_conn)) {
        uint8_t type = ev->response_type & 0x7F;
        switch (type) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE:
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE:
        case XCB_MOTION_NOTIFY: {
            // The five share one layout.
            auto* e = reinterpret_cast<xcb_key_press_event_t*>(ev);
            input(Input{type, e->detail, e->state, e->time, e->root_x, e->root_y});
            break;
        }
        case XCB_VISIBILITY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_visibility_notify_event_t*>(ev);
            if (e->state != XCB_VISIBILITY_UNOBSCURED)
                restack = true;
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (e->window == m_screen->root)
                recover = true;
            else if (!ours(e->window))
                restack = true;
            break;
        }
        case XCB_MAP_NOTIFY: {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            if (!ours(e->window))
                restack = true;
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // Any client may unmap any window; an unmapped cover shows the
            // desktop and loses the grabs that hang on it.
            auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
            if (ours(e->window))
                recover = regrab = true;
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            if (ours(e->window)) {
                // Destroyed by someone else: forget it, so cover() makes a new one.
                for (std::size_t i = 0; i < m_windows.size(); ++i)
                    if (m_windows[i] == e->window) {
                        m_windows.erase(m_windows.begin() + static_cast<std::ptrdiff_t>(i));
                        m_areas.erase(m_areas.begin() + static_cast<std::ptrdiff_t>(i));
                        break;
                    }
                recover = regrab = true;
            }
            break;
        }
        default:
            if (m_randr &&
                (type == m_randr_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == m_randr_event + XCB_RANDR_NOTIFY))
                recover = true;
            break;
        }
        std::free(ev);
    }
    if (broken())
        return;
    if (recover) {
        cover();
        regrab = true;
    } else if (restack) {
        raise_soon();
    }
    if (regrab) {
        bool refused;
        grab(refused);
    }
}

}  // namespace guardian
