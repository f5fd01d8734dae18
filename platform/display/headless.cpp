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

namespace display {
namespace {

// In virtual milliseconds, so ten minutes of the program's own time, however fast the run really
// goes.
constexpr uint32_t kDefaultLimit = 600000;
constexpr std::size_t kPresentedKept = 65536;

class Headless;
Headless* g_current = nullptr;     // the live headless driver, if any
HeadlessState g_no_state;          // what headless_state() shows without one

// Unsigned decimal, or hexadecimal behind 0x; the whole token must be a number.
bool parse_unsigned(const std::string& tok, unsigned long long max, unsigned long long& out)
{
    if (tok.empty())
        return false;
    int base = 10;
    std::size_t start = 0;
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'X')) {
        base = 16;
        start = 2;
    }
    // The running value is checked against `max` after every digit, so it never grows far enough
    // to wrap in 64 bits, however long the token. A bare "0x" is too short to count as a prefix
    // and fails on its 'x'; leading zeros stay decimal, so "010" is 10. `out` is written only on
    // success.
    unsigned long long v = 0;
    for (std::size_t i = start; i < tok.size(); ++i) {
        int c = static_cast<unsigned char>(tok[i]);
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else
            return false;
        v = v * base + d;
        if (v > max)
            return false;
    }
    out = v;
    return true;
}

// Decimal only, with an optional sign. The digits are checked here first because parse_unsigned
// would also take a 0x form.
bool parse_signed16(const std::string& tok, int16_t& out)
{
    if (tok.empty())
        return false;
    bool neg = tok[0] == '-';
    std::string digits = (tok[0] == '-' || tok[0] == '+') ? tok.substr(1) : tok;
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    unsigned long long v;
    // The magnitude limit depends on the sign: "-32768" passes with v = 32768 and is negated in a
    // wider type before the cast, while "32768" is refused.
    if (!parse_unsigned(digits, neg ? 32768ull : 32767ull, v))
        return false;
    out = static_cast<int16_t>(neg ? -static_cast<long long>(v) : static_cast<long long>(v));
    return true;
}

// Why a line is refused, or empty when it is good.
std::string parse_line(const std::vector<std::string>& tok, ScriptLine& out)
{
    unsigned long long t;
    // UINT32_MAX means "no deadline" to the drivers, so it is no valid time.
    if (!parse_unsigned(tok[0], UINT32_MAX - 1ull, t) || tok[0].rfind("0x", 0) == 0 || tok[0].rfind("0X", 0) == 0)
        return "bad time '" + tok[0] + "' (virtual milliseconds since start-up, decimal)";
    out.time = static_cast<uint32_t>(t);
    if (tok.size() < 2)
        return "missing event after the time (key, keydown, keyup, move or button)";
    const std::string& what = tok[1];
    // The number of tokens the event takes, counting the time and the event's name. After the
    // branches `tok[want]` is therefore the first surplus token: "100 key 13 14" has want = 3 and
    // is refused for "14".
    std::size_t want;
    if (what == "key" || what == "keydown" || what == "keyup") {
        out.action = what == "key" ? ScriptAction::Key : what == "keydown" ? ScriptAction::KeyDown : ScriptAction::KeyUp;
        want = 3;
        if (tok.size() < want)
            return "'" + what + "' needs a virtual-key code";
        unsigned long long vk;
        // Zero passes the range check of parse_unsigned, so it has to be refused separately.
        if (!parse_unsigned(tok[2], 255, vk) || vk == 0)
            return "bad virtual-key code '" + tok[2] + "' (1 to 255, decimal or 0x hex)";
        out.vk = static_cast<uint16_t>(vk);
    } else if (what == "move") {
        out.action = ScriptAction::Move;
        want = 4;
        if (tok.size() < want)
            return "'move' needs DX and DY";
        if (!parse_signed16(tok[2], out.dx))
            return "bad move distance '" + tok[2] + "' (a whole number of pixels)";
        if (!parse_signed16(tok[3], out.dy))
            return "bad move distance '" + tok[3] + "' (a whole number of pixels)";
    } else if (what == "button") {
        out.action = ScriptAction::Button;
        want = 3;
        if (tok.size() < want)
            return "'button' needs L, R or M";
        static const char kButtons[] = "LRM";
        // The button number is the letter's position in "LRM", in either case: "l" gives 0, "R" 1
        // and "m" 2. strchr also finds the terminating NUL when asked for it, which is why the
        // next test looks at `*p` as well as `p`.
        const char* p = tok[2].size() == 1 ? std::strchr(kButtons, std::toupper(static_cast<unsigned char>(tok[2][0]))) : nullptr;
        if (!p || !*p)
            return "bad button '" + tok[2] + "' (expected L, R or M)";
        out.button = static_cast<uint8_t>(p - kButtons);
    } else {
        return "unknown event '" + what + "' (expected key, keydown, keyup, move or button)";
    }
    if (tok.size() > want)
        return "unexpected '" + tok[want] + "' after '" + what + "'";
    return {};
}

// Events reach the caller through `queue_` alone: scripted lines are expanded into it when their
// time comes, pushed ones go straight in. `clock_` only moves forward and stays at or below
// UINT32_MAX - 1, which the overflow checks in advance() and stop_time() rely on.
class Headless final : public Driver {
public:
    Headless(int16_t w, int16_t h, std::vector<ScriptLine> script, uint32_t limit)
        : w_(w), h_(h), script_(std::move(script)), limit_(limit)
    {
        // The pointer starts in the middle of the screen, at 320,240 for 640x480, and scripted
        // moves are relative to that.
        state_.pointer = POINT{static_cast<int16_t>(w / 2), static_cast<int16_t>(h / 2)};
        g_current = this;
    }
    ~Headless() override
    {
        // A replacement driver is constructed before the old one is destroyed (start() makes it,
        // install() then drops the old), so `g_current` may already point at the newer driver and
        // must then be left alone.
        if (g_current == this)
            g_current = nullptr;
    }

    bool open() override { return true; }
    int16_t width() const override { return w_; }
    int16_t height() const override { return h_; }
    // Time stands still between waits: a loop that only polls now() sees the same value until
    // wait() or advance() moves the clock.
    uint32_t now() override { return clock_; }

    // Returns true with the next event, or false once the clock stands at the deadline. Queued
    // events go first, even when the deadline has already passed; then the next script line due by
    // the deadline is expanded and the loop takes its first event from the queue.
    bool wait(uint32_t deadline, Event& ev) override
    {
        for (;;) {
            if (!queue_.empty()) {
                ev = queue_.front();
                queue_.pop_front();
                clock_ = std::max(clock_, ev.time);
                return true;
            }
            if (next_ < script_.size() && script_[next_].time <= deadline) {
                // The clock may already be past the line's time, after advance() for instance. The
                // line is then delivered late and stamped with the present: a line for 100 met at
                // clock 250 yields events at 250.
                clock_ = std::max(clock_, script_[next_].time);
                expand(script_[next_++]);
                continue;
            }
            // Only an exhausted script can end the run. With the last input at 1000 and a limit of
            // 600000, a deadline of 601000 is still honoured and 601001 stops the program. A wait
            // without a deadline (UINT32_MAX) is past any stop time, so it ends here at once
            // instead of hanging.
            if (next_ >= script_.size() && deadline > stop_time())
                give_up();
            clock_ = std::max(clock_, deadline);
            return false;
        }
    }

    // The pixels are ignored; only the presented rectangles and the number of calls are recorded.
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
    // Moves the pointer without queueing a Move event, unlike a scripted move.
    void warp_pointer(int16_t x, int16_t y) override { state_.pointer = clamp(x, y); }
    void set_cursor(Cursor c) override { state_.cursor = c; }
    POINT pointer() override { return state_.pointer; }

    void push(Event ev)
    {
        // The caller's time is overwritten with the current clock, and the input counts as fresh,
        // which postpones the stop time. The position in the event is left as given and the
        // recorded pointer does not follow it.
        ev.time = clock_;
        last_input_ = clock_;
        queue_.push_back(ev);
    }
    // Saturates at UINT32_MAX - 1, since the value above it means "no deadline". Script lines
    // passed over are not lost; the next wait() delivers them.
    void advance(uint32_t ms) { clock_ = ms > UINT32_MAX - 1 - clock_ ? UINT32_MAX - 1 : clock_ + ms; }
    const HeadlessState& state() const { return state_; }

private:
    // Takes ints so that a pointer position plus a move distance can't wrap in 16 bits: 320 + 500
    // on a 640-wide screen gives 820, then 639. The inner max keeps the upper bound at 0 for a
    // screen of zero size, as std::clamp needs bounds in order.
    POINT clamp(int x, int y) const
    {
        x = std::clamp(x, 0, std::max(0, w_ - 1));
        y = std::clamp(y, 0, std::max(0, h_ - 1));
        return POINT{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    }

    void add(EventKind kind, uint16_t vk = 0, uint8_t button = 0)
    {
        Event ev{};
        ev.kind = kind;
        ev.time = clock_;
        ev.vk = vk;
        ev.button = button;
        ev.x = static_cast<int16_t>(state_.pointer.x);
        ev.y = static_cast<int16_t>(state_.pointer.y);
        queue_.push_back(ev);
    }

    // Turns one script line into one or two queued events. Both halves of a key press or a click
    // carry the same time, because the clock does not move between them.
    void expand(const ScriptLine& l)
    {
        last_input_ = l.time;
        switch (l.action) {
        case ScriptAction::Key:
            add(EventKind::KeyDown, l.vk);
            add(EventKind::KeyUp, l.vk);
            break;
        case ScriptAction::KeyDown: add(EventKind::KeyDown, l.vk); break;
        case ScriptAction::KeyUp: add(EventKind::KeyUp, l.vk); break;
        case ScriptAction::Move:
            // The pointer has to move before add(), which copies its position into the event.
            state_.pointer = clamp(state_.pointer.x + l.dx, state_.pointer.y + l.dy);
            add(EventKind::Move);
            break;
        case ScriptAction::Button:
            add(EventKind::ButtonDown, 0, l.button);
            add(EventKind::ButtonUp, 0, l.button);
            break;
        }
    }

    // The latest deadline allowed once the script has run out, capped below UINT32_MAX so that an
    // endless wait always exceeds it.
    uint32_t stop_time() const { return limit_ > UINT32_MAX - 1 - last_input_ ? UINT32_MAX - 1 : last_input_ + limit_; }

    // A program that outlives its input would otherwise run (or wait) forever.
    [[noreturn]] void give_up()
    {
        std::fprintf(stderr,
                     "quendrik: headless run stopped: no input left and still running after %u virtual ms "
                     "(QUENDRIK_HEADLESS_LIMIT)\n",
                     static_cast<unsigned>(limit_));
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

// Unset or empty means the default, while 0 is a valid limit. A bad value is reported here and
// flagged through `ok`, and each caller decides: make_headless falls back to the default,
// make_headless_from_env refuses to start.
uint32_t limit_from_env(bool& ok)
{
    ok = true;
    const char* s = std::getenv("QUENDRIK_HEADLESS_LIMIT");
    if (!s || !*s)
        return kDefaultLimit;
    unsigned long long v;
    if (!parse_unsigned(s, UINT32_MAX - 1ull, v)) {
        std::fprintf(stderr, "quendrik: QUENDRIK_HEADLESS_LIMIT must be a number of virtual milliseconds (got '%s')\n", s);
        ok = false;
        return 0;
    }
    return static_cast<uint32_t>(v);
}

// An input script is a small regular file, and anything else is refused
// before a byte of it is read: a device such as /dev/zero would be read
// until memory ran out, and a FIFO would hold the start until someone wrote.
constexpr std::size_t kMaxScript = 1u << 20;

// `text` and `why` must come in empty: the contents are appended, and an empty `why` is what
// counts as success. After a failure `text` may hold part of the file.
bool read_script(const char* path, std::string& text, std::string& why)
{
    const std::string named = std::string("QUENDRIK_INPUT names ");
    // O_NONBLOCK lets the open of a FIFO return without a writer, so that it can be recognised
    // below; O_NOCTTY keeps a terminal from becoming the controlling one.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot read the input script ") + path + ": " + std::strerror(errno) + " (QUENDRIK_INPUT)";
        return false;
    }
    struct stat st{};
    // The open descriptor is examined rather than the path, so the file that is checked is the
    // very one that is read.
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
            // A signal handled during the read is no error; the read is simply repeated.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                why = std::string("cannot read the input script ") + path + ": " + std::strerror(errno) + " (QUENDRIK_INPUT)";
                break;
            }
            if (n == 0)
                break;
            text.append(buf, static_cast<std::size_t>(n));
            if (text.size() > kMaxScript) {   // it grew while being read
                why = named + "a file over 1 MB, too large for an input script: " + path;
                break;
            }
        }
    }
    close(fd);
    return why.empty();
}

// Exit status 2 stands for a script with a bad line, as against 3 for a run that outlasts its
// input.
[[noreturn]] void refuse_script(const std::string& why)
{
    std::fprintf(stderr, "quendrik: %s\n", why.c_str());
    std::fflush(stderr);
    std::exit(2);
}
}  // namespace

bool parse_screen_size(const std::string& text, int16_t& w, int16_t& h)
{
    std::size_t x = text.find('x');
    if (x == std::string::npos)
        return false;
    std::string a = text.substr(0, x), b = text.substr(x + 1);
    auto digits = [](const std::string& s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    unsigned long long vw, vh;
    if (!digits(a) || !digits(b) || !parse_unsigned(a, 8192, vw) || !parse_unsigned(b, 8192, vh))
        return false;
    w = static_cast<int16_t>(vw);
    h = static_cast<int16_t>(vh);
    return true;
}

// On failure `out` is left empty, so a caller never gets half a script, and `error` reads
// "name:line: reason". Text without any events is a valid, empty script.
bool parse_script(const std::string& text, const std::string& name, std::vector<ScriptLine>& out, std::string& error)
{
    out.clear();
    std::istringstream in(text);
    std::string raw;
    int lineno = 0;
    uint32_t last = 0;
    while (std::getline(in, raw)) {
        // Counted before blank and comment lines are skipped, so the number matches what an editor
        // shows.
        ++lineno;
        if (std::size_t hash = raw.find('#'); hash != std::string::npos)
            raw.resize(hash);
        std::istringstream words(raw);
        std::vector<std::string> tok;
        // Splitting on whitespace also drops the carriage return of a file with CRLF line ends.
        for (std::string t; words >> t;)
            tok.push_back(t);
        if (tok.empty())
            continue;
        ScriptLine l;
        std::string why = parse_line(tok, l);
        // wait() looks only at the next line, so the times must not go backwards. Equal times are
        // allowed and keep the order of the file.
        if (why.empty() && l.time < last)
            why = "time " + std::to_string(l.time) + " is before the previous event's " + std::to_string(last);
        if (!why.empty()) {
            error = name + ":" + std::to_string(lineno) + ": " + why;
            out.clear();
            return false;
        }
        l.line = lineno;
        last = l.time;
        out.push_back(l);
    }
    return true;
}

std::unique_ptr<Driver> make_headless(int16_t w, int16_t h)
{
    bool ok;
    uint32_t limit = limit_from_env(ok);
    return std::make_unique<Headless>(w, h, std::vector<ScriptLine>{}, ok ? limit : kDefaultLimit);
}

std::unique_ptr<Driver> make_headless_from_env()
{
    // Used when QUENDRIK_SCREEN is unset or empty.
    int16_t w = 640, h = 480;
    if (const char* s = std::getenv("QUENDRIK_SCREEN"); s && *s && !parse_screen_size(s, w, h)) {
        std::fprintf(stderr, "quendrik: QUENDRIK_SCREEN must be WIDTHxHEIGHT, each 0 to 8192, e.g. 640x480 (got '%s')\n", s);
        return nullptr;
    }
    bool ok;
    uint32_t limit = limit_from_env(ok);
    if (!ok)
        return nullptr;
    std::vector<ScriptLine> script;
    if (const char* path = std::getenv("QUENDRIK_INPUT"); path && *path) {
        std::string text, why;
        // An unreadable script makes the start fail through the null return, whereas a malformed
        // one ends the process in refuse_script().
        if (!read_script(path, text, why)) {
            std::fprintf(stderr, "quendrik: %s\n", why.c_str());
            return nullptr;
        }
        std::string error;
        if (!parse_script(text, path, script, error))
            refuse_script(error);
    }
    return std::make_unique<Headless>(w, h, std::move(script), limit);
}

// Does nothing unless a headless driver is live, and neither does headless_advance.
void headless_push(const Event& ev)
{
    if (g_current)
        g_current->push(ev);
}

void headless_advance(uint32_t ms)
{
    if (g_current)
        g_current->advance(ms);
}

// The reference points into the live driver, so it shows later changes but must not be kept once
// that driver is replaced or stopped.
const HeadlessState& headless_state()
{
    return g_current ? g_current->state() : g_no_state;
}
}  // namespace display
