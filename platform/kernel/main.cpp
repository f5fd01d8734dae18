// Task start-up: what the platform's loader does before the program's own
// code runs.  It finds out whether another instance is running, brings up
// the window manager and the display, and calls WinMain with the instance,
// the previous instance, the command-line text and the show command; the
// exit code is WinMain's result.
#include <cstring>

#include "kernel/far.h"
#include "kernel/kernel_internal.h"
#include "user/user_internal.h"

int main(int argc, char** argv)
{
    if (!kernel::check_settings())
        return 1;    // it has said why, in one line
    std::string line = kernel::build_command_line(argc, argv);
    // The text is handed over as a far pointer, so it lives in the arena.
    char* cmdline = static_cast<char*>(kernel::far_alloc(line.size() + 1));
    if (!cmdline)
        return 1;
    std::memcpy(cmdline, line.c_str(), line.size() + 1);

    HINSTANCE prev = kernel::start_task(line);
    user::startup();
    if (!user::open_display())
        return 1;    // the driver has said why, in one line
    int result = WinMain(kernel::task_instance(), prev, cmdline, SW_SHOWNORMAL);
    user::shutdown();
    return result;
}
