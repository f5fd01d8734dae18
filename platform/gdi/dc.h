// Device contexts as the gdi modules see them.
#pragma once
#include <cstdint>
#include <vector>
#include "gdi/region.h"
#include "windows.h"

namespace gdi {

// The attributes SaveDC keeps and RestoreDC brings back.
struct DcAttrs {
    HBRUSH brush = 0;
    HPEN pen = 0;
    HFONT font = 0;  // 0 stands for the system font
    HPALETTE palette = 0;
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF bk_color = RGB(255, 255, 255);
    int bk_mode = OPAQUE;
    int rop2 = R2_COPYPEN;
    POINT pos{0, 0};
    bool has_clip = false;
    Region clip;  // logical coordinates
};

// Where a DC's pixels go: the screen, or a memory DC's own bitmap.
struct Target {
    uint32_t* px = nullptr;
    int stride = 0;
    int w = 0, h = 0;
    bool screen = false;  // marks dirty rectangles on the screen
};

struct DC {
    HDC handle = 0;
    HWND owner = 0;
    POINT org{0, 0};  // screen position of logical (0,0)
    bool memory = false;
    uint32_t mem_px = 0x00FFFFFF;  // a memory DC's 1x1 bitmap
    Region vis;                    // device coordinates
    DcAttrs a;
    std::vector<DcAttrs> saved;
    Region eff;  // clip & vis & target, device coordinates
    bool eff_valid = false;
    int eff_w = 0, eff_h = 0;  // target size eff was computed for
    // What windows over the DC's take from the box of vis, made at the
    // first fill under them and kept while vis is.
    Region taken;
    bool taken_valid = false;
};

DC* dc_of(HDC h);
const Region& dc_effective_clip(DC& dc);
void dc_clip_changed(DC& dc);
// The target, with the screen's pixels made to hold what was drawn
// (Surface::pixels); with `verbs_only`, as they are, for a caller that
// changes the screen through the Surface's verbs alone or needs its size.
Target dc_target(DC& dc, bool verbs_only = false);
uint32_t dc_resolve(DC& dc, COLORREF c);
void dc_reset_attrs(DcAttrs& a);
// The region kind that SelectObject and SelectClipRgn report.
int dc_select_clip(DC& dc, const Region* rgn);
}  // namespace gdi
