// The lock's screen on a Wayland session: the compositor's session lock
// (ext-session-lock-v1), a lock surface on every output, and the seat's
// input passed on to the saver.  The lock, its surfaces and the connection
// are the guardian's: a compositor keeps a session locked whose locker
// died, and may or may not let a new locker take it over, so the process
// that draws (and may crash) must not be the one that holds them.
//
// The guardian draws nothing.  Every output shows a black buffer of its
// size (zeroed shared memory) until the saver's picture replaces it on the
// largest output (ties to the one announced first), the one that shows the
// platform's screen.  The saver draws into buffers the guardian made and
// handed it, says which rectangles changed, and hands each back; the
// guardian attaches it with those rectangles as damage, commits once the
// compositor asked for the next frame, and gives it back to the saver
// once the compositor released it.
#include <poll.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/wayland/protocols/buffers.h"
#include "display/wayland/protocols/outputs.h"
#include "ext-session-lock-v1-client-protocol.h"
#include "guardian/screen.h"

namespace guardian {
namespace {

// How long the compositor has to say that the session is locked.
constexpr int kLockWaitMs = 5000;
// The buffers a saver draws through.
constexpr unsigned kSaverBuffers = 2;
static_assert(kSaverBuffers <= kMaxBuffers);

constexpr uint64_t kNever = UINT64_MAX;

uint64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void say(const std::string& text)
{
    std::fprintf(stderr, "quendrik: %s\n", text.c_str());
    std::fflush(stderr);
}

class WaylandLock;

// The lock surface of one output.
struct Face {
    WaylandLock* owner = nullptr;
    uint32_t output_name = 0;
    wlc::Output* output = nullptr;
    wl_surface* surface = nullptr;
    ext_session_lock_surface_v1* lock_surface = nullptr;
    int width = 0, height = 0;  // pixels
    int scale = 1;
    bool configured = false;
    bool main = false;  // shows the platform's screen
    std::unique_ptr<wlc::Buffer> black;
};

// A buffer of the saver's, and where it is.
struct Given {
    enum class At : uint8_t {
        Saver,    // the saver may draw into it
        Waiting,  // handed back, waiting for the next frame
        Shown,    // attached and committed, until the compositor releases it
    };
    std::unique_ptr<wlc::Buffer> buffer;
    At at = At::Saver;
};

class WaylandLock final : public Screen {
public:
    explicit WaylandLock(Keeper& keeper) : keeper_(keeper) { }
    ~WaylandLock() override { release(); }
    Found open(bool protecting) override;
    bool take(bool protecting) override;
    void greet() override;
    void saver_gone() override;
    void heard(const Message& m) override;
    int fd() const override { return display_ ? wl_display_get_fd(display_) : -1; }
    bool pending() const override;
    uint64_t wake() const override { return kNever; }
    bool due(uint64_t) override { return true; }
    bool take_events() override;
    bool lives() override { return display_ && wl_display_get_error(display_) == 0; }
    bool offline() const override { return false; }
    void release() override;

    // Listeners' entry points.
    void global(wl_registry* r, uint32_t name, const char* interface, uint32_t version);
    void global_remove(uint32_t name);
    void locked() { locked_ = true; }
    void finished() { finished_ = true; }
    void configure(Face* f, uint32_t serial, uint32_t w, uint32_t h);
    void frame_done();
    void seat_caps(uint32_t caps);
    void keymap(uint32_t format, int fd, uint32_t size);
    void key(uint32_t time, uint32_t key, uint32_t state);
    void modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group);
    void repeat_info(int32_t rate, int32_t delay);
    void pointer_enter(wl_surface* s, wl_fixed_t x, wl_fixed_t y);
    void pointer_motion(uint32_t time, wl_fixed_t x, wl_fixed_t y);
    void button(uint32_t time, uint32_t button, uint32_t state);
    void axis(uint32_t time, uint32_t axis, wl_fixed_t value);

private:
    bool read_events(int timeout_ms);
    bool gone();
    void cover(wlc::Output& o);
    void uncover(wlc::Output& o);
    void show_black(Face& f);
    void choose_main();
    Face* main_face();
    void make_saver_buffers();
    void tell_screen();
    void commit(unsigned index);
    void hand_back_released();
    void tell_key(MessageType type, uint32_t time, uint32_t keycode);
    void tell_keymap();

    Keeper& keeper_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_compositor* compositor_ = nullptr;
    wl_shm* shm_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_keyboard* keyboard_ = nullptr;
    wl_pointer* pointer_ = nullptr;
    ext_session_lock_manager_v1* manager_ = nullptr;
    ext_session_lock_v1* lock_ = nullptr;
    std::unique_ptr<wlc::Outputs> outputs_ = std::make_unique<wlc::Outputs>();
    std::vector<std::unique_ptr<Face>> faces_;
    bool locked_ = false, finished_ = false, said_lost_ = false;

    std::vector<Given> given_;
    int waiting_ = -1;           // the buffer handed back that waits for the next frame
    std::vector<RECT> damage_;   // what the saver said changed on the buffer it draws
    std::vector<RECT> carried_;  // the damage of a waiting buffer that a newer one replaced
    wl_callback* frame_ = nullptr;
    bool saver_drew_ = false;  // the main output shows the saver's picture, not black
    bool saver_told_ = false;  // the saver that runs was told its screen

    int keymap_fd_ = -1;
    uint32_t keymap_size_ = 0;
    // Keys repeat on the client's side on Wayland, as the compositor says.
    int32_t repeat_rate_ = 25, repeat_delay_ = 600;
    Message mods_{};
    wl_surface* pointer_on_ = nullptr;
};

// ---- listeners ----------------------------------------------------------------

void on_global(void* d, wl_registry* r, uint32_t name, const char* interface, uint32_t version)
{
    static_cast<WaylandLock*>(d)->global(r, name, interface, version);
}
void on_global_remove(void* d, wl_registry*, uint32_t name)
{
    static_cast<WaylandLock*>(d)->global_remove(name);
}
const wl_registry_listener kRegistry = {on_global, on_global_remove};

void on_locked(void* d, ext_session_lock_v1*)
{
    static_cast<WaylandLock*>(d)->locked();
}
void on_finished(void* d, ext_session_lock_v1*)
{
    static_cast<WaylandLock*>(d)->finished();
}
const ext_session_lock_v1_listener kLock = {on_locked, on_finished};

void on_configure(void* d, ext_session_lock_surface_v1*, uint32_t serial, uint32_t w, uint32_t h)
{
    auto* f = static_cast<Face*>(d);
    f->owner->configure(f, serial, w, h);
}
const ext_session_lock_surface_v1_listener kLockSurface = {on_configure};

void on_frame(void* d, wl_callback* cb, uint32_t)
{
    wl_callback_destroy(cb);
    static_cast<WaylandLock*>(d)->frame_done();
}
const wl_callback_listener kFrame = {on_frame};

void on_caps(void* d, wl_seat*, uint32_t caps)
{
    static_cast<WaylandLock*>(d)->seat_caps(caps);
}
void on_seat_name(void*, wl_seat*, const char*) { }
const wl_seat_listener kSeat = {on_caps, on_seat_name};

void on_keymap(void* d, wl_keyboard*, uint32_t format, int fd, uint32_t size)
{
    static_cast<WaylandLock*>(d)->keymap(format, fd, size);
}
void on_kbd_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { }
void on_kbd_leave(void*, wl_keyboard*, uint32_t, wl_surface*) { }
void on_key(void* d, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state)
{
    static_cast<WaylandLock*>(d)->key(time, key, state);
}
void on_mods(void* d, wl_keyboard*, uint32_t, uint32_t dep, uint32_t lat, uint32_t lck, uint32_t group)
{
    static_cast<WaylandLock*>(d)->modifiers(dep, lat, lck, group);
}
void on_repeat(void* d, wl_keyboard*, int32_t rate, int32_t delay)
{
    static_cast<WaylandLock*>(d)->repeat_info(rate, delay);
}
const wl_keyboard_listener kKeyboard = {on_keymap, on_kbd_enter, on_kbd_leave, on_key, on_mods, on_repeat};

void on_ptr_enter(void* d, wl_pointer* p, uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y)
{
    // No pointer shows over the lock, as over the covers on X.
    wl_pointer_set_cursor(p, serial, nullptr, 0, 0);
    static_cast<WaylandLock*>(d)->pointer_enter(s, x, y);
}
void on_ptr_leave(void* d, wl_pointer*, uint32_t, wl_surface*)
{
    static_cast<WaylandLock*>(d)->pointer_enter(nullptr, 0, 0);
}
void on_motion(void* d, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y)
{
    static_cast<WaylandLock*>(d)->pointer_motion(time, x, y);
}
void on_button(void* d, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state)
{
    static_cast<WaylandLock*>(d)->button(time, button, state);
}
void on_axis(void* d, wl_pointer*, uint32_t time, uint32_t axis, wl_fixed_t value)
{
    static_cast<WaylandLock*>(d)->axis(time, axis, value);
}
void on_ptr_frame(void*, wl_pointer*) { }
void on_axis_source(void*, wl_pointer*, uint32_t) { }
void on_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) { }
void on_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) { }
void on_axis_value120(void*, wl_pointer*, uint32_t, int32_t) { }
const wl_pointer_listener kPointer = {on_ptr_enter, on_ptr_leave,   on_motion,    on_button,        on_axis,
                                      on_ptr_frame, on_axis_source, on_axis_stop, on_axis_discrete, on_axis_value120};

// ---- connecting and locking ---------------------------------------------------------

void WaylandLock::global(wl_registry* r, uint32_t name, const char* interface, uint32_t version)
{
    std::string i = interface;
    if (i == wl_compositor_interface.name) {
        compositor_ = static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
    } else if (i == wl_shm_interface.name) {
        shm_ = static_cast<wl_shm*>(wl_registry_bind(r, name, &wl_shm_interface, 1));
    } else if (i == wl_seat_interface.name && !seat_) {
        seat_ = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, std::min<uint32_t>(version, 5)));
        wl_seat_add_listener(seat_, &kSeat, this);
    } else if (i == ext_session_lock_manager_v1_interface.name) {
        manager_ = static_cast<ext_session_lock_manager_v1*>(
            wl_registry_bind(r, name, &ext_session_lock_manager_v1_interface, 1));
    } else {
        outputs_->offer(r, name, interface, version);
    }
}

void WaylandLock::global_remove(uint32_t name)
{
    outputs_->remove(name);
}

Screen::Found WaylandLock::open(bool)
{
    // A compositor that does not answer leaves the X display, if there is
    // one, to say what it can do (it refuses to lock a Wayland session).
    display_ = wl_display_connect(nullptr);
    if (!display_)
        return Found::Elsewhere;
    outputs_->on_done = [this](wlc::Output& o) { cover(o); };
    outputs_->on_removed = [this](wlc::Output& o) { uncover(o); };
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // The globals, then what the outputs and the seat say of themselves.
    if (wl_display_roundtrip(display_) < 0 || wl_display_roundtrip(display_) < 0) {
        say("the Wayland compositor broke the connection; the screen is not locked");
        return Found::Refused;
    }
    if (!manager_) {
        // The older way (a layer surface and wlr-input-inhibitor) fails
        // open: a locker that dies shows the desktop again.
        say("the Wayland compositor offers no ext-session-lock-v1, so the session cannot be locked");
        return Found::Refused;
    }
    if (!compositor_ || !shm_) {
        say("the Wayland compositor offers no wl_compositor or wl_shm; the screen is not locked");
        return Found::Refused;
    }
    return Found::Here;
}

bool WaylandLock::take(bool)
{
    lock_ = ext_session_lock_manager_v1_lock(manager_);
    ext_session_lock_v1_add_listener(lock_, &kLock, this);
    for (const auto& o : outputs_->list())
        if (o->done)
            cover(*o);
    uint64_t give_up = now_ms() + kLockWaitMs;
    while (!locked_ && !finished_) {
        uint64_t now = now_ms();
        if (now >= give_up) {
            say("the Wayland compositor did not lock the session within 5 s; the screen is not locked");
            return false;
        }
        if (!read_events(static_cast<int>(give_up - now)))
            return false;
    }
    if (finished_) {
        say("the Wayland compositor refused the lock (another locker may hold it); the screen is not locked by "
            "this saver");
        return false;
    }
    if (keeper_.saver_runs() && !saver_told_)
        tell_screen();
    wl_display_flush(display_);
    keeper_.covered();
    return true;
}

// Reads and handles what the compositor sent, waiting at most this long
// for it; false once the connection is lost.
bool WaylandLock::read_events(int timeout_ms)
{
    while (wl_display_prepare_read(display_) != 0)
        wl_display_dispatch_pending(display_);
    if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
        wl_display_cancel_read(display_);
        return !gone();
    }
    pollfd p{wl_display_get_fd(display_), POLLIN, 0};
    int r = poll(&p, 1, timeout_ms);
    if (r > 0)
        wl_display_read_events(display_);
    else
        wl_display_cancel_read(display_);
    wl_display_dispatch_pending(display_);
    return !gone();
}

bool WaylandLock::gone()
{
    if (wl_display_get_error(display_) == 0)
        return false;
    if (!said_lost_)
        say("lost the connection to the Wayland compositor");
    said_lost_ = true;
    return true;
}

bool WaylandLock::pending() const
{
    // Requests made since the last read go out before the guardian sleeps.
    if (display_)
        wl_display_flush(display_);
    return false;
}

bool WaylandLock::take_events()
{
    if (!read_events(0))
        return false;
    if (finished_) {
        say("the Wayland compositor ended the lock; the screen is not locked any more");
        return false;
    }
    hand_back_released();
    wl_display_flush(display_);
    return true;
}

void WaylandLock::release()
{
    if (!display_)
        return;
    given_.clear();
    if (frame_)
        wl_callback_destroy(frame_);
    frame_ = nullptr;
    for (auto& f : faces_) {
        if (f->lock_surface)
            ext_session_lock_surface_v1_destroy(f->lock_surface);
        if (f->surface)
            wl_surface_destroy(f->surface);
    }
    faces_.clear();
    if (lock_) {
        if (locked_ && !finished_)
            ext_session_lock_v1_unlock_and_destroy(lock_);
        else
            ext_session_lock_v1_destroy(lock_);
        lock_ = nullptr;
    }
    // The unlock reaches the compositor before the connection closes.
    wl_display_roundtrip(display_);
    if (keymap_fd_ >= 0)
        close(keymap_fd_);
    keymap_fd_ = -1;
    // Every proxy goes before the connection does.
    outputs_.reset();
    // release where the seat's version has it, else only the proxy goes.
    if (keyboard_)
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(keyboard_)) >= 3 ? wl_keyboard_release(keyboard_)
                                                                          : wl_keyboard_destroy(keyboard_);
    if (pointer_)
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(pointer_)) >= 3 ? wl_pointer_release(pointer_)
                                                                         : wl_pointer_destroy(pointer_);
    if (seat_)
        wl_proxy_get_version(reinterpret_cast<wl_proxy*>(seat_)) >= 5 ? wl_seat_release(seat_) : wl_seat_destroy(seat_);
    keyboard_ = nullptr;
    pointer_ = nullptr;
    seat_ = nullptr;
    if (manager_)
        ext_session_lock_manager_v1_destroy(manager_);
    manager_ = nullptr;
    if (shm_)
        wl_shm_destroy(shm_);
    shm_ = nullptr;
    if (compositor_)
        wl_compositor_destroy(compositor_);
    compositor_ = nullptr;
    if (registry_)
        wl_registry_destroy(registry_);
    registry_ = nullptr;
    wl_display_disconnect(display_);
    display_ = nullptr;
}

// ---- the surfaces -----------------------------------------------------------------

void WaylandLock::cover(wlc::Output& o)
{
    if (!lock_ || finished_)
        return;
    for (auto& f : faces_)
        if (f->output_name == o.name) {
            // Its mode or scale changed: the compositor configures the
            // surface again, and the main output may be another.
            f->scale = std::max(1, o.scale);
            return;
        }
    auto f = std::make_unique<Face>();
    f->output_name = o.name;
    f->output = &o;
    f->scale = std::max(1, o.scale);
    f->surface = wl_compositor_create_surface(compositor_);
    f->lock_surface = ext_session_lock_v1_get_lock_surface(lock_, f->surface, o.output);
    f->owner = this;
    ext_session_lock_surface_v1_add_listener(f->lock_surface, &kLockSurface, f.get());
    faces_.push_back(std::move(f));
    wl_display_flush(display_);
}

void WaylandLock::uncover(wlc::Output& o)
{
    for (auto it = faces_.begin(); it != faces_.end(); ++it) {
        Face& f = **it;
        if (f.output_name != o.name)
            continue;
        bool was_main = f.main;
        ext_session_lock_surface_v1_destroy(f.lock_surface);
        wl_surface_destroy(f.surface);
        faces_.erase(it);
        if (was_main)
            choose_main();
        return;
    }
}

void WaylandLock::configure(Face* f, uint32_t serial, uint32_t w, uint32_t h)
{
    ext_session_lock_surface_v1_ack_configure(f->lock_surface, serial);
    int pw = static_cast<int>(w) * f->scale, ph = static_cast<int>(h) * f->scale;
    bool resized = !f->configured || pw != f->width || ph != f->height;
    f->configured = true;
    f->width = pw;
    f->height = ph;
    if (resized || !f->black) {
        f->black = wlc::Buffer::make(shm_, pw, ph);
        wl_surface_set_buffer_scale(f->surface, f->scale);
    }
    if (f->main && resized) {
        // The saver's screen has another size now: the saver that draws
        // on it ends, and the next one fits.
        f->main = false;
        saver_drew_ = false;
    }
    if (!f->main || !saver_drew_)
        show_black(*f);
    choose_main();
}

void WaylandLock::show_black(Face& f)
{
    if (!f.black)
        return;
    wl_surface_attach(f.surface, f.black->wl(), 0, 0);
    wl_surface_damage_buffer(f.surface, 0, 0, f.width, f.height);
    wl_surface_commit(f.surface);
}

Face* WaylandLock::main_face()
{
    for (auto& f : faces_)
        if (f->main)
            return f.get();
    return nullptr;
}

// The platform's screen goes on the largest output, ties to the one the
// compositor announced first; the saver learns of a change and the next
// one draws there.
void WaylandLock::choose_main()
{
    Face* best = nullptr;
    for (const auto& o : outputs_->list()) {
        for (auto& f : faces_) {
            if (f->output_name != o->name || !f->configured)
                continue;
            if (!best || long{f->width} * f->height > long{best->width} * best->height)
                best = f.get();
        }
    }
    Face* now = main_face();
    if (best == now)
        return;
    if (now) {
        now->main = false;
        show_black(*now);
    }
    saver_drew_ = false;
    if (!best)
        return;
    best->main = true;
    // Until the session is locked every output is still being configured:
    // the saver hears of its screen once, when the largest is known.
    if (locked_ && keeper_.saver_runs()) {
        if (saver_told_)
            keeper_.screen_changed();
        tell_screen();
    }
}

void WaylandLock::make_saver_buffers()
{
    given_.clear();
    waiting_ = -1;
    damage_.clear();
    carried_.clear();
    Face* f = main_face();
    if (!f)
        return;
    for (unsigned i = 0; i < kSaverBuffers; ++i) {
        Given g;
        g.buffer = wlc::Buffer::make(shm_, f->width, f->height);
        if (!g.buffer)
            break;
        given_.push_back(std::move(g));
    }
}

// The saver's screen and the buffers to draw it in; a saver that was
// drawing at another size ends when it hears it.
void WaylandLock::tell_screen()
{
    Face* f = main_face();
    if (!f)
        return;
    make_saver_buffers();
    saver_told_ = true;
    Message m;
    m.type = MessageType::Screen;
    m.width = static_cast<uint16_t>(f->width);
    m.height = static_cast<uint16_t>(f->height);
    keeper_.tell(m);
    for (unsigned i = 0; i < given_.size(); ++i) {
        Message b;
        b.type = MessageType::Buffer;
        b.detail = static_cast<uint8_t>(i);
        b.width = m.width;
        b.height = m.height;
        keeper_.tell(b, given_[i].buffer->fd());
    }
}

void WaylandLock::greet()
{
    if (!locked_)
        return;  // take() tells the first saver once the lock stands
    if (keymap_fd_ >= 0) {
        tell_keymap();
        keeper_.tell(mods_);
    }
    tell_screen();
}

void WaylandLock::saver_gone()
{
    // What the saver drew stays on no output: the lock shows black until
    // the next saver draws.
    given_.clear();
    waiting_ = -1;
    damage_.clear();
    carried_.clear();
    saver_drew_ = false;
    saver_told_ = false;
    if (Face* f = main_face())
        show_black(*f);
    if (display_)
        wl_display_flush(display_);
}

// ---- what the saver draws ---------------------------------------------------------------

void WaylandLock::heard(const Message& m)
{
    Face* f = main_face();
    if (!f || m.detail >= given_.size() || given_[m.detail].at != Given::At::Saver)
        return;
    const wlc::Buffer& b = *given_[m.detail].buffer;
    if (m.type == MessageType::Damage) {
        // Clipped to the buffer; past the most a frame may say, the
        // rectangles join into their bounds.
        RECT r = {static_cast<int16_t>(std::clamp<int>(m.x, 0, b.width())),
                  static_cast<int16_t>(std::clamp<int>(m.y, 0, b.height())),
                  static_cast<int16_t>(std::clamp<int>(m.x + m.width, 0, b.width())),
                  static_cast<int16_t>(std::clamp<int>(m.y + m.height, 0, b.height()))};
        if (r.right <= r.left || r.bottom <= r.top)
            return;
        if (damage_.size() < kMaxDamage) {
            damage_.push_back(r);
        } else {
            RECT& u = damage_.back();
            u = RECT{std::min(u.left, r.left), std::min(u.top, r.top), std::max(u.right, r.right),
                     std::max(u.bottom, r.bottom)};
        }
        return;
    }
    if (m.type != MessageType::Commit)
        return;
    if (waiting_ >= 0) {
        // A newer frame replaces the one that still waits: what changed on
        // the older one is on the newer as well, and goes with it; the
        // older goes back to the saver unshown.
        carried_.insert(carried_.end(), damage_.begin(), damage_.end());
        given_[static_cast<unsigned>(waiting_)].at = Given::At::Saver;
        Message back;
        back.type = MessageType::Released;
        back.detail = static_cast<uint8_t>(waiting_);
        keeper_.tell(back);
    } else {
        carried_.insert(carried_.end(), damage_.begin(), damage_.end());
    }
    damage_.clear();
    waiting_ = m.detail;
    given_[m.detail].at = Given::At::Waiting;
    if (!frame_)
        commit(m.detail);
}

void WaylandLock::commit(unsigned index)
{
    Face* f = main_face();
    if (!f || index >= given_.size())
        return;
    Given& g = given_[index];
    wl_surface_attach(f->surface, g.buffer->wl(), 0, 0);
    // The first picture after black, and a picture after one that another
    // buffer showed, change every pixel the saver's damage may not name.
    if (!saver_drew_ || carried_.size() > kMaxDamage) {
        wl_surface_damage_buffer(f->surface, 0, 0, f->width, f->height);
    } else {
        for (const RECT& r : carried_)
            wl_surface_damage_buffer(f->surface, r.left, r.top, r.right - r.left, r.bottom - r.top);
    }
    carried_.clear();
    frame_ = wl_surface_frame(f->surface);
    wl_callback_add_listener(frame_, &kFrame, this);
    wl_surface_commit(f->surface);
    g.buffer->set_busy();
    g.at = Given::At::Shown;
    waiting_ = -1;
    saver_drew_ = true;
    // The buffer that this one replaced on the screen is released by the
    // compositor in its own time (see hand_back_released).
}

void WaylandLock::frame_done()
{
    frame_ = nullptr;
    if (waiting_ >= 0)
        commit(static_cast<unsigned>(waiting_));
}

void WaylandLock::hand_back_released()
{
    for (unsigned i = 0; i < given_.size(); ++i) {
        Given& g = given_[i];
        if (g.at != Given::At::Shown || g.buffer->busy())
            continue;
        g.at = Given::At::Saver;
        Message m;
        m.type = MessageType::Released;
        m.detail = static_cast<uint8_t>(i);
        keeper_.tell(m);
    }
}

// ---- input --------------------------------------------------------------------------

void WaylandLock::seat_caps(uint32_t caps)
{
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_) {
        pointer_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_, &kPointer, this);
    }
}

void WaylandLock::keymap(uint32_t format, int fd, uint32_t size)
{
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    if (keymap_fd_ >= 0)
        close(keymap_fd_);
    keymap_fd_ = fd;
    keymap_size_ = size;
    tell_keymap();
}

void WaylandLock::tell_keymap()
{
    if (keymap_fd_ < 0)
        return;
    Message k;
    k.type = MessageType::Keymap;
    k.window = keymap_size_;
    k.width = static_cast<uint16_t>(std::clamp(repeat_rate_, 0, 1000));
    k.height = static_cast<uint16_t>(std::clamp(repeat_delay_, 0, 10000));
    keeper_.tell(k, keymap_fd_);
}

void WaylandLock::repeat_info(int32_t rate, int32_t delay)
{
    repeat_rate_ = rate;
    repeat_delay_ = delay;
    tell_keymap();
}

void WaylandLock::tell_key(MessageType type, uint32_t time, uint32_t keycode)
{
    Message m;
    m.type = type;
    m.time = time;
    m.window = keycode;
    keeper_.tell(m);
}

void WaylandLock::key(uint32_t time, uint32_t key, uint32_t state)
{
    tell_key(state == WL_KEYBOARD_KEY_STATE_PRESSED ? MessageType::KeyPress : MessageType::KeyRelease, time, key + 8);
}

void WaylandLock::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
    mods_ = Message{};
    mods_.type = MessageType::Modifiers;
    mods_.state = static_cast<uint16_t>(depressed);
    mods_.width = static_cast<uint16_t>(latched);
    mods_.height = static_cast<uint16_t>(locked);
    mods_.detail = static_cast<uint8_t>(group);
    keeper_.tell(mods_);
}

// Positions go to the saver in the pixels of its screen; the pointer over
// another output's surface is nowhere on it.
void WaylandLock::pointer_enter(wl_surface* s, wl_fixed_t x, wl_fixed_t y)
{
    pointer_on_ = s;
    if (s)
        pointer_motion(0, x, y);
}

void WaylandLock::pointer_motion(uint32_t time, wl_fixed_t x, wl_fixed_t y)
{
    Face* f = main_face();
    if (!f || !pointer_on_ || pointer_on_ != f->surface)
        return;
    Message m;
    m.type = MessageType::Motion;
    m.time = time;
    m.x = static_cast<int16_t>(std::clamp(wl_fixed_to_int(x) * f->scale, 0, 32767));
    m.y = static_cast<int16_t>(std::clamp(wl_fixed_to_int(y) * f->scale, 0, 32767));
    keeper_.tell(m);
}

void WaylandLock::button(uint32_t time, uint32_t button, uint32_t state)
{
    // Linux's button codes as X numbers them.
    uint8_t x = 0;
    switch (button) {
    case 0x110: x = 1; break;  // BTN_LEFT
    case 0x111: x = 3; break;  // BTN_RIGHT
    case 0x112: x = 2; break;  // BTN_MIDDLE
    case 0x113: x = 8; break;  // BTN_SIDE
    case 0x114: x = 9; break;  // BTN_EXTRA
    default: return;
    }
    Message m;
    m.type = state == WL_POINTER_BUTTON_STATE_PRESSED ? MessageType::ButtonPress : MessageType::ButtonRelease;
    m.detail = x;
    m.time = time;
    keeper_.tell(m);
}

void WaylandLock::axis(uint32_t time, uint32_t axis, wl_fixed_t value)
{
    // A wheel's step is a press and release of buttons 4 to 7, as X has it.
    if (value == 0)
        return;
    bool vertical = axis == WL_POINTER_AXIS_VERTICAL_SCROLL;
    uint8_t b = vertical ? (value < 0 ? 4 : 5) : (value < 0 ? 6 : 7);
    Message m;
    m.time = time;
    m.detail = b;
    m.type = MessageType::ButtonPress;
    keeper_.tell(m);
    m.type = MessageType::ButtonRelease;
    keeper_.tell(m);
}

}  // namespace

std::unique_ptr<Screen> make_wayland_lock(Keeper& keeper)
{
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const char* driver = std::getenv("QUENDRIK_DRIVER");
    if (!wayland || !*wayland || (driver && *driver && std::strcmp(driver, "wayland") != 0))
        return nullptr;
    return std::make_unique<WaylandLock>(keeper);
}

}  // namespace guardian
