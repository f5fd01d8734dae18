// Another client against the lock, for the benchmark of what the guardian
// holds and how soon it is back:
//
//   guardian_probe window R G B
//       maps a window of that colour over the whole screen (the desktop under
//       the lock), prints its id, and keeps it until killed.
//   guardian_probe raise MS R G B
//       maps an override-redirect window of that colour over the whole screen
//       and raises it every millisecond for MS milliseconds, while a second
//       connection looks at the whole screen over and over; prints
//       "samples=N shown=S share=F": how often a pixel of that colour showed.
//   guardian_probe recover ATTACK PID MS R G B
//       ATTACK on the windows whose _NET_WM_PID is PID (the lock's covers):
//       "move" moves every one to 2000,2000, "reparent" puts every one into
//       an unmapped 1x1 window of the probe's own, "xkill" closes their
//       client's connection (XKillClient).  Then waits up to MS milliseconds
//       until both grabs are refused and no pixel of that colour shows;
//       prints "recover_ms=T" (a decimal, from when the server had the
//       attack) or "recover_ms=never" (exit 1).
//   guardian_probe face MS
//       waits up to MS milliseconds until a pixel of the face's reds shows;
//       prints "face_ms=T" or "face_ms=never" (exit 1).
//   guardian_probe key-prompt MS
//       presses and releases the "a" key through XTEST, as xdotool key does,
//       and waits up to MS milliseconds until more than 1000 pixels are
//       neither black nor one of the face's reds (the prompt); prints
//       "prompt_ms=T" (a decimal, from when the server had the key) or
//       "prompt_ms=never" (exit 1).
//
// Exit code 2 when the display cannot be opened or the arguments are wrong.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "xclient.h"

namespace {
using namespace xclient;

double now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}






Window full_window(Display* d, unsigned long pixel, bool override_redirect)
{
    int scr = DefaultScreen(d);
    XSetWindowAttributes a{};
    a.background_pixel = pixel;
    a.override_redirect = override_redirect ? True : False;
    a.event_mask = ExposureMask;
    Window w = XCreateWindow(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(DisplayWidth(d, scr)),
                             static_cast<unsigned>(DisplayHeight(d, scr)), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XMapWindow(d, w);
    XSync(d, False);
    return w;
}

int window(Display* d, int r, int g, int b)
{
    Window w = full_window(d, pixel_of(d, r, g, b), false);
    XEvent ev;
    do
        XNextEvent(d, &ev);
    while (ev.type != Expose);
    std::printf("%lu\n", w);
    std::fflush(stdout);
    for (;;)
        XNextEvent(d, &ev);
}

int raise_over(Display* d, long ms, int r, int g, int b)
{
    unsigned long want = pixel_of(d, r, g, b);
    Display* looker = XOpenDisplay(nullptr);
    if (!looker)
        return 2;
    Window w = full_window(d, want, true);
    std::atomic<bool> done{false};
    long samples = 0, shown = 0;
    std::thread look([&] {
        while (!done) {
            ++samples;
            if (colour_shows(looker, want))
                ++shown;
        }
    });
    for (double end = now_ms() + ms; now_ms() < end;) {
        XRaiseWindow(d, w);
        XFlush(d);
        usleep(1000);
    }
    done = true;
    look.join();
    std::printf("samples=%ld shown=%ld share=%.3f\n", samples, shown,
                samples ? static_cast<double>(shown) / static_cast<double>(samples) : 0.0);
    return 0;
}


int recover(Display* d, const std::string& attack, long pid, long ms, int r, int g, int b)
{
    unsigned long want = pixel_of(d, r, g, b);
    std::vector<Window> covers = windows_of(d, pid);
    if (covers.empty()) {
        std::fprintf(stderr, "guardian_probe: no window of process %ld\n", pid);
        return 2;
    }
    if (attack == "move") {
        for (Window w : covers)
            XMoveWindow(d, w, 2000, 2000);
    } else if (attack == "reparent") {
        XSetWindowAttributes a{};
        Window own = XCreateWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, CopyFromParent, InputOutput,
                                   CopyFromParent, 0, &a);
        for (Window w : covers)
            XReparentWindow(d, w, own, 0, 0);
    } else if (attack == "xkill") {
        XKillClient(d, covers.front());
    } else {
        return 2;
    }
    XSync(d, False);
    double t0 = now_ms();
    while (now_ms() - t0 <= ms) {
        if (!grab_free(d) && !colour_shows(d, want)) {
            std::printf("recover_ms=%.1f\n", now_ms() - t0);
            return 0;
        }
    }
    std::printf("recover_ms=never\n");
    return 1;
}

bool face_shade(unsigned long p)
{
    unsigned red = (p >> 16) & 0xFF;
    return (p & 0xFFFF) == 0 && (red == 60 || red == 120 || red == 180 || red == 240);
}

int face(Display* d, long ms)
{
    for (double t0 = now_ms(); now_ms() - t0 <= ms;) {
        if (any_pixel(d, face_shade)) {
            std::printf("face_ms=%.1f\n", now_ms() - t0);
            return 0;
        }
        usleep(10 * 1000);
    }
    std::printf("face_ms=never\n");
    return 1;
}

// Neither black nor a face shade (red 60, 120, 180, 240 alone).
bool foreign(unsigned long p)
{
    unsigned red = (p >> 16) & 0xFF;
    if ((p & 0xFFFF) != 0)
        return true;
    return !(red == 0 || red == 60 || red == 120 || red == 180 || red == 240);
}

int key_prompt(Display* d, long ms)
{
    int ev, er, major, minor;
    if (!XTestQueryExtension(d, &ev, &er, &major, &minor))
        return 2;
    KeyCode code = XKeysymToKeycode(d, XStringToKeysym("a"));
    XTestFakeKeyEvent(d, code, True, CurrentTime);
    XTestFakeKeyEvent(d, code, False, CurrentTime);
    XSync(d, False);
    double t0 = now_ms();
    while (now_ms() - t0 <= ms) {
        long n = 0;
        any_pixel(d, [&n](unsigned long p) { return foreign(p) && ++n > 1000; });
        if (n > 1000) {
            std::printf("prompt_ms=%.1f\n", now_ms() - t0);
            return 0;
        }
    }
    std::printf("prompt_ms=never\n");
    return 1;
}
}  // namespace

int main(int argc, char** argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    bool ok = (mode == "window" && argc == 5) || (mode == "raise" && argc == 6) ||
        (mode == "recover" && argc == 8) || (mode == "face" && argc == 3) || (mode == "key-prompt" && argc == 3);
    if (!ok) {
        std::fprintf(stderr,
                     "usage: %s window R G B | raise MS R G B | recover move|reparent|xkill PID MS R G B | "
                     "face MS | key-prompt MS\n",
                     argv[0]);
        return 2;
    }
    XInitThreads();
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(quiet_errors);
    auto num = [argv](int i) { return std::atol(argv[i]); };
    if (mode == "window")
        return window(d, num(2), num(3), num(4));
    if (mode == "raise")
        return raise_over(d, num(2), num(3), num(4), num(5));
    if (mode == "recover")
        return recover(d, argv[2], num(3), num(4), num(5), num(6), num(7));
    if (mode == "face")
        return face(d, num(2));
    return key_prompt(d, num(2));
}
