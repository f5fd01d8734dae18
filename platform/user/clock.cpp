// The system tick count.  There is one clock, the display driver's: real
// milliseconds on a desktop, virtual ones headless.  Reading it here rather
// than from the host keeps GetTickCount in step with message times and
// timers, which read the same clock through the window manager.
#include "display/display.h"
#include "windows.h"

DWORD WINAPI GetTickCount(void)
{
    return display::driver().now();
}

DWORD WINAPI GetCurrentTime(void)
{
    return display::driver().now();
}
