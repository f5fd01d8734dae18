// The dialog manager over modeless dialogs: where the focus goes at
// WM_INITDIALOG, the default push button and Enter, Esc and close requests,
// Tab and arrow navigation, mnemonics, the notifications of edit controls,
// and the placement of controls in dialog units.
#include "dialog_support.h"

#include "gdi/font.h"

namespace dialog_test {
namespace {

using Manager = DialogTest;

// Clearing first drops WM_INITDIALOG and any notifications from set-up, so the result holds just
// what act caused. Key input waits in the message queue, so an act that presses keys has to pump
// the dialog itself before it returns.
std::vector<Seen> commands_after(const std::function<void()>& act) {
    script().seen.clear();
    act();
    return script().seen;
}

// TRUE from WM_INITDIALOG lets the manager choose the first enabled tab stop, and FALSE leaves the
// focus where the procedure put it. In 2003 with 101 disabled the choice therefore falls on IDOK;
// with SetFocus to 108, FALSE gives 108 but TRUE takes it back to 101.
TEST_F(Manager, FocusAfterInitDialogFollowsTheProceduresAnswer) {
    const struct {
        int tmpl;
        BOOL result;
        int set_focus;
        int disable;
        int expect;
    } cases[] = {
        {2003, TRUE, 0, 0, 101},          // the first tab stop: the interval
        {2003, TRUE, 0, 101, IDOK},       // a disabled control is no tab stop
        {2003, FALSE, 108, 0, 108},       // the procedure's own choice stands
        {2003, TRUE, 108, 0, 101},        // ... unless it answers TRUE
        {2000, FALSE, 105, 0, 105},       // a hidden dialog shown afterwards keeps it
        {2000, TRUE, 0, 0, 104},
        {2002, TRUE, 0, 0, IDOK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.tmpl << " result " << c.result << " focus " << c.set_focus);
        // A fresh script per case, or the on_init and init_focus of the case before would act on
        // this dialog too.
        script() = Script{};
        script().init_result = c.result;
        script().init_focus = c.set_focus;
        int disable = c.disable;
        // recording_proc runs on_init before it returns its answer, so the control is already
        // disabled when the manager looks for a tab stop.
        script().on_init = [disable](HWND dlg) {
            if (disable) EnableWindow(GetDlgItem(dlg, disable), FALSE);
        };
        HWND dlg = open(c.tmpl);
        ASSERT_NE(dlg, 0);
        EXPECT_EQ(focus_id(), c.expect);
        // The identifier alone could belong to a control of some other window, so the parent is
        // checked as well.
        EXPECT_TRUE(IsChild(dlg, GetFocus()));
        DestroyWindow(dlg);
    }
}

TEST_F(Manager, TabReachesAnEditWithItsWholeTextSelected) {
    script().on_init = [](HWND dlg) { SetDlgItemText(dlg, 101, "250"); };
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    // EM_GETSEL packs the start in the low word and the end in the high word: "250" has three
    // characters, so a full selection is 0 to 3.
    EXPECT_EQ(SendDlgItemMessage(dlg, 101, EM_GETSEL, 0, 0), MAKELONG(0, 3)) << "the focus rule selects it all";
    // Collapses the selection to a caret after the first character. Without this the full
    // selection checked at the end could simply be left over from the opening.
    SendDlgItemMessage(dlg, 101, EM_SETSEL, 0, MAKELONG(1, 1));
    // 101 is the first tab stop, so Shift+Tab wraps round to the last one and the Tab after it
    // wraps back into the edit.
    with(VK_SHIFT, VK_TAB);
    key(VK_TAB);
    pump(dlg);
    EXPECT_EQ(focus_id(), 101);
    EXPECT_EQ(SendDlgItemMessage(dlg, 101, EM_GETSEL, 0, 0), MAKELONG(0, 3));
}

// Enter presses the focused push button, else the registered default
// button; Esc presses Cancel; a disabled button is not pressed.
TEST_F(Manager, EnterAndEscPressTheButtonsTheDefaultRulesName) {
    // Three rules meet here. A focused push button wins over the registered default, so 109 is
    // pressed although IDCANCEL was set. A disabled default keeps its default look but sends no
    // command. Esc goes to IDCANCEL whatever the default is, and sends nothing when that button is
    // disabled.
    const struct {
        const char* name;
        int defid;          // sent with DM_SETDEFID, 0 for none
        int focus;
        int disable;
        uint16_t vk;
        std::vector<Seen> expect;
        std::vector<int> default_look;
    } cases[] = {
        {"template default", 0, 104, 0, VK_RETURN, {command(IDOK)}, {IDOK}},
        {"cancel made default", IDCANCEL, 104, 0, VK_RETURN, {command(IDCANCEL)}, {IDCANCEL}},
        {"focused push button", IDCANCEL, 109, 0, VK_RETURN, {command(109)}, {109}},
        {"disabled default", 0, 104, IDOK, VK_RETURN, {}, {IDOK}},
        {"escape", 0, 104, 0, VK_ESCAPE, {command(IDCANCEL)}, {IDOK}},
        {"escape, cancel disabled", 0, 104, IDCANCEL, VK_ESCAPE, {}, {IDOK}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script() = Script{};
        HWND dlg = open(2000);
        ASSERT_NE(dlg, 0);
        // With 0 the message is not sent and the template's own default, IDOK, stays registered.
        if (c.defid) {
            EXPECT_TRUE(SendMessage(dlg, DM_SETDEFID, c.defid, 0));
        }
        if (c.disable) EnableWindow(GetDlgItem(dlg, c.disable), FALSE);
        // With TRUE as wParam, lParam names the control to focus. The message is used rather than
        // SetFocus because it also moves the default look, which is checked below.
        SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, c.focus), TRUE);
        EXPECT_EQ(focus_id(), c.focus);
        std::vector<int> look;
        // The low four bits of a button's style are its type. Collecting every match, not just the
        // expected one, also catches two buttons drawn as default at once.
        for (int id : {IDOK, 109, IDCANCEL}) {
            if ((GetWindowLong(GetDlgItem(dlg, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) look.push_back(id);
        }
        EXPECT_EQ(look, c.default_look);
        EXPECT_EQ(commands_after([&] { key(c.vk); pump(dlg); }), c.expect);
        DestroyWindow(dlg);
    }
}

// Two things are kept apart: the identifier registered with DM_SETDEFID, which DM_GETDEFID
// reports, and the button drawn as default at the moment, which follows the focus.
TEST_F(Manager, DefaultIdIsReportedAndTheLookFollowsTheFocus) {
    HWND dlg = open(2000);
    ASSERT_NE(dlg, 0);
    // The answer has the identifier in the low word and DC_HASDEFID in the high word to say that
    // there is one.
    EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID)) << "the template's default button";
    SendMessage(dlg, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
    // Reads the style anew at each call, as the look changes with every move of the focus.
    auto def_look = [&](int id) { return (GetWindowLong(GetDlgItem(dlg, id), GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON; };
    // Tab from the last edit to OK: the focused push button is the default
    // for the moment; back in an edit, the registered default is again.
    SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, 106), TRUE);
    key(VK_TAB);
    pump(dlg);
    EXPECT_EQ(focus_id(), IDOK);
    EXPECT_TRUE(def_look(IDOK));
    EXPECT_FALSE(def_look(IDCANCEL));
    EXPECT_EQ(SendMessage(dlg, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID)) << "the registered one is unchanged";
    with(VK_SHIFT, VK_TAB);
    pump(dlg);
    EXPECT_EQ(focus_id(), 106);
    EXPECT_FALSE(def_look(IDOK));
    EXPECT_TRUE(def_look(IDCANCEL));
}

// Both ways to close arrive at the procedure as a click on IDCANCEL, and a disabled Cancel button
// suppresses the command just as it does for Esc.
TEST_F(Manager, CloseRequestsBecomeCancel) {
    const struct {
        const char* name;
        bool cancel_enabled;
        std::function<void(HWND)> act;
        std::vector<Seen> expect;
    } cases[] = {
        {"WM_CLOSE", true, [](HWND d) { SendMessage(d, WM_CLOSE, 0, 0); }, {command(IDCANCEL)}},
        {"SC_CLOSE", true, [](HWND d) { SendMessage(d, WM_SYSCOMMAND, SC_CLOSE, 0); }, {command(IDCANCEL)}},
        {"WM_CLOSE, cancel disabled", false, [](HWND d) { SendMessage(d, WM_CLOSE, 0, 0); }, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script() = Script{};
        HWND dlg = open(2003);
        ASSERT_NE(dlg, 0);
        EnableWindow(GetDlgItem(dlg, IDCANCEL), c.cancel_enabled);
        // No on_command is set, so recording_proc answers FALSE and calls no EndDialog; the dialog
        // must outlive the request. Pumping inside the act collects the command whether it is sent
        // at once or posted.
        EXPECT_EQ(commands_after([&] { c.act(dlg); pump(dlg); }), c.expect);
        EXPECT_TRUE(IsWindow(dlg)) << "only the procedure ends a dialog";
        DestroyWindow(dlg);
    }
}

TEST_F(Manager, TabArrowsAndNextControlWalkTheTabStopsAndGroups) {
    // 2003 in template order: static, 101 edit, static, OK (group), Cancel,
    // group box, 109, 108.  The group of OK runs to the end.
    const struct {
        // Tab goes through all tab stops and wraps: from 101 five steps lead back to 101. Arrows
        // stay inside the group, so Down from 108 returns to IDOK and not to 101. The edit uses
        // the arrow keys itself, which is why Right leaves the focus there. WM_NEXTDLGCTL with a
        // zero lParam steps forward for wParam 0 and back for 1.
        const char* name;
        int start;
        int disabled;
        std::function<void(HWND)> step;
        std::vector<int> expect;
    } cases[] = {
        {"tab", 101, 0, [](HWND) { key(VK_TAB); }, {IDOK, IDCANCEL, 109, 108, 101}},
        {"shift tab", 101, 0, [](HWND) { with(VK_SHIFT, VK_TAB); }, {108, 109, IDCANCEL, IDOK, 101}},
        {"tab, set password disabled", 101, 109, [](HWND) { key(VK_TAB); }, {IDOK, IDCANCEL, 108, 101}},
        {"down arrow", IDOK, 0, [](HWND) { key(VK_DOWN); }, {IDCANCEL, 109, 108, IDOK}},
        {"up arrow", IDOK, 0, [](HWND) { key(VK_UP); }, {108, 109, IDCANCEL, IDOK}},
        {"right arrow in the edit stays", 101, 0, [](HWND) { key(VK_RIGHT); }, {101}},
        {"next control message", 101, 0, [](HWND d) { SendMessage(d, WM_NEXTDLGCTL, 0, 0); }, {IDOK, IDCANCEL}},
        {"previous control message", 101, 0, [](HWND d) { SendMessage(d, WM_NEXTDLGCTL, 1, 0); }, {108, 109}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND dlg = open(2003);
        ASSERT_NE(dlg, 0);
        // Disabled before the walk starts, so that Tab goes from IDCANCEL straight to 108.
        if (c.disabled) EnableWindow(GetDlgItem(dlg, c.disabled), FALSE);
        SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, c.start), TRUE);
        std::vector<int> walk;
        // The length of expect sets the number of steps; a case that is to show the wrap needs one
        // entry more than the stops it passes.
        for (std::size_t i = 0; i < c.expect.size(); ++i) {
            c.step(dlg);
            // The step may only have queued a key, so the queue is emptied before the focus is
            // read.
            pump(dlg);
            walk.push_back(focus_id());
        }
        EXPECT_EQ(walk, c.expect);
        DestroyWindow(dlg);
    }
}

TEST_F(Manager, MnemonicsMoveTheFocusOrPressTheButton) {
    // A mnemonic on a static label hands the focus to the control after it, here the edit 101. On
    // a button it clicks: alt+S sends the command of 109 and leaves the focus in the edit. A plain
    // letter works as a mnemonic while a button has the focus, but an edit takes characters for
    // itself, so S there is text and needs Alt to reach 109.
    const struct {
        const char* name;
        int start;
        std::function<void()> keys;
        int focus;
        std::vector<Seen> expect;       // commands other than edit notifications
        UINT checked;
    } cases[] = {
        {"alt+T: the label's edit", IDOK, [] { with(VK_MENU, 'T'); }, 101, {}, 0},
        {"plain T on a button", IDCANCEL, [] { key('T'); }, 101, {}, 0},
        {"plain P toggles the box", IDOK, [] { key('P'); }, 108, {command(108)}, 1},
        {"alt+S presses set password", 101, [] { with(VK_MENU, 'S'); }, 101, {command(109)}, 0},
        {"S in the edit is typed", 101, [] { key('S'); }, 101, {}, 0},
        {"no such mnemonic", IDOK, [] { key('Q'); }, IDOK, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script() = Script{};
        HWND dlg = open(2003);
        ASSERT_NE(dlg, 0);
        SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, c.start), TRUE);
        // Cleared after the starting focus is set, since moving the focus out of or into the edit
        // brings notifications of its own.
        script().seen.clear();
        c.keys();
        pump(dlg);
        std::vector<Seen> buttons;
        // Notifications from 101 are left out: typing S sends EN_UPDATE and EN_CHANGE, and a focus
        // change sends its own codes. What remains is button commands.
        for (const Seen& s : script().seen)
            if (s.wp != 101) buttons.push_back(s);
        EXPECT_EQ(focus_id(), c.focus);
        EXPECT_EQ(buttons, c.expect);
        // The script has no on_command, so the check mark for plain P comes from the control
        // itself and not from the procedure.
        EXPECT_EQ(IsDlgButtonChecked(dlg, 108), c.checked);
        DestroyWindow(dlg);
    }
}

// The notifications an edit control sends, as the dialog procedure receives
// them, for typing, for text set by the program, and for the focus.
TEST_F(Manager, EditNotificationsArriveInTheirOrder) {
    // The first 101 is the identifier from wParam, the last is read back from the window handle in
    // lParam; both must name the edit.
    auto en = [](WORD code) { return Seen{WM_COMMAND, 101, code, 101}; };
    // Each change sends EN_UPDATE and then EN_CHANGE. The edit opens with "50" selected, so typing
    // 7 replaces both digits as one change and sends one pair. In the backspace case End drops the
    // selection first, and one digit goes. Text set by the program notifies even when it equals
    // the old text, while caret moves send nothing.
    const struct {
        const char* name;
        std::function<void(HWND)> act;
        std::vector<Seen> expect;
    } cases[] = {
        {"typing a digit", [](HWND) { key('7'); }, {en(EN_UPDATE), en(EN_CHANGE)}},
        {"typing two", [](HWND) { type("12"); }, {en(EN_UPDATE), en(EN_CHANGE), en(EN_UPDATE), en(EN_CHANGE)}},
        {"backspace", [](HWND) { key(VK_END); key(VK_BACK); }, {en(EN_UPDATE), en(EN_CHANGE)}},
        {"set text", [](HWND d) { SetDlgItemText(d, 101, "9"); }, {en(EN_UPDATE), en(EN_CHANGE)}},
        {"set the same text", [](HWND d) { SetDlgItemText(d, 101, "50"); }, {en(EN_UPDATE), en(EN_CHANGE)}},
        {"set an empty text", [](HWND d) { SetDlgItemText(d, 101, ""); }, {en(EN_UPDATE), en(EN_CHANGE)}},
        {"arrows change nothing", [](HWND) { key(VK_LEFT); key(VK_HOME); }, {}},
        {"leaving", [](HWND) { key(VK_TAB); }, {en(EN_KILLFOCUS)}},
        {"leaving and coming back", [](HWND) { key(VK_TAB); with(VK_SHIFT, VK_TAB); },
         {en(EN_KILLFOCUS), en(EN_SETFOCUS)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        script() = Script{};
        // Set during WM_INITDIALOG, so these notifications are already recorded when
        // commands_after clears the list.
        script().on_init = [](HWND dlg) { SetDlgItemText(dlg, 101, "50"); };
        HWND dlg = open(2003);
        ASSERT_NE(dlg, 0);
        // The key cases type into whatever has the focus, so nothing after this would mean
        // anything if it were not the edit.
        ASSERT_EQ(focus_id(), 101);
        EXPECT_EQ(commands_after([&] { c.act(dlg); pump(dlg); }), c.expect);
        DestroyWindow(dlg);
    }
}

TEST_F(Manager, NotificationsAtSetUpPrecedeNothingAndFocusIsReported) {
    script().on_init = [](HWND dlg) { SetDlgItemText(dlg, 101, "50"); };
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    // WM_INITDIALOG comes first because recording_proc notes it before it runs on_init. The text's
    // two notifications are sent while on_init is still running, and EN_SETFOCUS follows once the
    // procedure has answered TRUE and the manager moves the focus.
    const std::vector<Seen> expect = {
        {WM_INITDIALOG, 0},
        {WM_COMMAND, 101, EN_UPDATE, 101},
        {WM_COMMAND, 101, EN_CHANGE, 101},
        {WM_COMMAND, 101, EN_SETFOCUS, 101},
    };
    EXPECT_EQ(script().seen, expect);
}

// Controls stand where the template's dialog units put them, in the units
// of the dialog's font: x * cx / 4 and y * cy / 8.
TEST_F(Manager, TemplateUnitsBecomePixelsOfTheDialogFont) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    HFONT font = static_cast<HFONT>(SendMessage(dlg, WM_GETFONT, 0, 0));
    ASSERT_NE(font, 0);
    SIZE u = gdi::font_avg_char(font);
    ASSERT_GT(u.cx, 0);
    // Multiples of 4 and 8 map without a remainder: 4 * cx / 4 is cx and 80 * cy / 8 is 10 * cy,
    // so rounding cannot blur this check.
    RECT probe{4, 8, 40, 80};
    MapDialogRect(dlg, &probe);
    EXPECT_EQ((std::vector<int>{probe.left, probe.top, probe.right, probe.bottom}),
              (std::vector<int>{u.cx, u.cy, 10 * u.cx, 10 * u.cy}));

    // Left, top, right and bottom in dialog units; the width and height are taken from them below,
    // 17 by 12 for the edit.
    const struct { int id; RECT du; } items[] = {
        {101, {64, 4, 81, 16}}, {IDOK, {116, 6, 183, 22}}, {IDCANCEL, {116, 25, 183, 41}},
        {109, {109, 60, 175, 76}}, {108, {9, 65, 87, 75}},
    };
    for (const auto& it : items) {
        SCOPED_TRACE(it.id);
        // Position and size are mapped each on its own, as CreateWindow
        // takes them.
        RECT pos{it.du.left, it.du.top, int16_t(it.du.right - it.du.left), int16_t(it.du.bottom - it.du.top)};
        // Mapping the edges instead could be a pixel off. For 109 with a cx of 7 and fractions
        // dropped, the left edge 109 gives 190 and the width 66 gives 115, together 305, but the
        // right edge 175 mapped directly gives 306.
        MapDialogRect(dlg, &pos);
        RECT want{pos.left, pos.top, int16_t(pos.left + pos.right), int16_t(pos.top + pos.bottom)};
        RECT got;
        GetWindowRect(GetDlgItem(dlg, it.id), &got);
        POINT tl{got.left, got.top}, br{got.right, got.bottom};
        // GetWindowRect answers in screen coordinates, while the template places controls relative
        // to the dialog's client area.
        ScreenToClient(dlg, &tl);
        ScreenToClient(dlg, &br);
        EXPECT_EQ((std::vector<int>{tl.x, tl.y, br.x, br.y}), (std::vector<int>{want.left, want.top, want.right, want.bottom}));
    }
    // The template's 190 by 84 units are the size of the client area; caption and frame come on
    // top of it.
    RECT client, size{0, 0, 190, 84};
    GetClientRect(dlg, &client);
    MapDialogRect(dlg, &size);
    EXPECT_EQ(client.right, size.right);
    EXPECT_EQ(client.bottom, size.bottom);
    // The client area's corner, not the window's outer corner, stands at the template position.
    POINT origin{0, 0};
    ClientToScreen(dlg, &origin);
    RECT at{34, 32, 0, 0};
    MapDialogRect(dlg, &at);
    EXPECT_EQ(origin.x, at.left) << "no owner: the template position is on the screen";
    EXPECT_EQ(origin.y, at.top);
    EXPECT_TRUE(GetWindowLong(dlg, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME);
}

TEST_F(Manager, DialogWindowLongsKeepTheProcedureAndTheResult) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    // The address is cut to a LONG on the expected side too, because that is all GetWindowLong can
    // return.
    EXPECT_EQ(GetWindowLong(dlg, DWL_DLGPROC), static_cast<LONG>(reinterpret_cast<uintptr_t>(&recording_proc)));
    SetWindowLong(dlg, DWL_USER, 0x12345678);
    EXPECT_EQ(GetWindowLong(dlg, DWL_USER), 0x12345678);
    // A procedure that handles a message answers through DWL_MSGRESULT.
    script().on_command = [](HWND d, WORD, WORD) {
        SetWindowLong(d, DWL_MSGRESULT, 77);
        return TRUE;
    };
    // TRUE from the procedure makes the stored 77 the result of SendMessage, and not the TRUE
    // itself.
    EXPECT_EQ(SendMessage(dlg, WM_COMMAND, 999, 0), 77);
    // The same value is stored, but FALSE says that the message was not handled, so the stored
    // result must not reach the sender.
    script().on_command = [](HWND d, WORD, WORD) {
        SetWindowLong(d, DWL_MSGRESULT, 77);
        return FALSE;
    };
    EXPECT_EQ(SendMessage(dlg, WM_COMMAND, 999, 0), 0) << "unhandled: the default answer";
}
}  // namespace
}  // namespace dialog_test
