// Pens for lines and the outlines of shapes.  Solid, dashed, dotted and
// null pens; a width above 1 widens every point of the line to a square.
#include <new>

#include "gdi/gdi_internal.h"
#include "gdi/object.h"

namespace gdi {
namespace {
Pool<Pen> pen_pool;
}

void pen_free(Pen* p) { pen_pool.give(p); }

}  // namespace gdi

using namespace gdi;

HPEN WINAPI CreatePen(int fnPenStyle, int nWidth, COLORREF clrref) {
    if (fnPenStyle != PS_SOLID && fnPenStyle != PS_DASH && fnPenStyle != PS_DOT && fnPenStyle != PS_NULL) return 0;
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
    if (!h) pen_pool.give(p);
    return h;
}
