// The cursor's shape.  SetCursor hands the driver the shape of the cursor
// (LoadCursor's stock cursors have shapes of their own; any other shows as
// the arrow; none hides the pointer).  ShowCursor keeps the platform's
// display count: the cursor is seen while the count is 0 or more.
#include "display/display.h"
#include "user/user_core.h"

namespace user {
namespace {
HCURSOR g_cursor = 0;
int g_show_count = 0;
}  // namespace

static void apply_cursor()
{
    display::driver().set_cursor(g_show_count >= 0 ? cursor_shape(g_cursor) : display::Cursor::None);
}

void cursor_startup()
{
    g_cursor = LoadCursor(0, MAKEINTRESOURCE(IDC_ARROW));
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
