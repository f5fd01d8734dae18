// How the controls look, pixel by pixel where it matters: the push
// buttons' 3-D frame (rounded black border, white highlight, grey shadow,
// the default button's double border, the pressed face), grey text when
// disabled, and the check box's cross.
#include "dialog_support.h"

namespace dialog_test {
namespace {

using Look = DialogTest;

// A pixel of a control.
COLORREF pixel(HWND h, int x, int y) {
    HDC hdc = GetDC(h);
    COLORREF c = GetPixel(hdc, x, y);
    ReleaseDC(h, hdc);
    return c;
}
bool is(HWND h, int x, int y, int colour) { return pixel(h, x, y) == GetSysColor(colour); }

int count_colour(HWND h, int colour) {
    RECT r;
    GetClientRect(h, &r);
    int n = 0;
    for (int y = 0; y < r.bottom; ++y)
        for (int x = 0; x < r.right; ++x) n += is(h, x, y, colour);
    return n;
}

TEST_F(Look, PushButtonsHaveTheThreeDimensionalFrame) {
    const int W = COLOR_WINDOW, F = COLOR_WINDOWFRAME, L = COLOR_BTNHIGHLIGHT, S = COLOR_BTNSHADOW, B = COLOR_BTNFACE;
    struct Probe { int x, y, colour; };   // negative x, y count from the right, bottom edge
    const struct {
        const char* name;
        int id;
        bool pressed;
        std::vector<Probe> probes;
    } cases[] = {
        {"the default button", IDOK, false,
         {{0, 0, W}, {1, 0, F}, {0, 1, F}, {1, 1, F}, {-1, -1, W}, {2, 5, L}, {5, 2, L}, {-3, 5, S}, {-4, 5, S}, {-5, 5, B}}},
        {"a push button", IDCANCEL, false,
         {{0, 0, W}, {1, 0, F}, {0, 5, F}, {1, 5, L}, {5, 1, L}, {-2, 5, S}, {-3, 5, S}, {-4, 5, B}, {5, -2, S}, {5, -3, S}}},
        {"a pressed push button", IDCANCEL, true,
         {{0, 0, W}, {0, 5, F}, {1, 5, S}, {5, 1, S}, {2, 5, B}, {-2, 5, B}, {5, -2, B}}},
    };
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    pump(dlg);      // the first paint
    SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, 101), TRUE);   // no button has the focus
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HWND b = GetDlgItem(dlg, c.id);
        SendMessage(b, BM_SETSTATE, c.pressed, 0);
        RECT r;
        GetClientRect(b, &r);
        for (const Probe& p : c.probes) {
            int x = p.x < 0 ? r.right + p.x : p.x, y = p.y < 0 ? r.bottom + p.y : p.y;
            EXPECT_EQ(pixel(b, x, y), GetSysColor(p.colour)) << "at " << x << "," << y;
        }
        SendMessage(b, BM_SETSTATE, FALSE, 0);
    }
}

TEST_F(Look, TheDefaultLookMovesWithDmSetDefId) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    pump(dlg);      // the first paint
    SendMessage(dlg, WM_NEXTDLGCTL, GetDlgItem(dlg, 101), TRUE);
    HWND ok = GetDlgItem(dlg, IDOK), cancel = GetDlgItem(dlg, IDCANCEL);
    EXPECT_TRUE(is(ok, 1, 5, COLOR_WINDOWFRAME));
    EXPECT_TRUE(is(cancel, 1, 5, COLOR_BTNHIGHLIGHT));
    SendMessage(dlg, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_TRUE(is(ok, 1, 5, COLOR_BTNHIGHLIGHT));
    EXPECT_TRUE(is(cancel, 1, 5, COLOR_WINDOWFRAME));
}

// Disabled, the text turns from black to grey (the frames stay).
TEST_F(Look, DisabledControlsShowGreyText) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    pump(dlg);      // the first paint
    for (int id : {109, 108, 0}) {
        SCOPED_TRACE(id);
        HWND c = GetDlgItem(dlg, id);
        int black = count_colour(c, COLOR_WINDOWTEXT), grey = count_colour(c, COLOR_GRAYTEXT);
        EnableWindow(c, FALSE);
        pump(dlg);
        EXPECT_LT(count_colour(c, COLOR_WINDOWTEXT), black - 10);
        EXPECT_GT(count_colour(c, COLOR_GRAYTEXT), grey + 10);
    }
}

TEST_F(Look, ACheckedBoxShowsACross) {
    HWND dlg = open(2003);
    ASSERT_NE(dlg, 0);
    pump(dlg);      // the first paint
    HWND box = GetDlgItem(dlg, 108);
    RECT r;
    GetClientRect(box, &r);
    int cy = r.bottom / 2;
    // The square is 12 pixels at the left edge, its centre at (5 or 6, cy).
    auto centre_ink = [&] {
        int n = 0;
        for (int x = 4; x <= 7; ++x) n += is(box, x, cy, COLOR_WINDOWTEXT) || is(box, x, cy - 1, COLOR_WINDOWTEXT);
        return n;
    };
    EXPECT_TRUE(is(box, 0, cy, COLOR_WINDOWFRAME)) << "the square's frame";
    EXPECT_EQ(centre_ink(), 0);
    CheckDlgButton(dlg, 108, 1);
    EXPECT_GT(centre_ink(), 0);
}
}  // namespace
}  // namespace dialog_test
