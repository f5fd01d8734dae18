// The system menu: a window's own copy and going back to the standard one,
// item states, and choosing from the popup with keys and the mouse.
#include "fixture.h"

namespace {
using namespace fixture;

// Tests here share a recorder whose answer function claims WM_SYSCOMMAND, so a chosen SC_CLOSE
// lands in the log while the window lives on until the test destroys it. SC_KEYMENU and
// SC_MOUSEMENU are let through, because their default handling is what opens the popup.
class SysMenu : public Platform {
protected:
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("Rec", 0, 0, GetStockObject(WHITE_BRUSH)), 0);
        // Commands are recorded but not carried out, except those that open the menu.
        answer() = [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
            // The low four bits of a WM_SYSCOMMAND wParam belong to the system, so they are masked
            // off before comparing: a mouse opening may arrive as 0xF093, and 0xF093 & 0xFFF0 is
            // 0xF090, SC_MOUSEMENU.
            r = 0;
            return m == WM_SYSCOMMAND && (wp & 0xFFF0) != SC_KEYMENU && (wp & 0xFFF0) != SC_MOUSEMENU;
        };
    }
    // The mouse test's click points are screen coordinates worked out from this fixed position, so
    // moving the window means changing them as well.
    HWND window(DWORD ex)
    {
        return make("w", "Rec", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 100, 100, 300, 200, 0, ex);
    }
    // Gives the choices in the order they were made, leaving out the commands that merely opened
    // the menu. The ids are kept unmasked, so a stray low bit in a choice would fail the
    // comparison.
    std::vector<UINT> commands()
    {
        std::vector<UINT> out;
        for (const Rec& r : only({WM_SYSCOMMAND}))
            if ((r.wp & 0xFFF0) != SC_KEYMENU && (r.wp & 0xFFF0) != SC_MOUSEMENU)
                out.push_back(r.wp);
        return out;
    }
};

TEST_F(SysMenu, TheStandardMenusHoldTheirItems)
{
    // A 0 in the list is a separator, which still takes up a position: the plain window's menu
    // counts nine items, with SC_CLOSE at index 6.
    const struct { DWORD ex; std::vector<UINT> ids; } cases[] = {
        {0, {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE, 0, SC_TASKLIST}},
        {WS_EX_DLGMODALFRAME, {SC_MOVE, SC_CLOSE}},
    };
    for (const auto& c : cases) {
        HWND w = window(c.ex);
        HMENU m = GetSystemMenu(w, FALSE);
        ASSERT_NE(m, 0);
        ASSERT_EQ(GetMenuItemCount(m), static_cast<int>(c.ids.size()));
        for (size_t i = 0; i < c.ids.size(); ++i)
            EXPECT_EQ(GetMenuItemID(m, static_cast<int>(i)), c.ids[i]) << i;
        // The index one past the last item must give -1, not the 0 of a separator.
        EXPECT_EQ(GetMenuItemID(m, static_cast<int>(c.ids.size())), static_cast<UINT>(-1));
        // This also fails if the item is missing, since -1 masked with the two bits is 3, not 0.
        EXPECT_EQ(GetMenuState(m, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u);
        DestroyWindow(w);
    }
}

TEST_F(SysMenu, AWindowChangesItsOwnCopyAndRevertingDropsIt)
{
    HWND w = window(WS_EX_DLGMODALFRAME);
    HMENU copy = GetSystemMenu(w, FALSE);
    EXPECT_EQ(GetSystemMenu(w, FALSE), copy) << "the same copy every time";
    // The rows run in order on one copy, and each `previous` depends on the rows before it. Row
    // one leaves SC_CLOSE disabled and greyed, so row two gets both bits back and leaves just
    // MF_GRAYED. Row three addresses position 0, SC_MOVE, which is still enabled. The last two
    // name an unknown id and a position beyond the two items.
    const struct { UINT id; UINT how; BOOL previous; UINT state; } steps[] = {
        {SC_CLOSE, MF_BYCOMMAND | MF_DISABLED | MF_GRAYED, MF_ENABLED, MF_DISABLED | MF_GRAYED},
        {SC_CLOSE, MF_BYCOMMAND | MF_GRAYED, MF_DISABLED | MF_GRAYED, MF_GRAYED},
        {0, MF_BYPOSITION | MF_DISABLED, MF_ENABLED, MF_DISABLED},
        {0x1234, MF_BYCOMMAND | MF_GRAYED, -1, static_cast<UINT>(-1)},
        {7, MF_BYPOSITION | MF_GRAYED, -1, static_cast<UINT>(-1)},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(EnableMenuItem(copy, s.id, s.how), s.previous) << s.id;
        UINT state = GetMenuState(copy, s.id, s.how & MF_BYPOSITION);
        // The -1 of a missing item is compared whole; masked, it would look like an item both
        // disabled and greyed.
        EXPECT_EQ(state == static_cast<UINT>(-1) ? state : state & (MF_GRAYED | MF_DISABLED), s.state) << s.id;
    }
    EXPECT_EQ(GetSystemMenu(w, TRUE), 0);
    EXPECT_EQ(GetMenuItemCount(copy), -1) << "the copy is gone";
    EXPECT_EQ(EnableMenuItem(copy, SC_CLOSE, MF_GRAYED), -1);
    HMENU fresh = GetSystemMenu(w, FALSE);
    EXPECT_EQ(GetMenuState(fresh, SC_CLOSE, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED), 0u) << "the standard items";
    EXPECT_EQ(GetSystemMenu(0x7777, FALSE), 0);
}

TEST_F(SysMenu, AltSpaceOpensThePopupAndKeysChoose)
{
    const struct {
        bool gray_close;
        std::vector<uint16_t> keys;
        std::vector<UINT> chosen;
    } cases[] = {
        {false, {VK_RETURN}, {SC_MOVE}},
        {false, {VK_DOWN, VK_RETURN}, {SC_CLOSE}},
        {false, {VK_UP, VK_RETURN}, {SC_CLOSE}},            // round from the top
        {false, {'C'}, {SC_CLOSE}},
        {false, {'M'}, {SC_MOVE}},
        {false, {VK_ESCAPE}, {}},
        {true, {'C', VK_ESCAPE}, {}},                       // greyed: no choice
        {true, {VK_DOWN, VK_RETURN, VK_ESCAPE}, {}},
    };
    // The hook is a lambda without captures, as a plain function pointer requires, so it can reach
    // the list only if that is static.
    static std::vector<int> filter_codes;
    HOOKPROC filter = [](int code, WPARAM, LPARAM) -> LRESULT {
        filter_codes.push_back(code);
        return 0;
    };
    SetWindowsHook(WH_MSGFILTER, reinterpret_cast<FARPROC>(filter));
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case with " << c.keys.size() << " keys, gray " << c.gray_close);
        HWND w = window(WS_EX_DLGMODALFRAME);
        // Greying touches this window's copy alone, so the next case's new window starts from the
        // standard items again.
        if (c.gray_close)
            EnableMenuItem(GetSystemMenu(w, FALSE), SC_CLOSE, MF_GRAYED);
        // Messages from creating the window are drained and dropped first, so the checks see only
        // what the keys cause.
        pump();
        log().clear();
        filter_codes.clear();
        key_down(VK_MENU);
        key(VK_SPACE);
        key_up(VK_MENU);
        for (uint16_t k : c.keys)
            key(k);
        key(VK_ESCAPE);     // a menu left open would wait for input for ever
        pump();
        EXPECT_EQ(commands(), c.chosen);
        EXPECT_FALSE(filter_codes.empty());
        for (int code : filter_codes)
            EXPECT_EQ(code, MSGF_MENU);
        // Exactly one opening per case: the extra Escape sent after the menu has closed must not
        // open it again.
        EXPECT_TRUE(same(only({WM_INITMENU}), {{"w", WM_INITMENU}}));
        DestroyWindow(w);
    }
}

TEST_F(SysMenu, TheMouseOpensChoosesAndCancels)
{
    // The box is at the caption's left; the popup opens below it.
    const struct { std::vector<POINT> clicks; std::vector<UINT> chosen; } cases[] = {
        {{{110, 110}, {120, 128 + 18 + 9}}, {SC_CLOSE}},      // the second item
        {{{110, 110}, {500, 400}}, {}},                       // outside: cancelled
    };
    for (const auto& c : cases) {
        HWND w = window(WS_EX_DLGMODALFRAME);
        pump();
        log().clear();
        for (POINT p : c.clicks) {
            display::headless_advance(1000);     // the loop must find every event queued
            move_to(p.x, p.y);
            click(p.x, p.y);
        }
        // A single pump serves both clicks: the first opens the popup, whose own loop then takes
        // the second from the queue.
        pump();
        EXPECT_EQ(commands(), c.chosen);
        DestroyWindow(w);
    }
}
}  // namespace

namespace {
using namespace fixture;

// The run without greying is the control: it shows that Alt+F4 does produce SC_CLOSE here, so the
// empty list in the other run can be put down to the greyed item.
TEST_F(SysMenu, AGreyedCloseTurnsOffAltF4)
{
    for (bool gray : {false, true}) {
        HWND w = window(WS_EX_DLGMODALFRAME);
        if (gray)
            EnableMenuItem(GetSystemMenu(w, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
        pump();
        log().clear();
        key_down(VK_MENU);
        key(VK_F4);
        key_up(VK_MENU);
        pump();
        EXPECT_EQ(commands(), gray ? std::vector<UINT>{} : std::vector<UINT>{SC_CLOSE}) << gray;
        DestroyWindow(w);
    }
}
}  // namespace
