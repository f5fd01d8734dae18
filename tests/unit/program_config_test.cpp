// The configuration dialog: what it shows from control.ini, what its OK
// writes, what Cancel leaves alone, the protection check box and its Set
// Password button, and the placeholder help.
#include <string>

#include "program_support.h"

namespace {
using namespace program_test;

// Shared by the two help tests, which look for this exact text in the window the help request
// opens.
const char kPlaceholder[] = "Insert your call to WinHelp() here.";

class Config : public ProgramTest {
protected:
    // The base fixture is set up before the platform starts. TearDown goes the other way and ends
    // the watch before the base cleans up.
    void SetUp() override
    {
        ProgramTest::SetUp();
        StartPlatform(640, 480);
    }
    void TearDown() override
    {
        // Some tests leave the watch running, and an ASSERT can leave a test before its own
        // StopWatching, so it is ended here as well.
        StopWatching();
        ProgramTest::TearDown();
    }
    // The dialog as a modeless window, so that a test can look at it
    // between inputs.
    HWND Open()
    {
        HWND dlg = CreateDialog(hMainInstance, MAKEINTRESOURCE(IDD_CONFIGURE), 0, ScreenSaverConfigureDialog);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. A failed creation is reported and the test goes on with a null handle.
        EXPECT_NE(dlg, 0);
        return dlg;
    }
    static std::string Item(HWND dlg, int id) { return TextOf(GetDlgItem(dlg, id)); }
    static bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)); }
};

TEST_F(Config, ShowsTheStoredSettings)
{
    // A null ini stands for "no file at all", which is how the defaults are checked: interval 50,
    // box clear, Set Password disabled.
    struct Case { const char* ini; const char* interval; UINT checked; bool setPassword; };
    const Case kCases[] = {
        {nullptr, "50", 0, false},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=1000\r\nPWProtected=1\r\n", "1000", 1, true},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=0\r\nPWProtected=0\r\n", "0", 0, false},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        // Removed before each case so that the "no file" case cannot read settings left by an
        // earlier test step.
        std::filesystem::remove(IniPath());
        if (c.ini)
            PutIni(c.ini);
        HWND dlg = Open();
        EXPECT_EQ(TextOf(dlg), "Corvenna Saver");
        EXPECT_EQ(Item(dlg, IDC_INTERVAL), c.interval);
        EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_PROTECTED), c.checked);
        EXPECT_EQ(Enabled(dlg, IDC_SET_PASSWORD), c.setPassword);
        EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_INTERVAL)) << "the first tab stop has the focus";
        DestroyWindow(dlg);
    }
}

// Whatever the box holds, OK stores an unsigned number; anything that is
// not one that fits 16 bits is stored as 0, without a message.
TEST_F(Config, OkStoresTheIntervalAsAnUnsignedNumber)
{
    struct Case { const char* typed; const char* stored; };
    const Case kCases[] = {
        {"abc", "0"}, {"", "0"}, {"65536", "0"}, {"99999", "0"}, {"-5", "0"},
        {"65535", "65535"}, {"1000", "1000"}, {"0", "0"}, {"7", "7"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.typed);
        // The watch starts before the dialog opens, yet the list is expected to stay empty: the
        // modeless dialog is not itself counted, so an entry would mean that OK raised a message
        // box.
        StartWatching();
        HWND dlg = Open();
        // The text is set directly, so it replaces whatever Open read from the file that the
        // previous case stored.
        SetDlgItemText(dlg, IDC_INTERVAL, c.typed);
        input::click_item(dlg, IDOK);
        input::pump_dialog(dlg);
        StopWatching();
        EXPECT_EQ(IniValue("VavidoRevad.Ovirizud", "Speed"), c.stored);
        // OK writes both settings, so the flag must be there as 0 although the case touched just
        // the interval.
        EXPECT_EQ(IniValue("VavidoRevad.Ovirizud", "PWProtected"), "0");
        EXPECT_TRUE(Watch().seen.empty()) << "no message box";
        DestroyWindow(dlg);
    }
}

TEST_F(Config, TypedLettersAreStoredAsZero)
{
    struct Case { const char* what; std::function<void()> input; };
    const Case kCases[] = {
        {"letters", [] { input::type("abc"); }},
        {"cleared", [] { input::key(VK_BACK); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        // Without this the second case would open with the 0 stored by the first, and its final
        // check would pass even if OK wrote nothing.
        std::filesystem::remove(IniPath());
        c.input();          // the whole "50" is selected, so typing replaces it
        // The keys have to be queued before the call below: DoConfigureDialog is modal and returns
        // after the dialog has ended, so no input could be sent afterwards.
        input::key(VK_RETURN);
        EXPECT_TRUE(DoConfigureDialog(hMainInstance, FALSE));
        EXPECT_EQ(IniValue("VavidoRevad.Ovirizud", "Speed"), "0");
    }
}

TEST_F(Config, OkWritesSpeedBeforeProtectionEvenWhenNothingChanged)
{
    input::key(VK_RETURN);
    EXPECT_TRUE(DoConfigureDialog(hMainInstance, FALSE));
    std::optional<std::string> text = IniText();
    // An empty optional means there is no file. The test must stop here then, since the next line
    // looks inside the text.
    ASSERT_TRUE(text);
    size_t speed = text->find("Speed=50"), flag = text->find("PWProtected=0");
    // npos is the largest size_t, so a missing flag would satisfy speed < flag. Both positions are
    // therefore checked before they are compared.
    ASSERT_NE(speed, std::string::npos);
    ASSERT_NE(flag, std::string::npos);
    EXPECT_LT(speed, flag);
    // The dialog ran without a saver window having been created.
    EXPECT_EQ(hMainWindow, 0);
}

TEST_F(Config, EachClickOnTheBoxFlipsTheFlagAndTheButton)
{
    for (short initial : {0, 1}) {
        SCOPED_TRACE(initial);
        PutIni(std::string("[VavidoRevad.Ovirizud]\r\nPWProtected=") + (initial ? "1" : "0") + "\r\n");
        HWND dlg = Open();
        for (int click = 1; click <= 2; ++click) {
            input::click_item(dlg, IDC_PROTECTED);
            input::pump_dialog(dlg);
            // Parity gives the expected state: starting from 1, the first click makes 2, which is
            // even and so off; the second makes 3, which is odd and so on.
            bool on = (initial + click) % 2 != 0;
            // The flag follows the click at once, before OK; the file is looked at after the loop.
            EXPECT_EQ(bPassword, on ? 1 : 0) << "click " << click;
            EXPECT_EQ(IsDlgButtonChecked(dlg, IDC_PROTECTED), on ? 1u : 0u) << "click " << click;
            EXPECT_EQ(Enabled(dlg, IDC_SET_PASSWORD), on) << "click " << click;
        }
        input::click_item(dlg, IDOK);
        input::pump_dialog(dlg);
        // Two clicks bring the flag back to where it started, so OK must store the initial value.
        EXPECT_EQ(IniValue("VavidoRevad.Ovirizud", "PWProtected"), initial ? "1" : "0");
        DestroyWindow(dlg);
    }
}

TEST_F(Config, CancelLeavesTheFileAlone)
{
    struct Case { const char* ini; };
    const Case kCases[] = {{nullptr}, {"[VavidoRevad.Ovirizud]\r\nSpeed=80\r\nPWProtected=0\r\n"}};
    for (const Case& c : kCases) {
        std::filesystem::remove(IniPath());
        if (c.ini)
            PutIni(c.ini);
        HWND dlg = Open();
        SetDlgItemText(dlg, IDC_INTERVAL, "999");
        // Both settings are changed before Cancel, so a write of either one would show in the
        // file.
        input::click_item(dlg, IDC_PROTECTED);
        input::click_item(dlg, IDCANCEL);
        input::pump_dialog(dlg);
        // The whole text is compared, so even rewriting the same values in another form would
        // fail.
        if (c.ini)
            EXPECT_EQ(IniText(), std::optional<std::string>(c.ini));
        else
            EXPECT_FALSE(IniText()) << "no file is made";
        DestroyWindow(dlg);
    }
}

TEST_F(Config, SetPasswordRunsTheChangeDialogAndThenFocusesOk)
{
    // Protection has to be on, or the Set Password button would be disabled and could not be
    // clicked.
    PutIni("[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n");
    StartWatching();
    HWND dlg = Open();
    input::click_item(dlg, IDC_SET_PASSWORD);
    // Queued before pumping, because the change-password dialog runs its own modal loop inside
    // pump_dialog.
    input::key(VK_ESCAPE);     // cancels the change-password dialog
    input::pump_dialog(dlg);
    // ASSERT guards the use of seen[0] on the next line.
    ASSERT_EQ(SeenCaptions(), std::vector<std::string>{"Change Password"});
    EXPECT_EQ(Watch().seen[0].owner, dlg);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDOK));
    // A modal dialog disables its owner while it runs, so this shows that the owner was enabled
    // again.
    EXPECT_TRUE(IsWindowEnabled(dlg));
}

TEST_F(Config, SetPasswordDoesNothingWithoutAThunk)
{
    PutIni("[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n");
    StartWatching();
    HWND dlg = Open();
    // Armed after the dialog is open, so that the failure falls on the thunk for the password
    // dialog.
    kernel::inject_fault(kernel::Fault::MakeProcInstance);
    input::click_item(dlg, IDC_SET_PASSWORD);
    input::pump_dialog(dlg);
    EXPECT_TRUE(Watch().seen.empty());
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_SET_PASSWORD)) << "the click focused the button; nothing moved it";
}

// F1 reaches the dialog through the program's filter as the registered
// help message; the dialog answers with the placeholder and stays as it was.
TEST_F(Config, HelpShowsThePlaceholder)
{
    struct Case { const char* what; std::function<void()> ask; bool shown; };
    const Case kCases[] = {
        {"F1", [] { input::key(VK_F1); }, true},
        {"Shift+F1", [] { input::with(VK_SHIFT, VK_F1); }, true},
        {"Ctrl+F1", [] { input::with(VK_CONTROL, VK_F1); }, true},
        {"Alt+F1", [] { input::with(VK_MENU, VK_F1); }, false},
        {"F2", [] { input::key(VK_F2); }, false},
        {"posted help message", [] {}, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        StartWatching();
        // This case has no input to queue. The window does not exist before WinMain runs, so the
        // message is posted from onSight, when the dialog is first seen.
        bool post = std::string(c.what) == "posted help message";
        std::string intervalAfter;
        Watch().onSight = [&](const SeenWindow& w) {
            if (post && w.caption == "Corvenna Saver")
                PostMessage(w.hwnd, MyHelpMessage, 0, 0);
        };
        // The interval is read when Escape is about to close the dialog, since the window is gone
        // once WinMain returns. TopOf is needed because the key goes to the focused child, not to
        // the dialog.
        Watch().onMessage = [&](const MSG& m) {
            if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE)
                intervalAfter = TextOf(GetDlgItem(TopOf(m.hwnd), IDC_INTERVAL));
        };
        c.ask();
        // Queued just when a placeholder is expected. With no placeholder open, Return would reach
        // the configuration dialog and press OK, and the Escape that records the interval would
        // come too late.
        if (c.shown)
            input::key(VK_RETURN);     // dismisses the placeholder
        input::key(VK_ESCAPE);
        EXPECT_EQ(WinMain(hMainInstance, 0, (LPSTR) "", SW_SHOWNORMAL), 1);
        StopWatching();
        std::vector<std::string> expected{"Corvenna Saver"};
        if (c.shown)
            expected.push_back("Vorimble");
        ASSERT_EQ(SeenCaptions(), expected);
        if (c.shown) {
            EXPECT_TRUE(Watch().seen[1].Shows(kPlaceholder));
            EXPECT_EQ(Watch().seen[1].owner, Watch().seen[0].hwnd);
        }
        EXPECT_EQ(intervalAfter, "50");
    }
}

TEST_F(Config, UnknownCommandsDoNothingAndCommandHelpShowsThePlaceholder)
{
    StartWatching();
    HWND dlg = Open();
    // FALSE from a dialog procedure means the message was not handled.
    for (WPARAM id : {(WPARAM)0, (WPARAM)101, (WPARAM)107, (WPARAM)111, (WPARAM)0xFFFF})
        EXPECT_FALSE(SendMessage(dlg, WM_COMMAND, id, 0));
    EXPECT_TRUE(Watch().seen.empty());
    // The Return waits in the queue for the placeholder box, whose modal loop runs inside
    // pump_dialog. Posted messages are retrieved ahead of keyboard input, so the command opens the
    // box first.
    input::key(VK_RETURN);
    PostMessage(dlg, WM_COMMAND, IDC_CONFIG_HELP, 0);
    input::pump_dialog(dlg);
    ASSERT_EQ(SeenCaptions(), std::vector<std::string>{"Vorimble"});
    EXPECT_TRUE(Watch().seen[0].Shows(kPlaceholder));
    EXPECT_TRUE(IsWindowVisible(dlg));
}

}  // namespace
