// The unlock prompt: when it is asked, what it accepts, the invalid-password
// notice, how it answers activation and task switching, and how it meets a
// saver window whose messages keep arriving while it is up.
#include <string>

#include "program_support.h"

namespace {
using namespace program_test;

// Both dialogs carry the caption "Vorimble", so the caption cannot tell them apart. The tests look
// for this text when they need to know that a window is the notice and not the prompt.
const char kNotice[] = "Incorrect password;\n\nCheck your screen saver password and try again.";

// The prompt asked for directly, owned by a plain window of the program.
// (A saver window that is not closing refuses to look inactive, so the
// prompt could not take over from it: see SaverPrompt below.)
class Prompt : public ProgramTest {
protected:
    // The settings are in the file before GetIniEntries reads them, and the owner window exists
    // before the watch begins. Protection switched on and the encoded form of "secret" are the
    // starting state; a test that needs another one calls PutIni again in its own body.
    void SetUp() override
    {
        ProgramTest::SetUp();
        PutIni("[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n[ScreenSaver]\r\nPassword=" + EncodedPassword("secret") +
               "\r\n");
        StartPlatform(640, 480);
        GetIniEntries();
        WNDCLASS wc{};
        // The owner answers with DefWindowProc alone, so it does nothing to hold on to the
        // activation when the prompt opens over it.
        wc.lpfnWndProc = DefWindowProc;
        wc.hInstance = hMainInstance;
        wc.lpszClassName = "PromptOwner";
        RegisterClass(&wc);
        hMainWindow = CreateWindow("PromptOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, 0, 0,
                                   hMainInstance, nullptr);
        ASSERT_NE(hMainWindow, 0);
        StartWatching();
    }
    // Undoes SetUp in reverse order: the watch ends first, while the program and its windows are
    // still there.
    void TearDown() override
    {
        StopWatching();
        ProgramTest::TearDown();
    }
    // Returns only once the prompt has closed, so the keys that end it must be queued before the
    // call. Whatever has to happen while the prompt is up goes into the onSight or onMessage hook
    // of the watch.
    static BOOL Ask() { return fnGetPassword(hMainWindow); }
};

// The prompt as the saver window's close request runs it.
class SaverPrompt : public Prompt {
protected:
    // Swaps the plain owner for the window that AppInit makes, so hMainWindow now names the saver
    // window. The settings and the running watch are kept from the base SetUp.
    void SetUp() override
    {
        Prompt::SetUp();
        DestroyWindow(hMainWindow);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
    }
};

TEST_F(Prompt, ProtectionOffClosesWithoutAsking)
{
    // nullptr leaves out the whole section, so a missing flag is tested as well as an explicit
    // "0"; both count as protection off. A password is stored in both cases and must not bring up
    // the prompt by itself.
    const char* kFlags[] = {nullptr, "0"};
    for (const char* flag : kFlags) {
        std::string ini = "[ScreenSaver]\r\nPassword=" + EncodedPassword("secret") + "\r\n";
        if (flag)
            ini += std::string("[VavidoRevad.Ovirizud]\r\nPWProtected=") + flag + "\r\n";
        PutIni(ini);
        // No input is queued for this call: if the global were believed and the prompt opened,
        // nothing would answer it.
        bPassword = 1;      // the file decides, not the global
        EXPECT_TRUE(Ask());
        EXPECT_TRUE(Watch().seen.empty());
    }
}

TEST_F(Prompt, AcceptsThePasswordInAnyLetterCase)
{
    for (const char* typed : {"secret", "SECRET", "SeCrEt"}) {
        SCOPED_TRACE(typed);
        Watch().seen.clear();
        input::type(typed);
        input::key(VK_RETURN);
        EXPECT_TRUE(Ask());
        // This is an ASSERT because the next line indexes seen[0], which needs the list to hold an
        // entry.
        ASSERT_EQ(SeenCaptions(), std::vector<std::string>{"Vorimble"});
        EXPECT_EQ(Watch().seen[0].owner, hMainWindow);
    }
}

TEST_F(Prompt, WithoutAStoredPasswordOnlyTheEmptyEntryIsAccepted)
{
    // Replaces the file from SetUp, so protection stays on but no password is stored. An empty
    // entry then matches the empty stored value, while "x" does not and brings up the notice.
    PutIni("[VavidoRevad.Ovirizud]\r\nPWProtected=1\r\n");
    input::key(VK_RETURN);
    EXPECT_TRUE(Ask());
    input::type("x");
    input::key(VK_RETURN);
    input::key(VK_RETURN);     // the notice
    EXPECT_FALSE(Ask());
}

// A wrong password shows the notice; whichever way it goes, the prompt goes
// with it and the answer is FALSE.  The next prompt starts empty.
TEST_F(Prompt, WrongPasswordShowsTheNoticeAndRefuses)
{
    struct Case { const char* what; std::function<void()> dismiss; };
    const Case kCases[] = {
        {"Enter", [] { input::key(VK_RETURN); }},
        {"Escape", [] { input::key(VK_ESCAPE); }},
        {"Space on OK", [] { input::key(VK_SPACE); }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Watch().seen.clear();
        input::type("wrong");
        input::key(VK_RETURN);
        // This key is queued behind the Enter that submits "wrong", so the prompt has used up its
        // own keys by the time it arrives and the notice receives it.
        c.dismiss();
        EXPECT_FALSE(Ask());
        ASSERT_EQ(SeenCaptions(), (std::vector<std::string>{"Vorimble", "Vorimble"}));
        EXPECT_TRUE(Watch().seen[1].Shows(kNotice));
        EXPECT_EQ(Watch().seen[1].owner, Watch().seen[0].hwnd) << "the notice is owned by the prompt";
        EXPECT_FALSE(IsWindow(Watch().seen[0].hwnd));
        EXPECT_FALSE(bInvalidShowing);
    }
    // The placeholder makes the test fail if the hook never runs; an initial empty string would
    // pass unnoticed. The field is read when the prompt is first seen, before the queued letters
    // reach it.
    std::string field = "<not seen>";
    Watch().onSight = [&](const SeenWindow& w) { field = TextOf(GetDlgItem(w.hwnd, IDC_PROMPT_FIELD)); };
    input::type("secret");
    input::key(VK_RETURN);
    EXPECT_TRUE(Ask());
    EXPECT_EQ(field, "");
}

TEST_F(Prompt, CancelRefuses)
{
    struct Case { const char* what; std::function<void()> input; };
    const Case kCases[] = {
        {"Escape", [] { input::key(VK_ESCAPE); }},
        {"typed, then Escape", [] { input::type("secret"); input::key(VK_ESCAPE); }},
        {"Cancel clicked", [] {
             // A click needs the handle of the dialog, which exists only once the prompt is up, so
             // it is made from the hook and not queued beforehand like the keys.
             Watch().onSight = [](const SeenWindow& w) { input::click_item(w.hwnd, IDCANCEL); };
         }},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Watch().seen.clear();
        // The hook is cleared before c.input() because the click case sets its own hook in that
        // call; clearing it afterwards would lose the click.
        Watch().onSight = nullptr;
        c.input();
        EXPECT_FALSE(Ask());
        EXPECT_EQ(SeenCaptions(), std::vector<std::string>{"Vorimble"}) << "no notice";
    }
}

TEST_F(Prompt, PromptThatCannotStartRefuses)
{
    // The two faults stop the prompt at different stages, before and at the creation of its
    // window. A prompt that cannot be shown must answer FALSE, or a failure would unlock the
    // saver. No keys are queued, since no window is there to take them.
    for (kernel::Fault f : {kernel::Fault::MakeProcInstance, kernel::Fault::CreateDialog}) {
        kernel::inject_fault(f);
        EXPECT_FALSE(Ask());
        kernel::clear_faults();
        EXPECT_TRUE(Watch().seen.empty());
    }
}

TEST_F(Prompt, NoticeThatCannotStartIsSkipped)
{
    for (int skip : {0, 1}) {       // the notice's thunk, or the notice's window
        Watch().seen.clear();
        // The fault is armed from the hook, when the prompt is already up. Armed before Ask it
        // would hit the prompt itself, as in the test above. The flag bInvalidShowing must end
        // FALSE on this path too, or the prompt would go on answering as if a notice were open.
        Watch().onSight = [skip](const SeenWindow&) {
            kernel::inject_fault(skip == 0 ? kernel::Fault::MakeProcInstance : kernel::Fault::CreateDialog);
        };
        input::type("wrong");
        input::key(VK_RETURN);
        EXPECT_FALSE(Ask());
        kernel::clear_faults();
        EXPECT_EQ(SeenCaptions(), std::vector<std::string>{"Vorimble"});
        EXPECT_FALSE(bInvalidShowing);
    }
}

TEST_F(Prompt, PromptIsCentredWithCloseGreyedAndTakesTwentyCharacters)
{
    RECT rc{};
    UINT closeState = 0;
    HICON icon = 0;
    int typedLength = -1;
    // The dialog is gone when Ask returns, so position, menu state and icon are collected here and
    // compared afterwards.
    Watch().onSight = [&](const SeenWindow& w) {
        GetWindowRect(w.hwnd, &rc);
        closeState = GetMenuState(GetSystemMenu(w.hwnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
        icon = (HICON)SendDlgItemMessage(w.hwnd, IDC_PROMPT_ICON, STM_GETICON, 0, 0);
        EXPECT_EQ(GetFocus(), GetDlgItem(w.hwnd, IDC_PROMPT_FIELD));
    };
    // Escape is queued after the 25 letters, so at this message the field has taken all it will
    // take and still exists. With a limit of 20 the last five letters are dropped.
    Watch().onMessage = [&](const MSG& m) {
        if (m.message == WM_KEYDOWN && m.wParam == VK_ESCAPE)
            typedLength = GetWindowTextLength(GetDlgItem(TopOf(m.hwnd), IDC_PROMPT_FIELD));
    };
    input::type("abcdefghijklmnopqrstuvwxy");
    input::key(VK_ESCAPE);
    EXPECT_FALSE(Ask());
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    EXPECT_GT(w, 0);
    // The half width is rounded before it is subtracted. A width of 201 gives 320 - 100 = 220,
    // whereas (640 - 201) / 2 would give 219.
    EXPECT_EQ(rc.left, 320 + (-w) / 2);
    EXPECT_EQ(rc.top, 240 + (-h) / 2);
    EXPECT_EQ(closeState & (MF_GRAYED | MF_DISABLED), (UINT)(MF_GRAYED | MF_DISABLED));
    EXPECT_EQ(icon, LoadIcon(0, MAKEINTRESOURCE(IDI_EXCLAMATION)));
    EXPECT_EQ(typedLength, 20);
}

TEST_F(Prompt, NoticeShowsTheStopIcon)
{
    HICON icon = 0;
    // The hook runs for the prompt as well as for the notice; the text check keeps the prompt's
    // own icon out of the result.
    Watch().onSight = [&](const SeenWindow& w) {
        if (w.Shows(kNotice))
            icon = (HICON)SendDlgItemMessage(w.hwnd, IDC_PROMPT_ICON, STM_GETICON, 0, 0);
    };
    input::type("wrong");
    input::key(VK_RETURN);
    input::key(VK_RETURN);
    EXPECT_FALSE(Ask());
    EXPECT_EQ(icon, LoadIcon(0, MAKEINTRESOURCE(IDI_HAND)));
}

// Straight answers of the two procedures, on dialogs made from their
// templates.
TEST_F(Prompt, PromptAnswersActivationAndSystemCommands)
{
    // A TRUE result means the procedure claims the message, FALSE leaves it to the default
    // handling. Loss of activation and window switching are claimed only while no notice is up,
    // because the notice has to take the activation from the prompt. SC_CLOSE and SC_TASKLIST are
    // claimed even then. SC_CLOSE + 1 is not: the value is compared whole, without masking its low
    // bits.
    struct Case { UINT msg; WPARAM wp; BOOL noticeUp; BOOL result; };
    const Case kCases[] = {
        {WM_ACTIVATE, WA_INACTIVE, FALSE, TRUE},     {WM_ACTIVATE, WA_INACTIVE, TRUE, FALSE},
        {WM_ACTIVATE, WA_ACTIVE, FALSE, FALSE},      {WM_ACTIVATE, WA_CLICKACTIVE, FALSE, FALSE},
        {WM_ACTIVATEAPP, 0, FALSE, TRUE},            {WM_ACTIVATEAPP, 0, TRUE, FALSE},
        {WM_ACTIVATEAPP, 1, FALSE, FALSE},           {WM_NCACTIVATE, 0, FALSE, TRUE},
        {WM_NCACTIVATE, 0, TRUE, FALSE},             {WM_NCACTIVATE, 1, FALSE, FALSE},
        {WM_SYSCOMMAND, SC_NEXTWINDOW, FALSE, TRUE}, {WM_SYSCOMMAND, SC_NEXTWINDOW, TRUE, FALSE},
        {WM_SYSCOMMAND, SC_PREVWINDOW, FALSE, TRUE}, {WM_SYSCOMMAND, SC_PREVWINDOW, TRUE, FALSE},
        {WM_SYSCOMMAND, SC_CLOSE, FALSE, TRUE},      {WM_SYSCOMMAND, SC_CLOSE, TRUE, TRUE},
        {WM_SYSCOMMAND, SC_TASKLIST, TRUE, TRUE},    {WM_SYSCOMMAND, SC_HOTKEY, FALSE, TRUE},
        {WM_SYSCOMMAND, SC_CLOSE + 1, FALSE, FALSE}, {WM_SYSCOMMAND, SC_MOVE, FALSE, FALSE},
        {WM_SYSCOMMAND, SC_SCREENSAVE, FALSE, FALSE}, {WM_COMMAND, IDC_PROMPT_FIELD, FALSE, FALSE},
        {WM_COMMAND, 3, FALSE, FALSE},               {WM_KEYDOWN, VK_F1, FALSE, FALSE},
    };
    HWND dlg = CreateDialog(hMainInstance, MAKEINTRESOURCE(IDD_UNLOCK), hMainWindow, DlgGetPassword);
    ASSERT_NE(dlg, 0);
    EXPECT_EQ(TextOf(dlg), "Vorimble");
    for (const Case& c : kCases) {
        // Setting the flag by hand stands for an open notice, so both states can be tried without
        // running one.
        bInvalidShowing = c.noticeUp;
        EXPECT_EQ(DlgGetPassword(dlg, c.msg, c.wp, 0), c.result)
            << "msg 0x" << std::hex << c.msg << " wParam 0x" << c.wp << " notice " << c.noticeUp;
    }
    bInvalidShowing = FALSE;
    // The number of a registered message is known only at run time, so this case cannot sit in the
    // table. The help message must neither be claimed nor close the dialog.
    MyHelpMessage = RegisterWindowMessage(szAppName);
    EXPECT_FALSE(DlgGetPassword(dlg, MyHelpMessage, 0, 0));
    EXPECT_TRUE(IsWindow(dlg));
}

TEST_F(Prompt, NoticeAnswersActivationAndSystemCommands)
{
    // The closing flag matters for WM_NCACTIVATE alone: the notice refuses to look inactive until
    // it is on its way out. Unlike the prompt, it leaves WM_ACTIVATE, WM_ACTIVATEAPP and SC_CLOSE
    // to the default handling.
    struct Case { UINT msg; WPARAM wp; BOOL closing; BOOL result; };
    const Case kCases[] = {
        {WM_NCACTIVATE, 0, FALSE, TRUE},             {WM_NCACTIVATE, 0, TRUE, FALSE},
        {WM_NCACTIVATE, 1, FALSE, FALSE},            {WM_ACTIVATE, WA_INACTIVE, FALSE, FALSE},
        {WM_ACTIVATEAPP, 0, FALSE, FALSE},           {WM_SYSCOMMAND, SC_NEXTWINDOW, FALSE, TRUE},
        {WM_SYSCOMMAND, SC_PREVWINDOW, FALSE, TRUE}, {WM_SYSCOMMAND, SC_TASKLIST, FALSE, TRUE},
        {WM_SYSCOMMAND, SC_HOTKEY, FALSE, TRUE},     {WM_SYSCOMMAND, SC_CLOSE, FALSE, FALSE},
        {WM_SYSCOMMAND, SC_MOVE, FALSE, FALSE},      {WM_SYSCOMMAND, SC_HOTKEY + 1, FALSE, FALSE},
    };
    HWND dlg = CreateDialog(hMainInstance, MAKEINTRESOURCE(IDD_WRONG_PASSWORD), hMainWindow, DlgInvalidPassword);
    ASSERT_NE(dlg, 0);
    EXPECT_EQ(TextOf(dlg), "Vorimble");
    EXPECT_FALSE(bInvalidClosing) << "opening the notice clears the flag";
    for (const Case& c : kCases) {
        bInvalidClosing = c.closing;
        EXPECT_EQ(DlgInvalidPassword(dlg, c.msg, c.wp, 0), c.result)
            << "msg 0x" << std::hex << c.msg << " wParam 0x" << c.wp << " closing " << c.closing;
    }
    // Cleared first, so that the TRUE checked below can only come from the command.
    bInvalidClosing = FALSE;
    EXPECT_TRUE(DlgInvalidPassword(dlg, WM_COMMAND, 12345, 0)) << "any command ends the notice";
    EXPECT_TRUE(bInvalidClosing);
}

// While the notice runs, the prompt lets itself be deactivated.
TEST_F(Prompt, PromptGivesWayWhileTheNoticeIsUp)
{
    HWND prompt = 0;
    // -1 is neither TRUE nor FALSE, so a hook that never reaches the notice fails the comparison.
    BOOL whileNotice = -1, afterNotice = -1;
    // The first window seen is the prompt, whose handle is kept. The second is the notice, and at
    // that moment the prompt's procedure is asked directly whether it gives up the activation.
    Watch().onSight = [&](const SeenWindow& w) {
        if (!prompt)
            prompt = w.hwnd;
        else
            whileNotice = DlgGetPassword(prompt, WM_ACTIVATE, WA_INACTIVE, 0);
    };
    input::type("wrong");
    input::key(VK_RETURN);
    input::key(VK_RETURN);
    EXPECT_FALSE(Ask());
    afterNotice = bInvalidShowing;
    EXPECT_EQ(whileNotice, FALSE);
    EXPECT_EQ(afterNotice, FALSE);
}

// The prompt runs inside the saver window's close request, and the saver
// window's messages keep coming: none of them asks a second time.
TEST_F(SaverPrompt, InputWhileThePromptIsUpAsksNothing)
{
    struct Case { const char* what; bool right; };
    // The refused case comes first because it leaves the saver window running for the second one;
    // the granted case ends with a WM_CLOSE in the queue.
    const Case kCases[] = {{"refused", false}, {"granted", true}};
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Watch().seen.clear();
        std::vector<LRESULT> nested;
        LRESULT ncWhileUp = -1;
        Watch().onSight = [&](const SeenWindow& w) {
            if (w.caption != "Vorimble")
                return;
            nested.push_back(SendMessage(hMainWindow, WM_KEYDOWN, 'B', 0));
            nested.push_back(SendMessage(hMainWindow, WM_LBUTTONDOWN, MK_LBUTTON, 0));
            // The pointer moves from (10, 10) to (300, 300) between the two messages, so the
            // second reports real movement and not a repeat at the same place.
            SetCursorPos(10, 10);
            SendMessage(hMainWindow, WM_MOUSEMOVE, 0, 0);
            SetCursorPos(300, 300);
            nested.push_back(SendMessage(hMainWindow, WM_MOUSEMOVE, 0, 0));
            ncWhileUp = SendMessage(hMainWindow, WM_NCACTIVATE, FALSE, 0);
        };
        if (c.right) {
            input::type("secret");
            input::key(VK_RETURN);
        } else {
            input::key(VK_ESCAPE);
        }
        // The prompt runs inside this call, so the answer must already be queued. When the call
        // returns, the prompt is over and the results can be checked.
        SendMessage(hMainWindow, WM_KEYDOWN, 'A', 0);
        EXPECT_EQ(SeenCaptions(), std::vector<std::string>{"Vorimble"}) << "one prompt only";
        // Exactly three zeros also show that the hook ran once; a second prompt would have added
        // three more.
        EXPECT_EQ(nested, (std::vector<LRESULT>{0, 0, 0}));
        EXPECT_NE(ncWhileUp, 0) << "while asking, the inactive look takes the default path";
        MSG m;
        EXPECT_EQ(PeekMessage(&m, hMainWindow, WM_CLOSE, WM_CLOSE, PM_REMOVE), c.right ? TRUE : FALSE);
        if (!c.right) {
            EXPECT_EQ(GetFocus(), hMainWindow) << "the focus is back on the saver";
            EXPECT_EQ(SendMessage(hMainWindow, WM_NCACTIVATE, FALSE, 0), 0) << "no longer asking";
        }
    }
}

TEST_F(Prompt, HelpKeyInThePromptAndTheNoticeIsConsumedAndIgnored)
{
    // The watch is restarted so that its filter lies above the program's and sees F1 before the
    // program consumes it. Expected are two: one F1 in the prompt and one in the notice.
    StopWatching();
    InstallHelpFilter();
    StartWatching();    // on top of the program's filter
    int f1SeenByControls = 0;
    Watch().onMessage = [&](const MSG& m) {
        if (m.message == WM_KEYDOWN && m.wParam == VK_F1)
            ++f1SeenByControls;     // reached the filters; the program's consumes it below
    };
    input::key(VK_F1);
    input::type("wrong");
    input::key(VK_RETURN);
    input::key(VK_F1);
    input::key(VK_RETURN);
    EXPECT_FALSE(Ask());
    EXPECT_EQ(f1SeenByControls, 2);
    EXPECT_EQ(SeenCaptions(), (std::vector<std::string>{"Vorimble", "Vorimble"})) << "nothing else shows";
    EXPECT_EQ(HelpViewer(), 0);
}

}  // namespace
