// The single-line edit control in the dialogs that use it: typing, the
// length limit, the refusal of what does not fit when the text cannot
// scroll, selection by keyboard and mouse, and the password mask.
#include "dialog_support.h"

#include <sys/mman.h>

#include <fstream>

#include "gdi/font.h"
#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "kernel/inject.h"
#include "user/secret_text.h"

namespace dialog_test {
namespace {

using Edit = DialogTest;

// EM_GETSEL packs both ends into one result, the start in the low word and the end in the high
// word. Equal ends mean a bare caret with nothing selected, as in {2, 2}.
std::pair<int, int> selection(HWND edit) {
    LRESULT s = SendMessage(edit, EM_GETSEL, 0, 0);
    return {LOWORD(s), HIWORD(s)};
}

// The pixels of a window's client area on the screen.
std::vector<uint32_t> pixels_of(HWND h) {
    RECT r;
    GetClientRect(h, &r);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    const gdi::Surface& s = gdi::screen();
    std::vector<uint32_t> px;
    for (int y = o.y; y < o.y + r.bottom; ++y)
        for (int x = o.x; x < o.x + r.right; ++x) px.push_back(s.view()[static_cast<std::size_t>(y) * s.width() + x]);
    return px;
}

struct Counted {
    int maxtext = 0;
};
// One instance serves the whole run, so a test that counts must reset it before it types.
Counted& counted() {
    static Counted c;
    return c;
}

TEST_F(Edit, KeysEditTheTextAndTheSelection) {
    const struct {
        const char* name;
        const char* start;          // the text before; it is all selected, as Tab leaves it
        std::function<void()> keys;
        const char* text;
        // The lower end comes first, so the side on which the caret stands does not show: two
        // shifted lefts from the end of "abcd" move the caret from 4 to 2 and give {2, 4}.
        std::pair<int, int> sel;
    } cases[] = {
        {"typing replaces the selection", "50", [] { type("12"); }, "12", {2, 2}},
        {"home then type", "50", [] { key(VK_HOME); type("1"); }, "150", {1, 1}},
        {"left collapses to the start", "abc", [] { key(VK_LEFT); }, "abc", {0, 0}},
        {"right collapses to the end", "abc", [] { key(VK_RIGHT); }, "abc", {3, 3}},
        {"shift left extends from the caret", "abcd", [] { key(VK_END); with(VK_SHIFT, VK_LEFT); with(VK_SHIFT, VK_LEFT); },
         "abcd", {2, 4}},
        {"shift home selects to the start", "abcd", [] { key(VK_END); key(VK_LEFT); with(VK_SHIFT, VK_HOME); },
         "abcd", {0, 3}},
        {"backspace deletes before the caret", "abcd", [] { key(VK_END); key(VK_LEFT); key(VK_BACK); }, "abd", {2, 2}},
        {"backspace at the start does nothing", "ab", [] { key(VK_HOME); key(VK_BACK); }, "ab", {0, 0}},
        {"delete removes after the caret", "abcd", [] { key(VK_HOME); key(VK_DELETE); }, "bcd", {0, 0}},
        {"delete removes the selection", "abcd", [] { key(VK_HOME); with(VK_SHIFT, VK_RIGHT); with(VK_SHIFT, VK_RIGHT); key(VK_DELETE); },
         "cd", {0, 0}},
        {"delete at the end does nothing", "ab", [] { key(VK_END); key(VK_DELETE); }, "ab", {2, 2}},
        {"shifted letters", "", [] { type("aB"); }, "aB", {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const char* start = c.start;
        // Every case gets a fresh script and a fresh dialog, so that no handler, text or selection
        // is carried over from the case before.
        script() = Script{};
        // The text is set while the dialog is being made, so it is already there when the edit
        // gets the focus and is selected whole. The first case depends on that: "12" replaces "50"
        // instead of being added to it.
        script().on_init = [start](HWND dlg) { SetDlgItemText(dlg, 104, start); };
        HWND dlg = open(2000);
        ASSERT_NE(dlg, 0);
        HWND edit = GetDlgItem(dlg, 104);
        SendMessage(edit, EM_SETPASSWORDCHAR, 0, 0);        // plain, to read it back
        // Keys go to the window with the focus; with another control focused the checks below
        // would say nothing about this edit.
        ASSERT_EQ(GetFocus(), edit);
        c.keys();
        // The keys are only queued until the messages are pumped, so the text and the selection
        // must be read after this.
        pump(dlg);
        EXPECT_EQ(text_of(edit), c.text);
        EXPECT_EQ(selection(edit), c.sel);
        DestroyWindow(dlg);
    }
}

TEST_F(Edit, TheLimitRefusesWhatIsTypedBeyondIt) {
    HWND dlg = open(2001);
    ASSERT_NE(dlg, 0);
    HWND edit = GetDlgItem(dlg, 107);
    SendMessage(edit, EM_LIMITTEXT, 20, 0);
    // Installed after the dialog is open, so that only what the typing causes is counted.
    script().on_command = [](HWND, WORD id, WORD code) {
        if (id == 107 && code == EN_MAXTEXT) ++counted().maxtext;
        return FALSE;
    };
    counted() = Counted{};
    // The beep count runs on across tests, so only the difference is compared.
    int beeps = user::beep_count();
    type("abcdefghijklmnopqrstuv");     // 22 characters
    pump(dlg);
    EXPECT_EQ(GetWindowTextLength(edit), 20);
    // The letters a to t fill the 20 places; u and v are refused one by one, which makes two
    // reports.
    EXPECT_EQ(counted().maxtext, 2) << "each refused character is reported";
    EXPECT_EQ(user::beep_count() - beeps, 2) << "and beeps";
    // Text set by the program is not cut to the limit; replacing a selection is.
    SetWindowText(edit, "0123456789012345678901234");
    EXPECT_EQ(GetWindowTextLength(edit), 25);
    // Both ends at 25 put the caret behind the last character with nothing selected. The
    // replacement is then a pure insertion, and with 25 characters already over the limit of 20
    // there is no room for the x.
    SendMessage(edit, EM_SETSEL, 0, MAKELONG(25, 25));
    SendMessage(edit, EM_REPLACESEL, 0, kernel::far_lparam("x"));
    EXPECT_EQ(GetWindowTextLength(edit), 25);
}

// Without ES_AUTOHSCROLL only what fits in the box can be typed: the
// interval box of the configuration dialog takes a few digits.
TEST_F(Edit, WhatDoesNotFitIsRefusedWhenTheTextCannotScroll) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    HWND edit = GetDlgItem(dlg, 101);
    counted() = Counted{};
    script().on_command = [](HWND, WORD id, WORD code) {
        if (id == 101 && code == EN_MAXTEXT) ++counted().maxtext;
        return FALSE;
    };
    int beeps = user::beep_count();
    type("1234567890");
    pump(dlg);
    std::string got = text_of(edit);
    HFONT font = static_cast<HFONT>(SendMessage(edit, WM_GETFONT, 0, 0));
    static RECT fmt;   // static data: its address fits an lParam
    SendMessage(edit, EM_GETRECT, 0, kernel::far_lparam(&fmt));
    int room = fmt.right - fmt.left;
    ASSERT_GT(got.size(), 0u);
    // This bound also ensures that a real digit follows the accepted ones for the width check
    // below.
    ASSERT_LT(got.size(), 10u) << "the box is 17 dialog units wide";
    EXPECT_EQ(got, std::string("1234567890").substr(0, got.size())) << "typed in order, none skipped";
    EXPECT_LE(gdi::text_width(font, got.c_str(), -1), room);
    // Together with the line above this pins the cut to the width: what was taken fits, and one
    // more digit would not. If three digits fit, "123" is within the room, "1234" is beyond it,
    // and the other seven are each reported.
    EXPECT_GT(gdi::text_width(font, (got + "1234567890"[got.size()]).c_str(), -1), room);
    EXPECT_EQ(counted().maxtext, static_cast<int>(10 - got.size()));
    EXPECT_EQ(user::beep_count() - beeps, counted().maxtext) << "every refusal beeps";
    // Deleting makes room again.
    key(VK_BACK);
    key('9');
    pump(dlg);
    // With "123" in the box, the backspace leaves "12" and the new digit makes "129". This needs a
    // 9 that is no wider than the digit it replaces.
    EXPECT_EQ(text_of(edit), got.substr(0, got.size() - 1) + "9");
}

TEST_F(Edit, TheMouseSetsAndExtendsTheSelection) {
    script().on_init = [](HWND dlg) { SetDlgItemText(dlg, 101, "ab"); };
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    HWND edit = GetDlgItem(dlg, 101);
    HFONT font = static_cast<HFONT>(SendMessage(edit, WM_GETFONT, 0, 0));
    static RECT fmt;   // static data: its address fits an lParam
    SendMessage(edit, EM_GETRECT, 0, kernel::far_lparam(&fmt));
    int a = gdi::text_width(font, "a", 1), ab = gdi::text_width(font, "ab", 2);
    // The clicks run in this order on one dialog, and the shifted one builds on the click before
    // it: the anchor is at 2 from there, and the caret goes to 1. Its pair is written anchor
    // first, so both ends are sorted before they are compared.
    const struct {
        int x;
        bool shift;
        std::pair<int, int> sel;
    } clicks[] = {
        {fmt.left, false, {0, 0}},
        {fmt.left + ab + 3, false, {2, 2}},
        {fmt.left + a, true, {2, 1}},           // the anchor stays, the caret moves
        {fmt.left + a - 1, false, {1, 1}},      // the nearest boundary
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.x);
        click(edit, c.x, 4, c.shift);
        pump(dlg);
        LRESULT s = SendMessage(edit, EM_GETSEL, 0, 0);
        EXPECT_EQ(std::make_pair(int(LOWORD(s)), int(HIWORD(s))),
                  std::make_pair(std::min(c.sel.first, c.sel.second), std::max(c.sel.first, c.sel.second)));
    }
    // A click gives the focus without selecting everything.
    SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, IDOK), TRUE);
    click(edit, fmt.left + a, 4);
    pump(dlg);
    EXPECT_EQ(GetFocus(), edit);
    // Reaching the edit by Tab would select all of "ab" and give {0, 2}; the click leaves only a
    // caret behind the a.
    EXPECT_EQ(selection(edit), std::make_pair(1, 1));
}

TEST_F(Edit, APasswordBoxShowsOnlyTheMask) {
    HWND dlg = open(2001);
    ASSERT_NE(dlg, 0);
    HWND edit = GetDlgItem(dlg, 107);
    EXPECT_EQ(SendMessage(edit, EM_GETPASSWORDCHAR, 0, 0), '*');
    auto shown = [&](const char* text) {
        SetWindowText(edit, text);
        // With the caret in front and nothing selected each time, the pictures can differ only in
        // what is drawn for the text.
        SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 0));
        // Paints at once, so that the screen holds the new text before its pixels are read.
        UpdateWindow(edit);
        return pixels_of(edit);
    };
    std::vector<uint32_t> blank = shown("");
    std::vector<uint32_t> secret = shown("secret"), public_ = shown("public");
    // Without this check, two boxes in which nothing was drawn would pass the comparison that
    // follows.
    EXPECT_NE(secret, blank);
    EXPECT_EQ(secret, public_) << "two texts of one length look the same";
    EXPECT_EQ(text_of(edit), "public") << "the text itself is kept";
    SendMessage(edit, EM_SETPASSWORDCHAR, 0, 0);
    // With the mask off the same two texts must look different, which shows that comparing pixels
    // can tell them apart.
    EXPECT_NE(shown("secret"), shown("public"));
}

TEST_F(Edit, ADisabledEditTakesNoInput) {
    script().on_init = [](HWND dlg) { SetDlgItemText(dlg, 105, "x"); };
    HWND dlg = open(2000);
    ASSERT_NE(dlg, 0);
    EnableWindow(GetDlgItem(dlg, 105), FALSE);
    SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, 104), TRUE);
    key(VK_TAB);
    pump(dlg);
    EXPECT_EQ(focus_id(), 106) << "the tab order passes over it";
    click(GetDlgItem(dlg, 105), 5, 5);
    type("y");
    pump(dlg);
    EXPECT_EQ(text_of(GetDlgItem(dlg, 105)), "x");
    EXPECT_EQ(focus_id(), 106);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its mlock says yes and does nothing
#else
constexpr bool kSanitized = false;
#endif

// Kilobytes of this process that mlock holds in memory.
long locked_kb() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmLck:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}
bool can_lock() {
    static char probe[1];
    if (mlock(probe, 1) != 0) return false;
    munlock(probe, 1);
    return true;
}

// Every storage an edit's text lets go of, as it is just before it goes.
struct Released {
    int count = 0;
    int secret = 0;
    int dirty = 0;  // released with a byte that is not zero
};
Released& released() {
    static Released r;
    return r;
}
void watch_releases() {
    released() = Released{};
    user::text_release_hook() = [](const char* bytes, std::size_t n, bool secret) {
        ++released().count;
        released().secret += secret;
        released().dirty += std::any_of(bytes, bytes + n, [](char c) { return c != 0; });
    };
}

// What the live storage holds past the text: nothing but zeros.
::testing::AssertionResult clean_past_text(const user::SecretText& t) {
    if (!t.storage()) return ::testing::AssertionSuccess();
    for (std::size_t i = t.size(); i < t.capacity(); ++i)
        if (t.storage()[i] != 0) return ::testing::AssertionFailure() << "byte " << i << " of " << t.capacity();
    return ::testing::AssertionSuccess();
}

// A password field keeps its text in locked storage and leaves nothing of
// it behind: not past its end when it shrinks, not in any storage it lets
// go of when it grows, is emptied or goes.
TEST_F(Edit, APasswordTextLeavesNothingBehind) {
    HWND dlg = open(2001);
    ASSERT_NE(dlg, 0);
    HWND edit = GetDlgItem(dlg, 107);
    const user::SecretText* t = user::edit_text(edit);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->secret());
    watch_releases();
    const std::string longer(5000, 'L');
    const struct {
        const char* what;
        std::function<void()> act;
        std::string text;
        bool released;  // some storage was let go of
    } steps[] = {
        {"set", [&] { SetWindowText(edit, "secret"); }, "secret", false},
        {"set shorter", [&] { SetWindowText(edit, "ab"); }, "ab", false},
        {"typed", [&] { type("xyz"); }, "xyzab", true},     // each typed key's own copy goes
        {"backspace", [&] { key(VK_BACK); }, "xyab", false},      // in place
        {"delete", [&] { key(VK_DELETE); }, "xyb", false},
        {"replaced", [&] {
             SendMessage(edit, EM_SETSEL, 0, MAKELONG(0, 3));
             SendMessage(edit, EM_REPLACESEL, 0, kernel::far_lparam("q"));
         }, "q", true},
        {"grown past a page", [&] { SetWindowText(edit, longer.c_str()); }, longer, true},
        {"emptied", [&] { SetWindowText(edit, ""); }, "", true},
        {"typed again", [&] { type("pw"); }, "pw", true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        int before = released().count;
        s.act();
        pump(dlg);
        ASSERT_EQ(std::string(t->data(), t->size()), s.text);
        EXPECT_TRUE(clean_past_text(*t));
        EXPECT_EQ(released().count > before, s.released);
        EXPECT_EQ(released().dirty, 0);
        if (!s.text.empty()) {
            EXPECT_EQ(t->locked(), can_lock()) << "mlock takes it where the process may lock memory";
            EXPECT_EQ(reinterpret_cast<uintptr_t>(t->storage()) % sysconf(_SC_PAGESIZE), 0u) << "pages of its own";
        }
    }
    int before = released().count;
    DestroyWindow(dlg);
    EXPECT_GT(released().count, before) << "the text went with the control";
    EXPECT_EQ(released().secret, released().count) << "every copy was a secret one";
    EXPECT_EQ(released().dirty, 0);
    user::text_release_hook() = nullptr;
}

// The pages are locked while the field holds text, as far as the process
// may lock memory, and given back with it.
TEST_F(Edit, APasswordTextIsLockedInMemory) {
    if (kSanitized || !can_lock()) GTEST_SKIP() << "this process does not lock memory";
    HWND dlg = open(2001);
    ASSERT_NE(dlg, 0);
    HWND edit = GetDlgItem(dlg, 107);
    const long before = locked_kb();
    SetWindowText(edit, "secret");
    EXPECT_GT(locked_kb(), before);
    SetWindowText(edit, "");
    EXPECT_EQ(locked_kb(), before) << "an empty field holds nothing";
    type("pw");
    pump(dlg);
    EXPECT_GT(locked_kb(), before);
    DestroyWindow(dlg);
    EXPECT_EQ(locked_kb(), before);
}

// A refused mlock changes nothing the field's user sees; a field that gets a
// mask later becomes a secret one, and its text moves out of the storage it
// had, which is wiped.
TEST_F(Edit, ATextBecomesSecretWithAMaskAndWorksUnlocked) {
    script().on_init = [](HWND dlg) { SetDlgItemText(dlg, 101, "42"); };
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    HWND edit = GetDlgItem(dlg, 101);
    const user::SecretText* t = user::edit_text(edit);
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->secret());
    watch_releases();
    kernel::inject_fault(kernel::Fault::PageLock);
    SendMessage(edit, EM_SETPASSWORDCHAR, '*', 0);
    EXPECT_TRUE(t->secret());
    EXPECT_FALSE(t->locked()) << "mlock was refused";
    EXPECT_EQ(text_of(edit), "42");
    EXPECT_EQ(released().count, 1);
    EXPECT_EQ(released().secret, 0) << "the plain storage it left";
    EXPECT_EQ(released().dirty, 0);
    SendMessage(edit, EM_SETPASSWORDCHAR, 0, 0);
    EXPECT_TRUE(t->secret()) << "shown again, it stays a secret";
    user::text_release_hook() = nullptr;
}
}  // namespace
}  // namespace dialog_test
