// Icons and cursors.
//
// An icon is a 32-bit image with transparency.  The module's own icons are
// read from its resources (an icon group naming one or more device images,
// each a DIB with its AND mask); the platform's stock icons are drawn here,
// in the flat 16-colour look of the platform: black outlines, a grey drop
// shadow, no blending.  LoadIcon hands out one handle per icon however
// often it is asked, as the platform shares loaded resources.
//
// Cursors are shapes the display already knows, so a cursor handle only
// names one of them.  Icons and cursors take their handles from user's one
// table, beside windows and menus.
#include <cmath>
#include <map>
#include <new>
#include <vector>

#include "display/display.h"
#include "gdi/gdi_internal.h"
#include "kernel/kernel_internal.h"
#include "user/user_internal.h"

namespace user {
namespace {

// ---- the icon table -----------------------------------------------------
struct Icon {
    int16_t w, h;
    std::vector<uint32_t> argb;
    bool shared;  // from LoadIcon: DestroyIcon leaves it alone
};

// LoadIcon's icons by (stock?, name), so that each is made once.
std::map<std::pair<bool, std::string>, HICON> g_loaded;

std::map<std::pair<bool, std::string>, HICON>& loaded()
{
    return g_loaded;
}

Icon* icon_of(HICON h)
{
    return static_cast<Icon*>(objects().get(h, Obj::Icon));
}

HICON add_icon(Icon icon)
{
    auto* p = new (std::nothrow) Icon(std::move(icon));
    if (!p)
        return 0;
    HICON h = objects().add(Obj::Icon, p);
    if (!h)
        delete p;
    return h;
}

// ---- drawing the stock icons --------------------------------------------
constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kBlack = 0xFF000000;
constexpr uint32_t kWhite = 0xFFFFFFFF;
constexpr uint32_t kGrey = 0xFF808080;
constexpr uint32_t kSilver = 0xFFC0C0C0;
constexpr uint32_t kRed = 0xFFFF0000;
constexpr uint32_t kYellow = 0xFFFFFF00;
constexpr uint32_t kBlue = 0xFF0000FF;
constexpr uint32_t kNavy = 0xFF000080;

struct Canvas {
    static constexpr int N = 32;
    uint32_t px[N * N] = {};
    void set(int x, int y, uint32_t c)
    {
        if (x >= 0 && y >= 0 && x < N && y < N)
            px[y * N + x] = c;
    }
    // Every pixel whose centre lies in the disc.
    void disc(double cx, double cy, double r, uint32_t c)
    {
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
                if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r)
                    set(x, y, c);
    }
    void rect(int l, int t, int r, int b, uint32_t c)
    {
        for (int y = t; y < b; ++y)
            for (int x = l; x < r; ++x)
                set(x, y, c);
    }
    // A glyph drawn as rows of '#' (ink) and '.' (nothing), its top-left at x, y.
    void glyph(int x, int y, std::initializer_list<const char*> rows, uint32_t c)
    {
        for (const char* row : rows) {
            for (int i = 0; row[i]; ++i)
                if (row[i] == '#')
                    set(x + i, y, c);
            ++y;
        }
    }
    // A round badge: shadow, black rim, face colour.
    void badge(uint32_t face)
    {
        disc(17.5, 17.5, 14.0, kGrey);
        disc(15.5, 15.5, 14.0, kBlack);
        disc(15.5, 15.5, 12.6, face);
    }
};

void draw_application(Canvas& c)
{
    c.rect(3, 5, 31, 29, kGrey);   // shadow
    c.rect(1, 3, 29, 27, kBlack);  // frame
    c.rect(2, 4, 28, 26, kWhite);  // client area
    c.rect(2, 4, 28, 9, kNavy);    // caption
    c.rect(3, 5, 7, 8, kSilver);   // system-menu box
    c.rect(2, 9, 28, 10, kBlack);
}

void draw_hand(Canvas& c)
{
    c.badge(kRed);
    // A white X of two thick strokes.
    for (int y = 0; y < Canvas::N; ++y)
        for (int x = 0; x < Canvas::N; ++x) {
            double dx = x + 0.5 - 15.5, dy = y + 0.5 - 15.5;
            if (std::fabs(dx) > 7.0 || std::fabs(dy) > 7.0)
                continue;
            if (std::fabs(dx - dy) <= 2.6 || std::fabs(dx + dy) <= 2.6)
                c.set(x, y, kWhite);
        }
}

void draw_question(Canvas& c)
{
    c.badge(kWhite);
    c.glyph(8, 7,
            {
                "....########....",
                "...##########...",
                "..####....####..",
                "..###......###..",
                "...........###..",
                "..........####..",
                ".........####...",
                "........####....",
                ".......####.....",
                ".......###......",
                ".......###......",
                "................",
                ".......###......",
                "......#####.....",
                ".......###......",
            },
            kBlue);
}

void draw_exclamation(Canvas& c)
{
    c.badge(kYellow);
    c.glyph(8, 6,
            {
                "......####......",
                ".....######.....",
                ".....######.....",
                ".....######.....",
                ".....######.....",
                "......####......",
                "......####......",
                "......####......",
                "......####......",
                ".......##.......",
                ".......##.......",
                "................",
                "......####......",
                ".....######.....",
                ".....######.....",
                "......####......",
            },
            kBlack);
}

void draw_asterisk(Canvas& c)
{
    c.badge(kWhite);
    c.glyph(8, 6,
            {
                ".......###......",
                "......#####.....",
                ".......###......",
                "................",
                "................",
                ".....######.....",
                ".......####.....",
                ".......####.....",
                ".......####.....",
                ".......####.....",
                ".......####.....",
                ".......####.....",
                ".......####.....",
                ".....########...",
            },
            kBlue);
}

HICON stock_icon(uint16_t id)
{
    void (*draw)(Canvas&) = nullptr;
    switch (id) {
    case IDI_APPLICATION: draw = draw_application; break;
    case IDI_HAND: draw = draw_hand; break;
    case IDI_QUESTION: draw = draw_question; break;
    case IDI_EXCLAMATION: draw = draw_exclamation; break;
    case IDI_ASTERISK: draw = draw_asterisk; break;
    default: return 0;
    }
    Canvas c;
    draw(c);
    try {
        return add_icon(Icon{Canvas::N, Canvas::N, std::vector<uint32_t>(c.px, c.px + Canvas::N * Canvas::N), true});
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

// ---- icons from the module's resources ----------------------------------
uint16_t rd16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t rd32(const uint8_t* p)
{
    return rd16(p) | static_cast<uint32_t>(rd16(p + 2)) << 16;
}

// The group entry that suits the display best: 32 x 32 first, then the
// most colours up to 16 (what the platform's displays show), then the first.
int pick_entry(const uint8_t* grp, std::size_t count)
{
    int best = -1;
    long best_score = -1;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* e = grp + 6 + 14 * i;
        int w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
        int bits = rd16(e + 6);
        long score = (w == 32 && h == 32 ? 1000 : 0) + (bits <= 4 ? 100 + bits : 50 - bits);
        if (score > best_score) {
            best_score = score;
            best = static_cast<int>(i);
        }
    }
    return best;
}

// A device image: BITMAPINFOHEADER (height counts the XOR and AND halves),
// the colour table, the XOR bits and the AND mask, rows bottom-up and
// padded to 32 bits.  Pixels whose mask bit is set are transparent.
bool decode_dib(const uint8_t* p, std::size_t size, Icon& out)
{
    if (size < 40)
        return false;
    uint32_t hdr = rd32(p);
    int32_t w = static_cast<int32_t>(rd32(p + 4));
    int32_t h2 = static_cast<int32_t>(rd32(p + 8));
    int bits = rd16(p + 14);
    uint32_t compression = rd32(p + 16);
    uint32_t used = rd32(p + 32);
    if (hdr < 40 || hdr > size || w <= 0 || w > 256 || h2 <= 0 || h2 > 512 || compression != 0)
        return false;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
        return false;
    int h = h2 / 2;
    std::size_t colours = bits <= 8 ? (used ? used : 1u << bits) : 0;
    if (colours > 256)
        return false;
    std::size_t xor_pitch = ((static_cast<std::size_t>(w) * bits + 31) / 32) * 4;
    std::size_t and_pitch = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
    std::size_t palette_at = hdr, xor_at = palette_at + 4 * colours, and_at = xor_at + xor_pitch * h;
    if (and_at + and_pitch * h > size)
        return false;
    out.w = static_cast<int16_t>(w);
    out.h = static_cast<int16_t>(h);
    out.shared = true;
    out.argb.assign(static_cast<std::size_t>(w) * h, kClear);
    for (int y = 0; y < h; ++y) {
        const uint8_t* xr = p + xor_at + xor_pitch * (h - 1 - y);
        const uint8_t* ar = p + and_at + and_pitch * (h - 1 - y);
        for (int x = 0; x < w; ++x) {
            if (ar[x / 8] & (0x80 >> (x % 8)))
                continue;
            uint32_t rgb;
            if (bits <= 8) {
                unsigned idx = bits == 8 ? xr[x]
                    : bits == 4          ? (xr[x / 2] >> (x % 2 ? 0 : 4)) & 0xF
                                         : (xr[x / 8] >> (7 - x % 8)) & 1;
                if (idx >= colours)
                    idx = 0;
                const uint8_t* q = p + palette_at + 4 * idx;  // blue, green, red, 0
                rgb = static_cast<uint32_t>(q[2]) << 16 | q[1] << 8 | q[0];
            } else {
                const uint8_t* q = xr + x * (bits / 8);
                rgb = static_cast<uint32_t>(q[2]) << 16 | q[1] << 8 | q[0];
            }
            out.argb[static_cast<std::size_t>(y) * w + x] = 0xFF000000u | rgb;
        }
    }
    return true;
}

HICON resource_icon(HINSTANCE hinst, LPCSTR name)
{
    kernel::ResourceData grp;
    if (!kernel::find_resource(hinst, RT_GROUP_ICON, name, grp) || grp.size < 6)
        return 0;
    std::size_t count = rd16(grp.data + 4);
    if (rd16(grp.data + 2) != 1 || count == 0 || grp.size < 6 + 14 * count)
        return 0;
    int pick = pick_entry(grp.data, count);
    uint16_t image_id = rd16(grp.data + 6 + 14 * pick + 12);
    kernel::ResourceData img;
    if (!kernel::find_resource(hinst, RT_ICON, MAKEINTRESOURCE(image_id), img))
        return 0;
    Icon icon{};
    try {
        if (!decode_dib(img.data, img.size, icon))
            return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return add_icon(std::move(icon));
}

std::string key_of(LPCSTR name)
{
    if (IS_INTRESOURCE(name)) {
        std::string k = std::to_string(static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
        k.insert(k.begin(), '#');
        return k;
    }
    std::string k = name;
    for (char& ch : k)
        ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 0x20 : ch);
    return k;
}

// ---- cursors ------------------------------------------------------------
struct StockCursor {
    uint16_t id;
    display::Cursor shape;
};
// The display has no up-arrow or icon shape; those show as the arrow.
constexpr StockCursor kCursors[] = {
    {IDC_ARROW, display::Cursor::Arrow}, {IDC_IBEAM, display::Cursor::IBeam},   {IDC_WAIT, display::Cursor::Wait},
    {IDC_CROSS, display::Cursor::Cross}, {IDC_UPARROW, display::Cursor::Arrow}, {IDC_SIZE, display::Cursor::SizeAll},
    {IDC_ICON, display::Cursor::Arrow},
};
// The stock cursors' handles, made on first use.
HCURSOR g_cursors[std::size(kCursors)] = {};
}  // namespace

HICON icon_register(int16_t w, int16_t h, const uint32_t* argb)
{
    if (w <= 0 || h <= 0 || !argb)
        return 0;
    try {
        Icon icon{w, h, std::vector<uint32_t>(argb, argb + static_cast<std::size_t>(w) * h), false};
        return add_icon(std::move(icon));
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

bool icon_get(HICON hicon, IconImage& out)
{
    const Icon* icon = icon_of(hicon);
    if (!icon)
        return false;
    out.w = icon->w;
    out.h = icon->h;
    out.argb = icon->argb.data();
    return true;
}

display::Cursor cursor_shape(HCURSOR hcur)
{
    if (!hcur)
        return display::Cursor::None;
    const auto* c = static_cast<const StockCursor*>(objects().get(hcur, Obj::Cursor));
    return c ? c->shape : display::Cursor::Arrow;
}
}  // namespace user

HICON WINAPI LoadIcon(HINSTANCE hinst, LPCSTR lpszIcon)
{
    using namespace user;
    if (!lpszIcon)
        return 0;
    // The stock icons are the ones asked for without an instance.
    bool stock = hinst == 0;
    if (stock && !IS_INTRESOURCE(lpszIcon))
        return 0;
    // Only the module's own instance has its icons.
    kernel::ResourceData probe;
    if (!stock && !kernel::find_resource(hinst, RT_GROUP_ICON, lpszIcon, probe))
        return 0;
    std::pair<bool, std::string> key;
    try {
        key = {stock, key_of(lpszIcon)};
        auto& made = loaded();
        if (auto it = made.find(key); it != made.end() && icon_of(it->second))
            return it->second;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    HICON h = stock ? stock_icon(static_cast<uint16_t>(reinterpret_cast<uintptr_t>(lpszIcon)))
                    : resource_icon(hinst, lpszIcon);
    if (!h)
        return 0;
    try {
        loaded()[key] = h;
    } catch (const std::bad_alloc&) {
        // Still a good icon; the next LoadIcon makes another one.
    }
    return h;
}

BOOL WINAPI DrawIcon(HDC hdc, int x, int y, HICON hicon)
{
    user::IconImage img;
    RECT clip;
    if (!user::icon_get(hicon, img) || GetClipBox(hdc, &clip) == ERROR)
        return FALSE;
    gdi::draw_image(hdc, x, y, img.argb, img.w, img.h);
    return TRUE;
}

BOOL WINAPI DestroyIcon(HICON hicon)
{
    user::Icon* icon = user::icon_of(hicon);
    if (!icon)
        return FALSE;
    if (!icon->shared) {
        user::objects().remove(hicon);
        delete icon;
    }
    return TRUE;
}

HCURSOR WINAPI LoadCursor(HINSTANCE hinst, LPCSTR lpszCursor)
{
    // The module has no cursor resources; only the stock cursors exist.
    if (hinst != 0 || !lpszCursor || !IS_INTRESOURCE(lpszCursor))
        return 0;
    auto id = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(lpszCursor));
    for (std::size_t i = 0; i < std::size(user::kCursors); ++i) {
        if (user::kCursors[i].id != id)
            continue;
        HCURSOR& h = user::g_cursors[i];
        if (!user::objects().get(h, user::Obj::Cursor))
            h = user::objects().add(user::Obj::Cursor, const_cast<user::StockCursor*>(&user::kCursors[i]), true);
        return h;
    }
    return 0;
}
