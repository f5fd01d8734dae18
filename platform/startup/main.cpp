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
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/end_signal.h"
#include "display/display.h"
#include "display/x11/guarded.h"
#include "guardian/guardian.h"
#include "kernel/far.h"
#include "kernel/kernel_internal.h"
#include "startup/program_module.h"
#include "user/user_internal.h"

namespace {
// A full-screen saver whose settings file is there but cannot be read would
// run unprotected, whatever the file says; xss-lock and its users would
// take the screen for locked.  So it does not start.  A missing file means
// the defaults, as ever; an embedded saver's host does the locking.
bool embedded(const std::string& line)
{
    const char* host = std::getenv("XSCREENSAVER_WINDOW");
    return kernel::saver_command_line(line) && host && *host;
}

bool set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

// A protected saver on a Wayland session locks only through
// ext-session-lock-v1: the compositor's own lock, which keeps the session
// locked if the locker dies.  A compositor without it cannot be locked by
// a client (what else there is fails open), so the saver says which
// protocol is missing and does not start.
bool lock_refused(const std::string& line)
{
    if (!kernel::saver_command_line(line) || embedded(line) || !set("WAYLAND_DISPLAY"))
        return false;
    const char* driver = std::getenv("QUENDRIK_DRIVER");
    if (driver && *driver && std::strcmp(driver, "wayland") != 0)
        return false;
    const display::WaylandOffer& offer = display::wayland_offer();
    if (!offer.reached || offer.has("ext_session_lock_manager_v1") || !kernel::read_lock_settings().protect)
        return false;
    std::fprintf(stderr,
                 "quendrik: the Wayland compositor offers no ext-session-lock-v1, so the session cannot be locked\n");
    return true;
}

// An unprotected saver that the wayland driver shows covers the outputs
// itself, through the layer shell: there is no X screen to guard.
bool on_wayland(const std::string& line)
{
    return display::chosen_driver(true, embedded(line), kernel::read_lock_settings().protect) == "wayland";
}

bool settings_readable(const std::string& line)
{
    if (!kernel::saver_command_line(line) || embedded(line))
        return true;
    std::string path;
    int error = 0;
    if (kernel::settings_file_state(path, error) != kernel::FileState::Unreadable)
        return true;
    std::fprintf(stderr, "quendrik: cannot read the settings file %s (%s); the screen is not locked\n", path.c_str(),
                 std::strerror(error));
    return false;
}
}  // namespace

int main(int argc, char** argv)
{
    // Registered first, so run last: a signal that ended the task ends the
    // process once exit's other handlers (the instance lock's file) have run.
    std::atexit(base::die_of_ending_signal);
    kernel::load_module(program_module::module());
    // First of all, before the variable could be seen by anything else.
    bool guarded = display::guarded::take_descriptor();
    // What is typed at the prompt is the guardian's and its saver's alone.
    if (guarded) {
        guardian::keep_secrets();
        // Started from /proc/self/exe, so that an upgrade during a lock
        // cannot start another binary, it would be called "exe" in ps, top
        // and pgrep.
        prctl(PR_SET_NAME, "quendrik");
    }
    if (!kernel::check_settings())
        return 1;  // it has said why, in one line
    std::string line = kernel::build_command_line(argc, argv);

    if (guarded) {
        // The settings the lock started with answer for a settings file
        // that cannot be read, so that a saver started again under a
        // lock that is on still asks for its password.
        guardian::Settings s;
        std::string why;
        if (!display::guarded::wait_settings(s, why)) {
            std::fprintf(stderr, "quendrik: %s\n", why.c_str());
            return 1;
        }
        kernel::LockSettings ks;
        ks.protect = s.protect;
        ks.password.assign(reinterpret_cast<const char*>(s.password.data()), s.length);
        kernel::fall_back_to(ks);
        if (s.wayland)
            display::set_wayland_lock(display::guarded::descriptor());
    } else if (!settings_readable(line) || lock_refused(line)) {
        return 1;
    } else if (embedded(line)) {
        // It covers nothing, so a suspend has nothing to wait for.
        if (int fd = guardian::sleep_lock_descriptor(); fd >= 0)
            close(fd);
        // Its number is free now, and may be the instance lock's by the
        // time the saver starts anew at a new size of the host's window.
        unsetenv("XSS_SLEEP_LOCK_FD");
    }

    if (!guarded && kernel::guardian_wanted(line) && !on_wayland(line)) {
        guardian::Options opts;
        opts.argc = argc;
        opts.argv = argv;
        opts.claim_instance = [&line] { return kernel::start_task(line) == 0; };
        // Decided once, for the whole lock; the guardian keeps nothing else
        // of the file.
        kernel::LockSettings ks = kernel::read_lock_settings();
        opts.settings.protect = ks.protect;
        opts.settings.length = static_cast<uint8_t>(std::min(ks.password.size(), guardian::kPasswordBytes));
        std::copy_n(ks.password.begin(), opts.settings.length, opts.settings.password.begin());
        kernel::forget_profiles();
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
    // A saver that locks has its fonts and its screen's memory before it
    // shows its face, so that its prompt never waits on the text libraries
    // or a font file (a home folder gone, a slow disk), nor depends on
    // memory it may not get then; any other loads them at its first text,
    // and takes the memory when it first needs pixels.
    if (kernel::task_is_saver() && !embedded(line) && kernel::saver_protected())
        user::prepare_prompt_before_face();
    int result = WinMain(kernel::task_instance(), prev, cmdline, SW_SHOWNORMAL);
    if (guarded && user::first_window_closed_by_program())
        display::guarded::ended_unlocked();
    user::shutdown();
    return result;
}
