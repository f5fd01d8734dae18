// Logical palettes.  The screen is true-colour, so a palette is a table of
// colours that PALETTEINDEX references pick from: realizing one maps its
// entries but changes no pixel already drawn, and PALETTERGB is the exact
// colour, since every colour is available.
#include <cstring>
#include <new>
#include <utility>

#include "gdi/dc.h"
#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "kernel/inject.h"

namespace gdi {
namespace {

Pool<Palette> palette_pool;

uint32_t pixel_of(const PALETTEENTRY& e)
{
    return (static_cast<uint32_t>(e.peRed) << 16) | (static_cast<uint32_t>(e.peGreen) << 8) | e.peBlue;
}

uint32_t pixel_of(COLORREF c)
{
    return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

COLORREF colorref_of(uint32_t px)
{
    return RGB((px >> 16) & 0xFF, (px >> 8) & 0xFF, px & 0xFF);
}

}  // namespace

uint32_t dc_resolve(DC& dc, COLORREF c)
{
    if ((c >> 24) == 0x01) {
        const Palette* pal = palette_of(dc.a.palette);
        if (!pal)
            pal = palette_of(stock(DEFAULT_PALETTE));
        std::size_t index = c & 0xFFFF;
        if (index >= pal->entries.size())
            index = 0;  // out of range: the first entry
        return pixel_of(pal->entries[index]);
    }
    return pixel_of(c & 0x00FFFFFF);
}

uint32_t resolve_color(HDC hdc, COLORREF color)
{
    DC* dc = dc_of(hdc);
    if (dc)
        return dc_resolve(*dc, color);
    return (color >> 24) == 0x01 ? pixel_of(palette_of(stock(DEFAULT_PALETTE))->entries[0])
                                 : pixel_of(color & 0xFFFFFF);
}

void palette_free(Palette* p)
{
    p->entries.clear();
    p->realized = false;
    palette_pool.give(p);
}

// Palettes are selected through SelectPalette, not SelectObject.
const KindOps kPaletteOps = {
    [](HGDIOBJ h, void* p) {
        dc_forget_object(h, Kind::Palette);
        palette_free(static_cast<Palette*>(p));
    },
    nullptr,
    [](HGDIOBJ h, void* rec) {
        const WORD count = static_cast<WORD>(palette_of(h)->entries.size());
        std::memcpy(rec, &count, sizeof count);
        return static_cast<int>(sizeof count);
    },
};

}  // namespace gdi

using namespace gdi;

HPALETTE WINAPI CreatePalette(const LOGPALETTE* lplgpl)
{
    if (!lplgpl || lplgpl->palVersion != 0x300 || lplgpl->palNumEntries == 0)
        return 0;
    if (kernel::should_fail(kernel::Fault::CreatePalette))
        return 0;
    Palette* p = nullptr;
    try {
        p = palette_pool.take();
        p->entries.assign(lplgpl->palPalEntry, lplgpl->palPalEntry + lplgpl->palNumEntries);
    } catch (const std::bad_alloc&) {
        if (p)
            palette_free(p);
        return 0;
    }
    p->realized = false;
    HPALETTE h = obj_add(Kind::Palette, p);
    if (!h)
        palette_free(p);
    return h;
}

HPALETTE WINAPI SelectPalette(HDC hdc, HPALETTE hpal, BOOL fPalBack)
{
    (void)fPalBack;  // one task on a true-colour screen: foreground and background map alike
    DC* dc = dc_of(hdc);
    if (!dc || !palette_of(hpal))
        return 0;
    return std::exchange(dc->a.palette, hpal);
}

UINT WINAPI RealizePalette(HDC hdc)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return 0;
    Palette* p = palette_of(dc->a.palette);
    // The static colours are always mapped; a logical palette's entries are
    // mapped the first time it is realized and stay so.
    if (!p || obj_is_stock(dc->a.palette) || p->realized)
        return 0;
    p->realized = true;
    return static_cast<UINT>(p->entries.size());
}

UINT WINAPI GetPaletteEntries(HPALETTE hpal, UINT iStart, UINT cEntries, PALETTEENTRY* lppe)
{
    const Palette* p = palette_of(hpal);
    if (!p)
        return 0;
    const std::size_t n = p->entries.size();
    if (!lppe)
        return static_cast<UINT>(n);
    if (iStart >= n)
        return 0;
    UINT count = 0;
    for (std::size_t i = iStart; i < n && count < cEntries; ++i)
        lppe[count++] = p->entries[i];
    return count;
}

COLORREF WINAPI GetNearestColor(HDC hdc, COLORREF clrref)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return CLR_INVALID;
    return colorref_of(dc_resolve(*dc, clrref));
}
