// The polygon scan converter: the rows of an outline, top to bottom, as
// bands of spans under the platform's rule (see region.cpp): edges taken
// at each row exactly, x_left <= x < x_right, the bottom vertex's row left
// out.  Every edge steps by exact integer division, so no row drifts.
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "gdi/region.h"
#include "gdi/scratch.h"
#include "gdi/shape_cache.h"

namespace gdi {
namespace {

int64_t floor_div(int64_t a, int64_t b)
{  // b > 0
    int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
int64_t ceil_div(int64_t a, int64_t b)
{
    return -floor_div(-a, b);
}

// What the converter keeps between outlines (edges, active, pairs, q), so
// that a frame's polygons allocate nothing once the first has grown it,
// lives in gdi's scratch.
using PolygonScratch = Scratch;

PolygonScratch& polygon_scratch()
{
    return scratch();
}

typedef int32_t Lanes8 __attribute__((vector_size(32), may_alias));
constexpr std::size_t kLanes = 8;

// Whether any lane is set: folded within the vector, then one lane read.
__attribute__((always_inline)) inline bool any_lane(Lanes8 m)
{
    m |= __builtin_shuffle(m, Lanes8{4, 5, 6, 7, 0, 1, 2, 3});
    m |= __builtin_shuffle(m, Lanes8{2, 3, 0, 1, 6, 7, 4, 5});
    m |= __builtin_shuffle(m, Lanes8{1, 0, 3, 2, 5, 4, 7, 6});
    return m[0] != 0;
}

// Row y's `n` spans, written at spans[pos], go to the band writer; `pos`
// moves past them when they make a band of their own.
__attribute__((always_inline)) inline void add_row(Region& out, std::size_t& pos, int y, std::size_t n)
{
    if (out.append_band(y, y + 1, static_cast<uint32_t>(pos), static_cast<uint32_t>(n)))
        pos += n;
}

// The spans of a row from the crossings of the opening and closing edge of
// each pair: an empty one is left out, one that reaches the next joins it.
__attribute__((always_inline)) inline std::size_t pair_spans(const int32_t* q, const uint32_t* pairs,
                                                             std::size_t npairs, Span* sp)
{
    std::size_t n = 0;
    for (std::size_t k = 0; k < npairs; ++k) {
        const int l = q[pairs[2 * k]], r = q[pairs[2 * k + 1]];
        if (l >= r)
            continue;
        if (n > 0 && sp[n - 1].right >= l)
            sp[n - 1].right = static_cast<int16_t>(std::max<int>(sp[n - 1].right, r));
        else
            sp[n++] = Span{static_cast<int16_t>(l), static_cast<int16_t>(r)};
    }
    return n;
}

// Rows y to run_end - 1 with at most eight edges crossing, held in vector
// lanes for the whole run: a row is two shuffles that gather the spans,
// one store, and one step of every edge.  Stops early, after stepping,
// when two edges cross.  Returns the row reached.
__attribute__((always_inline)) inline int run_in_lanes(Region& out, std::vector<PolyEdge>& active,
                                                       const std::vector<uint32_t>& pairs, int y, int run_end,
                                                       std::size_t& pos, bool& crossed)
{
    const std::size_t n = active.size(), npairs = pairs.size() / 2;
    // Filled as plain arrays and loaded whole: setting vector lanes one by
    // one costs more than the rows of a short run.  Lanes past the edges
    // sort last and never move.
    int32_t cols[9][kLanes] = {};
    for (std::size_t i = 0; i < kLanes; ++i)
        cols[0][i] = INT32_MAX;
    for (std::size_t i = 0; i < n; ++i) {
        const PolyEdge& e = active[i];
        cols[0][i] = e.q, cols[1][i] = e.rem, cols[2][i] = e.sq, cols[3][i] = e.sr, cols[4][i] = e.den;
    }
    for (std::size_t k = 0; k < npairs; ++k) {
        cols[5][k] = static_cast<int32_t>(pairs[2 * k]);
        cols[6][k] = static_cast<int32_t>(pairs[2 * k + 1]);
        cols[7][k] = -1;
        cols[8][k] = k + 1 < npairs ? -1 : 0;
    }
    Lanes8 q, rem, sq, sr, den, lo, hi, valid, inner;
    std::memcpy(&q, cols[0], sizeof q);
    std::memcpy(&rem, cols[1], sizeof rem);
    std::memcpy(&sq, cols[2], sizeof sq);
    std::memcpy(&sr, cols[3], sizeof sr);
    std::memcpy(&den, cols[4], sizeof den);
    std::memcpy(&lo, cols[5], sizeof lo);
    std::memcpy(&hi, cols[6], sizeof hi);
    std::memcpy(&valid, cols[7], sizeof valid);
    std::memcpy(&inner, cols[8], sizeof inner);
    const Lanes8 next_lane = {1, 2, 3, 4, 5, 6, 7, 7};
    Span* sp = out.spans.data();
    int32_t lanes[kLanes];
    while (y < run_end) {
        const Lanes8 l = __builtin_shuffle(q, lo), r = __builtin_shuffle(q, hi);
        std::size_t count;
        if (!any_lane(((l >= r) & valid) | ((r >= __builtin_shuffle(l, next_lane)) & inner))) {
            const Lanes8 packed = (r << 16) | (l & 0xFFFF);  // Span{left, right} as laid out in memory
            std::memcpy(sp + pos, &packed, sizeof packed);
            count = npairs;
        } else {
            std::memcpy(lanes, &q, sizeof lanes);
            count = pair_spans(lanes, pairs.data(), npairs, sp + pos);
        }
        add_row(out, pos, y, count);
        ++y;
        const Lanes8 left = rem - sr;
        const Lanes8 carry = left < 0;  // -1 where the remainder ran out
        q = q + sq - carry;
        rem = left + (den & carry);
        if (any_lane(q > __builtin_shuffle(q, next_lane))) {
            crossed = true;
            break;
        }
    }
    std::memcpy(cols[0], &q, sizeof q);
    std::memcpy(cols[1], &rem, sizeof rem);
    for (std::size_t i = 0; i < n; ++i) {
        active[i].q = cols[0][i];
        active[i].rem = cols[1][i];
    }
    return y;
}

// The same for any number of edges, one at a time.
__attribute__((always_inline)) inline int run_one_by_one(Region& out, std::vector<PolyEdge>& active,
                                                         const std::vector<uint32_t>& pairs, std::vector<int32_t>& q,
                                                         int y, int run_end, std::size_t& pos, bool& crossed)
{
    q.resize(active.size());
    Span* sp = out.spans.data();
    while (y < run_end) {
        for (std::size_t i = 0; i < active.size(); ++i)
            q[i] = active[i].q;
        add_row(out, pos, y, pair_spans(q.data(), pairs.data(), pairs.size() / 2, sp + pos));
        ++y;
        int last = INT_MIN;
        for (PolyEdge& e : active) {
            const int left = e.rem - e.sr;
            const int carry = left < 0;
            e.q += e.sq + carry;
            e.rem = left + (carry ? e.den : 0);
            crossed |= e.q < last;
            last = e.q;
        }
        if (crossed)
            break;
    }
    return y;
}

// The rows of a polygon, top to bottom, from its edges sorted by top row.
// Which of the crossing edges open and close spans follows from their
// order alone, so the pairs are worked out again only when it changes: an
// edge begins or ends, or two cross.  Between those events lies a run of
// rows, whose storage is taken at its start.
template <bool kWinding>
__attribute__((always_inline)) inline void scan_polygon(Region& out, PolygonScratch& scratch, int ymax)
{
    const std::vector<PolyEdge>& edges = scratch.edges;
    std::vector<PolyEdge>& active = scratch.active;
    std::vector<uint32_t>& pairs = scratch.pairs;
    active.clear();
    std::size_t next = 0;
    int y = edges[0].ytop;
    bool changed = true;
    while (y < ymax) {
        if (active.empty() && next < edges.size())
            y = std::max(y, edges[next].ytop);
        for (; next < edges.size() && edges[next].ytop <= y; ++next) {
            active.push_back(edges[next]);
            changed = true;
        }
        if (changed) {
            for (std::size_t i = 1; i < active.size(); ++i) {
                const PolyEdge e = active[i];
                std::size_t j = i;
                for (; j > 0 && active[j - 1].q > e.q; --j)
                    active[j] = active[j - 1];
                active[j] = e;
            }
            pairs.clear();
            int wind = 0;
            for (uint32_t i = 0; i < active.size(); ++i) {
                const int before = wind;
                wind = kWinding ? wind + active[i].dir : wind ^ 1;
                if (!before || !wind)
                    pairs.push_back(i);
            }
            changed = false;
        }
        int run_end = ymax;
        if (next < edges.size())
            run_end = std::min(run_end, edges[next].ytop);
        for (const PolyEdge& e : active)
            run_end = std::min(run_end, e.ybot);
        // Every row of the run has at most one span a pair; the vector
        // store of the last may reach eight further.
        std::size_t pos = out.spans.size();
        out.spans.resize(pos + static_cast<std::size_t>(run_end - y) * (pairs.size() / 2) + kLanes);
        bool crossed = false;
        if (active.size() <= kLanes)
            y = run_in_lanes(out, active, pairs, y, run_end, pos, crossed);
        else
            y = run_one_by_one(out, active, pairs, scratch.q, y, run_end, pos, crossed);
        out.spans.resize(pos);
        if (!out.bands.empty())
            out.box.bottom = out.bands.back().bottom;
        const std::size_t before = active.size();
        active.erase(std::remove_if(active.begin(), active.end(), [y](const PolyEdge& e) { return e.ybot <= y; }),
                     active.end());
        changed = crossed || active.size() != before;
    }
}

// Built for AVX2 and for the baseline: eight edges step at once either way.
__attribute__((target_clones("avx2", "default"))) void scan_winding(Region& out, PolygonScratch& scratch, int ymax)
{
    scan_polygon<true>(out, scratch, ymax);
}
__attribute__((target_clones("avx2", "default"))) void scan_alternate(Region& out, PolygonScratch& scratch, int ymax)
{
    scan_polygon<false>(out, scratch, ymax);
}

}  // namespace

void Region::set_polygon(const POINT* pts, int n, int fill_mode)
{
    clear();
    if (n <= 0)
        return;
    std::vector<int32_t>& nums = scratch().polygon_key;
    nums.resize(2 * static_cast<std::size_t>(n) + 1);
    nums[0] = fill_mode;
    for (int i = 0; i < n; ++i)
        nums[2 * i + 1] = pts[i].x, nums[2 * i + 2] = pts[i].y;
    const ShapeKey key{Made::Polygon, nums.data(), nums.size()};
    if (const Region* made = kept_shapes().find(key)) {
        copy_from(*made);
        return;
    }
    make_polygon(pts, n, fill_mode);
    kept_shapes().keep(key, *this);
}

void Region::make_polygon(const POINT* pts, int n, int fill_mode)
{
    PolygonScratch& scratch = polygon_scratch();
    std::vector<PolyEdge>& edges = scratch.edges;
    edges.clear();
    int ymax = INT_MIN;
    for (int i = 0; i < n; ++i) {
        POINT p0 = pts[i], p1 = pts[(i + 1) % n];
        if (p0.y == p1.y)
            continue;
        PolyEdge e{};
        e.dir = p0.y < p1.y ? 1 : -1;
        if (p0.y > p1.y)
            std::swap(p0, p1);
        const int64_t dy = p1.y - p0.y, dx = p1.x - p0.x;
        e.ytop = p0.y;
        e.ybot = p1.y;
        e.den = static_cast<int>(2 * dy);
        // Crossing at row y: x0 + (y-y0) dx / dy, exactly; the first pixel
        // at or right of it is ceil(N / 2dy) with N = 2dy x0 + 2(y-y0) dx,
        // which grows by 2dx a row.
        const int64_t num = 2 * dy * p0.x;
        const int64_t q = ceil_div(num, e.den);
        e.q = static_cast<int>(q);
        e.rem = static_cast<int>(q * e.den - num);
        const int64_t step = 2 * dx;
        e.sq = static_cast<int>(floor_div(step, e.den));
        e.sr = static_cast<int>(step - static_cast<int64_t>(e.sq) * e.den);
        edges.push_back(e);
        ymax = std::max(ymax, e.ybot);
    }
    if (edges.empty())
        return;
    std::sort(edges.begin(), edges.end(), [](const PolyEdge& a, const PolyEdge& b) { return a.ytop < b.ytop; });
    if (fill_mode == WINDING)
        scan_winding(*this, scratch, ymax);
    else
        scan_alternate(*this, scratch, ymax);
}

}  // namespace gdi
