// The cost of one frame of the animation, and what it is worth.
//
// The frame is the real one: MoveImage on the saver window that AppInit
// creates, on a headless screen of the size, through GetDC, the palette,
// the brush, the eye, pupil, nose and mouth regions, CombineRgn, PaintRgn
// and ReleaseDC.  Two references paint the same face in the same colour
// into a framebuffer of the same size:
//   cairo   - what one would reach for instead: the same ellipses and
//             polygons as paths, filled without anti-aliasing (the pupils
//             as even-odd holes within the eye, the polygons by winding);
//   pixman  - the spans of the final regions, computed once beforehand and
//             filled with pixman_fill: the floor, all pixels and no shapes.
// Before timing, each size checks that the three paint the same pixels:
// the frame and the pixman spans exactly, cairo within a small tolerance,
// since its rasteriser decides edge pixels by rules of its own.
//
// Benchmarks, per size:
//   pixman_floor  the final spans only;
//   cairo         the face as paths;
//   frame_face    one frame that paints the face and nothing else (the
//                 glow held near its brightest, alternating two entries so
//                 that every frame changes the face, never reaching a glow
//                 minimum that clears the screen);
//   frame_cycle   ten frames as the saver runs them, one of which clears the
//                 whole screen and takes a morph step; per-frame mean;
//   warm_floor    frame_face and the true floor (the final spans stored by
//                 a plain loop over memory) in the same rounds, timed apart,
//                 the ratio taken per round;
//   cold_floor    the same with the caches flushed before each of them, as
//                 frames 50 ms apart find them.
// frame_face is the one to compare with the references, which paint only
// the face as well.  The frames also report the heap allocations they make,
// counted by the malloc below.  A summary at the end gives, per size, the
// least time per frame over the repetitions and the ratios.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <pixman.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/headless/headless.h"
#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "kernel/kernel_internal.h"
#include "quendrik.h"
#include "user/user_internal.h"

// ---- counting heap allocations ----------------------------------------------------
// Every allocation of the process goes through these (operator new ends in
// malloc too); they hand on to the C library's allocator, so memory from
// here and from its other entry points can be freed either way.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<uint64_t> g_allocs{0};
inline void count_alloc() { g_allocs.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

extern "C" {
void* malloc(size_t n)
{
    count_alloc();
    return __libc_malloc(n);
}
// Freed the same way, so that a tool that replaces the allocator (valgrind)
// never sees a block it did not hand out.
void free(void* p)
{
    __libc_free(p);
}
void* calloc(size_t n, size_t size)
{
    count_alloc();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n)
{
    count_alloc();
    return __libc_realloc(p, n);
}
void* memalign(size_t align, size_t n)
{
    count_alloc();
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n)
{
    count_alloc();
    return __libc_memalign(align, n);
}
int posix_memalign(void** out, size_t align, size_t n)
{
    count_alloc();
    void* p = __libc_memalign(align, n);
    if (!p)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace {

// The same face on every run: flat teeth on both lips (a mouth of 53
// points) and pupils that cut the lower half out of each eye.
constexpr unsigned kSeed = 17;
constexpr uint32_t kBright = 0x00F00000;    // palette entry 4: red 240

struct Size {
    int16_t w, h;
};
constexpr Size kSizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};

std::string size_name(Size s) { return std::to_string(s.w) + "x" + std::to_string(s.h); }

// ---- the saver on a headless screen ----------------------------------------------
std::filesystem::path g_windir;
Size g_current{0, 0};

void start_saver(Size s)
{
    if (g_current.w == s.w && g_current.h == s.h)
        return;
    if (hMainWindow) {
        DestroyWindow(hMainWindow);
        hMainWindow = 0;
        user::shutdown();
    }
    display::start_headless(s.w, s.h);
    gdi::init_screen(s.w, s.h);
    user::startup();
    // The saver remembers where it first saw the pointer, for the whole
    // process; on every screen the pointer starts at the same place, so that
    // a new saver window does not take the change of screen for a move.
    SetCursorPos(100, 100);
    hMainInstance = kernel::task_instance();
    LoadString(hMainInstance, STR_SECTION, szAppName, sizeof(szAppName));
    if (!AppInit(hMainInstance, 0)) {
        std::fprintf(stderr, "frame_bench: the saver window could not be made at %s\n", size_name(s).c_str());
        std::exit(2);
    }
    // Show the window and let it erase its background, as the loop would.
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_TIMER)
            continue;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    g_current = s;
}

// The animation as WM_CREATE leaves it, but with faces from a fixed seed
// instead of the clock.
void reset_animation()
{
    srand(kSeed);
    InitFace(&oldF);
    InitFace(&newF);
    iCurRep = 4;
    iCurRepAdd = -1;
    iCurFace = 0;
    InitMouth();
}

// A frame draws into the screen and marks what it changed; the message loop
// hands those marks to the driver afterwards.  Without a loop they are
// dropped here, so that they do not pile up across frames.
// They are taken as the present would take them, since working out what
// to send is part of a frame's cost.
inline void after_frame()
{
    static std::vector<RECT> rects;
    gdi::screen().take_damage(rects);
}

// One frame that paints the face and nothing else: with the glow near its
// top the frame paints entry `entry` (4 or 3) and steps down, far from the
// minimum.  Frames in a row alternate the two, so that each one changes
// every pixel of the face, as the running glow does.
inline void face_frame_at(HWND hwnd, int entry)
{
    iCurRep = entry;
    iCurRepAdd = -1;
    MoveImage(hwnd);
    after_frame();
}
inline void face_frame(HWND hwnd)
{
    static int entry = 4;
    entry = entry == 4 ? 3 : 4;
    face_frame_at(hwnd, entry);
}

// Black, as the saver's own clear leaves the screen: through the platform,
// so that gdi knows what the screen holds, and with nothing left to show.
void clear_screen()
{
    const RECT all{0, 0, gdi::screen().width(), gdi::screen().height()};
    HDC hdc = GetDC(hMainWindow);
    FillRect(hdc, &all, (HBRUSH)GetStockObject(BLACK_BRUSH));
    ReleaseDC(hMainWindow, hdc);
    after_frame();
}

// ---- the face as shapes, for the references --------------------------------------
struct Shapes {
    RECT eye[2];
    RECT pupil[2];
    POINT nose[4];
    POINT mouth[MOUTH_POINTS];
    int mouth_n = 0;
};

Shapes shapes_of(const FACE& f)
{
    Shapes s{};
    const short top = (short)(b / 8);
    const short xs[2] = {Trunc16(r / 4 - f.iLEyeWidth / 2), Trunc16((long)(r / 4) * 3 - f.iLEyeWidth / 2)};
    const short ws[2] = {f.iLEyeWidth, f.iREyeWidth};
    const short hs[2] = {f.iLEyeHeight, f.iREyeHeight};
    const RECT* ps[2] = {&f.rLPupil, &f.rRPupil};
    for (int i = 0; i < 2; ++i) {
        s.eye[i] = RECT{xs[i], top, (short)(xs[i] + ws[i]), (short)(top + hs[i])};
        s.pupil[i] = RECT{(short)(xs[i] + ps[i]->left), (short)(top + ps[i]->top), (short)(xs[i] + ps[i]->right),
                          (short)(top + ps[i]->bottom)};
    }
    std::memcpy(s.nose, f.aptNose, sizeof s.nose);
    s.mouth_n = BuildMouthOutline(&f, s.mouth);
    return s;
}

// The spans of the four final regions, made with the platform's own region
// calls from the shapes above, within the screen (the mouth of a tall face
// reaches below it).
std::vector<RECT> final_spans(const Shapes& s, Size size)
{
    std::vector<RECT> out;
    HRGN screen = CreateRectRgn(0, 0, size.w, size.h);
    auto take = [&](HRGN h) {
        CombineRgn(h, h, screen, RGN_AND);
        for (const RECT& rc : gdi::region_rects(h))
            out.push_back(rc);
        DeleteObject(h);
    };
    for (int i = 0; i < 2; ++i) {
        HRGN res = CreateRectRgn(0, 0, 0, 0);
        HRGN eye = CreateEllipticRgn(s.eye[i].left, s.eye[i].top, s.eye[i].right, s.eye[i].bottom);
        HRGN pup = CreateEllipticRgn(s.pupil[i].left, s.pupil[i].top, s.pupil[i].right, s.pupil[i].bottom);
        CombineRgn(res, eye, pup, RGN_DIFF);
        DeleteObject(eye);
        DeleteObject(pup);
        take(res);
    }
    take(CreatePolygonRgn(s.nose, 4, WINDING));
    take(CreatePolygonRgn(s.mouth, s.mouth_n, WINDING));
    DeleteObject(screen);
    return out;
}

// ---- references ----------------------------------------------------------------
struct Framebuffer {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    void reset(Size s)
    {
        w = s.w;
        h = s.h;
        px.assign((size_t)w * h, 0u);
    }
};

void pixman_paint(Framebuffer& fb, const std::vector<RECT>& spans)
{
    for (const RECT& rc : spans)
        pixman_fill(fb.px.data(), fb.w, 32, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, kBright);
}

struct Cairo {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    void open(Framebuffer& fb)
    {
        close();
        surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(fb.px.data()),
                                                      CAIRO_FORMAT_RGB24, fb.w, fb.h, fb.w * 4);
        cr = cairo_create(surface);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    }
    void close()
    {
        if (cr)
            cairo_destroy(cr);
        if (surface)
            cairo_surface_destroy(surface);
        cr = nullptr;
        surface = nullptr;
    }
    ~Cairo() { close(); }
};

// The platform's ellipse in a box fills (W-1) x (H-1) pixels along an
// outline through its outer pixels' centres: for cairo, which fills the
// pixels whose centres lie inside, the ellipse inscribed in the box less
// its right column and bottom row.  Nothing for a box under two pixels.
void ellipse_path(cairo_t* cr, const RECT& box)
{
    const double w = box.right - box.left - 1, h = box.bottom - box.top - 1;
    if (w <= 0 || h <= 0)
        return;
    cairo_save(cr);
    cairo_translate(cr, box.left + w / 2, box.top + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// The platform takes a polygon's edges at the row itself and covers the
// pixels at or right of the crossing: cairo's pixel centres see that with
// the outline moved half a pixel right and down.
void polygon_path(cairo_t* cr, const POINT* pts, int n)
{
    cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
    for (int i = 1; i < n; ++i)
        cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
    cairo_close_path(cr);
}

// The face as a programmer would draw it with cairo.  Only the part of a
// pupil inside its eye is a hole, so each eye is clipped to itself first.
void cairo_paint_face(cairo_t* cr, const Shapes& s)
{
    cairo_set_source_rgb(cr, 240 / 255.0, 0, 0);
    for (int i = 0; i < 2; ++i) {
        cairo_save(cr);
        cairo_new_path(cr);
        ellipse_path(cr, s.eye[i]);
        cairo_clip(cr);
        ellipse_path(cr, s.eye[i]);
        ellipse_path(cr, s.pupil[i]);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    polygon_path(cr, s.nose, 4);
    cairo_fill(cr);
    polygon_path(cr, s.mouth, s.mouth_n);
    cairo_fill(cr);
}

// ---- per size: the scene and the check ----------------------------------------------
struct Scene {
    Size size;
    Shapes shapes;
    std::vector<RECT> spans;
    Framebuffer pixman_fb, cairo_fb;
    Cairo cairo;
    uint64_t face_pixels = 0;
    uint64_t cairo_diff = 0;
    bool checked = false;
    bool ok = false;
};
std::map<int, Scene> g_scenes;

// The best of the runs of a benchmark: on a shared machine every
// disturbance only adds time, so the least time per frame is the one that
// compares.  Times are the thread's processor time, so that being
// scheduled out does not count either.
struct Result {
    double ns = 0;              // per frame, the least over the runs
    double allocs = 0;          // per frame
    int runs = 0;
    double floor_ns = 0;        // the floor's, for the rounds against it
    std::vector<double> ratios; // frame over floor, one a round
};
std::map<std::string, Result> g_results;   // "kind/WxH"

// The tolerance for cairo's edge pixels: a small share of the face.
constexpr double kCairoTolerance = 0.01;

uint64_t count_diff(const uint32_t* a, const uint32_t* b, size_t n)
{
    uint64_t d = 0;
    for (size_t i = 0; i < n; ++i)
        d += (a[i] & 0xFFFFFF) != (b[i] & 0xFFFFFF);
    return d;
}

Scene& scene(Size s)
{
    Scene& sc = g_scenes[s.w];
    if (sc.checked)
        return sc;
    sc.size = s;
    start_saver(s);
    reset_animation();
    sc.shapes = shapes_of(curF);
    sc.spans = final_spans(sc.shapes, s);

    // The frame, from a black screen.
    clear_screen();
    face_frame_at(hMainWindow, 4);
    const gdi::Surface& scr = gdi::screen();
    const size_t n = (size_t)s.w * s.h;
    for (size_t i = 0; i < n; ++i)
        sc.face_pixels += (scr.view()[i] & 0xFFFFFF) == kBright;

    sc.pixman_fb.reset(s);
    pixman_paint(sc.pixman_fb, sc.spans);
    const uint64_t pixman_diff = count_diff(scr.view().data(), sc.pixman_fb.px.data(), n);

    sc.cairo_fb.reset(s);
    sc.cairo.open(sc.cairo_fb);
    cairo_paint_face(sc.cairo.cr, sc.shapes);
    cairo_surface_flush(sc.cairo.surface);
    sc.cairo_diff = count_diff(scr.view().data(), sc.cairo_fb.px.data(), n);

    sc.ok = pixman_diff == 0 && sc.face_pixels > 0 && (double)sc.cairo_diff <= kCairoTolerance * (double)sc.face_pixels;
    std::fprintf(stderr, "face at %s: %zu spans, mouth of %d points, pupils (%d,%d,%d,%d) (%d,%d,%d,%d) in eyes of %dx%d\n",
                 size_name(s).c_str(), sc.spans.size(), sc.shapes.mouth_n, curF.rLPupil.left, curF.rLPupil.top,
                 curF.rLPupil.right, curF.rLPupil.bottom, curF.rRPupil.left, curF.rRPupil.top, curF.rRPupil.right,
                 curF.rRPupil.bottom, curF.iLEyeWidth, curF.iLEyeHeight);
    std::fprintf(stderr, "check %s: face %llu px, pixman spans differ in %llu px, cairo in %llu px (%.3f%%)%s\n",
                 size_name(s).c_str(), (unsigned long long)sc.face_pixels, (unsigned long long)pixman_diff,
                 (unsigned long long)sc.cairo_diff, 100.0 * (double)sc.cairo_diff / (double)std::max<uint64_t>(1, sc.face_pixels),
                 sc.ok ? "" : "  <-- MISMATCH");
    sc.checked = true;
    return sc;
}

// ---- the benchmarks ------------------------------------------------------------------
double thread_ns()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec * 1e9 + (double)ts.tv_nsec;
}

// Runs shorter than this are the library's trials for the iteration count.
constexpr double kCountedRunNs = 20e6;

// Times the loop body, `per_iter` frames at a time, and keeps the per-frame
// figures under `key`.
template <class F>
void run(benchmark::State& state, const std::string& key, int per_iter, F&& body)
{
    const uint64_t a0 = g_allocs.load(std::memory_order_relaxed);
    const double t0 = thread_ns();
    for (auto _ : state)
        body();
    const double t1 = thread_ns();
    const uint64_t a1 = g_allocs.load(std::memory_order_relaxed);
    const double frames = (double)state.iterations() * per_iter;
    const double ns = (t1 - t0) / frames;
    if (t1 - t0 >= kCountedRunNs) {
        Result& res = g_results[key];
        res.ns = res.runs ? std::min(res.ns, ns) : ns;
        res.allocs = (double)(a1 - a0) / frames;
        ++res.runs;
    }
    state.counters["frame_us"] = ns / 1000.0;
    state.counters["allocs_per_frame"] = (double)(a1 - a0) / frames;
}

// This run against the best reference runs so far.
void set_ratios(benchmark::State& state, const std::string& sz, double ns)
{
    if (auto it = g_results.find("cairo/" + sz); it != g_results.end())
        state.counters["x_cairo"] = ns / it->second.ns;
    if (auto it = g_results.find("pixman_floor/" + sz); it != g_results.end())
        state.counters["x_pixman"] = ns / it->second.ns;
}

void BM_PixmanFloor(benchmark::State& state, Size s)
{
    Scene& sc = scene(s);
    run(state, "pixman_floor/" + size_name(s), 1, [&] {
        pixman_paint(sc.pixman_fb, sc.spans);
        benchmark::ClobberMemory();
    });
    state.counters["face_px"] = (double)sc.face_pixels;
}

void BM_Cairo(benchmark::State& state, Size s)
{
    Scene& sc = scene(s);
    run(state, "cairo/" + size_name(s), 1, [&] {
        cairo_paint_face(sc.cairo.cr, sc.shapes);
        cairo_surface_flush(sc.cairo.surface);
        benchmark::ClobberMemory();
    });
}

uint64_t bright_pixels()
{
    const gdi::Surface& scr = gdi::screen();
    return (uint64_t)std::count_if(scr.view().begin(), scr.view().end(), [](uint32_t p) { return (p & 0xFFFFFF) == kBright; });
}

void BM_FrameFace(benchmark::State& state, Size s)
{
    Scene& sc = scene(s);
    start_saver(s);
    reset_animation();
    clear_screen();        // of what other benchmarks left
    const HWND hwnd = hMainWindow;
    const std::string sz = size_name(s);
    run(state, "frame_face/" + sz, 1, [&] { face_frame(hwnd); });
    set_ratios(state, sz, state.counters["frame_us"] * 1000.0);
    face_frame_at(hwnd, 4);
    // What was timed painted the face it was checked to paint.
    if (!IsWindow(hwnd) || bright_pixels() != sc.face_pixels)
        state.SkipWithError("the timed frames did not paint the checked face");
}

// The true floor: the final spans of the face stored by a plain loop over
// memory, which the compiler may vectorise, with nothing to dispatch.
__attribute__((noinline)) void store_spans(uint32_t* px, int stride, const std::vector<RECT>& spans, uint32_t c)
{
    for (const RECT& rc : spans)
        for (int y = rc.top; y < rc.bottom; ++y) {
            uint32_t* row = px + (ptrdiff_t)y * stride;
            for (int x = rc.left; x < rc.right; ++x)
                row[x] = c;
        }
}

// Caches flushed as frames 50 ms apart find them: everything the frame
// and the floor touch has been pushed out by other work.
void flush_caches()
{
    static std::vector<uint8_t> junk(64u << 20);
    static uint8_t round = 0;
    ++round;
    for (size_t i = 0; i < junk.size(); i += 64)
        junk[i] = round;
    benchmark::ClobberMemory();
}

// The frame and the floor in the same round, timed apart, the ratio taken
// per round: a busy spell of the machine falls on both.  `cold` flushes
// the caches before each of them.
void BM_FaceFloor(benchmark::State& state, Size s, bool cold)
{
    Scene& sc = scene(s);
    start_saver(s);
    reset_animation();
    clear_screen();
    const HWND hwnd = hMainWindow;
    const std::string sz = size_name(s);
    Framebuffer fb;
    fb.reset(s);
    double frame_ns = 0, floor_ns = 0;
    uint32_t colour = kBright;
    for (auto _ : state) {
        if (cold)
            flush_caches();
        const double t0 = thread_ns();
        face_frame(hwnd);
        const double t1 = thread_ns();
        if (cold)
            flush_caches();
        const double t2 = thread_ns();
        colour ^= 0x00100000;
        store_spans(fb.px.data(), fb.w, sc.spans, colour);
        benchmark::ClobberMemory();
        const double t3 = thread_ns();
        frame_ns += t1 - t0;
        floor_ns += t3 - t2;
    }
    const double n = (double)state.iterations();
    state.counters["frame_us"] = frame_ns / n / 1000.0;
    state.counters["floor_us"] = floor_ns / n / 1000.0;
    state.counters["x_floor"] = frame_ns / floor_ns;
    // The cold rounds run a fixed count (below), with no trial runs.
    if (cold || frame_ns + floor_ns >= kCountedRunNs) {
        std::string key = cold ? "cold_floor/" : "warm_floor/";
        key += sz;
        Result& res = g_results[key];
        res.ns = res.runs ? std::min(res.ns, frame_ns / n) : frame_ns / n;
        res.floor_ns = res.runs ? std::min(res.floor_ns, floor_ns / n) : floor_ns / n;
        res.ratios.push_back(frame_ns / floor_ns);
        ++res.runs;
    }
    face_frame_at(hwnd, 4);
    if (!IsWindow(hwnd) || bright_pixels() != sc.face_pixels)
        state.SkipWithError("the timed frames did not paint the checked face");
}

void BM_FrameCycle(benchmark::State& state, Size s)
{
    scene(s);
    start_saver(s);
    reset_animation();
    const HWND hwnd = hMainWindow;
    const std::string sz = size_name(s);
    run(state, "frame_cycle/" + sz, 10, [&] {
        for (int i = 0; i < 10; ++i) {
            MoveImage(hwnd);
            after_frame();
        }
    });
    set_ratios(state, sz, state.counters["frame_us"] * 1000.0);
    if (!IsWindow(hwnd))
        state.SkipWithError("the saver window went away");
}

void register_all()
{
    auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    for (Size s : kSizes) {
        const std::string sz = size_name(s);
        for (benchmark::internal::Benchmark* bm :
             {benchmark::RegisterBenchmark(("pixman_floor/" + sz).c_str(), BM_PixmanFloor, s),
              benchmark::RegisterBenchmark(("cairo/" + sz).c_str(), BM_Cairo, s),
              benchmark::RegisterBenchmark(("frame_face/" + sz).c_str(), BM_FrameFace, s),
              benchmark::RegisterBenchmark(("frame_cycle/" + sz).c_str(), BM_FrameCycle, s),
              benchmark::RegisterBenchmark(("warm_floor/" + sz).c_str(), BM_FaceFloor, s, false)})
            bm->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", least);
        // A cold round is mostly the flushing write, which is not timed:
        // a fixed count of rounds instead of a minimum time.
        benchmark::RegisterBenchmark(("cold_floor/" + sz).c_str(), BM_FaceFloor, s, true)
            ->Unit(benchmark::kMicrosecond)
            ->Iterations(60)
            ->ComputeStatistics("min", least);
    }
}

// ---- the summary ---------------------------------------------------------------------
const Result* result(const std::string& kind, Size s)
{
    auto it = g_results.find(kind + "/" + size_name(s));
    return it == g_results.end() ? nullptr : &it->second;
}

bool summary()
{
    bool checks_ok = true;
    std::printf("\nSummary: microseconds of processor time per frame, the least over the repetitions.\n"
                "face: a frame that paints only the face, like the references; cycle: the mean over the ten\n"
                "frames of a glow cycle of the running saver, one of which clears the whole screen.\n"
                "allocs: heap allocations per frame (face, cycle; cairo for its face).\n\n");
    std::printf("%-10s %9s %9s %9s %9s %9s %9s %9s %13s  %s\n", "size", "face", "cycle", "cairo", "pixman",
                "face/cai", "face/pix", "cyc/pix", "allocs", "goals");
    for (Size s : kSizes) {
        const Result* face = result("frame_face", s);
        const Result* cycle = result("frame_cycle", s);
        const Result* cai = result("cairo", s);
        const Result* pix = result("pixman_floor", s);
        auto us = [](const Result* r) { return r ? r->ns / 1000.0 : NAN; };
        auto ratio = [](const Result* a, const Result* b) { return a && b ? a->ns / b->ns : NAN; };
        if (!face && !cycle && !cai && !pix)
            continue;
        std::string goals;
        if (face && cai)
            goals += ratio(face, cai) < 1.0 ? "faster than cairo; " : "NOT faster than cairo; ";
        if (face && pix)
            goals += ratio(face, pix) <= 1.5 ? "within 1.5x of pixman" : "NOT within 1.5x of pixman";
        char allocs[32];
        std::snprintf(allocs, sizeof allocs, "%.1f %.1f %.1f", face ? face->allocs : NAN, cycle ? cycle->allocs : NAN,
                      cai ? cai->allocs : NAN);
        std::printf("%-10s %9.1f %9.1f %9.1f %9.1f %9.2f %9.2f %9.2f %13s  %s\n", size_name(s).c_str(), us(face),
                    us(cycle), us(cai), us(pix), ratio(face, cai), ratio(face, pix), ratio(cycle, pix), allocs,
                    goals.c_str());
    }
    std::printf("\nThe frame against the true floor (the same spans stored by a plain loop), in the same\n"
                "rounds, the median of the rounds' ratios; cold: caches flushed before each.\n\n");
    std::printf("%-10s %9s %9s %9s %9s %9s %9s  %s\n", "size", "face", "floor", "ratio", "cold", "floor", "ratio",
                "goal");
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return (double)NAN;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    for (Size s : kSizes) {
        const Result* warm = result("warm_floor", s);
        const Result* cold = result("cold_floor", s);
        if (!warm && !cold)
            continue;
        const double wr = warm ? median(warm->ratios) : NAN, cr = cold ? median(cold->ratios) : NAN;
        std::printf("%-10s %9.1f %9.1f %9.2f %9.1f %9.1f %9.2f  %s\n", size_name(s).c_str(),
                    warm ? warm->ns / 1000.0 : NAN, warm ? warm->floor_ns / 1000.0 : NAN, wr,
                    cold ? cold->ns / 1000.0 : NAN, cold ? cold->floor_ns / 1000.0 : NAN, cr,
                    wr <= 1.5 ? "warm within 1.5x of the floor" : "warm NOT within 1.5x of the floor");
    }
    std::printf("\n");
    for (auto& [w, sc] : g_scenes) {
        uint64_t span_rows = 0;
        for (const RECT& rc : sc.spans)
            span_rows += (uint64_t)(rc.bottom - rc.top);
        std::printf("check %s: %llu face pixels in %llu span rows; the frame equals the pixman spans%s; cairo differs "
                    "in %llu (%.3f%%)\n",
                    size_name(sc.size).c_str(), (unsigned long long)sc.face_pixels, (unsigned long long)span_rows,
                    sc.ok ? "" : " NOT",
                    (unsigned long long)sc.cairo_diff,
                    100.0 * (double)sc.cairo_diff / (double)std::max<uint64_t>(1, sc.face_pixels));
        checks_ok = checks_ok && sc.ok;
    }
    return checks_ok;
}

}  // namespace

int main(int argc, char** argv)
{
    // Default settings, whatever the user has configured.
    std::string tmpl = (std::filesystem::temp_directory_path() / "quendrik-bench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("frame_bench: mkdtemp");
        return 2;
    }
    g_windir = tmpl;
    setenv("QUENDRIK_WINDIR", tmpl.c_str(), 1);

    // Unless told otherwise: every benchmark five times, the runs of all of
    // them shuffled, so that a busy spell of the machine cannot fall on
    // one benchmark alone.  Flags given on the command line come later and
    // win.
    std::vector<char*> args(argv, argv + argc);
    static char kRepetitions[] = "--benchmark_repetitions=5";
    static char kInterleave[] = "--benchmark_enable_random_interleaving=true";
    static char kMinTime[] = "--benchmark_min_time=0.2";
    args.insert(args.begin() + 1, {kRepetitions, kInterleave, kMinTime});
    int nargs = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&nargs, args.data());
    if (benchmark::ReportUnrecognizedArguments(nargs, args.data()))
        return 2;
    register_all();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool ok = summary();
    g_scenes.clear();
    std::error_code ec;
    std::filesystem::remove_all(g_windir, ec);
    return ok ? 0 : 1;
}
