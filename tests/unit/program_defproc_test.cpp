// The saver window's default behaviour as a state machine: sequences of
// input sent to the real saver window, each step's outcome recorded (no
// close request, the request granted, the request refused) and compared
// with the expected sequence.
#include <cctype>
#include <string>
#include <vector>

#include "gdi/gdi_internal.h"
#include "program_support.h"

namespace {
using namespace program_test;

// The first row holds the inputs the saver may react to, along with the two activations; the
// second holds those expected to take the default path.
enum class In {
    Move, Key, SysKey, LButton, RButton, MButton, Deactivate, DeactivateApp, Activate, ActivateApp,
    KeyUp, Char, LButtonUp, LDblClk, RDblClk, MDblClk, Timer,
};
// Refused differs from Stays in that a close was asked for and turned down; in both the window
// remains.
enum class Out { Stays, Closes, Refused };

// Outcomes are compared as words so that a failed comparison prints a readable sequence instead of
// enum numbers.
const char* Name(Out o) { return o == Out::Stays ? "stays" : o == Out::Closes ? "closes" : "refused"; }

// The outcome defaults to Stays, so the tables below spell out just the steps that close or are
// refused.
struct Step {
    In in;
    int16_t x = 0, y = 0;      // where the cursor is when the message comes
    Out out = Out::Stays;
};

struct MessageOf { UINT msg; WPARAM wp; };
// Gives the message and wParam alone; Send adds the position as lParam, the same way for all
// inputs.
MessageOf MessageFor(In in)
{
    switch (in) {
    case In::Move: return {WM_MOUSEMOVE, 0};
    case In::Key: return {WM_KEYDOWN, 'A'};
    case In::SysKey: return {WM_SYSKEYDOWN, VK_MENU};
    case In::LButton: return {WM_LBUTTONDOWN, MK_LBUTTON};
    case In::RButton: return {WM_RBUTTONDOWN, MK_RBUTTON};
    case In::MButton: return {WM_MBUTTONDOWN, MK_MBUTTON};
    case In::Deactivate: return {WM_ACTIVATE, WA_INACTIVE};
    case In::DeactivateApp: return {WM_ACTIVATEAPP, 0};
    case In::Activate: return {WM_ACTIVATE, WA_ACTIVE};
    case In::ActivateApp: return {WM_ACTIVATEAPP, 1};
    case In::KeyUp: return {WM_KEYUP, 'A'};
    case In::Char: return {WM_CHAR, 'a'};
    case In::LButtonUp: return {WM_LBUTTONUP, 0};
    case In::LDblClk: return {WM_LBUTTONDBLCLK, MK_LBUTTON};
    case In::RDblClk: return {WM_RBUTTONDBLCLK, MK_RBUTTON};
    case In::MDblClk: return {WM_MBUTTONDBLCLK, MK_MBUTTON};
    case In::Timer: return {WM_TIMER, 200};
    }
    // Reached for a value outside the enumerators; WM_NULL is a message that does nothing.
    return {WM_NULL, 0};
}

class SaverInput : public ProgramTest {
protected:
    void Start(bool fProtected)
    {
        // Send reads this flag to decide whether to arm the fault, so it has to agree with what
        // the file tells the saver.
        protect_ = fProtected;
        if (fProtected)
            PutIni("[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n");
        // The settings file is written before AppInit creates the saver, so that it is in place
        // when the saver starts.
        StartPlatform(640, 480);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
    }

    // With protection on, the prompt's thunk cannot be made, so every close
    // request is refused; whether the armed fault was used tells whether a
    // request was made at all.
    Out Send(const Step& s)
    {
        // Armed anew for each step, because the step before has used it up or cleared it.
        if (protect_)
            kernel::inject_fault(kernel::Fault::MakeProcInstance);
        // Key and activation messages carry no cursor position of their own, so the real cursor is
        // moved as well as the position being put in lParam.
        SetCursorPos(s.x, s.y);
        MessageOf m = MessageFor(s.in);
        SendMessage(hwnd, m.msg, m.wp, MAKELPARAM(s.x, s.y));
        // A fault that is still armed means nobody tried to make the thunk, so no close was
        // requested. For a protected key press the attempt uses it up, should_fail gives false and
        // asked becomes true.
        bool asked = protect_ && !kernel::should_fail(kernel::Fault::MakeProcInstance);
        // Keeps a leftover fault from reaching code that runs between steps.
        kernel::clear_faults();
        MSG msg;
        // The filter takes nothing but WM_CLOSE from the queue, and the message is removed without
        // being dispatched. The window therefore survives a granted request, and later steps can
        // show how it behaves while closing.
        bool closed = PeekMessage(&msg, hwnd, WM_CLOSE, WM_CLOSE, PM_REMOVE);
        if (closed)
            return Out::Closes;
        return asked ? Out::Refused : Out::Stays;
    }

    void Run(const std::vector<Step>& steps)
    {
        // All steps run before the comparison, so a failure shows the complete sequence and not
        // just the first difference.
        std::vector<std::string> expected, got;
        for (const Step& s : steps) {
            expected.push_back(Name(s.out));
            got.push_back(Name(Send(s)));
        }
        EXPECT_EQ(got, expected);
    }

    HWND hwnd = 0;

private:
    bool protect_ = false;
};

struct Scenario {
    const char* name;
    bool fProtected;
    std::vector<Step> steps;
};

// The test library finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. Without it a parameter would be printed as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Movement is measured from the reference as |dx| + |dy|, and more than 3 asks to close: from
// (100,100), (102,101) gives 3 and stays, (102,102) gives 4 and closes. After a refused movement
// the next one becomes the reference, not the refused position: following the refusal at
// (110,100), (112,100) is recorded, so (114,101) gives 3 and stays, where 110 would have given 5.
// A refused key, button or deactivation leaves (100,100) in force, so (104,100) is again 4.
const Scenario kScenarios[] = {
    {"the first movement only records, 2+1 stays, 2+2 closes", false,
     {{In::Move, 100, 100}, {In::Move, 102, 101}, {In::Move, 102, 102, Out::Closes}}},
    {"the reference never moves: small steps add up", false,
     {{In::Move, 300, 300}, {In::Move, 301, 300}, {In::Move, 302, 300}, {In::Move, 303, 300},
      {In::Move, 303, 301, Out::Closes}}},
    {"the diamond never closes", false,
     {{In::Move, 200, 200}, {In::Move, 203, 200}, {In::Move, 197, 200}, {In::Move, 200, 203},
      {In::Move, 200, 197}, {In::Move, 201, 202}, {In::Move, 198, 199}, {In::Move, 202, 201},
      {In::Move, 199, 202}, {In::Move, 200, 200}, {In::Key, 200, 200, Out::Closes}}},
    {"a large first movement still only records", false,
     {{In::Move, 10, 10}, {In::Move, 14, 10, Out::Closes}}},
    {"negative distances count by their size", false,
     {{In::Move, 100, 100}, {In::Move, 98, 99}, {In::Move, 97, 99, Out::Closes}}},
    {"a key closes at once", false, {{In::Key, 5, 5, Out::Closes}}},
    {"a system key closes", false, {{In::SysKey, 5, 5, Out::Closes}}},
    {"each button closes", false, {{In::RButton, 5, 5, Out::Closes}}},
    {"the middle button closes", false, {{In::MButton, 5, 5, Out::Closes}}},
    {"the left button closes", false, {{In::LButton, 5, 5, Out::Closes}}},
    {"releases, characters, double clicks and ticks take the default path", false,
     {{In::KeyUp, 0, 0}, {In::Char, 0, 0}, {In::LButtonUp, 0, 0}, {In::LDblClk, 0, 0}, {In::RDblClk, 0, 0},
      {In::MDblClk, 0, 0}, {In::Timer, 0, 0}, {In::Key, 0, 0, Out::Closes}}},
    {"nothing asks again once the close is granted", false,
     {{In::Key, 0, 0, Out::Closes}, {In::Key, 0, 0}, {In::LButton, 0, 0}, {In::Move, 0, 0}, {In::Move, 100, 100},
      {In::Deactivate, 300, 300}}},
    {"a deactivation before any movement takes the reference", false,
     {{In::Deactivate, 100, 100}, {In::Move, 102, 101}, {In::Move, 104, 100, Out::Closes}}},
    {"a deactivation after the cursor wandered closes", false,
     {{In::Move, 100, 100}, {In::Deactivate, 110, 100, Out::Closes}}},
    {"a task deactivation runs the same test", false,
     {{In::Move, 100, 100}, {In::DeactivateApp, 100, 104, Out::Closes}}},
    {"activation does nothing", false,
     {{In::Move, 100, 100}, {In::Activate, 200, 200}, {In::ActivateApp, 200, 200}, {In::Move, 101, 102},
      {In::Move, 102, 102, Out::Closes}}},
    {"refused movement renews the reference", true,
     {{In::Move, 100, 100}, {In::Move, 110, 100, Out::Refused}, {In::Move, 112, 100}, {In::Move, 114, 101},
      {In::Move, 114, 102, Out::Refused}}},
    {"refused key keeps the reference", true,
     {{In::Move, 100, 100}, {In::Key, 300, 300, Out::Refused}, {In::Move, 103, 100},
      {In::Move, 104, 100, Out::Refused}}},
    {"refused button keeps the reference", true,
     {{In::Move, 100, 100}, {In::LButton, 300, 300, Out::Refused}, {In::Move, 101, 102},
      {In::Move, 102, 102, Out::Refused}}},
    {"refused deactivation keeps the reference", true,
     {{In::Move, 100, 100}, {In::Deactivate, 110, 100, Out::Refused}, {In::Move, 103, 100},
      {In::Move, 100, 96, Out::Refused}}},
    {"every refusal lets the next input ask again", true,
     {{In::Key, 0, 0, Out::Refused}, {In::Key, 0, 0, Out::Refused}, {In::RButton, 0, 0, Out::Refused},
      {In::SysKey, 0, 0, Out::Refused}}},
};

// Each scenario is a test of its own, so it runs in a process of its own
// and meets the statics of the saver fresh, as a saver run does.
class SaverSequence : public SaverInput, public ::testing::WithParamInterface<Scenario> {};

TEST_P(SaverSequence, OutcomesFollowTheTable)
{
    // Start must come first: it creates the window that Run sends to and sets the protection mode.
    Start(GetParam().fProtected);
    Run(GetParam().steps);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SaverSequence, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                             // Test names may hold letters, digits and underscores, so other
                             // characters become '_': "a key closes at once" turns into
                             // a_key_closes_at_once. Scenario names must still differ after this
                             // replacement.
                             std::string n;
                             // isalnum is undefined for negative values, hence the cast to
                             // unsigned char inside.
                             for (const char* c = info.param.name; *c; ++c)
                                 n += std::isalnum((unsigned char)*c) ? *c : '_';
                             return n;
                         });

TEST_F(SaverInput, ScreenSaveAndCloseCommandsAreSwallowed)
{
    Start(false);
    for (WPARAM cmd : {(WPARAM)SC_SCREENSAVE, (WPARAM)SC_CLOSE}) {
        EXPECT_EQ(SendMessage(hwnd, WM_SYSCOMMAND, cmd, 0), 0);
        // Lets a WM_CLOSE that the command might have posted take effect before the window is
        // checked.
        input::pump_dialog();
        EXPECT_TRUE(IsWindow(hwnd)) << std::hex << cmd;
    }
    // The key still gets its close granted, which it would not if one of the commands had put the
    // saver into its closing state.
    EXPECT_EQ(Send({In::Key, 0, 0, Out::Closes}), Out::Closes) << "nothing changed the state";
}

TEST_F(SaverInput, InactiveLookIsRefusedUntilClosing)
{
    Start(false);
    // Returning 0 to WM_NCACTIVATE with FALSE refuses the change to the inactive look.
    EXPECT_EQ(SendMessage(hwnd, WM_NCACTIVATE, FALSE, 0), 0);
    EXPECT_NE(SendMessage(hwnd, WM_NCACTIVATE, TRUE, 0), 0);
    // Send takes the WM_CLOSE away, so the window still exists but is now in its closing state, as
    // the last check needs.
    EXPECT_EQ(Send({In::Key, 0, 0, Out::Closes}), Out::Closes);
    EXPECT_NE(SendMessage(hwnd, WM_NCACTIVATE, FALSE, 0), 0) << "while closing the default path answers";
}

TEST_F(SaverInput, CursorIsHidden)
{
    Start(false);
    // An arrow is set first, so that finding no cursor afterwards must be the work of
    // WM_SETCURSOR.
    SetCursor(LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW)));
    SendMessage(hwnd, WM_SETCURSOR, hwnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    EXPECT_EQ(display::headless_state().cursor, display::Cursor::None);
}

TEST_F(SaverInput, DestructionEndsTheLoopWithCodeZero)
{
    Start(false);
    // Counted after Start, so the palette is already included and its release shows as exactly one
    // object less.
    int before = gdi::live_objects();
    DestroyWindow(hwnd);
    MSG m;
    // ASSERT because m is filled in just when a message was found.
    ASSERT_TRUE(PeekMessage(&m, 0, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 0);
    EXPECT_EQ(gdi::live_objects(), before - 1) << "the palette goes with the window";
}

// A button press moves the cursor one pixel right and one up, or one left
// and one up when it could go neither right nor down.
TEST_F(SaverInput, ButtonNudgesTheCursor)
{
    struct Case { In button; int16_t x, y; int16_t ex, ey; };
    // On a 640 by 480 screen the last column is 639 and the last row 479. From (0,0) the nudge
    // aims at (1,-1) and is held at (1,0); from (639,200) it aims at (640,199) and is held at
    // (639,199). At (639,479) neither right nor down is possible, so it goes left to (638,478).
    const Case kCases[] = {
        {In::LButton, 100, 100, 101, 99},
        {In::RButton, 0, 0, 1, 0},           // cannot go above the top
        {In::MButton, 320, 479, 321, 478},   // could go right: stays right
        {In::LButton, 639, 200, 639, 199},   // could go down, not right
        {In::LButton, 639, 479, 638, 478},   // the corner: neither
    };
    Start(true);   // every request refused, so the saver stays for all cases
    for (const Case& c : kCases) {
        // Send places the cursor at the start of the case, so the cases do not depend on each
        // other. Its result is not used; the cursor position afterwards is what counts.
        Send({c.button, c.x, c.y, Out::Refused});
        POINT pt;
        GetCursorPos(&pt);
        EXPECT_EQ(pt.x, c.ex) << "from " << c.x << "," << c.y;
        EXPECT_EQ(pt.y, c.ey) << "from " << c.x << "," << c.y;
    }
}

}  // namespace
