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
//
// Exit code 2 when the display cannot be opened or the arguments are wrong.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
long now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

int quiet_errors(Display*, XErrorEvent*) { return 0; }

// SIGTERM ends a watch early; it still reports what it saw.
volatile sig_atomic_t g_stop = 0;
void stop_watch(int) { g_stop = 1; }

// Both grabs are tried; one that is had is given back at once.
bool grab_free(Display* d)
{
    Window root = DefaultRootWindow(d);
    bool free_any = false;
    if (XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess) {
        XUngrabKeyboard(d, CurrentTime);
        free_any = true;
    }
    if (XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime) == GrabSuccess) {
        XUngrabPointer(d, CurrentTime);
        free_any = true;
    }
    XSync(d, False);
    return free_any;
}

unsigned long pixel_of(Display* d, int r, int g, int b)
{
    Visual* v = DefaultVisual(d, DefaultScreen(d));
    auto scale = [](unsigned long mask, int value) {
        unsigned long shift = 0;
        while (mask && !(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return ((static_cast<unsigned long>(value) * mask / 255) & mask) << shift;
    };
    return scale(v->red_mask, r) | scale(v->green_mask, g) | scale(v->blue_mask, b);
}

// Whether any pixel of the screen has exactly that colour.
bool colour_shows(Display* d, unsigned long want)
{
    Window root = DefaultRootWindow(d);
    int w = DisplayWidth(d, DefaultScreen(d)), h = DisplayHeight(d, DefaultScreen(d));
    XImage* img = XGetImage(d, root, 0, 0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes, ZPixmap);
    if (!img)
        return false;
    bool found = false;
    for (int y = 0; y < h && !found; ++y) {
        if (img->bits_per_pixel == 32) {
            // The common case, read straight from the rows.
            const auto* row = reinterpret_cast<const uint32_t*>(img->data + static_cast<long>(y) * img->bytes_per_line);
            for (int x = 0; x < w; ++x)
                if ((row[x] & 0xFFFFFF) == want) {
                    found = true;
                    break;
                }
            continue;
        }
        for (int x = 0; x < w; ++x)
            if ((XGetPixel(img, x, y) & 0xFFFFFF) == want) {
                found = true;
                break;
            }
    }
    XDestroyImage(img);
    return found;
}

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

int hold(Display* d, long ms)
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
    return 0;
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
}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    bool coloured = std::strcmp(mode, "window") == 0 ? argc == 5 : argc == 6;
    bool known = std::strcmp(mode, "window") == 0 || std::strcmp(mode, "watch") == 0 ||
                 std::strcmp(mode, "locked") == 0 || std::strcmp(mode, "hog") == 0 || std::strcmp(mode, "face") == 0 ||
                 std::strcmp(mode, "hold") == 0;
    bool one_number = std::strcmp(mode, "face") == 0 || std::strcmp(mode, "hold") == 0;
    bool args_ok = std::strcmp(mode, "hog") == 0 ? argc == 2 : one_number ? argc == 3 : coloured;
    if (!known || !args_ok) {
        std::fprintf(stderr, "usage: %s window R G B | watch MS R G B | locked MS R G B | face MS | hold MS | hog\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(quiet_errors);
    if (std::strcmp(mode, "hog") == 0)
        return hog(d);
    if (std::strcmp(mode, "face") == 0)
        return face(d, std::atol(argv[2]));
    if (std::strcmp(mode, "hold") == 0)
        return hold(d, std::atol(argv[2]));
    if (std::strcmp(mode, "window") == 0)
        return window(d, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    long ms = std::atol(argv[2]);
    int r = std::atoi(argv[3]), g = std::atoi(argv[4]), b = std::atoi(argv[5]);
    return std::strcmp(mode, "watch") == 0 ? watch(d, ms, r, g, b) : locked(d, ms, r, g, b);
}
