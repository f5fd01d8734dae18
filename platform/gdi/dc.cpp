// Device contexts.  Window DCs are what user hands out from GetDC and
// BeginPaint: a common context made fresh for every request, so nothing a
// previous user selected survives.  Memory DCs come from
// CreateCompatibleDC and draw into a 1x1 bitmap of their own.
//
// A DC clips to three things at once: its clipping region (logical
// coordinates), the visible region user gives it (screen coordinates) and
// the bounds of its target.  Their intersection is computed once, when one
// of them changes, and every drawing call clips against that.
#include <algorithm>
#include <new>
#include <utility>

#include "gdi/dc.h"
#include "gdi/font.h"
#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "gdi/scratch.h"
#include "gdi/surface.h"

namespace gdi {
namespace {

// new_dc sets the fields itself after take() rather than rely on the state in which a record comes
// out of the pool.
Pool<DC> dc_pool;
std::vector<DC*> all_dcs;  // live DCs, for objects deleted while selected

DC* new_dc()
{
    DC* dc = nullptr;
    try {
        all_dcs.reserve(all_dcs.size() + 1);
        dc = dc_pool.take();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    dc->handle = obj_add(Kind::DC, dc);
    if (!dc->handle) {
        dc_pool.give(dc);
        return nullptr;
    }
    dc->owner = 0;
    dc->org = POINT{0, 0};
    dc->memory = false;
    dc->mem_px = 0x00FFFFFF;
    dc->vis.clear();
    dc_reset_attrs(dc->a);
    dc->saved.clear();
    dc->eff.clear();
    dc->eff_valid = false;
    dc->taken.clear();
    dc->taken_valid = false;
    all_dcs.push_back(dc);
    return dc;
}

// The DC must be in `all_dcs`, since erasing a position that was not found is undefined. The
// objects selected into it are not deleted; they belong to whoever made them.
void free_dc(DC* dc)
{
    obj_remove(dc->handle);
    all_dcs.erase(std::find(all_dcs.begin(), all_dcs.end(), dc));
    dc->handle = 0;
    dc->vis.clear();
    dc->a.clip.clear();
    dc->saved.clear();
    dc->eff.clear();
    dc_pool.give(dc);
}

// Moves the content of a region object into `dst` and deletes the object.
void adopt_region(HRGN h, Region& dst)
{
    // Cleared before the lookup, so a handle that names no region leaves `dst` empty and the DC
    // paints nothing.
    dst.clear();
    if (Region* r = region_of(h)) {
        std::swap(dst.bands, r->bands);
        std::swap(dst.spans, r->spans);
        // `r` is not to be used after DeleteObject, so the box is copied before it.
        dst.box = r->box;
        DeleteObject(h);
    }
}

void set_clip_rect_op(DC& dc, int l, int t, int r, int b, Op op)
{
    Region& rect = scratch().clip_rect;
    rect.set_rect(l, t, r, b);
    if (!dc.a.has_clip) {
        // No clipping region means no limit: start from the whole plane.
        dc.a.clip.set_rect(-32768, -32768, 32767, 32767);
        dc.a.has_clip = true;
    }
    combine(dc.a.clip, dc.a.clip, rect, op);
    dc_clip_changed(dc);
}

}  // namespace

DC* dc_of(HDC h)
{
    return static_cast<DC*>(obj_get(h, Kind::DC));
}

// A font of 0 stands for the system font; dc_text_attrs and the font's select operation put the
// stock handle in its place when they report it.
void dc_reset_attrs(DcAttrs& a)
{
    a.brush = stock(WHITE_BRUSH);
    a.pen = stock(BLACK_PEN);
    a.font = 0;
    a.palette = stock(DEFAULT_PALETTE);
    a.text_color = RGB(0, 0, 0);
    a.bk_color = RGB(255, 255, 255);
    a.bk_mode = OPAQUE;
    a.rop2 = R2_COPYPEN;
    a.pos = POINT{0, 0};
    a.has_clip = false;
    a.clip.clear();
}

Target dc_target(DC& dc, bool verbs_only)
{
    if (dc.memory)
        return Target{&dc.mem_px, 1, 1, 1, false};
    const Surface& s = screen();
    if (verbs_only)
        return Target{s.memory(), s.stride(), s.width(), s.height(), true};
    // Other drawing reads and writes within the DC's clip only: a dialog
    // over the screen's window draws where the pixels are current, and
    // the face's lagging pixels are not stored for it.
    uint32_t* px = s.unstored() ? s.pixels_within(dc_effective_clip(dc).box) : s.pixels();
    return Target{px, s.stride(), s.width(), s.height(), true};
}

// Only marks the cached clip stale; dc_effective_clip recomputes it on next use, so several
// changes in a row cost one computation.
void dc_clip_changed(DC& dc)
{
    dc.eff_valid = false;
}

const Region& dc_effective_clip(DC& dc)
{
    const Target t = dc_target(dc, true);
    if (dc.eff_valid && dc.eff_w == t.w && dc.eff_h == t.h)
        return dc.eff;
    try {
        Region& bounds = scratch().target_bounds;
        Region& clip = scratch().clip_on_screen;
        dc.eff_w = t.w;
        dc.eff_h = t.h;
        bounds.set_rect(0, 0, t.w, t.h);
        combine(dc.eff, dc.vis, bounds, Op::And);
        const RECT& cb = dc.a.clip.box;
        const RECT& eb = dc.eff.box;
        if (dc.a.has_clip && dc.eff.kind() == SIMPLEREGION && cb.left + dc.org.x >= eb.left &&
            cb.top + dc.org.y >= eb.top && cb.right + dc.org.x <= eb.right && cb.bottom + dc.org.y <= eb.bottom) {
            // The usual case of a region selected to paint through: it lies
            // within the visible rectangle, so the clip alone decides.
            dc.eff.copy_offset(dc.a.clip, dc.org.x, dc.org.y);
        } else if (dc.a.has_clip) {
            // Limit the clip to the target first so that moving it to
            // device coordinates cannot leave 16 bits.
            bounds.set_rect(-dc.org.x, -dc.org.y, t.w - dc.org.x, t.h - dc.org.y);
            combine(clip, dc.a.clip, bounds, Op::And);
            if (!clip.offset(dc.org.x, dc.org.y))
                clip.clear();
            combine(dc.eff, dc.eff, clip, Op::And);
        }
        dc.eff_valid = true;
    } catch (const std::bad_alloc&) {
        dc.eff.clear();  // draw nothing rather than outside the clip
    }
    return dc.eff;
}

// Copies the region, so the caller keeps its own. The kind returned is that of the clipping region
// alone, or of the visible region when the clip is removed, not that of the effective clip.
int dc_select_clip(DC& dc, const Region* rgn)
{
    dc_clip_changed(dc);
    if (!rgn) {
        dc.a.has_clip = false;
        dc.a.clip.clear();
        return dc.vis.kind();
    }
    // Set before the copy: if that fails, the DC has an empty clip and paints nothing, where no
    // clip would let it paint everywhere visible.
    dc.a.has_clip = true;
    try {
        dc.a.clip.copy_from(*rgn);
    } catch (const std::bad_alloc&) {
        dc.a.clip.clear();
        return ERROR;
    }
    return dc.a.clip.kind();
}

// Called as an object is deleted. Saved states are mended too, or RestoreDC would bring the dead
// handle back.
void dc_forget_object(HGDIOBJ h, Kind kind)
{
    auto fix = [&](DcAttrs& a) {
        if (kind == Kind::Brush && a.brush == h)
            a.brush = stock(WHITE_BRUSH);
        if (kind == Kind::Pen && a.pen == h)
            a.pen = stock(BLACK_PEN);
        if (kind == Kind::Font && a.font == h)
            a.font = 0;
        if (kind == Kind::Palette && a.palette == h)
            a.palette = stock(DEFAULT_PALETTE);
    };
    for (DC* dc : all_dcs) {
        fix(dc->a);
        for (DcAttrs& s : dc->saved)
            fix(s);
    }
}

// Takes over `vis` in every case, also on failure, so the caller must not use or delete it
// afterwards. `org` is added to logical coordinates to get screen ones.
HDC dc_open(HWND owner, POINT org, HRGN vis)
{
    DC* dc = new_dc();
    if (!dc) {
        DeleteObject(vis);
        return 0;
    }
    dc->owner = owner;
    dc->org = org;
    adopt_region(vis, dc->vis);
    return dc->handle;
}

// Leaves memory DCs alone; those are freed by DeleteDC, which in turn refuses window DCs.
void dc_close(HDC hdc)
{
    DC* dc = dc_of(hdc);
    if (dc && !dc->memory)
        free_dc(dc);
}

HWND dc_owner(HDC hdc)
{
    DC* dc = dc_of(hdc);
    return dc ? dc->owner : 0;
}

void dc_set_vis(HDC hdc, HRGN vis)
{
    DC* dc = dc_of(hdc);
    if (!dc) {
        DeleteObject(vis);
        return;
    }
    adopt_region(vis, dc->vis);
    dc->taken_valid = false;
    dc_clip_changed(*dc);
}

TextAttrs dc_text_attrs(HDC hdc)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return TextAttrs{RGB(0, 0, 0), RGB(255, 255, 255), OPAQUE, GetStockObject(SYSTEM_FONT)};
    return TextAttrs{dc->a.text_color, dc->a.bk_color, dc->a.bk_mode,
                     dc->a.font ? dc->a.font : GetStockObject(SYSTEM_FONT)};
}

}  // namespace gdi

using namespace gdi;

// `hdc` is only checked, and may be 0; none of its attributes pass to the new DC.
HDC WINAPI CreateCompatibleDC(HDC hdc)
{
    if (hdc && !dc_of(hdc))
        return 0;
    DC* dc = new_dc();
    if (!dc)
        return 0;
    dc->memory = true;
    dc->vis.set_rect(0, 0, 1, 1);
    return dc->handle;
}

BOOL WINAPI DeleteDC(HDC hdc)
{
    DC* dc = dc_of(hdc);
    if (!dc || !dc->memory)
        return FALSE;  // window DCs go back through ReleaseDC
    free_dc(dc);
    return TRUE;
}

// Returns the level to hand to RestoreDC, 1 for the first save; 0 is failure. Origin and visible
// region are not part of what is saved.
int WINAPI SaveDC(HDC hdc)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return 0;
    try {
        dc->saved.push_back(dc->a);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return static_cast<int>(dc->saved.size());
}

BOOL WINAPI RestoreDC(HDC hdc, int nSavedDC)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return FALSE;
    const int depth = static_cast<int>(dc->saved.size());
    // With three states saved, -1 gives level 3 and -3 gives level 1; -4 gives 0, which is refused
    // like a plain 0.
    const int level = nSavedDC < 0 ? depth + 1 + nSavedDC : nSavedDC;  // -1: the last one saved
    if (level < 1 || level > depth)
        return FALSE;
    // The current attributes go into the slot being restored and are dropped with it and all later
    // ones: restoring level 2 of 3 leaves one saved state.
    std::swap(dc->a, dc->saved[static_cast<std::size_t>(level - 1)]);
    dc->saved.resize(static_cast<std::size_t>(level - 1));
    // The clipping region came back with the attributes, so the cached clip no longer fits.
    dc_clip_changed(*dc);
    return TRUE;
}

int WINAPI SelectClipRgn(HDC hdc, HRGN hrgn)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return ERROR;
    // A zero handle removes the clip, while a handle that is no region is an error and leaves the
    // clip as it was.
    if (hrgn == 0)
        return dc_select_clip(*dc, nullptr);
    const Region* r = region_of(hrgn);
    if (!r)
        return ERROR;
    return dc_select_clip(*dc, r);
}

int WINAPI GetClipBox(HDC hdc, RECT* lprc)
{
    DC* dc = dc_of(hdc);
    if (!dc || !lprc)
        return ERROR;
    // The effective box is in device coordinates and is moved back by the origin: with origin x
    // 100, 100 to 120 is reported as 0 to 20.
    const Region& eff = dc_effective_clip(*dc);
    if (eff.empty()) {
        *lprc = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    *lprc = RECT{static_cast<int16_t>(eff.box.left - dc->org.x), static_cast<int16_t>(eff.box.top - dc->org.y),
                 static_cast<int16_t>(eff.box.right - dc->org.x), static_cast<int16_t>(eff.box.bottom - dc->org.y)};
    return eff.kind();
}

// The kind returned describes the clipping region before the visible region limits it; GetClipBox
// reports the result of both.
int WINAPI IntersectClipRect(HDC hdc, int nLeft, int nTop, int nRight, int nBottom)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return ERROR;
    try {
        set_clip_rect_op(*dc, nLeft, nTop, nRight, nBottom, Op::And);
    } catch (const std::bad_alloc&) {
        dc->a.clip.clear();
        return ERROR;
    }
    return dc->a.clip.kind();
}

int WINAPI ExcludeClipRect(HDC hdc, int nLeft, int nTop, int nRight, int nBottom)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return ERROR;
    try {
        set_clip_rect_op(*dc, nLeft, nTop, nRight, nBottom, Op::Diff);
    } catch (const std::bad_alloc&) {
        dc->a.clip.clear();
        return ERROR;
    }
    return dc->a.clip.kind();
}

COLORREF WINAPI SetTextColor(HDC hdc, COLORREF clrref)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->a.text_color, clrref);
}

COLORREF WINAPI GetTextColor(HDC hdc)
{
    // An unknown DC gives 0, which cannot be told from black.
    DC* dc = dc_of(hdc);
    return dc ? dc->a.text_color : 0;
}

COLORREF WINAPI SetBkColor(HDC hdc, COLORREF clrref)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->a.bk_color, clrref);
}

COLORREF WINAPI GetBkColor(HDC hdc)
{
    DC* dc = dc_of(hdc);
    return dc ? dc->a.bk_color : 0;
}

int WINAPI SetBkMode(HDC hdc, int fnBkMode)
{
    DC* dc = dc_of(hdc);
    if (!dc || (fnBkMode != TRANSPARENT && fnBkMode != OPAQUE))
        return 0;
    return std::exchange(dc->a.bk_mode, fnBkMode);
}

int WINAPI GetBkMode(HDC hdc)
{
    DC* dc = dc_of(hdc);
    return dc ? dc->a.bk_mode : 0;
}

int WINAPI SetROP2(HDC hdc, int fnDrawMode)
{
    DC* dc = dc_of(hdc);
    if (!dc || fnDrawMode < R2_BLACK || fnDrawMode > R2_WHITE)
        return 0;
    return std::exchange(dc->a.rop2, fnDrawMode);
}

int WINAPI GetDeviceCaps(HDC hdc, int iCapability)
{
    DC* dc = dc_of(hdc);
    if (!dc)
        return 0;
    const Target t = dc_target(*dc, true);
    // A true-colour raster display at its logical resolution.
    switch (iCapability) {
    case DRIVERVERSION: return 0x030A;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZSIZE: return t.w * 254 / (10 * logical_dpi());
    case VERTSIZE: return t.h * 254 / (10 * logical_dpi());
    case HORZRES: return t.w;
    case VERTRES: return t.h;
    case BITSPIXEL: return 24;
    case PLANES: return 1;
    case NUMBRUSHES: return -1;
    case NUMPENS: return -1;
    case NUMFONTS: return 0;
    case NUMCOLORS: return -1;
    case ASPECTX: return 10;
    case ASPECTY: return 10;
    case ASPECTXY: return 14;
    case RASTERCAPS: return RC_BITBLT;
    case LOGPIXELSX: return logical_dpi();
    case LOGPIXELSY: return logical_dpi();
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    default: return 0;
    }
}

namespace gdi {

// A font's data belongs to the text module; what a DC does with the
// handle is the DC's.
const KindOps kFontOps = {
    [](HGDIOBJ h, void* p) {
        // The DCs let go of the handle before its data is freed, so none is left with a font that
        // has no data.
        dc_forget_object(h, Kind::Font);
        font_data_free(static_cast<FontData*>(p));
    },
    [](DC& dc, HGDIOBJ h) {
        // A DC that never had a font selected reports the stock one, so the caller gets a handle
        // it can select back later.
        const HGDIOBJ prev = dc.a.font ? dc.a.font : GetStockObject(SYSTEM_FONT);
        dc.a.font = h;
        return prev;
    },
    nullptr,
};

}  // namespace gdi

// The object's kind decides which attribute is replaced. A kind without a select operation gives 0
// and leaves the DC unchanged.
HGDIOBJ WINAPI SelectObject(HDC hdc, HGDIOBJ hgdiobj)
{
    DC* dc = dc_of(hdc);
    const KindOps* ops = kind_ops(obj_kind(hgdiobj));
    if (!dc || !ops || !ops->select)
        return 0;
    return ops->select(*dc, hgdiobj);
}
