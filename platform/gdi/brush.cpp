// Brushes: solid colours and the null brush.  A brush keeps its colour
// reference as given; a PALETTEINDEX colour is looked up in the palette of
// the DC it paints in, at the time it paints.
#include <cstring>
#include <new>

#include "gdi/dc.h"
#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "kernel/inject.h"

namespace gdi {
namespace {

Pool<Brush> brush_pool;

HBRUSH new_brush(UINT style, COLORREF color)
{
    Brush* b = nullptr;
    try {
        b = brush_pool.take();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    *b = Brush{style, color};
    HBRUSH h = obj_add(Kind::Brush, b);
    if (!h)
        brush_pool.give(b);
    return h;
}

}  // namespace

const KindOps kBrushOps = {
    [](HGDIOBJ h, void* p) {
        dc_forget_object(h, Kind::Brush);
        brush_pool.give(static_cast<Brush*>(p));
    },
    [](DC& dc, HGDIOBJ h) {
        const HGDIOBJ prev = dc.a.brush;
        dc.a.brush = h;
        return prev;
    },
    [](HGDIOBJ h, void* rec) {
        const Brush* b = brush_of(h);
        const LOGBRUSH lb{b->style, b->color, 0};
        std::memcpy(rec, &lb, sizeof lb);
        return static_cast<int>(sizeof lb);
    },
};

HBRUSH make_solid_brush(COLORREF color)
{
    return new_brush(BS_SOLID, color);
}

}  // namespace gdi

using namespace gdi;

HBRUSH WINAPI CreateSolidBrush(COLORREF clrref)
{
    if (kernel::should_fail(kernel::Fault::CreateSolidBrush))
        return 0;
    return new_brush(BS_SOLID, clrref);
}

HBRUSH WINAPI CreateBrushIndirect(const LOGBRUSH* lplb)
{
    if (!lplb)
        return 0;
    switch (lplb->lbStyle) {
    case BS_SOLID: return new_brush(BS_SOLID, lplb->lbColor);
    case BS_NULL: return new_brush(BS_NULL, 0);
    default: return 0;  // hatched and pattern brushes are not offered
    }
}
