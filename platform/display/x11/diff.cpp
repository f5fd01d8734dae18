// Changed pixels as rectangles: a run-length pass over each row, and a
// greedy join of runs of consecutive rows.  A request to the server costs
// about as much as a few dozen pixels, so runs apart by fewer than kGap
// unchanged pixels go together, and rectangles grow down while they keep
// the screen's join rule (base/damage.h): at most a sixteenth more pixels
// sent than changed.
#include "display/x11/diff.h"

#include "base/damage.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace display::x11 {
namespace {

constexpr int kGap = 8;

struct Open {
    int x0, x1;         // columns [x0, x1)
    int top;            // first row
    long area_changed;  // changed pixels inside
};

struct Run {
    int x0, x1;
    long n;  // changed pixels in it
};

long area(const Open& o, int rows)
{
    return static_cast<long>(o.x1 - o.x0) * rows;
}

// The first column from x on where the rows differ (`differ`) or agree,
// or `end`.  The vector units compare eight pixels at a time where the
// processor has them.
template <bool differ> int first_baseline(const uint32_t* s, const uint32_t* d, int x, int end)
{
    for (; x + 4 <= end; x += 4) {
        uint64_t a[2], b[2];
        std::memcpy(a, s + x, sizeof a);
        std::memcpy(b, d + x, sizeof b);
        bool all_equal = a[0] == b[0] && a[1] == b[1];
        bool none_equal = s[x] != d[x] && s[x + 1] != d[x + 1] && s[x + 2] != d[x + 2] && s[x + 3] != d[x + 3];
        if (differ ? !all_equal : !none_equal)
            break;
    }
    while (x < end && (s[x] != d[x]) != differ)
        ++x;
    return x;
}

template <bool differ>
__attribute__((target("avx2"))) int first_avx2(const uint32_t* s, const uint32_t* d, int x, int end)
{
    for (; x + 8 <= end; x += 8) {
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + x));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + x));
        unsigned eq = static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(a, b))));
        unsigned hit = differ ? (~eq & 0xFFu) : eq;
        if (hit)
            return x + __builtin_ctz(hit);
    }
    while (x < end && (s[x] != d[x]) != differ)
        ++x;
    return x;
}

using FirstFn = int (*)(const uint32_t*, const uint32_t*, int, int);
struct Finders {
    FirstFn difference, equal;
};
const Finders& finders()
{
    static const Finders f = __builtin_cpu_supports("avx2") ? Finders{first_avx2<true>, first_avx2<false>}
                                                            : Finders{first_baseline<true>, first_baseline<false>};
    return f;
}

int first_difference(const uint32_t* s, const uint32_t* d, int x, int end)
{
    return finders().difference(s, d, x, end);
}
int first_equal(const uint32_t* s, const uint32_t* d, int x, int end)
{
    return finders().equal(s, d, x, end);
}
}  // namespace

void take_changes(const uint32_t* now, int now_stride, uint32_t* shown, int shown_stride, const RECT& r,
                  std::vector<RECT>& out, uint64_t& changed)
{
    int l = r.left, t = r.top, rr = r.right, b = r.bottom;
    if (l >= rr || t >= b)
        return;
    // Open rectangles have disjoint columns, so nothing is sent twice.
    std::vector<Open> open, next;
    std::vector<Run> runs;
    std::vector<std::size_t> group_open;
    std::vector<std::size_t> group_runs;
    auto close = [&](const Open& o, int bottom) { out.push_back(base::make_rect(o.x0, o.top, o.x1, bottom)); };
    for (int y = t; y < b; ++y) {
        const uint32_t* s = now + static_cast<std::ptrdiff_t>(y) * now_stride;
        uint32_t* d = shown + static_cast<std::ptrdiff_t>(y) * shown_stride;
        runs.clear();
        int x = l;
        while ((x = first_difference(s, d, x, rr)) < rr) {
            int start = x, end = x;
            long n = 0;
            for (;;) {
                int e = first_equal(s, d, x, rr);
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
            runs.push_back(Run{start, end, n});
        }
        // Runs and the rectangles above them, in groups that overlap: a
        // group of one rectangle grows down if it stays tight; any other
        // group ends its rectangles and starts one per run.
        next.clear();
        std::size_t i = 0, j = 0;
        while (i < open.size() || j < runs.size()) {
            group_open.clear();
            group_runs.clear();
            int hi;
            if (j >= runs.size() || (i < open.size() && open[i].x0 <= runs[j].x0)) {
                hi = open[i].x1;
                group_open.push_back(i++);
            } else {
                hi = runs[j].x1;
                group_runs.push_back(j++);
            }
            for (bool more = true; more;) {
                more = false;
                if (i < open.size() && open[i].x0 < hi) {
                    hi = std::max(hi, open[i].x1);
                    group_open.push_back(i++);
                    more = true;
                }
                if (j < runs.size() && runs[j].x0 < hi) {
                    hi = std::max(hi, runs[j].x1);
                    group_runs.push_back(j++);
                    more = true;
                }
            }
            if (group_open.size() == 1 && !group_runs.empty()) {
                Open grown = open[group_open[0]];
                for (std::size_t k : group_runs) {
                    grown.x0 = std::min(grown.x0, runs[k].x0);
                    grown.x1 = std::max(grown.x1, runs[k].x1);
                    grown.area_changed += runs[k].n;
                }
                if (base::within_a_sixteenth(area(grown, y + 1 - grown.top), grown.area_changed)) {
                    next.push_back(grown);
                    continue;
                }
            }
            for (std::size_t k : group_open)
                close(open[k], y);
            for (std::size_t k : group_runs)
                next.push_back(Open{runs[k].x0, runs[k].x1, y, runs[k].n});
        }
        open.swap(next);
    }
    for (const Open& o : open)
        close(o, b);
}
}  // namespace display::x11
