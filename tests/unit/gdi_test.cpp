// Device contexts, objects, palettes, drawing and the screen surface.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "kernel/inject.h"
#include "windows.h"

namespace {

// Expected values further down follow from this size: the "clipped" damage case cuts {60, 40, 90,
// 90} to {60, 40, 64, 48}, and px() uses kW as the row length.
constexpr int kW = 64, kH = 48;

// Indexes the view as rows of exactly kW pixels with no bounds check, so x and y must lie on the
// screen: x = -1 would read the end of the row above. A screen with a longer stride has to be read
// through its own memory, as ScreenOverGivenMemory does.
uint32_t px(int x, int y) { return gdi::screen().view()[static_cast<std::size_t>(y * kW + x)]; }
void clear_screen(uint32_t c = 0) {
    // These stores go straight to the pixels, past the surface's own bookkeeping.
    std::fill(gdi::screen().view().begin(), gdi::screen().view().end(), c);
    // Solid fills leave out pixels the surface believes already hold the colour. After a raw store
    // that belief may be wrong, so it has to be dropped here, or a later fill could skip pixels
    // that need painting.
    gdi::screen().forget();
}

// A window DC covering the screen (or `vis`) with its origin at `org`.
HDC open_dc(POINT org = {0, 0}, HRGN vis = 0) {
    // The DC takes ownership of the visible region, so a caller passes in `vis` and must not
    // delete it. The region is in screen coordinates and is not shifted by `org`, unlike clip
    // regions and drawing coordinates, which are relative to the origin.
    return gdi::dc_open(0, org, vis ? vis : gdi::make_rect_region(0, 0, kW, kH));
}

// A rectangle argument written in place: FillRect(dc, Rc{{0, 0, 4, 4}}, brush).
struct Rc {
    RECT r;
    // The pointer leads into the temporary Rc itself, which lives until the end of the full
    // expression. That suffices for a call that reads the rectangle before it returns, but the
    // pointer must not be stored.
    operator const RECT*() const { return &r; }
};

class Gdi : public testing::Test {
protected:
    // Each test starts on a fresh screen. Handles are not counted from zero, though: tests that
    // look for leaks take live_objects() at their start and compare with that.
    void SetUp() override { gdi::init_screen(kW, kH); }
};

// Pixels are 0x00RRGGBB, while a COLORREF keeps red in its low byte: RGB(255, 0, 0) is the number
// 0x0000FF, yet it paints 0xFF0000. Compare px() with these constants and API return values with
// RGB().
const uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// ---- device contexts ----

TEST_F(Gdi, AttributesAreFreshOnEveryOpen) {
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(4, 5, 6));
    LOGPALETTE lp{0x300, 1, {{9, 9, 9, 0}}};
    HPALETTE pal = CreatePalette(&lp);
    HRGN clip = CreateRectRgn(1, 1, 2, 2);
    // The setters return the value they replace, so each expectation reads a default while
    // changing it. The second round is the real check: anything the first DC left behind would
    // come back as an old value.
    for (int round = 0; round < 2; ++round) {
        HDC dc = open_dc();
        EXPECT_EQ(SelectObject(dc, brush), GetStockObject(WHITE_BRUSH));
        EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
        EXPECT_EQ(SelectPalette(dc, pal, FALSE), GetStockObject(DEFAULT_PALETTE));
        EXPECT_EQ(SetTextColor(dc, RGB(7, 7, 7)), RGB(0, 0, 0));
        EXPECT_EQ(SetBkColor(dc, RGB(8, 8, 8)), RGB(255, 255, 255));
        EXPECT_EQ(SetBkMode(dc, TRANSPARENT), OPAQUE);
        EXPECT_EQ(SetROP2(dc, R2_XORPEN), R2_COPYPEN);
        // MoveTo returns the previous position packed into a DWORD, so 0 means the pen started at
        // (0, 0).
        EXPECT_EQ(MoveTo(dc, 5, 6), 0u);
        RECT box;
        EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
        const RECT all{0, 0, kW, kH};
        EXPECT_TRUE(EqualRect(&box, &all));
        EXPECT_EQ(gdi::dc_text_attrs(dc).font, GetStockObject(SYSTEM_FONT));
        // Selected last, after the clip box was read, so that the DC is closed with a narrowed
        // clip. The next round must still see the whole screen.
        SelectObject(dc, clip);
        gdi::dc_close(dc);
    }
    // Closing a DC does not delete what was selected into it; the objects still belong to the
    // test, and each delete must succeed.
    for (HGDIOBJ h : {brush, pen, pal, clip}) EXPECT_TRUE(DeleteObject(h));
}

// Brushes and pens hand back the handle they replace, regions hand back a complexity code, and
// whatever cannot be selected gives 0.
TEST_F(Gdi, SelectObjectReturns) {
    HDC dc = open_dc();
    HBRUSH b1 = CreateSolidBrush(RGB(1, 0, 0)), b2 = CreateSolidBrush(RGB(2, 0, 0));
    HPEN p1 = CreatePen(PS_SOLID, 1, 0);
    HRGN rect = CreateRectRgn(0, 0, 5, 5), ell = CreateEllipticRgn(0, 0, 9, 9), none = CreateRectRgn(0, 0, 0, 0);
    LOGPALETTE lp{0x300, 1, {{1, 1, 1, 0}}};
    HPALETTE pal = CreatePalette(&lp);
    // Deleted at once, to have a handle that was valid and no longer is.
    HBRUSH stale = CreateSolidBrush(0);
    DeleteObject(stale);
    // The rows run in order on one DC and depend on each other: b2 expects b1 because the row
    // before selected it, and NULL_PEN expects p1 for the same reason. Inserting or moving a row
    // changes what its successors must return.
    struct Case {
        HDC dc;
        HGDIOBJ obj;
        HGDIOBJ want;
    } cases[] = {
        {dc, b1, GetStockObject(WHITE_BRUSH)},
        {dc, b2, b1},
        {dc, GetStockObject(BLACK_BRUSH), b2},
        {dc, p1, GetStockObject(BLACK_PEN)},
        {dc, GetStockObject(NULL_PEN), p1},
        {dc, rect, SIMPLEREGION},
        {dc, ell, COMPLEXREGION},
        {dc, none, NULLREGION},
        {dc, pal, 0},          // palettes only through SelectPalette
        {dc, dc, 0},
        {dc, stale, 0},
        {dc, 0, 0},
        {b1, b2, 0},           // not a DC
        {0, b2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SelectObject(c.dc, c.obj), c.want) << "object " << c.obj;
    // A brush is refused here and must leave the palette alone, which the next line confirms by
    // getting the default palette back.
    EXPECT_EQ(SelectPalette(dc, b1, FALSE), 0);
    EXPECT_EQ(SelectPalette(dc, pal, TRUE), GetStockObject(DEFAULT_PALETTE));
    // Selecting the default palette again returns pal, so the earlier selection took effect
    // although it was made with the background flag TRUE.
    EXPECT_EQ(SelectPalette(dc, GetStockObject(DEFAULT_PALETTE), FALSE), pal);
    gdi::dc_close(dc);
    for (HGDIOBJ h : {b1, b2, p1, rect, ell, none, pal}) DeleteObject(h);
}

// Selecting a region clips to a copy of it; SelectClipRgn(dc, 0) lifts
// the clipping again.
TEST_F(Gdi, RegionSelectionClipsToACopy) {
    HDC dc = open_dc();
    HRGN r = CreateRectRgn(2, 2, 6, 5);
    EXPECT_EQ(SelectObject(dc, r), SIMPLEREGION);
    DeleteObject(r);                                // the DC keeps its copy
    FillRect(dc, Rc{{0, 0, kW, kH}}, GetStockObject(WHITE_BRUSH));
    // The white fill asked for the whole screen, so the lit pixels show the clip itself: columns 2
    // to 5 and rows 2 to 4, with right and bottom left out.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(px(x, y), (x >= 2 && x < 6 && y >= 2 && y < 5) ? kWhite : 0u) << x << "," << y;
    RECT box;
    EXPECT_EQ(GetClipBox(dc, &box), SIMPLEREGION);
    const RECT want{2, 2, 6, 5};
    EXPECT_TRUE(EqualRect(&box, &want));
    EXPECT_EQ(SelectClipRgn(dc, 0), SIMPLEREGION);
    FillRect(dc, Rc{{0, 0, kW, kH}}, GetStockObject(GRAY_BRUSH));
    EXPECT_EQ(px(0, 0), 0x808080u);
    EXPECT_EQ(px(kW - 1, kH - 1), 0x808080u);
    // Clip rectangles narrow the clip, exclusions cut holes.
    EXPECT_EQ(IntersectClipRect(dc, 10, 10, 20, 20), SIMPLEREGION);
    EXPECT_EQ(ExcludeClipRect(dc, 12, 12, 14, 14), COMPLEXREGION);
    // The black fill now traces the clip on the grey ground: 10 to 19 both ways is painted, the
    // hole at 12 to 13 stays grey, and columns 9 and 20 lie just outside.
    FillRect(dc, Rc{{0, 0, kW, kH}}, GetStockObject(BLACK_BRUSH));
    EXPECT_EQ(px(9, 10), 0x808080u);
    EXPECT_EQ(px(10, 10), 0u);
    EXPECT_EQ(px(12, 12), 0x808080u);
    EXPECT_EQ(px(19, 19), 0u);
    EXPECT_EQ(px(20, 19), 0x808080u);
    // A number that is no region handle is reported as ERROR.
    EXPECT_EQ(SelectClipRgn(dc, 12345), ERROR);
    gdi::dc_close(dc);
}

// Fills land exactly on region & clip & visible region & screen, whatever
// the origin (seeded random cases against a per-pixel model).
TEST_F(Gdi, PaintingIsClippedToClipAndVisible) {
    // Taken before anything is made, so a region leaked in one of the 120 rounds shows in the
    // count at the end.
    const int base = gdi::live_objects();
    std::mt19937 rng(424242);
    // Both bounds are inclusive. The seed fixes the generator, but the standard leaves open how
    // the distribution maps its numbers and in which order function arguments are evaluated, so
    // another toolchain may draw other cases.
    auto c = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // The clip is left out when iter is a multiple of 3, and FillRect is used when iter is even.
    // Together that gives 40 clipped and 20 unclipped rounds for each of the two calls.
    for (int iter = 0; iter < 120; ++iter) {
        clear_screen();
        const POINT org{static_cast<int16_t>(c(-10, 30)), static_cast<int16_t>(c(-10, 20))};
        HRGN vis = CreateEllipticRgn(c(-20, 40), c(-20, 30), c(20, 90), c(20, 70));
        HRGN hole = CreateRectRgn(c(0, 50), c(0, 40), c(0, 64), c(0, 48));
        CombineRgn(vis, vis, hole, RGN_DIFF);
        // The model needs its own copy of the visible region, because the DC takes the original
        // and it must not be used afterwards.
        HRGN vis_model = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(vis_model, vis, 0, RGN_COPY);
        HDC dc = open_dc(org, vis);                 // the DC takes vis
        const bool with_clip = iter % 3 != 0;
        HRGN clip = CreateRectRgn(c(-10, 40), c(-10, 30), c(-10, 60), c(-10, 50));
        if (with_clip) SelectObject(dc, clip);
        HRGN shape = CreateEllipticRgn(c(-20, 50), c(-20, 40), c(-20, 70), c(-20, 60));
        HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
        const bool use_fillrect = iter % 2 == 0;
        // Left can exceed right, and top can exceed bottom. Such a rectangle must paint nothing,
        // which is also what the half-open comparison in the model gives.
        const RECT rc{static_cast<int16_t>(c(-20, 50)), static_cast<int16_t>(c(-20, 40)), static_cast<int16_t>(c(-20, 70)),
                      static_cast<int16_t>(c(-20, 60))};
        if (use_fillrect) FillRect(dc, &rc, brush);
        else FillRgn(dc, shape, brush);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // The origin is subtracted because shape, rectangle and clip are in DC
                // coordinates: with an origin of (10, 5), screen pixel (12, 9) is tested as (2,
                // 4).
                const int lx = x - org.x, ly = y - org.y;
                const bool in_shape = use_fillrect ? (lx >= rc.left && lx < rc.right && ly >= rc.top && ly < rc.bottom)
                                                   : PtInRegion(shape, lx, ly) != 0;
                // The two coordinate systems meet here: the visible region is tested with the
                // screen position, the shape and the clip with the DC position.
                const bool want = in_shape && PtInRegion(vis_model, x, y) && (!with_clip || PtInRegion(clip, lx, ly));
                ASSERT_EQ(px(x, y), want ? kBlue : 0u) << "iteration " << iter << " at " << x << "," << y;
            }
        // This also frees the visible region, which is why `vis` is absent from the list of
        // deletes below.
        gdi::dc_close(dc);
        for (HGDIOBJ h : {hole, vis_model, clip, shape, brush}) DeleteObject(h);
    }
    EXPECT_EQ(gdi::live_objects(), base);
}

// Level 1 holds the defaults; level 2 holds the brush, colour 1 and the 4 by 4 clip; level 3
// differs from level 2 in the text colour. Restoring a level brings back its state and discards it
// along with those above.
TEST_F(Gdi, SaveAndRestore) {
    HDC dc = open_dc();
    HBRUSH b = CreateSolidBrush(RGB(9, 9, 9));
    EXPECT_EQ(SaveDC(dc), 1);
    SelectObject(dc, b);
    SetTextColor(dc, RGB(1, 1, 1));
    IntersectClipRect(dc, 0, 0, 4, 4);
    EXPECT_EQ(SaveDC(dc), 2);
    SetTextColor(dc, RGB(2, 2, 2));
    EXPECT_EQ(SaveDC(dc), 3);
    // Three levels exist, so 4 is out of range, and 0 names no level. A refused restore must leave
    // the stack as it is, since the restores that follow count on all three.
    EXPECT_FALSE(RestoreDC(dc, 4));
    EXPECT_FALSE(RestoreDC(dc, 0));
    EXPECT_TRUE(RestoreDC(dc, -1));                     // back to level 3's state
    EXPECT_EQ(GetTextColor(dc), RGB(2, 2, 2));
    // Level 3 is used up by now, so this takes the top of the stack by its number. Colour and clip
    // both return to what they were at the second save.
    EXPECT_TRUE(RestoreDC(dc, 2));
    EXPECT_EQ(GetTextColor(dc), RGB(1, 1, 1));
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, 4);
    EXPECT_TRUE(RestoreDC(dc, 1));
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    // The return value is the check: the brush selected after the first save is gone and the stock
    // one is back.
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_BRUSH)), GetStockObject(WHITE_BRUSH));
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, kW);
    // The stack is empty after level 1 was restored, so a relative restore has nothing to take.
    EXPECT_FALSE(RestoreDC(dc, -1));
    gdi::dc_close(dc);
    DeleteObject(b);
}

// A new memory DC draws on a surface of a single pixel. Position (0, 0) can be set and read,
// anything beyond gives CLR_INVALID, and HORZRES reports the width of that surface, not of the
// screen.
TEST_F(Gdi, MemoryDCHasOnePixel) {
    const int base = gdi::live_objects();
    HDC mem = CreateCompatibleDC(0);
    ASSERT_NE(mem, 0);
    EXPECT_EQ(SetPixel(mem, 0, 0, RGB(10, 20, 30)), RGB(10, 20, 30));
    EXPECT_EQ(GetPixel(mem, 0, 0), RGB(10, 20, 30));
    EXPECT_EQ(SetPixel(mem, 1, 0, RGB(1, 1, 1)), CLR_INVALID);
    EXPECT_EQ(GetPixel(mem, 0, 1), CLR_INVALID);
    EXPECT_EQ(GetDeviceCaps(mem, HORZRES), 1);
    HDC win = open_dc();
    EXPECT_EQ(GetDeviceCaps(win, HORZRES), kW);
    EXPECT_FALSE(DeleteDC(win));                 // window DCs are released, not deleted
    EXPECT_TRUE(DeleteDC(mem));
    // The handle is stale after the first delete: deleting it again fails, and reading through it
    // gives CLR_INVALID.
    EXPECT_FALSE(DeleteDC(mem));
    EXPECT_EQ(GetPixel(mem, 0, 0), CLR_INVALID);
    gdi::dc_close(win);
    EXPECT_EQ(gdi::dc_owner(win), 0);
    // DCs count as live objects too, so both must be gone by now.
    EXPECT_EQ(gdi::live_objects(), base);
}

// ---- objects ----

TEST_F(Gdi, LiveObjectsCountWhatIsNotStock) {
    const int base = gdi::live_objects();
    // Relies on the stock object numbers running from WHITE_BRUSH to DEFAULT_PALETTE. Fetching
    // stock objects must not raise the count.
    for (int i = WHITE_BRUSH; i <= DEFAULT_PALETTE; ++i) GetStockObject(i);
    EXPECT_EQ(gdi::live_objects(), base);
    LOGPALETTE lp{0x300, 1, {{0, 0, 0, 0}}};
    // The order matters to the code below: entries 0 to 3 go through DeleteObject, 4 is a window
    // DC for dc_close and 5 a memory DC for DeleteDC.
    std::vector<HGDIOBJ> made = {CreateRectRgn(0, 0, 1, 1), CreateSolidBrush(0), CreatePen(PS_DOT, 1, 0),
                                 CreatePalette(&lp), open_dc(), CreateCompatibleDC(0)};
    // Six handles, six counted: the visible region that open_dc makes belongs to its DC and does
    // not count separately.
    EXPECT_EQ(gdi::live_objects(), base + 6);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(DeleteObject(made[i]));
    EXPECT_FALSE(DeleteObject(made[4]));         // DCs are not objects to delete
    gdi::dc_close(made[4]);
    DeleteDC(made[5]);
    EXPECT_EQ(gdi::live_objects(), base);
    // Stale and stock handles.
    EXPECT_FALSE(DeleteObject(made[0]));
    EXPECT_FALSE(DeleteObject(0));
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));   // ignored
    // With no buffer GetObject returns the size it would need. That it still answers shows the
    // stock brush survived the delete above.
    EXPECT_EQ(GetObject(GetStockObject(BLACK_BRUSH), 0, nullptr), static_cast<int>(sizeof(LOGBRUSH)));
    // A new object never reuses a just-deleted handle.
    HRGN next = CreateRectRgn(0, 0, 1, 1);
    EXPECT_NE(next, made[0]);
    DeleteObject(next);
}

TEST_F(Gdi, DeletingASelectedObjectFallsBackToStock) {
    clear_screen();
    HDC dc = open_dc();
    HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
    HPEN p = CreatePen(PS_SOLID, 1, RGB(0, 255, 0));
    SelectObject(dc, b);
    SelectObject(dc, p);
    // Saved while both objects are selected, so their handles sit in the current state and in the
    // saved one. Deleting them has to reach both.
    SaveDC(dc);
    EXPECT_TRUE(DeleteObject(b));
    EXPECT_TRUE(DeleteObject(p));
    HRGN r = CreateRectRgn(0, 0, 3, 3);
    EXPECT_TRUE(PaintRgn(dc, r));
    // White comes from the stock brush that took the place of the deleted red one.
    EXPECT_EQ(px(1, 1), kWhite);
    MoveTo(dc, 0, 5);
    LineTo(dc, 4, 5);
    EXPECT_EQ(px(1, 5), 0u);                       // stock black pen
    EXPECT_TRUE(RestoreDC(dc, -1));                // the saved state forgot them too
    EXPECT_EQ(SelectObject(dc, GetStockObject(GRAY_BRUSH)), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_PEN)), GetStockObject(BLACK_PEN));
    gdi::dc_close(dc);
    DeleteObject(r);
}

TEST_F(Gdi, GetObjectDescribes) {
    HBRUSH b = CreateSolidBrush(RGB(1, 2, 3));
    HPEN p = CreatePen(PS_SOLID, 3, RGB(4, 5, 6));
    LOGPALETTE lp{0x300, 1, {{0, 0, 0, 0}}};
    HPALETTE pal = CreatePalette(&lp);
    LOGBRUSH lb{};
    // The result is the number of bytes written, and that differs by kind of object: a whole
    // LOGBRUSH or LOGPEN here, two bytes for a palette.
    EXPECT_EQ(GetObject(b, sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, BS_SOLID);
    EXPECT_EQ(lb.lbColor, RGB(1, 2, 3));
    LOGPEN lpen{};
    EXPECT_EQ(GetObject(p, sizeof lpen, &lpen), static_cast<int>(sizeof lpen));
    // A pen's width is carried in the x member of a POINT.
    EXPECT_EQ(lpen.lopnWidth.x, 3);
    EXPECT_EQ(lpen.lopnColor, RGB(4, 5, 6));
    WORD n = 0;
    // For a palette GetObject gives just the number of entries, as a WORD, not the entries
    // themselves.
    EXPECT_EQ(GetObject(pal, sizeof n, &n), 2);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(GetObject(GetStockObject(NULL_BRUSH), sizeof lb, &lb), static_cast<int>(sizeof lb));
    EXPECT_EQ(lb.lbStyle, BS_NULL);
    HRGN r = CreateRectRgn(0, 0, 1, 1);
    // Regions have no description to copy, so the call returns 0 although the handle is valid.
    EXPECT_EQ(GetObject(r, sizeof lb, &lb), 0);
    for (HGDIOBJ h : {b, p, pal, r}) DeleteObject(h);
}

// ---- palettes and colours ----

struct ColorCase {
    // Can be a plain RGB value, a PALETTEINDEX or a PALETTERGB; the high byte tells them apart.
    COLORREF ref;
    bool with_palette;    // the saver's five reds selected, else the default palette
    uint32_t want;        // 0x00RRGGBB
};

TEST_F(Gdi, ColorReferencesResolveThroughTheSelectedPalette) {
    // Entry 3 of the reds has red 180, which is 0xB4, hence 0xB40000. Indexes 5 and 999 lie past
    // the five entries, and 20 lies past the default palette; these come out black. RGB and
    // PALETTERGB values keep their exact colour whichever palette is selected.
    const ColorCase cases[] = {
        {PALETTEINDEX(0), true, 0x000000},  {PALETTEINDEX(3), true, 0xB40000},   {PALETTEINDEX(4), true, 0xF00000},
        {PALETTEINDEX(5), true, 0x000000},  {PALETTEINDEX(999), true, 0x000000}, {PALETTEINDEX(13), false, 0xFF0000},
        {PALETTEINDEX(7), false, 0xC0C0C0}, {PALETTEINDEX(20), false, 0x000000}, {RGB(1, 2, 3), true, 0x010203},
        {PALETTERGB(4, 5, 6), true, 0x040506}, {PALETTERGB(240, 0, 0), false, 0xF00000},
    };
    // LOGPALETTE declares room for one entry, so this spells out the same layout with five:
    // version, count, then the entries without a gap. The cast below depends on the member order
    // and on the count matching the array.
    struct {
        WORD ver, n;
        PALETTEENTRY e[5];
    } reds{0x300, 5, {{0, 0, 0, PC_RESERVED}, {60, 0, 0, PC_RESERVED}, {120, 0, 0, PC_RESERVED},
                      {180, 0, 0, PC_RESERVED}, {240, 0, 0, PC_RESERVED}}};
    HPALETTE pal = CreatePalette(reinterpret_cast<const LOGPALETTE*>(&reds));
    ASSERT_NE(pal, 0);
    for (const ColorCase& c : cases) {
        // A white ground, so that an expected black is seen to be painted and not just left over.
        clear_screen(kWhite);
        HDC dc = open_dc();
        if (c.with_palette) SelectPalette(dc, pal, FALSE);
        HBRUSH b = CreateSolidBrush(c.ref);
        FillRect(dc, Rc{{0, 0, 4, 4}}, b);
        EXPECT_EQ(px(2, 2), c.want) << std::hex << c.ref;
        EXPECT_EQ(gdi::resolve_color(dc, c.ref), c.want);
        // GetNearestColor answers with a COLORREF, so the bytes of the 0x00RRGGBB value are taken
        // apart and put together in the other order.
        EXPECT_EQ(GetNearestColor(dc, c.ref), RGB(c.want >> 16, (c.want >> 8) & 0xFF, c.want & 0xFF));
        gdi::dc_close(dc);
        DeleteObject(b);
    }
    DeleteObject(pal);
}

// RealizePalette returns how many entries it newly mapped: 1 on the first call after pal is
// selected and 0 when it is repeated.
TEST_F(Gdi, RealizingMapsOnceAndLeavesPixelsAlone) {
    LOGPALETTE lp{0x300, 1, {{200, 100, 50, 0}}};
    HPALETTE pal = CreatePalette(&lp);
    HDC dc = open_dc();
    EXPECT_EQ(RealizePalette(dc), 0u);             // the default palette is always mapped
    HBRUSH b = CreateSolidBrush(PALETTEINDEX(0));
    FillRect(dc, Rc{{0, 0, 2, 2}}, b);
    EXPECT_EQ(px(0, 0), 0x000000u);
    SelectPalette(dc, pal, FALSE);
    EXPECT_EQ(RealizePalette(dc), 1u);
    EXPECT_EQ(RealizePalette(dc), 0u);
    EXPECT_EQ(px(0, 0), 0x000000u);                // drawn pixels keep their colour
    FillRect(dc, Rc{{0, 0, 1, 1}}, b);  // the same brush now finds the new entry
    // Entry 0 is {200, 100, 50}, in hex C8, 64 and 32.
    EXPECT_EQ(px(0, 0), 0xC86432u);
    EXPECT_EQ(px(1, 1), 0x000000u);
    PALETTEENTRY e[3];
    // Three entries are asked for but the palette has one, so one is copied; starting at index 1,
    // past the end, copies none.
    EXPECT_EQ(GetPaletteEntries(pal, 0, 3, e), 1u);
    EXPECT_EQ(e[0].peGreen, 100);
    EXPECT_EQ(GetPaletteEntries(pal, 1, 3, e), 0u);
    // The version word must be 0x300; a palette with another one is refused.
    LOGPALETTE bad{0x200, 1, {{0, 0, 0, 0}}};
    EXPECT_EQ(CreatePalette(&bad), 0);
    gdi::dc_close(dc);
    DeleteObject(b);
    DeleteObject(pal);
}

// ---- failure injection ----

TEST_F(Gdi, ArmedFaultsFailOnce) {
    HDC dc = open_dc();
    HRGN r = CreateRectRgn(0, 0, 4, 4);
    LOGPALETTE lp{0x300, 1, {{0, 0, 0, 0}}};
    struct Case {
        kernel::Fault fault;
        // The lambdas in the table capture nothing, so they convert to this plain function
        // pointer; what they need has to come in as arguments. The two that create objects pass
        // the handle to DeleteObject even when it is 0, which that function refuses.
        int (*call)(HDC, HRGN, const LOGPALETTE*);   // nonzero on success; frees what it made
    } cases[] = {
        {kernel::Fault::CreatePalette,
         [](HDC, HRGN, const LOGPALETTE* p) { HPALETTE h = CreatePalette(p); DeleteObject(h); return int(h); }},
        {kernel::Fault::CreateSolidBrush,
         [](HDC, HRGN, const LOGPALETTE*) { HBRUSH h = CreateSolidBrush(0); DeleteObject(h); return int(h); }},
        {kernel::Fault::SelectRegion, [](HDC d, HRGN g, const LOGPALETTE*) { return int(SelectObject(d, g)); }},
        {kernel::Fault::PaintRgn, [](HDC d, HRGN g, const LOGPALETTE*) { return int(PaintRgn(d, g)); }},
    };
    for (const Case& c : cases) {
        const int before = gdi::live_objects();
        // An armed fault is used up by the next matching call. The first call below must fail
        // without leaving an object behind, and the second must succeed.
        kernel::inject_fault(c.fault);
        EXPECT_EQ(c.call(dc, r, &lp), 0) << static_cast<int>(c.fault);
        EXPECT_EQ(gdi::live_objects(), before);
        EXPECT_NE(c.call(dc, r, &lp), 0) << static_cast<int>(c.fault);
    }
    // A failed selection leaves the previous clip as it was.
    SelectClipRgn(dc, 0);
    kernel::inject_fault(kernel::Fault::SelectRegion);
    EXPECT_EQ(SelectObject(dc, r), ERROR);
    RECT box;
    GetClipBox(dc, &box);
    EXPECT_EQ(box.right, kW);
    gdi::dc_close(dc);
    DeleteObject(r);
}

// One frame as the saver draws it: everything it makes is gone at the end
// and the eyes show their pupils as holes.
TEST_F(Gdi, SaverFrameReleasesEverything) {
    clear_screen();
    LOGPALETTE lp{0x300, 1, {{240, 0, 0, PC_RESERVED}}};
    HPALETTE pal = CreatePalette(&lp);
    // Counted after the palette is made, because the palette outlives the frame and is deleted
    // after the final comparison.
    const int base = gdi::live_objects();
    HDC dc = open_dc();
    SelectPalette(dc, pal, FALSE);
    RealizePalette(dc);
    HBRUSH brush = CreateSolidBrush(PALETTEINDEX(0));
    HBRUSH old = SelectObject(dc, brush);
    // CombineRgn writes into an existing region, so the destination is made first, empty.
    HRGN result = CreateRectRgn(0, 0, 0, 0);
    HRGN eye = CreateEllipticRgn(4, 4, 28, 20);
    HRGN pupil = CreateEllipticRgn(12, 8, 20, 16);
    CombineRgn(result, eye, pupil, RGN_DIFF);
    SelectObject(dc, result);
    PaintRgn(dc, result);
    const POINT nose[] = {{40, 10}, {50, 30}, {40, 35}, {30, 30}};
    HRGN n = CreatePolygonRgn(nose, 4, WINDING);
    // Replaces the clip of the eye. Without this the nose would be cut to the eye's ring, and most
    // of it would be missing.
    SelectObject(dc, n);
    PaintRgn(dc, n);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool want = (PtInRegion(eye, x, y) && !PtInRegion(pupil, x, y)) || PtInRegion(n, x, y);
            ASSERT_EQ(px(x, y), want ? 0xF00000u : 0u) << x << "," << y;
        }
    // The regions can go while the last one is still the clip, because the DC holds a copy. The
    // brush is different: the old one is selected again before it is deleted.
    for (HRGN h : {eye, pupil, result, n}) DeleteObject(h);
    SelectClipRgn(dc, 0);
    SelectObject(dc, old);
    DeleteObject(brush);
    gdi::dc_close(dc);
    EXPECT_EQ(gdi::live_objects(), base);
    DeleteObject(pal);
}

// ---- drawing ----

TEST_F(Gdi, PatBltOperations) {
    // PATINVERT is an exclusive or with the brush: 0x34 with 0xFF gives 0xCB, so 0x123456 becomes
    // 0x12CB56. DSTINVERT flips all 24 colour bits and ignores the brush.
    struct Case {
        DWORD rop;
        uint32_t want;      // from 0x123456 with a 0x00FF00 brush
    } cases[] = {
        {PATCOPY, 0x00FF00}, {PATINVERT, 0x12CB56}, {DSTINVERT, 0xEDCBA9}, {BLACKNESS, 0x000000}, {WHITENESS, 0xFFFFFF},
    };
    HBRUSH b = CreateSolidBrush(RGB(0, 255, 0));
    for (const Case& c : cases) {
        clear_screen(0x123456);
        HDC dc = open_dc();
        SelectObject(dc, b);
        EXPECT_TRUE(PatBlt(dc, 10, 10, -4, 3, c.rop));   // negative width reaches left
        // Starting at 10 with width -4 covers columns 6 to 9, and height 3 covers rows 10 to 12.
        // The pixels at columns 5 and 10 and at row 13 are the neighbours that must stay.
        EXPECT_EQ(px(6, 10), c.want) << std::hex << c.rop;
        EXPECT_EQ(px(9, 12), c.want);
        EXPECT_EQ(px(10, 10), 0x123456u);
        EXPECT_EQ(px(5, 10), 0x123456u);
        EXPECT_EQ(px(6, 13), 0x123456u);
        gdi::dc_close(dc);
    }
    HDC dc = open_dc();
    // SRCCOPY needs a source, and PatBlt has none to offer.
    EXPECT_FALSE(PatBlt(dc, 0, 0, 2, 2, SRCCOPY));
    gdi::dc_close(dc);
    DeleteObject(b);
}

// Lines leave out their end point; a table of pixel sets.
TEST_F(Gdi, LinesAndPixels) {
    // The line from (0, 0) to (4, 2) passes halfway between two rows at x = 1 and x = 3; the
    // expected pixels settle these ties on the smaller y. A line that ends where it starts draws
    // nothing.
    struct Case {
        POINT from, to;
        std::vector<POINT> pixels;
    } cases[] = {
        {{1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {{5, 1}, {1, 1}, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {{2, 0}, {2, 3}, {{2, 0}, {2, 1}, {2, 2}}},
        {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
        {{0, 0}, {4, 2}, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {{3, 3}, {3, 3}, {}},
    };
    for (const Case& c : cases) {
        clear_screen();
        HDC dc = open_dc(POINT{10, 10});
        SelectObject(dc, GetStockObject(WHITE_PEN));
        MoveTo(dc, c.from.x, c.from.y);
        EXPECT_TRUE(LineTo(dc, c.to.x, c.to.y));
        // The current position moves to the end point even though that pixel is not drawn. MoveTo
        // returns it with x in the low word and y in the high word, so (5, 1) reads as 0x00010005.
        EXPECT_EQ(MoveTo(dc, 0, 0), static_cast<DWORD>(MAKELONG(c.to.x, c.to.y)));
        int lit = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) lit += px(x, y) == kWhite;
        // The count and the list work together: as many pixels are lit as listed, and each listed
        // one is lit, so no stray pixel can hide.
        EXPECT_EQ(lit, static_cast<int>(c.pixels.size()));
        for (POINT p : c.pixels) EXPECT_EQ(px(p.x + 10, p.y + 10), kWhite) << p.x << "," << p.y;
        gdi::dc_close(dc);
    }
    HDC dc = open_dc(POINT{10, 10});
    EXPECT_EQ(SetPixel(dc, 2, 3, RGB(1, 2, 3)), RGB(1, 2, 3));
    EXPECT_EQ(px(12, 13), 0x010203u);
    EXPECT_EQ(GetPixel(dc, 2, 3), RGB(1, 2, 3));
    // With the origin at 10, DC column -11 is screen column -1, just off the left edge.
    EXPECT_EQ(SetPixel(dc, -11, 0, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, kW, 0), CLR_INVALID);
    gdi::dc_close(dc);
}

TEST_F(Gdi, ShapesUsePenAndBrush) {
    clear_screen();
    HDC dc = open_dc();
    SelectObject(dc, GetStockObject(WHITE_PEN));
    SelectObject(dc, GetStockObject(LTGRAY_BRUSH));
    EXPECT_TRUE(Rectangle(dc, 2, 2, 7, 6));
    const std::vector<std::string> want = {"........", "........", "..WWWWW.", "..WGGGW.", "..WGGGW.", "..WWWWW.", "........"};
    // Turns a part of the screen into rows of text, so that a mismatch prints as a picture. A lit
    // pixel of an unexpected colour becomes '?', never a blank.
    auto picture = [](int x0, int y0, int w, int h) {
        std::vector<std::string> rows;
        for (int y = y0; y < y0 + h; ++y) {
            std::string row;
            for (int x = x0; x < x0 + w; ++x) row += px(x, y) == kWhite ? 'W' : px(x, y) == 0xC0C0C0 ? 'G' : px(x, y) ? '?' : '.';
            rows.push_back(row);
        }
        return rows;
    };
    EXPECT_EQ(picture(0, 0, 8, 7), want);
    clear_screen();
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 2, 2, 7, 6);                      // the interior only, one short
    EXPECT_EQ(picture(0, 0, 8, 7),
              (std::vector<std::string>{"........", "........", "..GGGG..", "..GGGG..", "..GGGG..", "........", "........"}));
    // An ellipse: its region's pixels, outline in the pen, inside in the brush.
    clear_screen();
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Ellipse(dc, 10, 10, 30, 24);
    HRGN e = CreateEllipticRgn(10, 10, 30, 24);
    for (int y = 8; y < 26; ++y)
        for (int x = 8; x < 32; ++x) {
            const bool in = PtInRegion(e, x, y);
            // A pixel belongs to the outline when it lies in the region and at least one of its
            // four direct neighbours does not; diagonal neighbours do not count.
            const bool edge = in && !(PtInRegion(e, x - 1, y) && PtInRegion(e, x + 1, y) && PtInRegion(e, x, y - 1) &&
                                      PtInRegion(e, x, y + 1));
            EXPECT_EQ(px(x, y), edge ? kWhite : in ? 0xC0C0C0u : 0u) << x << "," << y;
        }
    DeleteObject(e);
    // A polygon: interior in the brush, the outline's lines in the pen.
    clear_screen();
    const POINT tri[] = {{40, 2}, {50, 2}, {40, 12}};
    Polygon(dc, tri, 3);
    EXPECT_EQ(px(40, 2), kWhite);
    EXPECT_EQ(px(45, 2), kWhite);
    // The slanted side runs along x + y = 52: (42, 4) adds up to 46 and is inside, while (48, 8)
    // adds up to 56 and is outside.
    EXPECT_EQ(px(42, 4), 0xC0C0C0u);
    EXPECT_EQ(px(48, 8), 0u);
    gdi::dc_close(dc);
}

TEST_F(Gdi, FocusRectIsDottedAndUndoesItself) {
    clear_screen();
    HDC dc = open_dc();
    const RECT r{2, 2, 9, 6};
    DrawFocusRect(dc, &r);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 11; ++x) {
            // Right and bottom are exclusive, so the last border column is 8 and the last row is
            // 5.
            const bool border = x >= 2 && x < 9 && y >= 2 && y < 6 && (x == 2 || x == 8 || y == 2 || y == 5);
            EXPECT_EQ(px(x, y), border && (x + y) % 2 == 0 ? kWhite : 0u) << x << "," << y;
        }
    // The dots are drawn by inverting, so the same call a second time takes them away. This works
    // as long as nothing else paints there in between.
    DrawFocusRect(dc, &r);
    for (uint32_t p : gdi::screen().view()) ASSERT_EQ(p, 0u);
    InvertRect(dc, &r);
    EXPECT_EQ(px(5, 3), kWhite);
    InvertRect(dc, &r);
    EXPECT_EQ(px(5, 3), 0u);
    gdi::dc_close(dc);
}

TEST_F(Gdi, FramesOfRectanglesAndRegions) {
    clear_screen();
    HDC dc = open_dc();
    const RECT r{1, 1, 6, 5};
    FrameRect(dc, &r, GetStockObject(WHITE_BRUSH));
    HRGN rg = CreateRectRgn(10, 1, 18, 7);
    // The frame is 2 pixels wide at the sides and 1 high at top and bottom, measured inward, so it
    // stays within the region.
    FrameRgn(dc, rg, GetStockObject(GRAY_BRUSH), 2, 1);
    std::vector<std::string> rows;
    for (int y = 0; y < 8; ++y) {
        std::string row;
        for (int x = 0; x < 19; ++x) row += px(x, y) == kWhite ? 'W' : px(x, y) == 0x808080 ? 'G' : '.';
        rows.push_back(row);
    }
    EXPECT_EQ(rows, (std::vector<std::string>{"...................", ".WWWWW....GGGGGGGG.", ".W...W....GG....GG.",
                                              ".W...W....GG....GG.", ".WWWWW....GG....GG.", "..........GG....GG.",
                                              "..........GGGGGGGG.", "..................."}));
    gdi::dc_close(dc);
    DeleteObject(rg);
}

TEST_F(Gdi, MaskAndImagePrimitives) {
    clear_screen();
    HDC dc = open_dc(POINT{1, 1});
    // Read in rows of five bytes: the first row uses 1, 0, 9 and the second 0, 255, 0. The
    // trailing 1 and 7 are padding past the width of 3. Any nonzero byte paints the full colour;
    // the values are not degrees of coverage.
    const uint8_t mask[] = {1, 0, 9, 0, 0, 0, 255, 0, 1, 7};
    gdi::draw_mask(dc, 2, 2, mask, 3, 2, 5, RGB(0, 0, 255));    // pitch 5, 3x2 used
    EXPECT_EQ(px(3, 3), kBlue);
    EXPECT_EQ(px(4, 3), 0u);
    EXPECT_EQ(px(5, 3), kBlue);
    EXPECT_EQ(px(3, 4), 0u);
    EXPECT_EQ(px(4, 4), kBlue);
    EXPECT_EQ(px(5, 4), 0u);
    // The top byte is alpha. For 0x8000FF00 over black the green comes out as 255 * 128 / 255 =
    // 128, which is 0x80.
    const uint32_t img[] = {0xFFFF0000, 0x00FFFFFF, 0x8000FF00, 0xFF0000FF};
    gdi::draw_image(dc, 10, 10, img, 2, 2);
    EXPECT_EQ(px(11, 11), kRed);
    EXPECT_EQ(px(12, 11), 0u);                     // alpha 0: transparent
    EXPECT_EQ(px(11, 12), 0x008000u);              // half covered: blended
    EXPECT_EQ(px(12, 12), kBlue);
    gdi::fill_rect(dc, RECT{-1, -1, 1, 1}, RGB(0, 255, 0));
    EXPECT_EQ(px(0, 0), kGreen);
    EXPECT_EQ(px(1, 1), kGreen);
    EXPECT_EQ(px(2, 2), 0u);
    // In DC coordinates with the origin at (1, 1) this is the single screen pixel (0, 0), whose
    // green inverts to 0xFF00FF.
    gdi::invert_rect(dc, RECT{-1, -1, 0, 0});
    EXPECT_EQ(px(0, 0), 0xFF00FFu);
    gdi::dc_close(dc);
}

// ---- the surface ----

// A region painted through a clip marks the spans it painted, not their
// bounding box: the rectangles hold every painted pixel and nothing
// outside the painted rows' reach; painting it again marks nothing.
TEST_F(Gdi, PaintingMarksThePaintedSpans) {
    clear_screen(0);
    // Empties the damage list, so that what is taken below comes from PaintRgn alone.
    gdi::screen().take_damage();
    HDC dc = open_dc(POINT{0, 0}, gdi::make_rect_region(0, 0, 20, 20));
    HRGN r = CreateEllipticRgn(10, 10, 40, 40);
    PaintRgn(dc, r);
    const std::vector<RECT> d = gdi::screen().take_damage();
    ASSERT_FALSE(d.empty());
    HRGN painted = CreateRectRgn(0, 0, 20, 20);
    CombineRgn(painted, painted, r, RGN_AND);
    long inside = 0, area = 0;
    for (const RECT& rc : d) {
        // Adds up whole rectangles, so overlapping ones count twice. The limit on the area below
        // therefore bounds overlap as well as excess.
        area += long{rc.right - rc.left} * (rc.bottom - rc.top);
        EXPECT_LE(rc.right, 20);
        EXPECT_LE(rc.bottom, 20);
    }
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!PtInRegion(painted, x, y)) continue;
            ++inside;
            EXPECT_TRUE(std::any_of(d.begin(), d.end(), [&](const RECT& rc) {
                return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
            })) << x << "," << y;
        }
    EXPECT_LE(area, inside + inside / 10) << "the painted quarter disc, not its box";
    PaintRgn(dc, r);
    // The second paint uses the same brush over the same pixels, so no value changes and nothing
    // is marked.
    EXPECT_FALSE(gdi::screen().changed());
    EXPECT_TRUE(gdi::screen().take_damage().empty());
    DeleteObject(painted);
    gdi::dc_close(dc);
    DeleteObject(r);
}

// The screen over memory the driver gives: drawing lands in it, row by
// row at its stride, and nothing outside the screen's columns is touched.
TEST(Surface, ScreenOverGivenMemory) {
    // The stride is 16 pixels longer than the 64 columns of the screen. That margin is filled with
    // 0xABCDEF, so a write past the right edge, or a row stepped by 64 instead of 80, shows up.
    constexpr int kStride = 80, kRows = 20;
    std::vector<uint32_t> mem(kStride * kRows, 0xABCDEFu);
    gdi::init_screen(64, kRows, mem.data(), kStride);
    EXPECT_EQ(gdi::screen().view().data(), mem.data());
    EXPECT_EQ(gdi::screen().stride(), kStride);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kStride; ++x)
            ASSERT_EQ(mem[y * kStride + x], x < 64 ? 0u : 0xABCDEFu) << "a black screen, the margin untouched";
    gdi::screen().take_damage();
    HDC dc = gdi::dc_open(0, POINT{0, 0}, gdi::make_rect_region(0, 0, 64, kRows));
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Reaches to column 70 on purpose. The fill must stop at 64, and so must the rectangle
    // reported for it.
    const RECT rc{60, 2, 70, 4};
    FillRect(dc, &rc, red);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kStride; ++x) {
            const bool in = y >= 2 && y < 4 && x >= 60 && x < 64;
            ASSERT_EQ(mem[y * kStride + x], in ? kRed : x < 64 ? 0u : 0xABCDEFu) << x << "," << y;
        }
    const std::vector<RECT> d = gdi::screen().take_damage();
    ASSERT_EQ(d.size(), 1u);
    const RECT want{60, 2, 64, 4};
    EXPECT_TRUE(EqualRect(&d[0], &want));
    DeleteObject(red);
    gdi::dc_close(dc);
    // The screen must leave `mem` before the vector is destroyed at the end of the test, or it
    // would go on pointing at freed memory.
    gdi::init_screen(kW, kH);
    EXPECT_NE(gdi::screen().view().data(), mem.data());
}

// Solid fills store whole vector words where they can: every start and
// every length must still give exactly the pixels asked for, with every
// filler the processor can run.
TEST(SpanFill, EveryFillerWritesExactlyItsPixels) {
    // The guard of 16 pixels is 64 bytes, so the tested part of the row starts on a 64-byte
    // boundary just as the array does. Start offsets 0 to 23 then reach each alignment a 64-byte
    // word can meet.
    constexpr int kRow = 100, kGuard = 16;
    int tried = 0;
    for (const gdi::SpanFiller& f : gdi::span_fillers()) {
        // A filler may use instructions this processor lacks, and calling it would end the test
        // program.
        if (!f.usable) continue;
        ++tried;
        alignas(64) uint32_t row[kGuard + kRow + kGuard];
        for (int x0 = 0; x0 < 24; ++x0)
            for (int n = 0; x0 + n <= kRow; ++n) {
                std::fill(std::begin(row), std::end(row), kWhite);
                f.fill(row + kGuard + x0, n, kRed);
                // Checks the guards as well, so a store that spills over either end of the span is
                // caught. Length 0 must leave the whole row white.
                for (int i = 0; i < kGuard + kRow + kGuard; ++i) {
                    const bool in = i >= kGuard + x0 && i < kGuard + x0 + n;
                    ASSERT_EQ(row[i], in ? kRed : kWhite) << f.name << " start " << x0 << " length " << n << " at " << i;
                }
            }
    }
    // Without this the test would pass having checked nothing if no filler were usable.
    EXPECT_GE(tried, 1);
}

TEST_F(Gdi, FilledRowsEndExactlyAtTheirEdges) {
    HDC dc = open_dc();
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    // Goes through all pairs with l <= r, 65 * 66 / 2 = 2145 rectangles, including the empty ones
    // where l equals r.
    for (int l = 0; l <= kW; ++l)
        for (int r = l; r <= kW; ++r) {
            clear_screen(kWhite);
            FillRect(dc, Rc{{static_cast<int16_t>(l), 5, static_cast<int16_t>(r), 6}}, red);
            // The rows above and below are checked too, since a run that is too long could wrap
            // into the next row.
            for (int y = 4; y <= 6; ++y)
                for (int x = 0; x < kW; ++x)
                    ASSERT_EQ(px(x, y), y == 5 && x >= l && x < r ? kRed : kWhite) << l << ".." << r << " at " << x << "," << y;
        }
    DeleteObject(red);
    gdi::dc_close(dc);
}

TEST(Surface, DirtyRectanglesMerge) {
    // Marks merge when together they form an exact rectangle. The two overlapping corners cover 68
    // pixels but their bounding box has 100, so they stay apart. In "chain" the third mark closes
    // the gap between the first two, and all three become one.
    struct Case {
        const char* name;
        std::vector<RECT> marks;
        std::vector<RECT> want;     // in any order
    } cases[] = {
        {"side by side", {{0, 0, 4, 4}, {4, 0, 8, 4}}, {{0, 0, 8, 4}}},
        {"far apart", {{0, 0, 2, 2}, {10, 10, 12, 12}}, {{0, 0, 2, 2}, {10, 10, 12, 12}}},
        {"inside", {{0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}},
        {"around", {{2, 2, 4, 4}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"corner overlap stays apart", {{0, 0, 6, 6}, {4, 4, 10, 10}}, {{0, 0, 6, 6}, {4, 4, 10, 10}}},
        {"chain", {{0, 0, 2, 2}, {4, 0, 6, 2}, {2, 0, 4, 2}}, {{0, 0, 6, 2}}},
        {"clipped", {{-5, -5, 3, 3}, {60, 40, 90, 90}, {100, 100, 120, 120}}, {{0, 0, 3, 3}, {60, 40, 64, 48}}},
        {"empty", {{5, 5, 5, 9}}, {}},
    };
    gdi::init_screen(kW, kH);
    for (const Case& c : cases) {
        gdi::screen().take_damage();
        // Reports the rectangle as written without drawing anything, so just the bookkeeping is
        // tested.
        for (const RECT& r : c.marks) gdi::screen().written(r);
        std::vector<RECT> got = gdi::screen().take_damage();
        ASSERT_EQ(got.size(), c.want.size()) << c.name;
        for (const RECT& w : c.want)
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const RECT& g) { return EqualRect(&g, &w); })) << c.name;
    }
    // Past 32 rectangles the list collapses to its bounding box.
    gdi::screen().take_damage();
    // The marks are 2 by 2 at steps of 6, so none touch and none can merge. The last column ends
    // at 54 + 2 = 56 and the last row at 18 + 2 = 20, which gives the expected bounds.
    for (int i = 0; i < 40; ++i) {
        const int x = (i % 10) * 6, y = (i / 10) * 6;
        gdi::screen().written(RECT{static_cast<int16_t>(x), static_cast<int16_t>(y), static_cast<int16_t>(x + 2),
                                static_cast<int16_t>(y + 2)});
    }
    const std::vector<RECT> got = gdi::screen().take_damage();
    EXPECT_LE(got.size(), 32u);
    RECT all{};
    // Starts from an empty rectangle, which UnionRect leaves out of the result, so the corner (0,
    // 0) is not added by accident.
    for (const RECT& r : got) UnionRect(&all, &all, &r);
    const RECT want{0, 0, 56, 20};
    EXPECT_TRUE(EqualRect(&all, &want));
}

// ---- rectangle helpers ----

TEST(Rect, IntersectAndUnion) {
    struct Case {
        RECT a, b;
        BOOL meets;
        RECT inter;
        BOOL any;
        RECT uni;
    } cases[] = {
        {{0, 0, 4, 4}, {2, 2, 6, 6}, TRUE, {2, 2, 4, 4}, TRUE, {0, 0, 6, 6}},
        {{0, 0, 4, 4}, {4, 0, 8, 4}, FALSE, {0, 0, 0, 0}, TRUE, {0, 0, 8, 4}},
        {{0, 0, 4, 4}, {5, 5, 5, 9}, FALSE, {0, 0, 0, 0}, TRUE, {0, 0, 4, 4}},
        {{3, 3, 3, 3}, {1, 1, 0, 0}, FALSE, {0, 0, 0, 0}, FALSE, {0, 0, 0, 0}},
        {{-5, -5, 5, 5}, {-1, -2, 1, 2}, TRUE, {-1, -2, 1, 2}, TRUE, {-5, -5, 5, 5}},
    };
    for (const Case& c : cases) {
        // Filled with nines so that a result which is not written shows: when nothing meets, the
        // output must become all zeros. Rectangles that share just an edge do not meet, and an
        // empty one adds nothing to a union.
        RECT out{9, 9, 9, 9};
        EXPECT_EQ(IntersectRect(&out, &c.a, &c.b), c.meets);
        EXPECT_TRUE(EqualRect(&out, &c.inter));
        EXPECT_EQ(UnionRect(&out, &c.a, &c.b), c.any);
        EXPECT_TRUE(EqualRect(&out, &c.uni));
    }
}

TEST(Rect, PointsEmptinessAndMoves) {
    const RECT r{1, 2, 5, 7};
    // Left and top belong to the rectangle, right and bottom do not: (4, 6) is the last point
    // inside {1, 2, 5, 7}.
    struct Probe {
        POINT p;
        BOOL in;
    } probes[] = {{{1, 2}, TRUE}, {{4, 6}, TRUE}, {{5, 6}, FALSE}, {{4, 7}, FALSE}, {{0, 3}, FALSE}};
    for (const Probe& p : probes) EXPECT_EQ(PtInRect(&r, p.p), p.in) << p.p.x << "," << p.p.y;
    // No width, no height, and right less than left all count as empty.
    const RECT empties[] = {{0, 0, 0, 5}, {0, 0, 5, 0}, {5, 5, 1, 9}};
    for (const RECT& e : empties) EXPECT_TRUE(IsRectEmpty(&e));
    EXPECT_FALSE(IsRectEmpty(&r));
    RECT m;
    CopyRect(&m, &r);
    // The move gives {0, 5, 4, 10}. Growing by 2 across and shrinking by 1 down then gives {-2, 6,
    // 6, 9}.
    OffsetRect(&m, -1, 3);
    InflateRect(&m, 2, -1);
    const RECT want{-2, 6, 6, 9};
    EXPECT_TRUE(EqualRect(&m, &want));
    // The values are stored as given; SetRect does not swap them into order.
    SetRect(&m, 4, 3, 2, 1);
    EXPECT_EQ(m.left, 4);
    EXPECT_EQ(m.bottom, 1);
    SetRectEmpty(&m);
    EXPECT_TRUE(IsRectEmpty(&m));
    EXPECT_FALSE(EqualRect(&m, nullptr));
}

}  // namespace
