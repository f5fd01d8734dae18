#include "display/x11/guarded.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <ctime>

#include "display/x11/x11.h"

namespace display::guarded {
namespace {
int g_fd = -1;
bool g_shown = false;

// How long a new saver waits for the guardian to name its window; the
// guardian sends it before the saver could possibly ask.
constexpr int kHostWaitMs = 5000;
constexpr uint64_t kAliveEveryMs = 1000;

void send(guardian::MessageType type)
{
    if (g_fd < 0)
        return;
    guardian::Message m;
    m.type = type;
    guardian::Packet p = guardian::encode(m);
    ssize_t n;
    do
        n = ::send(g_fd, p.data(), p.size(), MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
}

// One message, if one waits; 0 none, 1 read, -1 the guardian is gone.
int read_one(guardian::Message& m)
{
    for (;;) {
        uint8_t buf[guardian::kMessageSize + 1];
        ssize_t n = recv(g_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return 0;
        if (n <= 0)
            return -1;
        if (guardian::decode(buf, static_cast<std::size_t>(n), m) && guardian::from_guardian(m.type))
            return 1;
        // Anything else is no message of the guardian's: skipped.
    }
}
}  // namespace

bool take_descriptor()
{
    const char* v = std::getenv(guardian::kDescriptorVariable);
    if (!v)
        return false;
    std::string text = v;
    unsetenv(guardian::kDescriptorVariable);
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(text.c_str(), &end, 10);
    struct stat st { };
    int type = 0;
    socklen_t len = sizeof type;
    if (text.empty() || errno || *end || fd < 0 || fd > INT_MAX || fstat(static_cast<int>(fd), &st) != 0 ||
        !S_ISSOCK(st.st_mode) || getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &len) != 0 ||
        type != SOCK_SEQPACKET) {
        std::fprintf(stderr, "quendrik: %s=%s names no guardian's socket; running unguarded\n",
                     guardian::kDescriptorVariable, text.c_str());
        return false;
    }
    g_fd = static_cast<int>(fd);
    // The program starts nothing, but what it might start must not talk
    // to the guardian in its name.
    fcntl(g_fd, F_SETFD, FD_CLOEXEC);
    return true;
}

bool active()
{
    return g_fd >= 0;
}

namespace {
uint32_t g_host = 0;
uint16_t g_host_w = 0, g_host_h = 0;

// The guardian is gone, or wants the saver gone: a quit, as SIGTERM is.
void quit()
{
    raise(SIGTERM);
}

void stop_listening()
{
    // The descriptor's number stays in use, on a pipe that never becomes
    // readable, so the driver's wait does not wake for it again.
    int p[2];
    if (pipe(p) == 0) {
        dup2(p[0], g_fd);
        close(p[0]);
        close(p[1]);
    }
}

void handle(const guardian::Message& m)
{
    using guardian::MessageType;
    using Kind = x11::RawInput::Kind;
    x11::RawInput in;
    in.detail = m.detail;
    in.state = m.state;
    in.root_x = m.x;
    in.root_y = m.y;
    switch (m.type) {
    case MessageType::KeyPress: in.kind = Kind::KeyPress; break;
    case MessageType::KeyRelease: in.kind = Kind::KeyRelease; break;
    case MessageType::ButtonPress: in.kind = Kind::ButtonPress; break;
    case MessageType::ButtonRelease: in.kind = Kind::ButtonRelease; break;
    case MessageType::Motion: in.kind = Kind::Motion; break;
    case MessageType::Quit: quit(); return;
    case MessageType::Pause: x11::suppress(true); return;
    case MessageType::Resume: x11::suppress(false); return;
    case MessageType::Host:
        // Another cover, or the cover at another size: this saver's screen
        // is not that one any more, and the guardian starts one that fits.
        if (m.window != g_host || m.width != g_host_w || m.height != g_host_h)
            quit();
        return;
    default: return;
    }
    x11::feed(in);
}

uint64_t monotonic_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

// The driver's wait ran: the saver's loop goes on, which the guardian
// hears about once a second.
uint64_t g_alive_said_at = 0;

void on_wait()
{
    uint64_t now = monotonic_ms();
    if (g_alive_said_at && now - g_alive_said_at < kAliveEveryMs)
        return;
    g_alive_said_at = now;
    send(guardian::MessageType::Alive);
}

void on_input(int)
{
    if (!pump(handle)) {
        stop_listening();
        quit();
    }
}
}  // namespace

bool configure(x11::Mode& mode)
{
    guardian::Message host;
    std::string why;
    if (!wait_host(host, why)) {
        std::fprintf(stderr, "quendrik: %s\n", why.c_str());
        return false;
    }
    g_host = host.window;
    g_host_w = host.width;
    g_host_h = host.height;
    mode.host = host.window;
    mode.input = x11::InputFrom::Forwarded;
    mode.input_fd = g_fd;
    mode.on_input = on_input;
    mode.on_shown = shown;
    mode.on_wait = on_wait;
    return true;
}

namespace {
// Waits until the guardian's socket has something to read; false, with
// `why` set to `silence`, when nothing comes in time.
bool await_guardian(const char* silence, std::string& why)
{
    for (;;) {
        pollfd p{g_fd, POLLIN, 0};
        int r = poll(&p, 1, kHostWaitMs);
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0)
            return true;
        why = silence;
        return false;
    }
}
}  // namespace

bool wait_settings(guardian::Settings& settings, std::string& why)
{
    for (;;) {
        if (!await_guardian("the guardian handed over no settings", why))
            return false;
        uint8_t buf[guardian::kMessageSize + 1];
        ssize_t n = recv(g_fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        if (n <= 0) {
            why = "the guardian has gone";
            return false;
        }
        // The settings come first of all; anything before them is no
        // message of the guardian's.
        if (guardian::decode_settings(buf, static_cast<std::size_t>(n), settings))
            return true;
    }
}

int descriptor()
{
    return g_fd;
}

bool wait_host(guardian::Message& host, std::string& why)
{
    for (;;) {
        if (!await_guardian("the guardian named no window to draw in", why))
            return false;
        guardian::Message m;
        int got = read_one(m);
        if (got < 0) {
            why = "the guardian has gone";
            return false;
        }
        if (got > 0 && m.type == guardian::MessageType::Host && m.window) {
            host = m;
            return true;
        }
    }
}

bool pump(const std::function<void(const guardian::Message&)>& on)
{
    if (g_fd < 0)
        return false;
    for (;;) {
        guardian::Message m;
        int got = read_one(m);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        on(m);
    }
}

void shown()
{
    if (g_shown)
        return;
    g_shown = true;
    send(guardian::MessageType::Shown);
}

void ended_unlocked()
{
    send(guardian::MessageType::Unlocked);
}

}  // namespace display::guarded
