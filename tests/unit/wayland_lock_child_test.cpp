// The saver's side of a Wayland lock, against a guardian played by the
// test over a real socket pair: it draws only into buffers the guardian
// handed it and has not taken back, makes good on each what it missed,
// names as damage only what changed since the frame before, and ends when
// its screen changes under it or the guardian goes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "display/drivers.h"
#include "guardian/protocol.h"

namespace {

using guardian::Message;
using guardian::MessageType;

constexpr int kW = 64, kH = 32;

struct Guardian {
    int sock = -1, child = -1;
    std::vector<int> fds;
    std::vector<uint32_t*> maps;
    Guardian()
    {
        int sv[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv), 0);
        sock = sv[0];
        child = sv[1];
    }
    ~Guardian()
    {
        for (uint32_t* m : maps)
            munmap(m, kW * kH * 4);
        for (int fd : fds)
            close(fd);
        if (sock >= 0)
            close(sock);
        close(child);
    }
    void tell(MessageType t, uint8_t detail = 0, uint16_t w = 0, uint16_t h = 0, int fd = -1)
    {
        Message m;
        m.type = t;
        m.detail = detail;
        m.width = w;
        m.height = h;
        ASSERT_TRUE(guardian::send_packet(sock, guardian::encode(m), fd));
    }
    void hand_buffer(uint8_t index)
    {
        int fd = memfd_create("test-buffer", MFD_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kW * kH * 4), 0);
        void* p = mmap(nullptr, kW * kH * 4, PROT_READ, MAP_SHARED, fd, 0);
        ASSERT_NE(p, MAP_FAILED);
        fds.push_back(fd);
        maps.push_back(static_cast<uint32_t*>(p));
        tell(MessageType::Buffer, index, kW, kH, fd);
    }
    // What the saver said since the last call, Alive left out.
    std::vector<Message> heard()
    {
        std::vector<Message> out;
        for (;;) {
            uint8_t buf[guardian::kMessageSize + 1];
            int fd = -1;
            ssize_t n = guardian::receive_packet(sock, buf, sizeof buf, fd);
            EXPECT_LT(fd, 0) << "the saver hands over no descriptor";
            if (n <= 0)
                return out;
            Message m;
            EXPECT_TRUE(guardian::decode(buf, static_cast<std::size_t>(n), m));
            if (m.type != MessageType::Alive)
                out.push_back(m);
        }
    }
};

Message Damage(uint8_t b, int16_t x, int16_t y, uint16_t w, uint16_t h)
{
    Message m;
    m.type = MessageType::Damage;
    m.detail = b;
    m.x = x;
    m.y = y;
    m.width = w;
    m.height = h;
    return m;
}
Message Of(MessageType t, uint8_t detail = 0)
{
    Message m;
    m.type = t;
    m.detail = detail;
    return m;
}

void Paint(std::vector<uint32_t>& px, RECT r, std::mt19937& rng)
{
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            px[y * kW + x] = rng() & 0xFFFFFF;
}

bool Same(const uint32_t* buffer, const std::vector<uint32_t>& px)
{
    return std::equal(px.begin(), px.end(), buffer);
}

// Lets the driver read what the guardian sent (a wait with a deadline at once).
void Take(display::Driver& d)
{
    display::Event ev;
    while (d.wait(d.now() + 5, ev)) { }
}

TEST(WaylandLockChild, EachBufferIsMadeGoodAndDamagedByTheFrameAlone)
{
    Guardian g;
    g.tell(MessageType::Screen, 0, kW, kH);
    g.hand_buffer(0);
    g.hand_buffer(1);
    auto d = display::make_wayland_lock_child(g.child);
    ASSERT_TRUE(d->open());
    EXPECT_EQ(d->width(), kW);
    EXPECT_EQ(d->height(), kH);

    std::mt19937 rng(20);
    std::vector<uint32_t> px(kW * kH);
    Paint(px, RECT{0, 0, kW, kH}, rng);
    d->present(px.data(), kW, {RECT{0, 0, kW, kH}});
    std::vector<Message> want = {Damage(0, 0, 0, kW, kH), Of(MessageType::Commit, 0), Of(MessageType::Shown)};
    EXPECT_EQ(g.heard(), want);
    EXPECT_TRUE(Same(g.maps[0], px));

    // The second buffer takes the next frame: all of the screen copied into
    // it, only the frame's change named.
    const RECT a{10, 5, 30, 15};
    Paint(px, a, rng);
    d->present(px.data(), kW, {a});
    want = {Damage(1, 10, 5, 20, 10), Of(MessageType::Commit, 1)};
    EXPECT_EQ(g.heard(), want);
    EXPECT_TRUE(Same(g.maps[1], px));

    // Both are the compositor's: the next change waits for a release.
    const RECT b{40, 20, 64, 32};
    Paint(px, b, rng);
    d->present(px.data(), kW, {b});
    EXPECT_TRUE(g.heard().empty());

    // Released, the first buffer gets what it missed (a and b) and the
    // frame names b alone.
    g.tell(MessageType::Released, 0);
    Take(*d);
    want = {Damage(0, 40, 20, 24, 12), Of(MessageType::Commit, 0)};
    EXPECT_EQ(g.heard(), want);
    EXPECT_TRUE(Same(g.maps[0], px));

    // A release with nothing new to show sends nothing; a buffer it never
    // had is ignored.
    g.tell(MessageType::Released, 1);
    g.tell(MessageType::Released, 7);
    Take(*d);
    EXPECT_TRUE(g.heard().empty());
}

TEST(WaylandLockChild, ItEndsWhenItsScreenChangesOrTheGuardianGoes)
{
    struct Case {
        const char* what;
        bool gone;
    };
    for (const Case& c : {Case{"a new screen", false}, Case{"the guardian gone", true}}) {
        Guardian g;
        g.tell(MessageType::Screen, 0, kW, kH);
        g.hand_buffer(0);
        auto d = display::make_wayland_lock_child(g.child);
        ASSERT_TRUE(d->open()) << c.what;
        if (c.gone) {
            close(g.sock);
            g.sock = -1;
        } else {
            g.tell(MessageType::Screen, 0, kW, kH);
        }
        display::Event ev{};
        ASSERT_TRUE(d->wait(d->now() + 1000, ev)) << c.what;
        EXPECT_EQ(ev.kind, display::EventKind::Quit) << c.what;
    }
}

// The compositor's keymap, its keys and modifiers read as the x11 driver
// reads the server's: the shared table gives the platform's key and the
// character; a held key repeats as presses alone at the compositor's rate.
TEST(WaylandLockChild, KeysAreReadWithTheCompositorsKeymapAndRepeat)
{
    xkb_context* ctx = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    ASSERT_NE(ctx, nullptr);
    xkb_rule_names names{"evdev", "pc105", "us", "", ""};
    xkb_keymap* km = xkb_keymap_new_from_names(ctx, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(km, nullptr);
    char* text = xkb_keymap_get_as_string(km, XKB_KEYMAP_FORMAT_TEXT_V1);
    std::size_t size = std::strlen(text) + 1;
    int fd = memfd_create("test-keymap", MFD_CLOEXEC);
    ASSERT_EQ(write(fd, text, size), static_cast<ssize_t>(size));
    std::free(text);
    xkb_keymap_unref(km);
    xkb_context_unref(ctx);

    Guardian g;
    g.tell(MessageType::Screen, 0, kW, kH);
    g.hand_buffer(0);
    auto d = display::make_wayland_lock_child(g.child);
    ASSERT_TRUE(d->open());
    Message k;
    k.type = MessageType::Keymap;
    k.window = static_cast<uint32_t>(size);
    k.width = 50;   // keys a second
    k.height = 100; // ms before the first repeat
    ASSERT_TRUE(guardian::send_packet(g.sock, guardian::encode(k), fd));
    close(fd);
    auto key = [&](MessageType t, uint32_t code) {
        Message m;
        m.type = t;
        m.window = code;
        ASSERT_TRUE(guardian::send_packet(g.sock, guardian::encode(m)));
    };
    auto events = [&](uint32_t ms) {
        std::vector<display::Event> out;
        display::Event ev;
        uint32_t until = d->now() + ms;
        while (d->wait(until, ev))
            if (ev.kind == display::EventKind::KeyDown || ev.kind == display::EventKind::KeyUp)
                out.push_back(ev);
        return out;
    };
    // Shift (50) held: the A key (38) gives the capital.
    Message shift;
    shift.type = MessageType::Modifiers;
    shift.state = 1;
    key(MessageType::KeyPress, 38);
    key(MessageType::KeyRelease, 38);
    ASSERT_TRUE(guardian::send_packet(g.sock, guardian::encode(shift)));
    key(MessageType::KeyPress, 38);
    key(MessageType::KeyRelease, 38);
    std::vector<display::Event> got = events(20);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].kind, display::EventKind::KeyDown);
    EXPECT_EQ(got[0].vk, 'A');
    EXPECT_EQ(got[0].ch, 'a');
    EXPECT_EQ(got[1].kind, display::EventKind::KeyUp);
    EXPECT_EQ(got[2].ch, 'A');

    // Held past the delay, it repeats as presses; let go, it stops.
    shift.state = 0;
    ASSERT_TRUE(guardian::send_packet(g.sock, guardian::encode(shift)));
    key(MessageType::KeyPress, 38);
    got = events(300);
    ASSERT_GE(got.size(), 2u) << "a press and at least one repeat";
    for (const display::Event& e : got) {
        EXPECT_EQ(e.kind, display::EventKind::KeyDown);
        EXPECT_EQ(e.ch, 'a');
    }
    key(MessageType::KeyRelease, 38);
    got = events(200);
    ASSERT_EQ(got.size(), 1u) << "the release, and no repeat after it";
    EXPECT_EQ(got[0].kind, display::EventKind::KeyUp);
}

TEST(WaylandLockChild, WithoutAScreenItDoesNotOpen)
{
    Guardian g;
    close(g.sock);
    g.sock = -1;
    auto d = display::make_wayland_lock_child(g.child);
    EXPECT_FALSE(d->open());
}

}  // namespace
