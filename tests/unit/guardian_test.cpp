// The guardian's parts that need no X server: the pauses between restarts,
// the messages between guardian and saver, how a child's end is told and
// passed on, the decision at start-up, the saver's end of the socket, and
// the platform's observation that the program closed its saver window.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "display/x11/guarded.h"
#include "guardian/cover.h"
#include "guardian/guardian.h"
#include "guardian/protocol.h"
#include "guardian/restart.h"
#include "input.h"
#include "program_support.h"

namespace {
using guardian::Message;
using guardian::MessageType;

// ---- restarts -------------------------------------------------------------------

TEST(GuardianRestart, PauseOfTheNthRestartInAMinute)
{
    struct Case { unsigned n; uint64_t ms; };
    // The first three restarts get no pause, the fourth waits 500 ms, and each later one twice as
    // long until 5000 ms cuts the doubling off: the eighth would be 8000. The huge counts check
    // that the ceiling holds where an unbounded doubling would overflow.
    const Case cases[] = {
        {1, 0}, {2, 0}, {3, 0}, {4, 500}, {5, 1000}, {6, 2000}, {7, 4000}, {8, 5000}, {9, 5000}, {40, 5000},
        {1000, 5000}, {0xFFFFFFFFu, 5000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guardian::RestartPolicy::pause_ms(c.n), c.ms) << "restart " << c.n;
}

TEST(GuardianRestart, TheMinuteSlides)
{
    // Each row: when a restart is decided (ms), the pause it gets, and how
    // many restarts the minute then holds.
    struct Row { uint64_t at; uint64_t pause; unsigned recent; };
    // A restart counts from its own moment up to, but not including, 60000 ms later. In the third
    // run the restart at 0 has dropped out by 60000, leaving 10, 20, 30 and the new one: four, so
    // 500 ms. At 60010 the one at 10 goes as the new one comes, four again. At 60011 nothing goes,
    // so five and 1000 ms.
    const std::vector<std::vector<Row>> runs = {
        // six quick crashes: three at once, then 0.5, 1 and 2 s
        {{1000, 0, 1}, {1100, 0, 2}, {1200, 0, 3}, {1300, 500, 4}, {2000, 1000, 5}, {3500, 2000, 6}},
        // spread out by more than a minute each: always at once
        {{0, 0, 1}, {60000, 0, 1}, {120000, 0, 1}, {180001, 0, 1}},
        // the oldest falls out exactly a minute after it
        {{0, 0, 1}, {10, 0, 2}, {20, 0, 3}, {30, 500, 4}, {60000, 500, 4}, {60010, 500, 4}, {60011, 1000, 5}},
        // a steady crash every 5 s keeps the pause at its longest
        {{0, 0, 1}, {5000, 0, 2}, {10000, 0, 3}, {15000, 500, 4}, {20000, 1000, 5}, {25000, 2000, 6},
         {30000, 4000, 7}, {35000, 5000, 8}, {40000, 5000, 9}, {45000, 5000, 10}, {60000, 5000, 10}},
        // after a quiet minute the count starts again
        {{0, 0, 1}, {1, 0, 2}, {2, 0, 3}, {3, 500, 4}, {4, 1000, 5}, {70000, 0, 1}},
    };
    int run_no = 0;
    for (const auto& run : runs) {
        guardian::RestartPolicy p;
        for (const Row& r : run) {
            // next() both records the restart and returns its pause, so recent() asked afterwards
            // includes it; swapping the two calls would make the counts come out lower.
            EXPECT_EQ(p.next(r.at), r.pause) << "run " << run_no << " at " << r.at;
            EXPECT_EQ(p.recent(r.at), r.recent) << "run " << run_no << " at " << r.at;
        }
        ++run_no;
    }
    guardian::RestartPolicy quiet;
    // From here on no further next() is called, so the restart at 0 must leave the count by the
    // passing of time alone: it still counts at 59999 and no longer at 60000.
    quiet.next(0);
    EXPECT_EQ(quiet.recent(59999), 1u);
    EXPECT_EQ(quiet.recent(60000), 0u);
}

// ---- messages -------------------------------------------------------------------

Message Make(MessageType t, uint8_t detail = 0, uint16_t state = 0, uint32_t time = 0, int16_t x = 0, int16_t y = 0,
             uint32_t window = 0, uint16_t w = 0, uint16_t h = 0)
{
    Message m;
    m.type = t;
    m.detail = detail;
    m.state = state;
    m.time = time;
    m.x = x;
    m.y = y;
    m.window = window;
    m.width = w;
    m.height = h;
    return m;
}

TEST(GuardianProtocol, EveryMessageComesThroughAsSent)
{
    // The rows put the limits of the fields on the wire, such as -32768, 65535 and 0xFFFFFFFF, so
    // a field cut short or read with the wrong sign is noticed. Types share fields: Screen and
    // Buffer carry a size in width and height, which Modifiers fills with values of its own.
    const Message cases[] = {
        Make(MessageType::Host, 0, 0, 0, 0, 0, 0x00400001, 1920, 1080),
        Make(MessageType::Host, 0, 0, 0, -1920, 32767, 0xFFFFFFFF, 65535, 1),
        Make(MessageType::KeyPress, 38, 0x0001, 123456789, 10, 20),
        Make(MessageType::KeyRelease, 255, 0xFFFF, 0xFFFFFFFF, -32768, -1),
        Make(MessageType::ButtonPress, 1, 0x0100, 5, 1023, 767),
        Make(MessageType::ButtonRelease, 9, 0x2000, 6, 0, 0),
        Make(MessageType::Motion, 0, 0x0010, 7, 2000, -5),
        Make(MessageType::Quit),
        Make(MessageType::Pause),
        Make(MessageType::Resume),
        Make(MessageType::Shown),
        Make(MessageType::Unlocked),
        Make(MessageType::Alive),
        Make(MessageType::Screen, 0, 0, 0, 0, 0, 0, 1920, 1080),
        Make(MessageType::Buffer, 2, 0, 0, 0, 0, 0, 3840, 2160),
        Make(MessageType::Released, 1),
        Make(MessageType::Keymap, 0, 0, 0, 0, 0, 48213),
        Make(MessageType::Modifiers, 1, 0x41, 0, 0, 0, 0, 0x2, 0x10),
        Make(MessageType::KeyPress, 0, 0, 77, 0, 0, 0x1A3),
        Make(MessageType::Damage, 1, 0, 0, 16, 8, 0, 640, 2),
        Make(MessageType::Commit, 1),
    };
    for (const Message& m : cases) {
        guardian::Packet p = guardian::encode(m);
        Message back;
        ASSERT_TRUE(guardian::decode(p.data(), p.size(), back)) << int(m.type);
        EXPECT_EQ(back, m) << int(m.type);
    }
}

TEST(GuardianProtocol, TheLayoutIsFixed)
{
    // The round trip above cannot see an encoder and a decoder that are wrong in the same way, so
    // the bytes themselves are compared here. The values are chosen so that swapped bytes show.
    guardian::Packet p = guardian::encode(Make(MessageType::KeyPress, 0x26, 0x0105, 0x11223344, -2, 0x0304,
                                               0xA1B2C3D4, 0x0506, 0x0708));
    // Byte 0 is the magic, byte 1 the type, byte 2 the detail, and byte 3 stays zero. The numbers
    // follow lowest byte first: state 0x0105 as 05 01, the time, then x, where -2 is FE FF, then
    // y, window, width and height. Two zero bytes fill the packet to 24.
    const guardian::Packet want = {0x51, 2,    0x26, 0,    0x05, 0x01, 0x44, 0x33, 0x22, 0x11, 0xFE, 0xFF,
                                   0x04, 0x03, 0xD4, 0xC3, 0xB2, 0xA1, 0x06, 0x05, 0x08, 0x07, 0,    0};
    EXPECT_EQ(p, want);
}

TEST(GuardianProtocol, AnythingButOneWholeKnownMessageIsRefused)
{
    const guardian::Packet good = guardian::encode(Make(MessageType::Motion, 0, 0, 1, 2, 3));
    struct Case { const char* what; std::size_t at; uint8_t value; std::size_t size; };
    // Each row spoils a good packet in one place. The rows about the size write 0x51 over the 0x51
    // already there, so that the length alone is wrong. The settings' number is refused because
    // such a packet has a decoder of its own.
    const Case cases[] = {
        {"another magic", 0, 0x52, guardian::kMessageSize},
        {"type 0", 1, 0, guardian::kMessageSize},
        {"the settings' type", 1, 8, guardian::kMessageSize},
        {"type 21", 1, 21, guardian::kMessageSize},
        {"type 31", 1, 31, guardian::kMessageSize},
        {"type 255", 1, 255, guardian::kMessageSize},
        {"padding after detail", 3, 1, guardian::kMessageSize},
        {"padding at the end", 22, 1, guardian::kMessageSize},
        {"last padding byte", 23, 0x80, guardian::kMessageSize},
        {"one byte short", 0, 0x51, guardian::kMessageSize - 1},
        {"empty", 0, 0x51, 0},
        {"one byte long", 0, 0x51, guardian::kMessageSize + 1},
    };
    for (const Case& c : cases) {
        // The buffer has one byte more than a message, so that the overlong row stays within it
        // when decode is told that size. The first 24 bytes of that row are a good packet, so only
        // an exact comparison of sizes refuses it.
        uint8_t buf[guardian::kMessageSize + 1] = {};
        std::copy(good.begin(), good.end(), buf);
        buf[c.at] = c.value;
        Message m;
        EXPECT_FALSE(guardian::decode(buf, c.size, m)) << c.what;
    }
    Message m;
    EXPECT_TRUE(guardian::decode(good.data(), good.size(), m));
}

guardian::Settings MakeSettings(bool protect, std::string_view password)
{
    guardian::Settings s;
    s.protect = protect;
    // The caller must keep the password within the array, since the copy has no limit of its own;
    // the longest one here has 20 bytes. The view carries its length, so bytes of any value can be
    // given.
    s.length = static_cast<uint8_t>(password.size());
    std::copy(password.begin(), password.end(), s.password.begin());
    return s;
}

TEST(GuardianProtocol, TheSettingsComeThroughAsSent)
{
    // The lengths run from nothing to the full 20 bytes, and one password holds a control byte and
    // bytes above 0x7F, which must travel unchanged. The last row sets the Wayland flag beside the
    // protection flag, so neither may disturb the other.
    const guardian::Settings cases[] = {
        MakeSettings(false, ""),
        MakeSettings(true, ""),
        MakeSettings(true, "kiC"),
        MakeSettings(true, std::string_view("=[]; \x01\xff\x80", 8)),
        MakeSettings(true, "ABCDEFGHIJKLMNOPQRST"),
        [] {
            guardian::Settings w = MakeSettings(true, "kiC");
            w.wayland = true;
            return w;
        }(),
    };
    for (const guardian::Settings& s : cases) {
        guardian::Packet p = guardian::encode_settings(s);
        guardian::Settings back;
        ASSERT_TRUE(guardian::decode_settings(p.data(), p.size(), back)) << int(s.length);
        EXPECT_EQ(back, s) << int(s.length);
        Message m;
        EXPECT_FALSE(guardian::decode(p.data(), p.size(), m)) << "settings are no message";
    }
    // Byte 2 holds the flags, 1 for protection alone, byte 3 the length, and the password starts
    // at byte 4. That leaves 24 - 4 = 20 bytes for it, and those it does not fill are sent as
    // zero.
    const guardian::Packet want = {0x51, 8, 1, 3, 'k', 'i', 'C', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(guardian::encode_settings(MakeSettings(true, "kiC")), want);

    // A longer password than a prompt reads goes as its first 20 bytes.
    guardian::Settings longer = MakeSettings(true, "ABCDEFGHIJKLMNOPQRST");
    // The length now claims more than the packet has room for, so the encoder must bring it down
    // to 20. Sent as it is, it would be refused by the decoder, as the row with 21 below shows.
    longer.length = 200;
    guardian::Settings back;
    ASSERT_TRUE(guardian::decode_settings(guardian::encode_settings(longer).data(), guardian::kMessageSize, back));
    EXPECT_EQ(back.length, 20);

    struct Bad { const char* what; std::size_t at; uint8_t value; std::size_t size; };
    // In the good packet the password takes bytes 4 to 6, so an x in byte 7 lies past the stated
    // length; it must be refused rather than quietly dropped.
    const Bad bad[] = {
        {"another magic", 0, 0x52, guardian::kMessageSize},  {"another type", 1, 7, guardian::kMessageSize},
        {"a flag of 4", 2, 4, guardian::kMessageSize},        {"a length of 21", 3, 21, guardian::kMessageSize},
        {"a byte past the length", 7, 'x', guardian::kMessageSize},
        {"one byte short", 0, 0x51, guardian::kMessageSize - 1},
    };
    const guardian::Packet good = guardian::encode_settings(MakeSettings(true, "kiC"));
    for (const Bad& b : bad) {
        uint8_t buf[guardian::kMessageSize + 1] = {};
        std::copy(good.begin(), good.end(), buf);
        buf[b.at] = b.value;
        EXPECT_FALSE(guardian::decode_settings(buf, b.size, back)) << b.what;
    }
}

TEST(GuardianProtocol, EachSideSendsItsOwnMessagesOnly)
{
    // The saver skips a message of its own kind that comes to it over the socket, as the traffic
    // test below shows with Shown. A new message type needs a row here.
    struct Case { MessageType t; bool from_guardian; };
    const Case cases[] = {
        {MessageType::Host, true},  {MessageType::KeyPress, true},      {MessageType::KeyRelease, true},
        {MessageType::ButtonPress, true}, {MessageType::ButtonRelease, true}, {MessageType::Motion, true},
        {MessageType::Quit, true},  {MessageType::Pause, true},         {MessageType::Resume, true},
        {MessageType::Settings, true}, {MessageType::Shown, false},     {MessageType::Unlocked, false},
        {MessageType::Alive, false}, {MessageType::Screen, true},      {MessageType::Buffer, true},
        {MessageType::Released, true}, {MessageType::Keymap, true},    {MessageType::Modifiers, true},
        {MessageType::Damage, false}, {MessageType::Commit, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guardian::from_guardian(c.t), c.from_guardian) << int(c.t);
}

// ---- the covers' layout ------------------------------------------------------------

TEST(GuardianCovers, TheRootFirstThenTheMonitorsThePrimaryLast)
{
    using guardian::Area;
    using guardian::Monitor;
    const Area root{0, 0, 2048, 768};
    const Area left{0, 0, 1024, 768}, right{1024, 0, 1024, 768}, tiny{0, 0, 1, 1}, big{100, 0, 1900, 768};
    struct Case {
        const char* what;
        std::vector<Monitor> monitors;
        std::vector<Area> want;
    };
    // The flags after each area are primary and shown by an output. The root comes first unless
    // the monitors fill it, the primary last. The primary is the flagged one if an output shows
    // it, else the shown one at 0,0, else the largest. Coverage goes by the union, not by sums:
    // big and left add up to 1900 + 1024 = 2924 columns, yet columns 2000 to 2047 stay bare, so
    // the root keeps its window.
    const Case cases[] = {
        {"no monitors: the root alone, which is the primary", {}, {root}},
        {"RandR's primary", {{left, false, true}, {right, true, true}}, {left, right}},
        {"no primary: the one at 0,0", {{Area{1024, 0, 1024, 700}, false, true}, {left, false, true}},
         {root, Area{1024, 0, 1024, 700}, left}},
        {"a primary no output shows is not the primary",
         {{Area{1024, 0, 1024, 700}, false, true}, {left, true, false}}, {root, left, Area{1024, 0, 1024, 700}}},
        {"neither primary nor at 0,0: the largest", {{right, false, true}, {big, false, true}}, {root, right, big}},
        {"none shown: every monitor covered, the root the primary", {{left, true, false}, {tiny, false, false}},
         {root, left, tiny}},
        {"a 1x1 monitor that an output shows is still a monitor", {{tiny, true, true}, {right, false, true}},
         {root, right, tiny}},
        {"a monitor of no size gets no window", {{Area{5, 5, 0, 0}, false, true}, {left, false, true}}, {root, left}},
        {"a monitor that is the whole root covers it", {{right, false, true}, {root, false, true}}, {right, root}},
        {"two monitors side by side cover it", {{right, false, true}, {left, false, true}}, {right, left}},
        {"monitors that overlap and cover it", {{Area{1000, 0, 1048, 768}, false, true}, {left, true, true}},
         {Area{1000, 0, 1048, 768}, left}},
        {"monitors that overlap and leave a strip", {{big, false, true}, {left, true, true}}, {root, big, left}},
        {"a gap between monitors leaves the root's window",
         {{Area{0, 0, 1000, 768}, true, true}, {right, false, true}}, {root, right, Area{0, 0, 1000, 768}}},
        {"a monitor past the root's edge still covers what it holds",
         {{Area{0, 0, 1024, 900}, true, true}, {right, false, true}}, {right, Area{0, 0, 1024, 900}}},
        {"and so does a primary that is", {{root, true, true}}, {root}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(guardian::cover_layout(c.monitors, root), c.want) << c.what;
}

// ---- a child's end ------------------------------------------------------------

TEST(GuardianStatus, HowAChildsEndIsToldAndPassedOn)
{
    struct Case { int status; const char* text; int exit; };
    // W_EXITCODE packs an exit code and a signal number the way waitpid reports them. An exit code
    // is passed on unchanged, and a signal becomes 128 plus its number: 11 gives 139. Even status
    // 0 reads as an end without an unlock, since an unlock is told by a message.
    const Case cases[] = {
        {W_EXITCODE(0, 0), "ended with status 0 without an unlock", 0},
        {W_EXITCODE(1, 0), "ended with status 1 without an unlock", 1},
        {W_EXITCODE(3, 0), "ended with status 3 without an unlock", 3},
        {W_EXITCODE(127, 0), "ended with status 127 without an unlock", 127},
        {W_EXITCODE(0, SIGSEGV), "was killed by signal 11 (Segmentation fault)", 139},
        {W_EXITCODE(0, SIGKILL), "was killed by signal 9 (Killed)", 137},
        {W_EXITCODE(0, SIGABRT), "was killed by signal 6 (Aborted)", 134},
        {W_EXITCODE(0, SIGTERM), "was killed by signal 15 (Terminated)", 143},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(guardian::describe_status(c.status), c.text);
        EXPECT_EQ(guardian::exit_status_of(c.status), c.exit) << c.text;
    }
    // And as a real child's end reads.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // A handler set in the test process is inherited over fork, so the default action is put
        // back for the signal to kill the child. Should the child survive, _exit ends it without
        // running the parent's exit handlers, and the text below no longer matches.
        signal(SIGSEGV, SIG_DFL);
        raise(SIGSEGV);
        _exit(0);
    }
    int st = 0;
    // This status comes from the kernel and may have the core-dump bit set, which the built
    // statuses above lack; the text has to come out the same.
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_EQ(guardian::describe_status(st), "was killed by signal 11 (Segmentation fault)");
}

// ---- the decision at start-up ----------------------------------------------------

class GuardianDecision : public program_test::ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // The values are copied because a pointer from getenv may go stale once setenv changes the
        // variable. The optional keeps an unset variable apart from an empty one, so that
        // TearDown, going by the same index, can put back exactly what was there.
        for (const char* v : kVars)
            saved_.push_back(getenv(v) ? std::optional<std::string>(getenv(v)) : std::nullopt);
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kVars); ++i) {
            if (saved_[i])
                setenv(kVars[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kVars[i]);
        }
        ProgramTest::TearDown();
    }
    static void Put(const char* name, const char* value)
    {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kVars[] = {"QUENDRIK_DRIVER", "DISPLAY", "XSCREENSAVER_WINDOW", "WAYLAND_DISPLAY"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(GuardianDecision, EveryFullScreenSaverOnTheX11DriverIsGuarded)
{
    struct Case {
        const char* what;
        const char* cmdline;
        const char* driver;
        const char* display;
        const char* host;
        const char* wayland;
        const char* ini;
        bool guarded;
    };
    const char* on = "[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n";
    const char* off = "[VavidoRevad.Ovirizud]\r\nPWProtected=0\r\n";
    // A guarded start needs all of this: the command line is the saver switch and nothing more,
    // the driver is unnamed, x11 or wayland, a display it can use is set, and no host window is
    // given. So "/s 1" fails on the extra word, and x11 named without DISPLAY fails too. The
    // protection setting changes nothing.
    const Case cases[] = {
        {"protected saver, x11 by default", "/s", nullptr, ":5", nullptr, nullptr, on, true},
        {"x11 named", "-S", "x11", ":5", nullptr, nullptr, on, true},
        {"bare switch", "s", nullptr, ":5", "", "", on, true},
        {"protection off", "/s", nullptr, ":5", nullptr, nullptr, off, true},
        {"no settings file", "/s", nullptr, ":5", nullptr, nullptr, nullptr, true},
        {"configuration", "/c", nullptr, ":5", nullptr, nullptr, on, false},
        {"no switch", "", nullptr, ":5", nullptr, nullptr, on, false},
        {"switch and more", "/s 1", nullptr, ":5", nullptr, nullptr, on, false},
        {"sdl driver", "/s", "sdl", ":5", nullptr, nullptr, on, false},
        {"headless driver", "/s", "headless", ":5", nullptr, nullptr, on, false},
        {"no display", "/s", nullptr, nullptr, nullptr, nullptr, on, false},
        {"x11 named, no display", "/s", "x11", nullptr, nullptr, nullptr, on, false},
        {"embedded", "/s", nullptr, ":5", "0x400001", nullptr, on, false},
        {"a Wayland session's X server (the guardian decides there)", "/s", nullptr, ":5", nullptr, "wayland-0", on,
         true},
        {"a Wayland session without X (the guardian locks it)", "/s", nullptr, nullptr, nullptr, "wayland-0", on, true},
        {"wayland named", "/s", "wayland", nullptr, nullptr, "wayland-0", on, true},
        {"wayland named, no session", "/s", "wayland", nullptr, nullptr, nullptr, on, false},
        {"sdl named on a Wayland session", "/s", "sdl", nullptr, nullptr, "wayland-0", on, false},
        {"embedded on a Wayland session", "/s", nullptr, nullptr, "0x400001", "wayland-0", on, false},
    };
    for (const Case& c : cases) {
        Put("QUENDRIK_DRIVER", c.driver);
        Put("DISPLAY", c.display);
        Put("XSCREENSAVER_WINDOW", c.host);
        Put("WAYLAND_DISPLAY", c.wayland);
        // The file of the row before is removed first, so a row with a null ini really runs
        // without one.
        std::filesystem::remove(IniPath());
        if (c.ini)
            PutIni(c.ini);
        EXPECT_EQ(kernel::guardian_wanted(c.cmdline), c.guarded) << c.what;
    }
}

TEST(GuardianTask, TheGuardiansSaverIsASaverThatSkipsTheInstanceLock)
{
    char dir[] = "/tmp/quendrik-guarded-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("DISPLAY", ":7", 1);
    unsetenv("QUENDRIK_DRIVER");
    unsetenv("XSCREENSAVER_WINDOW");
    // The guardian holds the display's lock ...
    bool other = false;
    // The lock is claimed under :7.0 while DISPLAY says :7. The refusal of the plain start further
    // down therefore also shows that the screen number does not make it another display.
    int holder = kernel::claim_instance(kernel::instance_lock_path(":7.0"), ":7.0", other, nullptr);
    ASSERT_GE(holder, 0);
    // ... and its saver runs all the same, as a saver.
    EXPECT_EQ(kernel::start_guarded_task("/s"), 0);
    EXPECT_TRUE(kernel::task_is_saver());
    EXPECT_EQ(kernel::start_guarded_task("/c"), 0);
    EXPECT_FALSE(kernel::task_is_saver());
    // While a plain start finds the guardian's saver running.
    EXPECT_NE(kernel::start_task("/s"), 0);
    // The lock has to be held up to this point, or the plain start above would find it free and
    // succeed.
    kernel::release_instance(holder);
    std::filesystem::remove_all(dir);
}

// ---- the saver's end of the socket --------------------------------------------------

TEST(GuardedSaver, TheVariableIsTakenAndOnlyASocketCounts)
{
    int sv[2];
    // A SOCK_SEQPACKET pair keeps the bounds of each send, so one receive gives one message and
    // nothing has to be pieced together.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    int stream[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, stream), 0);
    struct Case { std::string value; bool guarded; };
    // The refused values range from text that is no number to a pipe and a stream socket, which
    // are open descriptors of the wrong kind. The good number with a space behind it shows that
    // the whole text must be a number. The accepted row stands last, as the checks after the loop
    // count on its socket.
    const Case cases[] = {
        {"", false}, {"x", false}, {"-1", false}, {"99999", false}, {std::to_string(pipefd[0]), false},
        {std::to_string(stream[0]), false}, {std::to_string(sv[1]) + " ", false}, {std::to_string(sv[1]), true},
    };
    for (const Case& c : cases) {
        setenv(guardian::kDescriptorVariable, c.value.c_str(), 1);
        EXPECT_EQ(display::guarded::take_descriptor(), c.guarded) << "'" << c.value << "'";
        // The variable is gone after a refusal as well as after a success, so a process started
        // later does not inherit the number. Each row must therefore set it anew.
        EXPECT_EQ(getenv(guardian::kDescriptorVariable), nullptr) << "'" << c.value << "'";
    }
    unsetenv(guardian::kDescriptorVariable);
    EXPECT_FALSE(display::guarded::take_descriptor()) << "without the variable";
    EXPECT_TRUE(display::guarded::active()) << "the socket taken before stays";
}

TEST(GuardedSaver, TalksToTheGuardianInMessages)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, sv), 0);
    setenv(guardian::kDescriptorVariable, std::to_string(sv[1]).c_str(), 1);
    ASSERT_TRUE(display::guarded::take_descriptor());

    auto put = [&](const Message& m) {
        guardian::Packet p = guardian::encode(m);
        ASSERT_EQ(send(sv[0], p.data(), p.size(), 0), static_cast<ssize_t>(p.size()));
    };
    // The settings come first; junk before them is skipped.
    ASSERT_EQ(send(sv[0], "junk", 4, 0), 4);
    guardian::Packet settings = guardian::encode_settings(MakeSettings(true, "kiC"));
    ASSERT_EQ(send(sv[0], settings.data(), settings.size(), 0), static_cast<ssize_t>(settings.size()));
    // Junk and a message of the saver's own kind come next: both skipped.
    ASSERT_EQ(send(sv[0], "junk", 4, 0), 4);
    put(Make(MessageType::Shown));
    put(Make(MessageType::Host, 0, 0, 0, 0, 0, 0x200003, 800, 600));
    put(Make(MessageType::KeyPress, 38, 1, 10, 5, 6));
    put(Make(MessageType::Motion, 0, 0, 11, 7, 8));
    put(Make(MessageType::Pause));
    put(Make(MessageType::Quit));

    // The whole conversation is already queued, so neither wait has to block. Settings, host and
    // pump must keep this order, since each takes up the queue where the one before stopped.
    guardian::Settings got_settings;
    std::string why;
    ASSERT_TRUE(display::guarded::wait_settings(got_settings, why)) << why;
    EXPECT_EQ(got_settings, MakeSettings(true, "kiC"));
    Message host;
    ASSERT_TRUE(display::guarded::wait_host(host, why)) << why;
    EXPECT_EQ(host, Make(MessageType::Host, 0, 0, 0, 0, 0, 0x200003, 800, 600));
    std::vector<Message> got;
    EXPECT_TRUE(display::guarded::pump([&](const Message& m) { got.push_back(m); }));
    const std::vector<Message> want = {Make(MessageType::KeyPress, 38, 1, 10, 5, 6),
                                       Make(MessageType::Motion, 0, 0, 11, 7, 8), Make(MessageType::Pause),
                                       Make(MessageType::Quit)};
    EXPECT_EQ(got, want);

    display::guarded::shown();
    display::guarded::shown();
    display::guarded::ended_unlocked();
    std::vector<MessageType> heard;
    // MSG_DONTWAIT ends the loop once the queue is empty, where a blocking receive would hang the
    // test. The buffer is larger than a message, so an overlong one keeps its excess and is
    // refused by decode instead of being cut to fit.
    for (;;) {
        uint8_t buf[64];
        ssize_t n = recv(sv[0], buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0)
            break;
        Message m;
        ASSERT_TRUE(guardian::decode(buf, static_cast<std::size_t>(n), m));
        heard.push_back(m.type);
    }
    EXPECT_EQ(heard, (std::vector<MessageType>{MessageType::Shown, MessageType::Unlocked}))
        << "the face is reported once";

    // With the other end closed, reading reports the end of the connection, which pump() must pass
    // on as false. A queue merely run dry gave true above.
    close(sv[0]);
    EXPECT_FALSE(display::guarded::pump([](const Message&) {})) << "the guardian has gone";
}

// ---- the program closing its saver window ----------------------------------------

class SaverClose : public program_test::ProgramTest {
protected:
    void Start(const char* ini)
    {
        // The settings file is in place before AppInit starts the program, and the pump then works
        // off what the start has queued, so a test begins with a settled window.
        program_test::StartPlatform(640, 480);
        if (ini)
            PutIni(ini);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        input::pump_dialog();
    }
};

TEST_F(SaverClose, AKeyWithoutProtectionIsTheProgramsClose)
{
    Start(nullptr);
    EXPECT_FALSE(user::first_window_closed_by_program());
    input::key('A');
    input::pump_dialog();
    EXPECT_FALSE(IsWindow(hMainWindow));
    EXPECT_TRUE(user::first_window_closed_by_program());
}

TEST_F(SaverClose, AQuitOfThePlatformIsNoClose)
{
    Start(nullptr);
    // Here the platform asks the task to end, not the program. GetMessage returns 0 on the quit
    // message, which ends the loop below.
    input::push(display::EventKind::Quit);
    MSG m;
    while (GetMessage(&m, 0, 0, 0))
        DispatchMessage(&m);
    // A key that was still waiting behind the quit closes the window, but
    // a quit is pending: that is no unlock either.
    input::key('A');
    input::pump_dialog();
    // The question is asked after shutdown(), so windows destroyed on the way out are covered too.
    // The flag is cleared so that the test support does not take the platform for still running.
    user::shutdown();
    program_test::g_platformStarted = false;
    EXPECT_FALSE(user::first_window_closed_by_program());
}

TEST_F(SaverClose, TheTasksEndIsNoClose)
{
    Start(nullptr);
    user::shutdown();
    program_test::g_platformStarted = false;
    EXPECT_FALSE(user::first_window_closed_by_program());
}

TEST_F(SaverClose, OnlyTheSaverWindowCounts)
{
    Start(nullptr);
    WNDCLASS wc{};
    // DefWindowProc is enough, because the window only has to exist and be destroyed. The program
    // destroys it itself, so the answer can turn only on which window it was.
    wc.lpfnWndProc = DefWindowProc;
    wc.hInstance = hMainInstance;
    wc.lpszClassName = "SaverCloseOther";
    RegisterClass(&wc);
    HWND other = CreateWindow("SaverCloseOther", "", WS_POPUP, 0, 0, 10, 10, 0, 0, hMainInstance, nullptr);
    ASSERT_TRUE(other);
    DestroyWindow(other);
    EXPECT_FALSE(user::first_window_closed_by_program());
}
}  // namespace
