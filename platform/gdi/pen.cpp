// Pens for lines and the outlines of shapes.  Solid, dashed, dotted and
// null pens; a width above 1 widens every point of the line to a square.
#include <cstring>
#include <new>

#include "gdi/dc.h"
#include "gdi/gdi_internal.h"
#include "gdi/object.h"

namespace gdi {
namespace {
Pool<Pen> pen_pool;
}

const KindOps kPenOps = {
    [](HGDIOBJ h, void* p) {
        dc_forget_object(h, Kind::Pen);
        pen_pool.give(static_cast<Pen*>(p));
    },
    [](DC& dc, HGDIOBJ h) {
        const HGDIOBJ prev = dc.a.pen;
        dc.a.pen = h;
        return prev;
    },
    [](HGDIOBJ h, void* rec) {
        const Pen* p = pen_of(h);
        const LOGPEN lp{static_cast<UINT>(p->style), POINT{static_cast<int16_t>(p->width), 0}, p->color};
        std::memcpy(rec, &lp, sizeof lp);
        return static_cast<int>(sizeof lp);
    },
};

}  // namespace gdi

using namespace gdi;

HPEN WINAPI CreatePen(int fnPenStyle, int nWidth, COLORREF clrref)
{
    if (fnPenStyle != PS_SOLID && fnPenStyle != PS_DASH && fnPenStyle != PS_DOT && fnPenStyle != PS_NULL)
        return 0;
    Pen* p = nullptr;
    try {
        p = pen_pool.take();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Patterned pens are one pixel wide whatever was asked, as on the platform.
    const int width = nWidth < 1 || fnPenStyle == PS_DASH || fnPenStyle == PS_DOT ? 1 : nWidth;
    *p = Pen{fnPenStyle, width, clrref};
    HPEN h = obj_add(Kind::Pen, p);
    if (!h)
        pen_pool.give(p);
    return h;
}
