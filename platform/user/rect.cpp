// Rectangle helpers.  A rectangle holds the pixels left <= x < right and
// top <= y < bottom; one with right <= left or bottom <= top is empty.
// Coordinates are 16-bit as everywhere on the platform, so results wrap as
// 16-bit arithmetic does.
#include <algorithm>

#include "windows.h"

namespace {
// Keeps the low 16 bits: 40000 becomes -25536.
int16_t w16(int v)
{
    return static_cast<int16_t>(v);
}
bool empty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}
}  // namespace

void WINAPI SetRect(RECT* lprc, int nLeft, int nTop, int nRight, int nBottom)
{
    if (lprc)
        *lprc = RECT{w16(nLeft), w16(nTop), w16(nRight), w16(nBottom)};
}

void WINAPI SetRectEmpty(RECT* lprc)
{
    if (lprc)
        *lprc = RECT{0, 0, 0, 0};
}

void WINAPI CopyRect(RECT* lprcDst, const RECT* lprcSrc)
{
    if (lprcDst && lprcSrc)
        *lprcDst = *lprcSrc;
}

BOOL WINAPI IsRectEmpty(const RECT* lprc)
{
    // A null pointer counts as empty.
    return !lprc || empty(*lprc);
}

BOOL WINAPI PtInRect(const RECT* lprc, POINT pt)
{
    return lprc && pt.x >= lprc->left && pt.x < lprc->right && pt.y >= lprc->top && pt.y < lprc->bottom;
}

// Each edge wraps by itself, so a move past 32767 can turn a rectangle empty: left 32760 and right
// 32767 moved by 5 become 32765 and -32764.
void WINAPI OffsetRect(RECT* lprc, int x, int y)
{
    if (!lprc)
        return;
    *lprc = RECT{w16(lprc->left + x), w16(lprc->top + y), w16(lprc->right + x), w16(lprc->bottom + y)};
}

// Both sides move, so the width changes by twice xAmt. Negative amounts shrink and may cross the
// edges: 0 to 10 with -6 gives left 6, right 4.
void WINAPI InflateRect(RECT* lprc, int xAmt, int yAmt)
{
    if (!lprc)
        return;
    *lprc = RECT{w16(lprc->left - xAmt), w16(lprc->top - yAmt), w16(lprc->right + xAmt), w16(lprc->bottom + yAmt)};
}

BOOL WINAPI IntersectRect(RECT* lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2)
{
    if (!lprcDst || !lprcSrc1 || !lprcSrc2)
        return FALSE;
    // Built in a local first, so the destination may be one of the sources. Rectangles that merely
    // touch give an empty result.
    const RECT r{std::max(lprcSrc1->left, lprcSrc2->left), std::max(lprcSrc1->top, lprcSrc2->top),
                 std::min(lprcSrc1->right, lprcSrc2->right), std::min(lprcSrc1->bottom, lprcSrc2->bottom)};
    if (empty(r)) {
        *lprcDst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *lprcDst = r;
    return TRUE;
}

BOOL WINAPI UnionRect(RECT* lprcDst, const RECT* lprcSrc1, const RECT* lprcSrc2)
{
    if (!lprcDst || !lprcSrc1 || !lprcSrc2)
        return FALSE;
    const bool e1 = empty(*lprcSrc1), e2 = empty(*lprcSrc2);
    if (e1 && e2) {
        *lprcDst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    // An empty source is ignored, wherever it lies; otherwise a zero rectangle would stretch the
    // union to the origin.
    if (e1 || e2) {
        *lprcDst = e1 ? *lprcSrc2 : *lprcSrc1;
        return TRUE;
    }
    *lprcDst = RECT{std::min(lprcSrc1->left, lprcSrc2->left), std::min(lprcSrc1->top, lprcSrc2->top),
                    std::max(lprcSrc1->right, lprcSrc2->right), std::max(lprcSrc1->bottom, lprcSrc2->bottom)};
    return TRUE;
}

// Edges are compared, not areas, so two empty rectangles may differ. A null pointer equals
// nothing, not even another null.
BOOL WINAPI EqualRect(const RECT* lprc1, const RECT* lprc2)
{
    return lprc1 && lprc2 && lprc1->left == lprc2->left && lprc1->top == lprc2->top && lprc1->right == lprc2->right &&
        lprc1->bottom == lprc2->bottom;
}
