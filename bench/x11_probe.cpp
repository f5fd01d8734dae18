// What the X server sees of a client, for the benchmarks: the pixels it is
// sent, as its DAMAGE extension reports them, and how soon a freshly
// started client has its window on screen.
//
//   x11_probe damage SECS
//       counts for SECS seconds every rectangle drawn anywhere on the screen
//       and prints "events=E pixels=P frames=F": the rectangles, their
//       area, and the bursts of drawing they came in (a gap of 15 ms or more
//       starts a new burst, one frame of an animation).
//   x11_probe exec-timing -- CMD [ARGS...]
//       starts CMD and prints "black_ms=B face_ms=F first_ms=D": the time
//       by the server's clock (whole milliseconds, as its events carry it)
//       from the exec to the first drawing anywhere (D), to when the
//       drawing since then covers the whole screen (B, a full-screen window
//       on screen), and to the first drawing after that which holds a lit
//       pixel of pure red (F, the face); -1 for what did not happen within
//       5 s.  The command is ended with SIGTERM afterwards.
//
// Exit code 0 after printing, 2 when the display or the extension is missing.
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Waits for the next event until the deadline; false when there is none.
bool next_event(Display* d, XEvent& e, double deadline)
{
    while (!XPending(d)) {
        double left = deadline - now_ms();
        if (left <= 0)
            return false;
        int fd = ConnectionNumber(d);
        fd_set set;
        FD_ZERO(&set);
        FD_SET(fd, &set);
        timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(static_cast<long>(left) % 1000 * 1000)};
        select(fd + 1, &set, nullptr, nullptr, &tv);
    }
    XNextEvent(d, &e);
    return true;
}

int damage_count(Display* d, int damage_event, double secs)
{
    Window root = DefaultRootWindow(d);
    Damage damage = XDamageCreate(d, root, XDamageReportRawRectangles);
    XSync(d, False);
    double deadline = now_ms() + secs * 1000;
    long long events = 0, pixels = 0, frames = 0;
    double last = -1e9;
    XEvent e;
    while (now_ms() < deadline && next_event(d, e, deadline)) {
        if (e.type != damage_event + XDamageNotify)
            continue;
        auto* de = reinterpret_cast<XDamageNotifyEvent*>(&e);
        double t = now_ms();
        if (t - last >= 15)
            ++frames;
        last = t;
        ++events;
        pixels += static_cast<long long>(de->area.width) * de->area.height;
    }
    XDamageDestroy(d, damage);
    std::printf("events=%lld pixels=%lld frames=%lld\n", events, pixels, frames);
    return 0;
}

// Whether the rectangle shows a pixel of the face: red alone, lit.
bool holds_red(Display* d, const XRectangle& r)
{
    XImage* img = XGetImage(d, DefaultRootWindow(d), r.x, r.y, r.width, r.height, AllPlanes, ZPixmap);
    if (!img)
        return false;
    bool red = false;
    for (int y = 0; y < img->height && !red; y += 2)
        for (int x = 0; x < img->width; x += 2) {
            unsigned long p = XGetPixel(img, x, y);
            unsigned r8 = (p & img->red_mask) >> __builtin_ctzl(img->red_mask);
            unsigned g8 = (p & img->green_mask) >> __builtin_ctzl(img->green_mask);
            unsigned b8 = (p & img->blue_mask) >> __builtin_ctzl(img->blue_mask);
            if (r8 > 0 && g8 == 0 && b8 == 0) {
                red = true;
                break;
            }
        }
    XDestroyImage(img);
    return red;
}

// The server's clock now (ms), read off the event a property change of a
// window of our own brings.
Time server_time(Display* d, Window w)
{
    const Atom a = XInternAtom(d, "X11_PROBE_NOW", False);
    XChangeProperty(d, w, a, XA_INTEGER, 32, PropModeReplace, nullptr, 0);
    XEvent e;
    XWindowEvent(d, w, PropertyChangeMask, &e);
    return e.xproperty.time;
}

int exec_timing(Display* d, int damage_event, char** argv)
{
    Window root = DefaultRootWindow(d);
    int sw = DisplayWidth(d, DefaultScreen(d)), sh = DisplayHeight(d, DefaultScreen(d));
    Damage damage = XDamageCreate(d, root, XDamageReportRawRectangles);
    Window clock = XCreateSimpleWindow(d, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, clock, PropertyChangeMask);
    XSync(d, False);
    // What was drawn before the start is no concern of ours.
    XEvent e;
    while (XPending(d))
        XNextEvent(d, &e);

    // Times are the server's, as its events carry them, so that how long
    // this probe takes to look at a rectangle does not count.
    const Time t0 = server_time(d, clock);
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }
    double first = -1, black = -1, face = -1;
    // The area drawn since the start, as a coverage of screen rows: a
    // full-screen window is on screen once every pixel was drawn.
    std::vector<std::vector<std::pair<int, int>>> rows(static_cast<size_t>(sh));
    long long covered = 0, full = static_cast<long long>(sw) * sh;
    auto cover = [&](const XRectangle& r) {
        for (int y = r.y; y < r.y + r.height && y < sh; ++y) {
            if (y < 0)
                continue;
            auto& spans = rows[static_cast<size_t>(y)];
            int a = std::max<int>(r.x, 0), b = std::min<int>(r.x + r.width, sw);
            if (a >= b)
                continue;
            // Merge [a, b) into the row's sorted, disjoint spans.
            std::vector<std::pair<int, int>> out;
            long long before = 0, after = 0;
            for (auto& s : spans)
                before += s.second - s.first;
            bool placed = false;
            for (auto& s : spans) {
                if (s.second < a)
                    out.push_back(s);
                else if (b < s.first) {
                    if (!placed) {
                        out.emplace_back(a, b);
                        placed = true;
                    }
                    out.push_back(s);
                } else {
                    a = std::min(a, s.first);
                    b = std::max(b, s.second);
                }
            }
            if (!placed)
                out.emplace_back(a, b);
            std::sort(out.begin(), out.end());
            for (auto& s : out)
                after += s.second - s.first;
            covered += after - before;
            spans = std::move(out);
        }
    };
    // A client that draws without end keeps events waiting, so the deadline
    // is checked at every one.
    const double deadline = now_ms() + 5000;
    while (face < 0 && now_ms() < deadline && next_event(d, e, deadline)) {
        if (e.type != damage_event + XDamageNotify)
            continue;
        auto* de = reinterpret_cast<XDamageNotifyEvent*>(&e);
        double t = static_cast<double>(static_cast<long>(de->timestamp - t0));
        if (first < 0)
            first = t;
        if (black < 0) {
            cover(de->area);
            if (covered >= full)
                black = t;
        } else if (holds_red(d, de->area)) {
            face = t;
        }
    }
    std::printf("black_ms=%.1f face_ms=%.1f first_ms=%.1f\n", black, face, first);
    XDamageDestroy(d, damage);
    XDestroyWindow(d, clock);
    XSync(d, False);
    kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 60 && waitpid(pid, &status, WNOHANG) == 0; ++i)
        usleep(50000);
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s damage SECS | exec-timing -- CMD [ARGS...]\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
        std::fprintf(stderr, "%s: the server has no DAMAGE extension\n", argv[0]);
        return 2;
    }
    std::string what = argv[1];
    int rc = 2;
    if (what == "damage" && argc == 3)
        rc = damage_count(d, damage_event, std::atof(argv[2]));
    else if (what == "exec-timing" && argc >= 4 && !std::strcmp(argv[2], "--"))
        rc = exec_timing(d, damage_event, argv + 3);
    else
        std::fprintf(stderr, "usage: %s damage SECS | exec-timing -- CMD [ARGS...]\n", argv[0]);
    XCloseDisplay(d);
    return rc;
}
