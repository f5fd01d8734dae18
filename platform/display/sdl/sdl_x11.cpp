// SDL's X connection, reached through the window-manager information SDL
// hands out.  Xlib is loaded at run time, the way SDL loads it, so that the
// program does not link it; so is SDL itself (sdl.cpp has loaded it by the
// time this is asked).
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <poll.h>

#include "display/sdl/sdl_x11.h"

namespace display::sdl_x11 {
namespace {
using PendingFn = int (*)(Display*);

PendingFn pending_fn()
{
    static PendingFn fn = [] {
        // SDL has loaded the library already; this only finds it again.
        void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        return lib ? reinterpret_cast<PendingFn>(dlsym(lib, "XPending")) : nullptr;
    }();
    return fn;
}

using WmInfoFn = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);

WmInfoFn wm_info_fn()
{
    static WmInfoFn fn = [] {
        void* lib = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        return lib ? reinterpret_cast<WmInfoFn>(dlsym(lib, "SDL_GetWindowWMInfo")) : nullptr;
    }();
    return fn;
}
}  // namespace

void* connection(SDL_Window* win)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!win || !wm_info_fn() || !wm_info_fn()(win, &info) || info.subsystem != SDL_SYSWM_X11 || !pending_fn())
        return nullptr;
    return info.info.x11.display;
}

void wait(void* connection, int timeout_ms, int also_fd)
{
    auto* d = static_cast<Display*>(connection);
    // XPending flushes what we asked for and moves whatever has arrived
    // into Xlib's queue; what is queued there no longer shows on the socket.
    if (pending_fn()(d) > 0)
        return;
    pollfd p[2] = {{ConnectionNumber(d), POLLIN, 0}, {also_fd, POLLIN, 0}};
    poll(p, 2, timeout_ms);
}
}  // namespace display::sdl_x11
