// The screen against a plain bitmap.  Long seeded sequences of every kind of
// gdi write (solid and raster-operation fills of rectangles and regions,
// through clips, pixels, inversions, text, icons, new screens, clears and
// frames of the real face) run on the screen and on a model painted by the
// simplest code there is: a loop over every pixel.  After each step the
// pixels are equal, Surface::check holds (the row record, the paint log
// replayed, and the damage covering every pixel changed since it was last
// taken), and the same sequence with the caches and the log off gives the
// same pixels step by step.
#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "alloc_fail.h"
#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "program_support.h"
#include "user/user_internal.h"

namespace {
using namespace program_test;

constexpr int16_t kW = 160, kH = 120;
constexpr uint32_t kWhite = 0xFFFFFF;

// A raster operation as its truth table says: bit ((P << 1) | D) of
// code - 1, for every bit of the pixel.
uint32_t model_rop2(int code, uint32_t p, uint32_t d)
{
    uint32_t out = 0;
    for (int bit = 0; bit < 24; ++bit) {
        const unsigned pb = (p >> bit) & 1u, db = (d >> bit) & 1u;
        out |= ((static_cast<unsigned>(code - 1) >> ((pb << 1) | db)) & 1u) << bit;
    }
    return out;
}

// The model: the pixels, and which of them the DC's clip lets through.
struct Model {
    std::vector<uint32_t> px = std::vector<uint32_t>(kW * kH, 0);
    std::vector<uint8_t> clip = std::vector<uint8_t>(kW * kH, 1);
    uint32_t& at(int x, int y) { return px[static_cast<std::size_t>(y) * kW + x]; }
    bool open(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < kW && y < kH && clip[static_cast<std::size_t>(y) * kW + x];
    }
    template <class F> void each(const RECT& r, F&& f)
    {
        for (int y = std::max<int>(r.top, 0); y < std::min<int>(r.bottom, kH); ++y)
            for (int x = std::max<int>(r.left, 0); x < std::min<int>(r.right, kW); ++x)
                if (open(x, y))
                    f(at(x, y));
    }
    template <class F> void each_in(HRGN rgn, F&& f)
    {
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (open(x, y) && PtInRegion(rgn, x, y))
                    f(at(x, y));
    }
};

// What text leaves: the pixels its glyphs ink, from where it is drawn.
struct Ink {
    std::string text;
    std::vector<POINT> dots;
};

std::vector<uint32_t> pixels()
{
    const std::span<uint32_t> v = gdi::screen().view();
    return {v.begin(), v.end()};
}

uint64_t hash_of(const std::vector<uint32_t>& px)
{
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : px)
        h = (h ^ p) * 1099511628211ull;
    return h;
}

class ScreenModel : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        StartPlatform(kW, kH);
        // The fills kept as a server that makes them wants them: check()
        // makes them over what was shown and compares.
        gdi::keep_screen_fills(true);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
        RECT box;
        HDC hdc = GetDC(hwnd);
        ASSERT_EQ(GetClipBox(hdc, &box), SIMPLEREGION);
        ASSERT_TRUE(box.left == 0 && box.top == 0 && box.right == kW && box.bottom == kH) << "the saver covers it";
        // The ink of each text, read off a black screen.
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, RGB(255, 255, 255));
        for (const char* t : {"Quendrik", "Ag|", "W.i"}) {
            gdi::init_screen(kW, kH);
            TextOut(hdc, 10, 10, t, lstrlen(t));
            Ink ink{t, {}};
            const std::vector<uint32_t> px = pixels();
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (px[static_cast<std::size_t>(y) * kW + x])
                        ink.dots.push_back(POINT{static_cast<int16_t>(x - 10), static_cast<int16_t>(y - 10)});
            ASSERT_FALSE(ink.dots.empty()) << t;
            inks.push_back(ink);
        }
        ReleaseDC(hwnd, hdc);
        gdi::init_screen(kW, kH);
    }

    // The sequence of `seed`, on the screen and the model.  The hash of the
    // pixels after each step goes to `hashes`; the face frames' pixels are
    // taken from `faces` when given (the model does not paint faces), or
    // put there.
    void Run(uint32_t seed, int steps, std::vector<uint64_t>& hashes, std::vector<std::vector<uint32_t>>& faces,
             bool take_faces)
    {
        std::mt19937 rng(seed);
        const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
        const auto coord = [&](int lim) { return pick(lim + 40) - 20; };
        const auto rect = [&] {
            int l = coord(kW), t = coord(kH), r = coord(kW), b = coord(kH);
            if (l > r)
                std::swap(l, r);
            if (t > b)
                std::swap(t, b);
            return RECT{static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
                        static_cast<int16_t>(b)};
        };
        const COLORREF colours[] = {RGB(0, 0, 0), RGB(240, 0, 0), RGB(0, 200, 80), RGB(255, 255, 255),
                                    RGB(30, 60, 250)};
        const auto colour = [&] { return colours[pick(5)]; };
        // Regions painted again and again, as a face's are, so that the
        // paint log knows them; and made afresh.
        const auto make_region = [&]() -> HRGN {
            const RECT r = rect();
            switch (pick(4)) {
            case 0: return CreateRectRgn(r.left, r.top, r.right, r.bottom);
            case 1: return CreateEllipticRgn(r.left, r.top, r.right, r.bottom);
            case 2: {
                POINT pts[6];
                const int n = 3 + pick(4);
                for (int i = 0; i < n; ++i)
                    pts[i] = POINT{static_cast<int16_t>(coord(kW)), static_cast<int16_t>(coord(kH))};
                return CreatePolygonRgn(pts, n, pick(2) ? ALTERNATE : WINDING);
            }
            default: {
                const RECT a = rect(), b = rect();
                HRGN x = CreateEllipticRgn(a.left, a.top, a.right, a.bottom);
                HRGN y = CreateRectRgn(b.left, b.top, b.right, b.bottom);
                CombineRgn(x, x, y, RGN_AND + pick(4));
                DeleteObject(y);
                return x;
            }
            }
        };
        std::vector<HRGN> pool;
        for (int i = 0; i < 6; ++i)
            pool.push_back(make_region());
        HICON icons[] = {LoadIcon(0, MAKEINTRESOURCE(IDI_APPLICATION)), LoadIcon(0, MAKEINTRESOURCE(IDI_HAND)),
                         LoadIcon(0, MAKEINTRESOURCE(IDI_QUESTION))};
        user::IconImage images[3];
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(user::icon_get(icons[i], images[i]));

        // The face as the saver starts it, the same each run.
        srand(seed);
        InitFace(&oldF);
        InitFace(&newF);
        iCurRep = 4;
        iCurRepAdd = -1;
        iCurFace = 0;
        InitMouth();

        new_screen();
        Model m;
        std::vector<uint32_t> before = pixels();  // as the damage was last taken
        HDC hdc = GetDC(hwnd);
        int face_step = 0;
        std::string last;
        for (int step = 0; step < steps; ++step) {
            const int op = pick(18);
            // On fresh memory, only the writes that store without reading
            // what they cover (a raster operation, an inversion or an icon's
            // blend reads the pixel by its nature).
            if (fresh && (op == 4 || op == 5 || op == 6 || op == 7 || op == 10))
                continue;
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) + " op " +
                         std::to_string(op));
            switch (op) {
            case 0: {  // a solid rectangle
                const RECT r = rect();
                const COLORREF c = colour();
                HBRUSH br = CreateSolidBrush(c);
                FillRect(hdc, &r, br);
                const uint32_t v = gdi::resolve_color(hdc, c);
                m.each(r, [&](uint32_t& p) { p = v; });
                DeleteObject(br);
                break;
            }
            case 1:
            case 2:
            case 3: {  // a region of the pool, solid, as faces are painted
                HRGN rgn = pool[static_cast<std::size_t>(pick(static_cast<int>(pool.size())))];
                const COLORREF c = colour();
                HBRUSH br = CreateSolidBrush(c);
                if (op == 3) {
                    FillRgn(hdc, rgn, br);
                } else {
                    HBRUSH old = static_cast<HBRUSH>(SelectObject(hdc, br));
                    PaintRgn(hdc, rgn);
                    SelectObject(hdc, old);
                }
                const uint32_t v = gdi::resolve_color(hdc, c);
                m.each_in(rgn, [&](uint32_t& p) { p = v; });
                DeleteObject(br);
                break;
            }
            case 4: {  // a shape's inside through a raster operation
                static const int kRops[] = {R2_XORPEN, R2_NOT,   R2_MERGEPEN,   R2_MASKPEN,
                                            R2_BLACK,  R2_WHITE, R2_NOTCOPYPEN, R2_NOP};
                const int rop = kRops[pick(8)];
                const RECT r = rect();
                const bool ellipse = pick(2);
                const COLORREF c = colour();
                HBRUSH br = CreateSolidBrush(c);
                HBRUSH old = static_cast<HBRUSH>(SelectObject(hdc, br));
                HPEN old_pen = static_cast<HPEN>(SelectObject(hdc, GetStockObject(NULL_PEN)));
                SetROP2(hdc, rop);
                if (ellipse)
                    Ellipse(hdc, r.left, r.top, r.right, r.bottom);
                else
                    Rectangle(hdc, r.left, r.top, r.right, r.bottom);
                SetROP2(hdc, R2_COPYPEN);
                SelectObject(hdc, old_pen);
                SelectObject(hdc, old);
                last = "rop " + std::to_string(rop) + (ellipse ? " ellipse" : " rectangle");
                // The shape's pixels, as the region of the same numbers has
                // them; a rectangle without an outline stops a pixel short on
                // the right and bottom.
                HRGN rgn = ellipse ? CreateEllipticRgn(r.left, r.top, r.right, r.bottom)
                                   : CreateRectRgn(r.left, r.top, r.right - 1, r.bottom - 1);
                const uint32_t v = gdi::resolve_color(hdc, c);
                m.each_in(rgn, [&](uint32_t& p) { p = model_rop2(rop, v, p); });
                DeleteObject(br);
                DeleteObject(rgn);
                break;
            }
            case 5: {  // a region inverted
                HRGN rgn = pool[static_cast<std::size_t>(pick(6))];
                InvertRgn(hdc, rgn);
                m.each_in(rgn, [&](uint32_t& p) { p ^= kWhite; });
                break;
            }
            case 6: {  // a rectangle inverted
                const RECT r = rect();
                InvertRect(hdc, &r);
                m.each(r, [&](uint32_t& p) { p ^= kWhite; });
                break;
            }
            case 7: {  // a pattern block
                static const DWORD kOps[] = {PATCOPY, PATINVERT, DSTINVERT, BLACKNESS, WHITENESS};
                const DWORD rop = kOps[pick(5)];
                const RECT r = rect();
                const COLORREF c = colour();
                HBRUSH br = CreateSolidBrush(c);
                HBRUSH old = static_cast<HBRUSH>(SelectObject(hdc, br));
                PatBlt(hdc, r.left, r.top, r.right - r.left, r.bottom - r.top, rop);
                SelectObject(hdc, old);
                const uint32_t v = gdi::resolve_color(hdc, c);
                m.each(r, [&](uint32_t& p) {
                    switch (rop) {
                    case PATCOPY: p = v; break;
                    case PATINVERT: p ^= v; break;
                    case DSTINVERT: p ^= kWhite; break;
                    case BLACKNESS: p = 0; break;
                    default: p = kWhite; break;
                    }
                });
                DeleteObject(br);
                break;
            }
            case 8: {  // pixels
                for (int i = 0; i < 5; ++i) {
                    const int x = coord(kW), y = coord(kH);
                    const COLORREF c = colour();
                    SetPixel(hdc, x, y, c);
                    if (m.open(x, y))
                        m.at(x, y) = gdi::resolve_color(hdc, c);
                }
                break;
            }
            case 9: {  // text
                const Ink& ink = inks[static_cast<std::size_t>(pick(static_cast<int>(inks.size())))];
                const int x = coord(kW), y = coord(kH);
                const COLORREF c = colour();
                SetBkMode(hdc, TRANSPARENT);
                SetTextColor(hdc, c);
                TextOut(hdc, x, y, ink.text.c_str(), static_cast<int>(ink.text.size()));
                for (const POINT& d : ink.dots)
                    if (m.open(x + d.x, y + d.y))
                        m.at(x + d.x, y + d.y) = gdi::resolve_color(hdc, c);
                break;
            }
            case 10: {  // an icon, its edges blended
                const int i = pick(3), x = coord(kW), y = coord(kH);
                DrawIcon(hdc, x, y, icons[i]);
                const user::IconImage& img = images[i];
                for (int yy = 0; yy < img.h; ++yy)
                    for (int xx = 0; xx < img.w; ++xx) {
                        if (!m.open(x + xx, y + yy))
                            continue;
                        const uint32_t s = img.argb[yy * img.w + xx], a = s >> 24;
                        uint32_t& d = m.at(x + xx, y + yy);
                        uint32_t out = 0;
                        for (int sh = 0; sh <= 16; sh += 8) {
                            const uint32_t sc = (s >> sh) & 0xFF, dc = (d >> sh) & 0xFF;
                            out |= ((sc * a + dc * (255 - a) + 127) / 255) << sh;
                        }
                        d = out;
                    }
                break;
            }
            case 11:
            case 12: {  // a clip: a region of the pool, a new one, a rectangle, or none
                const int kind = pick(4);
                if (kind == 3) {
                    SelectClipRgn(hdc, 0);
                    std::fill(m.clip.begin(), m.clip.end(), 1);
                    break;
                }
                HRGN rgn = 0;
                if (kind == 2) {
                    const RECT r = rect();
                    rgn = CreateRectRgn(r.left, r.top, r.right, r.bottom);
                } else {
                    rgn = kind == 0 ? pool[static_cast<std::size_t>(pick(6))] : make_region();
                }
                SelectClipRgn(hdc, rgn);
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x)
                        m.clip[static_cast<std::size_t>(y) * kW + x] = PtInRegion(rgn, x, y) ? 1 : 0;
                if (kind != 0)
                    DeleteObject(rgn);
                break;
            }
            case 13: {  // a clear of the whole screen, as a morph step makes
                SelectClipRgn(hdc, 0);
                std::fill(m.clip.begin(), m.clip.end(), 1);
                const RECT all{0, 0, kW, kH};
                const COLORREF c = pick(4) ? RGB(0, 0, 0) : colour();
                HBRUSH br = CreateSolidBrush(c);
                FillRect(hdc, &all, br);
                std::fill(m.px.begin(), m.px.end(), gdi::resolve_color(hdc, c));
                DeleteObject(br);
                break;
            }
            case 14: {  // a new screen: black, nothing of the last one known
                if (pick(4))
                    continue;
                new_screen();
                std::fill(m.px.begin(), m.px.end(), 0u);
                before = pixels();
                break;
            }
            case 15:
            case 16: {  // frames of the real face
                for (int i = 0, n = 1 + pick(4); i < n; ++i)
                    MoveImage(hwnd);
                if (take_faces) {
                    m.px = pixels();
                    faces.push_back(m.px);
                } else {
                    ASSERT_LT(face_step, static_cast<int>(faces.size()));
                    m.px = faces[static_cast<std::size_t>(face_step)];
                }
                ++face_step;
                break;
            }
            default: {  // shown: the damage is taken
                const std::vector<RECT> taken = gdi::screen().take_damage();
                if (fresh)
                    fresh->damage.push_back(taken);
                before = pixels();
                break;
            }
            }
            std::vector<uint32_t> now = pixels();
            if (fresh && fresh->poisoned) {
                // A pixel still holding the poison it was handed with was
                // never written; the fresh memory it stands for is black.
                for (std::size_t i = 0; i < now.size(); ++i)
                    if (now[i] == fresh->poison[i] && m.px[i] == 0)
                        now[i] = 0;
            } else {
                ASSERT_TRUE(gdi::screen().check(before.data())) << "what the screen knows is what it holds";
            }
            if (now != m.px) {
                int diff = 0, first = -1;
                for (std::size_t i = 0; i < now.size(); ++i)
                    if (now[i] != m.px[i]) {
                        ++diff;
                        if (first < 0)
                            first = static_cast<int>(i);
                    }
                FAIL() << diff << " pixels differ from the model, the first at (" << first % kW << ", " << first / kW
                       << "): " << std::hex << now[first] << " for " << m.px[first] << " was " << before[first] << " " << last;
            }
            hashes.push_back(hash_of(now));
        }
        SelectClipRgn(hdc, 0);
        ReleaseDC(hwnd, hdc);
        for (HRGN r : pool)
            DeleteObject(r);
    }

    // A new screen: in gdi's memory, or over memory said to be fresh whose
    // every pixel holds a poison of its own.  The start must not write it.
    void new_screen()
    {
        if (!fresh) {
            gdi::init_screen(kW, kH);
            return;
        }
        fresh->memory = fresh->poison;
        gdi::init_screen(kW, kH, fresh->memory.data(), kW, true);
        EXPECT_EQ(fresh->memory, fresh->poison) << "the start wrote fresh memory";
    }

    // Memory handed to the screen as fresh, and the damage of every take.
    struct Fresh {
        std::vector<uint32_t> poison, memory;
        bool poisoned = false;
        std::vector<std::vector<RECT>> damage;
    };
    Fresh* fresh = nullptr;
    HWND hwnd = 0;
    std::vector<Ink> inks;
};

TEST_F(ScreenModel, EveryWriteAgreesWithAPlainBitmapWithAndWithoutTheCaches)
{
    const int live = gdi::live_objects();
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        std::vector<uint64_t> off, on;
        std::vector<std::vector<uint32_t>> faces;
        // With nothing kept, every fill compares what it stores: the face
        // frames' pixels from this run are what the model takes.
        gdi::set_caching(false);
        Run(seed, 600, off, faces, true);
        if (HasFatalFailure())
            return;
        gdi::set_caching(true);
        // With the fills kept, as for a server that makes them, repaints
        // are logged without storing and each step's read stores them;
        // without, they are stored as they come.
        for (bool fills : {true, false}) {
            gdi::keep_screen_fills(fills);
            on.clear();
            Run(seed, 600, on, faces, false);
            if (HasFatalFailure())
                return;
            ASSERT_EQ(on.size(), off.size());
            for (std::size_t i = 0; i < on.size(); ++i)
                ASSERT_EQ(on[i], off[i]) << "seed " << seed << " step " << i << (fills ? " with" : " without")
                                         << " the fills kept: the caches change what is drawn";
        }
        gdi::keep_screen_fills(true);
    }
    EXPECT_EQ(gdi::live_objects(), live) << "the sequences release what they make";
}

// Fresh memory: the start leaves it as it was handed, and what is drawn
// does not depend on what it held.  The same sequences of writes that
// store without reading run over memory that is zero, and over memory
// whose pixels hold a poison, each said to be fresh.  Every poisoned
// screen shows the zero one's picture wherever that is not black, and
// black or its own poison elsewhere; a start that cleared, or a fill that
// took a pixel's poison for what it holds outside the row's recorded
// interval, would show otherwise.  (Within a row's interval a comparing
// fill reads what it covers, fresh or not; fresh memory reads as black
// there, which is what it holds.)
TEST_F(ScreenModel, FreshMemoryIsNotWrittenAtTheStartAndDrawsTheSame)
{
    const COLORREF kPalette[] = {RGB(240, 0, 0), RGB(0, 200, 80), RGB(255, 255, 255), RGB(30, 60, 250)};
    for (uint32_t seed : {11u, 12u, 13u}) {
        std::mt19937 rng(seed * 7919u);
        // Poison of colours the sequences paint, so that a comparing fill
        // would wrongly skip a store, and of colours they never paint, so
        // that a skipped clear would show.
        Fresh zero, painted, foreign;
        zero.poison.assign(kW * kH, 0u);
        for (int i = 0; i < kW * kH; ++i) {
            const COLORREF c = kPalette[rng() % 4];
            painted.poison.push_back((uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c));
            foreign.poison.push_back(0x010000u | (rng() & 0xFFFFu) | 0x000101u);
        }
        painted.poisoned = foreign.poisoned = true;
        std::vector<std::vector<uint32_t>> faces;
        std::vector<uint64_t> hashes;
        // The zero run with check() after every step.
        fresh = &zero;
        Run(seed, 500, hashes, faces, true);
        fresh = nullptr;
        gdi::init_screen(kW, kH);
        if (HasFatalFailure())
            return;
        for (Fresh* f : {&painted, &foreign}) {
            std::vector<uint64_t> h;
            fresh = f;
            Run(seed, 500, h, faces, false);
            fresh = nullptr;
            gdi::init_screen(kW, kH);
            if (HasFatalFailure())
                return;
            EXPECT_EQ(h, hashes) << "seed " << seed << ": the picture";
        }
    }
}

// The log can be told to leave out an area, as under a dialog that clips
// the saver: writes there keep it, it answers nothing for a region that
// meets the area, and check() compares the pixels outside it alone.
TEST_F(ScreenModel, TheLogLeavesOutAnArea)
{
    gdi::Surface& s = gdi::screen();
    HDC hdc = GetDC(hwnd);
    HRGN face = CreateEllipticRgn(20, 20, 80, 70), other = CreateEllipticRgn(100, 60, 150, 110);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRgn(hdc, face, red);
    FillRgn(hdc, other, red);
    s.take_damage();
    ASSERT_TRUE(s.log_valid());
    const RECT dialog{60, 50, 120, 90};  // over both regions' edges
    s.leave_out_of_log(dialog);
    // A write inside the area keeps the log; the record and the log still
    // hold against the pixels.
    FillRect(hdc, &dialog, blue);
    InvertRect(hdc, &dialog);
    EXPECT_TRUE(s.log_valid()) << "writes within what it leaves out";
    std::vector<uint32_t> before = pixels();
    ASSERT_TRUE(s.check());
    // A region that meets the area is not answered from the log: painted
    // again in the colour the log says it holds, it still changes what the
    // dialog drew over it.
    s.take_damage();
    before = pixels();
    FillRgn(hdc, face, red);
    EXPECT_NE(pixels(), before) << "the pixels under the area were stored";
    EXPECT_TRUE(s.check(before.data()));
    EXPECT_EQ(pixels()[55 * kW + 65], 0xFF0000u);
    // A write outside it loses the log, and a clear of the screen makes a
    // new one with nothing left out.
    const RECT outside{0, 0, 10, 10};
    FillRect(hdc, &outside, blue);
    EXPECT_FALSE(s.log_valid());
    ASSERT_TRUE(s.check());
    const RECT all{0, 0, kW, kH};
    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    EXPECT_TRUE(s.log_valid());
    const std::vector<uint32_t> cleared = pixels();
    EXPECT_TRUE(std::all_of(cleared.begin(), cleared.end(), [](uint32_t p) { return p == 0; }));
    EXPECT_TRUE(s.check());
    DeleteObject(face);
    DeleteObject(other);
    DeleteObject(red);
    DeleteObject(blue);
    ReleaseDC(hwnd, hdc);
}

// A window over the saver (the prompt) takes a rectangle from what the
// saver's window shows: the log leaves that out and keeps knowing the
// rest, so the face under it is stored blind where the log knows it and
// nothing of it is read; frames of the real face under the window agree
// with the same frames without it outside the window, with the log kept
// and check() holding after each, and after the window goes.
TEST_F(ScreenModel, AWindowOverTheFaceKeepsTheLog)
{
    gdi::Surface& s = gdi::screen();
    const RECT over{50, 30, 110, 80};
    const auto start_face = [&] {
        srand(7);
        InitFace(&oldF);
        InitFace(&newF);
        iCurRep = 4;
        iCurRepAdd = -1;
        iCurFace = 0;
        InitMouth();
        gdi::init_screen(kW, kH);
    };
    const auto outside = [&](std::vector<uint32_t> px) {
        for (int y = over.top; y < over.bottom; ++y)
            std::fill_n(px.begin() + y * kW + over.left, over.right - over.left, 0u);
        return px;
    };
    constexpr int kFrames = 60, kUp = 5, kDown = 45;
    std::vector<std::vector<uint32_t>> alone;
    start_face();
    for (int i = 0; i < kFrames; ++i) {
        MoveImage(hwnd);
        alone.push_back(pixels());
    }

    start_face();
    HWND window = 0;
    std::vector<uint32_t> before = pixels();
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        if (i == kUp) {
            window = CreateWindow("STATIC", "over", WS_POPUP | WS_VISIBLE | WS_BORDER, over.left, over.top,
                                  over.right - over.left, over.bottom - over.top, hwnd, 0, hMainInstance, nullptr);
            ASSERT_NE(window, 0);
            UpdateWindow(window);
            ASSERT_TRUE(s.log_valid()) << "what the window draws is left out";
            ASSERT_TRUE(s.check(before.data()));
        }
        if (i == kDown) {
            DestroyWindow(window);
            UpdateWindow(hwnd);
        }
        MoveImage(hwnd);
        ASSERT_TRUE(s.check(before.data())) << "what the screen knows is what it holds";
        if (i >= kUp && i < kDown) {
            ASSERT_TRUE(s.log_valid()) << "the log lives on under the window";
            ASSERT_EQ(outside(pixels()), outside(alone[static_cast<std::size_t>(i)])) << "the face around it";
        }
        if (i >= kDown)
            ASSERT_EQ(outside(pixels()), outside(alone[static_cast<std::size_t>(i)]));
        s.take_damage();
        before = pixels();
    }

    // Nothing of a region the log knows is read: a pixel changed behind
    // the screen's back inside the face, outside the window, stays as it
    // is when the region is painted again in the colour it holds, with a
    // window over part of it.
    start_face();
    HDC hdc = GetDC(hwnd);
    HRGN face = CreateEllipticRgn(20, 20, 140, 100);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), blue = CreateSolidBrush(RGB(0, 0, 255));
    FillRgn(hdc, face, red);
    ReleaseDC(hwnd, hdc);
    window = CreateWindow("STATIC", "over", WS_POPUP | WS_VISIBLE, over.left, over.top, over.right - over.left,
                          over.bottom - over.top, hwnd, 0, hMainInstance, nullptr);
    UpdateWindow(window);
    hdc = GetDC(hwnd);
    ASSERT_TRUE(s.log_valid());
    s.view()[60 * kW + 30] = 0x123456;
    FillRgn(hdc, face, red);
    EXPECT_EQ(pixels()[60 * kW + 30], 0x123456u) << "the region, known to hold red, was read";
    s.view()[60 * kW + 30] = 0xFF0000;
    // Painted in a colour none of it holds: every pixel of it outside the
    // window changes, and the window keeps what it drew.
    const std::vector<uint32_t> drawn = pixels();
    FillRgn(hdc, face, blue);
    EXPECT_TRUE(s.log_valid());
    EXPECT_TRUE(s.check());
    EXPECT_EQ(pixels()[60 * kW + 30], 0x0000FFu);
    EXPECT_EQ(pixels()[50 * kW + 70], drawn[50 * kW + 70]) << "under the window";
    ReleaseDC(hwnd, hdc);
    DestroyWindow(window);
    DeleteObject(face);
    DeleteObject(red);
    DeleteObject(blue);
}

// Frames of regions repainted in new colours, as the glow paints them,
// while the fills are kept for a server that makes them: they store
// nothing in fresh memory, whose pages the frames never touch, and the
// first read stores what the log says.  Seeded frames of random colours
// over regions that overlap, with clears between, against the same
// frames stored as they come; check() holds after each read, and the
// fills taken make the picture over what was shown.
TEST_F(ScreenModel, RepaintsStoreNothingUntilThePixelsAreRead)
{
    gdi::Surface& s = gdi::screen();
    const COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 0, 0), RGB(0, 255, 0), RGB(20, 40, 250), RGB(255, 255, 255)};
    for (uint32_t seed : {21u, 22u, 23u}) {
        std::vector<uint32_t> pictures[2];
        for (int kept = 1; kept >= 0; --kept) {
            std::mt19937 rng(seed);
            int untouched = 0;
            std::vector<uint32_t> memory(s.extent() ? s.extent() : std::size_t{kW} * kH, 0u);
            gdi::keep_screen_fills(kept != 0);
            gdi::init_screen(kW, kH, memory.data(), kW, true);
            HDC hdc = GetDC(hwnd);
            HRGN rgns[] = {CreateEllipticRgn(10, 10, 90, 70), CreateRectRgn(50, 30, 140, 100),
                           CreateEllipticRgn(70, 5, 150, 115), CreateEllipticRgn(5, 60, 60, 118)};
            HBRUSH brushes[5];
            for (int i = 0; i < 5; ++i)
                brushes[i] = CreateSolidBrush(kColours[i]);
            // The first paints: one that meets a region painted before it
            // in its colour compares what it covers.
            int last[4];
            for (int i = 0; i < 4; ++i) {
                last[i] = 2 + i % 3;
                FillRgn(hdc, rgns[i], brushes[last[i]]);
            }
            std::vector<gdi::SolidFill> fills;
            gdi::take_screen_fills(fills);
            std::vector<uint32_t> shown = [&] {
                const std::span<uint32_t> v = s.view();
                return std::vector<uint32_t>(v.begin(), v.end());
            }();
            s.take_damage();
            for (int frame = 0; frame < 40; ++frame) {
                const std::vector<uint32_t> raw = memory;
                if (frame % 7 == 3) {
                    // A clear between faces, while the pixels lag.
                    const RECT all{0, 0, kW, kH};
                    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                    for (int& c : last)
                        c = 1;
                }
                for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
                    const int i = static_cast<int>(rng() % 4);
                    int c = static_cast<int>(rng() % 5);
                    if (c == last[i])
                        c = (c + 1) % 5;
                    last[i] = c;
                    FillRgn(hdc, rgns[i], brushes[c]);
                }
                if (kept) {
                    // A repaint that an overlapping later one keeps from
                    // changing all of its pixels compares, and stores.
                    untouched += memory == raw;
                    const bool read = frame % 5 == 4;
                    // Read now and then, as a recording or an expose would
                    // (before the fills are taken, which check() makes).
                    if (read) {
                        ASSERT_TRUE(s.check(shown.data()));
                        ASSERT_FALSE(s.unstored());
                    }
                    ASSERT_TRUE(gdi::take_screen_fills(fills)) << "solid fills alone changed the screen";
                    std::vector<uint32_t> made = shown;
                    for (const gdi::SolidFill& f : fills)
                        for (int y = f.r.top; y < f.r.bottom; ++y)
                            std::fill_n(made.begin() + y * kW + f.r.left, f.r.right - f.r.left, f.colour);
                    if (read)
                        ASSERT_EQ(memory, made) << "seed " << seed << " frame " << frame;
                    shown = made;
                }
                s.take_damage();
            }
            if (kept)
                EXPECT_GT(untouched, 10) << "seed " << seed << ": frames that stored nothing";
            const std::span<uint32_t> v = s.view();
            pictures[kept].assign(v.begin(), v.end());
            ASSERT_TRUE(s.check());
            for (HRGN r : rgns)
                DeleteObject(r);
            for (HBRUSH b : brushes)
                DeleteObject(b);
            ReleaseDC(hwnd, hdc);
            gdi::init_screen(kW, kH);
        }
        EXPECT_EQ(pictures[1], pictures[0]) << "seed " << seed << ": the picture";
    }
    gdi::keep_screen_fills(true);
}

// The same frames under a window over the face (the prompt), with the
// fills kept: the log leaves the window out and keeps knowing the rest, so
// repaints and clears around the window store nothing until something
// reads, and a read stores what the log says outside the window only.  The
// window's own drawing (a caret inverted, text) finds its pixels current
// and keeps the face unstored;
// the fills taken, its pixels among them, made in order over what was
// shown give the picture.  Seeded, against the same frames stored as they
// come.
TEST_F(ScreenModel, RepaintsUnderAWindowStoreNothingUntilRead)
{
    gdi::Surface& s = gdi::screen();
    const RECT over{50, 30, 110, 80};
    const auto inside = [&](int x, int y) {
        return x >= over.left && x < over.right && y >= over.top && y < over.bottom;
    };
    const COLORREF kColours[] = {RGB(255, 0, 0), RGB(0, 0, 0), RGB(0, 255, 0), RGB(20, 40, 250), RGB(255, 255, 255)};
    for (uint32_t seed : {31u, 32u, 33u}) {
        std::vector<uint32_t> pictures[2];
        for (int kept = 1; kept >= 0; --kept) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (kept ? " with fills" : " without"));
            std::mt19937 rng(seed);
            int untouched = 0, dialog_writes = 0;
            std::vector<uint32_t> memory(s.extent() ? s.extent() : std::size_t{kW} * kH, 0u);
            gdi::keep_screen_fills(kept != 0);
            gdi::init_screen(kW, kH, memory.data(), kW, true);
            HRGN rgns[] = {CreateEllipticRgn(10, 10, 90, 70), CreateRectRgn(50, 30, 140, 100),
                           CreateEllipticRgn(70, 5, 150, 115), CreateEllipticRgn(5, 60, 60, 118)};
            HBRUSH brushes[5];
            for (int i = 0; i < 5; ++i)
                brushes[i] = CreateSolidBrush(kColours[i]);
            int last[4];
            HDC hdc = GetDC(hwnd);
            for (int i = 0; i < 4; ++i) {
                last[i] = 2 + i % 3;
                FillRgn(hdc, rgns[i], brushes[last[i]]);
            }
            ReleaseDC(hwnd, hdc);
            HWND window = CreateWindow("STATIC", "over", WS_POPUP | WS_VISIBLE | WS_BORDER, over.left, over.top,
                                       over.right - over.left, over.bottom - over.top, hwnd, 0, hMainInstance, nullptr);
            ASSERT_NE(window, 0);
            UpdateWindow(window);
            ASSERT_TRUE(s.log_valid());
            std::vector<gdi::SolidFill> fills;
            gdi::take_screen_fills(fills);
            std::vector<uint32_t> shown = [&] {
                const std::span<uint32_t> v = s.view();
                return std::vector<uint32_t>(v.begin(), v.end());
            }();
            s.take_damage();
            for (int frame = 0; frame < 40; ++frame) {
                SCOPED_TRACE("frame " + std::to_string(frame));
                const std::vector<uint32_t> raw = memory;
                hdc = GetDC(hwnd);
                if (rng() % 6 == 0) {
                    // The screen cleared around the window, as a new face
                    // begins.
                    const RECT all{0, 0, kW, kH};
                    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                    std::fill(last, last + 4, 1);
                }
                for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
                    const int i = static_cast<int>(rng() % 4);
                    int c = static_cast<int>(rng() % 5);
                    if (c == last[i])
                        c = (c + 1) % 5;
                    last[i] = c;
                    FillRgn(hdc, rgns[i], brushes[c]);
                }
                ReleaseDC(hwnd, hdc);
                const bool stored_nothing = memory == raw;
                untouched += stored_nothing;
                if (rng() % 3 == 0) {
                    // The window draws on its own: a caret, or a character.
                    const bool unstored = s.unstored();
                    const std::vector<uint32_t> face = memory;
                    HDC own = GetDC(window);
                    const int x = 4 + static_cast<int>(rng() % 40), y = 4 + static_cast<int>(rng() % 30);
                    if (rng() % 2) {
                        RECT caret;
                        SetRect(&caret, x, y, x + 2, y + 12);
                        InvertRect(own, &caret);
                    } else {
                        TextOut(own, x, y, rng() % 2 ? "*" : "ab", rng() % 2 ? 1 : 2);
                    }
                    ReleaseDC(window, own);
                    ++dialog_writes;
                    EXPECT_EQ(s.unstored(), unstored) << "the window's drawing stored the face";
                    for (int yy = 0; yy < kH; ++yy)
                        for (int xx = 0; xx < kW; ++xx)
                            if (!inside(xx, yy))
                                ASSERT_EQ(memory[yy * kW + xx], face[yy * kW + xx]) << xx << "," << yy;
                }
                if (!kept) {
                    ASSERT_TRUE(s.check());
                    s.take_damage();
                    continue;
                }
                const bool read = frame % 5 == 4;
                if (read) {
                    // A read stores the face outside the window alone.
                    const std::vector<uint32_t> lagging = memory;
                    ASSERT_TRUE(s.check(shown.data()));
                    ASSERT_FALSE(s.unstored());
                    for (int yy = over.top; yy < over.bottom; ++yy)
                        ASSERT_TRUE(std::equal(memory.begin() + yy * kW + over.left,
                                               memory.begin() + yy * kW + over.right,
                                               lagging.begin() + yy * kW + over.left))
                            << "row " << yy << " of the window";
                }
                ASSERT_TRUE(gdi::take_screen_fills(fills)) << "solid fills and the window's pixels alone changed it";
                std::vector<uint32_t> made = shown;
                for (const gdi::SolidFill& f : fills) {
                    for (int y = f.r.top; y < f.r.bottom; ++y) {
                        const int at = y * kW + f.r.left, n = f.r.right - f.r.left;
                        if (f.pixels) {
                            // Copied from the framebuffer, which is current there.
                            ASSERT_TRUE(inside(f.r.left, y) && inside(f.r.right - 1, y));
                            std::copy_n(memory.begin() + at, n, made.begin() + at);
                        } else {
                            std::fill_n(made.begin() + at, n, f.colour);
                        }
                    }
                }
                if (read)
                    ASSERT_EQ(memory, made) << "the fills made over what was shown";
                shown = made;
                s.take_damage();
            }
            if (kept) {
                EXPECT_GT(untouched, 10) << "frames that stored nothing";
                EXPECT_GT(dialog_writes, 5);
            }
            DestroyWindow(window);
            const std::span<uint32_t> v = s.view();
            pictures[kept].assign(v.begin(), v.end());
            ASSERT_TRUE(s.check());
            for (HRGN r : rgns)
                DeleteObject(r);
            for (HBRUSH b : brushes)
                DeleteObject(b);
            gdi::init_screen(kW, kH);
        }
        EXPECT_EQ(pictures[1], pictures[0]) << "seed " << seed << ": the picture";
    }
    gdi::keep_screen_fills(true);
}

// A fresh screen the frames draw on only where the face is: the pages
// elsewhere are never written, whatever the frames repaint.
TEST_F(ScreenModel, FramesLeaveFreshMemoryOutsideTheFaceUntouched)
{
    constexpr uint32_t kPoison = 0x00ABCDEF;
    std::vector<uint32_t> memory(std::size_t{kW} * kH, kPoison);
    gdi::init_screen(kW, kH, memory.data(), kW, true);
    HDC hdc = GetDC(hwnd);
    HRGN face = CreateEllipticRgn(40, 30, 100, 90);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0)), green = CreateSolidBrush(RGB(0, 255, 0));
    FillRgn(hdc, face, red);
    const std::vector<uint32_t> after_first = memory;
    for (int i = 0; i < 20; ++i) {
        FillRgn(hdc, face, i % 2 ? red : green);
        gdi::screen().take_damage();
    }
    EXPECT_EQ(memory, after_first) << "the frames stored pixels";
    EXPECT_TRUE(gdi::screen().unstored());
    // Read: the face holds its last colour, the rest is untouched.
    const std::span<uint32_t> v = gdi::screen().view();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t p = v[static_cast<std::size_t>(y) * kW + x];
            ASSERT_TRUE(PtInRegion(face, x, y) ? p == 0xFF0000 : p == kPoison) << x << "," << y;
        }
    DeleteObject(face);
    DeleteObject(red);
    DeleteObject(green);
    ReleaseDC(hwnd, hdc);
    gdi::init_screen(kW, kH);
}

// The saver on a screen of its own, its window over all of it, large
// enough that the face's features keep apart as they do on a monitor.
class SaverFrames : public ProgramTest {
protected:
    static constexpr int16_t kW = 640, kH = 480;
    void SetUp() override
    {
        ProgramTest::SetUp();
        StartPlatform(kW, kH);
        gdi::keep_screen_fills(true);
        ASSERT_TRUE(AppInit(hMainInstance, 0));
        hwnd = hMainWindow;
    }
    HWND hwnd = 0;
};

// The saver's own frames (the erase, the glow, the clears between faces)
// on fresh memory while the fills are kept for a server that makes them:
// memory holding a poison, claimed fresh, stays poisoned frame after
// frame, first paints and clears included, until the pixels are read;
// the same frames on memory that is truly fresh keep check() and give,
// frame by frame, the pictures of gdi's own memory without the fills.
TEST_F(SaverFrames, UnderFillsTheyStoreNothingInFreshMemory)
{
    gdi::Surface& s = gdi::screen();
    constexpr uint32_t kPoison = 0x00ABCDEF;
    constexpr int kFrames = 40;
    const auto start_face = [&](uint32_t* memory) {
        srand(11);
        InitFace(&oldF);
        InitFace(&newF);
        iCurRep = 4;
        iCurRepAdd = -1;
        iCurFace = 0;
        InitMouth();
        if (memory)
            gdi::init_screen(kW, kH, memory, kW, true);
        else
            gdi::init_screen(kW, kH);
        HDC hdc = GetDC(hwnd);
        const RECT all{0, 0, kW, kH};
        FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        ReleaseDC(hwnd, hdc);
    };
    std::vector<std::vector<uint32_t>> stored;
    gdi::keep_screen_fills(false);
    start_face(nullptr);
    for (int i = 0; i < kFrames; ++i) {
        MoveImage(hwnd);
        stored.push_back(pixels());
    }
    gdi::keep_screen_fills(true);

    std::vector<uint32_t> poisoned(std::size_t{kW} * kH, kPoison);
    start_face(poisoned.data());
    std::vector<gdi::SolidFill> fills;
    for (int i = 0; i < kFrames; ++i) {
        MoveImage(hwnd);
        ASSERT_TRUE(std::all_of(poisoned.begin(), poisoned.end(), [](uint32_t p) { return p == kPoison; }))
            << "frame " << i << " stored pixels";
        ASSERT_TRUE(gdi::take_screen_fills(fills)) << "frame " << i << ": solid fills alone";
        s.take_damage();
    }
    // The first read stores what the log says, over what was never written.
    const std::vector<uint32_t> read = pixels();
    for (std::size_t i = 0; i < read.size(); ++i)
        ASSERT_TRUE(read[i] == stored.back()[i] || (read[i] == kPoison && stored.back()[i] == 0)) << i;

    std::vector<uint32_t> zero(std::size_t{kW} * kH, 0u);
    start_face(zero.data());
    std::vector<uint32_t> before = zero;
    s.take_damage();
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        MoveImage(hwnd);
        ASSERT_TRUE(s.check(before.data()));
        before = pixels();
        ASSERT_EQ(before, stored[static_cast<std::size_t>(i)]);
        s.take_damage();
    }
    gdi::init_screen(kW, kH);
}

// Memory lent for the screen when it first needs pixels, and how often it
// was asked for.
struct Lender {
    std::vector<uint32_t> memory;
    bool lend = true, fresh = false;
    int asked = 0;
};
Lender* g_lender = nullptr;
gdi::ScreenMemory lend_memory(int16_t w, int16_t h)
{
    Lender& l = *g_lender;
    ++l.asked;
    if (!l.lend)
        return {};
    l.memory.assign(std::size_t(w) * h, l.fresh ? 0u : 0x00ABCDEFu);
    return gdi::ScreenMemory{l.memory.data(), w, l.fresh};
}

// A screen whose memory is asked for at the first need of pixels: the
// saver's frames under fills never ask; the first read does, once, and
// then holds what the same frames make in gdi's own memory, whether the
// memory lent is fresh, written before (and cleared then) or none at all
// (gdi's own then), or taken early and left unwritten; drawing that is
// not a solid fill asks at once.  When
// no memory can be had at all, the screen is 0 x 0 and the frames after
// draw nothing, without harm.
TEST_F(SaverFrames, TheScreenTakesItsMemoryAtTheFirstNeed)
{
    gdi::Surface& s = gdi::screen();
    constexpr int kFrames = 30;
    const auto start_face = [&] {
        srand(5);
        InitFace(&oldF);
        InitFace(&newF);
        iCurRep = 4;
        iCurRepAdd = -1;
        iCurFace = 0;
        InitMouth();
    };
    std::vector<std::vector<uint32_t>> stored;
    gdi::keep_screen_fills(false);
    start_face();
    gdi::init_screen(kW, kH);
    for (int i = 0; i < kFrames; ++i) {
        MoveImage(hwnd);
        stored.push_back(pixels());
    }
    gdi::keep_screen_fills(true);
    std::vector<gdi::SolidFill> fills;
    for (int kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE("kind " + std::to_string(kind));
        Lender lender;
        lender.fresh = kind == 0;
        lender.lend = kind != 2;
        g_lender = &lender;
        start_face();
        gdi::init_screen(kW, kH, lend_memory);
        ASSERT_EQ(s.width(), kW);
        for (int i = 0; i < kFrames; ++i) {
            MoveImage(hwnd);
            ASSERT_TRUE(gdi::take_screen_fills(fills)) << "frame " << i;
            s.take_damage();
            ASSERT_EQ(lender.asked, 0) << "frame " << i << " asked for memory";
        }
        ASSERT_EQ(pixels(), stored.back());
        EXPECT_EQ(lender.asked, 1);
        EXPECT_EQ(s.memory() == lender.memory.data(), lender.lend);
        EXPECT_TRUE(s.check());
    }
    // Taken before the face (a locking saver's), the memory is not written
    // by the frames either.
    {
        Lender early;
        early.fresh = true;
        g_lender = &early;
        start_face();
        gdi::init_screen(kW, kH, lend_memory);
        gdi::take_screen_memory();
        ASSERT_EQ(early.asked, 1);
        ASSERT_EQ(s.memory(), early.memory.data());
        for (int i = 0; i < kFrames; ++i) {
            MoveImage(hwnd);
            s.take_damage();
        }
        EXPECT_TRUE(std::all_of(early.memory.begin(), early.memory.end(), [](uint32_t p) { return p == 0; }));
        EXPECT_EQ(pixels(), stored.back());
        EXPECT_EQ(early.asked, 1);
    }
    // Drawing that is not a solid fill needs the pixels at once.
    Lender lender;
    lender.fresh = true;
    g_lender = &lender;
    gdi::init_screen(kW, kH, lend_memory);
    HDC hdc = GetDC(hwnd);
    SetPixel(hdc, 3, 4, RGB(1, 2, 3));
    EXPECT_EQ(lender.asked, 1);
    EXPECT_EQ(lender.memory[4 * kW + 3], 0x010203u);
    EXPECT_TRUE(s.check());
    ReleaseDC(hwnd, hdc);
    // Neither lent memory nor gdi's own.
    lender.lend = false;
    lender.asked = 0;
    start_face();
    gdi::init_screen(kW, kH, lend_memory);
    MoveImage(hwnd);
    alloc_fail::arm(1);
    EXPECT_EQ(s.pixels(), nullptr);
    EXPECT_TRUE(alloc_fail::disarm()) << "gdi's own memory was asked for";
    EXPECT_EQ(lender.asked, 1);
    EXPECT_EQ(s.width(), 0);
    EXPECT_EQ(s.height(), 0);
    for (int i = 0; i < 12; ++i)
        MoveImage(hwnd);
    hdc = GetDC(hwnd);
    SetPixel(hdc, 3, 4, RGB(1, 2, 3));
    const RECT all{0, 0, kW, kH};
    FillRect(hdc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(hwnd, hdc);
    EXPECT_EQ(s.memory(), nullptr);
    EXPECT_TRUE(s.check());
    g_lender = nullptr;
    gdi::init_screen(kW, kH);
}

// check() is not a formality: pixels stored behind the screen's back, and
// a change the damage does not cover, are found.
TEST_F(ScreenModel, CheckFindsWhatTheScreenDoesNotKnow)
{
    gdi::Surface& s = gdi::screen();
    HDC hdc = GetDC(hwnd);
    HRGN face = CreateEllipticRgn(20, 20, 80, 70);
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    ASSERT_TRUE(s.log_valid()) << "at the start";
    FillRgn(hdc, face, red);
    ASSERT_TRUE(s.log_valid());
    const std::vector<uint32_t> shown(s.extent(), 0u);  // the black screen it started as
    ASSERT_TRUE(s.check(shown.data()));
    s.view()[5 * kW + 5] = 0x123456;
    EXPECT_FALSE(s.check()) << "the log says black there";
    s.forget();
    EXPECT_TRUE(s.check());
    EXPECT_FALSE(s.check(shown.data())) << "a change no damage covers";
    DeleteObject(face);
    DeleteObject(red);
    ReleaseDC(hwnd, hdc);
}

}  // namespace
