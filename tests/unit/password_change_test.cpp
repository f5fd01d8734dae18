// The change-password dialog: the Set and Change modes with their enabling
// rules and default button, the checks at OK and what they clear, what is
// stored, and help.
#include <string>

#include "program_support.h"

namespace {
using namespace program_test;

// The dialog is driven in two ways. Open() makes it modeless, and input::pump_dialog then delivers
// the queued input, so a test can look at the controls between steps. Run() is modal and returns
// only when the dialog has ended, so its input has to be queued before the call or from the
// Watch() callbacks.
class ChangePassword : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        // Wide enough that the help viewer, at the right, leaves the dialog free.
        StartPlatform(1024, 768);
        GetIniEntries();
        // RegisterWindowMessage gives the same number for the same text, so the help tests can
        // post this message themselves.
        MyHelpMessage = RegisterWindowMessage(szAppName);
        // copy_file throws if the target exists, so each test needs a Windows directory that does
        // not yet hold this file.
        std::filesystem::copy_file(std::filesystem::path(QUENDRIK_SOURCE_DIR) / "platform/help/control.hlp",
                                   WindowsDir() / "control.hlp");
        StartWatching();
    }
    void TearDown() override
    {
        // Watching ends before the base class takes down what it set up, the reverse of the order
        // in SetUp.
        StopWatching();
        ProgramTest::TearDown();
    }
    void Store(const char* typed)
    {
        // The value is written in encoded form, the same form the tests expect back from Stored().
        WritePrivateProfileString("ScreenSaver", "Password", EncodedPassword(typed).c_str(), "control.ini");
    }
    // "<absent>" means that there is no entry at all, which differs from an entry without a value,
    // as a removed password leaves it.
    static std::string Stored() { return IniValue("ScreenSaver", "Password"); }
    // Modeless, so that the test can look at it between inputs.
    static HWND Open()
    {
        HWND dlg = CreateDialog(hMainInstance, MAKEINTRESOURCE(IDD_CHANGE_PASSWORD), 0, DlgChangePassword);
        // An ASSERT cannot be used in a function that returns a value, so a failed creation is
        // reported and the test goes on.
        EXPECT_NE(dlg, 0);
        ShowWindow(dlg, SW_SHOWNORMAL);
        return dlg;
    }
    // The result tells how the dialog ended: TRUE after a successful OK, FALSE after Cancel.
    static int Run() { return DialogBox(hMainInstance, MAKEINTRESOURCE(IDD_CHANGE_PASSWORD), 0, DlgChangePassword); }
    // The high word of the answer only flags that a default button exists; the id is in the low
    // word.
    static int DefId(HWND dlg) { return LOWORD(SendMessage(dlg, DM_GETDEFID, 0, 0)); }

    // Which fields and labels are enabled, in the order old, new, retype,
    // their labels, and OK.
    static std::string Enabling(HWND dlg)
    {
        // One digit for each control: "1001001" means that the old field, its label and OK are
        // enabled and the other four are not.
        std::string s;
        for (int id : {IDC_OLD_FIELD, IDC_NEW_FIELD, IDC_RETYPE_FIELD, IDC_OLD_LABEL, IDC_NEW_LABEL, IDC_RETYPE_LABEL, IDOK})
            s += IsWindowEnabled(GetDlgItem(dlg, id)) ? '1' : '0';
        return s;
    }
    // -1 stands for no focus and matches none of the ids the tests compare with.
    static int FocusId() { return GetFocus() ? GetDlgCtrlID(GetFocus()) : -1; }
};

// One step of typing into a modeless dialog, and what the dialog looks like after it.
struct Look {
    const char* step;
    // Run when its step is reached, not when the table is built, so each step starts from the text
    // the previous one left in the fields.
    std::function<void()> input;
    std::string enabling;   // old new retype oldLabel newLabel retypeLabel OK
    int defId;
};

// With no stored password the old field and its label stay disabled, and OK follows the new field
// alone: three characters in the retype field leave it disabled. Cancel is the default button
// whenever OK is disabled.
TEST_F(ChangePassword, SetModeFollowsTheNewField)
{
    HWND dlg = Open();
    EXPECT_EQ(FocusId(), IDC_NEW_FIELD);
    const Look kSteps[] = {
        {"opened", [] {}, "0110110", IDCANCEL},
        {"one character", [] { input::type("x"); }, "0110111", IDOK},
        {"emptied again", [] { input::key(VK_BACK); }, "0110110", IDCANCEL},
        {"retype only", [] { input::key(VK_TAB); input::type("abc"); }, "0110110", IDCANCEL},
        {"new again", [] { input::with(VK_SHIFT, VK_TAB); input::type("q"); }, "0110111", IDOK},
    };
    for (const Look& l : kSteps) {
        l.input();
        input::pump_dialog(dlg);
        EXPECT_EQ(Enabling(dlg), l.enabling) << l.step;
        EXPECT_EQ(DefId(dlg), l.defId) << l.step;
    }
}

// With a stored password the new fields wait for the first character of the old one. OK is enabled
// from the start, so Enter with nothing typed reaches the check of the old password.
TEST_F(ChangePassword, ChangeModeFollowsTheOldField)
{
    Store("secret");
    HWND dlg = Open();
    EXPECT_EQ(FocusId(), IDC_OLD_FIELD);
    const Look kSteps[] = {
        {"opened", [] {}, "1001001", IDOK},
        {"one character", [] { input::type("s"); }, "1111111", IDOK},
        {"emptied again", [] { input::key(VK_BACK); }, "1001001", IDOK},
        {"typed again", [] { input::type("se"); }, "1111111", IDOK},
    };
    for (const Look& l : kSteps) {
        l.input();
        input::pump_dialog(dlg);
        EXPECT_EQ(Enabling(dlg), l.enabling) << l.step;
        EXPECT_EQ(DefId(dlg), l.defId) << l.step;
    }
}

TEST_F(ChangePassword, EnterCancelsWhileTheNewFieldIsEmpty)
{
    // The key is queued first, because Run() does not return until something ends the dialog.
    input::key(VK_RETURN);
    EXPECT_EQ(Run(), FALSE);
    EXPECT_EQ(Stored(), "<absent>");
    // The single window seen is the dialog itself; a message box would have been a second one.
    EXPECT_TRUE(Watch().seen.size() == 1) << "no message";
}

// What OK stores, for typed old, new and retyped passwords.
TEST_F(ChangePassword, OkStores)
{
    // A null stored opens the dialog in Set mode. A null old skips that field, since the focus
    // then starts in the new field.
    struct Case { const char* stored; const char* old; const char* fresh; const char* retype; const char* result; };
    const Case kCases[] = {
        {nullptr, nullptr, "abc", "abc", "abc"},
        {nullptr, nullptr, "abc", "ABC", "abc"},         // the retype may differ in letter case
        {nullptr, nullptr, "ABC", "abc", "abc"},
        {"secret", "secret", "new", "new", "new"},
        {"secret", "SECRET", "new", "NEW", "new"},       // so may the old password
        {"secret", "secret", "", "", ""},                // both empty removes the password
        {nullptr, nullptr, "abcdefghijklmnopqrstuvwxy", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.fresh) + "/" + c.retype);
        // Each row starts without the file, so that stored alone decides the mode. Removing a file
        // that does not exist is no error.
        std::filesystem::remove(IniPath());
        if (c.stored)
            Store(c.stored);
        if (c.old) {
            input::type(c.old);
            input::key(VK_TAB);
        }
        input::type(c.fresh);
        input::key(VK_TAB);
        input::type(c.retype);
        input::key(VK_RETURN);
        EXPECT_EQ(Run(), TRUE);
        // Rows two and three both expect the encoding of "abc", whichever field held the capitals.
        // In the last row the new field keeps 20 of the 25 letters typed, which is why the
        // 20-letter retype matches.
        EXPECT_EQ(Stored(), EncodedPassword(c.result));
    }
}

TEST_F(ChangePassword, RemovedPasswordOpensInSetModeNextTime)
{
    Store("secret");
    input::type("secret");
    // Only the old password has been typed, so the two new fields are equal in being empty, and
    // that is accepted as a removal.
    input::key(VK_RETURN);
    EXPECT_EQ(Run(), TRUE);
    EXPECT_EQ(Stored(), "");
    // The entry is still in the file but has no value, and the dialog must treat that like a
    // missing one.
    HWND dlg = Open();
    EXPECT_EQ(Enabling(dlg), "0110110");
}

TEST_F(ChangePassword, WrongOldPasswordClearsAllThree)
{
    struct Case { const char* old; };
    // Besides a different word and no input at all, one letter too few and one too many: a
    // comparison that stopped at the shorter text would accept these two.
    const Case kCases[] = {{"bad"}, {""}, {"secre"}, {"secrets"}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.old);
        // The list keeps growing over the rows, and the checks below expect exactly one window.
        Watch().seen.clear();
        Store("secret");
        HWND dlg = Open();
        // While the old field is empty the new ones are disabled, so there is nothing to type into
        // them.
        if (*c.old) {
            input::type(c.old);
            input::key(VK_TAB);
            input::type("n1");
            input::key(VK_TAB);
            input::type("n1");
        }
        input::key(VK_RETURN);     // OK
        // Both keys are queued before the pump starts, because the message box runs its own loop
        // while the dialog is still handling OK.
        input::key(VK_RETURN);     // the message
        input::pump_dialog(dlg);
        // Only the message box is listed, since a dialog from Open() is not recorded; the box
        // bears the dialog's caption. The test must stop here on failure because seen[0] is read
        // next.
        ASSERT_EQ(SeenCaptions(), std::vector<std::string>{"Change Password"});
        EXPECT_TRUE(Watch().seen[0].Shows(szBadOldPW));
        for (int id : {IDC_OLD_FIELD, IDC_NEW_FIELD, IDC_RETYPE_FIELD})
            EXPECT_EQ(TextOf(GetDlgItem(dlg, id)), "") << id;
        EXPECT_EQ(Enabling(dlg), "1001001");
        EXPECT_EQ(FocusId(), IDC_OLD_FIELD);
        EXPECT_EQ(Stored(), EncodedPassword("secret"));
        EXPECT_TRUE(IsWindowVisible(dlg)) << "the dialog stays";
        // Nothing else ends this modeless dialog, and the next row opens another.
        DestroyWindow(dlg);
    }
}

TEST_F(ChangePassword, MismatchClearsTheNewFields)
{
    // The old field keeps its text after a mismatch, and in Change mode that keeps the new fields
    // and OK enabled. In Set mode the emptied new field disables OK and makes Cancel the default
    // again.
    struct Case { const char* stored; std::string enabling; int defId; const char* oldAfter; };
    const Case kCases[] = {
        {nullptr, "0110110", IDCANCEL, ""},
        {"secret", "1111111", IDOK, "secret"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.stored ? "change" : "set");
        Watch().seen.clear();
        std::filesystem::remove(IniPath());
        if (c.stored)
            Store(c.stored);
        HWND dlg = Open();
        if (c.stored) {
            input::type(c.stored);
            input::key(VK_TAB);
        }
        input::type("abc");
        input::key(VK_TAB);
        input::type("abd");
        input::key(VK_RETURN);
        input::key(VK_RETURN);
        input::pump_dialog(dlg);
        ASSERT_EQ(SeenCaptions(), std::vector<std::string>{"Change Password"});
        EXPECT_TRUE(Watch().seen[0].Shows(szDifferentPW));
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_NEW_FIELD)), "");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_RETYPE_FIELD)), "");
        EXPECT_EQ(TextOf(GetDlgItem(dlg, IDC_OLD_FIELD)), c.oldAfter);
        EXPECT_EQ(Enabling(dlg), c.enabling);
        EXPECT_EQ(DefId(dlg), c.defId);
        // The focus goes to the new field in both modes, so the pair can be typed again at once.
        EXPECT_EQ(FocusId(), IDC_NEW_FIELD);
        EXPECT_EQ(Stored(), c.stored ? EncodedPassword(c.stored) : "<absent>");
        DestroyWindow(dlg);
    }
}

TEST_F(ChangePassword, OldPasswordIsCheckedAgainstTheValueReadAtOpening)
{
    Store("first");
    HWND dlg = Open();
    // The stored value changes under the open dialog. If OK read the file again, "first" would be
    // refused with a message; instead it is accepted and "third" overwrites "second".
    Store("second");
    input::type("first");
    input::key(VK_TAB);
    input::type("third");
    input::key(VK_TAB);
    input::type("third");
    input::key(VK_RETURN);
    input::pump_dialog(dlg);
    EXPECT_TRUE(Watch().seen.empty()) << "no message";
    EXPECT_EQ(Stored(), EncodedPassword("third"));
}

TEST_F(ChangePassword, OtherCommandsDoNothing)
{
    HWND dlg = Open();
    // The typed character takes the dialog out of its opening state, so a command that reset the
    // fields would show as "0110110" below.
    input::type("x");
    input::pump_dialog(dlg);
    for (WPARAM id : {(WPARAM)IDC_RETYPE_FIELD, (WPARAM)IDC_OLD_LABEL, (WPARAM)110, (WPARAM)0, (WPARAM)3})
        EXPECT_FALSE(SendMessage(dlg, WM_COMMAND, id, 0));
    input::pump_dialog(dlg);
    EXPECT_EQ(Enabling(dlg), "0110111");
    EXPECT_TRUE(Watch().seen.empty());
    EXPECT_TRUE(IsWindowVisible(dlg));
}

// Help: the Help button, F1 through the program's filter and a posted help
// message each ask for context 9000; the end of the dialog closes the viewer
// when the latest request succeeded.  The viewer takes the keyboard, so the
// dialog is ended by the mouse.
TEST_F(ChangePassword, HelpOpensTheViewerAndTheEndClosesIt)
{
    auto cancel = [](HWND dlg) { input::click_item(dlg, IDCANCEL); };
    auto ok = [](HWND dlg) {
        // The viewer holds the keyboard by now, and the click brings the focus back before the
        // password is typed.
        input::click_item(dlg, IDC_NEW_FIELD);
        input::type("pw");
        input::key(VK_TAB);
        input::type("pw");
        input::click_item(dlg, IDOK);
    };
    struct Case { const char* what; bool filter; std::function<void(HWND)> ask; std::function<void(HWND)> end; bool ok; };
    const Case kCases[] = {
        {"Help button, Cancel", false, [](HWND dlg) { input::click_item(dlg, IDC_CHANGE_HELP); }, cancel, false},
        {"help message, OK", false, [](HWND dlg) { PostMessage(dlg, MyHelpMessage, 0, 0); }, ok, true},
        {"F1, Cancel", true, [](HWND) { input::key(VK_F1); }, cancel, false},
        {"Shift+F1, OK", true, [](HWND) { input::with(VK_SHIFT, VK_F1); }, ok, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(IniPath());
        // The F1 rows need the program's message filter, the others run without it. It is
        // installed and removed only while watching is stopped.
        if (c.filter) {
            StopWatching();
            InstallHelpFilter();
            StartWatching();
        }
        // The viewer is looked for at the first mouse message that ends the dialog.
        HWND viewerWhileOpen = 0;
        // Called from within Run() when the dialog appears; it queues the help request and, behind
        // it, the input that ends the dialog.
        Watch().onSight = [&](const SeenWindow& w) {
            c.ask(w.hwnd);
            c.end(w.hwnd);
        };
        Watch().onMessage = [&](const MSG& m) {
            // A click on the Help button comes through here too, but no viewer exists yet, so the
            // variable stays 0 and a later click fills it.
            if (m.message == WM_LBUTTONDOWN && !viewerWhileOpen)
                viewerWhileOpen = HelpViewer();
        };
        EXPECT_EQ(Run(), c.ok ? TRUE : FALSE);
        EXPECT_NE(viewerWhileOpen, 0) << "help was shown";
        EXPECT_NE(bHelpStarted, 0);
        EXPECT_EQ(HelpViewer(), 0) << "and closed at the end";
        EXPECT_EQ(Stored(), c.ok ? EncodedPassword("pw") : "<absent>");
        if (c.filter) {
            StopWatching();
            // The hook is removed before its procedure instance is freed, so that it never points
            // to a released one.
            UnhookWindowsHook(WH_MSGFILTER, fpMessageFilter);
            FreeProcInstance(fpMessageFilter);
            StartWatching();
        }
    }
}

TEST_F(ChangePassword, HelpShowsTheControlPanelHelpFile)
{
    std::string caption;
    Watch().onSight = [&](const SeenWindow& w) {
        input::click_item(w.hwnd, IDC_CHANGE_HELP);
        input::click_item(w.hwnd, IDCANCEL);
    };
    Watch().onMessage = [&](const MSG& m) {
        // The caption is taken at the Cancel click, while the viewer is still open; after Run() it
        // is gone. The click on Help finds no viewer and leaves the text empty.
        if (m.message == WM_LBUTTONDOWN && caption.empty() && HelpViewer())
            caption = TextOf(HelpViewer());
    };
    EXPECT_EQ(Run(), FALSE);
    EXPECT_EQ(caption, "Control Panel Help");
}

// When help cannot start, a message says so and the latest result (0) means
// that the end sends no quit request: a viewer of an earlier request stays.
TEST_F(ChangePassword, HelpThatCannotStartShowsTheMessage)
{
    HWND dlg = 0;
    Watch().onSight = [&](const SeenWindow& w) {
        if (w.caption == "Change Password") {
            // Kept for the other branch, where w is the message box but Cancel has to be clicked
            // in the dialog.
            dlg = w.hwnd;
            input::click_item(w.hwnd, IDC_CHANGE_HELP);            // succeeds
            input::key(VK_F5);                              // then asks again
        } else {
            input::key(VK_RETURN);                          // the message
            input::click_item(dlg, IDCANCEL);
        }
    };
    Watch().onMessage = [&](const MSG& m) {
        // F5 only marks a point in the input: it arrives after the Help click has been handled, so
        // the viewer of the first request is already open.
        if (m.message == WM_KEYDOWN && m.wParam == VK_F5) {
            EXPECT_NE(HelpViewer(), 0);
            // Injected only now, so that the first request succeeds and the one posted next fails.
            kernel::inject_fault(kernel::Fault::WinHelp);
            PostMessage(dlg, MyHelpMessage, 0, 0);   // fails
        }
    };
    EXPECT_EQ(Run(), FALSE);
    // The order shows that the message came after the dialog. Unlike the password messages, this
    // one has the program's title as its caption.
    ASSERT_EQ(SeenCaptions(), (std::vector<std::string>{"Change Password", "Vorimble"}));
    EXPECT_TRUE(Watch().seen[1].Shows(szNoHelpMemory));
    EXPECT_EQ(Watch().seen[1].owner, dlg);
    // The failed request has overwritten the nonzero result of the first one, and this is what
    // keeps the end of the dialog from closing the viewer.
    EXPECT_EQ(bHelpStarted, 0);
    EXPECT_NE(HelpViewer(), 0) << "no quit request after a failed latest request";
}

TEST_F(ChangePassword, FieldsTakeTwentyCharacters)
{
    HWND dlg = Open();
    // Of the 26 letters typed, 20 stay in each field. The old field is not covered here, because
    // it is disabled in Set mode.
    input::type("abcdefghijklmnopqrstuvwxyz");
    input::key(VK_TAB);
    input::type("abcdefghijklmnopqrstuvwxyz");
    input::pump_dialog(dlg);
    EXPECT_EQ(GetWindowTextLength(GetDlgItem(dlg, IDC_NEW_FIELD)), 20);
    EXPECT_EQ(GetWindowTextLength(GetDlgItem(dlg, IDC_RETYPE_FIELD)), 20);
}

}  // namespace
