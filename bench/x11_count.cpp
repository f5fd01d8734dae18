// What a client sends its X server to draw, counted on the wire: a relay
// between the clients and the server that reads every request the clients
// send.  The server's DAMAGE extension cannot say this: it reports a
// PolyFillRectangle by the box around all its rectangles, so a face sent
// as fills would count as the boxes around it.
//
//   x11_count N WARMUP SECS
//       listens as display :N (its socket and lock file, which it makes
//       and removes), relays every connection to the server that DISPLAY
//       names, and counts what the clients ask to be drawn from WARMUP
//       seconds after it starts, for SECS seconds; then it prints
//       "pixels=P fills=F images=I requests=R bytes=B" and ends, which
//       closes every connection: the pixels of filled rectangles
//       (PolyFillRectangle), of images (PutImage, MIT-SHM's ShmPutImage)
//       and of copies (CopyArea), the rectangles filled, the images put,
//       every request and its bytes.
//
// Exit code 0 after printing, 2 when the display cannot be had.
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {
double now_s()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

struct Counts {
    uint64_t pixels = 0, fills = 0, images = 0, requests = 0, bytes = 0;
};

// The requests of one client, read as they pass.
struct Parser {
    bool setup_done = false, lsb = true;
    int shm_major = -1;
    std::vector<uint8_t> pending;

    uint32_t u16(const uint8_t* p) const { return lsb ? p[0] | p[1] << 8 : p[0] << 8 | p[1]; }
    uint32_t u32(const uint8_t* p) const
    {
        return lsb ? p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24
                   : static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    }
    static std::size_t pad4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

    void request(const uint8_t* r, std::size_t n, bool counting, Counts& c)
    {
        if (!counting)
            return;
        ++c.requests;
        c.bytes += n;
        const uint8_t op = r[0];
        // With BIG-REQUESTS the fields after the length move by a word.
        const std::size_t at = u16(r + 2) == 0 ? 4 : 0;
        if (op == 70 && n >= 12 + at) {  // PolyFillRectangle
            for (std::size_t i = 12 + at; i + 8 <= n; i += 8) {
                c.pixels += static_cast<uint64_t>(u16(r + i + 4)) * u16(r + i + 6);
                ++c.fills;
            }
        } else if (op == 72 && n >= 16 + at) {  // PutImage
            c.pixels += static_cast<uint64_t>(u16(r + at + 12)) * u16(r + at + 14);
            ++c.images;
        } else if (op == 62 && n >= 28) {  // CopyArea
            c.pixels += static_cast<uint64_t>(u16(r + 24)) * u16(r + 26);
        } else if (shm_major >= 0 && op == shm_major && r[1] == 3 && n >= 24 + at) {  // ShmPutImage
            c.pixels += static_cast<uint64_t>(u16(r + at + 20)) * u16(r + at + 22);
            ++c.images;
        }
    }

    // Takes what the client sent; the requests it completes are counted.
    void feed(const uint8_t* p, std::size_t n, bool counting, Counts& c)
    {
        pending.insert(pending.end(), p, p + n);
        std::size_t used = 0;
        for (;;) {
            const uint8_t* r = pending.data() + used;
            const std::size_t left = pending.size() - used;
            std::size_t size;
            if (!setup_done) {
                if (left < 12)
                    break;
                lsb = r[0] == 'l';
                size = 12 + pad4(u16(r + 6)) + pad4(u16(r + 8));
            } else {
                if (left < 4)
                    break;
                size = std::size_t{u16(r + 2)} * 4;
                if (size == 0) {
                    if (left < 8)
                        break;
                    size = std::size_t{u32(r + 4)} * 4;
                }
                if (size < 4)
                    size = 4;
            }
            if (left < size)
                break;
            if (setup_done)
                request(r, size, counting, c);
            setup_done = true;
            used += size;
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(used));
    }
};

bool write_all(int fd, const uint8_t* p, std::size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

int connect_server(const char* display)
{
    // Only local displays: ":N" or ":N.S".
    if (!display || display[0] != ':')
        return -1;
    const std::string path = "/tmp/.X11-unix/X" + std::string(display + 1, std::strcspn(display + 1, "."));
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

std::string g_lock, g_socket;
void remove_files()
{
    if (!g_socket.empty())
        unlink(g_socket.c_str());
    if (!g_lock.empty())
        unlink(g_lock.c_str());
}
void on_signal(int)
{
    remove_files();
    _exit(2);
}

struct Link {
    int client, server;
    Parser parser;
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: x11_count N WARMUP SECS\n");
        return 2;
    }
    const int n = std::atoi(argv[1]);
    const double warmup = std::atof(argv[2]), secs = std::atof(argv[3]);
    const char* display = std::getenv("DISPLAY");
    Display* d = XOpenDisplay(display);
    if (!d) {
        std::fprintf(stderr, "x11_count: cannot open display %s\n", display ? display : "(unset)");
        return 2;
    }
    int shm_major = -1, event, error;
    if (!XQueryExtension(d, "MIT-SHM", &shm_major, &event, &error))
        shm_major = -1;
    XCloseDisplay(d);

    // The display number is taken the way a server takes it: by its lock
    // file, made exclusively.
    g_lock = "/tmp/.X" + std::to_string(n) + "-lock";
    int lock = open(g_lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
    if (lock < 0) {
        std::fprintf(stderr, "x11_count: display :%d is taken\n", n);
        g_lock.clear();
        return 2;
    }
    char pid[16];
    int len = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(getpid()));
    write_all(lock, reinterpret_cast<const uint8_t*>(pid), static_cast<std::size_t>(len));
    close(lock);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(remove_files);

    mkdir("/tmp/.X11-unix", 01777);
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
    int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    unlink(path.c_str());
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 16) != 0) {
        std::fprintf(stderr, "x11_count: cannot listen at %s\n", path.c_str());
        return 2;
    }
    g_socket = path;

    Counts c;
    std::vector<Link> links;
    const double start = now_s(), from = start + warmup, until = from + secs;
    std::vector<uint8_t> buf(1 << 16);
    for (;;) {
        const double t = now_s();
        if (t >= until)
            break;
        std::vector<pollfd> fds{{listener, POLLIN, 0}};
        for (const Link& l : links) {
            fds.push_back({l.client, POLLIN, 0});
            fds.push_back({l.server, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), static_cast<int>((until - t) * 1000) + 1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & POLLIN) {
            int cl = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            int sv = cl >= 0 ? connect_server(display) : -1;
            if (sv >= 0) {
                links.push_back({cl, sv, {}});
                links.back().parser.shm_major = shm_major;
            } else if (cl >= 0) {
                close(cl);
            }
        }
        const bool counting = now_s() >= from;
        for (std::size_t i = 0; i < links.size();) {
            Link& l = links[i];
            bool open = true;
            for (int side = 0; side < 2 && open; ++side) {
                const pollfd& p = fds[1 + 2 * i + side];
                if (!(p.revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int from_fd = side == 0 ? l.client : l.server, to_fd = side == 0 ? l.server : l.client;
                ssize_t r = read(from_fd, buf.data(), buf.size());
                if (r <= 0) {
                    open = r < 0 && errno == EINTR;
                    continue;
                }
                if (side == 0)
                    l.parser.feed(buf.data(), static_cast<std::size_t>(r), counting, c);
                open = write_all(to_fd, buf.data(), static_cast<std::size_t>(r));
            }
            if (!open) {
                close(l.client);
                close(l.server);
                links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
                fds.erase(fds.begin() + 1 + 2 * static_cast<std::ptrdiff_t>(i),
                          fds.begin() + 3 + 2 * static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ++i;
        }
    }
    std::printf("pixels=%llu fills=%llu images=%llu requests=%llu bytes=%llu\n",
                static_cast<unsigned long long>(c.pixels), static_cast<unsigned long long>(c.fills),
                static_cast<unsigned long long>(c.images), static_cast<unsigned long long>(c.requests),
                static_cast<unsigned long long>(c.bytes));
    std::fflush(stdout);
    for (const Link& l : links) {
        close(l.client);
        close(l.server);
    }
    return 0;
}
