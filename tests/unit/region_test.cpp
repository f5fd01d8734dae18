// Regions: exact pixel sets of rectangles, ellipses and polygons, the
// combine operations against a plain bitmap model, and the band invariant
// after every operation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "gdi/gdi_internal.h"
#include "gdi/shape_cache.h"
#include "kernel/inject.h"
#include "windows.h"

namespace {

// The pixels of a region in [x0, x0+w) x [y0, y0+h) as text rows, '#' inside.
std::vector<std::string> picture(HRGN h, int x0, int y0, int w, int hgt) {
    std::vector<std::string> rows;
    for (int y = y0; y < y0 + hgt; ++y) {
        std::string row;
        for (int x = x0; x < x0 + w; ++x) row += PtInRegion(h, x, y) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

// ---- independent models of the shape rules ----

// The ellipse's pixels straight from the rule: the shape fills columns l
// to r-2 and rows t to b-2; in doubled coordinates about its centre a
// pixel is in when the outline F = 0 passes at least as near it as its
// inner neighbour, along the row or the column, or when it lies on a
// centre row or column.  Unless the box is under ten pixels wide and
// taller than wide, the column test is strict and a row's outer pixel that
// only the row test takes must stand out beyond the row inside it: each
// row's reach then depends on the one inside, so it is walked from the
// centre out, once a box.
__int128 ellipse_f(__int128 X, __int128 Y, __int128 A, __int128 B) { return X * X * B * B + Y * Y * A * A - A * A * B * B; }

bool ellipse_plain(int64_t X, int64_t Y, int64_t A, int64_t B, bool strict) {
    if (X <= 1 || Y <= 1) return true;
    const __int128 f = ellipse_f(X, Y, A, B), column = f + ellipse_f(X - 2, Y, A, B);
    return f + ellipse_f(X, Y - 2, A, B) <= 0 || (strict ? column < 0 : column <= 0);
}

// The largest X of row Y that belongs, by the traced rule.
int64_t ellipse_reach(int64_t A, int64_t B, int64_t Y) {
    static std::map<std::pair<int64_t, int64_t>, std::vector<int64_t>> kept;
    std::vector<int64_t>& reach = kept[{A, B}];
    if (reach.empty()) {
        int64_t prev = A;
        for (int64_t y = B & 1; y <= B; y += 2) {
            int64_t X = A;
            while (X > (A & 1) && !ellipse_plain(X, y, A, B, true)) X -= 2;
            if (y > 1)
                while (X >= (A & 1) && X >= prev && !(X > 1 && ellipse_f(X, y, A, B) + ellipse_f(X - 2, y, A, B) < 0)) X -= 2;
            reach.push_back(X);
            prev = X;
        }
    }
    return reach[static_cast<std::size_t>((Y - (B & 1)) / 2)];
}

bool in_ellipse_model(int l, int t, int r, int b, int x, int y) {
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const int64_t w = int64_t{r} - l, h = int64_t{b} - t;
    if (w <= 1 || h <= 1 || x < l || x > r - 2 || y < t || y > b - 2) return false;
    const int64_t A = w - 2, B = h - 2;
    const int64_t X = std::abs(2 * int64_t{x} - 2 * int64_t{l} - A), Y = std::abs(2 * int64_t{y} - 2 * int64_t{t} - B);
    if (w < 10 && h > w) return ellipse_plain(X, Y, A, B, false);
    return X <= ellipse_reach(A, B, Y);
}

// Scan line y covers x when the edges whose exact crossing at y lies at or
// left of x make the count inside: edges cross rows y0 <= y < y1.
bool in_polygon_model(const std::vector<POINT>& p, int mode, int x, int y) {
    int wind = 0, cross = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        POINT a = p[i], b = p[(i + 1) % p.size()];
        if (a.y == b.y) continue;
        const int dir = a.y < b.y ? 1 : -1;
        if (a.y > b.y) std::swap(a, b);
        if (y < a.y || y >= b.y) continue;
        const int64_t dy = b.y - a.y, dx = b.x - a.x;
        // crossing = a.x + (y - a.y) dx / dy <= x
        if (int64_t{a.x} * dy + (int64_t{y} - a.y) * dx > int64_t{x} * dy) continue;
        ++cross;
        wind += dir;
    }
    return mode == WINDING ? wind != 0 : (cross & 1);
}

// ---- fixed shapes ----

struct EllipseCase {
    RECT box;
    std::vector<std::string> rows;   // from (box.left, box.top)
};

TEST(RegionShapes, EllipsesArePixelExact) {
    const EllipseCase cases[] = {
        {{0, 0, 10, 10},
         {"...###....", ".#######..", ".#######..", "#########.", "#########.", "#########.", ".#######..",
          ".#######..", "...###....", ".........."}},
        {{3, 2, 10, 7}, {".####..", "######.", "######.", ".####..", "......."}},
        {{0, 0, 1, 1}, {"."}},
        {{0, 0, 2, 2}, {"#.", ".."}},
        {{0, 0, 3, 3}, {"##.", "##.", "..."}},
        {{0, 0, 4, 4}, {".#..", "###.", ".#..", "...."}},
        {{0, 0, 8, 2}, {"#######.", "........"}},
        {{0, 0, 2, 5}, {"#.", "#.", "#.", "#.", ".."}},
    };
    for (const EllipseCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "box " << c.box.left << "," << c.box.top << "," << c.box.right << ","
                                        << c.box.bottom);
        HRGN h = CreateEllipticRgnIndirect(&c.box);
        ASSERT_NE(h, 0);
        EXPECT_TRUE(gdi::region_check(h));
        EXPECT_EQ(picture(h, c.box.left, c.box.top, c.box.right - c.box.left, c.box.bottom - c.box.top), c.rows);
        // Nothing outside the box, in particular not its right and bottom edges.
        RECT box;
        GetRgnBox(h, &box);
        EXPECT_GE(box.left, c.box.left);
        EXPECT_GE(box.top, c.box.top);
        EXPECT_LE(box.right, c.box.right);
        EXPECT_LE(box.bottom, c.box.bottom);
        DeleteObject(h);
    }
}

TEST(RegionShapes, EmptyAndInvertedBoxes) {
    struct Case {
        int l, t, r, b;
        int kind;        // of rectangle and ellipse alike
        RECT box;        // of the normalised region
    } cases[] = {
        {5, 5, 5, 10, NULLREGION, {0, 0, 0, 0}},
        {5, 5, 10, 5, NULLREGION, {0, 0, 0, 0}},
        {0, 0, 0, 0, NULLREGION, {0, 0, 0, 0}},
        {10, 10, 0, 0, -1, {0, 0, 10, 10}},
        {10, 0, 0, 10, -1, {0, 0, 10, 10}},
        {-4, -6, 4, 6, -1, {-4, -6, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
        HRGN rect = CreateRectRgn(c.l, c.t, c.r, c.b);
        HRGN ell = CreateEllipticRgn(c.l, c.t, c.r, c.b);
        HRGN ell_norm = CreateEllipticRgn(std::min(c.l, c.r), std::min(c.t, c.b), std::max(c.l, c.r), std::max(c.t, c.b));
        ASSERT_TRUE(rect && ell && ell_norm);
        RECT box;
        EXPECT_EQ(GetRgnBox(rect, &box), c.kind == NULLREGION ? NULLREGION : SIMPLEREGION);
        EXPECT_TRUE(EqualRect(&box, &c.box));
        EXPECT_TRUE(EqualRgn(ell, ell_norm));
        if (c.kind == NULLREGION) {
            EXPECT_EQ(GetRgnBox(ell, &box), NULLREGION);
        }
        for (HRGN h : {rect, ell, ell_norm}) {
            EXPECT_TRUE(gdi::region_check(h));
            DeleteObject(h);
        }
    }
}

// A pentagram: ALTERNATE leaves the inner pentagon out, WINDING fills it.
TEST(RegionShapes, PolygonFillModes) {
    const POINT star[] = {{10, 0}, {16, 19}, {0, 7}, {20, 7}, {4, 19}};
    const POINT tri[] = {{0, 0}, {8, 0}, {0, 8}};
    struct Case {
        const POINT* pts;
        int n, mode;
        POINT probe;
        bool inside;
    } cases[] = {
        {star, 5, ALTERNATE, {10, 10}, false}, {star, 5, WINDING, {10, 10}, true},
        {star, 5, ALTERNATE, {10, 2}, true},   {star, 5, WINDING, {10, 2}, true},
        {star, 5, ALTERNATE, {2, 8}, true},    {star, 5, WINDING, {10, 17}, false},
        {tri, 3, ALTERNATE, {0, 0}, true},     {tri, 3, WINDING, {0, 0}, true},
        {tri, 3, ALTERNATE, {7, 0}, true},     {tri, 3, ALTERNATE, {8, 0}, false},
        {tri, 3, WINDING, {0, 8}, false},      {tri, 3, WINDING, {3, 4}, true},
        {tri, 3, WINDING, {4, 4}, false},      {tri, 3, WINDING, {0, 7}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " probe " << c.probe.x << "," << c.probe.y);
        HRGN h = CreatePolygonRgn(c.pts, c.n, c.mode);
        ASSERT_NE(h, 0);
        EXPECT_TRUE(gdi::region_check(h));
        EXPECT_EQ(PtInRegion(h, c.probe.x, c.probe.y) != 0, c.inside);
        DeleteObject(h);
    }
    // The triangle's rows: row y covers 0 <= x < 8 - y, the hypotenuse
    // taken at y itself, and the bottom vertex's row is left out.
    HRGN h = CreatePolygonRgn(tri, 3, ALTERNATE);
    EXPECT_EQ(picture(h, 0, 0, 9, 9), (std::vector<std::string>{"########.", "#######..", "######...", "#####....",
                                                                  "####.....", "###......", "##.......", "#........",
                                                                  "........."}));
    DeleteObject(h);
    // The star's middle rows in both modes.
    const std::vector<std::string> alternate = {"########.....#######.", "..######.....######..",
                                                "...#####.....#####...", "....###.......##....."};
    const std::vector<std::string> winding = {"####################.", "..#################..",
                                              "...###############...", "....############....."};
    for (int mode : {ALTERNATE, WINDING}) {
        HRGN s = CreatePolygonRgn(star, 5, mode);
        EXPECT_EQ(picture(s, 0, 7, 21, 4), mode == WINDING ? winding : alternate);
        DeleteObject(s);
    }
}

TEST(RegionShapes, RandomShapesMatchTheirRules) {
    std::mt19937 rng(20240611);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 300; ++iter) {
        const int l = coord(-10, 40), t = coord(-10, 40), r = coord(-10, 40), b = coord(-10, 40);
        HRGN e = CreateEllipticRgn(l, t, r, b);
        ASSERT_TRUE(gdi::region_check(e));
        std::vector<POINT> pts(static_cast<std::size_t>(coord(3, 9)));
        for (POINT& p : pts) p = POINT{static_cast<int16_t>(coord(-10, 40)), static_cast<int16_t>(coord(-10, 40))};
        const int mode = iter % 2 ? WINDING : ALTERNATE;
        HRGN poly = CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), mode);
        ASSERT_TRUE(gdi::region_check(poly));
        for (int y = -12; y < 42; ++y)
            for (int x = -12; x < 42; ++x) {
                ASSERT_EQ(PtInRegion(e, x, y) != 0, in_ellipse_model(l, t, r, b, x, y))
                    << "ellipse " << l << "," << t << "," << r << "," << b << " at " << x << "," << y;
                ASSERT_EQ(PtInRegion(poly, x, y) != 0, in_polygon_model(pts, mode, x, y))
                    << "polygon #" << iter << " at " << x << "," << y;
            }
        DeleteObject(e);
        DeleteObject(poly);
    }
}

// Outlines of many long edges, like the saver's toothed mouth: edges that
// run side by side for many rows, cross, begin and end between them.
TEST(RegionShapes, LongOutlinesMatchTheirRule) {
    std::mt19937 rng(4242);
    auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int iter = 0; iter < 24; ++iter) {
        std::vector<POINT> pts(static_cast<std::size_t>(coord(4, 60)));
        for (POINT& p : pts) p = POINT{static_cast<int16_t>(coord(-20, 180)), static_cast<int16_t>(coord(-20, 180))};
        const int mode = iter % 2 ? WINDING : ALTERNATE;
        HRGN poly = CreatePolygonRgn(pts.data(), static_cast<int>(pts.size()), mode);
        ASSERT_TRUE(gdi::region_check(poly));
        for (int y = -22; y < 182; ++y)
            for (int x = -22; x < 182; ++x)
                ASSERT_EQ(PtInRegion(poly, x, y) != 0, in_polygon_model(pts, mode, x, y))
                    << "polygon #" << iter << " of " << pts.size() << " points at " << x << "," << y;
        DeleteObject(poly);
    }
}

// A shape made again from the same numbers is made whole, however the
// regions made before from them were changed since: shapes, and
// combinations of the same operands, come back from what was kept of
// them, which must not share anything with the regions handed out.
TEST(RegionShapes, ShapesMadeAgainAreWhole) {
    const std::vector<POINT> nose = {{30, 5}, {45, 40}, {30, 44}, {15, 40}};
    const auto check = [&](HRGN e, HRGN p, const char* when) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(gdi::region_check(e) && gdi::region_check(p));
        for (int y = -2; y < 50; ++y)
            for (int x = -2; x < 50; ++x) {
                ASSERT_EQ(PtInRegion(e, x, y) != 0, in_ellipse_model(3, 4, 41, 33, x, y)) << x << "," << y;
                ASSERT_EQ(PtInRegion(p, x, y) != 0, in_polygon_model(nose, WINDING, x, y)) << x << "," << y;
            }
    };
    HRGN e1 = CreateEllipticRgn(3, 4, 41, 33);
    HRGN p1 = CreatePolygonRgn(nose.data(), 4, WINDING);
    check(e1, p1, "made first");
    HRGN cut1 = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(cut1, e1, p1, RGN_DIFF);
    HRGN want = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(want, e1, p1, RGN_DIFF);
    // Every way of changing what was handed out.
    OffsetRgn(e1, 7, -3);
    SetRectRgn(p1, 0, 0, 2, 2);
    CombineRgn(cut1, cut1, e1, RGN_OR);
    HRGN e2 = CreateEllipticRgn(3, 4, 41, 33);
    HRGN p2 = CreatePolygonRgn(nose.data(), 4, WINDING);
    check(e2, p2, "made again");
    HRGN cut2 = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(cut2, e2, p2, RGN_DIFF), COMPLEXREGION);
    for (int y = -2; y < 50; ++y)
        for (int x = -2; x < 50; ++x)
            ASSERT_EQ(PtInRegion(cut2, x, y) != 0, PtInRegion(e2, x, y) && !PtInRegion(p2, x, y)) << x << "," << y;
    // The same operands changed give their own result, not the one kept.
    OffsetRgn(p2, 1, 0);
    EXPECT_EQ(CombineRgn(cut2, e2, p2, RGN_DIFF), COMPLEXREGION);
    EXPECT_FALSE(EqualRgn(cut2, want));
    for (int y = -2; y < 50; ++y)
        for (int x = -2; x < 50; ++x)
            ASSERT_EQ(PtInRegion(cut2, x, y) != 0, PtInRegion(e2, x, y) && !PtInRegion(p2, x, y)) << x << "," << y;
    EXPECT_TRUE(gdi::kept_shapes().check()) << "what is kept is what its inputs make";
    for (HRGN h : {e1, p1, cut1, want, e2, p2, cut2}) DeleteObject(h);
}

// Screen-sized and extreme ellipses: every row's span must start at the
// first pixel the rule admits and end after the last one.
TEST(RegionShapes, LargeEllipsesKeepExactEdges) {
    std::vector<RECT> boxes = {
        {0, 0, 3840, 2160}, {-32768, -32768, 32767, 32767}, {-32768, 0, 32767, 5}, {0, -30000, 3, 30000},
        {100, 100, 1061, 1061}, {7, 3, 1926, 1083},
    };
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> coord(-32768, 32767);
    for (int i = 0; i < 20; ++i)
        boxes.push_back(RECT{static_cast<int16_t>(coord(rng)), static_cast<int16_t>(coord(rng)),
                             static_cast<int16_t>(coord(rng)), static_cast<int16_t>(coord(rng))});
    for (const RECT& c : boxes) {
        SCOPED_TRACE(testing::Message() << "box " << c.left << "," << c.top << "," << c.right << "," << c.bottom);
        HRGN h = CreateEllipticRgnIndirect(&c);
        ASSERT_NE(h, 0);
        ASSERT_TRUE(gdi::region_check(h));
        auto in = [&](int x, int y) { return in_ellipse_model(c.left, c.top, c.right, c.bottom, x, y); };
        long rows = 0;
        for (const RECT& rc : gdi::region_rects(h)) {
            for (int y : {static_cast<int>(rc.top), rc.bottom - 1}) {
                ASSERT_TRUE(in(rc.left, y) && in(rc.right - 1, y)) << "row " << y;
                ASSERT_FALSE(in(rc.left - 1, y) || in(rc.right, y)) << "row " << y;
            }
            rows += rc.bottom - rc.top;
        }
        // Every row with a pixel inside has a span: the centre column of
        // the box is the widest, so a row is inside exactly when it is.
        const int cx = (std::min(c.left, c.right) + std::max(c.left, c.right)) / 2;
        long want = 0;
        for (int y = std::min(c.top, c.bottom); y < std::max(c.top, c.bottom); ++y) want += in(cx, y) || in(cx - 1, y);
        EXPECT_EQ(rows, want);
        DeleteObject(h);
    }
}

// ---- the platform's own regions ----

// tests/data/gdi-reference/regions.txt: regions as the platform builds them,
// one case a block, each given as its rows' inclusive spans.
struct ReferenceCase {
    std::string kind;                  // "ellipse" or "polygon"
    std::vector<int> args;
    bool fails = false;                // "none": the call returns 0
    std::map<int, std::vector<std::pair<int, int>>> rows;   // y -> inclusive spans
};

// Sorted and joined, so that equal pixel sets give equal rows.
void normalise(std::map<int, std::vector<std::pair<int, int>>>& rows) {
    for (auto it = rows.begin(); it != rows.end();) {
        auto& v = it->second;
        std::sort(v.begin(), v.end());
        std::vector<std::pair<int, int>> out;
        for (const auto& s : v) {
            if (!out.empty() && s.first <= out.back().second + 1) out.back().second = std::max(out.back().second, s.second);
            else out.push_back(s);
        }
        v = out;
        it = v.empty() ? rows.erase(it) : std::next(it);
    }
}

std::vector<ReferenceCase> reference_cases() {
    std::ifstream in(QUENDRIK_SOURCE_DIR "/tests/data/gdi-reference/regions.txt");
    std::vector<ReferenceCase> cases;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        if (line[0] != ' ') {
            ReferenceCase c;
            ls >> c.kind;
            for (int v; ls >> v;) c.args.push_back(v);
            cases.push_back(std::move(c));
            continue;
        }
        if (cases.empty()) continue;
        ReferenceCase& c = cases.back();
        std::string word;
        ls >> word;
        if (word == "none") c.fails = true;
        if (word == "empty" || word == "none") continue;
        int y0 = 0, y1 = 0;
        if (std::sscanf(word.c_str(), "%d..%d:", &y0, &y1) != 2) continue;
        for (std::string span; ls >> span;) {
            int x0 = 0, x1 = 0;
            if (std::sscanf(span.c_str(), "%d..%d", &x0, &x1) != 2) continue;
            for (int y = y0; y <= y1; ++y) c.rows[y].push_back({x0, x1});
        }
    }
    for (ReferenceCase& c : cases) normalise(c.rows);
    return cases;
}

std::map<int, std::vector<std::pair<int, int>>> rows_of(HRGN h) {
    std::map<int, std::vector<std::pair<int, int>>> rows;
    for (const RECT& r : gdi::region_rects(h))
        for (int y = r.top; y < r.bottom; ++y) rows[y].push_back({r.left, r.right - 1});
    normalise(rows);
    return rows;
}

std::set<std::pair<int, int>> pixels_of(const std::map<int, std::vector<std::pair<int, int>>>& rows, bool transpose) {
    std::set<std::pair<int, int>> px;
    for (const auto& [y, spans] : rows)
        for (const auto& [x0, x1] : spans)
            for (int x = x0; x <= x1; ++x) px.insert(transpose ? std::pair{y, x} : std::pair{x, y});
    return px;
}

std::string case_name(const ReferenceCase& c) {
    std::string s = c.kind;
    for (int v : c.args) s += " " + std::to_string(v);
    return s;
}

// An ellipse pixel that the outline passes exactly midway (in F) between
// it and its inner neighbour: the rule keeps it.
bool ellipse_tie(const std::vector<int>& box, int x, int y) {
    const int l = std::min(box[0], box[2]), t = std::min(box[1], box[3]);
    const int64_t A = std::abs(box[2] - box[0]) - 2, B = std::abs(box[3] - box[1]) - 2;
    const int64_t X = std::abs(2 * int64_t{x} - 2 * l - A), Y = std::abs(2 * int64_t{y} - 2 * t - B);
    const __int128 f = ellipse_f(X, Y, A, B);
    return f + ellipse_f(X, Y - 2, A, B) == 0 || f + ellipse_f(X - 2, Y, A, B) == 0;
}

TEST(RegionReference, EllipsesAreThePlatforms) {
    const std::vector<ReferenceCase> cases = reference_cases();
    std::map<std::vector<int>, const ReferenceCase*> by_box;
    for (const ReferenceCase& c : cases)
        if (c.kind == "ellipse") by_box[c.args] = &c;
    ASSERT_EQ(by_box.size(), 2141u);
    // The file contradicts itself for a few tall boxes under ten pixels
    // wide, which keep the plain rule: the box and its transpose, both
    // listed, differ by more than the transpose, and the rule, the same both
    // ways there, gives the transpose of the twin.  Everywhere else the file
    // is the traced rule's, ties included.
    int exact = 0, as_twin = 0, at_ties = 0;
    for (const auto& [box, c] : by_box) {
        SCOPED_TRACE(case_name(*c));
        ASSERT_EQ(box.size(), 4u);
        HRGN h = CreateEllipticRgn(box[0], box[1], box[2], box[3]);
        ASSERT_EQ(h == 0, c->fails);
        if (!h) continue;
        ASSERT_TRUE(gdi::region_check(h));
        const auto ours = rows_of(h);
        DeleteObject(h);
        if (ours == c->rows) {
            ++exact;
            continue;
        }
        const auto twin = by_box.find({box[1], box[0], box[3], box[2]});
        if (twin != by_box.end() && pixels_of(twin->second->rows, true) != pixels_of(c->rows, false) &&
            pixels_of(ours, false) == pixels_of(twin->second->rows, true)) {
            ++as_twin;
            continue;
        }
        const auto mine = pixels_of(ours, false), theirs = pixels_of(c->rows, false);
        ASSERT_TRUE(std::includes(mine.begin(), mine.end(), theirs.begin(), theirs.end())) << "pixels missing";
        for (const auto& [x, y] : mine)
            if (!theirs.count({x, y})) {
                ASSERT_TRUE(ellipse_tie(box, x, y)) << "extra pixel " << x << "," << y;
            }
        ++at_ties;
    }
    EXPECT_EQ(as_twin, 4);
    EXPECT_EQ(at_ties, 0);
    EXPECT_EQ(exact, 2141 - 4);
}

TEST(RegionReference, PolygonsAreThePlatforms) {
    int n = 0;
    for (const ReferenceCase& c : reference_cases()) {
        if (c.kind != "polygon") continue;
        SCOPED_TRACE(case_name(c));
        ++n;
        ASSERT_FALSE(c.args.empty());
        const int count = c.args[0];
        ASSERT_EQ(c.args.size(), static_cast<std::size_t>(1 + 2 * count));
        std::vector<POINT> pts;
        for (int i = 0; i < count; ++i)
            pts.push_back(POINT{static_cast<int16_t>(c.args[1 + 2 * i]), static_cast<int16_t>(c.args[2 + 2 * i])});
        HRGN h = CreatePolygonRgn(pts.data(), count, WINDING);
        ASSERT_EQ(h == 0, c.fails);
        if (!h) continue;
        ASSERT_TRUE(gdi::region_check(h));
        EXPECT_EQ(rows_of(h), c.rows);
        DeleteObject(h);
    }
    EXPECT_EQ(n, 340);
}

// ---- combining ----

TEST(RegionCombine, DifferenceWithAHole) {
    HRGN outer = CreateRectRgn(0, 0, 6, 5);
    HRGN hole = CreateRectRgn(2, 1, 4, 3);
    HRGN res = CreateRectRgn(0, 0, 0, 0);
    EXPECT_EQ(CombineRgn(res, outer, hole, RGN_DIFF), COMPLEXREGION);
    EXPECT_TRUE(gdi::region_check(res));
    EXPECT_EQ(picture(res, 0, 0, 6, 5), (std::vector<std::string>{"######", "##..##", "##..##", "######", "######"}));
    const std::vector<RECT> bands = gdi::region_rects(res);
    const std::vector<RECT> want = {{0, 0, 6, 1}, {0, 1, 2, 3}, {4, 1, 6, 3}, {0, 3, 6, 5}};
    ASSERT_EQ(bands.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(EqualRect(&bands[i], &want[i])) << i;
    // Filling the hole back merges everything into one rectangle again.
    EXPECT_EQ(CombineRgn(res, res, hole, RGN_OR), SIMPLEREGION);
    EXPECT_TRUE(EqualRgn(res, outer));
    EXPECT_EQ(gdi::region_rects(res).size(), 1u);
    for (HRGN h : {outer, hole, res}) DeleteObject(h);
}

// The saver's eye: an ellipse minus its pupil; a pupil of no width cuts
// nothing, and one partly outside cuts only what lies inside.
TEST(RegionCombine, EyeMinusPupil) {
    struct Case {
        RECT pupil;
        bool cuts;
    } cases[] = {
        {{40, 20, 40, 60}, false},   // zero width
        {{30, 40, 50, 40}, false},   // zero height
        {{30, 30, 50, 50}, true},
        {{70, 30, 120, 50}, true},   // sticks out of the eye
        {{200, 200, 220, 220}, false},
    };
    HRGN eye = CreateEllipticRgn(0, 0, 80, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pupil.left << "," << c.pupil.top << "," << c.pupil.right << ","
                                        << c.pupil.bottom);
        HRGN pupil = CreateEllipticRgnIndirect(&c.pupil);
        HRGN res = CreateRectRgn(0, 0, 0, 0);
        CombineRgn(res, eye, pupil, RGN_DIFF);
        EXPECT_TRUE(gdi::region_check(res));
        EXPECT_EQ(EqualRgn(res, eye) == 0, c.cuts);
        for (int y = -2; y < 100; y += 3)
            for (int x = -2; x < 130; x += 3)
                ASSERT_EQ(PtInRegion(res, x, y) != 0, PtInRegion(eye, x, y) && !PtInRegion(pupil, x, y));
        DeleteObject(pupil);
        DeleteObject(res);
    }
    DeleteObject(eye);
}

// Random shapes and results of earlier operations, combined in every mode
// (into a fresh region and in place), against a bitmap of the operands.
TEST(RegionCombine, RandomAgainstBitmapModel) {
    constexpr int kLo = -6, kHi = 70, kSide = kHi - kLo;
    const int base = gdi::live_objects();
    std::mt19937 rng(7001);
    auto coord = [&] { return std::uniform_int_distribution<int>(-4, 68)(rng); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    using Bits = std::vector<uint8_t>;
    auto bits_of = [&](HRGN h) {
        Bits b(kSide * kSide);
        for (int y = kLo; y < kHi; ++y)
            for (int x = kLo; x < kHi; ++x) b[(y - kLo) * kSide + (x - kLo)] = PtInRegion(h, x, y) ? 1 : 0;
        return b;
    };
    auto random_shape = [&]() -> HRGN {
        switch (pick(3)) {
        case 0: return CreateRectRgn(coord(), coord(), coord(), coord());
        case 1: return CreateEllipticRgn(coord(), coord(), coord(), coord());
        default: {
            std::vector<POINT> p(static_cast<std::size_t>(3 + pick(6)));
            for (POINT& q : p) q = POINT{static_cast<int16_t>(coord()), static_cast<int16_t>(coord())};
            return CreatePolygonRgn(p.data(), static_cast<int>(p.size()), pick(2) ? WINDING : ALTERNATE);
        }
        }
    };
    const int modes[] = {RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF, RGN_COPY};
    std::vector<HRGN> pool;
    for (int i = 0; i < 6; ++i) pool.push_back(random_shape());
    for (int iter = 0; iter < 400; ++iter) {
        const int mode = modes[pick(5)];
        HRGN a = pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
        HRGN b = pick(4) ? random_shape() : pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
        const bool fresh_b = std::find(pool.begin(), pool.end(), b) == pool.end();
        const Bits ba = bits_of(a), bb = bits_of(b);
        const int where = pick(3);     // 0: new region, 1: into a, 2: into b
        HRGN dst = where == 0 ? CreateRectRgn(0, 0, 0, 0) : where == 1 ? a : b;
        const int kind = CombineRgn(dst, a, b, mode);
        SCOPED_TRACE(testing::Message() << "iteration " << iter << " mode " << mode << " into " << where);
        ASSERT_TRUE(gdi::region_check(dst));
        const Bits got = bits_of(dst);
        int count = 0, l = kHi, t = kHi, r = kLo, btm = kLo;
        for (int y = kLo; y < kHi; ++y)
            for (int x = kLo; x < kHi; ++x) {
                const std::size_t i = static_cast<std::size_t>((y - kLo) * kSide + (x - kLo));
                const bool pa = ba[i], pb = bb[i];
                bool want = false;
                switch (mode) {
                case RGN_AND: want = pa && pb; break;
                case RGN_OR: want = pa || pb; break;
                case RGN_XOR: want = pa != pb; break;
                case RGN_DIFF: want = pa && !pb; break;
                case RGN_COPY: want = pa; break;
                }
                ASSERT_EQ(got[i] != 0, want) << "at " << x << "," << y;
                if (want) ++count, l = std::min(l, x), t = std::min(t, y), r = std::max(r, x + 1), btm = std::max(btm, y + 1);
            }
        RECT box;
        GetRgnBox(dst, &box);
        if (count == 0) {
            EXPECT_EQ(kind, NULLREGION);
        } else {
            EXPECT_EQ(box.left, l);
            EXPECT_EQ(box.top, t);
            EXPECT_EQ(box.right, r);
            EXPECT_EQ(box.bottom, btm);
            EXPECT_EQ(kind, count == (r - l) * (btm - t) ? SIMPLEREGION : COMPLEXREGION);
        }
        // Keep interesting results as operands of later rounds.
        if (where == 0) {
            const std::size_t slot = static_cast<std::size_t>(pick(static_cast<int>(pool.size())));
            if (pool[slot] != a) {
                DeleteObject(pool[slot]);
                pool[slot] = dst;
            } else {
                DeleteObject(dst);
            }
        }
        if (fresh_b && std::find(pool.begin(), pool.end(), b) == pool.end()) DeleteObject(b);
    }
    for (HRGN h : pool) DeleteObject(h);
    EXPECT_EQ(gdi::live_objects(), base);
    EXPECT_TRUE(gdi::kept_shapes().check());
}

TEST(RegionCombine, BadArgumentsFail) {
    HRGN a = CreateRectRgn(0, 0, 4, 4);
    HRGN b = CreateRectRgn(2, 2, 6, 6);
    HRGN d = CreateRectRgn(0, 0, 1, 1);
    HBRUSH br = CreateSolidBrush(RGB(1, 2, 3));
    HRGN stale = CreateRectRgn(0, 0, 2, 2);
    DeleteObject(stale);
    struct Case {
        HRGN dst, s1, s2;
        int mode;
    } cases[] = {
        {d, a, b, 0}, {d, a, b, 6}, {d, a, 0, RGN_AND}, {d, 0, b, RGN_OR}, {0, a, b, RGN_OR},
        {d, a, stale, RGN_XOR}, {stale, a, b, RGN_OR}, {d, br, b, RGN_OR}, {br, a, b, RGN_OR},
    };
    for (const Case& c : cases) EXPECT_EQ(CombineRgn(c.dst, c.s1, c.s2, c.mode), ERROR);
    // RGN_COPY ignores the second source.
    EXPECT_EQ(CombineRgn(d, b, 0, RGN_COPY), SIMPLEREGION);
    EXPECT_TRUE(EqualRgn(d, b));
    EXPECT_EQ(GetRgnBox(br, nullptr), ERROR);
    EXPECT_FALSE(PtInRegion(stale, 1, 1));
    EXPECT_EQ(OffsetRgn(stale, 1, 1), ERROR);
    EXPECT_FALSE(EqualRgn(a, stale));
    for (HGDIOBJ h : {a, b, d, br}) DeleteObject(h);
}

// ---- queries and edits ----

TEST(RegionEdit, OffsetSetRectAndQueries) {
    HRGN h = CreateEllipticRgn(0, 0, 10, 10);
    HRGN copy = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(copy, h, 0, RGN_COPY);
    EXPECT_EQ(OffsetRgn(h, 100, -50), COMPLEXREGION);
    EXPECT_TRUE(gdi::region_check(h));
    RECT box;
    GetRgnBox(h, &box);
    EXPECT_EQ(box.left, 100);
    EXPECT_EQ(box.top, -50);
    EXPECT_EQ(picture(h, 100, -50, 10, 10), picture(copy, 0, 0, 10, 10));
    // Leaving the 16-bit range fails and changes nothing.
    EXPECT_EQ(OffsetRgn(h, 32700, 0), ERROR);
    GetRgnBox(h, &box);
    EXPECT_EQ(box.left, 100);
    OffsetRgn(h, -100, 50);
    EXPECT_TRUE(EqualRgn(h, copy));

    struct Probe {
        RECT r;
        bool in;
    } probes[] = {
        {{0, 0, 1, 2}, false},   // the ellipse's corner is outside
        {{0, 0, 4, 1}, true},    {{4, 4, 5, 5}, true},      {{10, 0, 20, 20}, false},
        {{9, 9, 0, 0}, true},    // normalised
        {{5, 5, 5, 9}, false},   // no pixels
    };
    for (const Probe& p : probes) EXPECT_EQ(RectInRegion(h, &p.r) != 0, p.in) << p.r.left << "," << p.r.top;

    SetRectRgn(h, 3, 4, 1, 2);
    EXPECT_EQ(GetRgnBox(h, &box), SIMPLEREGION);
    const RECT want{1, 2, 3, 4};
    EXPECT_TRUE(EqualRect(&box, &want));
    EXPECT_TRUE(gdi::region_check(h));
    DeleteObject(h);
    DeleteObject(copy);
}

// ---- failure injection ----

TEST(RegionFaults, CreationFailsOnceWhenArmed) {
    const POINT tri[] = {{0, 0}, {5, 0}, {0, 5}};
    struct Case {
        kernel::Fault fault;
        HRGN (*make)(const POINT*);
    } cases[] = {
        {kernel::Fault::CreateRectRgn, [](const POINT*) { return CreateRectRgn(0, 0, 4, 4); }},
        {kernel::Fault::CreateEllipticRgn, [](const POINT*) { return CreateEllipticRgn(0, 0, 4, 4); }},
        {kernel::Fault::CreatePolygonRgn, [](const POINT* p) { return CreatePolygonRgn(p, 3, WINDING); }},
    };
    for (const Case& c : cases) {
        const int before = gdi::live_objects();
        kernel::inject_fault(c.fault, 1);
        HRGN first = c.make(tri);
        EXPECT_NE(first, 0);
        EXPECT_EQ(c.make(tri), 0);
        EXPECT_EQ(gdi::live_objects(), before + 1);
        HRGN again = c.make(tri);
        EXPECT_NE(again, 0);
        DeleteObject(first);
        DeleteObject(again);
        EXPECT_EQ(gdi::live_objects(), before);
    }
    // The platform's own regions do not consume a fault armed for the program.
    kernel::inject_fault(kernel::Fault::CreateRectRgn);
    HRGN own = gdi::make_rect_region(0, 0, 3, 3);
    EXPECT_NE(own, 0);
    EXPECT_EQ(CreateRectRgn(0, 0, 1, 1), 0);
    DeleteObject(own);
}

// The blocks of a region at a place, minus a banded region: a table of
// cases with the blocks they give, in order, and seeded random regions
// against a bitmap, each pixel of the result given once, top to bottom.
struct Block {
    int top, bottom, left, right, k;
    bool operator==(const Block&) const = default;
};

gdi::Region rects(std::initializer_list<RECT> rs)
{
    gdi::Region out, one;
    for (const RECT& r : rs) {
        one.set_rect(r.left, r.top, r.right, r.bottom);
        gdi::combine(out, out, one, gdi::Op::Or);
    }
    return out;
}

std::vector<Block> blocks_outside(const gdi::Region& rgn, const int (&where)[6], const gdi::Region& minus)
{
    std::vector<Block> out;
    gdi::for_each_span_outside(rgn, where, minus, [&](int t, int b, int l, int r, int k) {
        out.push_back(Block{t, b, l, r, k});
    });
    return out;
}

TEST(RegionOutside, BlocksOfARegionMinusAnother)
{
    const int all[6] = {-32768, -32768, 32767, 32767, 0, 0};
    const int moved[6] = {-32768, -32768, 32767, 32767, 10, 5};
    const int cut[6] = {2, 2, 8, 8, 0, 0};
    struct Case {
        const char* what;
        gdi::Region rgn;
        const int* where;
        gdi::Region minus;
        std::vector<Block> want;
    } cases[] = {
        {"nothing taken", rects({{0, 0, 10, 10}}), all, rects({}), {{0, 10, 0, 10, 0}}},
        {"a hole",
         rects({{0, 0, 10, 10}}),
         all,
         rects({{3, 3, 6, 6}}),
         {{0, 3, 0, 10, 0}, {3, 6, 0, 3, 0}, {3, 6, 6, 10, 1}, {6, 10, 0, 10, 0}}},
        {"all taken", rects({{2, 2, 5, 5}}), all, rects({{0, 0, 10, 10}}), {}},
        {"taken elsewhere", rects({{0, 0, 4, 4}}), all, rects({{6, 0, 9, 9}}), {{0, 4, 0, 4, 0}}},
        {"two spans, one band taken",
         rects({{0, 0, 3, 8}, {5, 0, 9, 8}}),
         all,
         rects({{1, 2, 7, 4}}),
         {{0, 2, 0, 3, 0}, {0, 2, 5, 9, 1}, {2, 4, 0, 1, 0}, {2, 4, 7, 9, 1}, {4, 8, 0, 3, 0}, {4, 8, 5, 9, 1}}},
        {"two bands of the minus in one of the region",
         rects({{0, 0, 4, 10}}),
         all,
         rects({{0, 1, 2, 3}, {2, 5, 4, 7}}),
         {{0, 1, 0, 4, 0}, {1, 3, 2, 4, 0}, {3, 5, 0, 4, 0}, {5, 7, 0, 2, 0}, {7, 10, 0, 4, 0}}},
        {"moved", rects({{0, 0, 4, 4}}), moved, rects({{10, 5, 12, 9}}), {{5, 9, 12, 14, 0}}},
        {"within a box", rects({{0, 0, 10, 10}}), cut, rects({{0, 0, 4, 4}}), {{2, 4, 4, 8, 0}, {4, 8, 2, 8, 0}}},
    };
    for (Case& c : cases) {
        int where[6];
        std::copy(c.where, c.where + 6, where);
        EXPECT_EQ(blocks_outside(c.rgn, where, c.minus), c.want) << c.what;
    }
}

TEST(RegionOutside, RandomRegionsAgainstABitmap)
{
    constexpr int kSize = 48;
    std::mt19937 rng(1234);
    const auto random_region = [&] {
        gdi::Region out, one;
        for (int n = 1 + static_cast<int>(rng() % 6); n > 0; --n) {
            const int l = static_cast<int>(rng() % kSize), t = static_cast<int>(rng() % kSize);
            const int w = 1 + static_cast<int>(rng() % 20), h = 1 + static_cast<int>(rng() % 20);
            if (rng() % 3 == 0)
                one.set_ellipse(l, t, l + w + 2, t + h + 2);
            else
                one.set_rect(l, t, l + w, t + h);
            gdi::combine(out, out, one, rng() % 4 ? gdi::Op::Or : gdi::Op::Xor);
        }
        return out;
    };
    for (int round = 0; round < 300; ++round) {
        const gdi::Region rgn = random_region(), minus = random_region();
        const int l = static_cast<int>(rng() % kSize) - 8, t = static_cast<int>(rng() % kSize) - 8;
        const int dx = static_cast<int>(rng() % 9) - 4, dy = static_cast<int>(rng() % 9) - 4;
        const int where[6] = {l,  t, l + 10 + static_cast<int>(rng() % kSize), t + 10 + static_cast<int>(rng() % kSize),
                              dx, dy};
        std::vector<int> got(kSize * 3 * kSize * 3, 0);
        const auto at = [&](int x, int y) -> int& { return got[(y + kSize) * kSize * 3 + x + kSize]; };
        int last_top = -100000;
        for (const Block& b : blocks_outside(rgn, where, minus)) {
            ASSERT_LT(b.top, b.bottom);
            ASSERT_LT(b.left, b.right);
            ASSERT_GE(b.top, last_top) << "top to bottom";
            last_top = b.top;
            for (int y = b.top; y < b.bottom; ++y)
                for (int x = b.left; x < b.right; ++x)
                    ++at(x, y);
        }
        for (int y = -kSize + 8; y < 2 * kSize - 8; ++y)
            for (int x = -kSize + 8; x < 2 * kSize - 8; ++x) {
                const int sx = x - dx, sy = y - dy;
                const bool want = sx >= where[0] && sx < where[2] && sy >= where[1] && sy < where[3] &&
                    rgn.contains(sx, sy) && !minus.contains(x, y);
                ASSERT_EQ(at(x, y), want ? 1 : 0) << "round " << round << " at " << x << "," << y;
            }
    }
}

}  // namespace
