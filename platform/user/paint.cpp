// Painting: update regions, visible regions and the DCs handed out for
// windows.
//
// All windows draw straight into the one screen framebuffer, so a window's
// DC is clipped to what of it is visible: its rectangle, cut by its
// parents' client areas, by siblings above it that it must not draw over
// (WS_CLIPSIBLINGS), by every top-level window above its own, and by its
// visible children when it has WS_CLIPCHILDREN.  A DC from BeginPaint is
// clipped further to the update region, as the platform does, so a window
// repaints only what was damaged.  The visible regions of DCs that are out
// follow the windows when they move.
//
// Invalidation reaches children as well unless the window has
// WS_CLIPCHILDREN (it cannot draw over them then, so they keep their
// pixels); what a window uncovers by moving, hiding or going away is given
// to every window beneath it and to the desktop.
//
// Every GetDC hands out a fresh DC with default attributes, whatever the
// class style: CS_OWNDC and CS_CLASSDC buy nothing on a screen with no
// per-DC cost, and a DC that kept its attributes would also have to keep a
// visible region up to date while nobody draws.
#include <algorithm>
#include <new>

#include "gdi/gdi_internal.h"
#include "gdi/object.h"
#include "user/user_core.h"

namespace user {
// An HRGN of the platform's own (not subject to failure injection).
static HRGN make_hrgn(const gdi::Region& r);
namespace {

struct OpenDC {
    HDC hdc;
    HWND hwnd;  // 0: the whole screen
    bool client;
    bool paint;              // from BeginPaint: clipped to the update region
    gdi::Region paint_area;  // screen coordinates
};
std::vector<OpenDC> g_dcs;

void to_screen(const Wnd* w, const gdi::Region& in, gdi::Region& out)
{
    out.copy_offset(in, w->client.left, w->client.top);
}

void subtract_rect(gdi::Region& r, const RECT& cut)
{
    if (rect_empty(cut) || r.empty())
        return;
    gdi::Region c;
    c.set_rect(cut.left, cut.top, cut.right, cut.bottom);
    gdi::combine(r, r, c, gdi::Op::Diff);
}

void intersect_rect(gdi::Region& r, const RECT& with)
{
    gdi::Region c;
    c.set_rect(with.left, with.top, with.right, with.bottom);
    gdi::combine(r, r, c, gdi::Op::And);
}

void compute_vis(const OpenDC& d, gdi::Region& out)
{
    if (!d.hwnd) {
        out.set_rect(0, 0, gdi::screen_width(), gdi::screen_height());
        return;
    }
    Wnd* w = wnd(d.hwnd);
    if (!w) {
        out.clear();
        return;
    }
    visible_region(w, d.client, out);
    if (d.paint)
        gdi::combine(out, out, d.paint_area, gdi::Op::And);
}

HDC open_dc(HWND h, bool client, bool paint, const gdi::Region* paint_area)
{
    // Out of memory, the caller gets no DC, as from a stale window, and
    // nothing made on the way stays behind.
    try {
        OpenDC d{0, h, client, paint, {}};
        if (paint_area)
            d.paint_area.copy_from(*paint_area);
        POINT org{0, 0};
        if (Wnd* w = wnd(h)) {
            org = client ? POINT{w->client.left, w->client.top} : POINT{w->rect.left, w->rect.top};
        }
        gdi::Region vis;
        compute_vis(d, vis);
        HRGN hvis = make_hrgn(vis);
        if (!hvis)
            return 0;
        d.hdc = gdi::dc_open(h == desktop_handle() ? 0 : h, org, hvis);
        if (!d.hdc)
            return 0;
        const HDC hdc = d.hdc;
        try {
            g_dcs.push_back(std::move(d));
        } catch (const std::bad_alloc&) {
            gdi::dc_close(hdc);
            return 0;
        }
        return hdc;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool close_dc(HWND h, HDC hdc)
{
    for (auto it = g_dcs.begin(); it != g_dcs.end(); ++it)
        if (it->hdc == hdc && (it->hwnd == h || (h == 0 && it->hwnd == desktop_handle()))) {
            gdi::dc_close(hdc);
            g_dcs.erase(it);
            return true;
        }
    return false;
}

// The frame (non-client part) of a window, screen coordinates.
void frame_area(const Wnd* w, gdi::Region& out)
{
    out.set_rect(w->rect.left, w->rect.top, w->rect.right, w->rect.bottom);
    subtract_rect(out, w->client);
}

HWND find_in(HWND h, HWND filter)
{
    Wnd* w = wnd(h);
    if (!w || !(w->style & WS_VISIBLE))
        return 0;
    if (w->ncpaint && w->update.empty()) {
        // Only the frame is damaged: it is drawn now, without a WM_PAINT.
        w->ncpaint = false;
        call_proc(h, WM_NCPAINT, 1, 0);
        if (!(w = wnd(h)))
            return 0;
    }
    if (!w->update.empty() && (!filter || filter == h))
        return h;
    std::vector<HWND> kids = w->children;
    for (HWND c : kids)
        if (HWND found = find_in(c, filter))
            return found;
    return 0;
}
}  // namespace

static HRGN make_hrgn(const gdi::Region& r)
{
    HRGN h = gdi::make_rect_region(0, 0, 0, 0);
    if (gdi::Region* dst = gdi::region_of(h)) {
        try {
            dst->copy_from(r);
        } catch (const std::bad_alloc&) {
            DeleteObject(h);
            return 0;
        }
    }
    return h;
}

void fill_sys(HDC hdc, const RECT& r, int color_index)
{
    gdi::fill_rect(hdc, r, GetSysColor(color_index));
}

void visible_region(const Wnd* w, bool client, gdi::Region& out)
{
    out.clear();
    if (!w || !visible(w))
        return;
    if (w->h == desktop_handle()) {
        out.set_rect(0, 0, gdi::screen_width(), gdi::screen_height());
        for (HWND t : top_windows())
            if (Wnd* tw = wnd(t); tw && tw->style & WS_VISIBLE)
                subtract_rect(out, tw->rect);
        return;
    }
    const RECT& own = client ? w->client : w->rect;
    out.set_rect(own.left, own.top, own.right, own.bottom);
    const Wnd* p = w;
    while (p->parent) {
        Wnd* parent = wnd(p->parent);
        if (!parent)
            break;
        intersect_rect(out, parent->client);
        if (p->style & WS_CLIPSIBLINGS)
            for (HWND s : parent->children) {
                if (s == p->h)
                    break;
                if (Wnd* sw = wnd(s); sw && sw->style & WS_VISIBLE)
                    subtract_rect(out, sw->rect);
            }
        p = parent;
    }
    for (HWND t : top_windows()) {
        if (t == p->h)
            break;
        if (Wnd* tw = wnd(t); tw && tw->style & WS_VISIBLE)
            subtract_rect(out, tw->rect);
    }
    intersect_rect(out, make_rect(0, 0, gdi::screen_width(), gdi::screen_height()));
    if (w->style & WS_CLIPCHILDREN)
        for (HWND c : w->children)
            if (Wnd* cw = wnd(c); cw && cw->style & WS_VISIBLE)
                subtract_rect(out, cw->rect);
}

void refresh_open_dcs()
{
    for (const OpenDC& d : g_dcs) {
        gdi::Region vis;
        compute_vis(d, vis);
        gdi::dc_set_vis(d.hdc, make_hrgn(vis));
    }
}

void forget_window_dcs(HWND h)
{
    for (auto it = g_dcs.begin(); it != g_dcs.end();)
        if (it->hwnd == h) {
            gdi::dc_close(it->hdc);
            it = g_dcs.erase(it);
        } else {
            ++it;
        }
}

void invalidate_screen(HWND h, const gdi::Region& area, bool erase, bool children)
{
    Wnd* w = wnd(h);
    if (!w || !visible(w) || area.empty())
        return;
    if (h == desktop_handle()) {
        gdi::Region part;
        part.copy_from(area);
        gdi::combine(w->update, w->update, part, gdi::Op::Or);
        w->erase = true;
        return;
    }
    gdi::Region frame;
    frame_area(w, frame);
    gdi::combine(frame, frame, area, gdi::Op::And);
    if (!frame.empty())
        w->ncpaint = true;
    gdi::Region part;
    part.copy_from(area);
    intersect_rect(part, w->client);
    if (!part.empty()) {
        gdi::Region local;
        local.copy_offset(part, -w->client.left, -w->client.top);
        gdi::combine(w->update, w->update, local, gdi::Op::Or);
        if (erase)
            w->erase = true;
    }
    if (!children || part.empty())
        return;
    for (HWND c : w->children) {
        Wnd* cw = wnd(c);
        if (!cw || !(cw->style & WS_VISIBLE))
            continue;
        gdi::Region sub;
        sub.copy_from(part);
        intersect_rect(sub, cw->rect);
        if (!sub.empty())
            invalidate_screen(c, sub, erase, children);
    }
}

void expose_below(HWND h, const gdi::Region& area)
{
    Wnd* w = wnd(h);
    if (!w || area.empty())
        return;
    if (w->parent) {
        invalidate_screen(w->parent, area, true, true);
        return;
    }
    bool below = false;
    for (HWND t : top_windows()) {
        if (t == h) {
            below = true;
            continue;
        }
        if (below)
            invalidate_screen(t, area, true, true);
    }
    if (Wnd* d = desktop())
        invalidate_screen(d->h, area, true, false);
}

static void expose_all()
{
    gdi::Region all;
    all.set_rect(0, 0, gdi::screen_width(), gdi::screen_height());
    for (HWND t : top_windows())
        invalidate_screen(t, all, true, true);
    if (Wnd* d = desktop())
        invalidate_screen(d->h, all, true, false);
}

HWND find_paint_window(HWND filter)
{
    std::vector<HWND> tops = top_windows();
    for (HWND t : tops)
        if (HWND h = find_in(t, filter))
            return h;
    return 0;
}

void paint_desktop()
{
    Wnd* d = desktop();
    if (!d || d->update.empty())
        return;
    d->rect = make_rect(0, 0, gdi::screen_width(), gdi::screen_height());
    d->client = d->rect;
    gdi::Region area;
    area.copy_from(d->update);
    d->update.clear();
    d->erase = false;
    OpenDC od{0, d->h, true, true, {}};
    od.paint_area.copy_from(area);
    gdi::Region vis;
    compute_vis(od, vis);
    HDC hdc = gdi::dc_open(0, POINT{0, 0}, make_hrgn(vis));
    if (!hdc)
        return;
    fill_sys(hdc, d->rect, COLOR_BACKGROUND);
    gdi::dc_close(hdc);
}
}  // namespace user

using namespace user;

HDC WINAPI GetDC(HWND hwnd)
{
    if (hwnd && !wnd(hwnd))
        return 0;
    return open_dc(hwnd, true, false, nullptr);
}

HDC WINAPI GetWindowDC(HWND hwnd)
{
    if (hwnd && !wnd(hwnd))
        return 0;
    return open_dc(hwnd, false, false, nullptr);
}

int WINAPI ReleaseDC(HWND hwnd, HDC hdc)
{
    return close_dc(hwnd, hdc) ? 1 : 0;
}

HDC WINAPI BeginPaint(HWND hwnd, PAINTSTRUCT* lpps)
{
    Wnd* w = wnd(hwnd);
    if (!w || !lpps)
        return 0;
    caret_hide_for_paint(hwnd);
    if (w->ncpaint) {
        w->ncpaint = false;
        call_proc(hwnd, WM_NCPAINT, 1, 0);
        if (!(w = wnd(hwnd)))
            return 0;
    }
    gdi::Region area;
    gdi::Region local;
    local.copy_from(w->update);
    intersect_rect(local, make_rect(0, 0, w->client.right - w->client.left, w->client.bottom - w->client.top));
    to_screen(w, local, area);
    bool erase = w->erase;
    w->update.clear();
    w->erase = false;
    HDC hdc = open_dc(hwnd, true, true, &area);
    *lpps = PAINTSTRUCT{};
    lpps->hdc = hdc;
    lpps->rcPaint = local.empty() ? make_rect(0, 0, 0, 0) : local.box;
    lpps->fErase = TRUE;
    if (hdc && erase)
        lpps->fErase = call_proc(hwnd, WM_ERASEBKGND, hdc, 0) ? FALSE : TRUE;
    else if (!erase)
        lpps->fErase = FALSE;
    return hdc;
}

void WINAPI EndPaint(HWND hwnd, const PAINTSTRUCT* lpps)
{
    if (lpps)
        close_dc(hwnd, lpps->hdc);
    caret_show_after_paint(hwnd);
}

void WINAPI InvalidateRect(HWND hwnd, const RECT* lprc, BOOL fErase)
{
    if (!hwnd) {
        // No window: the whole screen is repainted.
        expose_all();
        return;
    }
    Wnd* w = wnd(hwnd);
    if (!w)
        return;
    RECT r = lprc ? offset_rect(*lprc, w->client.left, w->client.top) : w->client;
    gdi::Region area;
    area.set_rect(r.left, r.top, r.right, r.bottom);
    intersect_rect(area, w->client);
    invalidate_screen(hwnd, area, fErase != 0, !(w->style & WS_CLIPCHILDREN));
}

void WINAPI InvalidateRgn(HWND hwnd, HRGN hrgn, BOOL fErase)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return;
    gdi::Region area;
    if (const gdi::Region* r = gdi::region_of(hrgn))
        area.copy_offset(*r, w->client.left, w->client.top);
    else
        area.set_rect(w->client.left, w->client.top, w->client.right, w->client.bottom);
    intersect_rect(area, w->client);
    invalidate_screen(hwnd, area, fErase != 0, !(w->style & WS_CLIPCHILDREN));
}

void WINAPI ValidateRect(HWND hwnd, const RECT* lprc)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return;
    if (!lprc) {
        w->update.clear();
        w->erase = false;
        return;
    }
    subtract_rect(w->update, *lprc);
    if (w->update.empty())
        w->erase = false;
}

void WINAPI UpdateWindow(HWND hwnd)
{
    Wnd* w = wnd(hwnd);
    if (!w || !visible(w))
        return;
    if (w->ncpaint && w->update.empty()) {
        w->ncpaint = false;
        call_proc(hwnd, WM_NCPAINT, 1, 0);
        return;
    }
    if (!w->update.empty())
        call_proc(hwnd, WM_PAINT, 0, 0);
}

BOOL WINAPI GetUpdateRect(HWND hwnd, RECT* lprc, BOOL fErase)
{
    Wnd* w = wnd(hwnd);
    if (!w) {
        if (lprc)
            *lprc = make_rect(0, 0, 0, 0);
        return FALSE;
    }
    bool any = !w->update.empty();
    if (lprc)
        *lprc = any ? w->update.box : make_rect(0, 0, 0, 0);
    if (any && fErase && w->erase) {
        gdi::Region area;
        to_screen(w, w->update, area);
        w->erase = false;
        HDC hdc = open_dc(hwnd, true, true, &area);
        if (hdc) {
            call_proc(hwnd, WM_ERASEBKGND, hdc, 0);
            close_dc(hwnd, hdc);
        }
    }
    return any ? TRUE : FALSE;
}
