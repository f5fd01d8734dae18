// The task: its instance handle, its command line, and whether another
// instance of the module is running.
//
// Instances of the module started by one user find each other through a
// lock file in that user's runtime directory.  Every instance holds a
// shared flock on it for its lifetime (the kernel drops the lock when the
// process ends, however it ends).  A newcomer first asks for the lock
// exclusively without waiting: if that is refused, some instance holds it
// and the newcomer is not the first.  Either way it then keeps a shared
// lock, so the instances that follow see it as well.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kernel/kernel_internal.h"

namespace kernel {
namespace {
// The handles are what the loader of the 16-bit platform would assign:
// the instance is the data segment's handle, the module its own.
constexpr HINSTANCE kTaskInstance = 0x1A26;
constexpr HMODULE kTaskModule = 0x1A1E;

int g_instance_fd = -1;
}  // namespace

HINSTANCE task_instance() { return kTaskInstance; }
HMODULE task_module() { return kTaskModule; }

std::string build_command_line(int argc, const char* const* argv)
{
    std::string line;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            break;
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

std::string instance_lock_path()
{
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run)
        return std::string(run) + "/quendrik.lock";
    std::string dir = "/tmp/quendrik-" + std::to_string(getuid());
    // Private to the user, so nobody else can hold the lock for them.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    return dir + "/quendrik.lock";
}

int claim_instance(const std::string& path, bool& other_running)
{
    other_running = false;
    if (path.empty())
        return -1;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    int r;
    do
        r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0)
        other_running = errno == EWOULDBLOCK;
    do
        r = flock(fd, LOCK_SH);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void release_instance(int fd)
{
    if (fd >= 0)
        close(fd);
}

HINSTANCE start_task()
{
    bool other = false;
    if (g_instance_fd < 0)
        g_instance_fd = claim_instance(instance_lock_path(), other);
    return other ? kTaskInstance : 0;
}
}  // namespace kernel
