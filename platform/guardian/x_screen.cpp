// The lock's screen on an X display: the covers, the grabs on the root, a
// lost connection had again, and the input the server gives the guardian
// passed on to the saver as raw X fields.
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "guardian/cover.h"
#include "guardian/screen.h"

namespace guardian {
namespace {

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
// How often a lost connection is tried again.  It is tried for as long as
// the server's socket answers: a connection another client closed is had
// again at once, and one that finds every client slot taken waits for one.
constexpr uint64_t kReconnectMs = 10;

uint64_t now_ms()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void say(const char* text)
{
    std::fprintf(stderr, "quendrik: %s\n", text);
    std::fflush(stderr);
}

class XScreen final : public Screen {
public:
    explicit XScreen(Keeper& keeper) : keeper_(keeper) { }
    Found open(bool protecting) override;
    bool take(bool protecting) override;
    void greet() override;
    void saver_gone() override { }
    void heard(const Message&) override { }
    int fd() const override { return offline_ ? -1 : cover_.fd(); }
    bool pending() const override { return !offline_ && cover_.pending(); }
    uint64_t wake() const override { return offline_ ? reconnect_at_ : regrab_at_; }
    bool due(uint64_t now) override;
    bool take_events() override;
    bool lives() override;
    bool offline() const override { return offline_; }
    void release() override { cover_.release(); }

private:
    bool take_grabs_at_start();
    void send_host();
    void forward(const Cover::Input& in);
    void regrab();
    void go_offline();
    bool reconnect();

    Keeper& keeper_;
    Cover cover_;
    bool protecting_ = false;
    uint64_t regrab_at_ = 0;
    bool lacking_ = false;  // connected without both grabs: red, and the saver draws nothing
    bool offline_ = false;  // the connection is lost and tried again
    bool said_full_ = false;
    uint64_t reconnect_at_ = 0;
    xcb_window_t host_ = 0;  // the window the saver was last told to draw in
    Area host_area_;
};

Screen::Found XScreen::open(bool protecting)
{
    protecting_ = protecting;
    std::string why;
    if (!cover_.connect(why))
        return Found::Elsewhere;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (((wayland && *wayland) || cover_.wayland_host()) && protecting) {
        cover_.disconnect();
        say("cannot lock a Wayland session: its own windows stay above and take input whatever an X client does");
        return Found::Refused;
    }
    return Found::Here;
}

bool XScreen::take_grabs_at_start()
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

// The saver starts while the screen is covered and grabbed: its start and
// the guardian's overlap, and it is told its window once there is one.
bool XScreen::take(bool protecting)
{
    cover_.cover();
    send_host();
    bool grabbed = take_grabs_at_start();
    if (!grabbed && protecting) {
        std::string line =
            std::string("another program holds the ") + cover_.missing_grab() + "; the screen cannot be locked";
        say(line.c_str());
        return false;
    }
    regrab_at_ = now_ms() + (grabbed ? kRegrabMs : kFreeRegrabMs);
    keeper_.covered();
    return true;
}

void XScreen::greet()
{
    host_ = 0;
    send_host();
    if (lacking_) {
        Message pause;
        pause.type = MessageType::Pause;
        keeper_.tell(pause);
    }
}

void XScreen::send_host()
{
    xcb_window_t w = cover_.primary();
    Area a = cover_.primary_area();
    if (!w || (w == host_ && a == host_area_))
        return;
    if (host_ && keeper_.saver_runs())
        keeper_.screen_changed();
    host_ = w;
    host_area_ = a;
    Message m;
    m.type = MessageType::Host;
    m.window = w;
    m.x = a.x;
    m.y = a.y;
    m.width = a.w;
    m.height = a.h;
    keeper_.tell(m);
}

void XScreen::forward(const Cover::Input& in)
{
    // A lock without both grabs shows red and asks for nothing: what is
    // typed then goes nowhere.
    if (lacking_)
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
    keeper_.tell(m);
}

void XScreen::regrab()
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
            keeper_.tell(resume);
            say("the keyboard and pointer are held again");
        }
        return;
    }
    if (!protecting_) {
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
        keeper_.tell(pause);
        std::string line = std::string("another program holds the ") + cover_.missing_grab() +
            "; the screen shows red until the lock has it again";
        say(line.c_str());
    }
    // Red again each time: it wipes anything the saver still had on its way.
    cover_.show_lacking(true);
}

void XScreen::go_offline()
{
    // The saver's connection is a client slot too, and the one most likely
    // to be needed for the cover's.
    keeper_.end_saver();
    cover_.disconnect();
    offline_ = true;
    said_full_ = false;
    lacking_ = false;
    host_ = 0;
    reconnect_at_ = now_ms();
}

// One try at the display; false only when the server is gone.
bool XScreen::reconnect()
{
    std::string why;
    reconnect_at_ = now_ms() + kReconnectMs;
    Cover::Reach r = cover_.reach(why);
    if (r == Cover::Reach::Gone) {
        const char* d = std::getenv("DISPLAY");
        std::string line = std::string("lost the connection to the display ") + (d ? d : "") + ": " + why;
        say(line.c_str());
        return false;
    }
    if (r == Cover::Reach::Full) {
        if (!said_full_)
            say("the display has no client slot free; waiting for one");
        said_full_ = true;
        return true;
    }
    if (!cover_.connect(why))
        return true;
    say("another client closed the cover's connection to the display; covering again");
    offline_ = false;
    cover_.cover();
    regrab();
    send_host();
    keeper_.start_saver("the saver's window was made anew");
    return true;
}

bool XScreen::due(uint64_t now)
{
    if (offline_)
        return now < reconnect_at_ || reconnect();
    if (now >= regrab_at_)
        regrab();
    return true;
}

// A connection that broke is tried again at once: a server that is gone
// ends the lock before anything else is heard.
bool XScreen::take_events()
{
    if (offline_)
        return true;
    cover_.pump([this](const Cover::Input& in) { forward(in); });
    if (cover_.broken()) {
        go_offline();
        return reconnect();
    }
    send_host();
    return true;
}

bool XScreen::lives()
{
    if (!offline_) {
        if (cover_.answers())
            return true;
        go_offline();
    }
    return reconnect();
}

}  // namespace

std::unique_ptr<Screen> make_x_screen(Keeper& keeper)
{
    return std::make_unique<XScreen>(keeper);
}

}  // namespace guardian
