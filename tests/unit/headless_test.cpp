// The headless driver: script parsing, the virtual clock, scripted input and
// the PNG recording of frames.
#include <gtest/gtest.h>
#include <png.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/drivers.h"
#include "display/headless/headless.h"
#include "display/headless/script.h"
#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "record/record.h"
#include "user/user_internal.h"

namespace {
namespace fs = std::filesystem;
using display::Event;
using display::EventKind;
using display::ScriptAction;
using display::ScriptLine;

// A folder of this process's own, removed when the process ends.
fs::path temp_dir(const std::string& name)
{
    struct Made {
        std::vector<fs::path> dirs;
        ~Made()
        {
            // The error code keeps a failed removal from throwing, which would end the process, as
            // this destructor runs while statics are being torn down.
            std::error_code ec;
            for (const fs::path& d : dirs)
                fs::remove_all(d, ec);
        }
    };
    static Made made;
    // The process number keeps test processes that run side by side apart. The folder is emptied
    // before use because a name can come up again: start_scripted() asks for "script" in every
    // test that calls it, and an earlier process may have had the same number.
    fs::path p = fs::temp_directory_path() / ("quendrik-headless-" + name + "-" + std::to_string(getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    made.dirs.push_back(p);
    return p;
}

fs::path write_file(const fs::path& p, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement, and the
    // file is complete before its path is returned. Binary mode leaves the line ends as given.
    std::ofstream(p, std::ios::binary) << text;
    return p;
}

// ---- script parsing --------------------------------------------------------

struct GoodLine {
    const char* text;
    uint32_t time;
    ScriptAction action;
    uint16_t vk;
    int16_t dx, dy;
    uint8_t button;
};

TEST(HeadlessScript, ParsesEveryKindOfLine)
{
    // Fields an action does not use are expected as 0, and the buttons L, R and M as 0, 1 and 2.
    // The last time is 4294967294, the largest allowed: the value above it, UINT32_MAX, serves as
    // the deadline of a wait without end and is refused as a time below.
    const GoodLine cases[] = {
        {"0 key 65", 0, ScriptAction::Key, 65, 0, 0, 0},
        {"10 key 0x1B", 10, ScriptAction::Key, 0x1B, 0, 0, 0},
        {"10 key 0XfF", 10, ScriptAction::Key, 0xFF, 0, 0, 0},
        {"  20\tkeydown 16  ", 20, ScriptAction::KeyDown, 16, 0, 0, 0},
        {"30 keyup 0x10 # release shift", 30, ScriptAction::KeyUp, 0x10, 0, 0, 0},
        {"40 move 2 1", 40, ScriptAction::Move, 0, 2, 1, 0},
        {"40 move -32768 +32767", 40, ScriptAction::Move, 0, -32768, 32767, 0},
        {"50 button L", 50, ScriptAction::Button, 0, 0, 0, 0},
        {"50 button r", 50, ScriptAction::Button, 0, 0, 0, 1},
        {"4294967294 button M", 4294967294u, ScriptAction::Button, 0, 0, 0, 2},
    };
    for (const GoodLine& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ScriptLine> out;
        std::string error;
        ASSERT_TRUE(display::parse_script(c.text, "s", out, error)) << error;
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].time, c.time);
        EXPECT_EQ(out[0].action, c.action);
        EXPECT_EQ(out[0].vk, c.vk);
        EXPECT_EQ(out[0].dx, c.dx);
        EXPECT_EQ(out[0].dy, c.dy);
        EXPECT_EQ(out[0].button, c.button);
        EXPECT_EQ(out[0].line, 1);
    }
}

TEST(HeadlessScript, SkipsCommentsAndBlankLinesAndKeepsLineNumbers)
{
    std::vector<ScriptLine> out;
    std::string error;
    ASSERT_TRUE(display::parse_script("# a comment\n\n   \n100 key 32\r\n# 5 key 1\n100 move 0 -4\n", "s", out, error))
        << error;
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].line, 4);
    EXPECT_EQ(out[1].line, 6);
    EXPECT_EQ(out[1].dy, -4);
}

struct BadScript {
    const char* text;
    const char* error;
};

TEST(HeadlessScript, RefusesMalformedLinesNamingFileAndLine)
{
    // Times are decimal only, while key codes may also be hexadecimal. Event words must be in
    // lower case, distances must fit 16 bits with a sign, and a word left over is an error, not
    // ignored. Equal times are allowed, but the last row goes back from 200 to 100.
    const BadScript cases[] = {
        {"x key 65", "in.txt:1: bad time 'x' (virtual milliseconds since start-up, decimal)"},
        {"-5 key 65", "in.txt:1: bad time '-5' (virtual milliseconds since start-up, decimal)"},
        {"0x10 key 65", "in.txt:1: bad time '0x10' (virtual milliseconds since start-up, decimal)"},
        {"4294967295 key 65", "in.txt:1: bad time '4294967295' (virtual milliseconds since start-up, decimal)"},
        {"100", "in.txt:1: missing event after the time (key, keydown, keyup, move or button)"},
        {"100 press 65", "in.txt:1: unknown event 'press' (expected key, keydown, keyup, move or button)"},
        {"100 KEY 65", "in.txt:1: unknown event 'KEY' (expected key, keydown, keyup, move or button)"},
        {"100 key", "in.txt:1: 'key' needs a virtual-key code"},
        {"100 keydown", "in.txt:1: 'keydown' needs a virtual-key code"},
        {"100 key 0", "in.txt:1: bad virtual-key code '0' (1 to 255, decimal or 0x hex)"},
        {"100 key 256", "in.txt:1: bad virtual-key code '256' (1 to 255, decimal or 0x hex)"},
        {"100 key A", "in.txt:1: bad virtual-key code 'A' (1 to 255, decimal or 0x hex)"},
        {"100 keyup 0x", "in.txt:1: bad virtual-key code '0x' (1 to 255, decimal or 0x hex)"},
        {"100 key 65 66", "in.txt:1: unexpected '66' after 'key'"},
        {"100 move 2", "in.txt:1: 'move' needs DX and DY"},
        {"100 move 2 y", "in.txt:1: bad move distance 'y' (a whole number of pixels)"},
        {"100 move 1.5 2", "in.txt:1: bad move distance '1.5' (a whole number of pixels)"},
        {"100 move 32768 0", "in.txt:1: bad move distance '32768' (a whole number of pixels)"},
        {"100 move 1 2 3", "in.txt:1: unexpected '3' after 'move'"},
        {"100 button", "in.txt:1: 'button' needs L, R or M"},
        {"100 button X", "in.txt:1: bad button 'X' (expected L, R or M)"},
        {"100 button LR", "in.txt:1: bad button 'LR' (expected L, R or M)"},
        {"100 button L R", "in.txt:1: unexpected 'R' after 'button'"},
        {"# fine\n200 key 65\n\n100 key 66", "in.txt:4: time 100 is before the previous event's 200"},
    };
    for (const BadScript& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<ScriptLine> out;
        std::string error;
        EXPECT_FALSE(display::parse_script(c.text, "in.txt", out, error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(out.empty());
    }
}

struct ScreenCase {
    const char* text;
    bool ok;
    int16_t w, h;
};

TEST(HeadlessScreen, ParsesWidthByHeight)
{
    // Each side may be 0 to 8192, and zero is meant to pass, as tests below run on a 15x0 screen.
    // The x must be in lower case with nothing around it, and "0x10x10" checks that a hexadecimal
    // prefix is not taken for a size.
    const ScreenCase cases[] = {
        {"640x480", true, 640, 480}, {"8x1", true, 8, 1},   {"15x0", true, 15, 0},  {"0x0", true, 0, 0},
        {"8192x8192", true, 8192, 8192},
        {"", false, 0, 0},           {"640", false, 0, 0},  {"x480", false, 0, 0}, {"640x", false, 0, 0},
        {"-1x5", false, 0, 0},       {"640X480", false, 0, 0}, {"8193x10", false, 0, 0}, {"10x 10", false, 0, 0},
        {"1x2x3", false, 0, 0},      {"0x10x10", false, 0, 0}, {"abc", false, 0, 0},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t w = -1, h = -1;
        EXPECT_EQ(display::parse_screen_size(c.text, w, h), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
        }
    }
}

// ---- the virtual clock -------------------------------------------------------

TEST(HeadlessClock, WaitJumpsToTheDeadlineAndNeverGoesBack)
{
    display::start_headless(64, 48);
    display::Driver& d = display::driver();
    Event ev{};
    EXPECT_EQ(d.now(), 0u);
    // With no event due, wait() returns false and moves the clock straight to the deadline. A
    // deadline of 20 at time 50 returns at once and leaves the clock at 50.
    EXPECT_FALSE(d.wait(50, ev));
    EXPECT_EQ(d.now(), 50u);
    EXPECT_FALSE(d.wait(20, ev));      // a deadline already past
    EXPECT_EQ(d.now(), 50u);
    display::headless_advance(25);
    EXPECT_EQ(d.now(), 75u);
}

TEST(HeadlessClock, PushedEventsComeAtTheTimeTheyWerePushed)
{
    display::start_headless(64, 48);
    display::Driver& d = display::driver();
    Event ev{};
    d.wait(30, ev);
    Event key{};
    key.kind = EventKind::KeyDown;
    key.vk = VK_ESCAPE;
    key.time = 999;                    // ignored: the event happens now
    display::headless_push(key);
    // The event is already waiting, so even an endless deadline returns at once and the clock
    // stays at 30. The wait until 40 then finds nothing, which shows that an event is delivered
    // once.
    ASSERT_TRUE(d.wait(UINT32_MAX, ev));
    EXPECT_EQ(ev.kind, EventKind::KeyDown);
    EXPECT_EQ(ev.vk, VK_ESCAPE);
    EXPECT_EQ(ev.time, 30u);
    EXPECT_EQ(d.now(), 30u);
    EXPECT_FALSE(d.wait(40, ev));
}

TEST(HeadlessClock, StartsWithThePointerInTheCentreAndRecordsWhatItShows)
{
    display::start_headless(101, 51);
    display::Driver& d = display::driver();
    EXPECT_EQ(d.width(), 101);
    EXPECT_EQ(d.height(), 51);
    // The centre is half the size rounded down: 101 / 2 = 50 and 51 / 2 = 25. The warp is held to
    // the last pixel, so 400 becomes 50 on a screen 51 high.
    EXPECT_EQ(d.pointer().x, 50);
    EXPECT_EQ(d.pointer().y, 25);
    d.warp_pointer(-5, 400);           // the pointer cannot leave the screen
    EXPECT_EQ(d.pointer().x, 0);
    EXPECT_EQ(d.pointer().y, 50);
    d.set_cursor(display::Cursor::None);
    std::vector<uint32_t> px(101 * 51);
    d.present(px.data(), 101, {RECT{0, 0, 10, 10}, RECT{5, 5, 6, 6}});
    d.place({display::TopWindow{7, RECT{0, 0, 101, 51}, true, true}});
    const display::HeadlessState& s = display::headless_state();
    EXPECT_EQ(s.cursor, display::Cursor::None);
    // The count goes by calls, not by rectangles: one present with two rectangles counts once, and
    // both are kept in order.
    EXPECT_EQ(s.presents, 1u);
    ASSERT_EQ(s.presented.size(), 2u);
    EXPECT_EQ(s.presented[1].right, 6);
    ASSERT_EQ(s.windows.size(), 1u);
    EXPECT_EQ(s.windows[0].id, 7);
    EXPECT_TRUE(s.windows[0].grab);
}

// A scripted run: each wait() of the table gives either the event shown or,
// at its deadline, nothing.
struct Step {
    uint32_t deadline;
    bool event;
    EventKind kind;
    uint32_t time;
    uint16_t vk;
    int16_t x, y;
    uint8_t button;
};

void start_scripted(const std::string& script, const char* screen)
{
    fs::path dir = temp_dir("script");
    // The display reads its settings when it opens, so all three variables are set first. A
    // malformed script does not come back as a failed assertion here: it ends the process with
    // status 2, as a test below shows.
    setenv("QUENDRIK_DRIVER", "headless", 1);
    setenv("QUENDRIK_SCREEN", screen, 1);
    setenv("QUENDRIK_INPUT", write_file(dir / "input.txt", script).c_str(), 1);
    ASSERT_TRUE(user::open_display());
}

void run_steps(const std::vector<Step>& steps)
{
    display::Driver& d = display::driver();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        SCOPED_TRACE("step " + std::to_string(i));
        Event ev{};
        bool got = d.wait(s.deadline, ev);
        // A mismatch ends the run at once, because each wait moves the clock and takes events, and
        // the later steps would all be judged from the wrong state.
        ASSERT_EQ(got, s.event);
        if (!got) {
            EXPECT_EQ(d.now(), s.deadline);
            continue;
        }
        EXPECT_EQ(ev.kind, s.kind);
        EXPECT_EQ(ev.time, s.time);
        EXPECT_EQ(d.now(), s.time);
        EXPECT_EQ(ev.vk, s.vk);
        EXPECT_EQ(ev.x, s.x);
        EXPECT_EQ(ev.y, s.y);
        EXPECT_EQ(ev.button, s.button);
    }
}

TEST(HeadlessClock, ScriptedEventsArriveAtTheirTimes)
{
    start_scripted("100 move 2 1\n"
                   "100 move 0 1\n"
                   "250 key 0x41\n"
                   "300 keydown 16\n"
                   "300 button R\n"
                   "400 keyup 16\n",
                   "100x50");
    EXPECT_EQ(gdi::screen().width(), 100);
    EXPECT_EQ(gdi::screen().height(), 50);
    // The pointer starts at 50,25, so the moves lead to 52,26 and 52,27. One key line gives a
    // press and a release at the same time, and so does a button line, while keydown and keyup
    // give one event each. The wait until 299 shows that an event is not given early, and the next
    // that one due exactly at the deadline is still given.
    run_steps({
        {50, false, {}, 0, 0, 0, 0, 0},
        {150, true, EventKind::Move, 100, 0, 52, 26, 0},
        {150, true, EventKind::Move, 100, 0, 52, 27, 0},
        {150, false, {}, 0, 0, 0, 0, 0},
        {UINT32_MAX, true, EventKind::KeyDown, 250, 'A', 52, 27, 0},
        {UINT32_MAX, true, EventKind::KeyUp, 250, 'A', 52, 27, 0},
        {299, false, {}, 0, 0, 0, 0, 0},
        {300, true, EventKind::KeyDown, 300, VK_SHIFT, 52, 27, 0},
        {300, true, EventKind::ButtonDown, 300, 0, 52, 27, 1},
        {300, true, EventKind::ButtonUp, 300, 0, 52, 27, 1},
        {1000, true, EventKind::KeyUp, 400, VK_SHIFT, 52, 27, 0},
        {1000, false, {}, 0, 0, 0, 0, 0},
    });
}

TEST(HeadlessClock, MovesAreRelativeToWhereverThePointerIsAndStayOnScreen)
{
    // The first move is held to 39,29, the last pixel of a 40x30 screen, and the next counts from
    // there: 36,26. The move by 0 0 still gives an event and reports where the warp has put the
    // pointer.
    start_scripted("10 move 1000 1000\n"
                   "20 move -3 -3\n"
                   "30 move 0 0\n"
                   "40 move -5000 -5000\n",
                   "40x30");
    display::Driver& d = display::driver();
    Event ev{};
    ASSERT_TRUE(d.wait(10, ev));
    EXPECT_EQ(ev.x, 39);
    EXPECT_EQ(ev.y, 29);
    ASSERT_TRUE(d.wait(20, ev));
    EXPECT_EQ(ev.x, 36);
    EXPECT_EQ(ev.y, 26);
    d.warp_pointer(5, 6);              // SetCursorPos between two moves
    ASSERT_TRUE(d.wait(30, ev));
    EXPECT_EQ(ev.x, 5);
    EXPECT_EQ(ev.y, 6);
    ASSERT_TRUE(d.wait(40, ev));
    EXPECT_EQ(ev.x, 0);
    EXPECT_EQ(ev.y, 0);
}

TEST(HeadlessClock, AZeroHeightScreenKeepsThePointerAtTheEdge)
{
    // The pointer starts at x = 15 / 2 = 7, and 3 more make 10. With no rows at all the last row
    // would be -1, so y must be held to 0 instead.
    start_scripted("10 move 3 3\n10 button L\n", "15x0");
    display::Driver& d = display::driver();
    EXPECT_EQ(d.height(), 0);
    Event ev{};
    ASSERT_TRUE(d.wait(10, ev));
    EXPECT_EQ(ev.x, 10);
    EXPECT_EQ(ev.y, 0);
    ASSERT_TRUE(d.wait(10, ev));
    EXPECT_EQ(ev.kind, EventKind::ButtonDown);
}

// ---- giving up and refusing ---------------------------------------------------

TEST(HeadlessLimit, ARunThatOutlivesItsScriptStopsWithCode3)
{
    // The driver ends the process itself, so this runs in a child. The key line gives two events,
    // which the first two waits take. The last input is at 500, so with a limit of 1000 ticks up
    // to and including 1500 must pass, and the one at 1550 must stop the run. Status 10 means a
    // tick went wrong, 11 that the run was never stopped.
    EXPECT_EXIT(
        {
            setenv("QUENDRIK_HEADLESS_LIMIT", "1000", 1);
            start_scripted("500 key 65\n", "20x20");
            display::Driver& d = display::driver();
            Event ev{};
            d.wait(UINT32_MAX, ev);
            d.wait(UINT32_MAX, ev);
            // Timer ticks up to the limit after the last input still run.
            for (uint32_t t = 550; t <= 1500; t += 50)
                if (d.wait(t, ev) || d.now() != t)
                    std::exit(10);
            d.wait(1550, ev);
            std::exit(11);
        },
        testing::ExitedWithCode(3), "quendrik: headless run stopped: .*1000 virtual ms");
}

TEST(HeadlessLimit, WaitingForeverWithoutInputStopsWithCode3)
{
    // With no input left and no deadline nothing could ever end this wait, so the driver has to
    // give up. Status 11 would mean that wait() returned.
    EXPECT_EXIT(
        {
            display::start_headless(10, 10);
            Event ev{};
            display::driver().wait(UINT32_MAX, ev);
            std::exit(11);
        },
        testing::ExitedWithCode(3), "QUENDRIK_HEADLESS_LIMIT");
}

TEST(HeadlessStart, AMalformedScriptIsRefusedWithCode2BeforeAnythingRuns)
{
    EXPECT_EXIT(
        {
            start_scripted("10 key 65\n20 wiggle\n", "20x20");
            std::exit(11);
        },
        testing::ExitedWithCode(2), "input.txt:2: unknown event 'wiggle'");
}

TEST(HeadlessStart, RefusesBadSettingsWithOneClearLine)
{
    fs::path dir = temp_dir("badenv");
    const std::string fifo = (dir / "fifo").string(), big = (dir / "big.txt").string(),
                      edge = (dir / "edge.txt").string(), folder = dir.string();
    // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero has no end,
    // so both must be recognised by their kind before any reading, or the test would hang.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    write_file(big, std::string((1u << 20) + 1, '#'));
    // The line end, the nine characters of the event and its own line end make 11 bytes, so this
    // file has exactly 1048576, one byte less than the refused one.
    write_file(edge, std::string((1u << 20) - 11, '#') + "\n10 key 65\n");
    const std::string missing = (dir / "none.txt").string();
    const struct {
        const char* name;
        std::string value;
        std::string message;
    } cases[] = {
        {"QUENDRIK_DRIVER", "vga", "quendrik: unknown display driver QUENDRIK_DRIVER=vga (expected wayland, x11, sdl or headless)\n"},
        {"QUENDRIK_SCREEN", "640*480",
         "quendrik: QUENDRIK_SCREEN must be WIDTHxHEIGHT, each 0 to 8192, e.g. 640x480 (got '640*480')\n"},
        {"QUENDRIK_HEADLESS_LIMIT", "soon",
         "quendrik: QUENDRIK_HEADLESS_LIMIT must be a number of virtual milliseconds (got 'soon')\n"},
        {"QUENDRIK_INPUT", missing,
         "quendrik: cannot read the input script " + missing + ": No such file or directory (QUENDRIK_INPUT)\n"},
        {"QUENDRIK_INPUT", folder, "quendrik: QUENDRIK_INPUT names a folder, not an input script: " + folder + "\n"},
        {"QUENDRIK_INPUT", "/dev/zero", "quendrik: QUENDRIK_INPUT names a device, not an input script: /dev/zero\n"},
        {"QUENDRIK_INPUT", "/dev/null", "quendrik: QUENDRIK_INPUT names a device, not an input script: /dev/null\n"},
        {"QUENDRIK_INPUT", fifo, "quendrik: QUENDRIK_INPUT names a FIFO, not an input script: " + fifo + "\n"},
        {"QUENDRIK_INPUT", big,
         "quendrik: QUENDRIK_INPUT names a file over 1 MB, too large for an input script: " + big + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + (" = " + c.value));
        // The first row overwrites the driver, so it is set again for each row. The other
        // variables are cleared before the row's own is set, so that just one setting is wrong and
        // the whole of the error output can be compared.
        setenv("QUENDRIK_DRIVER", "headless", 1);
        for (const char* n : {"QUENDRIK_SCREEN", "QUENDRIK_HEADLESS_LIMIT", "QUENDRIK_INPUT"}) unsetenv(n);
        setenv(c.name, c.value.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(display::start());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    // A script of exactly 1 MB is still read.
    setenv("QUENDRIK_INPUT", edge.c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(display::start());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    fs::remove_all(dir);
}

// ---- recording -----------------------------------------------------------------

struct Png {
    int w = 0, h = 0;
    std::vector<uint32_t> px;   // 0x00RRGGBB
};

bool read_png(const fs::path& path, Png& out)
{
    png_image img{};
    // libpng's simplified interface expects a zeroed structure with the version set before the
    // first call.
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return false;
    // The format is set after the header is read, which fills in the file's own, and before the
    // size is worked out from it. It asks for three bytes a pixel, which the loop below packs: 12,
    // 34, 56 in hexadecimal become 0x123456.
    img.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, buf.data(), 0, nullptr))
        return false;
    out.w = static_cast<int>(img.width);
    out.h = static_cast<int>(img.height);
    out.px.resize(static_cast<std::size_t>(out.w) * out.h);
    for (std::size_t i = 0; i < out.px.size(); ++i)
        out.px[i] = (uint32_t{buf[i * 3]} << 16) | (uint32_t{buf[i * 3 + 1]} << 8) | buf[i * 3 + 2];
    return true;
}

TEST(HeadlessRecord, WritesEveryTimerFrameAsANumberedPng)
{
    // Neither of the last two folders exists yet, so the recorder has to create the whole path.
    fs::path dir = temp_dir("record") / "deeper" / "frames";
    setenv("QUENDRIK_RECORD", dir.c_str(), 1);
    display::start_headless(7, 3);
    // Two frames of seeded noise, so that a swapped channel or row shows.
    std::srand(1234);
    // Each frame has 7 * 3 = 21 pixels. The noise is masked to 24 bits, because the files are read
    // back without a fourth byte and could not match otherwise.
    std::vector<std::vector<uint32_t>> frames(2, std::vector<uint32_t>(21));
    for (auto& f : frames) {
        for (uint32_t& p : f)
            p = (static_cast<uint32_t>(std::rand()) & 0xFFFFFF);
        display::record_frame(f.data(), 7, 3, 7);
    }
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", i + 1);
        Png png;
        ASSERT_TRUE(read_png(dir / name, png));
        EXPECT_EQ(png.w, 7);
        EXPECT_EQ(png.h, 3);
        EXPECT_EQ(png.px, frames[i]);
    }
    EXPECT_FALSE(fs::exists(dir / "000003.png"));
}

TEST(HeadlessRecord, WithoutTheVariableNothingIsWritten)
{
    fs::path dir = temp_dir("norecord");
    unsetenv("QUENDRIK_RECORD");
    // The process moves into the empty folder, so that a file written to the current folder by
    // mistake would be seen.
    fs::current_path(dir);
    display::start_headless(4, 4);
    uint32_t px[16] = {};
    display::record_frame(px, 4, 4, 4);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(HeadlessRecord, AnEmptyScreenLeavesNoFileAndDoesNotStopTheRun)
{
    fs::path dir = temp_dir("empty");
    setenv("QUENDRIK_RECORD", dir.c_str(), 1);
    display::start_headless(15, 0);
    // A null pointer is allowed here because a screen of 15x0 has no pixels to read. The second
    // call shows that the first has not ended the run.
    display::record_frame(nullptr, 15, 0, 15);
    display::record_frame(nullptr, 15, 0, 15);
    EXPECT_TRUE(fs::is_empty(dir));
}

TEST(HeadlessRecord, AnUnwritableDirectoryIsReportedOnce)
{
    fs::path dir = temp_dir("blocked");
    // A plain file stands where a folder is needed, so creating the path fails even for root, whom
    // permission bits would not stop.
    write_file(dir / "file", "x");
    setenv("QUENDRIK_RECORD", (dir / "file" / "frames").c_str(), 1);
    display::start_headless(2, 2);
    uint32_t px[4] = {};
    testing::internal::CaptureStderr();
    display::record_frame(px, 2, 2, 2);
    display::record_frame(px, 2, 2, 2);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("quendrik: cannot record into ", 0), 0u) << err;
    // The first line end is also the last character, so the two failed frames have produced a
    // single line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
}

TEST(HeadlessRecord, WritePngRefusesImagesWithoutPixels)
{
    fs::path dir = temp_dir("nopixels");
    uint32_t px[4] = {};
    // The first call has no width, and the second has rows 2 wide but a stride of 1, so they would
    // overlap. The third is a proper image whose folder does not exist: write_png() does not
    // create it. None may leave a file behind.
    EXPECT_FALSE(display::write_png((dir / "a.png").string(), px, 0, 2, 2));
    EXPECT_FALSE(display::write_png((dir / "b.png").string(), px, 2, 2, 1));
    EXPECT_FALSE(display::write_png((dir / "no" / "c.png").string(), px, 2, 2, 2));
    EXPECT_TRUE(fs::is_empty(dir));
}
}  // namespace
