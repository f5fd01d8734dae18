// Task start-up: what the platform's loader does before the program's own
// code runs.  It finds out whether another instance is running, brings up
// the window manager and the display, and calls WinMain with the instance,
// the previous instance, the command-line text and the show command; the
// exit code is WinMain's result.
//
// A saver that is to lock an X session does not start as a task at all:
// the process becomes the guardian, which holds the screen and runs the
// saver as its child.  That is decided here, before anything of the
// platform starts, so the program sees nothing of it.
#include <cstring>

#include "display/display.h"
#include "display/x11_guarded.h"
#include "guardian/guardian.h"
#include "kernel/far.h"
#include "kernel/kernel_internal.h"
#include "user/user_internal.h"

int main(int argc, char** argv)
{
    // First of all, before the variable could be seen by anything else.
    bool guarded = display::guarded::take_descriptor();
    // What is typed at the prompt is the guardian's and its saver's alone.
    if (guarded)
        guardian::keep_secrets();
    if (!kernel::check_settings())
        return 1;  // it has said why, in one line
    std::string line = kernel::build_command_line(argc, argv);

    if (!guarded && kernel::guardian_wanted(line)) {
        guardian::Options opts;
        opts.argc = argc;
        opts.argv = argv;
        opts.claim_instance = [&line] { return kernel::start_task(line) == 0; };
        int status = guardian::run(opts);
        if (status != guardian::kNotGuarding)
            return status;
    }

    // The text is handed over as a far pointer, so it lives in the arena.
    char* cmdline = static_cast<char*>(kernel::far_alloc(line.size() + 1));
    if (!cmdline)
        return 1;
    std::memcpy(cmdline, line.c_str(), line.size() + 1);

    // The guardian holds the instance lock for its saver.
    HINSTANCE prev = guarded ? kernel::start_guarded_task(line) : kernel::start_task(line);
    user::startup();
    if (!user::open_display())
        return 1;  // the driver has said why, in one line
    int result = WinMain(kernel::task_instance(), prev, cmdline, SW_SHOWNORMAL);
    if (guarded && user::first_window_closed_by_program())
        display::guarded::ended_unlocked();
    user::shutdown();
    return result;
}
