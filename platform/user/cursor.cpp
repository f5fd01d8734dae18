// The cursor's shape.  The stock cursors have fixed handles, which SetCursor
// turns into the shapes the driver can show; a cursor of any other handle
// shows as the arrow.  ShowCursor keeps the platform's display count: the
// cursor is seen while the count is 0 or more.
#include "display/display.h"
#include "user/user_core.h"

namespace user {
namespace {

struct Stock { WORD idc; HCURSOR handle; display::Cursor shape; };
// Handles of their own range, apart from the icon handles.
constexpr Stock kStock[] = {
    {IDC_ARROW, 0x7F00, display::Cursor::Arrow},   {IDC_IBEAM, 0x7F01, display::Cursor::IBeam},
    {IDC_WAIT, 0x7F02, display::Cursor::Wait},     {IDC_CROSS, 0x7F03, display::Cursor::Cross},
    {IDC_UPARROW, 0x7F04, display::Cursor::Arrow}, {IDC_SIZE, 0x7F05, display::Cursor::SizeAll},
    {IDC_ICON, 0x7F06, display::Cursor::Arrow},
};

HCURSOR g_cursor = 0;
int g_show_count = 0;

display::Cursor shape_of(HCURSOR h)
{
    if (!h)
        return display::Cursor::None;
    for (const Stock& s : kStock)
        if (s.handle == h)
            return s.shape;
    return display::Cursor::Arrow;
}
}  // namespace

HCURSOR stock_cursor(LPCSTR idc)
{
    if (!IS_INTRESOURCE(idc))
        return 0;
    WORD id = LOWORD(reinterpret_cast<uintptr_t>(idc));
    for (const Stock& s : kStock)
        if (s.idc == id)
            return s.handle;
    return 0;
}

HCURSOR current_cursor() { return g_cursor; }

void apply_cursor()
{
    display::driver().set_cursor(g_show_count >= 0 ? shape_of(g_cursor) : display::Cursor::None);
}

void cursor_startup()
{
    g_cursor = kStock[0].handle;
    g_show_count = 0;
}
}  // namespace user

using namespace user;

HCURSOR WINAPI SetCursor(HCURSOR hcur)
{
    HCURSOR old = g_cursor;
    g_cursor = hcur;
    if (old != hcur)
        apply_cursor();
    return old;
}

int WINAPI ShowCursor(BOOL fShow)
{
    g_show_count += fShow ? 1 : -1;
    if ((fShow && g_show_count == 0) || (!fShow && g_show_count == -1))
        apply_cursor();
    return g_show_count;
}
