#include "guardian/cover.h"

#include <X11/Xauth.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <xcb/randr.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcbext.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace guardian {
namespace {
template <class T> struct FreeReply {
    void operator()(T* p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply<T>>;

// What the covers listen to: their own structure (so that what others do
// to them is undone), windows others put inside them, and being obscured.
// Input comes through the grabs on the root while they are held (the
// server then reports it to the root only); a saver without protection
// that could not have them still gets what reaches its covers.
constexpr uint32_t kCoverEvents = XCB_EVENT_MASK_VISIBILITY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
    XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE |
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;
constexpr uint16_t kPointerEvents =
    XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION;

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

// Where DISPLAY leads: a local socket for ":N" and "unix:N", TCP for
// "host:N".
struct Place {
    bool local = true;
    std::string host;
    int number = 0;
    int screen = 0;
};

bool parse_display(Place& p)
{
    char* host = nullptr;
    int number = 0, screen = 0;
    if (!xcb_parse_display(nullptr, &host, &number, &screen))
        return false;
    p.host = host ? host : "";
    std::free(host);
    p.number = number;
    p.screen = screen;
    p.local = p.host.empty() || p.host == "unix";
    return true;
}

// A stream socket to the server, or -1 with errno set.
int open_socket(const Place& p)
{
    if (p.local) {
        std::string path = "/tmp/.X11-unix/X" + std::to_string(p.number);
        // The abstract name first, as libxcb tries it, then the file.
        for (int abstract = 1; abstract >= 0; --abstract) {
            int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return -1;
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            std::memcpy(a.sun_path + abstract, path.c_str(), path.size());
            socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract + path.size());
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), len) == 0)
                return fd;
            int e = errno;
            close(fd);
            errno = e;
        }
        return -1;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    std::string port = std::to_string(6000 + p.number);
    if (getaddrinfo(p.host.c_str(), port.c_str(), &hints, &list) != 0) {
        errno = EHOSTUNREACH;
        return -1;
    }
    int fd = -1, e = ECONNREFUSED;
    for (addrinfo* a = list; a; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        if (connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            break;
        e = errno;
        close(fd);
        fd = -1;
    }
    freeaddrinfo(list);
    if (fd < 0)
        errno = e;
    return fd;
}

bool write_all(int fd, const std::string& s)
{
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads exactly `n` bytes within `ms` in all; false on end, error or time.
bool read_all(int fd, uint8_t* out, std::size_t n, int ms)
{
    std::size_t done = 0;
    while (done < n) {
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, ms);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        ssize_t got = recv(fd, out + done, n - done, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::string padded(const std::string& s)
{
    std::string out = s;
    out.resize((s.size() + 3) & ~std::size_t{3}, '\0');
    return out;
}

// The colour's pixel in the root's visual, for a true-colour visual; the
// visual's masks say where each channel lies.
uint32_t true_colour(const xcb_screen_t* screen, uint8_t r, uint8_t g, uint8_t b)
{
    for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d))
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen->root_visual)
                continue;
            auto place = [](uint32_t mask, uint8_t value) {
                if (!mask)
                    return 0u;
                unsigned shift = 0;
                while (!(mask & 1)) {
                    mask >>= 1;
                    ++shift;
                }
                return ((static_cast<uint32_t>(value) * mask / 255) & mask) << shift;
            };
            return place(v.data->red_mask, r) | place(v.data->green_mask, g) | place(v.data->blue_mask, b);
        }
    return screen->white_pixel;
}
}  // namespace

// Whether the areas cover every pixel of `root` between them: each cell of
// the grid their edges make is inside one of them.
bool tiles(const std::vector<Area>& areas, Area root)
{
    std::vector<int> xs{root.x, root.x + root.w}, ys{root.y, root.y + root.h};
    for (const Area& a : areas) {
        xs.push_back(std::clamp<int>(a.x, root.x, root.x + root.w));
        xs.push_back(std::clamp<int>(a.x + a.w, root.x, root.x + root.w));
        ys.push_back(std::clamp<int>(a.y, root.y, root.y + root.h));
        ys.push_back(std::clamp<int>(a.y + a.h, root.y, root.y + root.h));
    }
    std::sort(xs.begin(), xs.end());
    std::sort(ys.begin(), ys.end());
    for (std::size_t i = 0; i + 1 < xs.size(); ++i)
        for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
            if (xs[i] == xs[i + 1] || ys[j] == ys[j + 1])
                continue;
            bool inside = false;
            for (const Area& a : areas)
                if (a.x <= xs[i] && xs[i + 1] <= a.x + a.w && a.y <= ys[j] && ys[j + 1] <= a.y + a.h) {
                    inside = true;
                    break;
                }
            if (!inside)
                return false;
        }
    return true;
}

std::vector<Area> cover_layout(const std::vector<Monitor>& monitors, Area root)
{
    std::vector<Area> out{root};
    std::ptrdiff_t primary = -1;
    auto pick = [&](auto fits) {
        for (std::size_t i = 0; i < monitors.size() && primary < 0; ++i)
            if (monitors[i].shown && fits(monitors[i]))
                primary = static_cast<std::ptrdiff_t>(i);
    };
    pick([](const Monitor& m) { return m.primary; });
    pick([](const Monitor& m) { return m.area.x == 0 && m.area.y == 0; });
    uint64_t largest = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        uint64_t size = uint64_t{monitors[i].area.w} * monitors[i].area.h;
        if (primary < 0 && monitors[i].shown && size > largest) {
            largest = size;
        }
    }
    if (primary < 0 && largest)
        for (std::size_t i = 0; i < monitors.size() && primary < 0; ++i)
            if (monitors[i].shown && uint64_t{monitors[i].area.w} * monitors[i].area.h == largest)
                primary = static_cast<std::ptrdiff_t>(i);
    for (std::size_t i = 0; i < monitors.size(); ++i)
        if (static_cast<std::ptrdiff_t>(i) != primary && monitors[i].area.w && monitors[i].area.h)
            out.push_back(monitors[i].area);
    if (primary >= 0)
        out.push_back(monitors[static_cast<std::size_t>(primary)].area);
    // Monitors' windows that cover the whole root between them already do
    // the root's.
    if (out.size() > 1 && tiles(std::vector<Area>(out.begin() + 1, out.end()), root))
        out.erase(out.begin());
    return out;
}

bool Cover::connect(std::string& why)
{
    disconnect();
    if (auth_ == Auth::Unread) {
        // Read once; a cookie that the server then refuses means xcb's own
        // reading (another kind of authorization) is used instead.
        Place p;
        auth_ = Auth::None;
        if (parse_display(p)) {
            char host[256] = {};
            std::string address = p.local ? (gethostname(host, sizeof host - 1) == 0 ? host : "") : p.host;
            std::string number = std::to_string(p.number);
            char name[] = "MIT-MAGIC-COOKIE-1";
            char* names[] = {name};
            int lengths[] = {static_cast<int>(sizeof name - 1)};
            // FamilyLocal is 256; a TCP display is left to xcb's own reading.
            if (p.local)
                if (Xauth* a = XauGetBestAuthByAddr(256, static_cast<unsigned short>(address.size()), address.c_str(),
                                                    static_cast<unsigned short>(number.size()), number.c_str(), 1,
                                                    names, lengths)) {
                    auth_ = Auth::Cookie;
                    auth_name_.assign(a->name, a->name_length);
                    auth_data_.assign(a->data, a->data_length);
                    XauDisposeAuth(a);
                }
            if (!p.local)
                auth_ = Auth::Default;
        }
        if (connect_once(why))
            return true;
        if (auth_ == Auth::Default)
            return false;
        auth_ = Auth::Default;
    }
    return connect_once(why);
}

bool Cover::connect_once(std::string& why)
{
    int screen_no = 0;
    xcb_connection_t* c = nullptr;
    if (auth_ == Auth::Default) {
        c = xcb_connect(nullptr, &screen_no);
    } else {
        xcb_auth_info_t info{};
        info.namelen = static_cast<int>(auth_name_.size());
        info.name = auth_name_.data();
        info.datalen = static_cast<int>(auth_data_.size());
        info.data = auth_data_.data();
        c = xcb_connect_to_display_with_auth_info(nullptr, &info, &screen_no);
    }
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        const char* d = std::getenv("DISPLAY");
        why = std::string("cannot open the display ") + (d ? d : "(DISPLAY is not set)");
        return false;
    }
    conn_ = c;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_no && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        why = "the display has no such screen";
        disconnect();
        return false;
    }
    screen_ = it.data;
    xcb_intern_atom_cookie_t* conventions = xcb_ewmh_init_atoms(c, &ewmh_);
    ewmh_ready_ = conventions && xcb_ewmh_init_atoms_replies(&ewmh_, conventions, nullptr);

    // Every window of the root's that appears, moves or is restacked may
    // stand above the covers; a root of another size means the monitors
    // changed.
    uint32_t root_events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, screen_->root, XCB_CW_EVENT_MASK, &root_events);

    const xcb_query_extension_reply_t* rr = xcb_get_extension_data(c, &xcb_randr_id);
    randr_ = false;
    if (rr && rr->present) {
        Reply<xcb_randr_query_version_reply_t> v(
            xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
        if (v && (v->major_version > 1 || v->minor_version >= 5)) {
            randr_ = true;
            randr_event_ = rr->first_event;
            xcb_randr_select_input(c, screen_->root,
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                       XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
        }
    }

    use_keyboard_extension(c);
    red_pixel_ = red_pixel();

    // The pointer is hidden over the covers: a cursor of one transparent
    // pixel, made from a bitmap, so that no cursor font is needed.
    xcb_pixmap_t bits = xcb_generate_id(c);
    xcb_create_pixmap(c, 1, bits, screen_->root, 1, 1);
    blank_ = xcb_generate_id(c);
    xcb_create_cursor(c, blank_, bits, bits, 0, 0, 0, 0, 0, 0, 0, 0);
    xcb_free_pixmap(c, bits);
    xcb_flush(c);
    return true;
}

uint32_t Cover::red_pixel()
{
    Reply<xcb_alloc_color_reply_t> r(
        xcb_alloc_color_reply(conn_, xcb_alloc_color(conn_, screen_->default_colormap, 0xFFFF, 0, 0), nullptr));
    return r ? r->pixel : true_colour(screen_, 255, 0, 0);
}

Cover::Reach Cover::reach(std::string& why)
{
    Place p;
    if (!parse_display(p)) {
        why = "DISPLAY names no display";
        return Reach::Gone;
    }
    int fd = open_socket(p);
    if (fd < 0) {
        why = std::string("its socket does not answer: ") + std::strerror(errno);
        return Reach::Gone;
    }
    // The opening of a connection, little-endian, protocol 11.0, with the
    // authorization the lock reads at its start.
    std::string name = auth_ == Auth::Cookie ? auth_name_ : "", data = auth_ == Auth::Cookie ? auth_data_ : "";
    std::string hello(12, '\0');
    hello[0] = 'l';
    hello[2] = 11;
    hello[6] = static_cast<char>(name.size());
    hello[7] = static_cast<char>(name.size() >> 8);
    hello[8] = static_cast<char>(data.size());
    hello[9] = static_cast<char>(data.size() >> 8);
    hello += padded(name) + padded(data);
    uint8_t head[8];
    Reach r = Reach::Answers;
    // A server too busy to answer within a second still lives.
    if (write_all(fd, hello) && read_all(fd, head, sizeof head, 1000) && head[0] == 0) {
        std::size_t extra = static_cast<std::size_t>(head[6] | head[7] << 8) * 4;
        std::string reason(extra, '\0');
        if (read_all(fd, reinterpret_cast<uint8_t*>(reason.data()), extra, 1000))
            reason.resize(std::min<std::size_t>(head[1], extra));
        else
            reason.clear();
        // The server answers a connection it has no slot for with this
        // text; any other refusal is of the authorization.
        if (reason.find("aximum number of clients") != std::string::npos) {
            r = Reach::Full;
        } else {
            why = "it refuses the connection" + (reason.empty() ? std::string() : ": " + reason);
            r = Reach::Gone;
        }
    }
    close(fd);
    return r;
}

bool Cover::wayland_host()
{
    if (!conn_)
        return false;
    const char name[] = "XWAYLAND";
    Reply<xcb_query_extension_reply_t> r(
        xcb_query_extension_reply(conn_, xcb_query_extension(conn_, sizeof name - 1, name), nullptr));
    return r && r->present;
}

void Cover::disconnect()
{
    std::free(next_);
    next_ = nullptr;
    // Closing the connection is what releases: the server ends the grabs
    // and destroys the windows with it.
    if (ewmh_ready_)
        xcb_ewmh_connection_wipe(&ewmh_);
    ewmh_ready_ = false;
    if (conn_)
        xcb_disconnect(conn_);
    conn_ = nullptr;
    screen_ = nullptr;
    blank_ = 0;
    wins_.clear();
    kbd_ = ptr_ = false;
    red_ = false;
}

bool Cover::broken() const
{
    return conn_ && xcb_connection_has_error(conn_);
}

bool Cover::answers()
{
    if (!conn_)
        return false;
    std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    return !broken();
}

int Cover::fd() const
{
    return conn_ ? xcb_get_file_descriptor(conn_) : -1;
}

Cover::Win* Cover::ours(xcb_window_t w)
{
    for (Win& o : wins_)
        if (o.id == w)
            return &o;
    return nullptr;
}

// Window lists and `xdotool search --pid` find the covers as the saver's.
void Cover::name_window(xcb_window_t w)
{
    static const char cls[] = "quendrik\0quendrik";
    xcb_icccm_set_wm_class(conn_, w, sizeof cls, cls);
    if (!ewmh_ready_)
        return;
    xcb_ewmh_set_wm_pid(&ewmh_, w, static_cast<uint32_t>(getpid()));
    // Nobody manages them, but pagers and tools read what they are.
    xcb_atom_t st[2] = {ewmh_._NET_WM_STATE_ABOVE, ewmh_._NET_WM_STATE_FULLSCREEN};
    xcb_ewmh_set_wm_state(&ewmh_, w, 2, st);
}

xcb_window_t Cover::make_window(const Area& a)
{
    xcb_window_t w = xcb_generate_id(conn_);
    // In the order of the value-mask bits.
    uint32_t values[] = {red_ ? red_pixel_ : screen_->black_pixel, 1, kCoverEvents, blank_};
    xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, screen_->root, a.x, a.y, a.w ? a.w : 1, a.h ? a.h : 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_CURSOR, values);
    name_window(w);
    return w;
}

Area Cover::root_area()
{
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, screen_->root), nullptr));
    if (g)
        return Area{0, 0, g->width, g->height};
    return Area{0, 0, screen_->width_in_pixels, screen_->height_in_pixels};
}

std::vector<Monitor> Cover::monitors()
{
    std::vector<Monitor> out;
    if (!conn_ || !randr_)
        return out;
    Reply<xcb_randr_get_monitors_reply_t> r(
        xcb_randr_get_monitors_reply(conn_, xcb_randr_get_monitors(conn_, screen_->root, 1), nullptr));
    if (!r)
        return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t* m = it.data;
        out.push_back(Monitor{Area{m->x, m->y, m->width, m->height}, m->primary != 0, m->nOutput > 0});
    }
    return out;
}

// A window another client moved, resized or reparented goes back where it
// belongs, on the root.
void Cover::put_back(Win& w)
{
    if (w.adopted)
        xcb_reparent_window(conn_, w.id, screen_->root, w.area.x, w.area.y);
    w.adopted = false;
    uint32_t geo[] = {static_cast<uint32_t>(w.area.x), static_cast<uint32_t>(w.area.y), w.area.w ? w.area.w : 1u,
                      w.area.h ? w.area.h : 1u, 0};
    xcb_configure_window(conn_, w.id,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                             XCB_CONFIG_WINDOW_HEIGHT | XCB_CONFIG_WINDOW_BORDER_WIDTH,
                         geo);
    w.elsewhere = false;
}

void Cover::cover()
{
    if (!conn_)
        return;
    std::vector<Area> want = cover_layout(monitors(), root_area());
    // Each window keeps its place in the list (and so its id) while only its
    // geometry changes: the saver draws into the last one.
    if (wins_.size() > want.size()) {
        // The primary's window stays the primary's.
        Win primary = wins_.back();
        for (std::size_t i = want.size() - 1; i + 1 < wins_.size(); ++i)
            xcb_destroy_window(conn_, wins_[i].id);
        wins_.resize(want.size() - 1);
        wins_.push_back(primary);
    }
    if (wins_.empty())
        wins_.resize(want.size());
    while (wins_.size() < want.size()) {
        // A new window goes below the primary's, which keeps its id.
        wins_.insert(wins_.end() - 1, Win{});
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
        Win& w = wins_[i];
        if (w.id == 0) {
            w = Win{};
            w.area = want[i];
            w.id = make_window(w.area);
        } else if (w.elsewhere || w.adopted || !(w.area == want[i])) {
            w.area = want[i];
            put_back(w);
        }
        xcb_map_window(conn_, w.id);
        if (red_) {
            xcb_change_window_attributes(conn_, w.id, XCB_CW_BACK_PIXEL, &red_pixel_);
            xcb_clear_area(conn_, 0, w.id, 0, 0, 0, 0);
        }
    }
    raise();
}

void Cover::raise()
{
    if (!conn_)
        return;
    // Bottom to top, so the primary ends up above them all.
    uint32_t above = XCB_STACK_MODE_ABOVE;
    for (const Win& w : wins_)
        xcb_configure_window(conn_, w.id, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_flush(conn_);
}

// Whether the covers are the topmost windows of the root, in their order.
bool Cover::on_top()
{
    Reply<xcb_query_tree_reply_t> t(xcb_query_tree_reply(conn_, xcb_query_tree(conn_, screen_->root), nullptr));
    if (!t)
        return false;
    const xcb_window_t* kids = xcb_query_tree_children(t.get());
    int n = xcb_query_tree_children_length(t.get());
    if (n < static_cast<int>(wins_.size()))
        return false;
    const xcb_window_t* top = kids + (n - static_cast<int>(wins_.size()));
    for (std::size_t i = 0; i < wins_.size(); ++i)
        if (top[i] != wins_[i].id)
            return false;
    return true;
}

// The saver draws into its cover and makes no window inside one: any
// window there is another client's, put over the face to look like it, and
// goes at once.  (Any client may destroy any window.)
void Cover::stranger_in(xcb_window_t parent, xcb_window_t w)
{
    if (ours(parent) && !ours(w))
        xcb_destroy_window(conn_, w);
}

bool Cover::grab(bool& refused)
{
    refused = false;
    kbd_ = ptr_ = false;
    if (!conn_)
        return false;
    xcb_window_t root = screen_->root;
    // On the root, which is always viewable: no unmap, reparent or move of a
    // cover makes the server drop them.  Neither reports to its owner, so
    // every key and button comes to the guardian.  The pointer grab shows
    // the cursor of the window under the pointer (a cover's, or the one the
    // saver sets on its cover over a dialog).
    auto kc = xcb_grab_keyboard(conn_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    auto pc = xcb_grab_pointer(conn_, 0, root, kPointerEvents, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE,
                               XCB_NONE, XCB_CURRENT_TIME);
    Reply<xcb_grab_keyboard_reply_t> k(xcb_grab_keyboard_reply(conn_, kc, nullptr));
    Reply<xcb_grab_pointer_reply_t> p(xcb_grab_pointer_reply(conn_, pc, nullptr));
    kbd_ = k && k->status == XCB_GRAB_STATUS_SUCCESS;
    ptr_ = p && p->status == XCB_GRAB_STATUS_SUCCESS;
    refused = (k && (k->status == XCB_GRAB_STATUS_ALREADY_GRABBED || k->status == XCB_GRAB_STATUS_FROZEN)) ||
        (p && (p->status == XCB_GRAB_STATUS_ALREADY_GRABBED || p->status == XCB_GRAB_STATUS_FROZEN));
    return kbd_ && ptr_;
}

void Cover::show_lacking(bool lacking)
{
    if (!conn_)
        return;
    if (lacking != red_) {
        red_ = lacking;
        uint32_t pixel = lacking ? red_pixel_ : screen_->black_pixel;
        for (const Win& w : wins_)
            xcb_change_window_attributes(conn_, w.id, XCB_CW_BACK_PIXEL, &pixel);
    } else if (!lacking) {
        return;
    }
    for (const Win& w : wins_)
        xcb_clear_area(conn_, 0, w.id, 0, 0, 0, 0);
    xcb_flush(conn_);
}

void Cover::pump(const std::function<void(const Input&)>& input)
{
    if (!conn_)
        return;
    // What the answers to put things back bring along (the waits for their
    // replies read the events that came meanwhile into xcb's queue, where
    // no poll of the socket sees them) is handled in further rounds; a
    // flood of events gets a bounded share, and the rest waits in next_.
    for (int round = 0; round < kRounds; ++round)
        if (!pump_round(input))
            return;
}

bool Cover::pump_round(const std::function<void(const Input&)>& input)
{
    bool recover = false, check_stack = false, raise_now = false, any = false;
    xcb_window_t root = screen_->root;
    auto next = [this]() {
        xcb_generic_event_t* ev = next_;
        next_ = nullptr;
        return ev ? ev : xcb_poll_for_event(conn_);
    };
    while (xcb_generic_event_t* ev = next()) {
        any = true;
        uint8_t type = ev->response_type & 0x7F;
        // Another client's XSendEvent: nothing the server saw happen.
        if (ev->response_type & 0x80) {
            std::free(ev);
            continue;
        }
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
                check_stack = true;
            break;
        }
        case XCB_CREATE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_create_notify_event_t*>(ev);
            stranger_in(e->parent, e->window);
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            auto* e = reinterpret_cast<xcb_configure_notify_event_t*>(ev);
            if (e->window == root) {
                recover = true;
            } else if (Win* w = ours(e->window)) {
                // Told both as the window's own and as the root's child.
                if (e->x != w->area.x || e->y != w->area.y || e->width != (w->area.w ? w->area.w : 1) ||
                    e->height != (w->area.h ? w->area.h : 1) || e->border_width != 0) {
                    w->elsewhere = true;
                    recover = true;
                }
                check_stack = true;
            } else if (e->event == root) {
                // Right above one of ours is above the primary's: a window
                // raised to the top names the one that was there.
                if (ours(e->above_sibling))
                    raise_now = true;
                else
                    check_stack = true;
            }
            break;
        }
        case XCB_CIRCULATE_NOTIFY: check_stack = true; break;
        case XCB_MAP_NOTIFY: {
            auto* e = reinterpret_cast<xcb_map_notify_event_t*>(ev);
            if (ours(e->window))
                break;
            // A window is made at the top of its siblings, so one mapped
            // now is above the covers unless it was lowered before.
            if (e->event == root)
                raise_now = true;
            else
                stranger_in(e->event, e->window);
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            auto* e = reinterpret_cast<xcb_reparent_notify_event_t*>(ev);
            if (Win* w = ours(e->window)) {
                w->adopted = e->parent != root;
                recover = recover || w->adopted;
            } else if (e->parent == root) {
                check_stack = true;
            } else {
                stranger_in(e->parent, e->window);
            }
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            // Any client may unmap any window; an unmapped cover shows what
            // lies under it.
            auto* e = reinterpret_cast<xcb_unmap_notify_event_t*>(ev);
            if (ours(e->window))
                recover = true;
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            auto* e = reinterpret_cast<xcb_destroy_notify_event_t*>(ev);
            if (Win* w = ours(e->window)) {
                // Destroyed by someone else: cover() makes a new one in its place.
                w->id = 0;
                recover = true;
            }
            break;
        }
        default:
            if (randr_ &&
                (type == randr_event_ + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randr_event_ + XCB_RANDR_NOTIFY))
                recover = true;
            break;
        }
        std::free(ev);
    }
    if (broken())
        return false;
    if (recover)
        cover();
    else if (raise_now || (check_stack && !on_top()))
        raise();
    xcb_flush(conn_);
    next_ = xcb_poll_for_queued_event(conn_);
    return any && next_;
}

}  // namespace guardian
