// The gdi object table: 16-bit typed handles for regions, brushes, pens,
// palettes, fonts and device contexts, shared by the gdi modules.
#pragma once
#include <cstdint>
#include <vector>
#include "windows.h"

namespace gdi {

enum class Kind : uint8_t {
    None,
    Region,
    Brush,
    Pen,
    Palette,
    Font,
    DC
};

struct Brush {
    UINT style = 0;  // BS_SOLID or BS_NULL
    COLORREF color = 0;
};
struct Pen {
    int style = 0;  // PS_SOLID, PS_DASH, PS_DOT, PS_NULL
    int width = 1;
    COLORREF color = 0;
};
struct Palette {
    std::vector<PALETTEENTRY> entries;
    bool realized = false;
};

// Adds an object; 0 when the table is full.  The table does not own `p`.
HGDIOBJ obj_add(Kind kind, void* p, bool stock = false);
// The object behind `h` if it is of that kind, else nullptr.
void* obj_get(HGDIOBJ h, Kind kind);
Kind obj_kind(HGDIOBJ h);
bool obj_is_stock(HGDIOBJ h);
void obj_remove(HGDIOBJ h);

inline Brush* brush_of(HGDIOBJ h)
{
    return static_cast<Brush*>(obj_get(h, Kind::Brush));
}
inline Pen* pen_of(HGDIOBJ h)
{
    return static_cast<Pen*>(obj_get(h, Kind::Pen));
}
inline Palette* palette_of(HGDIOBJ h)
{
    return static_cast<Palette*>(obj_get(h, Kind::Palette));
}

// Stock objects by GetStockObject index (brushes, pens, DEFAULT_PALETTE).
HGDIOBJ stock(int which);

// A new empty region object from the pool; 0 when none can be had.
HRGN region_new();

// Freed objects keep their storage for the next one of their kind, so a
// frame that creates and deletes the same objects allocates nothing.
template <class T> struct Pool {
    std::vector<T*> spare;
    ~Pool()
    {
        for (T* p : spare)
            delete p;
    }
    T* take()
    {  // throws std::bad_alloc
        if (spare.empty())
            return new T();
        T* p = spare.back();
        spare.pop_back();
        return p;
    }
    void give(T* p)
    {
        if (spare.size() >= 64) {
            delete p;
            return;
        }
        spare.push_back(p);
    }
};

// What a kind of object does for the table's calls, defined by the module
// that owns the kind: the table itself knows none of them.
struct DC;
constexpr int kMaxObjectRecord = 16;  // bytes of the largest GetObject record
struct KindOps {
    // DeleteObject, after the handle is gone: DCs that hold the object let
    // go of it, and its storage goes back to its module.
    void (*free)(HGDIOBJ h, void* p);
    // SelectObject into a DC; nullptr for a kind that is not selected so.
    HGDIOBJ (*select)(DC& dc, HGDIOBJ h);
    // GetObject's record into `rec` (kMaxObjectRecord bytes), returning its
    // size; nullptr for a kind that has none.
    int (*describe)(HGDIOBJ h, void* rec);
};
extern const KindOps kRegionOps;     // region.cpp
extern const KindOps kBrushOps;      // brush.cpp
extern const KindOps kPenOps;        // pen.cpp
extern const KindOps kPaletteOps;    // palette.cpp
extern const KindOps kFontOps;       // dc.cpp: a font's data is the text module's
const KindOps* kind_ops(Kind kind);  // nullptr for None and DC

void palette_free(Palette* p);

// DCs learn that an object is going away and fall back to stock ones
// (dc.cpp).
void dc_forget_object(HGDIOBJ h, Kind kind);
}  // namespace gdi
