// Rectangle arithmetic that gdi and the drivers share.  A RECT holds the
// pixels l <= x < r, t <= y < b; one without width or height holds none.
// Arguments are ints so that callers may pass what they computed before
// narrowing; results that are RECTs are narrowed to 16 bits, which every
// screen coordinate fits.
#pragma once
#include <algorithm>
#include <cstdint>

#include "windows.h"

namespace base {

inline RECT make_rect(int l, int t, int r, int b)
{
    return RECT{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r), static_cast<int16_t>(b)};
}

inline bool empty(const RECT& r)
{
    return r.left >= r.right || r.top >= r.bottom;
}

inline long area(const RECT& r)
{
    return empty(r) ? 0 : long{r.right - r.left} * (r.bottom - r.top);
}

// The smallest rectangle holding both.
inline RECT bounds(const RECT& a, const RECT& b)
{
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// The pixels both hold.
inline long overlap(const RECT& a, const RECT& b)
{
    const long w = std::min(a.right, b.right) - std::max(a.left, b.left);
    const long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
    return w > 0 && h > 0 ? w * h : 0;
}

// Sharing a pixel.
inline bool meet(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Sharing a pixel or an edge (or a corner): their union has no gap.
inline bool touch(const RECT& a, const RECT& b)
{
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

// r within [0, w) x [0, h); empty when it lies outside.
inline RECT clip(const RECT& r, int w, int h)
{
    const RECT c = make_rect(std::max<int>(r.left, 0), std::max<int>(r.top, 0), std::min<int>(r.right, w),
                             std::min<int>(r.bottom, h));
    return empty(c) ? RECT{0, 0, 0, 0} : c;
}

}  // namespace base
