// Another client on the locked display, as someone at the keyboard or a
// program of theirs would try it: can it take the keyboard and the pointer,
// and does anything of the desktop show?
//
//   e2e_guardprobe window R G B          maps a window of that colour over the whole screen, prints its id,
//                                        and keeps it until killed
//   e2e_guardprobe watch MS R G B        for MS milliseconds tries both grabs and looks at the whole screen,
//                                        over and over; prints "samples=N free=F shown=S": how often a grab
//                                        was had, and how often a pixel of that colour showed (SIGTERM
//                                        ends it early, with the count so far)
//   e2e_guardprobe locked MS R G B       waits until both grabs are refused and no pixel of that colour shows;
//                                        prints "locked_after_ms=T" (exit 0), or "locked_after_ms=never" (exit 1)
//   e2e_guardprobe face MS               waits until a pixel of the face's reds shows; prints "face_after_ms=T"
//                                        (exit 0), or "face_after_ms=never" (exit 1)
//   e2e_guardprobe hold MS               takes both grabs, prints "held" (or "refused", exit 1), keeps them
//                                        MS milliseconds and gives them back
//   e2e_guardprobe hog                   takes every connection the server has left but one, prints
//                                        "held=N", and keeps them until killed
//   e2e_guardprobe share R G B           prints "share=F": the fraction of the screen's pixels of that colour
//
// The attacks on the lock's windows (WID... are windows of the lock's):
//   e2e_guardprobe reparent WID...       reparents every WID into an unmapped 1x1 window of the probe's own,
//                                        prints "reparented", and keeps its window until killed
//   e2e_guardprobe moveresize X Y W H WID...   moves and resizes every WID
//   e2e_guardprobe move X Y WID...       moves every WID
//   e2e_guardprobe unmap-grab WID...     unmaps every WID and at once, in the same batch of requests, tries
//                                        both grabs; prints "keyboard=taken|refused pointer=taken|refused"
//   e2e_guardprobe send-keys WID KEYSYM...   for each key (a keysym name: space, a, Return) a KeyPress and a
//                                        KeyRelease sent with XSendEvent to WID and to the root window
//   e2e_guardprobe fake-destroy N WID... N DestroyNotify events naming each WID, sent with XSendEvent to it
//                                        (StructureNotify) and to the root (SubstructureNotify)
//   e2e_guardprobe kill-grab WID MS      XKillClient of WID's client and both grabs in one batch of requests;
//                                        prints "held" (or "refused", exit 1), keeps them MS milliseconds,
//                                        gives them back and prints "released"
//   e2e_guardprobe hog-kill PID MS       takes every connection the server has left, kills the client of
//                                        the windows whose _NET_WM_PID is PID and takes the connection that
//                                        frees (again while the client of PID wins that race, at most 10
//                                        rounds); for MS milliseconds then takes every connection that frees;
//                                        prints "held=N rounds=R took=K" (K: connections had after the kill),
//                                        lets them all go and prints "released"
//   e2e_guardprobe key-until KEYSYM MS R G B N
//                                        presses and releases KEYSYM through XTEST and waits up to MS
//                                        milliseconds until at least N pixels of that colour show; prints
//                                        "after_ms=T" (exit 0) or "after_ms=never" (exit 1), T (a decimal)
//                                        from when the server had the key
//
// Exit code 2 when the display cannot be opened or the arguments are wrong.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "xclient.h"

namespace {
using namespace xclient;

long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}


// SIGTERM ends a watch early; it still reports what it saw.
volatile sig_atomic_t g_stop = 0;
void stop_watch(int) { g_stop = 1; }




int window(Display* d, int r, int g, int b)
{
    int scr = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.background_pixel = pixel_of(d, r, g, b);
    a.event_mask = ExposureMask | StructureNotifyMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, scr)),
                             static_cast<unsigned>(DisplayHeight(d, scr)), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &a);
    XStoreName(d, w, "guardprobe");
    XMapWindow(d, w);
    XEvent ev;
    do
        XNextEvent(d, &ev);
    while (ev.type != Expose);
    std::printf("%lu\n", w);
    std::fflush(stdout);
    for (;;)
        XNextEvent(d, &ev);
}

int watch(Display* d, long ms, int r, int g, int b)
{
    unsigned long want = pixel_of(d, r, g, b);
    long end = now_ms() + ms;
    long samples = 0, free_count = 0, shown = 0;
    signal(SIGTERM, stop_watch);
    while (now_ms() < end && !g_stop) {
        ++samples;
        if (grab_free(d))
            ++free_count;
        if (colour_shows(d, want))
            ++shown;
    }
    std::printf("samples=%ld free=%ld shown=%ld\n", samples, free_count, shown);
    return 0;
}

int locked(Display* d, long ms, int r, int g, int b)
{
    unsigned long want = pixel_of(d, r, g, b);
    long start = now_ms();
    while (now_ms() - start <= ms) {
        if (!grab_free(d) && !colour_shows(d, want)) {
            std::printf("locked_after_ms=%ld\n", now_ms() - start);
            return 0;
        }
    }
    std::printf("locked_after_ms=never\n");
    return 1;
}

// The face is drawn in red 60, 120, 180 or 240 with no green or blue.
bool face_shows(Display* d)
{
    const unsigned long shades[] = {pixel_of(d, 60, 0, 0), pixel_of(d, 120, 0, 0), pixel_of(d, 180, 0, 0),
                                    pixel_of(d, 240, 0, 0)};
    for (unsigned long s : shades)
        if (colour_shows(d, s))
            return true;
    return false;
}

int face(Display* d, long ms)
{
    long start = now_ms();
    while (now_ms() - start <= ms) {
        if (face_shows(d)) {
            std::printf("face_after_ms=%ld\n", now_ms() - start);
            return 0;
        }
    }
    std::printf("face_after_ms=never\n");
    return 1;
}

// Takes both grabs on the root, says whether it had them, keeps them MS
// milliseconds and gives them back.
int keep_grabs(Display* d, long ms, bool say_released)
{
    Window root = DefaultRootWindow(d);
    bool k = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    bool p = XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XSync(d, False);
    std::printf("%s\n", k && p ? "held" : "refused");
    std::fflush(stdout);
    if (!(k && p))
        return 1;
    usleep(static_cast<useconds_t>(ms) * 1000);
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    if (say_released)
        std::printf("released\n");
    return 0;
}

int hold(Display* d, long ms)
{
    return keep_grabs(d, ms, false);
}

int hog(Display* first)
{
    std::vector<Display*> held{first};
    while (Display* d = XOpenDisplay(nullptr))
        held.push_back(d);
    XCloseDisplay(held.back());
    held.pop_back();
    std::printf("held=%zu\n", held.size());
    std::fflush(stdout);
    for (;;)
        pause();
}

// How many pixels of the screen have exactly that colour.
long colour_count(Display* d, unsigned long want)
{
    Window root = DefaultRootWindow(d);
    int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    XImage* img = XGetImage(d, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!img)
        return -1;
    long n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((XGetPixel(img, x, y) & 0xFFFFFF) == want)
                ++n;
    XDestroyImage(img);
    return n;
}

int share(Display* d, int r, int g, int b)
{
    long n = colour_count(d, pixel_of(d, r, g, b));
    double all = static_cast<double>(DisplayWidth(d, DefaultScreen(d))) * DisplayHeight(d, DefaultScreen(d));
    std::printf("share=%.4f\n", n < 0 ? 0.0 : static_cast<double>(n) / all);
    return 0;
}

std::vector<Window> window_args(int argc, char** argv, int from)
{
    std::vector<Window> out;
    for (int i = from; i < argc; ++i)
        out.push_back(std::strtoul(argv[i], nullptr, 0));
    return out;
}

int reparent(Display* d, const std::vector<Window>& wins)
{
    XSetWindowAttributes a{};
    Window own = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                               0, &a);
    for (Window t : wins)
        XReparentWindow(d, t, own, 0, 0);
    XSync(d, False);
    std::printf("reparented\n");
    std::fflush(stdout);
    for (;;)
        pause();
}

int moveresize(Display* d, int x, int y, unsigned w, unsigned h, const std::vector<Window>& wins)
{
    for (Window t : wins)
        XMoveResizeWindow(d, t, x, y, w, h);
    XSync(d, False);
    return 0;
}

int move(Display* d, int x, int y, const std::vector<Window>& wins)
{
    for (Window t : wins)
        XMoveWindow(d, t, x, y);
    XSync(d, False);
    return 0;
}

int unmap_grab(Display* d, const std::vector<Window>& wins)
{
    Window root = DefaultRootWindow(d);
    for (Window t : wins)
        XUnmapWindow(d, t);
    // No round trip between the unmaps and the grabs: the server handles
    // them before the lock could see a thing.
    bool k = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
    bool p = XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    std::printf("keyboard=%s pointer=%s\n", k ? "taken" : "refused", p ? "taken" : "refused");
    return 0;
}

int send_keys(Display* d, Window target, int argc, char** argv, int from)
{
    Window root = DefaultRootWindow(d);
    // The whole sequence to the window, then the whole sequence again to
    // the root: either one alone, taken for typing, would be a whole entry.
    for (Window to : {target, root}) {
        for (int i = from; i < argc; ++i) {
            KeySym sym = XStringToKeysym(argv[i]);
            KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
            if (!code) {
                std::fprintf(stderr, "guardprobe: no key for %s\n", argv[i]);
                return 2;
            }
            for (int type : {KeyPress, KeyRelease}) {
                XEvent e{};
                e.xkey.type = type;
                e.xkey.display = d;
                e.xkey.window = to;
                e.xkey.root = root;
                e.xkey.subwindow = None;
                e.xkey.time = CurrentTime;
                e.xkey.x = e.xkey.y = e.xkey.x_root = e.xkey.y_root = 10;
                e.xkey.keycode = code;
                e.xkey.same_screen = True;
                XSendEvent(d, to, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &e);
            }
            XSync(d, False);
        }
    }
    return 0;
}

int fake_destroy(Display* d, long n, const std::vector<Window>& wins)
{
    Window root = DefaultRootWindow(d);
    for (long i = 0; i < n; ++i) {
        for (Window t : wins) {
            XEvent e{};
            e.xdestroywindow.type = DestroyNotify;
            e.xdestroywindow.display = d;
            e.xdestroywindow.event = t;
            e.xdestroywindow.window = t;
            XSendEvent(d, t, False, StructureNotifyMask, &e);
            e.xdestroywindow.event = root;
            XSendEvent(d, root, False, SubstructureNotifyMask, &e);
        }
        if (i % 50 == 49)
            XSync(d, False);
    }
    XSync(d, False);
    return 0;
}

int kill_grab(Display* d, Window target, long ms)
{
    // One batch: the lock's client is gone, and its grabs with it, before
    // anything of the lock could run again.
    XKillClient(d, target);
    return keep_grabs(d, ms, true);
}


// A connection made by hand, so that many can be under way at once: a
// socket to the server with the connection setup sent (no authorisation).
// The server answers 1 when it gave the connection a client slot, 0 when it
// is full.  -1 when the server's queue of connections is full.
int raw_connection(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    const unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        write(fd, setup, sizeof setup) != static_cast<ssize_t>(sizeof setup)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sorts the connections under way: those the server answered are kept
// (slot given) or closed (refused); the others wait.
void settle(std::vector<int>& pending, std::vector<int>& slots)
{
    std::vector<int> still;
    for (int fd : pending) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0) {
            still.push_back(fd);
            continue;
        }
        unsigned char first = 0;
        if (read(fd, &first, 1) == 1 && first == 1)
            slots.push_back(fd);
        else
            close(fd);
    }
    pending.swap(still);
}

// Waits until what is under way is answered (at most MS milliseconds).
void settle_all(std::vector<int>& pending, std::vector<int>& slots, long ms)
{
    for (long end = now_ms() + ms; !pending.empty() && now_ms() < end; usleep(1000))
        settle(pending, slots);
}

int hog_kill(Display* first, long pid, long ms)
{
    rlimit nofile{};
    getrlimit(RLIMIT_NOFILE, &nofile);
    nofile.rlim_cur = nofile.rlim_max;
    setrlimit(RLIMIT_NOFILE, &nofile);
    const char* name = std::getenv("DISPLAY");
    const char* colon = name ? std::strrchr(name, ':') : nullptr;
    if (!colon)
        return 2;
    std::string path = "/tmp/.X11-unix/X" + std::string(colon + 1).substr(0, std::strcspn(colon + 1, "."));

    std::vector<Display*> held{first};
    while (Display* d = XOpenDisplay(nullptr))
        held.push_back(d);
    std::vector<int> pending, slots;
    int rounds = 0;
    for (long give_up = now_ms() + 3000; rounds < 10 && now_ms() < give_up;) {
        std::vector<Window> wins = windows_of(first, pid);
        if (wins.empty()) {
            if (rounds > 0)
                break;  // the last round locked the client out
            usleep(5 * 1000);
            continue;
        }
        ++rounds;
        XKillClient(first, wins.front());
        XFlush(first);
        // Connections queue up from before the server handles the kill
        // until well after it, with no gap: the slot it frees goes to the
        // first in the queue after the kill, which is one of these.
        for (long until = now_ms() + 10; now_ms() < until;)
            if (int fd = raw_connection(path); fd >= 0)
                pending.push_back(fd);
        XSync(first, False);
        settle_all(pending, slots, 200);
        // A client that won the race has its windows again by now.
        usleep(50 * 1000);
    }
    // Any slot that frees later (the lock's other clients) is taken too.
    for (long until = now_ms() + ms; now_ms() < until; usleep(1000)) {
        if (int fd = raw_connection(path); fd >= 0)
            pending.push_back(fd);
        settle(pending, slots);
    }
    settle_all(pending, slots, 200);
    std::printf("held=%zu rounds=%d took=%zu\n", held.size(), rounds, slots.size());
    std::fflush(stdout);
    for (int fd : pending)
        close(fd);
    for (int fd : slots)
        close(fd);
    for (Display* d : held)
        XCloseDisplay(d);
    std::printf("released\n");
    return 0;
}

int key_until(Display* d, const char* key, long ms, int r, int g, int b, long n)
{
    int ev, er, major, minor;
    if (!XTestQueryExtension(d, &ev, &er, &major, &minor)) {
        std::fprintf(stderr, "guardprobe: the server has no XTEST\n");
        return 2;
    }
    KeySym sym = XStringToKeysym(key);
    KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(d, sym);
    if (!code) {
        std::fprintf(stderr, "guardprobe: no key for %s\n", key);
        return 2;
    }
    unsigned long want = pixel_of(d, r, g, b);
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    // The round trip: the server has handled the key when it answers.
    XSync(d, False);
    timespec t0{};
    clock_gettime(CLOCK_MONOTONIC, &t0);
    auto since = [&t0] {
        timespec t{};
        clock_gettime(CLOCK_MONOTONIC, &t);
        return (t.tv_sec - t0.tv_sec) * 1e3 + (t.tv_nsec - t0.tv_nsec) / 1e6;
    };
    while (since() <= ms) {
        if (colour_count(d, want) >= n) {
            std::printf("after_ms=%.1f\n", since());
            return 0;
        }
    }
    std::printf("after_ms=never\n");
    return 1;
}
}  // namespace

int usage(const char* me)
{
    std::fprintf(stderr,
                 "usage: %s window R G B | watch MS R G B | locked MS R G B | face MS | hold MS | hog | share R G B |\n"
                 "       reparent WID... | moveresize X Y W H WID... | move X Y WID... | unmap-grab WID... |\n"
                 "       send-keys WID KEYSYM... | fake-destroy N WID... | kill-grab WID MS | hog-kill PID MS |\n"
                 "       key-until KEYSYM MS R G B N\n",
                 me);
    return 2;
}

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    // The number of arguments after the mode; -N: at least N.
    struct Form {
        const char* mode;
        int args;
    };
    static const Form kForms[] = {{"window", 3},      {"watch", 4},       {"locked", 4},    {"face", 1},
                                  {"hold", 1},        {"hog", 0},         {"share", 3},     {"reparent", -1},
                                  {"moveresize", -5}, {"move", -3},       {"unmap-grab", -1}, {"send-keys", -2},
                                  {"fake-destroy", -2}, {"kill-grab", 2}, {"hog-kill", 2},  {"key-until", 6}};
    bool ok = false;
    for (const Form& f : kForms)
        if (mode == f.mode)
            ok = f.args >= 0 ? argc - 2 == f.args : argc - 2 >= -f.args;
    if (!ok)
        return usage(argv[0]);
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(quiet_errors);
    auto num = [argv](int i) { return std::atol(argv[i]); };
    if (mode == "hog")
        return hog(d);
    if (mode == "face")
        return face(d, num(2));
    if (mode == "hold")
        return hold(d, num(2));
    if (mode == "window")
        return window(d, num(2), num(3), num(4));
    if (mode == "watch")
        return watch(d, num(2), num(3), num(4), num(5));
    if (mode == "locked")
        return locked(d, num(2), num(3), num(4), num(5));
    if (mode == "share")
        return share(d, num(2), num(3), num(4));
    if (mode == "reparent")
        return reparent(d, window_args(argc, argv, 2));
    if (mode == "moveresize")
        return moveresize(d, num(2), num(3), static_cast<unsigned>(num(4)), static_cast<unsigned>(num(5)),
                          window_args(argc, argv, 6));
    if (mode == "move")
        return move(d, num(2), num(3), window_args(argc, argv, 4));
    if (mode == "unmap-grab")
        return unmap_grab(d, window_args(argc, argv, 2));
    if (mode == "send-keys")
        return send_keys(d, std::strtoul(argv[2], nullptr, 0), argc, argv, 3);
    if (mode == "fake-destroy")
        return fake_destroy(d, num(2), window_args(argc, argv, 3));
    if (mode == "kill-grab")
        return kill_grab(d, std::strtoul(argv[2], nullptr, 0), num(3));
    if (mode == "hog-kill")
        return hog_kill(d, num(2), num(3));
    return key_until(d, argv[2], num(3), num(4), num(5), num(6), num(7));
}
