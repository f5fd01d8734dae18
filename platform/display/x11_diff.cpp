// Changed pixels as rectangles: a run-length pass over each row, and a
// greedy join of runs of consecutive rows.  A request to the server costs
// about as much as a few dozen pixels, so runs apart by fewer than kGap
// unchanged pixels go together, and rectangles grow down while at most a
// tenth of what they would send is unchanged.
#include "display/x11_diff.h"

#include <algorithm>
#include <cstring>

namespace display::x11 {
namespace {

constexpr int kGap = 16;

struct Open {
    int x0, x1;          // columns [x0, x1)
    int top;             // first row
    long area_changed;   // changed pixels inside
    bool extended;       // took a run of the current row
};

long area(const Open& o, int rows) { return static_cast<long>(o.x1 - o.x0) * rows; }

// The first column from x on where the rows differ, or `end`; sixteen
// pixels at a time across what is equal.
int first_difference(const uint32_t* s, const uint32_t* d, int x, int end)
{
    for (; x + 16 <= end; x += 16) {
        uint64_t a[8], b[8], acc = 0;
        std::memcpy(a, s + x, sizeof a);
        std::memcpy(b, d + x, sizeof b);
        for (int i = 0; i < 8; ++i)
            acc |= a[i] ^ b[i];
        if (acc)
            break;
    }
    while (x < end && s[x] == d[x])
        ++x;
    return x;
}
}  // namespace

void take_changes(const uint32_t* now, int now_stride, uint32_t* shown, int shown_stride, const RECT& r,
                  std::vector<RECT>& out, uint64_t& changed)
{
    int l = r.left, t = r.top, rr = r.right, b = r.bottom;
    if (l >= rr || t >= b)
        return;
    std::vector<Open> open;
    auto close = [&](const Open& o, int bottom) {
        out.push_back(RECT{static_cast<int16_t>(o.x0), static_cast<int16_t>(o.top), static_cast<int16_t>(o.x1),
                           static_cast<int16_t>(bottom)});
    };
    for (int y = t; y < b; ++y) {
        const uint32_t* s = now + static_cast<std::ptrdiff_t>(y) * now_stride;
        uint32_t* d = shown + static_cast<std::ptrdiff_t>(y) * shown_stride;
        for (Open& o : open)
            o.extended = false;
        int x = l;
        // Whole rows that did not change are the common case.
        if (std::memcmp(s + l, d + l, static_cast<std::size_t>(rr - l) * 4) == 0)
            x = rr;
        while ((x = first_difference(s, d, x, rr)) < rr) {
            int start = x, end = x, n = 0;
            for (;;) {
                int e = x;
                while (e < rr && s[e] != d[e])
                    ++e;
                std::memcpy(d + x, s + x, static_cast<std::size_t>(e - x) * 4);
                n += e - x;
                end = e;
                int limit = std::min(rr, e + kGap + 1);
                x = first_difference(s, d, e, limit);
                if (x >= limit)
                    break;
            }
            x = end;
            changed += static_cast<uint64_t>(n);
            // Join the rectangle of the row above that it overlaps, if the
            // join stays tight.
            bool joined = false;
            for (Open& o : open) {
                if (o.extended || end <= o.x0 || start >= o.x1)
                    continue;
                Open grown = o;
                grown.x0 = std::min(o.x0, start);
                grown.x1 = std::max(o.x1, end);
                grown.area_changed += n;
                long a = area(grown, y + 1 - o.top);
                if ((a - grown.area_changed) * 10 <= a) {
                    o = grown;
                    o.extended = true;
                    joined = true;
                }
                break;
            }
            if (!joined)
                open.push_back(Open{start, end, y, n, true});
        }
        // What took nothing of this row is finished.
        for (std::size_t i = 0; i < open.size();) {
            if (open[i].extended) {
                ++i;
                continue;
            }
            close(open[i], y);
            open[i] = open.back();
            open.pop_back();
        }
    }
    for (const Open& o : open)
        close(o, b);
}
}  // namespace display::x11
