// Start-up and mode dispatch: WinMain as the task start-up calls it, with
// the command line deciding between the saver window and the configuration
// dialog, the exit codes, the refusal of a second saver and the pen calls.
#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include "program_support.h"

namespace {
using namespace program_test;

// What a command line should lead to: the saver, a dialog owned by the window active at the start,
// or a dialog without an owner.
enum class Mode { Saver, Owned, Unowned };

// What a test filter sees of the configuration dialog while it runs: the
// program's own filter passes every message but F1 on along the chain.
FARPROC g_nextFilter;
bool g_sawDialog;
HWND g_dialogOwner;

// Watches without interfering: it takes notes on dialog messages and hands every message on with
// the chain's own result.
LRESULT RecordDialogFilter(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == MSGF_DIALOGBOX) {
        LPMSG m = LPARAM_TO_PTR(LPMSG, lParam);
        HWND h = m->hwnd;
        // Messages are mostly addressed to a control, so this climbs out of child windows to the
        // dialog itself. A message without a window ends with h at 0 and is not noted.
        while (h && (GetWindowLong(h, GWL_STYLE) & WS_CHILD))
            h = GetParent(h);
        if (h) {
            g_sawDialog = true;
            g_dialogOwner = GetWindow(h, GW_OWNER);
        }
    }
    return DefHookProc(code, wParam, lParam, &g_nextFilter);
}

// The flag word and the register switch of each pen call, in the order made.
std::vector<std::pair<WORD, BOOL>> g_penCalls;
void RecordPenApp(WORD wFlags, BOOL fRegister) { g_penCalls.push_back({wFlags, fRegister}); }

class Startup : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        StartPlatform(640, 480);
        g_sawDialog = false;
        // Neither 0 nor a window the tests expect, so a filter that never ran cannot pass for a
        // dialog without an owner.
        g_dialogOwner = 0xFFFF;
        g_penCalls.clear();
    }
    // A window of the test's own, active when the program starts.
    HWND MakeActiveWindow()
    {
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = hMainInstance;
        wc.lpszClassName = "StartupTestWindow";
        RegisterClass(&wc);
        HWND h = CreateWindow("StartupTestWindow", "test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, 0, 0,
                              hMainInstance, nullptr);
        // Makes the window active explicitly, because the owned dialog is expected to take the
        // active window as its owner.
        SetActiveWindow(h);
        return h;
    }
    void InstallRecorder() { g_nextFilter = SetWindowsHook(WH_MSGFILTER, (FARPROC)RecordDialogFilter); }
    void RemoveRecorder() { UnhookWindowsHook(WH_MSGFILTER, (FARPROC)RecordDialogFilter); }

    // The command line is handed over as a far pointer: static data lies below 2 GiB.
    static int Run(const char* cmdline, HINSTANCE hPrev = 0)
    {
        static char buf[128];
        // lstrcpy checks no length, so a test's command line must fit into 128 characters with its
        // final zero.
        lstrcpy(buf, cmdline);
        return WinMain(hMainInstance, hPrev, buf, SW_SHOWNORMAL);
    }
    // The class remains registered after WinMain returns, which makes it a lasting sign of whether
    // the saver branch was taken.
    static bool SaverClassExists()
    {
        WNDCLASS wc;
        return GetClassInfo(hMainInstance, "WindowsScreenSaverClass", &wc);
    }
};

struct CommandCase {
    const char* cmdline;
    Mode mode;
};

// Found by the test framework when it prints a parameter; without it, a failure would show the raw
// bytes of the structure.
void PrintTo(const CommandCase& c, std::ostream* os) { *os << '"' << c.cmdline << '"'; }

// The match is exact: one letter in either case, with at most one slash or dash before it. A space
// on either side or a second switch already leads to the dialog without an owner.
const CommandCase kCommands[] = {
    {"/s", Mode::Saver},   {"-s", Mode::Saver},   {"s", Mode::Saver},
    {"/S", Mode::Saver},   {"-S", Mode::Saver},   {"S", Mode::Saver},
    {"/c", Mode::Owned},   {"-c", Mode::Owned},   {"c", Mode::Owned},
    {"/C", Mode::Owned},   {"-C", Mode::Owned},   {"C", Mode::Owned},
    {"/s ", Mode::Unowned}, {" /s", Mode::Unowned}, {"/s /c", Mode::Unowned}, {"/c ", Mode::Unowned},
    {"/x", Mode::Unowned}, {"saver", Mode::Unowned}, {"/p 1234", Mode::Unowned}, {"", Mode::Unowned},
};

class CommandLine : public Startup, public ::testing::WithParamInterface<CommandCase> {};

// The saver ends on a key press; the dialog on Escape.
TEST_P(CommandLine, ChoosesTheMode)
{
    const CommandCase& c = GetParam();
    HWND active = MakeActiveWindow();
    InstallRecorder();
    // Queued before the call, since WinMain returns only when its window has closed and nothing
    // could be typed later.
    input::key(c.mode == Mode::Saver ? 'A' : VK_ESCAPE);
    int result = Run(c.cmdline);
    RemoveRecorder();
    if (c.mode == Mode::Saver) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(SaverClassExists());
        // The variable keeps the old handle after the window is gone, so IsWindow is needed to see
        // that it was closed.
        EXPECT_NE(hMainWindow, 0);
        EXPECT_FALSE(IsWindow(hMainWindow)) << "the key closed the saver";
        EXPECT_FALSE(g_sawDialog);
    } else {
        EXPECT_EQ(result, 1);
        EXPECT_FALSE(SaverClassExists());
        EXPECT_EQ(hMainWindow, 0);
        EXPECT_TRUE(g_sawDialog);
        // In the owned case this must be the very window made above, and not just some owner.
        EXPECT_EQ(g_dialogOwner, c.mode == Mode::Owned ? active : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, CommandLine, ::testing::ValuesIn(kCommands),
                         [](const ::testing::TestParamInfo<CommandCase>& info) {
                             // Test names may hold only letters, digits and underscores, so other
                             // characters become underscores. The index keeps names apart that
                             // would then be equal: "/s" gives line0__s and "-s" gives line1__s.
                             std::string n = "line" + std::to_string(info.index) + "_";
                             for (const char* p = info.param.cmdline; *p; ++p)
                                 n += std::isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

TEST_F(Startup, OwnedDialogWithoutActiveWindowHasNoOwner)
{
    // With no active window there is nothing to own the dialog, and /c must still open it.
    SetActiveWindow(0);
    InstallRecorder();
    input::key(VK_ESCAPE);
    EXPECT_EQ(Run("/c"), 1);
    RemoveRecorder();
    EXPECT_TRUE(g_sawDialog);
    EXPECT_EQ(g_dialogOwner, 0);
}

TEST_F(Startup, SecondSaverIsRefused)
{
    // A nonzero previous instance means that a copy is already running. No key is queued, because
    // the program should return before entering a loop.
    EXPECT_EQ(Run("/s", 0x1234), 0);
    EXPECT_FALSE(SaverClassExists());
    EXPECT_EQ(hMainWindow, 0);
}

TEST_F(Startup, SecondConfigurationRunIsNotRefused)
{
    input::key(VK_ESCAPE);
    // The same previous instance as above, but the dialog opens and returns 1: the refusal applies
    // to the saver alone.
    EXPECT_EQ(Run("/c", 0x1234), 1);
}

// Each failure of the start only sets the exit code.
TEST_F(Startup, FailuresSetTheExitCode)
{
    struct Case { const char* cmdline; kernel::Fault fault; int skip; int result; const char* what; };
    // The two dialog failures differ: a missing thunk gives 0, while a dialog that cannot be
    // created still gives 1. Skip 1 lets the filter's thunk through, so the fault reaches the
    // dialog's.
    const Case kCases[] = {
        {"/s", kernel::Fault::RegisterClass, 0, 0, "the class cannot be registered"},
        {"/s", kernel::Fault::CreateWindow, 0, 0, "the window cannot be made"},
        {"/c", kernel::Fault::MakeProcInstance, 1, 0, "the dialog's thunk cannot be made (the filter's comes first)"},
        {"/c", kernel::Fault::CreateDialog, 0, 1, "the dialog cannot be made"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        kernel::inject_fault(c.fault, c.skip);
        EXPECT_EQ(Run(c.cmdline), c.result);
        kernel::clear_faults();
        input::pump_dialog();
    }
}

TEST_F(Startup, WithoutTheHelpMessageNoFilterIsInstalled)
{
    kernel::inject_fault(kernel::Fault::RegisterWindowMessage);
    kernel::inject_fault(kernel::Fault::MakeProcInstance);   // now the dialog's thunk is the first
    // The result 0 is the proof: it is what a failed dialog thunk gives, so no thunk for a filter
    // was requested before it.
    EXPECT_EQ(Run("/c"), 0);
    EXPECT_EQ(MyHelpMessage, 0);
}

TEST_F(Startup, HelpMessageIsRegisteredUnderTheSectionName)
{
    // With the dialog failing at once, the start-up code runs through without any key being
    // queued.
    kernel::inject_fault(kernel::Fault::CreateDialog);
    EXPECT_EQ(Run(""), 1);
    EXPECT_STREQ(szAppName, "VavidoRevad.Ovirizud");
    EXPECT_NE(MyHelpMessage, 0);
    // Registering the same string again returns the same number, which shows under which name the
    // program registered it.
    EXPECT_EQ(RegisterWindowMessage("VavidoRevad.Ovirizud"), MyHelpMessage);
}

TEST_F(Startup, PenExtensionsAreSignedOnAndOffInBothModes)
{
    using Calls = std::vector<std::pair<WORD, BOOL>>;
    // Exactly one call to sign on and one to sign off, in that order, with the same flag word.
    const Calls kExpected = {{1, TRUE}, {1, FALSE}};
    kernel::install_pen_standin((FARPROC)RecordPenApp);

    input::key('A');
    EXPECT_EQ(Run("/s"), 0);
    EXPECT_EQ(g_penCalls, kExpected) << "saver mode";

    g_penCalls.clear();
    input::key(VK_ESCAPE);
    EXPECT_EQ(Run("/c"), 1);
    EXPECT_EQ(g_penCalls, kExpected) << "configuration mode";

    g_penCalls.clear();
    // Even the early return of a refused saver must pass through the signing off.
    EXPECT_EQ(Run("/s", 0x1234), 0);
    EXPECT_EQ(g_penCalls, kExpected) << "a refused second saver";
    // Takes the recorder out again, so that later tests do not call into it.
    kernel::install_pen_standin(nullptr);
}

TEST_F(Startup, SaverWindowCoversTheScreenAboveOthers)
{
    ASSERT_TRUE(AppInit(hMainInstance, 0));
    RECT rc;
    GetWindowRect(hMainWindow, &rc);
    EXPECT_EQ(rc.left, 0);
    EXPECT_EQ(rc.top, 0);
    EXPECT_EQ(rc.right, 640);
    EXPECT_EQ(rc.bottom, 480);
    EXPECT_TRUE(IsWindowVisible(hMainWindow));
    DWORD style = (DWORD)GetWindowLong(hMainWindow, GWL_STYLE);
    // Of these bits just WS_POPUP may be set: the window has no caption, border or system menu.
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_BORDER | WS_SYSMENU), (DWORD)WS_POPUP);
    EXPECT_TRUE(GetWindowLong(hMainWindow, GWL_EXSTYLE) & WS_EX_TOPMOST);
    WNDCLASS wc;
    ASSERT_TRUE(GetClassInfo(hMainInstance, "WindowsScreenSaverClass", &wc));
    EXPECT_EQ(wc.style, 0x080B);
    EXPECT_EQ(wc.hCursor, 0);
    EXPECT_EQ(wc.hbrBackground, GetStockObject(BLACK_BRUSH));
    const auto& top = display::headless_state().windows;
    ASSERT_FALSE(top.empty());
    // The display's own window list must agree with the window styles: the saver comes first and
    // is marked topmost.
    EXPECT_EQ(top.front().id, hMainWindow);
    EXPECT_TRUE(top.front().topmost);
}

TEST_F(Startup, RegisterDialogClassesAcceptsAnyInstance)
{
    // Tries no instance, the program's own and an arbitrary one; the answer must not depend on the
    // handle.
    for (HINSTANCE h : {(HINSTANCE)0, hMainInstance, (HINSTANCE)0xFFFF})
        EXPECT_TRUE(RegisterDialogClasses(h));
}

}  // namespace
