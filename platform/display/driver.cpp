// Choosing and starting the display driver.  QUENDRIK_DRIVER names it:
// "x11" (the default whenever DISPLAY is set) speaks to the X server
// directly, "sdl" (the default without DISPLAY) shows the screen through
// SDL, "headless" keeps it in memory on a virtual clock.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/drivers.h"
#include "display/x11.h"
#include "display/x11_guarded.h"
#include "gdi/gdi_internal.h"
#include "kernel/kernel_internal.h"

namespace display {
namespace {
std::unique_ptr<Driver> g_driver;

std::unique_ptr<Driver> make_x11_from_env()
{
    x11::Mode mode;
    mode.protected_saver = kernel::saver_protected;
    // A guardian's saver draws into the guardian's window with the input
    // the guardian passes on.
    if (guarded::active())
        return guarded::configure(mode) ? x11::make_x11(mode) : nullptr;
    // A saver host names the window to draw in; the configuration dialog
    // is a program of its own and ignores it.
    const char* host = std::getenv("XSCREENSAVER_WINDOW");
    if (kernel::task_is_saver() && host && *host) {
        if (!kernel::parse_host_window(host, mode.host)) {
            std::fprintf(stderr, "quendrik: XSCREENSAVER_WINDOW must name a window, in decimal or 0x-hexadecimal "
                                 "(got '%s')\n", host);
            return nullptr;
        }
        mode.input = x11::InputFrom::None;
    }
    return x11::make_x11(mode);
}

std::unique_ptr<Driver> make_chosen()
{
    const char* name = std::getenv("QUENDRIK_DRIVER");
    const char* display = std::getenv("DISPLAY");
    std::string which = name && *name ? name : display && *display ? "x11" : "sdl";
    if (which == "x11")
        return make_x11_from_env();
    if (which == "sdl")
        return make_sdl();
    if (which == "headless")
        return make_headless_from_env();
    std::fprintf(stderr, "quendrik: unknown display driver QUENDRIK_DRIVER=%s (expected x11, sdl or headless)\n",
                 which.c_str());
    return nullptr;
}
}  // namespace

void install(std::unique_ptr<Driver> d)
{
    g_driver.reset();
    g_driver = std::move(d);
}

bool start()
{
    // Whoever reached the display first (see driver()) has started it already.
    if (g_driver)
        return true;
    std::unique_ptr<Driver> d = make_chosen();
    if (!d || !d->open())
        return false;
    gdi::init_screen(d->width(), d->height());
    install(std::move(d));
    return true;
}

Driver& driver()
{
    // Code that reaches the display before start-up gets the chosen driver
    // started then; without a display there is nothing sensible to go on with.
    if (!g_driver && !start())
        std::exit(1);
    return *g_driver;
}

void start_headless(int16_t w, int16_t h)
{
    std::unique_ptr<Driver> d = make_headless(w, h);
    d->open();
    gdi::init_screen(w, h);
    install(std::move(d));
}
}  // namespace display
