// User's handles: windows, menus, icons and cursors come from one typed
// table, so a handle of one kind, or a stale one, fails wherever another
// kind is expected, however many objects have been made before.
#include <functional>

#include "fixture.h"

namespace {
using namespace fixture;

class Handles : public Platform {
protected:
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("Rec"), 0);
    }
    HWND window() { return make("w", "Rec", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 200, 100); }
};

enum class Kind { Window, Menu, Icon, Cursor, Stale };

struct Producer {
    const char* name;
    Kind kind;
};
const Producer kProducers[] = {
    {"window", Kind::Window},
    {"menu", Kind::Menu},
    {"icon", Kind::Icon},
    {"destroyed menu", Kind::Stale},
    {"cursor", Kind::Cursor},
    {"destroyed window", Kind::Stale},
    {"destroyed icon", Kind::Stale},
};

// Each consumer says whether it accepted the handle.
struct Consumer {
    const char* name;
    Kind wants;
    bool (*accepts)(WORD h);
};
const Consumer kConsumers[] = {
    {"GetMenuItemCount", Kind::Menu, [](WORD h) { return GetMenuItemCount(h) != -1; }},
    {"DestroyIcon", Kind::Icon, [](WORD h) { return DestroyIcon(h) != FALSE; }},
    {"IsWindow", Kind::Window, [](WORD h) { return IsWindow(h) != FALSE; }},
    {"GetMenuState", Kind::Menu, [](WORD h) { return GetMenuState(h, SC_CLOSE, MF_BYCOMMAND) != static_cast<UINT>(-1); }},
};

const uint32_t kPixel = 0xFF102030;

TEST_F(Handles, EveryMismatchedPairOfProducerAndConsumerFails)
{
    for (const Producer& p : kProducers)
        for (const Consumer& c : kConsumers) {
            SCOPED_TRACE(std::string(p.name) + " -> " + c.name);
            HWND owner = window();
            ASSERT_NE(owner, 0);
            WORD h = 0;
            switch (p.kind) {
            case Kind::Window: h = owner; break;
            case Kind::Menu: h = GetSystemMenu(owner, FALSE); break;
            case Kind::Icon: h = user::icon_register(1, 1, &kPixel); break;
            case Kind::Cursor: h = LoadCursor(0, MAKEINTRESOURCE(IDC_CROSS)); break;
            case Kind::Stale:
                if (std::string(p.name) == "destroyed menu") {
                    h = GetSystemMenu(owner, FALSE);
                    ASSERT_GT(GetMenuItemCount(h), 0);
                    GetSystemMenu(owner, TRUE);
                } else if (std::string(p.name) == "destroyed window") {
                    h = make("gone", "Rec", WS_POPUP, 0, 0, 10, 10);
                    ASSERT_TRUE(IsWindow(h));
                    DestroyWindow(h);
                } else {
                    h = user::icon_register(1, 1, &kPixel);
                    ASSERT_TRUE(DestroyIcon(h));
                }
                break;
            }
            ASSERT_NE(h, 0);
            EXPECT_EQ(c.accepts(h), p.kind == c.wants) << "handle 0x" << std::hex << h;
            DestroyWindow(owner);
        }
}

// Icons made by the thousand never reach a handle that a live menu or
// window holds.
TEST_F(Handles, ManyIconsNeverTakeAMenusOrAWindowsHandle)
{
    HWND w = window();
    HMENU menu = GetSystemMenu(w, FALSE);
    ASSERT_GT(GetMenuItemCount(menu), 0);
    std::vector<HICON> icons;
    for (int i = 0; i < 6000; ++i) {
        HICON h = user::icon_register(1, 1, &kPixel);
        ASSERT_NE(h, 0) << i;
        ASSERT_NE(h, menu) << i;
        ASSERT_NE(h, w) << i;
        ASSERT_EQ(GetMenuItemCount(h), -1) << i;
        ASSERT_FALSE(IsWindow(h)) << i;
        icons.push_back(h);
    }
    EXPECT_EQ(GetMenuItemCount(menu), 9) << "the menu is untouched";
    EXPECT_FALSE(DestroyIcon(menu));
    EXPECT_FALSE(DestroyIcon(w));
    for (HICON h : icons)
        EXPECT_TRUE(DestroyIcon(h));
    for (HICON h : icons)
        EXPECT_FALSE(DestroyIcon(h)) << "stale";
}

// A freed handle is not handed out again at once: the next objects take
// handles further round the table.
TEST_F(Handles, AFreedHandleStaysStale)
{
    HWND w = window();
    HMENU first = GetSystemMenu(w, FALSE);
    GetSystemMenu(w, TRUE);
    for (int i = 0; i < 50; ++i) {
        HMENU again = GetSystemMenu(w, FALSE);
        EXPECT_NE(again, first) << i;
        GetSystemMenu(w, TRUE);
    }
    EXPECT_EQ(GetMenuItemCount(first), -1);
}

// Cursors are handles of their own kind too: LoadCursor gives one handle
// per stock cursor, which no other kind accepts.
TEST_F(Handles, StockCursorsAreTheirOwnKind)
{
    HCURSOR arrow = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
    HCURSOR beam = LoadCursor(0, MAKEINTRESOURCE(IDC_IBEAM));
    ASSERT_NE(arrow, 0);
    ASSERT_NE(beam, 0);
    EXPECT_NE(arrow, beam);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW)), arrow);
    EXPECT_EQ(user::cursor_shape(beam), display::Cursor::IBeam);
    EXPECT_FALSE(IsWindow(arrow));
    EXPECT_EQ(GetMenuItemCount(arrow), -1);
    EXPECT_FALSE(DestroyIcon(arrow));
    user::IconImage img;
    EXPECT_FALSE(user::icon_get(arrow, img));
    // A handle of another kind names no cursor: it shows as the arrow.
    HWND w = window();
    EXPECT_EQ(user::cursor_shape(w), display::Cursor::Arrow);
}
}  // namespace
