// The headless driver: a screen in memory and a virtual clock.  The clock
// never waits; it jumps straight to the next timer deadline or to the next
// input event, so a scripted run or a recording takes only as long as the
// drawing does.  Input comes from a script (QUENDRIK_INPUT) or, in-process,
// from headless_push.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sstream>

#include "display/drivers.h"
#include "display/headless/headless.h"
#include "display/headless/script.h"

namespace display {
namespace {

// Plays input to the program and records what it draws, all on one virtual clock. The factories at
// the end build a Headless, which registers itself in g_current so that the free headless_
// functions can reach it. Script lines wait in script_ until wait() finds them due, then expand()
// turns them into events in queue_; headless_push puts its events straight into that queue. wait()
// hands out one event per call and moves the clock forward, while present(), place() and the
// pointer calls update the HeadlessState that tests read back.
constexpr uint32_t kDefaultLimit = 600000;
constexpr std::size_t kPresentedKept = 65536;

class Headless;
Headless* g_current = nullptr;  // the live headless driver, if any
HeadlessState g_no_state;       // what headless_state() shows without one

class Headless final : public Driver {
public:
    Headless(int16_t w, int16_t h, std::vector<ScriptLine> script, uint32_t limit)
        : w_(w), h_(h), script_(std::move(script)), limit_(limit)
    {
        // The pointer starts at the centre, e.g. 320,240 on a 640x480 screen, so the first
        // relative move of a script counts from there.
        state_.pointer = POINT{static_cast<int16_t>(w / 2), static_cast<int16_t>(h / 2)};
        g_current = this;
    }
    ~Headless() override
    {
        // start_headless builds the new driver before install gets it, so an older one may be
        // destroyed after g_current already names its successor. Without this test it would clear
        // the newer pointer.
        if (g_current == this)
            g_current = nullptr;
    }

    bool open() override { return true; }
    int16_t width() const override { return w_; }
    int16_t height() const override { return h_; }
    uint32_t now() override { return clock_; }

    bool wait(uint32_t deadline, Event& ev) override
    {
        // The order matters: queued events go out before the next script line is looked at, so
        // both halves of a key press are delivered before any later line can move the clock or the
        // pointer.
        for (;;) {
            // The clock never waits, so a signal is seen at the next wait.
            if (take_ending_signal())
                add(EventKind::Quit);
            if (!queue_.empty()) {
                ev = queue_.front();
                queue_.pop_front();
                // An event carries the time it was queued, and headless_advance may have moved on
                // since; the max keeps the clock from running backwards.
                clock_ = std::max(clock_, ev.time);
                return true;
            }
            // A line is due when its time is no later than the deadline. It is expanded into
            // queue_ and the loop goes round again to deliver it from there.
            if (next_ < script_.size() && script_[next_].time <= deadline) {
                clock_ = std::max(clock_, script_[next_].time);
                expand(script_[next_++]);
                continue;
            }
            // The limit counts only once the script is used up. With the default limit and no
            // input at all, a deadline of 600000 still returns and 600001 ends the run. A wait
            // without a deadline (UINT32_MAX) ends it at once, since stop_time() is at most
            // UINT32_MAX - 1.
            if (next_ >= script_.size() && deadline > stop_time())
                give_up();
            clock_ = std::max(clock_, deadline);
            return false;
        }
    }

    void present(const uint32_t*, int, const std::vector<RECT>& rects) override
    {
        ++state_.presents;
        // A long recorded run presents every frame; keep the recent past only.
        if (state_.presented.size() > kPresentedKept)
            state_.presented.erase(state_.presented.begin(), state_.presented.begin() + kPresentedKept / 2);
        state_.presented.insert(state_.presented.end(), rects.begin(), rects.end());
    }
    void place(const std::vector<TopWindow>& windows) override
    {
        ++state_.places;
        state_.windows = windows;
    }
    void warp_pointer(int16_t x, int16_t y) override { state_.pointer = clamp(x, y); }
    void set_cursor(Cursor c) override { state_.cursor = c; }
    POINT pointer() override { return state_.pointer; }

    void push(Event ev)
    {
        // The push counts as input, so it also restarts the span that limit_ allows. Position and
        // key stay as the caller gave them.
        ev.time = clock_;
        last_input_ = clock_;
        queue_.push_back(ev);
    }
    // Saturates instead of wrapping, and stays below UINT32_MAX, which means no deadline. Because
    // clock_ never exceeds UINT32_MAX - 1, the subtraction cannot wrap either.
    void advance(uint32_t ms) { clock_ = ms > UINT32_MAX - 1 - clock_ ? UINT32_MAX - 1 : clock_ + ms; }
    const HeadlessState& state() const { return state_; }

private:
    POINT clamp(int x, int y) const
    {
        // Takes int so that position plus distance is not cut to 16 bits first: 320 + 1000 gives
        // 1320, which becomes 639 on a 640-wide screen. The inner max keeps the upper bound at 0
        // for a screen of width or height 0, as std::clamp needs a range that is not reversed.
        x = std::clamp(x, 0, std::max(0, w_ - 1));
        y = std::clamp(y, 0, std::max(0, h_ - 1));
        return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }

    void add(EventKind kind, uint16_t vk = 0, uint8_t button = 0)
    {
        // Each event takes the clock and pointer as they are now, so callers must update both
        // before adding.
        Event ev{};
        ev.kind = kind;
        ev.time = clock_;
        ev.vk = vk;
        ev.button = button;
        ev.x = static_cast<int16_t>(state_.pointer.x);
        ev.y = static_cast<int16_t>(state_.pointer.y);
        queue_.push_back(ev);
    }

    void expand(const ScriptLine& l)
    {
        // Uses the line's own time, not clock_, which may already be later after headless_advance.
        last_input_ = l.time;
        switch (l.action) {
        case ScriptAction::Key:
            add(EventKind::KeyDown, l.vk);
            add(EventKind::KeyUp, l.vk);
            break;
        case ScriptAction::KeyDown: add(EventKind::KeyDown, l.vk); break;
        case ScriptAction::KeyUp: add(EventKind::KeyUp, l.vk); break;
        case ScriptAction::Move:
            // The pointer moves first, so that the Move event reports the new, clamped position.
            state_.pointer = clamp(state_.pointer.x + l.dx, state_.pointer.y + l.dy);
            add(EventKind::Move);
            break;
        case ScriptAction::Button:
            add(EventKind::ButtonDown, 0, l.button);
            add(EventKind::ButtonUp, 0, l.button);
            break;
        }
    }

    // Last input plus limit, capped when the sum would not fit below UINT32_MAX.
    uint32_t stop_time() const { return limit_ > UINT32_MAX - 1 - last_input_ ? UINT32_MAX - 1 : last_input_ + limit_; }

    // A program that outlives its input would otherwise run (or wait) forever.
    [[noreturn]] void give_up()
    {
        std::fprintf(stderr,
                     "quendrik: headless run stopped: no input left and still running after %u virtual ms "
                     "(QUENDRIK_HEADLESS_LIMIT)\n",
                     static_cast<unsigned>(limit_));
        // Exit status 3 tells a run that was stopped from a refused script, which exits with 2.
        std::fflush(stderr);
        std::exit(3);
    }

    int16_t w_, h_;
    uint32_t clock_ = 0;
    std::vector<ScriptLine> script_;
    std::size_t next_ = 0;
    uint32_t limit_;
    uint32_t last_input_ = 0;
    std::deque<Event> queue_;
    HeadlessState state_;
};

uint32_t limit_from_env(bool& ok)
{
    ok = true;
    const char* s = std::getenv("QUENDRIK_HEADLESS_LIMIT");
    // Unset and empty both mean the default. A limit of 0 is accepted and stops the run at the
    // first deadline past the last input.
    if (!s || !*s)
        return kDefaultLimit;
    unsigned long long v;
    if (!parse_unsigned(s, UINT32_MAX - 1ull, v)) {
        std::fprintf(stderr, "quendrik: QUENDRIK_HEADLESS_LIMIT must be a number of virtual milliseconds (got '%s')\n",
                     s);
        ok = false;
        return 0;
    }
    return static_cast<uint32_t>(v);
}

// An input script is a small regular file, and anything else is refused
// before a byte of it is read: a device such as /dev/zero would be read
// until memory ran out, and a FIFO would hold the start until someone wrote.
constexpr std::size_t kMaxScript = 1u << 20;

bool read_script(const char* path, std::string& text, std::string& why)
{
    const std::string named = std::string("QUENDRIK_INPUT names ");
    // O_NONBLOCK lets the open of a FIFO return at once, so that the type check below gets to
    // refuse it.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot read the input script ") + path + ": " + std::strerror(errno) + " (QUENDRIK_INPUT)";
        return false;
    }
    struct stat st { };
    // Checks the open descriptor rather than the path, so the file examined is the one read. The
    // chain sets `why` for the first reason that applies; if it stays empty, reading may start.
    if (fstat(fd, &st) != 0)
        why = std::string("cannot read the input script ") + path + ": " + std::strerror(errno) + " (QUENDRIK_INPUT)";
    else if (S_ISDIR(st.st_mode))
        why = named + "a folder, not an input script: " + path;
    else if (S_ISFIFO(st.st_mode))
        why = named + "a FIFO, not an input script: " + path;
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        why = named + "a device, not an input script: " + path;
    else if (!S_ISREG(st.st_mode))
        why = named + "no regular file, so no input script: " + path;
    else if (static_cast<unsigned long long>(st.st_size) > kMaxScript)
        why = named + "a file over 1 MB, too large for an input script: " + path;
    if (why.empty()) {
        char buf[65536];
        for (;;) {
            ssize_t n = read(fd, buf, sizeof buf);
            // A signal may interrupt the read before any data arrives; that is no error, so try
            // again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::string("cannot read the input script ") + path + ": " + std::strerror(errno) +
                    " (QUENDRIK_INPUT)";
                break;
            }
            if (n == 0)
                break;
            text.append(buf, static_cast<std::size_t>(n));
            if (text.size() > kMaxScript) {  // it grew while being read
                why = named + "a file over 1 MB, too large for an input script: " + path;
                break;
            }
        }
    }
    close(fd);
    return why.empty();
}

[[noreturn]] void refuse_script(const std::string& why)
{
    std::fprintf(stderr, "quendrik: %s\n", why.c_str());
    std::fflush(stderr);
    std::exit(2);
}
}  // namespace

std::unique_ptr<Driver> make_headless(int16_t w, int16_t h)
{
    bool ok;
    uint32_t limit = limit_from_env(ok);
    // Unlike make_headless_from_env, a bad limit does not prevent the driver here: the message is
    // printed and the default used.
    return std::make_unique<Headless>(w, h, std::vector<ScriptLine>{}, ok ? limit : kDefaultLimit);
}

std::unique_ptr<Driver> make_headless_from_env()
{
    int16_t w = 640, h = 480;
    // Screen, limit and script are checked in turn. A bad setting or an unreadable file returns
    // null to the caller, but a script that fails to parse ends the process.
    if (const char* s = std::getenv("QUENDRIK_SCREEN"); s && *s && !parse_screen_size(s, w, h)) {
        std::fprintf(stderr,
                     "quendrik: QUENDRIK_SCREEN must be WIDTHxHEIGHT, each 0 to 8192, e.g. 640x480 (got '%s')\n", s);
        return nullptr;
    }
    bool ok;
    uint32_t limit = limit_from_env(ok);
    if (!ok)
        return nullptr;
    std::vector<ScriptLine> script;
    if (const char* path = std::getenv("QUENDRIK_INPUT"); path && *path) {
        std::string text, why;
        if (!read_script(path, text, why)) {
            std::fprintf(stderr, "quendrik: %s\n", why.c_str());
            return nullptr;
        }
        std::string error;
        if (!parse_script(text, path, script, error))
            refuse_script(error);
    }
    // Reached only after every setting has been accepted; wait() then turns a caught signal into a
    // Quit event.
    catch_ending_signals();
    return std::make_unique<Headless>(w, h, std::move(script), limit);
}

void start_headless(int16_t w, int16_t h)
{
    std::unique_ptr<Driver> d = make_headless(w, h);
    d->open();
    install(std::move(d));
}

void headless_push(const Event& ev)
{
    // Without a live driver the event is silently dropped.
    if (g_current)
        g_current->push(ev);
}

void headless_advance(uint32_t ms)
{
    if (g_current)
        g_current->advance(ms);
}

const HeadlessState& headless_state()
{
    // The reference points into the live driver, so it must not be used after that driver is
    // destroyed.
    return g_current ? g_current->state() : g_no_state;
}
}  // namespace display
