// Choosing and starting the display driver.  QUENDRIK_DRIVER names it:
// "wayland" (the default on a Wayland session whose compositor offers what
// the run needs) speaks to the compositor directly, "x11" (the default
// whenever DISPLAY is set otherwise) to the X server, "sdl" (the default
// without either) shows the screen through SDL, "headless" keeps it in
// memory on a virtual clock.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/end_signal.h"
#include "display/drivers.h"

namespace display {
namespace {
std::unique_ptr<Driver> g_driver;
Task g_task;
int g_lock_socket = -1;

bool set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

int g_ending_pipe[2] = {-1, -1};
volatile std::sig_atomic_t g_ending_taken = 0;

void on_ending_signal(int sig)
{
    int saved = errno;
    base::note_ending_signal(sig);
    if (g_ending_pipe[1] >= 0) {
        char c = 1;
        ssize_t r = write(g_ending_pipe[1], &c, 1);
        (void)r;
    }
    errno = saved;
}

std::unique_ptr<Driver> make_chosen()
{
    if (g_lock_socket >= 0)
        return make_wayland_lock_child(g_lock_socket);
    const Task& t = task();
    bool protect = t.saver && !t.host_text && set("WAYLAND_DISPLAY") && t.protected_saver && t.protected_saver();
    std::string which = chosen_driver(t.saver, t.saver && t.host_text, protect);
    if (which == "x11")
        return make_x11_from_env();
    if (which == "wayland")
        return make_wayland();
    if (which == "sdl")
        return make_sdl();
    if (which == "headless")
        return make_headless_from_env();
    std::fprintf(stderr,
                 "quendrik: unknown display driver QUENDRIK_DRIVER=%s (expected wayland, x11, sdl or headless)\n",
                 which.c_str());
    return nullptr;
}

// Decimal digits only, at most `max`.
bool parse_size(const std::string& s, int max, int16_t& out)
{
    if (s.empty())
        return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
        if (v > max)
            return false;
    }
    out = static_cast<int16_t>(v);
    return true;
}
}  // namespace

std::string choose_driver(const DriverQuestion& q)
{
    if (q.named && *q.named)
        return q.named;
    if (q.wayland && !q.embedded && !(q.saver && q.protect) && q.offer) {
        const WaylandOffer& o = q.offer();
        bool shown = o.has("wl_compositor") && o.has("wl_shm");
        if (o.reached && shown && o.has(q.saver ? "zwlr_layer_shell_v1" : "xdg_wm_base"))
            return "wayland";
    }
    return q.x11 ? "x11" : "sdl";
}

std::string chosen_driver(bool saver, bool embedded, bool protect)
{
    DriverQuestion q;
    q.saver = saver;
    q.embedded = embedded;
    q.protect = protect;
    q.named = std::getenv("QUENDRIK_DRIVER");
    q.wayland = set("WAYLAND_DISPLAY");
    q.x11 = set("DISPLAY");
    q.offer = wayland_offer;
    return choose_driver(q);
}

void set_task(const Task& t)
{
    g_task = t;
}
void set_wayland_lock(int fd)
{
    g_lock_socket = fd;
}
const Task& task()
{
    return g_task;
}

void install(std::unique_ptr<Driver> d)
{
    g_driver.reset();
    g_driver = std::move(d);
}

bool start()
{
    // Whoever reached the display first (see driver()) has started it already.
    if (g_driver)
        return true;
    std::unique_ptr<Driver> d = make_chosen();
    if (!d || !d->open())
        return false;
    install(std::move(d));
    return true;
}

void stop()
{
    g_driver.reset();
    g_task = Task{};
}

Driver& driver()
{
    // Code that reaches the display before start-up gets the chosen driver
    // started then; without a display there is nothing sensible to go on with.
    if (!g_driver && !start())
        std::exit(1);
    return *g_driver;
}

void catch_ending_signals()
{
    if (g_ending_pipe[0] < 0 && pipe2(g_ending_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        g_ending_pipe[0] = g_ending_pipe[1] = -1;
    struct sigaction sa { };
    sa.sa_handler = on_ending_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigset_t taken;
    sigemptyset(&taken);
    for (int sig : {SIGTERM, SIGINT, SIGHUP})
        if (!base::ignored_from_start(sig)) {
            sigaction(sig, &sa, nullptr);
            sigaddset(&taken, sig);
        }
    // A process that starts itself anew holds them back across its exec,
    // so that one sent meanwhile waits for this handler.
    sigprocmask(SIG_UNBLOCK, &taken, nullptr);
}

int ending_signal_fd()
{
    return g_ending_pipe[0];
}

bool take_ending_signal()
{
    if (g_ending_pipe[0] >= 0) {
        char buf[16];
        while (read(g_ending_pipe[0], buf, sizeof buf) > 0) { }
    }
    // Counted by the note rather than by the pipe, which may be missing.
    if (base::ending_signal() == 0 || g_ending_taken)
        return false;
    g_ending_taken = 1;
    return true;
}

bool parse_screen_size(const std::string& text, int16_t& w, int16_t& h)
{
    std::size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    int16_t vw, vh;
    if (!parse_size(text.substr(0, x), 8192, vw) || !parse_size(text.substr(x + 1), 8192, vh))
        return false;
    w = vw;
    h = vh;
    return true;
}

}  // namespace display
