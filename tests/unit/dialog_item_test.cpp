// Dialog items by identifier: numbers in and out of controls, texts, check
// states, and calls on identifiers or handles that name nothing.
#include "dialog_support.h"

namespace dialog_test {
namespace {

using Items = DialogTest;

// What the buttons reported, without the notifications of the edit that
// loses the focus to them.
std::vector<Seen> buttons_seen() {
    std::vector<Seen> v;
    // The edit is left out by its identifier, whatever its notification code; the rest keep the
    // order in which they came.
    for (const Seen& s : script().seen)
        if (s.wp != 101) v.push_back(s);
    return v;
}

TEST_F(Items, GetDlgItemIntReadsOnlyWholeNumbersInRange) {
    const struct {
        const char* text;
        BOOL is_signed;
        // Values are 16 bits wide: 0 to 65535 unsigned, -32768 to 32767 signed. A negative number
        // comes back as its bit pattern, -5 as 65531. One step outside the range, as with 65536 or
        // 32768 signed, gives 0 and not a wrapped value.
        UINT value;
        // Only this flag tells the text "0" from a failure, since both return 0.
        BOOL ok;
    } cases[] = {
        {"50", FALSE, 50, TRUE},
        {"0", FALSE, 0, TRUE},
        {"65535", FALSE, 65535, TRUE},
        {"65536", FALSE, 0, FALSE},
        {"99999999999", FALSE, 0, FALSE},
        {"  120", FALSE, 120, TRUE},
        {"120  ", FALSE, 120, TRUE},
        {"007", FALSE, 7, TRUE},
        {"", FALSE, 0, FALSE},
        {"   ", FALSE, 0, FALSE},
        {"abc", FALSE, 0, FALSE},
        {"12a", FALSE, 0, FALSE},
        {"1 2", FALSE, 0, FALSE},
        {"+5", FALSE, 0, FALSE},
        {"-5", FALSE, 0, FALSE},
        {"-5", TRUE, static_cast<UINT>(-5), TRUE},
        {"-32768", TRUE, static_cast<UINT>(-32768), TRUE},
        {"32767", TRUE, 32767, TRUE},
        {"32768", TRUE, 0, FALSE},
        {"-32769", TRUE, 0, FALSE},
        {"-", TRUE, 0, FALSE},
        {"--1", TRUE, 0, FALSE},
    };
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" signed " << c.is_signed);
        SetDlgItemText(dlg, 101, c.text);
        // Neither TRUE nor FALSE, so a call that leaves the flag unwritten is caught.
        BOOL ok = 2;
        EXPECT_EQ(GetDlgItemInt(dlg, 101, &ok, c.is_signed), c.value);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(GetDlgItemInt(dlg, 101, nullptr, c.is_signed), c.value) << "the flag is optional";
    }
    // Starts as TRUE, so that FALSE afterwards proves the flag was written for a missing control
    // too.
    BOOL ok = TRUE;
    EXPECT_EQ(GetDlgItemInt(dlg, 555, &ok, FALSE), 0u);
    EXPECT_FALSE(ok) << "no such control";
}

TEST_F(Items, SetDlgItemIntWritesDecimal) {
    const struct {
        UINT value;
        // Decides how the same 16 bits are written: 65535 becomes "-1" and 32768 becomes "-32768"
        // when signed.
        BOOL is_signed;
        const char* text;
    } cases[] = {
        {50, FALSE, "50"}, {0, FALSE, "0"}, {65535, FALSE, "65535"}, {65535, TRUE, "-1"}, {32768, TRUE, "-32768"},
    };
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    for (const auto& c : cases) {
        SetDlgItemInt(dlg, 101, c.value, c.is_signed);
        char buf[16];
        EXPECT_EQ(GetDlgItemText(dlg, 101, buf, sizeof buf), static_cast<int>(strlen(c.text)));
        EXPECT_STREQ(buf, c.text);
        // Reading back with the same signedness must return the original bits, so "-1" gives 65535
        // again.
        EXPECT_EQ(GetDlgItemInt(dlg, 101, nullptr, c.is_signed), c.value);
    }
}

TEST_F(Items, ItemsAreFoundByIdentifierAndAnsweredThroughTheirHandles) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    for (int id : {101, IDOK, IDCANCEL, 108, 109, 0xFFFF}) {
        HWND c = GetDlgItem(dlg, id);
        ASSERT_NE(c, 0) << id;
        EXPECT_EQ(GetDlgCtrlID(c), id);
        EXPECT_EQ(GetParent(c), dlg);
    }
    // Identifiers are compared as 16-bit values, in which -1 and 0xFFFF are the same number.
    EXPECT_EQ(GetDlgItem(dlg, -1), GetDlgItem(dlg, 0xFFFF)) << "the script's -1";
    EXPECT_EQ(GetDlgItem(dlg, 4711), 0);
    EXPECT_EQ(GetDlgItem(0, IDOK), 0);
    EXPECT_EQ(GetDlgCtrlID(0), 0);

    char buf[32] = "junk";
    EXPECT_EQ(GetDlgItemText(dlg, IDCANCEL, buf, sizeof buf), 6);
    EXPECT_STREQ(buf, "Cancel");
    // The buffer still holds "Cancel" from the call above, so the empty text below shows that it
    // was cleared and not just left alone.
    EXPECT_EQ(GetDlgItemText(dlg, 4711, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "") << "no such control: an empty text";
    // The size counts the terminating zero: 4 leaves room for three letters, and the answer counts
    // only those.
    EXPECT_EQ(GetDlgItemText(dlg, IDCANCEL, buf, 4), 3);
    EXPECT_STREQ(buf, "Can");

    // Check states: the automatic box takes 0 and 1 only.
    const struct { UINT set; UINT get; } checks[] = {{1, 1}, {0, 0}, {2, 1}, {0, 0}};
    // The order matters: the box is cleared before it is set to 2, so the 1 read then comes from
    // that call and not from an earlier one.
    for (const auto& c : checks) {
        CheckDlgButton(dlg, 108, c.set);
        EXPECT_EQ(IsDlgButtonChecked(dlg, 108), c.get);
        EXPECT_EQ(SendDlgItemMessage(dlg, 108, BM_GETCHECK, 0, 0), static_cast<LRESULT>(c.get));
    }
    EXPECT_EQ(IsDlgButtonChecked(dlg, IDOK), 0u) << "a push button has no check state";
    EXPECT_EQ(SendDlgItemMessage(dlg, 4711, WM_GETTEXTLENGTH, 0, 0), 0);
    // No result is checked for these two calls; they only have to return with no control to act
    // on.
    SetDlgItemText(dlg, 4711, "ignored");
    CheckDlgButton(dlg, 4711, 1);

    DestroyWindow(dlg);
    // The variable keeps its value after the window is gone, and the lookup must find nothing
    // through it.
    EXPECT_EQ(GetDlgItem(dlg, IDOK), 0) << "a stale dialog handle";
    EXPECT_EQ(GetDlgItemInt(dlg, 101, nullptr, FALSE), 0u);
}

TEST_F(Items, ClickingTheCheckBoxTogglesItAndReports) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    HWND box = GetDlgItem(dlg, 108);
    std::vector<UINT> states;
    for (int i = 0; i < 3; ++i) {
        // Cleared in each round, so that the comparison below proves exactly one report per click.
        script().seen.clear();
        click(box, 3, 5);
        pump(dlg);
        states.push_back(IsDlgButtonChecked(dlg, 108));
        EXPECT_EQ(buttons_seen(), (std::vector<Seen>{command(108)}));
    }
    // The box starts unchecked, so three clicks leave it checked, and the space bar below takes it
    // back to 0.
    EXPECT_EQ(states, (std::vector<UINT>{1, 0, 1}));
    EXPECT_EQ(GetFocus(), box);
    // The space bar presses it too; a disabled box takes nothing.
    key(VK_SPACE);
    pump(dlg);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 108), 0u);
    EnableWindow(box, FALSE);
    script().seen.clear();
    click(box, 3, 5);
    pump(dlg);
    EXPECT_EQ(IsDlgButtonChecked(dlg, 108), 0u);
    // The whole record is looked at here, not just the buttons' part: the click on the disabled
    // box must cause no command at all.
    EXPECT_TRUE(script().seen.empty());
}

TEST_F(Items, AButtonPressedWithTheMouseClicksOnlyWhenReleasedOverIt) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    HWND ok = GetDlgItem(dlg, IDOK);
    RECT r;
    GetClientRect(ok, &r);
    POINT inside{int16_t(r.right / 2), int16_t(r.bottom / 2)}, outside{int16_t(r.right + 40), int16_t(r.bottom / 2)};
    ClientToScreen(ok, &inside);
    ClientToScreen(ok, &outside);
    // Pushes a single event, so that the press and the release can be pumped apart and the button
    // looked at in between.
    auto ev = [](display::EventKind k, POINT p) {
        display::Event e{k, 0};
        e.x = p.x;
        e.y = p.y;
        display::headless_push(e);
    };
    script().seen.clear();
    ev(display::EventKind::Move, inside);
    ev(display::EventKind::ButtonDown, inside);
    pump(dlg);
    // The answer may carry other state bits, so only the pressed one is compared.
    EXPECT_EQ(SendMessage(ok, BM_GETSTATE, 0, 0) & 0x0004, 0x0004) << "held: the pressed look";
    ev(display::EventKind::Move, outside);
    pump(dlg);
    // The button is still held down here; its look follows the pointer even outside its own area.
    EXPECT_EQ(SendMessage(ok, BM_GETSTATE, 0, 0) & 0x0004, 0) << "the pointer left it";
    ev(display::EventKind::ButtonUp, outside);
    pump(dlg);
    EXPECT_TRUE(buttons_seen().empty());
    // The clock moves on so that the next press is not paired with the earlier one as a double
    // click.
    display::headless_advance(1000);
    ev(display::EventKind::Move, inside);
    ev(display::EventKind::ButtonDown, inside);
    ev(display::EventKind::ButtonUp, inside);
    pump(dlg);
    EXPECT_EQ(buttons_seen(), (std::vector<Seen>{command(IDOK)}));
}
}  // namespace
}  // namespace dialog_test
