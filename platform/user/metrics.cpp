// System metrics and colours.  The screen size is the display's; everything
// else has the values of the platform on a VGA screen, and the colours are
// its default scheme.  On a large-font display the bars that hold a line of
// the system font (captions, menus, the caption's boxes) grow with it.
#include "display/display.h"
#include "gdi/font.h"
#include "kernel/kernel_internal.h"
#include "user/user_core.h"

namespace {
// SM_xxx index -> value; -1 marks the entries that depend on the display.
constexpr int kScreenW = -1, kScreenH = -2, kFullH = -3, kPen = -4;
constexpr int kMetrics[SM_CMETRICS] = {
    kScreenW, kScreenH,        // SM_CXSCREEN, SM_CYSCREEN
    17,       17,              // SM_CXVSCROLL, SM_CYHSCROLL
    20,                        // SM_CYCAPTION
    1,        1,               // SM_CXBORDER, SM_CYBORDER
    4,        4,               // SM_CXDLGFRAME, SM_CYDLGFRAME
    17,       17,              // SM_CYVTHUMB, SM_CXHTHUMB
    32,       32,              // SM_CXICON, SM_CYICON
    32,       32,              // SM_CXCURSOR, SM_CYCURSOR
    18,                        // SM_CYMENU
    kScreenW, kFullH,          // SM_CXFULLSCREEN, SM_CYFULLSCREEN
    0,                         // SM_CYKANJIWINDOW
    1,                         // SM_MOUSEPRESENT
    17,       17,              // SM_CYVSCROLL, SM_CXHSCROLL
    0,        0,               // SM_DEBUG, SM_SWAPBUTTON
    0,        0,        0, 0,  // reserved
    100,      27,              // SM_CXMIN, SM_CYMIN
    18,       18,              // SM_CXSIZE, SM_CYSIZE
    4,        4,               // SM_CXFRAME, SM_CYFRAME
    100,      27,              // SM_CXMINTRACK, SM_CYMINTRACK
    4,        4,               // SM_CXDOUBLECLK, SM_CYDOUBLECLK
    64,       64,              // SM_CXICONSPACING, SM_CYICONSPACING
    0,                         // SM_MENUDROPALIGNMENT
    kPen,                      // SM_PENWINDOWS
    0,                         // SM_DBCSENABLED
};

constexpr COLORREF kColors[] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(192, 192, 192),  // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_INACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(255, 255, 255),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
};
}  // namespace

int WINAPI GetSystemMetrics(int nIndex)
{
    if (nIndex < 0 || nIndex >= SM_CMETRICS)
        return 0;
    switch (kMetrics[nIndex]) {
    case kScreenW: return display::driver().width();
    case kScreenH: return display::driver().height();
    case kFullH: return display::driver().height() - GetSystemMetrics(SM_CYCAPTION);
    case kPen: return kernel::pen_module();
    default: break;
    }
    switch (nIndex) {
    case SM_CYCAPTION:
    case SM_CYMENU:
    case SM_CXSIZE:
    case SM_CYSIZE: return gdi::dpi_scaled(kMetrics[nIndex]);
    default: return kMetrics[nIndex];
    }
}

DWORD WINAPI GetSysColor(int nIndex)
{
    if (nIndex < 0 || nIndex >= static_cast<int>(sizeof kColors / sizeof kColors[0]))
        return 0;
    return kColors[nIndex];
}
