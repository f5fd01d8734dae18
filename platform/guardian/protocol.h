// What the guardian and its saver child say to each other over the
// descriptor the child inherits: a socket of sequenced packets, one message
// a packet, every message of one fixed size.
//
// The guardian holds the cover and both grabs, so the X server delivers all
// input to it; it passes each key, button and pointer event on with the raw
// fields the saver's display driver translates (keycode and modifier state,
// button number, root position, server time).  Before anything else it
// hands the child the two settings the lock was started with (the
// protection flag and the stored password), which the child answers with
// when its settings file cannot be read; and while the guardian lacks a
// grab it tells the child to draw nothing, since its cover shows red then.
// The child answers only three things about the lock: that it has shown
// the face (from then on a failure of it is a crash of the lock, not a
// saver that never started), that it is alive (its wait for input ran; a
// saver that stops saying so is hung or stopped), and that it ended
// unlocked.  Nothing else ends the lock from the child's side, whatever
// its exit status.
//
// On a Wayland session the guardian holds the compositor's session lock
// and its lock surfaces instead of X windows.  It hands the child the size
// of the platform's screen, then shared-memory buffers (memfd descriptors,
// passed with SCM_RIGHTS) to draw into, and the keyboard's keymap (a
// descriptor too); the keys come as the compositor's raw key codes and
// modifier masks, which the child reads with that keymap.  The child says
// which rectangles of a buffer it drew and hands the buffer back; the
// guardian attaches, damages and commits it, and says when the compositor
// has released it, so that no buffer is drawn into while it is shown.
//
// Header only: the guardian and the display driver each include it without
// linking the other.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace guardian {

enum class MessageType : uint8_t {
    // guardian -> saver
    Host = 1,      // window: draw into this window; width, height: its size;
                   // x, y: its position on the root (the primary monitor)
    KeyPress = 2,  // detail: keycode; state: modifiers and buttons; x, y: root position
    KeyRelease = 3,
    ButtonPress = 4,  // detail: button (1 left, 2 middle, 3 right, 4-7 wheel, 8 up)
    ButtonRelease = 5,
    Motion = 6,    // x, y: root position; state
    Quit = 7,      // end as a quit: the lock is over
    Settings = 8,  // the lock's settings: a packet of its own layout (encode_settings)
    Pause = 9,     // draw nothing: the cover shows that the lock lacks a grab
    Resume = 10,   // draw again, all of the picture
    // guardian -> saver, on a Wayland lock
    Screen = 11,     // width, height: the platform's screen, in pixels of the output it goes on
    Buffer = 12,     // with a descriptor: detail: its number; width, height: its pixels (XRGB, 4 bytes each)
    Released = 13,   // detail: that buffer is the saver's to draw into again
    Keymap = 14,     // with a descriptor: window: the keymap's size in bytes (xkb's text format);
                     // width: keys repeated a second (0: none), height: ms before a held key repeats
    Modifiers = 15,  // state: depressed; width: latched; height: locked; detail: group
    // saver -> guardian
    Shown = 16,     // the saver's first frame is on the screen
    Unlocked = 17,  // the saver ends unlocked: release everything
    Alive = 18,     // the saver's wait for input ran
    Damage = 19,    // detail: buffer; x, y, width, height: a rectangle of it that changed
    Commit = 20,    // detail: buffer: show it (with the rectangles said since the last commit)
};

// On a Wayland lock KeyPress and KeyRelease carry the compositor's key code
// (evdev numbering plus 8) in `window`, ButtonPress and ButtonRelease the
// button as X numbers it, and every position is in the pixels of the
// screen's buffer.  A saver holds at most kMaxBuffers buffers, and a frame
// at most kMaxDamage rectangles (more are joined into their bounds).
constexpr unsigned kMaxBuffers = 3;
constexpr unsigned kMaxDamage = 64;

struct Message {
    MessageType type = MessageType::Quit;
    uint8_t detail = 0;
    uint16_t state = 0;
    uint32_t time = 0;  // X server time, ms
    int16_t x = 0, y = 0;
    uint32_t window = 0;
    uint16_t width = 0, height = 0;
    bool operator==(const Message&) const = default;
};

// Every packet starts with this byte, so a descriptor that is something
// else than the guardian's socket is seen for what it is.
constexpr uint8_t kMagic = 0x51;
constexpr std::size_t kMessageSize = 24;
using Packet = std::array<uint8_t, kMessageSize>;

// The name of the environment variable that hands the child its end of the
// socket: the descriptor's number, in decimal.  Only the guardian sets it.
constexpr const char* kDescriptorVariable = "QUENDRIK_GUARD_FD";

// Settings travel in a packet of their own layout and are not a Message.
constexpr bool known_type(uint8_t t)
{
    return (t >= static_cast<uint8_t>(MessageType::Host) && t <= static_cast<uint8_t>(MessageType::Modifiers) &&
            t != static_cast<uint8_t>(MessageType::Settings)) ||
        (t >= static_cast<uint8_t>(MessageType::Shown) && t <= static_cast<uint8_t>(MessageType::Commit));
}

namespace wire {
constexpr void put16(Packet& p, std::size_t at, uint16_t v)
{
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
}
constexpr void put32(Packet& p, std::size_t at, uint32_t v)
{
    put16(p, at, static_cast<uint16_t>(v));
    put16(p, at + 2, static_cast<uint16_t>(v >> 16));
}
constexpr uint16_t get16(const uint8_t* p, std::size_t at)
{
    return static_cast<uint16_t>(p[at] | p[at + 1] << 8);
}
constexpr uint32_t get32(const uint8_t* p, std::size_t at)
{
    return get16(p, at) | static_cast<uint32_t>(get16(p, at + 2)) << 16;
}
}  // namespace wire

// Layout, little-endian: magic, type, detail, 0, state(2), time(4), x(2),
// y(2), window(4), width(2), height(2), 0(4).
constexpr Packet encode(const Message& m)
{
    Packet p{};
    p[0] = kMagic;
    p[1] = static_cast<uint8_t>(m.type);
    p[2] = m.detail;
    wire::put16(p, 4, m.state);
    wire::put32(p, 6, m.time);
    wire::put16(p, 10, static_cast<uint16_t>(m.x));
    wire::put16(p, 12, static_cast<uint16_t>(m.y));
    wire::put32(p, 14, m.window);
    wire::put16(p, 18, m.width);
    wire::put16(p, 20, m.height);
    return p;
}

// False for anything but one whole message of a known type, with the
// padding zero: a short or long packet, another magic, an unknown type.
constexpr bool decode(const uint8_t* data, std::size_t size, Message& out)
{
    if (size != kMessageSize || data[0] != kMagic || !known_type(data[1]) || data[3] != 0 || data[22] != 0 ||
        data[23] != 0)
        return false;
    out.type = static_cast<MessageType>(data[1]);
    out.detail = data[2];
    out.state = wire::get16(data, 4);
    out.time = wire::get32(data, 6);
    out.x = static_cast<int16_t>(wire::get16(data, 10));
    out.y = static_cast<int16_t>(wire::get16(data, 12));
    out.window = wire::get32(data, 14);
    out.width = wire::get16(data, 18);
    out.height = wire::get16(data, 20);
    return true;
}

// The settings a lock was started with, as the unlock prompt reads them:
// whether the saver is protected, and the stored (encoded) password, of
// which the prompt reads at most 20 bytes.
constexpr std::size_t kPasswordBytes = 20;
struct Settings {
    bool protect = false;
    // Where the lock is held: a Wayland session lock, whose saver draws into
    // the guardian's buffers, rather than X windows.
    bool wayland = false;
    uint8_t length = 0;
    std::array<uint8_t, kPasswordBytes> password{};
    bool operator==(const Settings&) const = default;
};

// Layout: magic, type (Settings), flags (1: protected, 2: a Wayland lock),
// length (0-20), the password's bytes, zeros after them.
constexpr Packet encode_settings(const Settings& s)
{
    Packet p{};
    p[0] = kMagic;
    p[1] = static_cast<uint8_t>(MessageType::Settings);
    p[2] = static_cast<uint8_t>((s.protect ? 1 : 0) | (s.wayland ? 2 : 0));
    uint8_t n = s.length <= kPasswordBytes ? s.length : static_cast<uint8_t>(kPasswordBytes);
    p[3] = n;
    for (std::size_t i = 0; i < n; ++i)
        p[4 + i] = s.password[i];
    return p;
}

constexpr bool decode_settings(const uint8_t* data, std::size_t size, Settings& out)
{
    if (size != kMessageSize || data[0] != kMagic || data[1] != static_cast<uint8_t>(MessageType::Settings) ||
        data[2] > 3 || data[3] > kPasswordBytes)
        return false;
    for (std::size_t i = 4 + data[3]; i < kMessageSize; ++i)
        if (data[i] != 0)
            return false;
    Settings s;
    s.protect = (data[2] & 1) != 0;
    s.wayland = (data[2] & 2) != 0;
    s.length = data[3];
    for (std::size_t i = 0; i < s.length; ++i)
        s.password[i] = data[4 + i];
    out = s;
    return true;
}

// Which way a message may travel: the guardian accepts only the child's
// messages (the numbers from 16), the child only the guardian's.
constexpr bool from_guardian(MessageType t)
{
    return static_cast<uint8_t>(t) < 16;
}

}  // namespace guardian

// A packet with a descriptor riding along (SCM_RIGHTS), and the reading of
// one: the guardian hands its saver buffers and the keymap this way.
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace guardian {

// Sends without waiting; false when the packet did not go.
inline bool send_packet(int sock, const Packet& p, int fd = -1)
{
    iovec iov{const_cast<uint8_t*>(p.data()), p.size()};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    if (fd >= 0) {
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&msg);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    }
    ssize_t n;
    do
        n = sendmsg(sock, &msg, MSG_DONTWAIT | MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(p.size());
}

// Reads one packet without waiting into `buf` (at least kMessageSize + 1
// bytes, so that a long packet shows as long); `fd` gets the descriptor
// that came with it (close-on-exec), or -1.  Returns what recv does.
inline ssize_t receive_packet(int sock, uint8_t* buf, std::size_t size, int& fd)
{
    fd = -1;
    iovec iov{buf, size};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do
        n = recvmsg(sock, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    while (n < 0 && errno == EINTR);
    if (n < 0)
        return n;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int got;
            std::memcpy(&got, CMSG_DATA(c) + i * sizeof(int), sizeof got);
            // One descriptor a packet: any more is not the guardian's doing.
            if (fd < 0)
                fd = got;
            else
                ::close(got);
        }
    }
    return n;
}

}  // namespace guardian
