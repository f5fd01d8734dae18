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

class Lock {
public:
    explicit Lock(const Options& opts) : m_opts(opts) { }
    int run();

private:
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
    bool protecting() const { return m_opts.settings.protect; }

    const Options& m_opts;
    Cover m_cover;
    int m_signals = -1;
    int m_sleep_lock = -1;
    int m_sock = -1;  // the guardian's end of the child's socket
    pid_t m_child = -1;
    bool m_shown = false;        // some child has shown the face: the lock is on
    bool m_child_shown = false;  // this child has
    uint64_t m_heard_at = 0;     // when this child last said anything
    bool m_unlocked = false;     // the child said it ended unlocked
    bool m_quitting = false;     // told to end the lock
    uint64_t m_restart_at = 0;   // when the next child is due (0: none waits)
    uint64_t m_end_by = 0;       // the child is killed if it has not ended by then
    uint64_t m_regrab_at = 0;
    bool m_lacking = false;      // connected without both grabs: red, and the saver draws nothing
    bool m_offline = false;      // the connection is lost and tried again
    bool m_said_full = false;
    uint64_t m_reconnect_at = 0;
    bool m_recovered = false;  // the child's window was replaced under it
    xcb_window_t m_host = 0;   // the window the child was last told to draw in
    Area m_host_area;
    RestartPolicy m_restarts;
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
    m_signals = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    return m_signals >= 0;
}

bool Lock::take_grabs_at_start()
{
    uint64_t give_up = now_ms() + kGrabWaitMs;
    for (;;) {
        bool refused = false;
        if (m_cover.grab(refused))
            return true;
        if (now_ms() >= give_up || m_cover.broken())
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
        execve("/proc/self/exe", m_opts.argv, envp.data());
        std::fprintf(stderr, "quendrik: cannot start the saver: %s\n", std::strerror(errno));
        _exit(127);
    }
    close(sv[1]);
    m_sock = sv[0];
    fcntl(m_sock, F_SETFL, fcntl(m_sock, F_GETFL) | O_NONBLOCK);
    m_child = pid;
    m_child_shown = false;
    m_heard_at = now_ms();
    m_unlocked = false;
    m_recovered = false;
    m_host = 0;
    Packet settings = encode_settings(m_opts.settings);
    (void)::send(m_sock, settings.data(), settings.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    send_host();
    if (m_lacking) {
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
    uint64_t pause = m_restarts.next(now_ms());
    if (pause == 0) {
        say("quendrik: %s; starting it again\n", cause);
        if (!spawn())
            m_restart_at = now_ms() + RestartPolicy::kLongestPauseMs;
        return;
    }
    char line[200];
    std::snprintf(line, sizeof line, "%s; starting it again in %.1f s", cause, static_cast<double>(pause) / 1000.0);
    say("quendrik: %s\n", line);
    m_restart_at = now_ms() + pause;
}

void Lock::send(const Message& m)
{
    if (m_sock < 0)
        return;
    Packet p = encode(m);
    // Never wait for a saver that does not read: a lost pointer motion is
    // better than a guardian that stops holding the screen.
    (void)::send(m_sock, p.data(), p.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Lock::send_host()
{
    xcb_window_t w = m_cover.primary();
    Area a = m_cover.primary_area();
    if (!w || (w == m_host && a == m_host_area))
        return;
    if (m_host && m_child >= 0)
        m_recovered = true;
    m_host = w;
    m_host_area = a;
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
    if (m_child < 0 || m_lacking)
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
    if (m_sock < 0)
        return;
    for (;;) {
        uint8_t buf[kMessageSize + 1];
        ssize_t n = recv(m_sock, buf, sizeof buf, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) {
            // The child closed its end; its end of life follows.
            close(m_sock);
            m_sock = -1;
            return;
        }
        if (n < 0)
            return;
        Message m;
        if (!decode(buf, static_cast<std::size_t>(n), m) || from_guardian(m.type))
            continue;
        m_heard_at = now_ms();
        if (m.type == MessageType::Shown) {
            m_shown = m_child_shown = true;
        } else if (m.type == MessageType::Unlocked) {
            m_unlocked = true;
            if (!m_end_by)
                m_end_by = now_ms() + kEndWaitMs;
        }
    }
}

void Lock::end_child_now()
{
    if (m_child < 0)
        return;
    kill(m_child, SIGKILL);
    int status;
    while (waitpid(m_child, &status, 0) < 0 && errno == EINTR) { }
    child_ended();
}

int Lock::finish(int status)
{
    end_child_now();
    if (m_sock >= 0)
        close(m_sock);
    m_sock = -1;
    m_cover.release();
    if (m_sleep_lock >= 0)
        close(m_sleep_lock);
    m_sleep_lock = -1;
    return status;
}

// Without protection the saver's end is the end, as if it had run alone:
// its exit status, or death by the signal that ended it.
int Lock::end_as_child(int wait_status)
{
    finish(0);
    if (WIFSIGNALED(wait_status)) {
        int sig = WTERMSIG(wait_status);
        signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        sigprocmask(SIG_UNBLOCK, &set, nullptr);
        kill(getpid(), sig);
    }
    return exit_status_of(wait_status);
}

void Lock::child_ended()
{
    m_child = -1;
    read_child();
    if (m_sock >= 0)
        close(m_sock);
    m_sock = -1;
    m_end_by = 0;
}

void Lock::regrab()
{
    bool refused;
    uint64_t now = now_ms();
    if (m_cover.grab(refused)) {
        m_regrab_at = now + kRegrabMs;
        if (m_lacking) {
            m_lacking = false;
            m_cover.show_lacking(false);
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
        m_regrab_at = now + kFreeRegrabMs;
        return;
    }
    m_regrab_at = now + kLackingRegrabMs;
    if (!m_lacking) {
        m_lacking = true;
        Message pause;
        pause.type = MessageType::Pause;
        send(pause);
        say("quendrik: another program holds the %s; the screen shows red until the lock has it again\n",
            m_cover.missing_grab());
    }
    // Red again each time: it wipes anything the saver still had on its way.
    m_cover.show_lacking(true);
}

void Lock::go_offline()
{
    // The saver's connection is a client slot too, and the one most likely
    // to be needed for the cover's.
    end_child_now();
    m_cover.disconnect();
    m_offline = true;
    m_said_full = false;
    m_lacking = false;
    m_host = 0;
    m_reconnect_at = now_ms();
}

// One try at the display; false only when the server is gone.
bool Lock::reconnect()
{
    std::string why;
    m_reconnect_at = now_ms() + kReconnectMs;
    Cover::Reach r = m_cover.reach(why);
    if (r == Cover::Reach::Gone) {
        const char* d = std::getenv("DISPLAY");
        std::string line = std::string("lost the connection to the display ") + (d ? d : "") + ": " + why;
        say("quendrik: %s\n", line.c_str());
        return false;
    }
    if (r == Cover::Reach::Full) {
        if (!m_said_full)
            say("quendrik: %s\n", "the display has no client slot free; waiting for one");
        m_said_full = true;
        return true;
    }
    if (!m_cover.connect(why))
        return true;
    say("quendrik: %s\n", "another client closed the cover's connection to the display; covering again");
    m_offline = false;
    m_cover.cover();
    regrab();
    send_host();
    if (!m_quitting && m_child < 0 && !m_restart_at)
        restart("the saver's window was made anew");
    return true;
}

int Lock::run()
{
    std::string why;
    if (!m_cover.connect(why))
        return kNotGuarding;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (((wayland && *wayland) || m_cover.wayland_host()) && protecting()) {
        m_cover.disconnect();
        say("quendrik: %s\n",
            "cannot lock a Wayland session: its own windows stay above and take input whatever an X client does");
        return 1;
    }
    keep_secrets();
    if (!start_signals()) {
        say("quendrik: cannot watch for signals: %s\n", std::strerror(errno));
        return finish(1);
    }
    m_sleep_lock = sleep_lock_descriptor();
    if (m_opts.claim_instance && !m_opts.claim_instance())
        return finish(0);

    m_cover.cover();
    bool grabbed = take_grabs_at_start();
    if (!grabbed && protecting()) {
        say("quendrik: another program holds the %s; the screen cannot be locked\n", m_cover.missing_grab());
        return finish(1);
    }
    // Covered (and for a lock, grabbed) on every monitor: now the machine
    // may sleep.
    if (m_sleep_lock >= 0) {
        close(m_sleep_lock);
        m_sleep_lock = -1;
    }
    m_regrab_at = now_ms() + (grabbed ? kRegrabMs : kFreeRegrabMs);
    if (!spawn())
        return finish(1);

    for (;;) {
        uint64_t now = now_ms();
        if (m_offline) {
            if (now >= m_reconnect_at && !reconnect())
                return finish(1);
        } else {
            if (m_restart_at && now >= m_restart_at && m_child < 0 && !m_quitting) {
                m_restart_at = 0;
                if (!spawn())
                    m_restart_at = now + RestartPolicy::kLongestPauseMs;
            }
            if (now >= m_regrab_at)
                regrab();
        }
        if (m_end_by && now >= m_end_by) {
            m_end_by = 0;
            end_child_now();
            if (m_quitting || m_unlocked)
                return finish(0);
        }
        if (m_child >= 0 && m_child_shown && !m_end_by && now - m_heard_at >= kSilenceMs) {
            end_child_now();
            if (!protecting()) {
                say("quendrik: %s\n", "the saver gave no sign of life for 5 s; ending it");
                return finish(1);
            }
            if (!m_offline)
                restart("the saver gave no sign of life for 5 s");
        }

        now = now_ms();
        uint64_t wake = m_offline ? m_reconnect_at : m_regrab_at;
        if (m_restart_at && m_restart_at < wake)
            wake = m_restart_at;
        if (m_end_by && m_end_by < wake)
            wake = m_end_by;
        if (m_child >= 0 && m_child_shown && m_heard_at + kSilenceMs < wake)
            wake = m_heard_at + kSilenceMs;
        int timeout = wake > now && !m_cover.pending() ? static_cast<int>(wake - now) : 0;

        pollfd fds[3] = {{m_signals, POLLIN, 0}, {m_sock, POLLIN, 0}, {m_cover.fd(), POLLIN, 0}};
        int r = poll(fds, 3, timeout);
        if (r < 0 && errno != EINTR)
            return finish(1);

        if (!m_offline) {
            m_cover.pump([this](const Cover::Input& in) { forward(in); });
            if (m_cover.broken())
                go_offline();
            else
                send_host();
        }
        read_child();

        signalfd_siginfo si;
        while (read(m_signals, &si, sizeof si) == static_cast<ssize_t>(sizeof si)) {
            if (si.ssi_signo == SIGTERM || si.ssi_signo == SIGINT) {
                if (m_quitting)
                    continue;
                m_quitting = true;
                m_restart_at = 0;
                if (m_child < 0)
                    return finish(0);
                Message q;
                q.type = MessageType::Quit;
                send(q);
                m_end_by = now_ms() + kEndWaitMs;
            }
        }
        // Reap after the signals, so a quit that crossed the child's end
        // still counts as the end of the lock.
        int status;
        pid_t pid;
        while (m_child >= 0 && (pid = waitpid(m_child, &status, WNOHANG)) == m_child) {
            bool recovered = m_recovered;
            child_ended();
            if (m_quitting || m_unlocked)
                return finish(0);
            if (!m_shown) {
                // There never was a lock: the saver could not start, and
                // it has said why.  A black screen without a prompt would
                // help nobody.
                return finish(exit_status_of(status));
            }
            if (m_offline)
                continue;
            if (!protecting() && !recovered)
                return end_as_child(status);
            if (recovered) {
                // The saver ended because its window was made anew or
                // changed its size.
                restart("the saver's window was made anew");
                continue;
            }
            std::string cause = "the saver " + describe_status(status);
            restart(cause.c_str());
        }
    }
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
