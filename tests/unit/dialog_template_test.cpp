// The dialog templates as the resource compiler emits them, read by the
// dialog manager's parser: every header field and every item of the four
// templates, and the parser's refusal of anything cut short.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/kernel_internal.h"
#include "user/dialog_internal.h"
#include "windows.h"

namespace {

// Checks user::parse_dialog_template from two sides: on the program's own dialog resources,
// compared with a table written out by hand, and on byte streams put together by Builder. Resource
// bytes come through resource_of, and the parser turns a pointer and a length into a DlgTemplate
// with its list of items. Where a test reads items, it first asserts that the parse succeeded and
// the item count is right, since the indexing after that depends on both.
constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;

// Rows of the table fill these fields by position, so a change of field order must be made in the
// table as well.
struct Item {
    uint16_t id;
    const char* cls;
    const char* text;
    int16_t x, y, cx, cy;
    uint32_t style;     // beyond WS_CHILD | WS_VISIBLE
};

struct Dialog {
    int id;
    // Compared whole, unlike an item's style: nothing is added to it, which is why 2003 spells out
    // WS_VISIBLE.
    uint32_t style;
    const char* title;
    const char* face;
    // Dialog units as stored in the template, not pixels.
    int16_t x, y, cx, cy;
    std::vector<Item> items;
};

// DS_SETFONT announces the point size and face name in the header; without it those fields are
// absent.
constexpr uint32_t kFrame = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;
constexpr uint32_t kPasswordEdit = ES_LEFT | ES_PASSWORD | WS_BORDER | WS_TABSTOP;

// Items are matched by index, so they must stand in template order. Ids could not serve as keys:
// 2003 has two items with id 0.
const Dialog kDialogs[] = {
    {2000, kFrame, "Change Password", "MS Sans Serif", 8, 16, 174, 79,
     {
         {100, "Static", "&Old Password:", 4, 3, 80, 14, SS_LEFT | WS_GROUP},
         {104, "Edit", "", 84, 3, 80, 14, kPasswordEdit},
         {101, "Static", "&New Password:", 4, 21, 80, 14, SS_LEFT | WS_GROUP},
         {105, "Edit", "", 84, 21, 80, 14, kPasswordEdit},
         {102, "Static", "&Retype New Password:", 4, 39, 80, 14, SS_LEFT | WS_GROUP},
         {106, "Edit", "", 84, 39, 80, 14, kPasswordEdit},
         {IDOK, "Button", "OK", 4, 59, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
         {109, "Button", "&Help", 64, 59, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
         {IDCANCEL, "Button", "Cancel", 124, 59, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
     }},
    {2001, kFrame, "<name of screensaver>", "MS Sans Serif", 250, 175, 170, 96,
     {
         {0xFFFF, "Static",
          "The screen saver you are using is password protected.  You must type in the screen saver "
          "password to turn off the screen saver.",
          31, 3, 140, 40, SS_LEFT | WS_GROUP},
         {103, "Static", "Password:", 31, 45, 40, 14, SS_LEFT | WS_GROUP},
         {107, "Edit", "", 71, 45, 80, 14, kPasswordEdit},
         {IDOK, "Button", "OK", 31, 66, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
         {IDCANCEL, "Button", "Cancel", 111, 66, 40, 14, BS_PUSHBUTTON | WS_TABSTOP},
         {108, "Static", "", 3, 3, 32, 32, SS_ICON},
     }},
    {2002, kFrame, "<name of screen saver>", "MS Sans Serif", 8, 16, 174, 79,
     {
         {108, "Static", "", 3, 3, 0, 0, SS_ICON},
         {0xFFFF, "Static", "Incorrect password;\n\nCheck your screen saver password and try again.", 40, 3, 130, 40,
          SS_LEFT | WS_GROUP},
         {IDOK, "Button", "OK", 70, 50, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
     }},
    {2003, kFrame | WS_VISIBLE, "Corvenna Saver", "Helv", 34, 32, 190, 84,
     {
         {0, "Static", "&Time interval:", 5, 6, 55, 8, SS_LEFT},
         {101, "Edit", "", 64, 4, 17, 12, ES_LEFT | WS_BORDER | WS_TABSTOP},
         {0, "Static", "ms", 85, 6, 12, 10, SS_LEFT},
         {IDOK, "Button", "OK", 116, 6, 67, 16, BS_DEFPUSHBUTTON | WS_GROUP | WS_TABSTOP},
         {IDCANCEL, "Button", "Cancel", 116, 25, 67, 16, BS_PUSHBUTTON | WS_TABSTOP},
         {0xFFFF, "Button", "Password Options", 5, 51, 179, 30, BS_GROUPBOX},
         {109, "Button", "&Set Password...", 109, 60, 66, 16, BS_PUSHBUTTON | WS_TABSTOP},
         {108, "Button", "&Password Protected", 9, 65, 78, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
     }},
};

// A failed lookup is recorded but does not stop the caller, because ASSERT macros need a function
// returning void.
kernel::ResourceData resource_of(int id) {
    kernel::ResourceData rd;
    EXPECT_TRUE(kernel::find_resource(kernel::task_instance(), RT_DIALOG, MAKEINTRESOURCE(id), rd)) << id;
    return rd;
}

TEST(DialogTemplate, EveryTemplateReadsAsTheTablesGiveIt) {
    for (const Dialog& d : kDialogs) {
        SCOPED_TRACE(d.id);
        kernel::ResourceData rd = resource_of(d.id);
        user::DlgTemplate t;
        ASSERT_TRUE(user::parse_dialog_template(rd.data, rd.size, t));
        EXPECT_EQ(t.style, d.style);
        EXPECT_EQ(t.exstyle, 0u);
        EXPECT_EQ(t.title, d.title);
        EXPECT_TRUE(t.has_font);
        // Not a table column, since all four dialogs share the value.
        EXPECT_EQ(t.point_size, 8);
        EXPECT_EQ(t.face, d.face);
        EXPECT_TRUE(t.menu.empty());
        EXPECT_TRUE(t.cls.empty());
        // Packing the rectangle into vectors makes one assertion show all four numbers when any
        // differs.
        EXPECT_EQ((std::vector<int16_t>{t.x, t.y, t.cx, t.cy}), (std::vector<int16_t>{d.x, d.y, d.cx, d.cy}));
        // Must stop the test on a mismatch, as the loop below indexes t.items by the table's
        // count.
        ASSERT_EQ(t.items.size(), d.items.size());
        for (std::size_t i = 0; i < d.items.size(); ++i) {
            SCOPED_TRACE(i);
            const Item& e = d.items[i];
            const user::DlgItemTemplate& it = t.items[i];
            EXPECT_EQ(it.id, e.id);
            EXPECT_EQ(it.cls, e.cls);
            EXPECT_EQ(it.text, e.text);
            // For the OK button of 2000 this is 0x50000000 | WS_TABSTOP | BS_DEFPUSHBUTTON, or
            // 0x50010001.
            EXPECT_EQ(it.style, kChild | e.style);
            EXPECT_EQ(it.exstyle, 0u);
            EXPECT_EQ((std::vector<int16_t>{it.x, it.y, it.cx, it.cy}), (std::vector<int16_t>{e.x, e.y, e.cx, e.cy}));
        }
    }
}

// Tries every length from 0 to one byte less than the whole. Only the length passed in shrinks;
// the buffer stays complete, so the outcome rests on the parser honouring that length.
TEST(DialogTemplate, AnyTemplateCutShortIsRefusedAndLeavesNothing) {
    for (const Dialog& d : kDialogs) {
        kernel::ResourceData rd = resource_of(d.id);
        // The last item ends with its extra-data count; everything before
        // that is needed.
        for (std::size_t n = 0; n < rd.size; ++n) {
            user::DlgTemplate t;
            // Old contents are planted so that a refusal which merely leaves the output untouched
            // fails the check below.
            t.title = "stale";
            t.items.resize(1);
            bool ok = user::parse_dialog_template(rd.data, n, t);
            if (ok) {
                // Only trailing padding may be missing.
                EXPECT_EQ(t.items.size(), d.items.size()) << d.id << " cut to " << n;
                continue;
            }
            EXPECT_TRUE(t.title.empty() && t.items.empty()) << d.id << " cut to " << n;
        }
    }
}

// Hand-built templates for what the script compiler does not emit here:
// ordinal names, a private class, items without a font, extra data and
// the extended layout.
struct Builder {
    std::vector<uint8_t> b;
    // Low byte first, as templates are stored: 0x1234 becomes 0x34, 0x12.
    void word(uint16_t w) { b.push_back(uint8_t(w)); b.push_back(uint8_t(w >> 8)); }
    void dword(uint32_t d) { word(uint16_t(d)); word(uint16_t(d >> 16)); }
    // Widens each character to 16 bits. The cast to uint8_t prevents sign extension where char is
    // signed: 0xE9 would otherwise become 0xFFE9. An empty string is just the zero word.
    void text(const char* s) { for (; *s; ++s) word(uint8_t(*s)); word(0); }
    // 0xFFFF in place of a string's first character says that a number follows instead of text.
    void ordinal(uint16_t n) { word(0xFFFF); word(n); }
    // Each item starts on a 4-byte boundary counted from the start of the template; an aligned
    // size gains nothing.
    void align() { while (b.size() % 4) b.push_back(0); }
};

TEST(DialogTemplate, OrdinalsPrivateClassesAndExtraDataAreRead) {
    Builder t;
    t.dword(WS_POPUP);          // no DS_SETFONT: no font fields
    t.dword(WS_EX_TOPMOST);
    // The item count, which must agree with the items appended below.
    t.word(2);
    t.word(1); t.word(2); t.word(30); t.word(40);
    t.ordinal(7);               // menu
    t.text("MyDialogClass");
    t.text("T\xe9tle");         // an 8-bit character survives
    // The header takes 62 bytes here, so two are added and the first item starts at 64.
    t.align();
    t.dword(WS_CHILD | SS_ICON); t.dword(0);
    // Position, size, then the id. 0xFFFF is an ordinary id here, not an ordinal mark.
    t.word(3); t.word(4); t.word(5); t.word(6); t.word(0xFFFF);
    t.ordinal(0x82);
    t.ordinal(100);             // an icon named by ordinal
    // The count is in bytes. The item ends at 95, so a reader must skip the three bytes and then
    // align to 96 to find the next one.
    t.word(3); t.b.push_back(9); t.b.push_back(9); t.b.push_back(9);   // extra data, skipped
    t.align();
    t.dword(WS_CHILD); t.dword(0);
    t.word(0); t.word(0); t.word(1); t.word(1); t.word(55);
    t.text("spinner");
    t.text("x");
    t.word(0);

    user::DlgTemplate d;
    ASSERT_TRUE(user::parse_dialog_template(t.b.data(), t.b.size(), d));
    EXPECT_EQ(d.exstyle, static_cast<uint32_t>(WS_EX_TOPMOST));
    EXPECT_FALSE(d.has_font);
    // Ordinals come back as text, a # and the decimal number; the icon's 100 below does likewise.
    EXPECT_EQ(d.menu, "#7");
    EXPECT_EQ(d.cls, "MyDialogClass");
    EXPECT_EQ(d.title, "T\xe9tle");
    ASSERT_EQ(d.items.size(), 2u);
    EXPECT_EQ(d.items[0].cls, "Static");
    EXPECT_EQ(d.items[0].text, "#100");
    EXPECT_EQ(d.items[0].id, 0xFFFF);
    EXPECT_EQ(d.items[1].cls, "spinner");
    EXPECT_EQ(d.items[1].id, 55);

    Builder ex;
    // Version 1 and then 0xFFFF mark the extended layout; read as a plain style they would be
    // 0xFFFF0001.
    ex.word(1);
    ex.word(0xFFFF);
    ex.dword(0);
    user::DlgTemplate e;
    EXPECT_FALSE(user::parse_dialog_template(ex.b.data(), ex.b.size(), e)) << "the extended layout is not read";
    // A null pointer is refused even when the length claims 100 bytes.
    EXPECT_FALSE(user::parse_dialog_template(nullptr, 100, e));
}

TEST(DialogTemplate, ClassAtomsNameThePredefinedClasses) {
    // 0x99 lies past the six predefined atoms, so it falls back to its decimal form, 153.
    const struct { uint16_t atom; const char* cls; } cases[] = {
        {0x80, "Button"}, {0x81, "Edit"}, {0x82, "Static"}, {0x83, "ListBox"}, {0x84, "ScrollBar"},
        {0x85, "ComboBox"}, {0x99, "#153"},
    };
    for (const auto& c : cases) {
        Builder t;
        t.dword(0); t.dword(0); t.word(1);
        for (int i = 0; i < 4; ++i) t.word(0);
        // No menu, the default dialog class and an empty title, one zero word each.
        t.word(0); t.word(0); t.word(0);
        // Adds nothing at present, since the header is 24 bytes, but keeps the item aligned if the
        // header changes.
        t.align();
        t.dword(WS_CHILD); t.dword(0);
        for (int i = 0; i < 5; ++i) t.word(0);
        t.ordinal(c.atom);
        // Empty text, followed by a zero count of extra data.
        t.word(0);
        t.word(0);
        user::DlgTemplate d;
        ASSERT_TRUE(user::parse_dialog_template(t.b.data(), t.b.size(), d));
        ASSERT_EQ(d.items.size(), 1u);
        EXPECT_EQ(d.items[0].cls, c.cls);
    }
}
}  // namespace
