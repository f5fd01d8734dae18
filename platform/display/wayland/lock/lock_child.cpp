// The saver under a guardian that holds a Wayland session lock.  The
// guardian owns the lock, its surfaces and the connection to the
// compositor; this driver opens nothing of its own.  It hears from the
// guardian over their socket the size of the screen (the pixels of the
// output the platform's screen goes on), shared-memory buffers of that
// size, the keyboard's keymap, and the input; it copies the changed pixels
// into a buffer the compositor does not hold, says which rectangles
// changed, and hands the buffer back to be shown.
//
// Each buffer keeps what changed on the screen since it last took a
// frame, so a buffer that sat out frames is made good before it is shown;
// what a frame changed since the one before goes to the guardian as the
// damage of the commit.
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>

#include "base/damage.h"
#include "display/drivers.h"
#include "display/xkb/keys.h"
#include "guardian/protocol.h"

namespace display {
namespace {

using guardian::Message;
using guardian::MessageType;

// How long the saver waits for the guardian to hand it its screen.
constexpr int kScreenWaitMs = 5000;
constexpr uint32_t kAliveEveryMs = 1000;

struct Mapped {
    uint32_t* pixels = nullptr;
    std::size_t bytes = 0;
    int width = 0, height = 0;
    bool free = false;  // the saver's to draw into
    base::Damage missed;
};

class WaylandLockChild final : public Driver {
public:
    explicit WaylandLockChild(int fd) : fd_(fd), start_(std::chrono::steady_clock::now()) { }
    ~WaylandLockChild() override;
    bool open() override;
    int16_t width() const override { return w_; }
    int16_t height() const override { return h_; }
    uint32_t now() override;
    bool wait(uint32_t deadline, Event& ev) override;
    void present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects) override;
    void place(const std::vector<TopWindow>&) override { }
    void warp_pointer(int16_t x, int16_t y) override { pointer_ = POINT{x, y}; }
    void set_cursor(Cursor) override { }
    POINT pointer() override { return pointer_; }

private:
    bool read_all();
    void handle(const Message& m, int fd);
    void take_buffer(const Message& m, int fd);
    void drop_buffers();
    void take_keymap(const Message& m, int fd);
    void key(const Message& m);
    void strokes_of(uint32_t keycode, bool press);
    void repeat_due();
    void button(const Message& m);
    void push(EventKind kind);
    void flush();
    void send(const Message& m);
    void say_alive();

    int fd_;
    std::chrono::steady_clock::time_point start_;
    int16_t w_ = 0, h_ = 0;
    bool screen_known_ = false;
    bool opened_ = false;
    bool gone_ = false;
    std::vector<Mapped> buffers_;
    base::Damage frame_;  // what changed since the last frame was handed back
    const uint32_t* pixels_ = nullptr;
    int stride_ = 0;
    bool shown_ = false;
    uint32_t alive_at_ = 0;
    POINT pointer_{};
    bool pointer_known_ = false;
    std::deque<Event> pending_;

    x11::Keyboard kb_;
    uint32_t repeat_key_ = 0;  // the held key that repeats (its key code), 0 for none
    uint32_t repeat_at_ = 0;   // when it next repeats, driver clock
    uint32_t repeat_rate_ = 25, repeat_delay_ = 600;
};

void WaylandLockChild::drop_buffers()
{
    for (Mapped& b : buffers_)
        if (b.pixels)
            munmap(b.pixels, b.bytes);
    buffers_.clear();
}

WaylandLockChild::~WaylandLockChild()
{
    drop_buffers();
}

uint32_t WaylandLockChild::now()
{
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count());
}

void WaylandLockChild::send(const Message& m)
{
    (void)guardian::send_packet(fd_, guardian::encode(m));
}

bool WaylandLockChild::open()
{
    if (kb_.open())
        kb_.open_compose();
    // The screen and its buffers come together, once the compositor has
    // given the lock surfaces their sizes.
    uint32_t give_up = now() + kScreenWaitMs;
    while (!screen_known_ || buffers_.empty()) {
        uint32_t t = now();
        if (t >= give_up || gone_) {
            std::fprintf(stderr, "quendrik: %s\n",
                         gone_ ? "the guardian has gone" : "the guardian handed over no screen to draw on");
            return false;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(give_up - t)) > 0)
            read_all();
    }
    pending_.clear();
    opened_ = true;
    if (!pointer_known_)
        pointer_ = POINT{static_cast<int16_t>(w_ / 2), static_cast<int16_t>(h_ / 2)};
    return true;
}

// Reads every packet that waits; false once the guardian has gone.
bool WaylandLockChild::read_all()
{
    for (;;) {
        uint8_t buf[guardian::kMessageSize + 1];
        int fd = -1;
        ssize_t n = guardian::receive_packet(fd_, buf, sizeof buf, fd);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0) {
            if (fd >= 0)
                close(fd);
            gone_ = true;
            push(EventKind::Quit);
            return false;
        }
        Message m;
        if (guardian::decode(buf, static_cast<std::size_t>(n), m) && guardian::from_guardian(m.type))
            handle(m, fd);
        if (fd >= 0)
            close(fd);
    }
}

void WaylandLockChild::handle(const Message& m, int fd)
{
    switch (m.type) {
    case MessageType::Screen:
        if (opened_) {
            // The screen moved to another output or changed its size, with
            // buffers of its own: this saver's screen is not that one, and
            // the guardian starts one that fits.
            push(EventKind::Quit);
            return;
        }
        if (screen_known_ && (m.width != w_ || m.height != h_))
            drop_buffers();  // the guardian's buffers of the old size are gone
        w_ = static_cast<int16_t>(std::min<int>(m.width, 8192));
        h_ = static_cast<int16_t>(std::min<int>(m.height, 8192));
        screen_known_ = true;
        return;
    case MessageType::Buffer: take_buffer(m, fd); return;
    case MessageType::Released:
        if (m.detail < buffers_.size()) {
            buffers_[m.detail].free = true;
            flush();
        }
        return;
    case MessageType::Keymap: take_keymap(m, fd); return;
    case MessageType::Modifiers:
        if (kb_.state())
            xkb_state_update_mask(kb_.state(), m.state, m.width, m.height, 0, 0, m.detail);
        return;
    case MessageType::KeyPress:
    case MessageType::KeyRelease: key(m); return;
    case MessageType::ButtonPress:
    case MessageType::ButtonRelease: button(m); return;
    case MessageType::Motion: {
        POINT p{std::clamp<int16_t>(m.x, 0, static_cast<int16_t>(std::max(0, w_ - 1))),
                std::clamp<int16_t>(m.y, 0, static_cast<int16_t>(std::max(0, h_ - 1)))};
        // Where the pointer is becomes known when it first enters the
        // lock's surface: that is where the user left it, not a move.
        bool moved = pointer_known_ && (p.x != pointer_.x || p.y != pointer_.y);
        pointer_ = p;
        pointer_known_ = true;
        if (moved)
            push(EventKind::Move);
        return;
    }
    case MessageType::Quit: push(EventKind::Quit); return;
    default: return;
    }
}

void WaylandLockChild::take_buffer(const Message& m, int fd)
{
    if (fd < 0 || !screen_known_ || m.width != w_ || m.height != h_ || m.detail != buffers_.size() ||
        buffers_.size() >= guardian::kMaxBuffers)
        return;
    Mapped b;
    b.width = m.width;
    b.height = m.height;
    b.bytes = std::size_t(m.width) * m.height * 4;
    void* p = mmap(nullptr, b.bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        std::fprintf(stderr, "quendrik: cannot map the guardian's buffer: %s\n", std::strerror(errno));
        return;
    }
    b.pixels = static_cast<uint32_t*>(p);
    b.free = true;
    b.missed.add_box(RECT{0, 0, w_, h_});
    buffers_.push_back(std::move(b));
}

void WaylandLockChild::take_keymap(const Message& m, int fd)
{
    repeat_rate_ = m.width;
    repeat_delay_ = m.height;
    if (fd < 0 || !kb_.context() || m.window == 0)
        return;
    void* p = mmap(nullptr, m.window, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        return;
    kb_.take_text(static_cast<const char*>(p), m.window);
    munmap(p, m.window);
}

void WaylandLockChild::push(EventKind kind)
{
    Event e{};
    e.kind = kind;
    e.time = now();
    e.x = pointer_.x;
    e.y = pointer_.y;
    pending_.push_back(e);
}

void WaylandLockChild::key(const Message& m)
{
    if (!kb_.keymap() || !kb_.state())
        return;
    bool press = m.type == MessageType::KeyPress;
    // A held key repeats as presses alone, as the platform has it; the
    // compositor leaves the repeating to its client.
    if (press && repeat_rate_ > 0 && xkb_keymap_key_repeats(kb_.keymap(), m.window)) {
        repeat_key_ = m.window;
        repeat_at_ = now() + repeat_delay_;
    } else if (!press && m.window == repeat_key_) {
        repeat_key_ = 0;
    }
    strokes_of(m.window, press);
}

void WaylandLockChild::repeat_due()
{
    if (!repeat_key_ || now() < repeat_at_)
        return;
    repeat_at_ = now() + std::max<uint32_t>(1, 1000 / repeat_rate_);
    strokes_of(repeat_key_, true);
}

void WaylandLockChild::strokes_of(uint32_t keycode, bool press)
{
    x11::Stroke out[3];
    int n = x11::strokes(kb_.keymap(), kb_.state(), kb_.compose(), keycode, press, out);
    for (int i = 0; i < n; ++i) {
        push(out[i].down ? EventKind::KeyDown : EventKind::KeyUp);
        pending_.back().vk = out[i].vk;
        pending_.back().scan = out[i].scan;
        pending_.back().ch = out[i].ch;
    }
}

void WaylandLockChild::button(const Message& m)
{
    if (m.detail == 0)
        return;
    // Numbered as X numbers them: the middle button 2, the right one 3.
    uint8_t b = m.detail == 1 ? 0 : m.detail == 2 ? 2 : m.detail == 3 ? 1 : static_cast<uint8_t>(m.detail - 1);
    push(m.type == MessageType::ButtonPress ? EventKind::ButtonDown : EventKind::ButtonUp);
    pending_.back().button = b;
}

void WaylandLockChild::say_alive()
{
    uint32_t t = now();
    if (alive_at_ && t - alive_at_ < kAliveEveryMs)
        return;
    alive_at_ = t ? t : 1;
    Message m;
    m.type = MessageType::Alive;
    send(m);
}

bool WaylandLockChild::wait(uint32_t deadline, Event& ev)
{
    for (;;) {
        say_alive();
        // A release that came in ends the repeat before it is due.
        if (!gone_)
            read_all();
        if (kb_.keymap() && kb_.state())
            repeat_due();
        if (!pending_.empty()) {
            ev = pending_.front();
            pending_.pop_front();
            return true;
        }
        uint32_t t = now();
        if (deadline != UINT32_MAX && t >= deadline)
            return false;
        uint32_t wake = std::min<uint32_t>(deadline, alive_at_ + kAliveEveryMs);
        if (repeat_key_)
            wake = std::min(wake, repeat_at_);
        int timeout = wake > t ? static_cast<int>(wake - t) : 0;
        if (gone_) {
            // Nothing more comes from a guardian that has gone.
            usleep(static_cast<useconds_t>(std::min(timeout, 1000)) * 1000);
            continue;
        }
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout) > 0)
            read_all();
    }
}

void WaylandLockChild::present(const uint32_t* pixels, int stride, const std::vector<RECT>& rects)
{
    pixels_ = pixels;
    stride_ = stride;
    for (const RECT& r : rects) {
        RECT c{std::max<int16_t>(r.left, 0), std::max<int16_t>(r.top, 0), std::min(r.right, w_),
               std::min(r.bottom, h_)};
        if (c.right <= c.left || c.bottom <= c.top)
            continue;
        frame_.add_box(c);
        for (Mapped& b : buffers_)
            b.missed.add_box(c);
    }
    flush();
}

// The changes since the last frame go out in a buffer the compositor does
// not hold; with none free they wait for the next release.
void WaylandLockChild::flush()
{
    if (!pixels_ || frame_.empty())
        return;
    auto it = std::find_if(buffers_.begin(), buffers_.end(), [](const Mapped& b) { return b.free; });
    if (it == buffers_.end())
        return;
    Mapped& b = *it;
    uint8_t index = static_cast<uint8_t>(it - buffers_.begin());
    std::vector<RECT> copy;
    b.missed.take(copy);
    for (const RECT& r : copy) {
        int x0 = std::max<int>(r.left, 0), x1 = std::min<int>(r.right, b.width);
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, b.height); ++y)
            std::memcpy(b.pixels + std::size_t(y) * b.width + x0, pixels_ + std::size_t(y) * stride_ + x0,
                        std::size_t(x1 - x0) * 4);
    }
    std::vector<RECT> damage;
    frame_.take(damage);
    for (const RECT& r : damage) {
        Message d;
        d.type = MessageType::Damage;
        d.detail = index;
        d.x = r.left;
        d.y = r.top;
        d.width = static_cast<uint16_t>(r.right - r.left);
        d.height = static_cast<uint16_t>(r.bottom - r.top);
        send(d);
    }
    Message c;
    c.type = MessageType::Commit;
    c.detail = index;
    send(c);
    b.free = false;
    if (!shown_) {
        shown_ = true;
        Message s;
        s.type = MessageType::Shown;
        send(s);
    }
}

}  // namespace

std::unique_ptr<Driver> make_wayland_lock_child(int fd)
{
    return std::make_unique<WaylandLockChild>(fd);
}

}  // namespace display
