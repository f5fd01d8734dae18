// Text output and measurement in a DC's font.  The position given is the
// top-left corner of the first character cell; the baseline lies tmAscent
// below it.  Glyphs are 1-bit masks drawn in the text colour; in OPAQUE
// background mode the cells are filled with the background colour first.
#include <algorithm>
#include <climits>

#include "gdi/font.h"
#include "gdi/gdi_internal.h"
#include "windows.h"

namespace {

// Right and bottom edges are exclusive, so a box whose opposite edges meet covers no pixel.
struct Box {
    int l, t, r, b;
    bool empty() const { return l >= r || t >= b; }
};

// Boxes that don't overlap come back with crossed edges, so callers must test empty() before using
// a width or height: 0..10 against 20..30 gives l = 20, r = 10. A null clip means no limit.
Box intersect(Box a, const Box* clip)
{
    if (!clip)
        return a;
    return Box{std::max(a.l, clip->l), std::max(a.t, clip->t), std::min(a.r, clip->r), std::min(a.b, clip->b)};
}

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would give -25536 and turn
// the box inside out.
int16_t coord(int v)
{
    return static_cast<int16_t>(std::clamp(v, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX)));
}

void fill_box(HDC hdc, Box box, const Box* clip, COLORREF color)
{
    box = intersect(box, clip);
    if (box.empty())
        return;
    gdi::fill_rect(hdc, RECT{coord(box.l), coord(box.t), coord(box.r), coord(box.b)}, color);
}

void draw_glyph(HDC hdc, const gdi::Glyph& g, int x, int y, const Box* clip, COLORREF color)
{
    Box box = intersect(Box{x, y, x + g.w, y + g.h}, clip);
    if (box.empty())
        return;
    // The mask holds one byte per pixel in rows of g.w, so the part cut off at the top and left is
    // skipped here. An 8-wide glyph at (10, 20) clipped to start at (13, 22) begins at byte 2 * 8
    // + 3 = 19.
    const uint8_t* mask = g.mask.data() + static_cast<size_t>(box.t - y) * g.w + (box.l - x);
    gdi::draw_mask(hdc, box.l, box.t, mask, box.r - box.l, box.b - box.t, g.w, color);
}

// The DC's text attributes and font; false for a handle that is no DC, or
// when no font can be had at all.
bool text_state(HDC hdc, gdi::TextAttrs& attrs, gdi::FontData*& font)
{
    // The handle is tested before its attributes are read.
    if (GetBkMode(hdc) == 0)
        return false;
    attrs = gdi::dc_text_attrs(hdc);
    font = gdi::font_resolve(attrs.font);
    return font != nullptr;
}

// The cast to uint8_t keeps characters above 127 from indexing the table negatively. The clamp to
// half the int range leaves room to add a start coordinate.
int run_width(const gdi::FontData& f, const char* s, int n, const int* dx)
{
    long w = 0;
    for (int i = 0; i < n; ++i)
        w += dx ? dx[i] : f.advance[static_cast<uint8_t>(s[i])];
    return static_cast<int>(std::clamp<long>(w, INT_MIN / 2, INT_MAX / 2));
}

void draw_run(HDC hdc, const gdi::TextAttrs& a, gdi::FontData& f, int x, int y, const char* s, int n, const int* dx,
              const Box* clip)
{
    const TEXTMETRIC& tm = f.tm;
    int width = run_width(f, s, n, dx);
    // Filled before any glyph, since it would otherwise erase them.
    if (a.bk_mode == OPAQUE)
        fill_box(hdc, Box{x, y, x + width, y + tm.tmHeight}, clip, a.bk_color);
    int pen = x, baseline = y + tm.tmAscent;
    for (int i = 0; i < n; ++i) {
        uint8_t ch = static_cast<uint8_t>(s[i]);
        const gdi::Glyph& g = gdi::font_glyph(f, ch);
        if (!g.mask.empty())
            draw_glyph(hdc, g, pen + g.left, baseline - g.top, clip, a.text_color);
        // Advances by the same source as run_width(), so background and underline end where the
        // pen does.
        pen += dx ? dx[i] : f.advance[ch];
    }
    if (f.lf.lfUnderline)
        fill_box(hdc, Box{x, y + f.underline_row, x + width, y + f.underline_row + f.underline_size}, clip,
                 a.text_color);
    if (f.lf.lfStrikeOut)
        fill_box(hdc, Box{x, y + f.strike_row, x + width, y + f.strike_row + f.strike_size}, clip, a.text_color);
}
}  // namespace

BOOL WINAPI ExtTextOut(HDC hdc, int nXStart, int nYStart, UINT fuOptions, const RECT* lprc, LPCSTR lpszString,
                       UINT cbString, int* lpDx)
{
    gdi::TextAttrs attrs;
    gdi::FontData* font = nullptr;
    if (!text_state(hdc, attrs, font))
        return FALSE;
    // A null string is accepted with a count of zero, so a call can fill just the rectangle.
    if (cbString && !lpszString)
        return FALSE;
    Box rect{}, *clip = nullptr;
    if (lprc)
        rect = Box{lprc->left, lprc->top, lprc->right, lprc->bottom};
    // This fill doesn't depend on the background mode.
    if (lprc && (fuOptions & ETO_OPAQUE))
        fill_box(hdc, rect, nullptr, attrs.bk_color);
    if (lprc && (fuOptions & ETO_CLIPPED))
        clip = &rect;
    draw_run(hdc, attrs, *font, nXStart, nYStart, lpszString, cbString, lpDx, clip);
    return TRUE;
}

BOOL WINAPI TextOut(HDC hdc, int nXStart, int nYStart, LPCSTR lpszString, int cbString)
{
    // Tested before the cast, which would turn -1 into 4294967295.
    if (cbString < 0)
        return FALSE;
    return ExtTextOut(hdc, nXStart, nYStart, 0, nullptr, lpszString, static_cast<UINT>(cbString), nullptr);
}

DWORD WINAPI GetTextExtent(HDC hdc, LPCSTR lpszString, int cbString)
{
    gdi::TextAttrs attrs;
    gdi::FontData* font = nullptr;
    if (!text_state(hdc, attrs, font) || cbString < 0 || (cbString && !lpszString))
        return 0;
    // The width must fit the low word: 70000 is reported as 65535, not wrapped to 4464.
    int w = std::clamp(run_width(*font, lpszString, cbString, nullptr), 0, 0xFFFF);
    return MAKELONG(w, font->tm.tmHeight);
}

BOOL WINAPI GetTextMetrics(HDC hdc, TEXTMETRIC* lptm)
{
    gdi::TextAttrs attrs;
    gdi::FontData* font = nullptr;
    if (!lptm || !text_state(hdc, attrs, font))
        return FALSE;
    *lptm = font->tm;
    return TRUE;
}
