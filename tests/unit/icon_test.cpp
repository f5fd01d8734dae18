// Icons and cursors: the module's icon read from its resources, the stock
// icons, drawing an icon, and the cursor handles.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "display/display.h"
#include "gdi/gdi_internal.h"
#include "gdi/surface.h"
#include "kernel/kernel_internal.h"
#include "user/user_internal.h"
#include "windows.h"

namespace {

// Exercises icon and cursor handles from both ends: a handle comes from LoadIcon, LoadCursor or
// user::icon_register, and user::icon_get, user::cursor_shape or the drawn screen then shows what
// stands behind it. Icon pixels are 32-bit values with alpha in the top byte, stored row by row
// from the top left. Loaded icons are shared and survive DestroyIcon, while a registered one is
// gone after it. Failing loads and registrations are expected to give handle 0.
constexpr uint32_t kRed = 0xFFFF0000, kYellow = 0xFFFFFF00, kBlack = 0xFF000000;

// Pixel (15, 5) of a 32 wide icon is element 5 * 32 + 15 = 175. Nothing checks the range, so x and
// y must lie inside the image.
uint32_t at(const user::IconImage& img, int x, int y) { return img.argb[y * img.w + x]; }

TEST(Icon, ModuleIconIsTheRedFlameFace)
{
    HICON h = LoadIcon(kernel::task_instance(), MAKEINTRESOURCE(100));
    ASSERT_NE(h, 0);
    user::IconImage img;
    ASSERT_TRUE(user::icon_get(h, img));
    EXPECT_EQ(img.w, 32);
    EXPECT_EQ(img.h, 32);
    struct Probe {
        int x, y;
        uint32_t argb;
        const char* what;
    };
    // Rows are read top-down although the image is stored bottom-up.
    const Probe probes[] = {
        {0, 0, 0, "corner outside the flame is transparent"},
        {31, 31, 0, "corner"},
        {0, 31, 0, "corner"},
        {15, 5, kRed, "the middle tongue of the flame"},
        {7, 19, kRed, "left cheek"},
        {4, 16, 0xFF800000, "the dark rim"},
        {10, 16, kYellow, "left pupil"},
        {20, 16, kYellow, "right pupil"},
        {8, 16, kBlack, "left eye"},
        {15, 24, kBlack, "mouth"},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(img, p.x, p.y), p.argb) << p.what << " at " << p.x << "," << p.y;
    int opaque = 0;
    std::set<uint32_t> colours;
    for (int i = 0; i < 32 * 32; ++i) {
        // The top byte is the alpha. A transparent pixel is 0 as a whole in the probes above, so
        // its colour bits are cleared too.
        if (img.argb[i] >> 24) {
            ++opaque;
            EXPECT_EQ(img.argb[i] >> 24, 0xFFu) << "the mask is all or nothing";
        }
        colours.insert(img.argb[i]);
    }
    // Of 1024 pixels between 401 and 899 must be opaque, which rules out both a nearly empty image
    // and a mask that was ignored.
    EXPECT_GT(opaque, 400);
    EXPECT_LT(opaque, 900);
    // The seventeenth value is 0 for transparency. The bound holds only while transparent pixels
    // share that one value instead of keeping leftover colours.
    EXPECT_LE(colours.size(), 17u) << "16 colours and transparency";
}

TEST(Icon, LoadIconSharesOneHandlePerIcon)
{
    HICON a = LoadIcon(kernel::task_instance(), MAKEINTRESOURCE(100));
    EXPECT_EQ(LoadIcon(kernel::task_instance(), MAKEINTRESOURCE(100)), a);
    // "#100" is the text form of number 100 and must reach the same shared handle, not a second
    // copy.
    EXPECT_EQ(LoadIcon(kernel::task_instance(), "#100"), a);
    // DestroyIcon reports success on a shared icon but leaves it in place, since other callers may
    // hold the same handle.
    EXPECT_TRUE(DestroyIcon(a));
    user::IconImage img;
    EXPECT_TRUE(user::icon_get(a, img)) << "a loaded icon outlives DestroyIcon";
    EXPECT_EQ(LoadIcon(kernel::task_instance(), MAKEINTRESOURCE(101)), 0);
    EXPECT_EQ(LoadIcon(kernel::task_instance(), "NOICON"), 0);
    EXPECT_EQ(LoadIcon(0x1234, MAKEINTRESOURCE(100)), 0);
    EXPECT_EQ(LoadIcon(kernel::task_instance(), nullptr), 0);
}

TEST(Icon, StockIconsAreDistinctThirtyTwoSquareImages)
{
    struct Case {
        int id;
        uint32_t face;    // colour of the icon's centre region
        int fx, fy;
    };
    const Case cases[] = {
        {IDI_APPLICATION, 0xFFFFFFFF, 15, 20},
        {IDI_HAND, kRed, 15, 5},
        {IDI_QUESTION, 0xFFFFFFFF, 5, 15},
        {IDI_EXCLAMATION, kYellow, 5, 15},
        {IDI_ASTERISK, 0xFFFFFFFF, 5, 15},
    };
    std::set<HICON> handles;
    // Holds whole pictures, so two ids that got separate handles for the same image would still
    // leave this set too small.
    std::set<std::vector<uint32_t>> pictures;
    for (const Case& c : cases) {
        HICON h = LoadIcon(0, MAKEINTRESOURCE(c.id));
        ASSERT_NE(h, 0) << c.id;
        EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(c.id)), h);
        user::IconImage img;
        ASSERT_TRUE(user::icon_get(h, img));
        EXPECT_EQ(img.w, 32);
        EXPECT_EQ(img.h, 32);
        EXPECT_EQ(at(img, c.fx, c.fy), c.face) << c.id;
        EXPECT_EQ(at(img, 0, 0), 0u) << c.id << ": transparent corner";
        handles.insert(h);
        pictures.insert(std::vector<uint32_t>(img.argb, img.argb + 32 * 32));
    }
    EXPECT_EQ(handles.size(), std::size(cases));
    EXPECT_EQ(pictures.size(), std::size(cases));
    // Icon 100 belongs to the module. Instance 0 knows just the stock icons, and by number, not by
    // the constant's name.
    EXPECT_EQ(LoadIcon(0, MAKEINTRESOURCE(100)), 0);
    EXPECT_EQ(LoadIcon(0, "IDI_HAND"), 0);
}

TEST(Icon, RegisteredIconsCopyTheirPixelsAndCanBeDestroyed)
{
    std::vector<uint32_t> px(6, 0xFF123456);
    HICON h = user::icon_register(3, 2, px.data());
    ASSERT_NE(h, 0);
    // Changing the caller's buffer after registering shows whether the icon kept a copy: pixel 0
    // must still read 0xFF123456.
    px[0] = 0;
    user::IconImage img;
    ASSERT_TRUE(user::icon_get(h, img));
    EXPECT_EQ(img.w, 3);
    EXPECT_EQ(img.h, 2);
    EXPECT_EQ(img.argb[0], 0xFF123456u);
    EXPECT_TRUE(DestroyIcon(h));
    EXPECT_FALSE(user::icon_get(h, img));
    EXPECT_FALSE(DestroyIcon(h));
    EXPECT_EQ(user::icon_register(0, 2, px.data()), 0);
    EXPECT_EQ(user::icon_register(2, 2, nullptr), 0);
}

TEST(Icon, DrawIconPaintsOpaquePixelsOnly)
{
    gdi::init_screen(48, 48);
    HDC dc = gdi::dc_open(0, POINT{0, 0}, CreateRectRgn(0, 0, 48, 48));
    ASSERT_NE(dc, 0);
    gdi::fill_rect(dc, RECT{0, 0, 48, 48}, RGB(0, 0, 255));
    // Row 0 is red and transparent, row 1 transparent and green. The third pixel has white colour
    // bits under alpha 0, so it fails if drawing looks at the colour instead of the alpha.
    const uint32_t px[4] = {0xFFFF0000, 0x00000000, 0x00FFFFFF, 0xFF00FF00};
    HICON h = user::icon_register(2, 2, px);
    EXPECT_TRUE(DrawIcon(dc, 10, 20, h));
    const gdi::Surface& s = gdi::screen();
    // Screen pixels carry no alpha, so opaque red 0xFFFF0000 is read back as 0xFF0000.
    auto pix = [&](int x, int y) { return s.view()[y * s.width() + x]; };
    EXPECT_EQ(pix(10, 20), 0xFF0000u);
    EXPECT_EQ(pix(11, 20), 0x0000FFu) << "transparent";
    EXPECT_EQ(pix(10, 21), 0x0000FFu) << "transparent";
    EXPECT_EQ(pix(11, 21), 0x00FF00u);
    EXPECT_EQ(pix(9, 20), 0x0000FFu);
    EXPECT_FALSE(DrawIcon(dc, 0, 0, 0x7770));
    EXPECT_FALSE(DrawIcon(0x7771, 0, 0, h));
    gdi::dc_close(dc);
}

TEST(Cursor, StockCursorsMapToDisplayShapes)
{
    struct Case {
        int id;
        display::Cursor shape;
    };
    const Case cases[] = {
        {IDC_ARROW, display::Cursor::Arrow}, {IDC_IBEAM, display::Cursor::IBeam}, {IDC_WAIT, display::Cursor::Wait},
        {IDC_CROSS, display::Cursor::Cross}, {IDC_SIZE, display::Cursor::SizeAll}, {IDC_UPARROW, display::Cursor::Arrow},
        {IDC_ICON, display::Cursor::Arrow},
    };
    std::set<HCURSOR> handles;
    for (const Case& c : cases) {
        HCURSOR h = LoadCursor(0, MAKEINTRESOURCE(c.id));
        ASSERT_NE(h, 0) << c.id;
        EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(c.id)), h);
        EXPECT_EQ(user::cursor_shape(h), c.shape) << c.id;
        handles.insert(h);
    }
    // Seven ids share five shapes, yet keep seven handles: IDC_UPARROW and IDC_ICON look like the
    // arrow without being the same cursor.
    EXPECT_EQ(handles.size(), std::size(cases));
    EXPECT_EQ(user::cursor_shape(0), display::Cursor::None);
    // An unknown handle falls back to the arrow, whereas handle 0 means no cursor at all.
    EXPECT_EQ(user::cursor_shape(0x5555), display::Cursor::Arrow);
    EXPECT_EQ(LoadCursor(0, MAKEINTRESOURCE(1)), 0);
    EXPECT_EQ(LoadCursor(kernel::task_instance(), MAKEINTRESOURCE(IDC_ARROW)), 0) << "the module has no cursors";
}
}  // namespace
