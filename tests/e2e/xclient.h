// What the probes of the lock (tests/e2e/guardprobe.cpp,
// bench/guardian_probe.cpp) ask of the X server alike, as another client on a
// locked display would: a colour's pixel, whether a colour shows anywhere on
// the screen, whether either grab can be had, and which windows a process
// shows.
#pragma once
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

namespace xclient {

// Errors of requests about windows that went meanwhile are expected.
inline int quiet_errors(Display *, XErrorEvent *) { return 0; }

inline unsigned long pixel_of(Display *d, int r, int g, int b) {
  Visual *v = DefaultVisual(d, DefaultScreen(d));
  auto scale = [](unsigned long mask, int value) {
    unsigned long shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return ((static_cast<unsigned long>(value) * mask / 255) & mask) << shift;
  };
  return scale(v->red_mask, r) | scale(v->green_mask, g) |
         scale(v->blue_mask, b);
}

// Calls f(pixel) for every pixel of the screen until it returns true;
// whether one did.
template <class F> bool any_pixel(Display *d, F f) {
  int w = DisplayWidth(d, DefaultScreen(d)),
      h = DisplayHeight(d, DefaultScreen(d));
  XImage *img =
      XGetImage(d, DefaultRootWindow(d), 0, 0, static_cast<unsigned>(w),
                static_cast<unsigned>(h), AllPlanes, ZPixmap);
  if (!img)
    return false;
  bool found = false;
  for (int y = 0; y < h && !found; ++y) {
    if (img->bits_per_pixel == 32) {
      // The common case, read straight from the rows.
      const auto *row = reinterpret_cast<const uint32_t *>(
          img->data + static_cast<long>(y) * img->bytes_per_line);
      for (int x = 0; x < w && !found; ++x)
        found = f(row[x] & 0xFFFFFFu);
    } else {
      for (int x = 0; x < w && !found; ++x)
        found = f(XGetPixel(img, x, y) & 0xFFFFFFu);
    }
  }
  XDestroyImage(img);
  return found;
}

// Whether any pixel of the screen has exactly that colour.
inline bool colour_shows(Display *d, unsigned long want) {
  return any_pixel(d, [want](unsigned long p) { return p == want; });
}

// Both grabs are tried; one that is had is given back at once.
inline bool grab_free(Display *d) {
  Window root = DefaultRootWindow(d);
  bool free_any = false;
  if (XGrabKeyboard(d, root, False, GrabModeAsync, GrabModeAsync,
                    CurrentTime) == GrabSuccess) {
    XUngrabKeyboard(d, CurrentTime);
    free_any = true;
  }
  if (XGrabPointer(d, root, False, 0, GrabModeAsync, GrabModeAsync, None, None,
                   CurrentTime) == GrabSuccess) {
    XUngrabPointer(d, CurrentTime);
    free_any = true;
  }
  XSync(d, False);
  return free_any;
}

// The windows on the root whose _NET_WM_PID is pid.
inline std::vector<Window> windows_of(Display *d, long pid) {
  std::vector<Window> out;
  Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
  Window root_ret, parent;
  Window *kids = nullptr;
  unsigned n = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_ret, &parent, &kids, &n))
    return out;
  for (unsigned i = 0; i < n; ++i) {
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(d, kids[i], pid_atom, 0, 1, False, XA_CARDINAL,
                           &type, &format, &items, &after, &data) == Success &&
        data && items == 1 && format == 32 &&
        static_cast<long>(*reinterpret_cast<unsigned long *>(data)) == pid)
      out.push_back(kids[i]);
    if (data)
      XFree(data);
  }
  if (kids)
    XFree(kids);
  return out;
}

} // namespace xclient
