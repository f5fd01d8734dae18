// The choice of display driver, by table: what QUENDRIK_DRIVER names, and
// without it a Wayland compositor's driver when the compositor offers what
// the run needs (a layer shell for a saver of its own, xdg-shell for the
// dialog), else X when there is an X display (XWayland), else SDL; a
// protected saver and one in a host's window keep to X, and the compositor
// is asked only when its answer decides.
#include <gtest/gtest.h>

#include <string>

#include "display/display.h"

namespace {

int g_asked = 0;
display::WaylandOffer g_offer;

const display::WaylandOffer& offer()
{
    ++g_asked;
    return g_offer;
}

TEST(DriverChoice, TheCompositorsDriverWhenItOffersWhatTheRunNeeds)
{
    const std::vector<std::string> wlroots = {"wl_compositor", "wl_shm", "wl_seat", "xdg_wm_base",
                                              "zwlr_layer_shell_v1"};
    const std::vector<std::string> no_layers = {"wl_compositor", "wl_shm", "wl_seat", "xdg_wm_base"};
    const std::vector<std::string> no_shm = {"wl_compositor", "xdg_wm_base", "zwlr_layer_shell_v1"};
    struct Case {
        const char* what;
        const char* named;
        bool wayland, x11, reached;
        const std::vector<std::string>* globals;
        bool saver, embedded, protect;
        const char* driver;
        bool asks;
    };
    const Case cases[] = {
        {"named", "headless", true, true, true, &wlroots, true, false, false, "headless", false},
        {"named wayland", "wayland", false, true, false, &wlroots, true, false, false, "wayland", false},
        {"saver on a layer shell", nullptr, true, true, true, &wlroots, true, false, false, "wayland", true},
        {"saver without a layer shell, on XWayland", nullptr, true, true, true, &no_layers, true, false, false, "x11",
         true},
        {"saver without a layer shell nor X", nullptr, true, false, true, &no_layers, true, false, false, "sdl", true},
        {"dialog without a layer shell", nullptr, true, true, true, &no_layers, false, false, false, "wayland", true},
        {"no wl_shm", nullptr, true, true, true, &no_shm, false, false, false, "x11", true},
        {"compositor not reached", nullptr, true, true, false, &wlroots, true, false, false, "x11", true},
        {"protected saver", nullptr, true, true, true, &wlroots, true, false, true, "x11", false},
        {"protected dialog", nullptr, true, true, true, &wlroots, false, false, true, "wayland", true},
        {"in a host's window", nullptr, true, true, true, &wlroots, true, true, false, "x11", false},
        {"X alone", nullptr, false, true, true, &wlroots, true, false, false, "x11", false},
        {"neither", nullptr, false, false, true, &wlroots, true, false, false, "sdl", false},
    };
    for (const Case& c : cases) {
        g_offer.reached = c.reached;
        g_offer.globals = *c.globals;
        g_asked = 0;
        display::DriverQuestion q;
        q.named = c.named;
        q.wayland = c.wayland;
        q.x11 = c.x11;
        q.saver = c.saver;
        q.embedded = c.embedded;
        q.protect = c.protect;
        q.offer = offer;
        EXPECT_EQ(display::choose_driver(q), c.driver) << c.what;
        EXPECT_EQ(g_asked > 0, c.asks) << c.what;
    }
}

}  // namespace
