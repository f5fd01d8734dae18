// What the end-to-end tests cannot see with the stock X tools: whether some
// other client holds the keyboard and pointer grabs, and whether the pointer
// shows a visible cursor.
//
//   e2e_xprobe grabs    prints "keyboard=grabbed|free pointer=grabbed|free"
//   e2e_xprobe cursor   prints "cursor=hidden|visible"
//
// Exit code 0 after printing, 2 when the display cannot be opened.
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstdio>
#include <cstring>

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
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || (std::strcmp(argv[1], "grabs") != 0 && std::strcmp(argv[1], "cursor") != 0)) {
        std::fprintf(stderr, "usage: %s grabs|cursor\n", argv[0]);
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: cannot open the display\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "grabs") == 0)
        std::printf("keyboard=%s pointer=%s\n", keyboard_state(d), pointer_state(d));
    else
        std::printf("cursor=%s\n", cursor_state(d));
    XCloseDisplay(d);
    return 0;
}
