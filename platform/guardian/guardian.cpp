#include "guardian/guardian.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/end_signal.h"
#include "guardian/protocol.h"
#include "guardian/restart.h"
#include "guardian/screen.h"

extern char** environ;

namespace guardian {
namespace {

// The descriptor number the child finds its end of the socket at.
constexpr int kChildDescriptor = 3;
// How long the saver has to end after it was told to quit or said it is
// unlocked, before it is killed.
constexpr uint64_t kEndWaitMs = 2000;
// A saver that has shown its face and then says nothing for this long is
// stopped or hung; it says it is alive about every second.
constexpr uint64_t kSilenceMs = 5000;

// Signals whose default action ends the process and that must not end the
// lock: the terminal that started the locker closing, a broken pipe, a
// stray user signal (the real-time signals too, see ignore_signals).
// SIGTERM and SIGINT are the ones that unlock.  A fault signal is ignored
// only as another process sends it: a fault of the guardian's own still
// ends it, as the kernel lets no fault be ignored.
constexpr int kIgnored[] = {SIGHUP,  SIGPIPE, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,   SIGVTALRM,
                            SIGPROF, SIGIO,   SIGPWR,  SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGTRAP,
                            SIGSYS,  SIGBUS,  SIGFPE,  SIGILL,  SIGSEGV, SIGABRT};

uint64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void say(const char* fmt, const char* text)
{
    std::fprintf(stderr, fmt, text);
    std::fflush(stderr);
}

}  // namespace

// XSS_SLEEP_LOCK_FD names a descriptor that holds off suspend while it is
// open; -1 when it is unset or names none.
int sleep_lock_descriptor()
{
    const char* v = std::getenv("XSS_SLEEP_LOCK_FD");
    if (!v || !*v)
        return -1;
    char* end = nullptr;
    errno = 0;
    long fd = std::strtol(v, &end, 10);
    if (errno || *end || fd < 0 || fd > INT_MAX)
        return -1;
    if (fcntl(static_cast<int>(fd), F_GETFD) < 0)
        return -1;
    return static_cast<int>(fd);
}

namespace {

class Lock final : public Keeper {
public:
    explicit Lock(const Options& opts) : opts_(opts) { }
    int run();

    // What the screen asks of the policy.
    void tell(const Message& m, int fd = -1) override;
    bool saver_runs() const override { return child_ >= 0; }
    void end_saver() override { end_child_now(); }
    void screen_changed() override { recovered_ = true; }
    void start_saver(const char* cause) override;
    void covered() override;

private:
    // What a step returns when the lock goes on.
    static constexpr int kGoOn = INT_MIN;
    int start();
    int due();
    bool wait_for_events();
    int take_events();
    int take_signals();
    int reap();
    bool start_signals();
    std::vector<std::string> child_environment() const;
    bool spawn();
    void restart(const char* cause);
    void read_child();
    void child_ended();
    int finish(int status);
    int end_as_child(int wait_status);
    void end_child_now();
    bool protecting() const { return opts_.settings.protect; }

    const Options& opts_;
    std::unique_ptr<Screen> screen_;
    bool wayland_ = false;  // the screen is a Wayland session lock
    int signals_ = -1;
    int sleep_lock_ = -1;
    int sock_ = -1;  // the guardian's end of the child's socket
    pid_t child_ = -1;
    bool shown_ = false;        // some child has shown the face: the lock is on
    bool child_shown_ = false;  // this child has
    uint64_t heard_at_ = 0;     // when this child last said anything
    bool unlocked_ = false;     // the child said it ended unlocked
    bool quitting_ = false;     // told to end the lock
    uint64_t restart_at_ = 0;   // when the next child is due (0: none waits)
    uint64_t end_by_ = 0;       // the child is killed if it has not ended by then
    bool recovered_ = false;    // the child's screen was replaced under it
    RestartPolicy restarts_;
};

void set_ignored_signals(sighandler_t how)
{
    for (int s : kIgnored)
        signal(s, how);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s)
        signal(s, how);
}

bool Lock::start_signals()
{
    set_ignored_signals(SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGCHLD);
    if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
        return false;
    signals_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    return signals_ >= 0;
}

std::vector<std::string> Lock::child_environment() const
{
    std::vector<std::string> env;
    std::string own = std::string(kDescriptorVariable) + "=";
    for (char** e = environ; e && *e; ++e) {
        // The sleep lock is the guardian's to close; a child holding a copy
        // would keep the machine awake.
        if (std::strncmp(*e, own.c_str(), own.size()) == 0 || std::strncmp(*e, "XSS_SLEEP_LOCK_FD=", 18) == 0)
            continue;
        env.emplace_back(*e);
    }
    env.push_back(own + std::to_string(kChildDescriptor));
    return env;
}

bool Lock::spawn()
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        say("quendrik: cannot make the saver's socket: %s\n", std::strerror(errno));
        return false;
    }
    std::vector<std::string> env = child_environment();
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t guardian_pid = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        say("quendrik: cannot start the saver: %s\n", std::strerror(errno));
        close(sv[0]);
        close(sv[1]);
        return false;
    }
    if (pid == 0) {
        // The saver starts as any saver: default signals, nothing blocked,
        // no descriptor of the guardian's but its end of the socket.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        set_ignored_signals(SIG_DFL);
        // A saver whose guardian is gone has no lock to draw for.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != guardian_pid)
            _exit(1);
        if (sv[1] == kChildDescriptor)
            fcntl(sv[1], F_SETFD, 0);
        else if (dup2(sv[1], kChildDescriptor) < 0)
            _exit(127);
        closefrom(kChildDescriptor + 1);
        execve("/proc/self/exe", opts_.argv, envp.data());
        std::fprintf(stderr, "quendrik: cannot start the saver: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(sv[1]);
    sock_ = sv[0];
    fcntl(sock_, F_SETFL, fcntl(sock_, F_GETFL) | O_NONBLOCK);
    // Room for a burst of input while the saver draws a frame: what a
    // Wayland lock's saver must not lose (its buffers, their release) rides
    // the same queue.
    int room = 1 << 20;
    setsockopt(sock_, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    child_ = pid;
    child_shown_ = false;
    heard_at_ = now_ms();
    unlocked_ = false;
    recovered_ = false;
    Settings settings = opts_.settings;
    settings.wayland = wayland_;
    Packet packet = encode_settings(settings);
    (void)send_packet(sock_, packet);
    screen_->greet();
    return true;
}

// A new saver after the last one ended without unlocking, at once or after
// the pause the restarts of the last minute call for.
void Lock::restart(const char* cause)
{
    uint64_t pause = restarts_.next(now_ms());
    if (pause == 0) {
        say("quendrik: %s; starting it again\n", cause);
        if (!spawn())
            restart_at_ = now_ms() + RestartPolicy::kLongestPauseMs;
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line, "%s; starting it again in %.1f s", cause, static_cast<double>(pause) / 1000.0);
    say("quendrik: %s\n", line);
    restart_at_ = now_ms() + pause;
}

void Lock::start_saver(const char* cause)
{
    if (!quitting_ && child_ < 0 && !restart_at_)
        restart(cause);
}

void Lock::covered()
{
    // Covered (and for a lock, grabbed or locked) on every output: now the
    // machine may sleep, and a host that waits for the lock may go on.
    if (sleep_lock_ >= 0) {
        close(sleep_lock_);
        sleep_lock_ = -1;
    }
    if (opts_.on_covered)
        opts_.on_covered();
}

void Lock::tell(const Message& m, int fd)
{
    if (sock_ < 0)
        return;
    // Never wait for a saver that does not read: a lost pointer motion is
    // better than a guardian that stops holding the screen.
    (void)send_packet(sock_, encode(m), fd);
}

void Lock::read_child()
{
    if (sock_ < 0)
        return;
    for (;;) {
        uint8_t buf[kMessageSize + 1];
        int fd = -1;
        ssize_t n = receive_packet(sock_, buf, sizeof buf, fd);
        // The saver hands the guardian no descriptor.
        if (fd >= 0)
            close(fd);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The child closed its end; its end of life follows.
            close(sock_);
            sock_ = -1;
            return;
        }
        if (n < 0)
            return;
        Message m;
        if (!decode(buf, static_cast<std::size_t>(n), m) || from_guardian(m.type))
            continue;
        heard_at_ = now_ms();
        if (m.type == MessageType::Shown) {
            shown_ = child_shown_ = true;
        } else if (m.type == MessageType::Unlocked) {
            unlocked_ = true;
            if (!end_by_)
                end_by_ = now_ms() + kEndWaitMs;
        } else if (m.type != MessageType::Alive) {
            screen_->heard(m);
        }
    }
}

void Lock::end_child_now()
{
    if (child_ < 0)
        return;
    kill(child_, SIGKILL);
    int status;
    while (waitpid(child_, &status, 0) < 0 && errno == EINTR) { }
    child_ended();
}

int Lock::finish(int status)
{
    // A lock that fails (its display gone) says so by its status, even
    // when a signal had asked it to end.
    if (status != 0)
        base::forget_ending_signal();
    end_child_now();
    if (sock_ >= 0)
        close(sock_);
    sock_ = -1;
    if (screen_)
        screen_->release();
    if (sleep_lock_ >= 0)
        close(sleep_lock_);
    sleep_lock_ = -1;
    return status;
}

// Without protection the saver's end is the end, as if it had run alone:
// its exit status, or death by the signal that ended it, once the
// guardian has cleaned up.
int Lock::end_as_child(int wait_status)
{
    finish(0);
    if (WIFSIGNALED(wait_status)) {
        base::forget_ending_signal();
        base::note_ending_signal(WTERMSIG(wait_status));
    }
    return exit_status_of(wait_status);
}

void Lock::child_ended()
{
    child_ = -1;
    read_child();
    if (sock_ >= 0)
        close(sock_);
    sock_ = -1;
    end_by_ = 0;
    screen_->saver_gone();
}

int Lock::run()
{
    int status = start();
    while (status == kGoOn) {
        status = due();
        if (status != kGoOn)
            break;
        if (!wait_for_events())
            return finish(1);
        status = take_events();
        if (status == kGoOn)
            status = take_signals();
        if (status == kGoOn)
            status = reap();
    }
    return status;
}

// Up to the first saver: the display, the signals, the instance lock, the
// covers and the grabs (or the session lock).
int Lock::start()
{
    // A protected saver on a Wayland session locks it through the
    // compositor; anything else is held on the X display, if there is one.
    Screen::Found found = Screen::Found::Elsewhere;
    if (protecting() && (screen_ = make_wayland_lock(*this)))
        found = screen_->open(true);
    wayland_ = found == Screen::Found::Here;
    if (found == Screen::Found::Elsewhere) {
        screen_ = make_x_screen(*this);
        found = screen_->open(protecting());
    }
    if (found != Screen::Found::Here) {
        screen_.reset();
        return found == Screen::Found::Refused ? 1 : kNotGuarding;
    }
    keep_secrets();
    if (!start_signals()) {
        say("quendrik: cannot watch for signals: %s\n", std::strerror(errno));
        return finish(1);
    }
    sleep_lock_ = sleep_lock_descriptor();
    if (opts_.claim_instance && !opts_.claim_instance())
        return finish(0);

    // The saver starts while the screen is being covered: its start and
    // the guardian's overlap, and it is told where to draw once there is
    // somewhere.
    if (!spawn())
        return finish(1);
    if (!screen_->take(protecting()))
        return finish(1);
    return kGoOn;
}

// What is due by the clock: what the screen has due (a reconnect, a
// regrab), a restart, the end of a saver that was told to end, a saver
// that has gone silent.
int Lock::due()
{
    uint64_t now = now_ms();
    if (!screen_->due(now))
        return finish(1);
    if (!screen_->offline() && restart_at_ && now >= restart_at_ && child_ < 0 && !quitting_) {
        restart_at_ = 0;
        if (!spawn())
            restart_at_ = now + RestartPolicy::kLongestPauseMs;
    }
    if (end_by_ && now >= end_by_) {
        end_by_ = 0;
        end_child_now();
        if (quitting_ || unlocked_)
            return finish(0);
    }
    if (child_ >= 0 && child_shown_ && !end_by_ && now - heard_at_ >= kSilenceMs) {
        end_child_now();
        if (!protecting()) {
            say("quendrik: %s\n", "the saver gave no sign of life for 5 s; ending it");
            return finish(1);
        }
        if (!screen_->offline())
            restart("the saver gave no sign of life for 5 s");
    }
    return kGoOn;
}

// Sleeps until the display, a signal or the saver has something, or the
// next thing falls due.
bool Lock::wait_for_events()
{
    uint64_t now = now_ms();
    uint64_t wake = screen_->wake();
    if (restart_at_ && restart_at_ < wake)
        wake = restart_at_;
    if (end_by_ && end_by_ < wake)
        wake = end_by_;
    if (child_ >= 0 && child_shown_ && heard_at_ + kSilenceMs < wake)
        wake = heard_at_ + kSilenceMs;
    int timeout = wake > now && !screen_->pending() ? static_cast<int>(wake - now) : 0;
    pollfd fds[3] = {{signals_, POLLIN, 0}, {sock_, POLLIN, 0}, {screen_->fd(), POLLIN, 0}};
    return poll(fds, 3, timeout) >= 0 || errno == EINTR;
}

// What the display and the saver have to say.
int Lock::take_events()
{
    if (!screen_->take_events())
        return finish(1);
    read_child();
    return kGoOn;
}

// SIGTERM and SIGINT end the lock: the saver is told to quit, and once it
// has ended and the guardian has cleaned up, the guardian dies of the
// signal as its default action would have ended it.
int Lock::take_signals()
{
    signalfd_siginfo si;
    while (read(signals_, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
        if (si.ssi_signo != SIGTERM && si.ssi_signo != SIGINT)
            continue;
        if (quitting_)
            continue;
        if (!screen_->lives())
            return finish(1);
        quitting_ = true;
        base::note_ending_signal(static_cast<int>(si.ssi_signo));
        restart_at_ = 0;
        if (child_ < 0)
            return finish(0);
        Message q;
        q.type = MessageType::Quit;
        tell(q);
        end_by_ = now_ms() + kEndWaitMs;
    }
    return kGoOn;
}

// A saver that ended: the end of the lock, or a restart.  Reaped after the
// signals, so a quit that crossed the saver's end still counts as the end.
int Lock::reap()
{
    int status;
    while (child_ >= 0 && waitpid(child_, &status, WNOHANG) == child_) {
        bool recovered = recovered_;
        child_ended();
        if (!screen_->lives())
            return finish(1);
        if (quitting_ || unlocked_)
            return finish(0);
        if (!shown_ && !recovered) {
            // There never was a lock: the saver could not start, and it has
            // said why.  A black screen without a prompt would help nobody.
            return finish(exit_status_of(status));
        }
        if (screen_->offline())
            continue;
        if (!protecting() && !recovered)
            return end_as_child(status);
        if (recovered) {
            // The saver ended because its screen was made anew or changed
            // its size.
            restart("the saver's window was made anew");
            continue;
        }
        std::string cause = "the saver " + describe_status(status);
        restart(cause.c_str());
    }
    return kGoOn;
}

}  // namespace

std::string describe_status(int wait_status)
{
    char buf[96];
    if (WIFSIGNALED(wait_status)) {
        int sig = WTERMSIG(wait_status);
        const char* name = strsignal(sig);
        std::snprintf(buf, sizeof buf, "was killed by signal %d (%s)", sig, name ? name : "unknown");
    } else if (WIFEXITED(wait_status)) {
        std::snprintf(buf, sizeof buf, "ended with status %d without an unlock", WEXITSTATUS(wait_status));
    } else {
        std::snprintf(buf, sizeof buf, "ended (wait status %#x)", static_cast<unsigned>(wait_status));
    }
    return buf;
}

int exit_status_of(int wait_status)
{
    if (WIFEXITED(wait_status))
        return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status))
        return 128 + WTERMSIG(wait_status);
    return 1;
}

void keep_secrets()
{
    // Neither a core file nor another process of the same user (a debugger,
    // gcore) may read what was typed at the prompt.
    prctl(PR_SET_DUMPABLE, 0);
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

namespace {
// QUENDRIK_DETACH=1: a host that waits for its locker to end (swayidle -w)
// gets the guardian's "covered" and goes on while the lock lasts.
bool detach_wanted()
{
    const char* v = std::getenv("QUENDRIK_DETACH");
    return v && std::strcmp(v, "1") == 0;
}

// What the detached guardian says to the process that started it.
constexpr char kCovered = 'L';
constexpr char kUnguarded = 'N';

int run_detached(const Options& opts)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        say("quendrik: cannot detach the lock: %s\n", std::strerror(errno));
        return 1;
    }
    pid_t pid = fork();
    if (pid < 0) {
        say("quendrik: cannot detach the lock: %s\n", std::strerror(errno));
        close(p[0]);
        close(p[1]);
        return 1;
    }
    if (pid == 0) {
        close(p[0]);
        // Out of the host's session and process group, so that what ends
        // them leaves the lock alone; its parent is gone once it covers.
        setsid();
        Options own = opts;
        int word = p[1];
        own.on_covered = [&word, &opts] {
            if (opts.on_covered)
                opts.on_covered();
            if (word >= 0) {
                (void)!write(word, &kCovered, 1);
                close(word);
                word = -1;
            }
        };
        Lock lock(own);
        int status = lock.run();
        if (status == kNotGuarding) {
            // The process that started it runs the saver itself.
            if (word >= 0)
                (void)!write(word, &kUnguarded, 1);
            _exit(0);
        }
        // The lock's end is this process's, as without the detach (dying of
        // the signal that unlocked it included).
        if (word >= 0)
            close(word);
        return status;
    }
    close(p[1]);
    // The sleep lock is the guardian's to close once it has covered.
    if (int fd = sleep_lock_descriptor(); fd >= 0)
        close(fd);
    char word = 0;
    ssize_t n;
    do
        n = read(p[0], &word, 1);
    while (n < 0 && errno == EINTR);
    close(p[0]);
    if (n == 1 && word == kCovered)
        return 0;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    if (n == 1 && word == kUnguarded)
        return kNotGuarding;
    return exit_status_of(status);
}
}  // namespace

int run(const Options& opts)
{
    if (detach_wanted())
        return run_detached(opts);
    Lock lock(opts);
    return lock.run();
}

}  // namespace guardian
