// What the end-to-end tests cannot see or do with the stock X tools.
//
//   e2e_xprobe grabs             prints "keyboard=grabbed|free pointer=grabbed|free"
//   e2e_xprobe cursor            prints "cursor=hidden|visible"
//   e2e_xprobe saver-state       prints "saver=on|off|cycle|disabled", the server's own screen-saver state
//   e2e_xprobe toplevels         prints the mapped children of the root, bottom to top, one a line:
//                                "0xID override=0|1 WxH+X+Y"
//   e2e_xprobe ontop WID [MS]    waits up to MS ms (default 0) until the top-most mapped child of
//                                the root is WID or holds it; prints "ontop=yes|no top=0xID", exit 0|1
//   e2e_xprobe delete WID        sends WM_DELETE_WINDOW to WID as a window manager does
//   e2e_xprobe grab SECS         takes the keyboard and pointer grabs (retrying for 5 s), prints
//                                "held", keeps them SECS seconds, releases them, prints "released"
//   e2e_xprobe window [--override] [--colour RRGGBB] [--name NAME] WxH+X+Y
//                                maps a window of its own, prints its id, then one line
//                                "key KEYSYM" for every key press it receives (the symbol the
//                                modifiers select), until killed
//   e2e_xprobe watch             prints "create 0xID WxH" for every window created at the top
//                                level and "map 0xID" for every one mapped, until killed
//
// Exit code 0 after printing, 1 for a failed check or grab, 2 when the
// display cannot be opened or the arguments are wrong.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/scrnsaver.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {
// A grab that another client holds makes ours fail with AlreadyGrabbed (or
// GrabFrozen); ours, when it succeeds, is released at once.
const char* keyboard_state(Display* d)
{
    int r = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (r == GrabSuccess) {
        XUngrabKeyboard(d, CurrentTime);
        return "free";
    }
    return "grabbed";
}

const char* pointer_state(Display* d)
{
    int r = XGrabPointer(d, DefaultRootWindow(d), False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime);
    if (r == GrabSuccess) {
        XUngrabPointer(d, CurrentTime);
        return "free";
    }
    return "grabbed";
}

const char* cursor_state(Display* d)
{
    int event_base, error_base;
    if (!XFixesQueryExtension(d, &event_base, &error_base))
        return "unknown";
    XFixesCursorImage* img = XFixesGetCursorImage(d);
    if (!img)
        return "unknown";
    bool visible = false;
    for (unsigned long i = 0; i < static_cast<unsigned long>(img->width) * img->height; ++i)
        if (img->pixels[i] >> 24)
            visible = true;
    XFree(img);
    return visible ? "visible" : "hidden";
}

int saver_state(Display* d)
{
    int event_base, error_base;
    if (!XScreenSaverQueryExtension(d, &event_base, &error_base)) {
        std::printf("saver=unknown\n");
        return 1;
    }
    XScreenSaverInfo* info = XScreenSaverAllocInfo();
    XScreenSaverQueryInfo(d, DefaultRootWindow(d), info);
    const char* state = info->state == ScreenSaverOn ? "on" : info->state == ScreenSaverCycle ? "cycle"
        : info->state == ScreenSaverOff                                                     ? "off"
                                                                                            : "disabled";
    std::printf("saver=%s\n", state);
    XFree(info);
    return 0;
}

// An unmapped child, or one that went away between the query and the look,
// is no top-level window on screen.
bool viewable(Display* d, Window w, XWindowAttributes& a)
{
    return XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
}

std::vector<Window> mapped_toplevels(Display* d)
{
    Window root, parent, *children = nullptr;
    unsigned int n = 0;
    std::vector<Window> out;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n))
        return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        if (viewable(d, children[i], a))
            out.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return out;
}

int toplevels(Display* d)
{
    for (Window w : mapped_toplevels(d)) {
        XWindowAttributes a;
        if (!viewable(d, w, a))
            continue;
        std::printf("0x%lx override=%d %dx%d+%d+%d\n", w, a.override_redirect ? 1 : 0, a.width, a.height, a.x, a.y);
    }
    return 0;
}

// Whether w is top or lies inside top (a window manager's frame holds the
// client window).
bool holds(Display* d, Window top, Window w)
{
    while (w && w != DefaultRootWindow(d)) {
        if (w == top)
            return true;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(d, w, &root, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        w = parent;
    }
    return false;
}

double now_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int ontop(Display* d, Window w, double ms)
{
    double deadline = now_ms() + ms;
    Window top = None;
    for (;;) {
        std::vector<Window> all = mapped_toplevels(d);
        top = all.empty() ? None : all.back();
        if (top != None && holds(d, top, w)) {
            std::printf("ontop=yes top=0x%lx\n", top);
            return 0;
        }
        if (now_ms() >= deadline)
            break;
        timespec pause{0, 2000000};
        nanosleep(&pause, nullptr);
    }
    std::printf("ontop=no top=0x%lx\n", top);
    return 1;
}

int send_delete(Display* d, Window w)
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XSync(d, False);
    return 0;
}

int hold_grabs(Display* d, double secs)
{
    Window root = DefaultRootWindow(d);
    double deadline = now_ms() + 5000;
    bool keyboard = false, pointer = false;
    while (!(keyboard && pointer) && now_ms() < deadline) {
        if (!keyboard)
            keyboard = XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync, CurrentTime) == GrabSuccess;
        if (!pointer)
            pointer = XGrabPointer(d, root, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None, None, CurrentTime)
                == GrabSuccess;
        if (!(keyboard && pointer)) {
            timespec pause{0, 20000000};
            nanosleep(&pause, nullptr);
        }
    }
    if (!(keyboard && pointer)) {
        std::printf("failed\n");
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    timespec pause{static_cast<time_t>(secs), static_cast<long>((secs - static_cast<time_t>(secs)) * 1e9)};
    nanosleep(&pause, nullptr);
    XUngrabKeyboard(d, CurrentTime);
    XUngrabPointer(d, CurrentTime);
    XSync(d, False);
    std::printf("released\n");
    return 0;
}

int own_window(Display* d, int argc, char** argv)
{
    bool override_redirect = false;
    unsigned long colour = 0x808080;
    const char* name = "e2e probe window";
    const char* geometry = nullptr;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--override"))
            override_redirect = true;
        else if (!std::strcmp(argv[i], "--colour") && i + 1 < argc)
            colour = std::strtoul(argv[++i], nullptr, 16);
        else if (!std::strcmp(argv[i], "--name") && i + 1 < argc)
            name = argv[++i];
        else
            geometry = argv[i];
    }
    int x = 0, y = 0;
    unsigned int w = 200, h = 200;
    if (geometry)
        XParseGeometry(geometry, &x, &y, &w, &h);
    XSetWindowAttributes a{};
    a.background_pixel = colour;
    a.override_redirect = override_redirect ? True : False;
    a.event_mask = KeyPressMask | ExposureMask | StructureNotifyMask;
    Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
        CWBackPixel | CWOverrideRedirect | CWEventMask, &a);
    XStoreName(d, win, name);
    // A window manager would otherwise place it where it likes.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = static_cast<int>(w);
    hints.height = static_cast<int>(h);
    XSetWMNormalHints(d, win, &hints);
    XMapWindow(d, win);
    XSync(d, False);
    std::printf("0x%lx\n", win);
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress) {
            KeySym sym = NoSymbol;
            char text[16];
            XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
            const char* s = XKeysymToString(sym);
            std::printf("key %s\n", s ? s : "?");
            std::fflush(stdout);
        }
    }
}

int watch(Display* d)
{
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    std::printf("watching\n");
    std::fflush(stdout);
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == CreateNotify)
            std::printf("create 0x%lx %dx%d\n", e.xcreatewindow.window, e.xcreatewindow.width, e.xcreatewindow.height);
        else if (e.type == MapNotify)
            std::printf("map 0x%lx\n", e.xmap.window);
        else
            continue;
        std::fflush(stdout);
    }
}

// Windows of other clients may go away between two requests: a look at a
// vanished window finds nothing instead of ending the probe.
int ignore_errors(Display*, XErrorEvent*)
{
    return 0;
}

int usage(const char* me)
{
    std::fprintf(stderr, "usage: %s grabs|cursor|saver-state|toplevels|ontop WID [MS]|delete WID|grab SECS|"
                         "window [--override] [--colour RRGGBB] [--name NAME] WxH+X+Y|watch\n",
        me);
    return 2;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return usage(argv[0]);
    std::string what = argv[1];
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    int rc = 0;
    if (what == "grabs")
        std::printf("keyboard=%s pointer=%s\n", keyboard_state(d), pointer_state(d));
    else if (what == "cursor")
        std::printf("cursor=%s\n", cursor_state(d));
    else if (what == "saver-state")
        rc = saver_state(d);
    else if (what == "toplevels")
        rc = toplevels(d);
    else if (what == "ontop" && argc >= 3)
        rc = ontop(d, std::strtoul(argv[2], nullptr, 0), argc >= 4 ? std::atof(argv[3]) : 0);
    else if (what == "delete" && argc == 3)
        rc = send_delete(d, std::strtoul(argv[2], nullptr, 0));
    else if (what == "grab" && argc == 3)
        rc = hold_grabs(d, std::atof(argv[2]));
    else if (what == "window")
        rc = own_window(d, argc, argv);
    else if (what == "watch")
        rc = watch(d);
    else
        rc = usage(argv[0]);
    XCloseDisplay(d);
    return rc;
}
