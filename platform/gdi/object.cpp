// The gdi object table: typed 16-bit handles taken round-robin, the policy
// of kernel/handles.h, which user's table shares.
//
// Stock objects live in the same table but are never freed: deleting one
// succeeds and does nothing, as the platform ignores such requests, and they
// do not count among the live objects.  Deleting an object that a DC still
// has selected is allowed; the DC falls back to the stock object of that
// kind, so it never draws with freed memory.
#include <cstring>
#include <new>

#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "kernel/handles.h"

namespace gdi {
namespace {

// Handles start above the system-colour numbers: a class brush of
// COLOR_xxx + 1 names a system colour, never a gdi object.
constexpr uint16_t kFirstHandle = 0x20;
constexpr uint16_t kLastHandle = 0xFFFE;

struct Table {
    kernel::HandleTable<Kind> slots{kFirstHandle, kLastHandle};
    HGDIOBJ stocks[DEFAULT_PALETTE + 1] = {};
    Brush stock_brushes[NULL_BRUSH + 1];
    Pen stock_pens[3];
    Palette default_palette;
};

HGDIOBJ add_slot(Table& t, Kind kind, void* p, bool stock)
{
    return t.slots.add(kind, p, stock);
}

// The twenty colours every palette device keeps for itself.
const PALETTEENTRY kStaticColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

Table& table()
{
    static Table* t = [] {
        auto* nt = new Table();
        const COLORREF brush_colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                         RGB(64, 64, 64),    RGB(0, 0, 0),       RGB(0, 0, 0)};
        for (int i = WHITE_BRUSH; i <= NULL_BRUSH; ++i) {
            nt->stock_brushes[i] =
                Brush{i == NULL_BRUSH ? static_cast<UINT>(BS_NULL) : static_cast<UINT>(BS_SOLID), brush_colors[i]};
            nt->stocks[i] = add_slot(*nt, Kind::Brush, &nt->stock_brushes[i], true);
        }
        nt->stock_pens[0] = Pen{PS_SOLID, 1, RGB(255, 255, 255)};
        nt->stock_pens[1] = Pen{PS_SOLID, 1, RGB(0, 0, 0)};
        nt->stock_pens[2] = Pen{PS_NULL, 1, RGB(0, 0, 0)};
        for (int i = 0; i < 3; ++i)
            nt->stocks[WHITE_PEN + i] = add_slot(*nt, Kind::Pen, &nt->stock_pens[i], true);
        nt->default_palette.entries.assign(kStaticColors, kStaticColors + 20);
        nt->stocks[DEFAULT_PALETTE] = add_slot(*nt, Kind::Palette, &nt->default_palette, true);
        return nt;
    }();
    return *t;
}

}  // namespace

HGDIOBJ obj_add(Kind kind, void* p, bool stock)
{
    return add_slot(table(), kind, p, stock);
}

void* obj_get(HGDIOBJ h, Kind kind)
{
    return table().slots.get(h, kind);
}

Kind obj_kind(HGDIOBJ h)
{
    return table().slots.kind(h);
}

bool obj_is_stock(HGDIOBJ h)
{
    return table().slots.permanent(h);
}

void obj_remove(HGDIOBJ h)
{
    table().slots.remove(h);
}

HGDIOBJ stock(int which)
{
    if (which < 0 || which > DEFAULT_PALETTE)
        return 0;
    return table().stocks[which];
}

const KindOps* kind_ops(Kind kind)
{
    static const KindOps* const ops[] = {nullptr, &kRegionOps, &kBrushOps, &kPenOps, &kPaletteOps, &kFontOps, nullptr};
    const auto i = static_cast<std::size_t>(kind);
    return i < sizeof ops / sizeof ops[0] ? ops[i] : nullptr;
}

HFONT font_register(FontData* data)
{
    if (!data)
        return 0;
    HFONT h = obj_add(Kind::Font, data);
    if (!h)
        font_data_free(data);
    return h;
}

FontData* font_get(HFONT hfont)
{
    return static_cast<FontData*>(obj_get(hfont, Kind::Font));
}

int live_objects()
{
    return table().slots.live();
}

}  // namespace gdi

using namespace gdi;

HGDIOBJ WINAPI GetStockObject(int fnObject)
{
    // Stock fonts are made by the text module on first use.
    if (fnObject >= OEM_FIXED_FONT && fnObject <= SYSTEM_FIXED_FONT && fnObject != DEFAULT_PALETTE)
        return stock_font(fnObject);
    return stock(fnObject);
}

BOOL WINAPI DeleteObject(HGDIOBJ hgdiobj)
{
    const KindOps* ops = kind_ops(obj_kind(hgdiobj));
    if (!ops)
        return FALSE;
    if (obj_is_stock(hgdiobj))
        return TRUE;
    void* p = obj_get(hgdiobj, obj_kind(hgdiobj));
    obj_remove(hgdiobj);
    ops->free(hgdiobj, p);
    return TRUE;
}

int WINAPI GetObject(HGDIOBJ hgdiobj, int cbBuffer, void* lpvObject)
{
    const KindOps* ops = kind_ops(obj_kind(hgdiobj));
    if (!ops || !ops->describe)
        return 0;
    alignas(8) unsigned char rec[kMaxObjectRecord] = {};
    const int size = ops->describe(hgdiobj, rec);
    if (!lpvObject)
        return size;
    if (cbBuffer <= 0)
        return 0;
    const int n = cbBuffer < size ? cbBuffer : size;
    std::memcpy(lpvObject, rec, static_cast<std::size_t>(n));
    return n;
}
