// Whether `quendrik /s` runs under a guardian, decided before any part of
// the platform starts.
//
// Every full-screen saver on an X display shown by the x11 driver does:
// the guardian's covers are the one cover of the screen, with or without
// password protection (which decides only what the end of its saver
// means).  An embedded saver draws into its host's window, and the host
// does the covering and the locking.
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
    return saver_command_line(cmdline) && x11_driver_chosen() && set("DISPLAY") && !set("XSCREENSAVER_WINDOW");
}
}  // namespace kernel
