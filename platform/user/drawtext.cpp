// DrawText and GrayString: formatted text in a rectangle, as the controls
// and message boxes draw their captions.
//
// Lines.  Unless DT_SINGLELINE is given, "\r\n", "\n" and "\r" each end a
// line; a line break at the very end of the text starts no further line,
// and an empty text is one empty line.  With DT_WORDBREAK a line that does
// not fit the rectangle's width is broken at its last run of blanks that
// still lets it fit; the blanks at the break are dropped.  A word wider
// than the rectangle stands alone on its line and is clipped.
//
// Mnemonics.  Unless DT_NOPREFIX is given, '&' is not shown and underlines
// the character after it; "&&" shows one '&', and a '&' that ends the text
// shows nothing.  The underline is one pixel high, one pixel row below the
// baseline (a row gap keeps it clear of the letters), as wide as the
// character's advance.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "gdi/font.h"
#include "gdi/gdi_internal.h"
#include "kernel/far.h"
#include "kernel/kernel_internal.h"
#include "windows.h"

namespace {

struct Cell {
    char ch;
    bool underline;
};

struct Line {
    size_t begin, end;  // cells [begin, end)
};

struct Layout {
    std::vector<Cell> cells;
    std::vector<Line> lines;
    bool expand_tabs = false;
    int tab = 0;  // pixels between tab stops
};

bool is_break(char c)
{
    return c == '\n' || c == '\r';
}
bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

std::vector<Cell> strip_prefixes(const char* s, int n, bool prefixes)
{
    std::vector<Cell> cells;
    cells.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        if (prefixes && s[i] == '&') {
            if (++i >= n)
                break;
            cells.push_back(Cell{s[i], s[i] != '&'});
            continue;
        }
        cells.push_back(Cell{s[i], false});
    }
    return cells;
}

int advance_at(const gdi::FontData& f, const Layout& l, char ch, int pos)
{
    if (ch == '\t' && l.expand_tabs && l.tab > 0)
        return (pos / l.tab + 1) * l.tab - pos;
    return f.advance[static_cast<uint8_t>(ch)];
}

int line_width(const gdi::FontData& f, const Layout& l, const Line& line)
{
    int pos = 0;
    for (size_t i = line.begin; i < line.end; ++i)
        pos += advance_at(f, l, l.cells[i].ch, pos);
    return pos;
}

// Breaks the hard line [begin, end) into lines no wider than `width` where
// blanks allow it.
void wrap(const gdi::FontData& f, Layout& l, size_t begin, size_t end, int width)
{
    const size_t none = SIZE_MAX;
    size_t start = begin;
    for (;;) {
        size_t brk = none, resume = none, i = start;
        int pos = 0;
        bool broke = false;
        while (i < end) {
            char c = l.cells[i].ch;
            int w = advance_at(f, l, c, pos);
            if (is_blank(c)) {
                if (i > start && !is_blank(l.cells[i - 1].ch))
                    brk = i;
                pos += w;
                resume = ++i;
                continue;
            }
            if (pos + w > width && brk != none) {
                l.lines.push_back(Line{start, brk});
                start = resume;
                broke = true;
                break;
            }
            pos += w;
            ++i;
        }
        if (!broke) {
            l.lines.push_back(Line{start, end});
            return;
        }
    }
}

void split_lines(const gdi::FontData& f, Layout& l, UINT fmt, int width)
{
    size_t n = l.cells.size();
    if (fmt & DT_SINGLELINE) {
        l.lines.push_back(Line{0, n});
        return;
    }
    bool wordbreak = (fmt & DT_WORDBREAK) != 0;
    size_t begin = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!is_break(l.cells[i].ch))
            continue;
        if (wordbreak)
            wrap(f, l, begin, i, width);
        else
            l.lines.push_back(Line{begin, i});
        if (l.cells[i].ch == '\r' && i + 1 < n && l.cells[i + 1].ch == '\n')
            ++i;
        begin = i + 1;
    }
    if (begin < n || l.lines.empty()) {
        if (wordbreak)
            wrap(f, l, begin, n, width);
        else
            l.lines.push_back(Line{begin, n});
    }
}

int16_t coord(int v)
{
    return static_cast<int16_t>(std::clamp(v, static_cast<int>(INT16_MIN), static_cast<int>(INT16_MAX)));
}

void draw_line(HDC hdc, const gdi::FontData& f, const Layout& l, const Line& line, int x, int y, const RECT* clip,
               COLORREF text_color)
{
    std::string bytes;
    std::vector<int> dx;
    std::vector<std::pair<int, int>> underlines;  // x, width
    int pos = 0;
    for (size_t i = line.begin; i < line.end; ++i) {
        const Cell& c = l.cells[i];
        int w = advance_at(f, l, c.ch, pos);
        bytes.push_back(c.ch == '\t' && l.expand_tabs ? ' ' : c.ch);
        dx.push_back(w);
        if (c.underline)
            underlines.emplace_back(x + pos, w);
        pos += w;
    }
    RECT rc = clip ? *clip : RECT{};
    ExtTextOut(hdc, x, y, clip ? ETO_CLIPPED : 0, clip ? &rc : nullptr, bytes.data(), static_cast<UINT>(bytes.size()),
               dx.data());
    int row = y + f.tm.tmAscent + 1;
    for (auto [ux, uw] : underlines) {
        int l0 = ux, r0 = ux + uw, t0 = row, b0 = row + 1;
        if (clip) {
            l0 = std::max(l0, static_cast<int>(clip->left));
            r0 = std::min(r0, static_cast<int>(clip->right));
            t0 = std::max(t0, static_cast<int>(clip->top));
            b0 = std::min(b0, static_cast<int>(clip->bottom));
        }
        if (l0 < r0 && t0 < b0)
            gdi::fill_rect(hdc, RECT{coord(l0), coord(t0), coord(r0), coord(b0)}, text_color);
    }
}
}  // namespace

int WINAPI DrawText(HDC hdc, LPCSTR lpsz, int cb, RECT* lprc, UINT fuFormat)
{
    if (!lpsz || !lprc || cb < -1)
        return 0;
    TEXTMETRIC tm;
    if (!GetTextMetrics(hdc, &tm))
        return 0;
    gdi::TextAttrs attrs = gdi::dc_text_attrs(hdc);
    gdi::FontData* font = gdi::font_resolve(attrs.font);
    if (!font)
        return 0;
    if (cb == -1)
        cb = static_cast<int>(std::strlen(lpsz));

    // With DT_TABSTOP the high byte is the tab size in characters, and
    // cannot carry the flags that live there.
    UINT fmt = fuFormat;
    int tab_chars = 8;
    if (fmt & DT_TABSTOP) {
        tab_chars = HIBYTE(fmt) ? HIBYTE(fmt) : 8;
        fmt &= 0x00FF;
    }
    Layout l;
    l.expand_tabs = (fmt & DT_EXPANDTABS) != 0;
    l.tab = tab_chars * tm.tmAveCharWidth;
    int line_h = tm.tmHeight + ((fmt & DT_EXTERNALLEADING) ? tm.tmExternalLeading : 0);
    int width = lprc->right - lprc->left;
    try {
        l.cells = strip_prefixes(lpsz, cb, !(fmt & DT_NOPREFIX));
        split_lines(*font, l, fmt, width);
    } catch (...) {
        return 0;
    }
    int height = static_cast<int>(l.lines.size()) * line_h;

    if (fmt & DT_CALCRECT) {
        int widest = 0;
        for (const Line& line : l.lines)
            widest = std::max(widest, line_width(*font, l, line));
        lprc->right = coord(lprc->left + widest);
        lprc->bottom = coord(lprc->top + height);
        return height;
    }

    int y = lprc->top;
    if ((fmt & DT_SINGLELINE) && (fmt & DT_VCENTER))
        y = lprc->top + (lprc->bottom - lprc->top - line_h) / 2;
    else if ((fmt & DT_SINGLELINE) && (fmt & DT_BOTTOM))
        y = lprc->bottom - line_h;
    const RECT* clip = (fmt & DT_NOCLIP) ? nullptr : lprc;
    try {
        for (const Line& line : l.lines) {
            int w = line_width(*font, l, line);
            int x = lprc->left;
            if (fmt & DT_CENTER)
                x = lprc->left + (width - w) / 2;
            else if (fmt & DT_RIGHT)
                x = lprc->right - w;
            draw_line(hdc, *font, l, line, x, y, clip, attrs.text_color);
            y += line_h;
        }
    } catch (...) {
        return 0;
    }
    return height;
}

// The text is drawn in the system's grey text colour, with a transparent
// background.  The brush of the call would dither the text on a display
// without a grey; every display here has one.  An output procedure draws
// the text itself, in the DC's own coordinates, clipped to the rectangle and
// with the grey as its text colour.
BOOL WINAPI GrayString(HDC hdc, HBRUSH, FARPROC gsprc, LPARAM lParam, int cch, int x, int y, int cx, int cy)
{
    if (GetBkMode(hdc) == 0)
        return FALSE;
    using OutputProc = BOOL (*)(HDC, LPARAM, int);
    OutputProc output = nullptr;
    const char* text = nullptr;
    if (gsprc) {
        output = reinterpret_cast<OutputProc>(kernel::resolve_proc(gsprc));
        if (!output)
            return FALSE;
    } else {
        text = kernel::far_ptr<const char>(lParam);
        if (!text)
            return FALSE;
        if (cch <= 0)
            cch = static_cast<int>(std::strlen(text));
        if (cx == 0 || cy == 0) {
            DWORD ext = GetTextExtent(hdc, text, cch);
            if (cx == 0)
                cx = LOWORD(ext);
            if (cy == 0)
                cy = HIWORD(ext);
        }
    }
    COLORREF old_color = SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    int old_mode = SetBkMode(hdc, TRANSPARENT);
    BOOL ok;
    if (output) {
        int saved = SaveDC(hdc);
        if (cx && cy)
            IntersectClipRect(hdc, x, y, x + cx, y + cy);
        ok = output(hdc, lParam, cch);
        if (saved)
            RestoreDC(hdc, saved);
    } else {
        RECT rc{coord(x), coord(y), coord(x + cx), coord(y + cy)};
        ok = ExtTextOut(hdc, x, y, ETO_CLIPPED, &rc, text, static_cast<UINT>(cch), nullptr);
    }
    SetBkMode(hdc, old_mode);
    SetTextColor(hdc, old_color);
    return ok;
}
