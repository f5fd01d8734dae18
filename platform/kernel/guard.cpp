// Whether `quendrik /s` is to lock the screen through a guardian, decided
// before any part of the platform starts.
//
// Only a saver that guards a session needs one: password protection on,
// shown on an X display by the x11 driver, and not embedded in a host's
// window (the host does the locking there).  The flag is read as the
// program reads it at its check, through the profile reader.
#include <cstdlib>
#include <string>

#include "kernel/kernel_internal.h"

namespace kernel {
namespace {
bool set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}
}  // namespace

bool x11_driver_chosen()
{
    // As the display module chooses: QUENDRIK_DRIVER when it is set, else
    // x11 whenever there is an X display.
    const char* d = std::getenv("QUENDRIK_DRIVER");
    if (d && *d)
        return std::string(d) == "x11";
    return set("DISPLAY");
}

bool guardian_wanted(const std::string& cmdline)
{
    // Under a Wayland compositor no X cover holds; the driver refuses to
    // pretend a lock there, and says so.
    return saver_command_line(cmdline) && x11_driver_chosen() && set("DISPLAY") && !set("XSCREENSAVER_WINDOW") &&
        !set("WAYLAND_DISPLAY") && saver_protected();
}
}  // namespace kernel
