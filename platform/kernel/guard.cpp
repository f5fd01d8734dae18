// Whether `quendrik /s` runs under a guardian, decided before any part of
// the platform starts.
//
// Every full-screen saver on an X display shown by the x11 driver does:
// the guardian's covers are the one cover of the screen, with or without
// password protection (which decides only what the end of its saver
// means).  So does one on a Wayland session, where the guardian holds the
// compositor's session lock when the saver is protected, and otherwise
// leaves the saver to run as it would alone when there is no X display to
// cover.  An embedded saver draws into its host's window, and the host does
// the covering and the locking.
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

bool wayland_session_chosen()
{
    const char* d = std::getenv("QUENDRIK_DRIVER");
    if (d && *d && std::string(d) != "wayland")
        return false;
    return set("WAYLAND_DISPLAY");
}

bool guardian_wanted(const std::string& cmdline)
{
    return saver_command_line(cmdline) && !set("XSCREENSAVER_WINDOW") &&
        ((x11_driver_chosen() && set("DISPLAY")) || wayland_session_chosen());
}
}  // namespace kernel
