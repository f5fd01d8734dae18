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

#include "gdi/dc.h"
#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "gdi/region.h"
#include "kernel/handles.h"
#include "kernel/inject.h"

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

Pool<Region> region_pool;

HGDIOBJ add_slot(Table& t, Kind kind, void* p, bool stock) { return t.slots.add(kind, p, stock); }

// The twenty colours every palette device keeps for itself.
const PALETTEENTRY kStaticColors[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

Table& table() {
    static Table* t = [] {
        auto* nt = new Table();
        const COLORREF brush_colors[] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128),
                                         RGB(64, 64, 64), RGB(0, 0, 0), RGB(0, 0, 0)};
        for (int i = WHITE_BRUSH; i <= NULL_BRUSH; ++i) {
            nt->stock_brushes[i] = Brush{i == NULL_BRUSH ? static_cast<UINT>(BS_NULL) : static_cast<UINT>(BS_SOLID),
                                         brush_colors[i]};
            nt->stocks[i] = add_slot(*nt, Kind::Brush, &nt->stock_brushes[i], true);
        }
        nt->stock_pens[0] = Pen{PS_SOLID, 1, RGB(255, 255, 255)};
        nt->stock_pens[1] = Pen{PS_SOLID, 1, RGB(0, 0, 0)};
        nt->stock_pens[2] = Pen{PS_NULL, 1, RGB(0, 0, 0)};
        for (int i = 0; i < 3; ++i) nt->stocks[WHITE_PEN + i] = add_slot(*nt, Kind::Pen, &nt->stock_pens[i], true);
        nt->default_palette.entries.assign(kStaticColors, kStaticColors + 20);
        nt->stocks[DEFAULT_PALETTE] = add_slot(*nt, Kind::Palette, &nt->default_palette, true);
        return nt;
    }();
    return *t;
}

void free_object(Kind kind, void* p) {
    switch (kind) {
    case Kind::Region: {
        auto* r = static_cast<Region*>(p);
        r->clear();
        region_pool.give(r);
        break;
    }
    case Kind::Brush: brush_free(static_cast<Brush*>(p)); break;
    case Kind::Pen: pen_free(static_cast<Pen*>(p)); break;
    case Kind::Palette: palette_free(static_cast<Palette*>(p)); break;
    case Kind::Font: font_data_free(static_cast<FontData*>(p)); break;
    case Kind::None:
    case Kind::DC: break;
    }
}

}  // namespace

HGDIOBJ obj_add(Kind kind, void* p, bool stock) { return add_slot(table(), kind, p, stock); }

void* obj_get(HGDIOBJ h, Kind kind) { return table().slots.get(h, kind); }

Kind obj_kind(HGDIOBJ h) { return table().slots.kind(h); }

bool obj_is_stock(HGDIOBJ h) { return table().slots.permanent(h); }

void obj_remove(HGDIOBJ h) { table().slots.remove(h); }

HGDIOBJ stock(int which) {
    if (which < 0 || which > DEFAULT_PALETTE) return 0;
    return table().stocks[which];
}

HRGN region_new() {
    Region* r = nullptr;
    try {
        r = region_pool.take();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    HRGN h = obj_add(Kind::Region, r);
    if (!h) region_pool.give(r);
    return h;
}

Region* region_of(HRGN h) { return static_cast<Region*>(obj_get(h, Kind::Region)); }

HFONT font_register(FontData* data) {
    if (!data) return 0;
    HFONT h = obj_add(Kind::Font, data);
    if (!h) font_data_free(data);
    return h;
}

FontData* font_get(HFONT hfont) { return static_cast<FontData*>(obj_get(hfont, Kind::Font)); }

int live_objects() { return table().slots.live(); }

bool region_check(HRGN hrgn) {
    const Region* r = region_of(hrgn);
    return r && r->check();
}

std::vector<RECT> region_rects(HRGN hrgn) {
    std::vector<RECT> out;
    const Region* r = region_of(hrgn);
    if (!r) return out;
    for (const Band& b : r->bands)
        for (uint32_t i = 0; i < b.count; ++i) {
            const Span& s = r->spans[b.first + i];
            out.push_back(RECT{s.left, b.top, s.right, b.bottom});
        }
    return out;
}

HRGN make_rect_region(int l, int t, int r, int b) {
    HRGN h = region_new();
    if (h) region_of(h)->set_rect(l, t, r, b);
    return h;
}

}  // namespace gdi

using namespace gdi;

HGDIOBJ WINAPI GetStockObject(int fnObject) {
    // Stock fonts are made by the text module on first use.
    if (fnObject >= OEM_FIXED_FONT && fnObject <= SYSTEM_FIXED_FONT && fnObject != DEFAULT_PALETTE)
        return stock_font(fnObject);
    return stock(fnObject);
}

HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ hgdiobj) {
    DC* dc = dc_of(hdc);
    if (!dc) return 0;
    HGDIOBJ prev = 0;
    switch (obj_kind(hgdiobj)) {
    case Kind::Brush:
        prev = dc->a.brush;
        dc->a.brush = hgdiobj;
        return prev;
    case Kind::Pen:
        prev = dc->a.pen;
        dc->a.pen = hgdiobj;
        return prev;
    case Kind::Font:
        prev = dc->a.font ? dc->a.font : GetStockObject(SYSTEM_FONT);
        dc->a.font = hgdiobj;
        return prev;
    case Kind::Region:
        // A region is not "selected": it becomes (a copy of) the clipping
        // region, and the caller learns its kind instead of a handle.
        if (kernel::should_fail(kernel::Fault::SelectRegion)) return ERROR;
        return static_cast<HGDIOBJ>(dc_select_clip(*dc, region_of(hgdiobj)));
    case Kind::Palette:         // palettes go through SelectPalette
    case Kind::DC:
    case Kind::None:
        return 0;
    }
    return 0;
}

BOOL WINAPI DeleteObject(HGDIOBJ hgdiobj) {
    const Kind kind = obj_kind(hgdiobj);
    if (kind == Kind::None || kind == Kind::DC) return FALSE;
    if (obj_is_stock(hgdiobj)) return TRUE;
    void* p = obj_get(hgdiobj, kind);
    dc_forget_object(hgdiobj, kind);
    obj_remove(hgdiobj);
    free_object(kind, p);
    return TRUE;
}

int WINAPI GetObject(HGDIOBJ hgdiobj, int cbBuffer, void* lpvObject) {
    union {
        LOGBRUSH brush;
        LOGPEN pen;
        WORD count;
    } rec{};
    int size = 0;
    switch (obj_kind(hgdiobj)) {
    case Kind::Brush: {
        const Brush* b = brush_of(hgdiobj);
        rec.brush = LOGBRUSH{b->style, b->color, 0};
        size = sizeof(LOGBRUSH);
        break;
    }
    case Kind::Pen: {
        const Pen* p = pen_of(hgdiobj);
        rec.pen = LOGPEN{static_cast<UINT>(p->style), POINT{static_cast<int16_t>(p->width), 0}, p->color};
        size = sizeof(LOGPEN);
        break;
    }
    case Kind::Palette:
        rec.count = static_cast<WORD>(palette_of(hgdiobj)->entries.size());
        size = sizeof(WORD);
        break;
    default:
        return 0;
    }
    if (!lpvObject) return size;
    if (cbBuffer <= 0) return 0;
    const int n = cbBuffer < size ? cbBuffer : size;
    std::memcpy(lpvObject, &rec, static_cast<std::size_t>(n));
    return n;
}
