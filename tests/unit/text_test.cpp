// Fonts and text: face lookup, metrics, extents, 1-bit rendering, TextOut
// and ExtTextOut placement, DrawText layout and mnemonics, GrayString.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "gdi/font.h"
#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "kernel/far.h"
#include "windows.h"

namespace {

// These tests drive the Windows text calls, and the gdi font functions beside them, against a 400
// by 200 screen held in memory, and mostly judge the result by reading pixels back. The Text
// fixture builds the screen, opens a DC over it and paints it white; a test then selects a font,
// draws, and looks at the ink or at a copy of the screen. Expected positions are computed from
// measured widths and font metrics, so a font has to be selected before anything is measured. The
// DrawText tests draw once, keep a copy, clear, rebuild the same picture with TextOut and compare
// the two. The case without fonts runs in a child process, because it needs font lookup to start
// afresh.
constexpr int16_t kW = 400, kH = 200;
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0x000000;

// A screen and a DC covering all of it, white, black text on white.
class Text : public ::testing::Test {
protected:
    HDC dc = 0;
    // The screen has to exist before the DC is opened and before clear() fills its pixels. The
    // clip region handed to dc_open spans the whole screen, so the screen edge is the only limit
    // until a call clips further.
    void SetUp() override {
        gdi::init_screen(kW, kH);
        dc = gdi::dc_open(0, POINT{0, 0}, CreateRectRgn(0, 0, kW, kH));
        ASSERT_NE(dc, 0);
        clear();
    }
    void TearDown() override { gdi::dc_close(dc); }

    // The fill writes the pixels directly instead of through a drawing call, and forget() follows
    // it at once. Keep the two together and in this order; draw_without_fonts does the same by
    // hand.
    void clear() {
        std::fill(gdi::screen().view().begin(), gdi::screen().view().end(), kWhite);
        gdi::screen().forget();
    }
    // Returns a copy, so a picture taken before clear() can still be compared with one drawn after
    // it.
    std::vector<uint32_t> pixels() const { return {gdi::screen().view().begin(), gdi::screen().view().end()}; }
    // Rows lie one after another, kW pixels each: (3, 2) is element 2 * 400 + 3 = 803. There is no
    // range check, so x and y must be on the screen.
    uint32_t at(int x, int y) const { return gdi::screen().view()[static_cast<size_t>(y) * kW + x]; }
    // The bounding box of every pixel that is not white; empty when none.
    RECT ink() const {
        // The box starts inside out, so the first inked pixel sets all four sides. A single pixel
        // at (3, 2) gives {3, 2, 4, 3}, with right and bottom exclusive. With no ink it stays
        // {400, 200, 0, 0}, which is why tests take right == 0, or left == kW, to mean that
        // nothing was drawn.
        RECT r{kW, kH, 0, 0};
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (at(x, y) != kWhite) {
                    r.left = std::min<int16_t>(r.left, x);
                    r.top = std::min<int16_t>(r.top, y);
                    r.right = std::max<int16_t>(r.right, x + 1);
                    r.bottom = std::max<int16_t>(r.bottom, y + 1);
                }
        return r;
    }
    // The box is half open like any RECT: for a right side of 60, ink at x 59 is inside and ink at
    // x 60 is outside. A blank screen also answers false, so a test that relies on this needs a
    // separate check that something was drawn.
    bool ink_outside(const RECT& box) const {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (at(x, y) != kWhite && (x < box.left || x >= box.right || y < box.top || y >= box.bottom)) return true;
        return false;
    }
    // EXPECT_TRUE is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. If the call fails, the caller gets the zeroed structure and the
    // test is marked failed.
    TEXTMETRIC metrics() {
        TEXTMETRIC tm{};
        EXPECT_TRUE(GetTextMetrics(dc, &tm));
        return tm;
    }
    // The extent packs the width in its low word and the height in its high word. It is measured
    // in the font now selected in dc, so the same string gives another width after a SelectObject.
    // The explicit length lets strings hold zero bytes.
    int width(const std::string& s) { return LOWORD(GetTextExtent(dc, s.data(), static_cast<int>(s.size()))); }
    // Height -11 asks for an 11-pixel em, which comes out as a 13-pixel cell; the tests below use
    // that 13 as the line height. The font stays selected, and the handle is returned so that the
    // caller can measure with it and delete it.
    HFONT select_dialog_font() {
        HFONT f = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "MS Sans Serif");
        EXPECT_NE(f, 0);
        SelectObject(dc, f);
        return f;
    }
};

// A negative height asks for the em and a positive one for the whole cell, as
// MetricsHoldTogetherAtEverySize checks. The font is created but not selected, and the caller
// deletes it.
HFONT make_font(const char* face, int height, int weight = FW_NORMAL, BYTE pitch_family = 0, BYTE charset = ANSI_CHARSET) {
    return CreateFont(height, 0, 0, 0, weight, 0, 0, 0, charset, 0, 0, 0, pitch_family, face);
}

// ---- face lookup -------------------------------------------------------------
struct LookupCase {
    const char* face;
    int height;
    int weight;
    BYTE pitch_family;
    const char* family;     // the family that stands in
    // The weight the metrics must report, which can differ from the one asked for: "System" is
    // requested as FW_NORMAL and comes back FW_BOLD.
    int tm_weight;
    bool fixed;
};

// Each font is checked from three sides: the family that was really loaded, the metrics, and the
// LOGFONT that can be read back.
TEST_F(Text, FaceNamesMapToTheirStandIns) {
    const LookupCase cases[] = {
        {"MS Sans Serif", -11, FW_NORMAL, 0, "Liberation Sans", FW_NORMAL, false},
        {"Helv", -11, FW_NORMAL, 0, "Liberation Sans", FW_NORMAL, false},
        {"helv", -11, FW_BOLD, 0, "Liberation Sans", FW_BOLD, false},
        {"System", 0, FW_NORMAL, 0, "Liberation Sans", FW_BOLD, false},          // exists in bold only
        {"Courier", 13, FW_NORMAL, 0, "DejaVu Sans Mono", FW_NORMAL, true},
        {"", 13, FW_NORMAL, FIXED_PITCH, "DejaVu Sans Mono", FW_NORMAL, true},
        {"Helv", 13, FW_NORMAL, FIXED_PITCH, "DejaVu Sans Mono", FW_NORMAL, true},   // pitch wins over the name
        {"", 13, FW_NORMAL, FF_ROMAN, "Liberation Serif", FW_NORMAL, false},
        {"", 13, FW_NORMAL, 0, "Liberation Sans", FW_NORMAL, false},
        {"No Such Face", 13, FW_NORMAL, 0, "Liberation Sans", FW_NORMAL, false},
        {"DejaVu Sans", 13, FW_NORMAL, 0, "DejaVu Sans", FW_NORMAL, false},       // an installed family by name
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(std::string("face \"") + c.face + "\"");
        HFONT f = make_font(c.face, c.height, c.weight, c.pitch_family);
        ASSERT_NE(f, 0);
        gdi::FontData* d = gdi::font_get(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->family, c.family);
        TEXTMETRIC tm{};
        ASSERT_TRUE(gdi::font_metrics(f, tm));
        EXPECT_EQ(tm.tmWeight, c.tm_weight);
        // The flag's sense is the reverse of its name: TMPF_FIXED_PITCH set means variable pitch,
        // so a fixed font is one where the bit is clear.
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
        LOGFONT lf{};
        ASSERT_TRUE(gdi::font_logfont(f, lf));
        EXPECT_STREQ(lf.lfFaceName, c.face);
        EXPECT_TRUE(DeleteObject(f));
    }
}

struct StockCase {
    int which;
    int16_t height;
    int16_t weight;
    BYTE charset;
    bool fixed;
};

TEST_F(Text, StockFontsAreMadeOnceAndSurviveDeleteObject) {
    const StockCase cases[] = {
        {SYSTEM_FONT, 16, FW_BOLD, ANSI_CHARSET, false},     {DEVICE_DEFAULT_FONT, 16, FW_BOLD, ANSI_CHARSET, false},
        {ANSI_VAR_FONT, 13, FW_NORMAL, ANSI_CHARSET, false}, {ANSI_FIXED_FONT, 13, FW_NORMAL, ANSI_CHARSET, true},
        {SYSTEM_FIXED_FONT, 15, FW_NORMAL, ANSI_CHARSET, true}, {OEM_FIXED_FONT, 12, FW_NORMAL, OEM_CHARSET, true},
    };
    // Taken before any stock font is asked for here. The count must be the same at the end, after
    // each of the six has been requested twice and passed to DeleteObject once.
    int live = gdi::live_objects();
    for (const StockCase& c : cases) {
        SCOPED_TRACE(c.which);
        HFONT f = GetStockObject(c.which);
        ASSERT_NE(f, 0);
        EXPECT_EQ(GetStockObject(c.which), f);
        // DeleteObject reports success on a stock font but must leave it in place: the handle is
        // looked up and measured again right after.
        EXPECT_TRUE(DeleteObject(f));
        ASSERT_NE(gdi::font_get(f), nullptr);
        TEXTMETRIC tm{};
        ASSERT_TRUE(gdi::font_metrics(f, tm));
        EXPECT_EQ(tm.tmHeight, c.height);
        EXPECT_EQ(tm.tmWeight, c.weight);
        EXPECT_EQ(tm.tmCharSet, c.charset);
        EXPECT_EQ((tm.tmPitchAndFamily & TMPF_FIXED_PITCH) == 0, c.fixed);
    }
    EXPECT_EQ(gdi::live_objects(), live);
    // An index that names no font gives 0, whether it is another kind of stock object, such as a
    // brush, or out of range.
    EXPECT_EQ(gdi::stock_font(WHITE_BRUSH), 0);
    EXPECT_EQ(gdi::stock_font(-1), 0);
}

TEST_F(Text, TheDefaultFontOfADcIsTheSystemFont) {
    // No font has been selected yet, so these are the metrics a new DC starts with. The comparison
    // below covers the whole structure, so a field that has no check of its own still counts.
    TEXTMETRIC tm = metrics(), sys{};
    ASSERT_TRUE(gdi::font_metrics(GetStockObject(SYSTEM_FONT), sys));
    EXPECT_EQ(std::memcmp(&tm, &sys, sizeof tm), 0);
    // The platform's system font: a 13-pixel em in a 16-pixel cell, and the
    // dialog base units 8 x 16 of dialogs without a font of their own.
    EXPECT_EQ(tm.tmAscent, 13);
    // The 16-pixel cell less the 13-pixel em leaves 3 rows of internal leading.
    EXPECT_EQ(tm.tmInternalLeading, 3);
    // Handle 0 stands for the system font here, as it does in the text_width calls further down.
    SIZE base = gdi::font_avg_char(0);
    EXPECT_EQ(base.cx, 8);
    EXPECT_EQ(base.cy, 16);
    // A deleted font leaves the DC with the system font again.
    HFONT f = select_dialog_font();
    EXPECT_EQ(metrics().tmHeight, 13);
    // The font is deleted while still selected, on purpose: the DC must not go on using it, so the
    // height goes from 13 back to 16.
    DeleteObject(f);
    EXPECT_EQ(metrics().tmHeight, 16);
}

// The bytes of the ANSI code page reach the font as these characters.
TEST_F(Text, BytesMapThroughTheAnsiAndOemCodePages) {
    // A ucs of 0 marks a byte that has no character in its code page and must map to glyph 0, the
    // missing glyph. The charset picks the page: é is byte 0xE9 in the ANSI rows and byte 0x82 in
    // the OEM rows.
    struct Case { BYTE charset; uint8_t byte; uint32_t ucs; };
    const Case cases[] = {
        {ANSI_CHARSET, 'A', 'A'},        {ANSI_CHARSET, 0x80, 0x20AC},  {ANSI_CHARSET, 0x85, 0x2026},
        {ANSI_CHARSET, 0x93, 0x201C},    {ANSI_CHARSET, 0x9F, 0x0178},  {ANSI_CHARSET, 0xE9, 0x00E9},
        {ANSI_CHARSET, 0xA0, 0x00A0},    {ANSI_CHARSET, 0x81, 0},       {ANSI_CHARSET, 0x09, 0},
        {ANSI_CHARSET, 0x7F, 0},         {OEM_CHARSET, 0x82, 0x00E9},   {OEM_CHARSET, 0xC4, 0x2500},
        {OEM_CHARSET, 0xDB, 0x2588},     {OEM_CHARSET, 'z', 'z'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.byte);
        HFONT f = make_font("Courier", 13, FW_NORMAL, FIXED_PITCH, c.charset);
        gdi::FontData* d = gdi::font_get(f);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->glyph_index[c.byte], FT_Get_Char_Index(d->face, c.ucs));
        // Without this second check, a font lacking the character would pass the comparison above
        // as 0 == 0.
        if (c.ucs) {
            EXPECT_NE(d->glyph_index[c.byte], 0u);
        }
        DeleteObject(f);
    }
}

// ---- metrics -----------------------------------------------------------------
TEST_F(Text, DialogFontHasThePlatformsDialogMetrics) {
    HFONT f = select_dialog_font();
    TEXTMETRIC tm = metrics();
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmInternalLeading, 2);          // 13 - the 11-pixel em
    EXPECT_GE(tm.tmAveCharWidth, 5);
    EXPECT_LE(tm.tmAveCharWidth, 6);
    SIZE base = gdi::font_avg_char(f);
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // The average width of the 52 letters, rounded to the nearest pixel: dividing by 26 gives
    // twice the average, and adding 1 before halving rounds it. A total of 300 gives 300 / 26 =
    // 11, then (11 + 1) / 2 = 6.
    EXPECT_EQ(base.cx, (gdi::text_width(f, kLetters, 52) / 26 + 1) / 2);
    EXPECT_EQ(base.cy, 13);
    EXPECT_GE(base.cx, 5);
    EXPECT_LE(base.cx, 7);
    DeleteObject(f);
}

TEST_F(Text, MetricsHoldTogetherAtEverySize) {
    const char* faces[] = {"MS Sans Serif", "System", "Courier", ""};
    for (const char* face : faces)
        for (int h = -40; h <= 40; h += 3) {
            SCOPED_TRACE(std::string(face) + " " + std::to_string(h));
            HFONT f = make_font(face, h);
            ASSERT_NE(f, 0);
            TEXTMETRIC tm{};
            ASSERT_TRUE(gdi::font_metrics(f, tm));
            EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
            EXPECT_GE(tm.tmInternalLeading, 0);
            if (h < 0) {
                EXPECT_EQ(tm.tmHeight - tm.tmInternalLeading, -h);     // the em asked for
            } else {
                EXPECT_EQ(tm.tmHeight, h);                                      // the cell asked for
            }
            int em = tm.tmHeight - tm.tmInternalLeading;
            // The lower bound is at least 1 because em / 4 is 0 for the smallest fonts: an em of 1
            // must still have an average width of one pixel.
            EXPECT_GE(tm.tmAveCharWidth, std::max(1, em / 4));
            EXPECT_LE(tm.tmAveCharWidth, em);
            EXPECT_GE(tm.tmMaxCharWidth, tm.tmAveCharWidth);
            EXPECT_EQ(tm.tmFirstChar, 0x1F);
            EXPECT_EQ(tm.tmLastChar, 0xFF);
            EXPECT_EQ(tm.tmBreakChar, ' ');
            DeleteObject(f);
        }
}

TEST_F(Text, FixedPitchFontsHaveOneAdvance) {
    HFONT f = make_font("Courier", 13);
    SelectObject(dc, f);
    TEXTMETRIC tm = metrics();
    // Narrow, wide and blank characters must all advance by the average width, and "iiii" by four
    // times as much.
    for (const char* s : {"i", "W", "m", ".", " ", "iiii"})
        EXPECT_EQ(width(s), tm.tmAveCharWidth * static_cast<int>(std::strlen(s))) << s;
    EXPECT_EQ(tm.tmMaxCharWidth, tm.tmAveCharWidth);
    // The system font goes back into the DC before the test font is deleted, so that the DC is not
    // left holding a deleted font.
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}

TEST_F(Text, AWidthStretchesTheAverageCharacter) {
    for (int w : {3, 5, 8, 12}) {
        HFONT f = CreateFont(-11, w, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
        TEXTMETRIC tm{};
        ASSERT_TRUE(gdi::font_metrics(f, tm));
        // One pixel of slack, since the average over scaled glyphs need not land exactly on w. The
        // width stretches the glyphs sideways only, so the height below stays 13.
        EXPECT_NEAR(tm.tmAveCharWidth, w, 1) << w;
        EXPECT_EQ(tm.tmHeight, 13);
        DeleteObject(f);
    }
}

// ---- extents -----------------------------------------------------------------
TEST_F(Text, ExtentsAddUpOverAnyString) {
    // The seed is fixed so that a failing string comes up again on the next run. Lengths start at
    // 0, which brings in empty strings, and bytes span 0 to 255, which brings in zero bytes and
    // codes without a character.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255), len(0, 30);
    for (int font = 0; font < 3; ++font) {
        // Font 0 is the system font through handle 0. select_dialog_font has already selected font
        // 1, so only font 2 needs the SelectObject on the next line.
        HFONT f = font == 0 ? 0 : font == 1 ? select_dialog_font() : make_font("Courier", 15);
        if (font == 2) SelectObject(dc, f);
        TEXTMETRIC tm = metrics();
        for (int round = 0; round < 200; ++round) {
            std::string a, b;
            for (int i = len(rng); i > 0; --i) a.push_back(static_cast<char>(byte(rng)));
            for (int i = len(rng); i > 0; --i) b.push_back(static_cast<char>(byte(rng)));
            DWORD ext = GetTextExtent(dc, (a + b).data(), static_cast<int>(a.size() + b.size()));
            // The width of a joined string must equal the sum of its parts, so no kerning may be
            // applied across the join. DrawText's layout and the tests that place text after a
            // measured piece depend on this.
            EXPECT_EQ(LOWORD(ext), width(a) + width(b));
            EXPECT_EQ(HIWORD(ext), tm.tmHeight);
            EXPECT_EQ(LOWORD(ext), gdi::text_width(font ? f : 0, (a + b).data(), static_cast<int>(a.size() + b.size())));
        }
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        // Round 0 made no font, so there is nothing to delete.
        if (f) DeleteObject(f);
    }
    // An empty string has no width but still the height of the selected font, here the system
    // font's 16 in the high word.
    EXPECT_EQ(GetTextExtent(dc, "", 0), static_cast<DWORD>(MAKELONG(0, 16)));
}

// ---- rendering ---------------------------------------------------------------
TEST_F(Text, GlyphsAreOneBitAtEverySize) {
    for (int h : {-8, -11, -13, 16, 24}) {
        for (const char* face : {"MS Sans Serif", "System", "Courier"}) {
            HFONT f = make_font(face, h);
            gdi::FontData* d = gdi::font_get(f);
            ASSERT_NE(d, nullptr);
            int inked = 0;
            for (int ch = 0x20; ch < 256; ++ch) {
                const gdi::Glyph& g = gdi::font_glyph(*d, static_cast<uint8_t>(ch));
                // The mask holds one byte per pixel without row padding, so its size is exactly w
                // * h. A blank character has an empty mask.
                ASSERT_EQ(g.mask.size(), static_cast<size_t>(g.w) * g.h);
                for (uint8_t m : g.mask) ASSERT_TRUE(m == 0 || m == 255) << face << " " << h << " char " << ch;
                inked += !g.mask.empty();
            }
            // The loop covers 224 codes, 0x20 to 0xFF. Blanks and codes without a character may
            // have no ink, so the limit is 180 and not the full number.
            EXPECT_GT(inked, 180) << face << " " << h;
            DeleteObject(f);
        }
    }
}

TEST_F(Text, TextOutLeavesOnlyTextAndBackgroundColours) {
    HFONT f = select_dialog_font();
    // RGB() puts red in the low byte while the screen holds 0xRRGGBB, so RGB(0, 0, 128) is looked
    // for as 0x000080 and RGB(0, 128, 0) as 0x008000.
    SetTextColor(dc, RGB(0, 0, 128));
    SetBkColor(dc, RGB(0, 128, 0));
    SetBkMode(dc, TRANSPARENT);
    const char s[] = "The screen saver you are using is password protected.";
    ASSERT_TRUE(TextOut(dc, 3, 4, s, sizeof s - 1));
    // A blended edge pixel would show up as a third colour, so this also proves that the text is
    // drawn without smoothing.
    for (uint32_t p : pixels()) ASSERT_TRUE(p == kWhite || p == 0x000080) << std::hex << p;
    SetBkMode(dc, OPAQUE);
    ASSERT_TRUE(TextOut(dc, 3, 40, s, sizeof s - 1));
    for (uint32_t p : pixels()) ASSERT_TRUE(p == kWhite || p == 0x000080 || p == 0x008000) << std::hex << p;
    DeleteObject(f);
}

// The position is the top-left of the cell: ink of "H" sits on the baseline
// tmAscent below it and starts near x.
TEST_F(Text, TextOutPlacesTheCellAtThePosition) {
    const POINT at[] = {{0, 0}, {10, 7}, {123, 50}, {-2, 100}, {390, 190}};
    for (const char* face : {"MS Sans Serif", "System"}) {
        // The first letter tells the two faces apart: "System" gets a 16-pixel cell and "MS Sans
        // Serif" an 11-pixel em.
        HFONT f = make_font(face, face[0] == 'S' ? 16 : -11);
        SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
        TEXTMETRIC tm = metrics();
        for (POINT p : at) {
            SCOPED_TRACE(std::string(face) + " at " + std::to_string(p.x) + "," + std::to_string(p.y));
            clear();
            TextOut(dc, p.x, p.y, "H", 1);
            RECT r = ink();
            // The position (390, 190) ends up here, because 190 + 13 is already below the last
            // row. The exact checks further down need the whole cell height on the screen.
            if (p.x + 2 >= kW || p.y + tm.tmHeight > kH) {
                EXPECT_TRUE(r.left >= p.x || r.left == kW);   // clipped at the screen edge
                continue;
            }
            // ink() has an exclusive bottom, so this says that the lowest inked row is the one
            // just above y + tmAscent. For the system font at (10, 7) that gives 7 + 13 = 20.
            EXPECT_EQ(r.bottom, p.y + tm.tmAscent);
            EXPECT_GE(r.top, p.y);
            // For the position at x = -2 the part left of the screen is cut off, so the ink can
            // start no earlier than 0.
            EXPECT_GE(r.left, std::max<int>(0, p.x));
            EXPECT_LE(r.right, p.x + width("H") + 1);
        }
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    }
}

TEST_F(Text, OpaqueModeFillsExactlyTheCells) {
    select_dialog_font();
    SetBkColor(dc, RGB(255, 0, 0));
    const char s[] = "Password Options";
    int w = width(s);
    TEXTMETRIC tm = metrics();
    struct Case { int mode; bool filled; };
    for (Case c : {Case{OPAQUE, true}, Case{TRANSPARENT, false}}) {
        clear();
        SetBkMode(dc, c.mode);
        TextOut(dc, 20, 30, s, sizeof s - 1);
        int red = 0;
        for (uint32_t p : pixels()) red += p == 0xFF0000;
        int ink = 0;
        for (uint32_t p : pixels()) ink += p == kBlack;
        // In opaque mode each cell pixel is either background or covered by text, so red and black
        // together must come to w * tmHeight. In transparent mode the black is left out and the
        // red alone must be 0.
        EXPECT_EQ(red + (c.filled ? ink : 0), c.filled ? w * tm.tmHeight : 0);
        EXPECT_FALSE(ink_outside(RECT{20, 30, static_cast<int16_t>(20 + w), static_cast<int16_t>(30 + tm.tmHeight)}));
    }
}

TEST_F(Text, ExtTextOutOpaqueRectAndClipping) {
    select_dialog_font();
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, RGB(0, 0, 255));
    const char s[] = "Corvenna Saver";
    // The text starts at (25, 18) and its 13-pixel cell spans rows 18 to 30, while this rectangle
    // begins 5 pixels further right and covers only rows 20 to 27. Clipping therefore has
    // something to remove at the left, top and bottom.
    const RECT rc{30, 20, 60, 28};

    ExtTextOut(dc, 25, 18, ETO_CLIPPED, &rc, s, sizeof s - 1, nullptr);
    EXPECT_FALSE(ink_outside(rc));
    // Guards the check above, which a blank screen would pass as well.
    EXPECT_NE(ink().right, 0);

    clear();
    // With no string, ETO_OPAQUE still fills the rectangle in the background colour, even though
    // the background mode is TRANSPARENT.
    ExtTextOut(dc, 25, 18, ETO_OPAQUE, &rc, nullptr, 0, nullptr);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            bool inside = x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
            ASSERT_EQ(at(x, y), inside ? 0x0000FFu : kWhite) << x << "," << y;
        }

    // Advances from lpDx space the characters as given.
    clear();
    int dx[] = {20, 20};
    ExtTextOut(dc, 0, 0, 0, nullptr, "ll", 2, dx);
    RECT r = ink();
    // The second "l" starts 20 pixels after the first, so the ink spans those 20 plus at most a
    // few pixels of stroke. The advance after the last character leaves no ink.
    EXPECT_GE(r.right - r.left, 20);
    EXPECT_LE(r.right - r.left, 24);
}

TEST_F(Text, UnderlineAndStrikeOutSpanTheText) {
    for (int which = 0; which < 2; ++which) {
        // Round 0 turns on underline and round 1 strike-out; the two arguments sit next to each
        // other in the call.
        HFONT f = CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, which == 0, which == 1, 0, 0, 0, 0, 0, "MS Sans Serif");
        SelectObject(dc, f);
        SetBkMode(dc, TRANSPARENT);
        clear();
        TextOut(dc, 10, 10, "a b", 3);
        gdi::FontData* d = gdi::font_get(f);
        // Both rows are counted from the top of the cell, hence the 10 added for the y of the
        // text.
        int row = 10 + (which == 0 ? d->underline_row : d->strike_row);
        int w = width("a b");
        // The line has to run on under the space between the letters too, and the check after the
        // loop makes sure that it stops exactly at the end of the advance.
        for (int x = 10; x < 10 + w; ++x) EXPECT_EQ(at(x, row), kBlack) << which << " x " << x;
        EXPECT_EQ(at(10 + w, row), kWhite);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(f);
    }
}

// ---- failure -----------------------------------------------------------------
TEST_F(Text, BadHandlesFailQuietly) {
    const HDC bad_dc = 0x7FFF;
    EXPECT_FALSE(TextOut(bad_dc, 0, 0, "x", 1));
    EXPECT_FALSE(TextOut(0, 0, 0, "x", 1));
    EXPECT_FALSE(ExtTextOut(bad_dc, 0, 0, ETO_OPAQUE, nullptr, "x", 1, nullptr));
    EXPECT_EQ(GetTextExtent(bad_dc, "x", 1), 0u);
    TEXTMETRIC tm{};
    EXPECT_FALSE(GetTextMetrics(bad_dc, &tm));
    EXPECT_FALSE(GetTextMetrics(dc, nullptr));
    RECT rc{0, 0, 100, 100};
    EXPECT_EQ(DrawText(bad_dc, "x", -1, &rc, 0), 0);
    EXPECT_EQ(DrawText(dc, nullptr, -1, &rc, 0), 0);
    EXPECT_EQ(DrawText(dc, "x", -1, nullptr, 0), 0);
    EXPECT_FALSE(TextOut(dc, 0, 0, nullptr, 3));
    EXPECT_FALSE(TextOut(dc, 0, 0, "x", -1));
    EXPECT_EQ(CreateFontIndirect(nullptr), 0);
    // A live handle of the wrong kind must be refused just like an unknown one, so a brush is
    // passed where a font belongs.
    HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_EQ(gdi::text_width(brush, "abc", 3), 0);
    EXPECT_EQ(gdi::font_avg_char(brush).cx, 0);
    DeleteObject(brush);
    HFONT f = make_font("Helv", -11);
    DeleteObject(f);
    EXPECT_EQ(gdi::text_width(f, "abc", 3), 0);     // stale
    // None of the failed calls may have left a mark: the whole screen must still be white.
    EXPECT_EQ(pixels(), std::vector<uint32_t>(static_cast<size_t>(kW) * kH, kWhite));
}

// Font objects come and go without leaking table entries.
TEST_F(Text, FontsReleaseTheirObjects) {
    int live = gdi::live_objects();
    std::vector<HFONT> fonts;
    // Heights run from -8 to -27, so no two of the fonts are alike, and each must add exactly one
    // entry to the table.
    for (int i = 0; i < 20; ++i) fonts.push_back(make_font(i % 2 ? "Helv" : "Courier", -8 - i));
    EXPECT_EQ(gdi::live_objects(), live + 20);
    for (HFONT f : fonts) EXPECT_TRUE(DeleteObject(f));
    EXPECT_EQ(gdi::live_objects(), live);
}

// With no font to be had, fonts cannot be made and text draws nothing.  The
// check runs in a fresh process so that fontconfig starts from an empty
// configuration.
void draw_without_fonts() {
    std::string conf = testing::TempDir() + "quendrik-no-fonts.conf";
    std::ofstream(conf) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
    // This must come before the first font call, because fontconfig reads its configuration when
    // it is first used.
    setenv("FONTCONFIG_FILE", conf.c_str(), 1);
    gdi::init_screen(64, 32);
    HDC dc = gdi::dc_open(0, POINT{0, 0}, CreateRectRgn(0, 0, 64, 32));
    std::fill(gdi::screen().view().begin(), gdi::screen().view().end(), kWhite);
    gdi::screen().forget();
    RECT rc{0, 0, 64, 32};
    // The checks are chained, so the first one that does not hold ends the chain and leaves ok
    // false. Creating a font comes first, then the text calls on a DC that has no font to fall
    // back on.
    bool ok = make_font("MS Sans Serif", -11) == 0 && GetStockObject(SYSTEM_FONT) == 0 && !TextOut(dc, 0, 0, "x", 1) &&
              GetTextExtent(dc, "x", 1) == 0 && DrawText(dc, "x", 1, &rc, 0) == 0 && gdi::text_width(0, "x", 1) == 0;
    for (uint32_t p : gdi::screen().view()) ok = ok && p == kWhite;
    // The parent sees nothing of this process but its exit status and its error output, so the
    // result is returned as 0 or 1.
    std::exit(ok ? 0 : 1);
}

TEST(TextWithoutFonts, FailsClearlyAndDrawsNothing) {
    // The threadsafe style starts the test program again for the child instead of only forking it.
    // A plain fork would inherit fonts already loaded by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(draw_without_fonts(), ::testing::ExitedWithCode(0), "no usable scalable font");
}

// ---- DrawText ----------------------------------------------------------------
// DrawText must draw exactly what TextOut draws for the lines it makes, one
// tmHeight below the other.
struct LayoutCase {
    const char* text;
    UINT flags;
    const char* width_of;      // the rectangle is as wide as this text (nullptr: 300 pixels)
    // Added to the measured width. With -1 the rectangle is one pixel too narrow for "one two", so
    // the break must move back to "one"; with 0 the text fits exactly and must stay together.
    int width_adjust;
    std::vector<std::string> lines;
};

TEST_F(Text, DrawTextBreaksLinesAsExpected) {
    // A line break ends a line and does not start a new one at the end of the text: "a\n" is one
    // line and "x\n\n" is two. "\r\n" counts as one break, and an empty text still takes up one
    // line.
    const LayoutCase cases[] = {
        {"a\n\nb", 0, nullptr, 0, {"a", "", "b"}},
        {"a\r\nb\rc", 0, nullptr, 0, {"a", "b", "c"}},
        {"a\n", 0, nullptr, 0, {"a"}},
        {"x\n\n", 0, nullptr, 0, {"x", ""}},
        {"", 0, nullptr, 0, {""}},
        {"one two three", 0, "one", 0, {"one two three"}},                         // no wrapping without the flag
        {"one two three", DT_WORDBREAK, "one two", 0, {"one two", "three"}},
        {"one two three", DT_WORDBREAK, "one two", -1, {"one", "two", "three"}},
        {"one two three", DT_WORDBREAK, "one two three", 0, {"one two three"}},
        {"a   b", DT_WORDBREAK, "a", 0, {"a", "b"}},                                // the blanks at a break go
        {"  lead x", DT_WORDBREAK, "  lead", 0, {"  lead", "x"}},
        {"enormousword x", DT_WORDBREAK, "x", 0, {"enormousword", "x"}},           // too long: alone, not split
        {"one two\n\nthree four", DT_WORDBREAK, "three", 0, {"one", "two", "", "three", "four"}},
        {"The screen saver you are using is password protected.", DT_WORDBREAK, "are using is password", 0,
         {"The screen saver you", "are using is password", "protected."}},
    };
    HFONT f = select_dialog_font();
    SetBkMode(dc, TRANSPARENT);
    TEXTMETRIC tm = metrics();
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        int w = c.width_of ? width(c.width_of) + c.width_adjust : 300;
        RECT rc{5, 6, static_cast<int16_t>(5 + w), 190};

        clear();
        // DT_NOCLIP lets an overlong line run past the rectangle, as "enormousword" does in one
        // only as wide as "x". The TextOut picture it is compared with is not cut either.
        int h = DrawText(dc, c.text, -1, &rc, c.flags | DT_NOCLIP);
        EXPECT_EQ(h, static_cast<int>(c.lines.size()) * tm.tmHeight);
        std::vector<uint32_t> drawn = pixels();

        clear();
        int widest = 0;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            TextOut(dc, 5, 6 + static_cast<int>(i) * tm.tmHeight, c.lines[i].data(), static_cast<int>(c.lines[i].size()));
            widest = std::max(widest, width(c.lines[i]));
        }
        EXPECT_TRUE(drawn == pixels());

        clear();
        RECT calc = rc;
        EXPECT_EQ(DrawText(dc, c.text, -1, &calc, c.flags | DT_CALCRECT), h);
        EXPECT_EQ(calc.left, 5);
        EXPECT_EQ(calc.top, 6);
        // Measuring sets the right side to the widest line, so the rectangle can shrink or, for a
        // word too long for it, grow. Left and top stay as they were.
        EXPECT_EQ(calc.right, 5 + widest);
        EXPECT_EQ(calc.bottom, 6 + h);
        EXPECT_EQ(ink().right, 0);                  // measuring draws nothing
    }
    DeleteObject(f);
}

TEST_F(Text, DrawTextSingleLineIgnoresLineFeedsAndWidth) {
    HFONT f = select_dialog_font();
    RECT rc{0, 0, 10, 50};
    const char s[] = "Password Protected\nnext";
    // The rectangle is only 10 pixels wide and the text has a line feed, yet DT_SINGLELINE
    // overrides DT_WORDBREAK: the height is a single 13-pixel line and the width covers the whole
    // string.
    EXPECT_EQ(DrawText(dc, s, -1, &rc, DT_SINGLELINE | DT_WORDBREAK | DT_CALCRECT), 13);
    EXPECT_EQ(rc.right, width(s));
    DeleteObject(f);
}

struct AlignCase {
    UINT flags;
    int x, y;     // where TextOut must put the line in the rectangle {10, 20, 210, 80}
};

TEST_F(Text, DrawTextAlignsASingleLine) {
    HFONT f = select_dialog_font();
    SetBkMode(dc, TRANSPARENT);
    const char s[] = "Cancel";
    int w = width(s);
    const AlignCase cases[] = {
        {DT_LEFT | DT_TOP, 10, 20},
        {DT_CENTER, 10 + (200 - w) / 2, 20},
        {DT_RIGHT, 210 - w, 20},
        {DT_SINGLELINE | DT_VCENTER, 10, 20 + (60 - 13) / 2},
        {DT_SINGLELINE | DT_BOTTOM | DT_RIGHT, 210 - w, 80 - 13},
        {DT_SINGLELINE | DT_CENTER | DT_VCENTER, 10 + (200 - w) / 2, 20 + (60 - 13) / 2},
        {DT_VCENTER, 10, 20},                           // only a single line is centred vertically
    };
    for (const AlignCase& c : cases) {
        SCOPED_TRACE(c.flags);
        RECT rc{10, 20, 210, 80};
        clear();
        DrawText(dc, s, -1, &rc, c.flags);
        std::vector<uint32_t> drawn = pixels();
        clear();
        TextOut(dc, c.x, c.y, s, sizeof s - 1);
        EXPECT_TRUE(drawn == pixels());
    }
    DeleteObject(f);
}

TEST_F(Text, DrawTextClipsToTheRectangleUnlessTold) {
    HFONT f = select_dialog_font();
    const char s[] = "&Password Protected";
    // Only 6 rows high for a 13-pixel line, and narrower than the text, so without clipping there
    // is sure to be ink outside it.
    const RECT box{20, 20, 60, 26};
    RECT rc = box;
    DrawText(dc, s, -1, &rc, DT_SINGLELINE);
    EXPECT_FALSE(ink_outside(box));
    EXPECT_NE(ink().right, 0);
    clear();
    rc = box;
    DrawText(dc, s, -1, &rc, DT_SINGLELINE | DT_NOCLIP);
    EXPECT_TRUE(ink_outside(box));
    DeleteObject(f);
}

// Expanded tabs move the text after them to the next tab stop, every eight
// average characters from the line's start unless DT_TABSTOP says otherwise.
struct TabCase {
    const char* text;
    UINT flags;
    std::vector<std::pair<int, std::string>> pieces;   // where TextOut must put what, in average characters
};

TEST_F(Text, DrawTextExpandsTabs) {
    HFONT f = select_dialog_font();
    SetBkMode(dc, TRANSPARENT);
    const int avg = metrics().tmAveCharWidth;
    // The first stop beyond the 17 letters, in average characters. With an average of 5 and a
    // width of 90, 90 / 40 = 2, so the stop is (2 + 1) * 8 = 24. Text that ends exactly on a stop
    // moves on to the next one.
    const int long_stop = (width("abcdefghijklmnopq") / (8 * avg) + 1) * 8;
    // DT_TABSTOP takes the tab size from the second byte of the flags, so 4 << 8 sets stops every
    // 4 average characters. Without DT_EXPANDTABS the tab goes through as a plain character, just
    // as TextOut draws it.
    const TabCase cases[] = {
        {"a\tb", DT_EXPANDTABS, {{0, "a"}, {8, "b"}}},
        {"\t\tb", DT_EXPANDTABS, {{16, "b"}}},
        {"abcdefghijklmnopq\tb", DT_EXPANDTABS, {{0, "abcdefghijklmnopq"}, {long_stop, "b"}}},
        {"a\tb\tc", DT_EXPANDTABS | DT_TABSTOP | (4 << 8), {{0, "a"}, {4, "b"}, {8, "c"}}},
        {"a\tb", DT_EXPANDTABS | DT_TABSTOP, {{0, "a"}, {8, "b"}}},         // no size given: eight
        {"a\tb", 0, {{0, "a\tb"}}},                                          // unexpanded: a character
    };
    for (const TabCase& c : cases) {
        SCOPED_TRACE(c.text);
        RECT rc{0, 0, 390, 100};
        clear();
        DrawText(dc, c.text, -1, &rc, c.flags | DT_SINGLELINE);
        std::vector<uint32_t> drawn = pixels();
        clear();
        for (const auto& [x, text] : c.pieces) TextOut(dc, x * avg, 0, text.data(), static_cast<int>(text.size()));
        EXPECT_TRUE(drawn == pixels());
    }
    RECT rc{0, 0, 300, 100};
    DrawText(dc, "a\tb", -1, &rc, DT_EXPANDTABS | DT_CALCRECT);
    EXPECT_EQ(rc.right, 8 * avg + width("b"));
    DeleteObject(f);
}

// Mnemonic prefixes: DrawText shows the text without them and underlines
// each marked character one row below the baseline, under its advance.
struct PrefixCase {
    const char* text;
    UINT flags;
    const char* shown;
    std::vector<int> underlined;   // indices into `shown`
};

TEST_F(Text, DrawTextUnderlinesMnemonics) {
    // Pairs are read from the left: in "&&&x" the first two make one "&" and the third marks the
    // x, which is index 1 of the shown text. A lone "&" at the end vanishes and marks nothing.
    const PrefixCase cases[] = {
        {"&Time interval:", 0, "Time interval:", {0}},
        {"&&x", 0, "&x", {}},
        {"abc&", 0, "abc", {}},
        {"a&b&c", 0, "abc", {1, 2}},
        {"&&&x", 0, "&x", {1}},
        {"&Set Password...", 0, "Set Password...", {0}},
        {"Pass&word", 0, "Password", {4}},
        {"&Time", DT_NOPREFIX, "&Time", {}},
    };
    HFONT f = select_dialog_font();
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 160));
    TEXTMETRIC tm = metrics();
    for (const PrefixCase& c : cases) {
        SCOPED_TRACE(c.text);
        RECT rc{7, 9, 300, 100};
        clear();
        DrawText(dc, c.text, -1, &rc, c.flags);
        std::vector<uint32_t> drawn = pixels();

        clear();
        std::string shown = c.shown;
        TextOut(dc, 7, 9, shown.data(), static_cast<int>(shown.size()));
        for (int i : c.underlined) {
            // The mark begins where the shown text before it ends: for "Pass&word" that is 7 plus
            // the width of "Pass". Measuring the original text would count the "&" as well.
            int x = 7 + width(shown.substr(0, i));
            int row = 9 + tm.tmAscent + 1;
            // One row high, as wide as the character's advance, and in the text colour set above.
            gdi::fill_rect(dc, RECT{static_cast<int16_t>(x), static_cast<int16_t>(row),
                                    static_cast<int16_t>(x + width(shown.substr(i, 1))), static_cast<int16_t>(row + 1)},
                           RGB(0, 0, 160));
        }
        EXPECT_TRUE(drawn == pixels());

        RECT calc{0, 0, 300, 100};
        DrawText(dc, c.text, -1, &calc, c.flags | DT_CALCRECT);
        EXPECT_EQ(calc.right, width(shown));
    }
    DeleteObject(f);
}

// GrayString draws the text in the grey text colour, transparently, and
// leaves the DC as it was.
TEST_F(Text, GrayStringDrawsInGreyText) {
    HFONT f = select_dialog_font();
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkMode(dc, OPAQUE);
    static const char s[] = "Password Options";
    // With no output procedure the string itself is drawn. The count of 0 stands for its full
    // length and the zero width and height for its measured size, so the ink may spread over the
    // whole text but no further.
    ASSERT_TRUE(GrayString(dc, 0, nullptr, kernel::far_lparam(s), 0, 4, 5, 0, 0));
    COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    // Turns the COLORREF, which has red in its low byte, into the 0xRRGGBB form the screen holds.
    uint32_t grey_px = (GetRValue(grey) << 16) | (GetGValue(grey) << 8) | GetBValue(grey);
    int inked = 0;
    for (uint32_t p : pixels()) {
        ASSERT_TRUE(p == kWhite || p == grey_px) << std::hex << p;
        inked += p == grey_px;
    }
    EXPECT_GT(inked, 20);
    EXPECT_FALSE(ink_outside(RECT{4, 5, static_cast<int16_t>(4 + width(s)), 18}));
    // The grey and the transparent mode were set for the call only; the colour and the opaque mode
    // chosen above must be back.
    EXPECT_EQ(GetTextColor(dc), RGB(1, 2, 3));
    EXPECT_EQ(GetBkMode(dc), OPAQUE);

    // A rectangle narrower than the text cuts it off.
    clear();
    GrayString(dc, 0, nullptr, kernel::far_lparam(s), 0, 4, 5, 20, 13);
    EXPECT_FALSE(ink_outside(RECT{4, 5, 24, 18}));
    EXPECT_FALSE(GrayString(0x7FFF, 0, nullptr, kernel::far_lparam(s), 0, 0, 0, 0, 0));
    DeleteObject(f);
}

// An output procedure draws the text itself, in grey and clipped to the
// rectangle; its answer is GrayString's.
BOOL CALLBACK draw_label(HDC hdc, LPARAM data, int cch) {
    // The string travels through the LPARAM as a far pointer, packed by kernel::far_lparam in the
    // test, and has to be unpacked the same way before use.
    const char* text = kernel::far_ptr<const char>(data);
    // The answer is false for a single character even when the drawing worked, which lets the test
    // see that GrayString hands on this result and not one of its own.
    return TextOut(hdc, 10, 10, text, cch) && cch > 1;
}

TEST_F(Text, GrayStringRunsTheOutputProcedure) {
    static const char s[] = "Change Password";
    FARPROC proc = reinterpret_cast<FARPROC>(draw_label);
    COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    uint32_t grey_px = (GetRValue(grey) << 16) | (GetGValue(grey) << 8) | GetBValue(grey);
    EXPECT_TRUE(GrayString(dc, 0, proc, kernel::far_lparam(s), 15, 10, 10, 30, 8));
    // The procedure draws the full text at (10, 10), and the 30 by 8 size passed to GrayString is
    // what cuts it to this box.
    EXPECT_FALSE(ink_outside(RECT{10, 10, 40, 18}));
    int inked = 0;
    for (uint32_t p : pixels()) inked += p == grey_px;
    EXPECT_GT(inked, 10);
    EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
    // The clip was the procedure's only: TextOut draws all of it afterwards.
    clear();
    TextOut(dc, 10, 10, s, 15);
    EXPECT_TRUE(ink_outside(RECT{10, 10, 40, 18}));
    // The same call with a count of 1 makes draw_label answer false, so GrayString must answer
    // false too.
    EXPECT_FALSE(GrayString(dc, 0, proc, kernel::far_lparam(s), 1, 10, 10, 30, 8));
}
}  // namespace
