// Choosing and starting the display driver.  QUENDRIK_DRIVER names it:
// "sdl" (the default) shows the screen on the user's desktop, "headless"
// keeps it in memory on a virtual clock.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "display/drivers.h"
#include "gdi/gdi_internal.h"

namespace display {
namespace {
std::unique_ptr<Driver> g_driver;

std::unique_ptr<Driver> make_chosen()
{
    const char* name = std::getenv("QUENDRIK_DRIVER");
    std::string which = name && *name ? name : "sdl";
    if (which == "sdl")
        return make_sdl();
    if (which == "headless")
        return make_headless_from_env();
    std::fprintf(stderr, "quendrik: unknown display driver QUENDRIK_DRIVER=%s (expected sdl or headless)\n", which.c_str());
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
