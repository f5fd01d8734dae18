// Logical fonts: choosing a free face for the platform's face names,
// sizing it the way the platform sizes fonts, its metrics, and the glyph
// cache.
//
// Which faces stand in.  The dialog faces ("MS Sans Serif", "Helv") are
// Liberation Sans: rendered with hinting and without anti-aliasing at 11
// pixels to the em it is compact and crisp, with the narrow, even letters
// of the platform's dialog font (DejaVu Sans is a size wider and looser at
// the same em, and the unhinted outline faces break up).  The caption and
// default font "System" is the same family in bold.  Fixed-pitch requests
// get DejaVu Sans Mono, whose strokes stay solid at small sizes.  Every
// chain ends in fontconfig's generic family, so whatever scalable font the
// system has is used before giving up.
#include "gdi/font.h"

#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "gdi/object.h"
#include "kernel/inject.h"

namespace gdi {
namespace {

// ---- the libraries -----------------------------------------------------------
// FreeType and fontconfig, and what they bring (expat, libpng, zlib, brotli),
// are loaded at the first text, not when the program starts: a saver that
// never shows a dialog keeps none of them in memory.  A locking saver loads
// them, and its fonts, before it shows its face (preload_fonts), so that the
// prompt never waits on a load.
#define QUENDRIK_FT_FUNCTIONS(X)                                                                                       \
    X(FT_Activate_Size)                                                                                                \
    X(FT_Done_Face)                                                                                                    \
    X(FT_Done_Size)                                                                                                    \
    X(FT_Get_Char_Index)                                                                                               \
    X(FT_Get_Sfnt_Table)                                                                                               \
    X(FT_GlyphSlot_Embolden)                                                                                           \
    X(FT_GlyphSlot_Oblique)                                                                                            \
    X(FT_Init_FreeType)                                                                                                \
    X(FT_Load_Glyph)                                                                                                   \
    X(FT_New_Face)                                                                                                     \
    X(FT_New_Size)                                                                                                     \
    X(FT_Render_Glyph)                                                                                                 \
    X(FT_Select_Charmap)                                                                                               \
    X(FT_Set_Pixel_Sizes)
#define QUENDRIK_FC_FUNCTIONS(X)                                                                                       \
    X(FcConfigSubstitute)                                                                                              \
    X(FcDefaultSubstitute)                                                                                             \
    X(FcFontSetDestroy)                                                                                                \
    X(FcFontSort)                                                                                                      \
    X(FcInit)                                                                                                          \
    X(FcPatternAddBool)                                                                                                \
    X(FcPatternAddInteger)                                                                                             \
    X(FcPatternAddString)                                                                                              \
    X(FcPatternCreate)                                                                                                 \
    X(FcPatternDestroy)                                                                                                \
    X(FcPatternGetBool)                                                                                                \
    X(FcPatternGetDouble)                                                                                              \
    X(FcPatternGetInteger)                                                                                             \
    X(FcPatternGetString)                                                                                              \
    X(FcWeightFromOpenType)                                                                                            \
    X(FcWeightToOpenType)

struct TextApi {
#define QUENDRIK_TEXT_MEMBER(name) decltype(&::name) name = nullptr;
    QUENDRIK_FT_FUNCTIONS(QUENDRIK_TEXT_MEMBER)
    QUENDRIK_FC_FUNCTIONS(QUENDRIK_TEXT_MEMBER)
#undef QUENDRIK_TEXT_MEMBER
    FT_Library library = nullptr;
    bool fc_ready = false;
};
TextApi g_text;

const TextApi& lib()
{
    return g_text;
}

// Loads both libraries and starts them, once; false, and one line on
// stderr, when either cannot be had, and so on every call after it.
int g_text_state = 0;  // 0 not tried, 1 loaded, -1 failed

bool load_text_libraries()
{
    int& state = g_text_state;
    if (state)
        return state > 0;
    state = -1;
    std::string why;
    // A library that cannot be loaded says why in dlerror, at once.
    auto load = [&why](const char* name) -> void* {
        void* h = dlopen(name, RTLD_NOW | RTLD_LOCAL);
        if (!h) {
            const char* e = dlerror();
            why = e ? e : std::string(name) + " cannot be loaded";
        }
        return h;
    };
    void* ft = kernel::should_fail(kernel::Fault::TextLibraries) ? nullptr : load("libfreetype.so.6");
    if (!ft && why.empty())
        why = "libfreetype.so.6 cannot be loaded";
    void* fc = ft ? load("libfontconfig.so.1") : nullptr;
    auto sym = [&why](void* from, const char* name) -> void* {
        void* p = why.empty() ? dlsym(from, name) : nullptr;
        if (why.empty() && !p)
            why = std::string("it lacks ") + name;
        return p;
    };
#define QUENDRIK_FT_LOAD(name) g_text.name = reinterpret_cast<decltype(g_text.name)>(sym(ft, #name));
#define QUENDRIK_FC_LOAD(name) g_text.name = reinterpret_cast<decltype(g_text.name)>(sym(fc, #name));
    QUENDRIK_FT_FUNCTIONS(QUENDRIK_FT_LOAD)
    QUENDRIK_FC_FUNCTIONS(QUENDRIK_FC_LOAD)
#undef QUENDRIK_FT_LOAD
#undef QUENDRIK_FC_LOAD
    if (why.empty() && g_text.FT_Init_FreeType(&g_text.library) != 0)
        why = "FreeType does not start";
    if (!why.empty()) {
        std::fprintf(stderr, "quendrik: cannot load the text libraries (%s); text cannot be drawn\n", why.c_str());
        g_text = TextApi{};
        if (fc)
            dlclose(fc);
        if (ft)
            dlclose(ft);
        return false;
    }
    g_text.fc_ready = g_text.FcInit();
    state = 1;
    return true;
}

// ---- code pages -------------------------------------------------------------
// Bytes 0x80-0x9F of the ANSI code page (0: no character there); the bytes
// above are Latin-1 and need no table.
constexpr uint16_t kAnsi80[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};
// The upper half of the OEM code page, for fonts made with OEM_CHARSET.
constexpr uint16_t kOem80[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// The character a byte stands for; 0 draws the font's missing-glyph box,
// which is also what the control codes show.
uint32_t unicode_of(uint8_t ch, bool oem)
{
    if (ch < 0x20)
        return 0;
    if (ch == 0x7F)
        return oem ? 0x2302 : 0;
    if (ch < 0x80)
        return ch;
    if (oem)
        return kOem80[ch - 0x80];
    if (ch < 0xA0)
        return kAnsi80[ch - 0x80];
    return ch;
}

// The first byte the fonts define: 0x1F stands for the missing-glyph box and
// is the default character; every byte below it is drawn as that box too.
constexpr BYTE kFirstChar = 0x1F;

// ---- face names ---------------------------------------------------------------
enum class Family : uint8_t {
    Sans,
    Serif,
    Mono
};

struct Alias {
    const char* face;
    Family family;
    int16_t min_weight;    // the platform's face exists in this weight only
    int16_t default_cell;  // cell height for lfHeight 0
    int16_t native_em;     // the em of the face's one native size, 0: none
};
// The system font is the platform's one-size font: a 16-pixel cell around a
// 13-pixel em, which keeps its letters (and so the dialog base units of
// dialogs without a font of their own) as narrow as the platform's.
constexpr Alias kAliases[] = {
    {"System", Family::Sans, FW_BOLD, 16, 13},
    {"MS Sans Serif", Family::Sans, 0, 13, 0},
    {"Helv", Family::Sans, 0, 13, 0},
    {"Courier", Family::Mono, 0, 13, 0},
};
constexpr int16_t kDefaultCell = 13;

// Candidates in order of preference; the last is fontconfig's generic name,
// which accepts whatever the system offers.
constexpr const char* kSansChain[] = {"Liberation Sans", "DejaVu Sans", "sans-serif"};
constexpr const char* kSerifChain[] = {"Liberation Serif", "DejaVu Serif", "serif"};
constexpr const char* kMonoChain[] = {"DejaVu Sans Mono", "Liberation Mono", "monospace"};

// Frequencies per thousand of the lowercase letters and the space in
// English text: the average character width is their weighted average, the
// rule scalable fonts have always used for it.  Fixed-pitch fonts come out
// at their one advance.
constexpr int16_t kLetterWeights[27] = {64, 14, 27, 35, 100, 20, 14, 42, 63, 3, 6,  35, 20, 56,
                                        56, 17, 4,  49, 56,  71, 31, 10, 18, 3, 18, 2,  166};

// Glyph bitmaps grow with the square of the size; beyond this the request
// is held at this size.
constexpr int kMaxPixels = 1024;

const Alias* find_alias(const char* face)
{
    for (const Alias& a : kAliases)
        if (strcasecmp(a.face, face) == 0)
            return &a;
    return nullptr;
}

// ---- fontconfig --------------------------------------------------------------
struct Match {
    bool found = false;
    std::string file;
    int index = 0;
    std::string family;
    int weight = FW_NORMAL;  // of the face found
    bool italic = false;
};

bool fc_has_family(FcPattern* p, const char* family)
{
    FcChar8* s = nullptr;
    for (int i = 0; lib().FcPatternGetString(p, FC_FAMILY, i, &s) == FcResultMatch; ++i)
        if (strcasecmp(reinterpret_cast<const char*>(s), family) == 0)
            return true;
    return false;
}

// The best scalable face of `family` for the weight and slant; with `exact`
// only a face of that very family counts, otherwise the best of all.
Match fc_find(const char* family, int weight, bool italic, bool exact)
{
    Match m;
    if (!lib().fc_ready)
        return m;
    FcPattern* pat = lib().FcPatternCreate();
    if (!pat)
        return m;
    lib().FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    lib().FcPatternAddInteger(pat, FC_WEIGHT, lib().FcWeightFromOpenType(weight));
    lib().FcPatternAddInteger(pat, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    lib().FcPatternAddBool(pat, FC_SCALABLE, FcTrue);
    lib().FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    lib().FcDefaultSubstitute(pat);
    FcResult res;
    FcFontSet* set = lib().FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
    for (int i = 0; set && i < set->nfont && !m.found; ++i) {
        FcPattern* f = set->fonts[i];
        FcBool scalable = FcFalse;
        FcChar8* file = nullptr;
        if (lib().FcPatternGetBool(f, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable)
            continue;
        if (lib().FcPatternGetString(f, FC_FILE, 0, &file) != FcResultMatch)
            continue;
        if (exact && !fc_has_family(f, family))
            continue;
        FcChar8* fam = nullptr;
        int index = 0, slant = FC_SLANT_ROMAN;
        double w = FC_WEIGHT_REGULAR;
        lib().FcPatternGetString(f, FC_FAMILY, 0, &fam);
        lib().FcPatternGetInteger(f, FC_INDEX, 0, &index);
        lib().FcPatternGetInteger(f, FC_SLANT, 0, &slant);
        lib().FcPatternGetDouble(f, FC_WEIGHT, 0, &w);
        m.found = true;
        m.file = reinterpret_cast<const char*>(file);
        m.index = index;
        m.family = fam ? reinterpret_cast<const char*>(fam) : "";
        m.weight = lib().FcWeightToOpenType(static_cast<int>(w));
        m.italic = slant != FC_SLANT_ROMAN;
    }
    if (set)
        lib().FcFontSetDestroy(set);
    lib().FcPatternDestroy(pat);
    return m;
}

// Sorting all fonts is slow, and dialogs create the same fonts again and
// again: answers are kept for the run.
const Match& fc_find_cached(const char* family, int weight, bool italic, bool exact)
{
    static std::map<std::string, Match> cache;
    std::string key = std::string(family) + '\0' + std::to_string(weight) + (italic ? "i" : "r") + (exact ? "x" : "g");
    for (char& c : key)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, fc_find(family, weight, italic, exact)).first;
    return it->second;
}

// ---- sizing ------------------------------------------------------------------
// The design ascent and descent the cell is made of: the extremes the face
// declares for the platform, else its typographic ones.
struct Design {
    long ascent, descent, upem;
};

Design design_of(FT_Face face)
{
    Design d{face->ascender, -face->descender, face->units_per_EM ? face->units_per_EM : 1000};
    auto* os2 = static_cast<TT_OS2*>(lib().FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        d.ascent = os2->usWinAscent;
        d.descent = os2->usWinDescent;
    }
    if (d.ascent + d.descent <= 0) {
        d.ascent = d.upem * 4 / 5;
        d.descent = d.upem / 5;
    }
    return d;
}

long ceil_div(long a, long b)
{
    return a <= 0 ? -((-a) / b) : (a + b - 1) / b;
}
int ascent_at(const Design& d, int ppem)
{
    return static_cast<int>(ceil_div(d.ascent * ppem, d.upem));
}
int descent_at(const Design& d, int ppem)
{
    return static_cast<int>(ceil_div(d.descent * ppem, d.upem));
}
int cell_at(const Design& d, int ppem)
{
    return ascent_at(d, ppem) + descent_at(d, ppem);
}

// The em in pixels and the cell height (0: the em's own cell).  A negative
// height asks for the em.  A positive one asks for the cell: it gets the
// largest em whose cell fits, and the rows left over are added above as
// internal leading, so the cell is exactly as asked; 0 asks for the face's
// default cell.  A face with a native size answers requests for it, or for
// its em, with that size.
struct Sizing {
    int ppem;
    int cell;
};

Sizing sizing_for(const Design& d, int height, const Alias* alias)
{
    if (alias && alias->native_em && (height == 0 || height == alias->default_cell || height == -alias->native_em))
        return Sizing{alias->native_em, alias->default_cell};
    if (height < 0)
        return Sizing{std::clamp(-height, 1, kMaxPixels), 0};
    int cell = std::min(height ? height : (alias ? alias->default_cell : kDefaultCell), 2 * kMaxPixels);
    int ppem = std::clamp(static_cast<int>(cell * d.upem / (d.ascent + d.descent)), 1, kMaxPixels);
    while (ppem < kMaxPixels && cell_at(d, ppem + 1) <= cell)
        ++ppem;
    while (ppem > 1 && cell_at(d, ppem) > cell)
        --ppem;
    return Sizing{ppem, cell};
}

int px_round(long units, int ppem, long upem)
{
    long v = units * ppem;
    return static_cast<int>(v >= 0 ? (v + upem / 2) / upem : -((-v + upem / 2) / upem));
}

// ---- glyphs ------------------------------------------------------------------
constexpr FT_Int32 kLoadFlags = FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO;

bool load_glyph(FontData& f, uint8_t ch)
{
    FT_Face face = f.face;
    if (lib().FT_Activate_Size(f.size) != 0 || lib().FT_Load_Glyph(face, f.glyph_index[ch], kLoadFlags) != 0)
        return false;
    if (f.oblique)
        lib().FT_GlyphSlot_Oblique(face->glyph);
    if (f.embolden)
        lib().FT_GlyphSlot_Embolden(face->glyph);
    return true;
}

void measure_advances(FontData& f)
{
    for (int ch = 0; ch < 256; ++ch) {
        f.advance[ch] = 0;
        if (load_glyph(f, static_cast<uint8_t>(ch)))
            f.advance[ch] = static_cast<int16_t>((f.face->glyph->advance.x + 32) >> 6);
        f.glyphs[ch] = Glyph{};
    }
}

void render_glyph(FontData& f, uint8_t ch, Glyph& g)
{
    if (!load_glyph(f, ch))
        return;
    FT_GlyphSlot slot = f.face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && lib().FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0)
        return;
    const FT_Bitmap& b = slot->bitmap;
    if (b.width == 0 || b.rows == 0)
        return;
    try {
        g.mask.assign(static_cast<size_t>(b.width) * b.rows, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    for (unsigned y = 0; y < b.rows; ++y) {
        const uint8_t* row = b.buffer + static_cast<long>(y) * b.pitch;
        for (unsigned x = 0; x < b.width; ++x) {
            bool ink = b.pixel_mode == FT_PIXEL_MODE_MONO ? ((row[x >> 3] >> (7 - (x & 7))) & 1) : row[x] >= 128;
            g.mask[y * b.width + x] = ink ? 255 : 0;
        }
    }
    g.w = static_cast<int16_t>(b.width);
    g.h = static_cast<int16_t>(b.rows);
    g.left = static_cast<int16_t>(slot->bitmap_left);
    g.top = static_cast<int16_t>(slot->bitmap_top);
}

// ---- metrics -----------------------------------------------------------------
void fill_metrics(FontData& f, const Design& d, Sizing size, Family family, int weight)
{
    TEXTMETRIC& tm = f.tm;
    FT_Face face = f.face;
    const int ppem = size.ppem;
    tm.tmAscent = static_cast<int16_t>(ascent_at(d, ppem) + std::max(0, size.cell - cell_at(d, ppem)));
    tm.tmDescent = static_cast<int16_t>(descent_at(d, ppem));
    tm.tmHeight = static_cast<int16_t>(tm.tmAscent + tm.tmDescent);
    tm.tmInternalLeading = static_cast<int16_t>(std::max(0, tm.tmHeight - ppem));
    tm.tmExternalLeading = 0;
    if (auto* hhea = static_cast<TT_HoriHeader*>(lib().FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
        long line = hhea->Ascender - hhea->Descender + hhea->Line_Gap;
        tm.tmExternalLeading = static_cast<int16_t>(std::max(0, px_round(line - d.ascent - d.descent, ppem, d.upem)));
    }
    long weighted = 0;
    for (int i = 0; i < 26; ++i)
        weighted += kLetterWeights[i] * f.advance['a' + i];
    weighted += kLetterWeights[26] * f.advance[' '];
    tm.tmAveCharWidth = static_cast<int16_t>((weighted + 500) / 1000);
    int16_t widest = 0;
    bool fixed = true;
    for (int ch = 0x20; ch < 256; ++ch) {
        widest = std::max(widest, f.advance[ch]);
        if (ch < 0x7F && f.advance[ch] != f.advance[' '])
            fixed = false;
    }
    tm.tmMaxCharWidth = widest;
    tm.tmWeight = static_cast<int16_t>(weight);
    tm.tmItalic = f.lf.lfItalic ? 1 : 0;
    tm.tmUnderlined = f.lf.lfUnderline ? 1 : 0;
    tm.tmStruckOut = f.lf.lfStrikeOut ? 1 : 0;
    tm.tmFirstChar = kFirstChar;
    tm.tmLastChar = 0xFF;
    tm.tmDefaultChar = kFirstChar;
    tm.tmBreakChar = ' ';
    BYTE fam = fixed ? FF_MODERN : family == Family::Serif ? FF_ROMAN : FF_SWISS;
    tm.tmPitchAndFamily =
        static_cast<BYTE>(fam | (fixed ? 0 : TMPF_FIXED_PITCH) | TMPF_VECTOR | (FT_IS_SFNT(face) ? TMPF_TRUETYPE : 0));
    tm.tmCharSet = f.lf.lfCharSet == OEM_CHARSET ? OEM_CHARSET : ANSI_CHARSET;
    tm.tmOverhang = 0;
    tm.tmDigitizedAspectX = 96;
    tm.tmDigitizedAspectY = 96;

    // Underline and strike-out rows, kept inside the cell.
    int under = face->underline_position ? -px_round(face->underline_position, ppem, d.upem) : 1;
    f.underline_size = static_cast<int16_t>(std::max(1, px_round(face->underline_thickness, ppem, d.upem)));
    f.underline_row = static_cast<int16_t>(
        std::clamp(tm.tmAscent + std::max(1, under), 0, std::max(0, tm.tmHeight - f.underline_size)));
    int strike = tm.tmAscent / 3;
    f.strike_size = f.underline_size;
    if (auto* os2 = static_cast<TT_OS2*>(lib().FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFF && os2->yStrikeoutPosition > 0) {
        strike = px_round(os2->yStrikeoutPosition, ppem, d.upem);
        f.strike_size = static_cast<int16_t>(std::max(1, px_round(os2->yStrikeoutSize, ppem, d.upem)));
    }
    f.strike_row = static_cast<int16_t>(std::clamp(tm.tmAscent - strike, 0, static_cast<int>(tm.tmAscent)));
}

// ---- creating a font -----------------------------------------------------------
// A face file is opened once and kept for the run; each font has a size of
// its own on it.  So the fonts a locking saver made before its face was
// shown are all that a prompt's fonts need: no file is opened again.
FT_Face kept_face(const Match& m)
{
    static std::map<std::pair<std::string, int>, FT_Face> kept;
    auto key = std::make_pair(m.file, m.index);
    if (auto it = kept.find(key); it != kept.end())
        return it->second;
    FT_Face face = nullptr;
    if (lib().FT_New_Face(lib().library, m.file.c_str(), m.index, &face) != 0)
        return nullptr;
    if (!FT_IS_SCALABLE(face) || lib().FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        lib().FT_Done_Face(face);
        return nullptr;
    }
    kept.emplace(key, face);
    return face;
}

bool open_face(FontData& f, const Match& m)
{
    if (!lib().library || !m.found)
        return false;
    FT_Face face = kept_face(m);
    FT_Size size = nullptr;
    if (!face || lib().FT_New_Size(face, &size) != 0)
        return false;
    f.face = face;
    f.size = size;
    f.family = m.family;
    return true;
}

// The font's own size, made the face's current one before the face is used.
bool set_pixel_sizes(FontData& f, int xppem, int ppem)
{
    return lib().FT_Activate_Size(f.size) == 0 && lib().FT_Set_Pixel_Sizes(f.face, xppem, ppem) == 0;
}

void report_no_font(const char* face)
{
    static bool told = false;
    if (told)
        return;
    told = true;
    std::fprintf(
        stderr, "quendrik: fontconfig offers no usable scalable font (asked for \"%s\"); text cannot be drawn\n", face);
}

FontData* create_font(const LOGFONT& lf)
{
    if (!load_text_libraries())
        return nullptr;
    auto f = std::unique_ptr<FontData>(new (std::nothrow) FontData());
    if (!f)
        return nullptr;
    f->lf = lf;
    f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    const char* face = f->lf.lfFaceName;

    const Alias* alias = find_alias(face);
    Family family = alias ? alias->family : Family::Sans;
    BYTE pitch = lf.lfPitchAndFamily & 0x03, group = lf.lfPitchAndFamily & 0xF0;
    if (pitch == FIXED_PITCH || (!alias && group == FF_MODERN))
        family = Family::Mono;
    else if (!alias && group == FF_ROMAN)
        family = Family::Serif;
    int weight = lf.lfWeight > 0 ? std::clamp<int>(lf.lfWeight, FW_THIN, FW_HEAVY) : FW_NORMAL;
    if (alias)
        weight = std::max<int>(weight, alias->min_weight);
    bool italic = lf.lfItalic != 0;

    // Text always runs horizontally: escapement and orientation are kept for
    // GetObject only, as are the precisions; every quality renders the same
    // 1-bit glyphs.
    // A face name the platform does not know may still be a family that is
    // installed; otherwise the pitch and family decide.
    Match chosen;
    if (!alias && face[0]) {
        const Match& m = fc_find_cached(face, weight, italic, true);
        if (open_face(*f, m))
            chosen = m;
    }
    if (!f->face) {
        const char* const* chain = family == Family::Mono ? kMonoChain
            : family == Family::Serif                     ? kSerifChain
                                                          : kSansChain;
        for (int i = 0; i < 3 && !f->face; ++i) {
            const Match& m = fc_find_cached(chain[i], weight, italic, i < 2);
            if (open_face(*f, m))
                chosen = m;
        }
    }
    if (!f->face) {
        report_no_font(face);
        return nullptr;
    }
    f->embolden = weight >= FW_SEMIBOLD && chosen.weight < FW_SEMIBOLD;
    f->oblique = italic && !chosen.italic;

    Design d = design_of(f->face);
    Sizing size = sizing_for(d, lf.lfHeight, alias);
    const int ppem = size.ppem;
    if (!set_pixel_sizes(*f, ppem, ppem))
        return nullptr;
    for (int ch = 0; ch < 256; ++ch)
        f->glyph_index[ch] =
            lib().FT_Get_Char_Index(f->face, unicode_of(static_cast<uint8_t>(ch), lf.lfCharSet == OEM_CHARSET));
    measure_advances(*f);
    int shown_weight = f->embolden ? weight : chosen.weight;
    fill_metrics(*f, d, size, family, shown_weight);

    // A width asks for that average character width: the em is stretched
    // or narrowed horizontally to give it.
    if (lf.lfWidth != 0 && f->tm.tmAveCharWidth > 0 && std::abs(lf.lfWidth) != f->tm.tmAveCharWidth) {
        int xppem = std::clamp(ppem * std::abs(lf.lfWidth) / f->tm.tmAveCharWidth, 1, kMaxPixels);
        if (!set_pixel_sizes(*f, xppem, ppem))
            return nullptr;
        measure_advances(*f);
        fill_metrics(*f, d, size, family, shown_weight);
    }
    return f.release();
}

// The stock fonts: the platform's fonts for each GetStockObject index.
struct StockFace {
    int which;
    int16_t height;
    int16_t weight;
    BYTE charset;
    BYTE pitch_family;
    const char* face;
};
constexpr StockFace kStockFaces[] = {
    {SYSTEM_FONT, 16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"},
    {DEVICE_DEFAULT_FONT, 16, FW_BOLD, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "System"},
    {ANSI_VAR_FONT, -11, FW_NORMAL, ANSI_CHARSET, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif"},
    {ANSI_FIXED_FONT, 13, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier"},
    {SYSTEM_FIXED_FONT, 15, FW_NORMAL, ANSI_CHARSET, FIXED_PITCH | FF_MODERN, "Courier"},
    {OEM_FIXED_FONT, 12, FW_NORMAL, OEM_CHARSET, FIXED_PITCH | FF_MODERN, "Courier"},
};
}  // namespace

FontData::~FontData()
{
    if (size)
        lib().FT_Done_Size(size);
}

const Glyph& font_glyph(FontData& f, uint8_t ch)
{
    Glyph& g = f.glyphs[ch];
    if (!g.rendered) {
        g.rendered = true;
        render_glyph(f, ch, g);
    }
    return g;
}

void font_data_free(FontData* data)
{
    delete data;
}

namespace {
int g_dpi = 96;
}

void set_logical_dpi(int dpi)
{
    g_dpi = dpi >= 120 ? std::min(dpi, 960) : 96;
}
int logical_dpi()
{
    return g_dpi;
}

int dpi_scaled(int pixels, int dpi)
{
    if (dpi < 120)
        return pixels;
    long v = static_cast<long>(pixels) * dpi;
    return static_cast<int>(v >= 0 ? (v + 48) / 96 : -((-v + 48) / 96));
}

int dpi_scaled(int pixels)
{
    return dpi_scaled(pixels, g_dpi);
}

HFONT stock_font(int which)
{
    static HFONT made[32] = {};
    static bool tried[32] = {};
    if (which < 0 || which >= 32)
        return 0;
    if (tried[which])
        return made[which];
    for (const StockFace& s : kStockFaces) {
        if (s.which != which)
            continue;
        tried[which] = true;
        LOGFONT lf{};
        lf.lfHeight = static_cast<int16_t>(dpi_scaled(s.height));
        lf.lfWeight = s.weight;
        lf.lfCharSet = s.charset;
        lf.lfPitchAndFamily = s.pitch_family;
        std::strncpy(lf.lfFaceName, s.face, LF_FACESIZE - 1);
        FontData* f = nullptr;
        try {
            f = create_font(lf);
        } catch (...) {
            f = nullptr;
        }
        if (!f)
            return 0;
        made[which] = obj_add(Kind::Font, f, true);
        if (!made[which])
            delete f;
        return made[which];
    }
    return 0;
}

bool text_libraries_tried()
{
    return g_text_state != 0;
}

bool preload_fonts()
{
    return load_text_libraries() && stock_font(SYSTEM_FONT);
}

FontData* font_resolve(HFONT hfont)
{
    return font_get(hfont ? hfont : stock_font(SYSTEM_FONT));
}

int text_width(HFONT hfont, const char* s, int n)
{
    FontData* f = font_resolve(hfont);
    if (!f || !s)
        return 0;
    if (n < 0)
        n = static_cast<int>(std::strlen(s));
    int w = 0;
    for (int i = 0; i < n; ++i)
        w += f->advance[static_cast<uint8_t>(s[i])];
    return w;
}

SIZE font_avg_char(HFONT hfont)
{
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    FontData* f = font_resolve(hfont);
    if (!f)
        return SIZE{0, 0};
    int w = text_width(hfont, kLetters, 52);
    return SIZE{static_cast<int16_t>((w / 26 + 1) / 2), f->tm.tmHeight};
}

bool font_metrics(HFONT hfont, TEXTMETRIC& tm)
{
    FontData* f = font_resolve(hfont);
    if (!f)
        return false;
    tm = f->tm;
    return true;
}

bool font_logfont(HFONT hfont, LOGFONT& lf)
{
    FontData* f = font_resolve(hfont);
    if (!f)
        return false;
    lf = f->lf;
    return true;
}
}  // namespace gdi

HFONT WINAPI CreateFontIndirect(const LOGFONT* lplf)
{
    if (!lplf)
        return 0;
    gdi::FontData* f = nullptr;
    try {
        f = gdi::create_font(*lplf);
    } catch (...) {
        f = nullptr;
    }
    return f ? gdi::font_register(f) : 0;  // which frees the data when the table is full
}

HFONT WINAPI CreateFont(int nHeight, int nWidth, int nEscapement, int nOrientation, int fnWeight, BYTE fbItalic,
                        BYTE fbUnderline, BYTE fbStrikeOut, BYTE fbCharSet, BYTE fbOutputPrecision,
                        BYTE fbClipPrecision, BYTE fbQuality, BYTE fbPitchAndFamily, LPCSTR lpszFace)
{
    LOGFONT lf{};
    lf.lfHeight = static_cast<int16_t>(nHeight);
    lf.lfWidth = static_cast<int16_t>(nWidth);
    lf.lfEscapement = static_cast<int16_t>(nEscapement);
    lf.lfOrientation = static_cast<int16_t>(nOrientation);
    lf.lfWeight = static_cast<int16_t>(fnWeight);
    lf.lfItalic = fbItalic;
    lf.lfUnderline = fbUnderline;
    lf.lfStrikeOut = fbStrikeOut;
    lf.lfCharSet = fbCharSet;
    lf.lfOutPrecision = fbOutputPrecision;
    lf.lfClipPrecision = fbClipPrecision;
    lf.lfQuality = fbQuality;
    lf.lfPitchAndFamily = fbPitchAndFamily;
    if (lpszFace)
        std::strncpy(lf.lfFaceName, lpszFace, LF_FACESIZE - 1);
    return CreateFontIndirect(&lf);
}
