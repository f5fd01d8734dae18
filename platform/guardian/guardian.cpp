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
#include "guardian/cover.h"
#include "guardian/protocol.h"
#include "guardian/restart.h"

extern char** environ;

namespace guardian {
namespace {

// The descriptor number the child finds its end of the socket at.
constexpr int kChildDescriptor = 3;
// A grab another client holds when the lock starts is waited for this long
// (a menu or a drag that ends by itself) before the lock is refused.
constexpr uint64_t kGrabWaitMs = 2000;
// While both grabs are held they are taken again this often, in case
// something took them away without an event to say so; while one is
// missing, this often, so that the lock holds again as soon as the other
// client lets go.
constexpr uint64_t kRegrabMs = 1000;
constexpr uint64_t kLackingRegrabMs = 10;
constexpr uint64_t kFreeRegrabMs = 50;
// How long the saver has to end after it was told to quit or said it is
// unlocked, before it is killed.
constexpr uint64_t kEndWaitMs = 2000;
// How often a lost connection is tried again.  It is tried for as long as
// the server's socket answers: a connection another client closed is had
// again at once, and one that finds every client slot taken waits for one.
constexpr uint64_t kReconnectMs = 10;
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

class Lock {
public:
    explicit Lock(const Options& opts) : opts_(opts) { }
    int run();

private:
    // What a step returns when the lock goes on.
    static constexpr int kGoOn = INT_MIN;
    int start();
    int due();
    bool wait_for_events();
    int take_events();
    int take_signals();
    bool display_lives();
    int reap();
    bool start_signals();
    bool take_grabs_at_start();
    std::vector<std::string> child_environment() const;
    bool spawn();
    void restart(const char* cause);
    void send(const Message& m);
    void send_host();
    void read_child();
    void child_ended();
    void forward(const Cover::Input& in);
    void regrab();
    void go_offline();
    bool reconnect();
    int finish(int status);
    int end_as_child(int wait_status);
    void end_child_now();
    bool protecting() const { return opts_.settings.protect; }

    const Options& opts_;
    Cover cover_;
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
    uint64_t regrab_at_ = 0;
    bool lacking_ = false;  // connected without both grabs: red, and the saver draws nothing
    bool offline_ = false;  // the connection is lost and tried again
    bool said_full_ = false;
    uint64_t reconnect_at_ = 0;
    bool recovered_ = false;  // the child's window was replaced under it
    xcb_window_t host_ = 0;   // the window the child was last told to draw in
    Area host_area_;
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

bool Lock::take_grabs_at_start()
{
    uint64_t give_up = now_ms() + kGrabWaitMs;
    for (;;) {
        bool refused = false;
        if (cover_.grab(refused))
            return true;
        if (now_ms() >= give_up || cover_.broken())
            return false;
        usleep(50 * 1000);
    }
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
    child_ = pid;
    child_shown_ = false;
    heard_at_ = now_ms();
    unlocked_ = false;
    recovered_ = false;
    host_ = 0;
    Packet settings = encode_settings(opts_.settings);
    (void)::send(sock_, settings.data(), settings.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    send_host();
    if (lacking_) {
        Message pause;
        pause.type = MessageType::Pause;
        send(pause);
    }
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

void Lock::send(const Message& m)
{
    if (sock_ < 0)
        return;
    Packet p = encode(m);
    // Never wait for a saver that does not read: a lost pointer motion is
    // better than a guardian that stops holding the screen.
    (void)::send(sock_, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Lock::send_host()
{
    xcb_window_t w = cover_.primary();
    Area a = cover_.primary_area();
    if (!w || (w == host_ && a == host_area_))
        return;
    if (host_ && child_ >= 0)
        recovered_ = true;
    host_ = w;
    host_area_ = a;
    Message m;
    m.type = MessageType::Host;
    m.window = w;
    m.x = a.x;
    m.y = a.y;
    m.width = a.w;
    m.height = a.h;
    send(m);
}

void Lock::forward(const Cover::Input& in)
{
    // A lock without both grabs shows red and asks for nothing: what is
    // typed then goes nowhere.
    if (child_ < 0 || lacking_)
        return;
    Message m;
    switch (in.type) {
    case XCB_KEY_PRESS: m.type = MessageType::KeyPress; break;
    case XCB_KEY_RELEASE: m.type = MessageType::KeyRelease; break;
    case XCB_BUTTON_PRESS: m.type = MessageType::ButtonPress; break;
    case XCB_BUTTON_RELEASE: m.type = MessageType::ButtonRelease; break;
    default: m.type = MessageType::Motion; break;
    }
    m.detail = in.detail;
    m.state = in.state;
    m.time = in.time;
    m.x = in.root_x;
    m.y = in.root_y;
    send(m);
}

void Lock::read_child()
{
    if (sock_ < 0)
        return;
    for (;;) {
        uint8_t buf[kMessageSize + 1];
        ssize_t n = recv(sock_, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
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
    cover_.release();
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
}

void Lock::regrab()
{
    bool refused;
    uint64_t now = now_ms();
    if (cover_.grab(refused)) {
        regrab_at_ = now + kRegrabMs;
        if (lacking_) {
            lacking_ = false;
            cover_.show_lacking(false);
            Message resume;
            resume.type = MessageType::Resume;
            send(resume);
            say("quendrik: %s\n", "the keyboard and pointer are held again");
        }
        return;
    }
    if (!protecting()) {
        // No lock, so nothing to warn of: the saver runs on without the
        // grabs, and takes them once the other client lets go.
        regrab_at_ = now + kFreeRegrabMs;
        return;
    }
    regrab_at_ = now + kLackingRegrabMs;
    if (!lacking_) {
        lacking_ = true;
        Message pause;
        pause.type = MessageType::Pause;
        send(pause);
        say("quendrik: another program holds the %s; the screen shows red until the lock has it again\n",
            cover_.missing_grab());
    }
    // Red again each time: it wipes anything the saver still had on its way.
    cover_.show_lacking(true);
}

void Lock::go_offline()
{
    // The saver's connection is a client slot too, and the one most likely
    // to be needed for the cover's.
    end_child_now();
    cover_.disconnect();
    offline_ = true;
    said_full_ = false;
    lacking_ = false;
    host_ = 0;
    reconnect_at_ = now_ms();
}

// One try at the display; false only when the server is gone.
bool Lock::reconnect()
{
    std::string why;
    reconnect_at_ = now_ms() + kReconnectMs;
    Cover::Reach r = cover_.reach(why);
    if (r == Cover::Reach::Gone) {
        const char* d = std::getenv("DISPLAY");
        std::string line = std::string("lost the connection to the display ") + (d ? d : "") + ": " + why;
        say("quendrik: %s\n", line.c_str());
        return false;
    }
    if (r == Cover::Reach::Full) {
        if (!said_full_)
            say("quendrik: %s\n", "the display has no client slot free; waiting for one");
        said_full_ = true;
        return true;
    }
    if (!cover_.connect(why))
        return true;
    say("quendrik: %s\n", "another client closed the cover's connection to the display; covering again");
    offline_ = false;
    cover_.cover();
    regrab();
    send_host();
    if (!quitting_ && child_ < 0 && !restart_at_)
        restart("the saver's window was made anew");
    return true;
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
// covers and the grabs.
int Lock::start()
{
    std::string why;
    if (!cover_.connect(why))
        return kNotGuarding;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (((wayland && *wayland) || cover_.wayland_host()) && protecting()) {
        cover_.disconnect();
        say("quendrik: %s\n",
            "cannot lock a Wayland session: its own windows stay above and take input whatever an X client does");
        return 1;
    }
    keep_secrets();
    if (!start_signals()) {
        say("quendrik: cannot watch for signals: %s\n", std::strerror(errno));
        return finish(1);
    }
    sleep_lock_ = sleep_lock_descriptor();
    if (opts_.claim_instance && !opts_.claim_instance())
        return finish(0);

    // The saver starts while the screen is covered and grabbed: its start
    // and the guardian's overlap, and it is told its window once there is
    // one.
    if (!spawn())
        return finish(1);
    cover_.cover();
    send_host();
    bool grabbed = take_grabs_at_start();
    if (!grabbed && protecting()) {
        say("quendrik: another program holds the %s; the screen cannot be locked\n", cover_.missing_grab());
        return finish(1);
    }
    // Covered (and for a lock, grabbed) on every monitor: now the machine
    // may sleep.
    if (sleep_lock_ >= 0) {
        close(sleep_lock_);
        sleep_lock_ = -1;
    }
    regrab_at_ = now_ms() + (grabbed ? kRegrabMs : kFreeRegrabMs);
    return kGoOn;
}

// What is due by the clock: a reconnect, a restart, a regrab, the end of a
// saver that was told to end, a saver that has gone silent.
int Lock::due()
{
    uint64_t now = now_ms();
    if (offline_) {
        if (now >= reconnect_at_ && !reconnect())
            return finish(1);
    } else {
        if (restart_at_ && now >= restart_at_ && child_ < 0 && !quitting_) {
            restart_at_ = 0;
            if (!spawn())
                restart_at_ = now + RestartPolicy::kLongestPauseMs;
        }
        if (now >= regrab_at_)
            regrab();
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
        if (!offline_)
            restart("the saver gave no sign of life for 5 s");
    }
    return kGoOn;
}

// Sleeps until the display, a signal or the saver has something, or the
// next thing falls due.
bool Lock::wait_for_events()
{
    uint64_t now = now_ms();
    uint64_t wake = offline_ ? reconnect_at_ : regrab_at_;
    if (restart_at_ && restart_at_ < wake)
        wake = restart_at_;
    if (end_by_ && end_by_ < wake)
        wake = end_by_;
    if (child_ >= 0 && child_shown_ && heard_at_ + kSilenceMs < wake)
        wake = heard_at_ + kSilenceMs;
    int timeout = wake > now && !cover_.pending() ? static_cast<int>(wake - now) : 0;
    pollfd fds[3] = {{signals_, POLLIN, 0}, {sock_, POLLIN, 0}, {cover_.fd(), POLLIN, 0}};
    return poll(fds, 3, timeout) >= 0 || errno == EINTR;
}

// What the display and the saver have to say.  A connection that broke is
// tried again at once: a server that is gone ends the lock before anything
// else is heard.
int Lock::take_events()
{
    if (!offline_) {
        cover_.pump([this](const Cover::Input& in) { forward(in); });
        if (cover_.broken()) {
            go_offline();
            if (!reconnect())
                return finish(1);
        } else {
            send_host();
        }
    }
    read_child();
    return kGoOn;
}

// Whether the display is still there, asked when something ends that its
// loss would also end (a signal and the server's end may come together);
// false once a server that is gone has been told.
bool Lock::display_lives()
{
    if (!offline_) {
        if (cover_.answers())
            return true;
        go_offline();
    }
    return reconnect();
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
        if (!display_lives())
            return finish(1);
        quitting_ = true;
        base::note_ending_signal(static_cast<int>(si.ssi_signo));
        restart_at_ = 0;
        if (child_ < 0)
            return finish(0);
        Message q;
        q.type = MessageType::Quit;
        send(q);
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
        if (!display_lives())
            return finish(1);
        if (quitting_ || unlocked_)
            return finish(0);
        if (!shown_) {
            // There never was a lock: the saver could not start, and it has
            // said why.  A black screen without a prompt would help nobody.
            return finish(exit_status_of(status));
        }
        if (offline_)
            continue;
        if (!protecting() && !recovered)
            return end_as_child(status);
        if (recovered) {
            // The saver ended because its window was made anew or changed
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

int run(const Options& opts)
{
    Lock lock(opts);
    return lock.run();
}

}  // namespace guardian
