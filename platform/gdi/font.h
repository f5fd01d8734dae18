// Fonts: scalable faces found through fontconfig, rendered by FreeType as
// hinted 1-bit glyphs.  The platform's screen fonts had no grey edges, and
// dialog layouts measured in such pixels only look right when the stand-in
// fonts are drawn the same way.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "gdi/gdi_internal.h"
#include "windows.h"

struct FT_FaceRec_;
struct FT_SizeRec_;

namespace gdi {

// One rendered character: coverage 0 or 255, `w` bytes a row.  `left` and
// `top` place the bitmap relative to the pen on the baseline (`top` rows
// above it).
struct Glyph {
    bool rendered = false;
    int16_t left = 0, top = 0;
    int16_t w = 0, h = 0;
    std::vector<uint8_t> mask;
};

struct FontData {
    LOGFONT lf{};  // as the program asked for it
    TEXTMETRIC tm{};
    std::string family;           // the family that stands in, e.g. "Liberation Sans"
    FT_FaceRec_* face = nullptr;  // kept for the run, shared by the fonts of its file
    FT_SizeRec_* size = nullptr;  // the font's own
    bool embolden = false;        // no bold face of that family: thickened outlines
    bool oblique = false;         // no italic face: slanted outlines
    int16_t underline_row = 0;    // rows below the top of the cell
    int16_t underline_size = 1;
    int16_t strike_row = 0;
    int16_t strike_size = 1;
    uint32_t glyph_index[256] = {};
    int16_t advance[256] = {};
    Glyph glyphs[256];
    ~FontData();
};

// The character of byte `ch`, rendered on first use.  Never null.
const Glyph& font_glyph(FontData& f, uint8_t ch);

// The font that `hfont` names; 0 stands for the system font, as it does for
// a DC or a control without a font of its own.  nullptr for anything else.
FontData* font_resolve(HFONT hfont);

// Width in pixels of `n` characters of `s` (n < 0: up to the terminating
// NUL), the sum of the characters' advances.  0 for an unknown font.
int text_width(HFONT hfont, const char* s, int n);

// The average character of a font for dialog units.  The width follows the
// rule the dialog manager has always used: the 52 letters A-Z and a-z are
// measured together and cx = ((width / 26) + 1) / 2, i.e. half the width of
// a letter pair, rounded; cy is tmHeight.  {0, 0} for an unknown font.
SIZE font_avg_char(HFONT hfont);
// The display's logical resolution.  Below 120 dots per inch text keeps
// the sizes the platform gives it at 96; from 120 up, as on the platform's
// large-font displays, a pixel size made for 96 grows by dpi/96, rounded.
// Set before the first text is made (the stock fonts are made once).
void set_logical_dpi(int dpi);
int logical_dpi();  // 96 below 120
int dpi_scaled(int pixels, int dpi);
int dpi_scaled(int pixels);  // at the logical resolution

// For a saver that locks, before it shows its face: loads the text
// libraries and makes the system font, whose face (the sans-serif stand-in
// in bold) the captions and every dialog's font share, so that the unlock
// prompt opens no library, asks fontconfig nothing and opens no file.  False
// when the libraries cannot be had; text then fails as it would anyway.
bool preload_fonts();
// Whether the text libraries were loaded, or their load failed, in this
// process: either way it is not tried again.
bool text_libraries_tried();

// The metrics and the logical font of `hfont` (0: the system font) without a DC.
bool font_metrics(HFONT hfont, TEXTMETRIC& tm);
bool font_logfont(HFONT hfont, LOGFONT& lf);
}  // namespace gdi
