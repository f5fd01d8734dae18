// The task: its instance handle, its command line, and whether another
// saver is running where this one would run.
//
// The platform starts a screen saver with "/s"; only such a run looks for a
// previous instance, and only a saver can be one.  Savers find each other
// through a lock file per display and screen (or, for a saver drawn into
// another program's window, per that window), in the user's runtime
// directory.  The running saver holds an exclusive flock on it for its
// lifetime, so the kernel drops it however the process ends; a newcomer asks
// for it without waiting, and of two that start at the same moment exactly
// one gets it.  The holder writes its process id and display into the file
// for the newcomer to name.
//
// A saver drawn into a host's window has a file per window, and a host
// makes a new window at every activation; so a saver removes its file
// when it ends, while it still holds the lock, and a start removes the
// files nobody holds (a saver that was killed).  Whoever takes a lock
// checks that the path still names the file it locked: a file removed
// meanwhile is no lock, and it opens the path again.
//
// A saver drawn into a host's window starts itself anew when the window
// changes size (start_anew): exec keeps the process, so the host's child
// goes on and its lock with it, since a flock belongs to the open file,
// which the new image inherits.  The descriptor's number travels in
// QUENDRIK_INSTANCE_FD, and the new start believes it only when it holds
// the lock of the very file its key names.
//
// Whoever can put a file in the lock's place could keep the user's saver
// from ever starting, and with it the lock of the session.  So the folder is
// one of the user's own that nobody else can write into (XDG_RUNTIME_DIR
// only when it is such a folder), and a lock file is believed only when it
// is the user's own and lies in such a folder: another one that cannot be
// taken means nothing, and the saver runs without the lock.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/end_signal.h"
#include "kernel/ansi.h"
#include "kernel/kernel_internal.h"

namespace kernel {
namespace {
// The handles are what the loader of the 16-bit platform would assign:
// the instance is the data segment's handle, the module its own.
constexpr HINSTANCE kTaskInstance = 0x1A26;
constexpr HMODULE kTaskModule = 0x1A1E;

constexpr const char* kInstanceFdVariable = "QUENDRIK_INSTANCE_FD";

int g_instance_fd = -1;
// The folder and name of every lock this process holds, so that its
// release can remove the file; only the process that took a lock removes
// it, never a child that inherited the table.
struct HeldLock {
    int fd;
    pid_t owner;
    std::string dir, name;
};
std::vector<HeldLock> g_held;
bool g_saver = false;
const char* g_host_text = nullptr;
uint32_t g_host = 0;

bool all_digits(const std::string& s)
{
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// File names carry the key; a host name could hold a slash.
std::string file_safe(std::string s)
{
    for (char& c : s)
        if (c == '/' || c == '\0')
            c = '_';
    return s;
}

// A folder of the user's own (the effective user) that nobody else can
// write into.
bool private_folder(const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 022) == 0;
}

// Whether another user may put or replace files in a folder.  The
// super-user can do anything anyway, so a folder only it can write does
// not count as shared where a lock file lies.
bool others_may_write(const struct stat& st)
{
    return (st.st_mode & 022) != 0 || (st.st_uid != geteuid() && st.st_uid != 0);
}

enum class Claim {
    Held,       // the lock is ours
    Running,    // a saver of the user's holds it
    Untrusted,  // a file or folder another user controls: it means nothing
    Failed      // no lock file can be had
};

std::string read_holder(int fd)
{
    // The holder writes right after it wins, over what an earlier holder
    // left: until then the file is empty or names a process that is gone.
    char buf[256];
    std::string s;
    for (int tries = 0; tries < 40; ++tries) {
        ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
        if (n > 0) {
            buf[n] = 0;
            s = buf;
            while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
                s.pop_back();
            long pid = std::strtol(s.c_str(), nullptr, 10);
            if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM))
                return s;
        }
        timespec ts{0, 5 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    return s;
}
}  // namespace

HINSTANCE task_instance()
{
    return kTaskInstance;
}
HMODULE task_module()
{
    return kTaskModule;
}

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

bool saver_command_line(const std::string& line)
{
    // Compared as the program compares it, with the platform's case rule.
    return ansi_same(line, "/s") || ansi_same(line, "-s") || ansi_same(line, "s");
}

std::string normalise_display(const std::string& name)
{
    std::size_t colon = name.rfind(':');
    if (colon == std::string::npos)
        return {};
    std::string host = name.substr(0, colon), rest = name.substr(colon + 1);
    // The local server is reached through its socket whichever way it is named.
    if (host == "unix" || host == "localhost/unix")
        host.clear();
    std::string number = rest, screen = "0";
    if (std::size_t dot = rest.find('.'); dot != std::string::npos) {
        number = rest.substr(0, dot);
        screen = rest.substr(dot + 1);
    }
    if (!all_digits(number) || !all_digits(screen))
        return {};
    // Leading zeros name the same display.
    auto trim = [](std::string s) {
        s.erase(0, std::min(s.find_first_not_of('0'), s.size() - 1));
        return s;
    };
    return host + ":" + trim(number) + "." + trim(screen);
}

bool parse_host_window(const char* text, uint32_t& id)
{
    if (!text)
        return false;
    std::string s(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
        s.pop_back();
    std::size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos)
        return false;
    s = s.substr(start);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s = s.substr(2);
    }
    if (s.empty() || s.size() > 10)
        return false;
    unsigned long long v = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    }
    // An id of 32 bits is well formed even where it names no window (X
    // resource ids have 29 bits): that is for the server to say.  0 is no
    // window.
    if (v == 0 || v > 0xFFFFFFFFull)
        return false;
    id = static_cast<uint32_t>(v);
    return true;
}

std::string instance_key(const char* driver, const char* display, const char* host_window)
{
    std::string which = driver ? driver : "";
    std::string key;
    if (which == "headless") {
        key = "headless";
    } else if (display && *display) {
        key = normalise_display(display);
        if (key.empty())
            key = display;
    } else {
        key = "console";
    }
    uint32_t host = 0;
    if (which != "headless" && parse_host_window(host_window, host)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "-window-0x%x", host);
        key += buf;
    } else if (which != "headless" && host_is_root(host_window)) {
        key += "-window-root";
    }
    return key;
}

bool host_is_root(const char* text)
{
    if (!text)
        return false;
    std::string s(text);
    std::size_t b = s.find_first_not_of(" \t\n"), e = s.find_last_not_of(" \t\n");
    return b != std::string::npos && s.substr(b, e - b + 1) == "root";
}

std::string instance_lock_dir()
{
    // The runtime folder is the user's by convention, but the variable can
    // name anything; it gets the checks the fallback gets.
    struct stat st { };
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && run[0] == '/' && lstat(run, &st) == 0 && private_folder(st))
        return run;
    std::string dir = "/tmp/quendrik-" + std::to_string(getuid());
    // Anyone may make a folder of this name first; it is used only when it
    // is the user's own and nobody else can write into it, or another user
    // could hold the lock and keep this user's saver from ever locking.
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    if (lstat(dir.c_str(), &st) != 0 || !private_folder(st))
        return {};
    return dir;
}

std::string instance_lock_path(const std::string& key)
{
    std::string dir = instance_lock_dir();
    if (dir.empty())
        return {};
    return dir + "/quendrik-" + file_safe(key) + ".lock";
}

namespace {
// Takes the lock of `path` without waiting.  The folder is opened first
// and the file in it, so the checks apply to what is opened, whatever is
// renamed meanwhile; neither may be a symbolic link.
bool same_file(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the lock on `fd` is a lock on what `name` in the folder names
// now: one that was removed, or replaced, since it was opened is not.
bool still_named(int dfd, const char* name, int fd)
{
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && fstatat(dfd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && same_file(held, named);
}

int lock_now(int fd)
{
    int r;
    do
        r = flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    return r;
}

Claim take(const std::string& path, const std::string& what, int& held, std::string* holder)
{
    held = -1;
    std::size_t slash = path.find_last_of('/');
    std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty())
        return Claim::Failed;
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return Claim::Failed;
    struct stat st { };
    bool shared = fstat(dfd, &st) != 0 || others_may_write(st);
    // Each round loses only to a saver that removed the file between our
    // open and our lock, so a few rounds are plenty.
    for (int round = 0; round < 16; ++round) {
        int fd = openat(dfd, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
        if (fd < 0)
            break;
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
            close(fd);
            close(dfd);
            return Claim::Untrusted;
        }
        if (lock_now(fd) != 0) {
            Claim c = errno != EWOULDBLOCK ? Claim::Failed : shared ? Claim::Untrusted : Claim::Running;
            if (c == Claim::Running && holder)
                *holder = read_holder(fd);
            close(fd);
            close(dfd);
            return c;
        }
        if (!still_named(dfd, name.c_str(), fd)) {
            close(fd);
            continue;
        }
        close(dfd);
        std::string line = std::to_string(getpid()) + " " + what + "\n";
        if (ftruncate(fd, 0) == 0 && pwrite(fd, line.data(), line.size(), 0) < 0) {
            // The lock holds without the note; a newcomer just cannot name us.
        }
        g_held.push_back({fd, getpid(), dir, name});
        held = fd;
        return Claim::Held;
    }
    close(dfd);
    return Claim::Failed;
}

bool lock_file_name(const char* name)
{
    std::size_t n = std::strlen(name);
    return n > std::strlen("quendrik-") + std::strlen(".lock") && std::strncmp(name, "quendrik-", 9) == 0 &&
        std::strcmp(name + n - 5, ".lock") == 0;
}
}  // namespace

namespace {
// The lock a saver that started anew handed itself (start_anew): the
// descriptor, when it holds the lock of `path`'s file, or -1.  The
// variable goes at once, so that nothing started from here sees it.
int adopt_handed_lock(const char* text, const std::string& path)
{
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(text, &end, 10);
    if (!*text || errno || *end || fd <= 2 || fd > INT_MAX)
        return -1;
    std::size_t slash = path.find_last_of('/');
    std::string dir = path.substr(0, slash == 0 ? 1 : slash), name = path.substr(slash + 1);
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return -1;
    int held = static_cast<int>(fd);
    struct stat st { };
    // The lock is already this open file's: taking it again succeeds at
    // once, and fails when another process holds it.
    bool ours = fstat(held, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        still_named(dfd, name.c_str(), held) && lock_now(held) == 0;
    close(dfd);
    if (!ours)
        return -1;
    fcntl(held, F_SETFD, FD_CLOEXEC);
    g_held.push_back({held, getpid(), dir, name});
    return held;
}

std::vector<std::string> own_arguments()
{
    std::vector<std::string> args;
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return args;
    std::string all;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            all.append(buf, static_cast<std::size_t>(n));
    close(fd);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t zero = all.find('\0', at);
        if (zero == std::string::npos)
            zero = all.size();
        args.push_back(all.substr(at, zero - at));
        at = zero + 1;
    }
    return args;
}

// Every descriptor but the standard three and `keep` is closed by exec:
// the new start opens what it needs itself, and one left open at each
// start would pile up.
void close_on_exec_but(int keep)
{
    DIR* d = opendir("/proc/self/fd");
    if (!d)
        return;
    int own = dirfd(d);
    while (dirent* e = readdir(d)) {
        char* end = nullptr;
        long fd = std::strtol(e->d_name, &end, 10);
        if (*end || end == e->d_name || fd <= 2 || fd == keep || fd == own || fd > INT_MAX)
            continue;
        int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0)
            fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
    closedir(d);
}
}  // namespace

bool start_anew()
{
    std::vector<std::string> args = own_arguments();
    if (args.empty()) {
        std::fprintf(stderr, "quendrik: cannot start anew: /proc/self/cmdline cannot be read\n");
        return false;
    }
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // A quit asked for already is the end, not a new start.  One that
    // comes during the exec is held back until the new image takes it
    // (the mask outlives the exec; a handler and its note would not).
    sigset_t quit = base::quit_signals(), before;
    sigprocmask(SIG_BLOCK, &quit, &before);
    if (base::ending_signal()) {
        sigprocmask(SIG_SETMASK, &before, nullptr);
        return false;
    }
    close_on_exec_but(g_instance_fd);
    if (g_instance_fd >= 0) {
        fcntl(g_instance_fd, F_SETFD, 0);
        setenv(kInstanceFdVariable, std::to_string(g_instance_fd).c_str(), 1);
    }
    std::fflush(nullptr);
    // The running executable, not the one its path names now: an upgrade
    // meanwhile must not start another program in the host's window.
    execv("/proc/self/exe", argv.data());
    int error = errno;
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (g_instance_fd >= 0) {
        fcntl(g_instance_fd, F_SETFD, FD_CLOEXEC);
        unsetenv(kInstanceFdVariable);
    }
    std::fprintf(stderr, "quendrik: cannot start anew: %s\n", std::strerror(error));
    return false;
}

int claim_instance(const std::string& path, const std::string& what, bool& other_running, std::string* holder)
{
    int fd = -1;
    other_running = take(path, what, fd, holder) == Claim::Running;
    return fd;
}

void release_instance(int fd)
{
    if (fd < 0)
        return;
    auto it = std::find_if(g_held.begin(), g_held.end(), [fd](const HeldLock& h) { return h.fd == fd; });
    if (it != g_held.end()) {
        // Removed while still held, so that no newcomer takes a lock on
        // the file between: one that opened it already finds it gone.
        int dfd = open(it->dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (dfd >= 0) {
            if (it->owner == getpid() && still_named(dfd, it->name.c_str(), fd))
                unlinkat(dfd, it->name.c_str(), 0);
            close(dfd);
        }
        g_held.erase(it);
    }
    close(fd);
}

void end_task()
{
    release_instance(g_instance_fd);
    g_instance_fd = -1;
}

void sweep_instance_locks(const std::string& dir)
{
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dfd < 0)
        return;
    struct stat st { };
    // In a folder others may write into, a file could be anyone's.
    int listing = fstat(dfd, &st) == 0 && !others_may_write(st) ? dup(dfd) : -1;
    DIR* d = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!d) {
        if (listing >= 0)
            close(listing);
        close(dfd);
        return;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d))
        if (lock_file_name(e->d_name))
            names.push_back(e->d_name);
    closedir(d);
    for (const std::string& name : names) {
        for (int round = 0; round < 16; ++round) {
            int fd = openat(dfd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
            if (fd < 0)
                break;
            bool ours = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
            if (!ours || lock_now(fd) != 0) {
                close(fd);
                break;
            }
            // Another sweep, or the saver's own end, may have put a new
            // file in this one's place; that one is looked at afresh.
            bool named = still_named(dfd, name.c_str(), fd);
            if (named)
                unlinkat(dfd, name.c_str(), 0);
            close(fd);
            if (named)
                break;
        }
    }
    close(dfd);
}

HINSTANCE start_task(const std::string& command_line)
{
    std::string handed;
    if (const char* v = std::getenv(kInstanceFdVariable)) {
        handed = v;
        unsetenv(kInstanceFdVariable);
    }
    g_saver = saver_command_line(command_line);
    g_host_text = nullptr;
    g_host = 0;
    if (!g_saver || g_instance_fd >= 0)
        return 0;
    if (const char* h = std::getenv("XSCREENSAVER_WINDOW"); h && *h) {
        g_host_text = h;
        if (!parse_host_window(h, g_host))
            g_host = 0;
    }
    const char* display = std::getenv("DISPLAY");
    std::string key = instance_key(std::getenv("QUENDRIK_DRIVER"), display, std::getenv("XSCREENSAVER_WINDOW"));
    std::string path = instance_lock_path(key);
    if (path.empty()) {
        std::fprintf(stderr,
                     "quendrik: no private folder for the instance lock (neither XDG_RUNTIME_DIR nor "
                     "/tmp/quendrik-%u is a folder of the user's own that nobody else can write into): not "
                     "looking for a running saver\n",
                     static_cast<unsigned>(getuid()));
        return 0;
    }
    if (!handed.empty() && (g_instance_fd = adopt_handed_lock(handed.c_str(), path)) >= 0) {
        // Started from /proc/self/exe, it would be called "exe" in ps, top
        // and pgrep.
        prctl(PR_SET_NAME, "quendrik");
        std::atexit(end_task);
        return 0;
    }
    sweep_instance_locks(path.substr(0, path.find_last_of('/')));
    std::string holder;
    Claim c = take(path, key, g_instance_fd, &holder);
    if (c == Claim::Held)
        std::atexit(end_task);
    if (c == Claim::Untrusted)
        std::fprintf(stderr,
                     "quendrik: %s is not a lock file of the user's own in a folder nobody else can write "
                     "into: not looking for a running saver\n",
                     path.c_str());
    if (c != Claim::Running)
        return 0;
    std::string pid = holder.substr(0, holder.find(' '));
    std::string where = holder.find(' ') == std::string::npos ? key : holder.substr(holder.find(' ') + 1);
    std::fprintf(stderr, "quendrik: a saver is already running on %s (process %s)\n", where.c_str(),
                 pid.empty() ? "unknown" : pid.c_str());
    return kTaskInstance;
}

HINSTANCE start_guarded_task(const std::string& command_line)
{
    g_saver = saver_command_line(command_line);
    return 0;
}

bool task_is_saver()
{
    return g_saver;
}
const char* task_host_text()
{
    return g_host_text;
}
uint32_t task_host_window()
{
    return g_host;
}
bool task_host_root()
{
    return host_is_root(g_host_text);
}

bool saver_protected()
{
    // The numbers under which every saver of the platform keeps its
    // section, the protection key and the settings file's name.
    char section[64], key[32], file[32];
    if (LoadString(kTaskInstance, 1007, section, sizeof section) <= 0 ||
        LoadString(kTaskInstance, 1000, key, sizeof key) <= 0 ||
        LoadString(kTaskInstance, 1001, file, sizeof file) <= 0)
        return true;
    return GetPrivateProfileInt(section, key, 0, file) != 0;
}
}  // namespace kernel
