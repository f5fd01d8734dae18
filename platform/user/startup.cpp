// Bringing the window manager up and down with the task.  startup() touches
// nothing of the display: the task starts user before it opens the driver
// (open_display), and everything that needs the screen asks the driver when
// it first does.
#include "gdi/gdi_internal.h"
#include "gdi/font.h"
#include "kernel/kernel_internal.h"
#include "user/user_core.h"

namespace user {
namespace {
int g_beeps = 0;

// The screen's memory as the driver lends it, when gdi first needs it.
gdi::ScreenMemory driver_memory(int16_t w, int16_t h)
{
    gdi::ScreenMemory m;
    m.pixels = display::driver().framebuffer(w, h);
    m.stride = w;
    m.fresh = m.pixels && display::driver().framebuffer_fresh();
    return m;
}
}  // namespace

void startup()
{
    class_startup();
    message_startup();
    timer_startup();
    input_startup();
    focus_startup();
    hook_startup();
    cursor_startup();
    menu_startup();
    window_startup();
    // The desktop shows its colour wherever no window covers it.
    if (Wnd* d = desktop()) {
        d->erase = true;
        d->update.set_rect(0, 0, 0x7FFF, 0x7FFF);
    }
}

bool open_display()
{
    display::Task t;
    t.saver = kernel::task_is_saver();
    t.host_text = kernel::task_host_text();
    t.host = kernel::task_host_window();
    t.host_root = kernel::task_host_root();
    t.protected_saver = kernel::saver_protected;
    t.last_words = kernel::end_task;
    t.start_anew = kernel::start_anew;
    display::set_task(t);
    if (!display::start())
        return false;
    gdi::set_logical_dpi(display::driver().dpi());
    // The screen framebuffer is gdi's, made to the size of the display the
    // window manager shows it on; its memory is the driver's when the
    // driver shares it with the display server, so there is no second copy.
    // A driver that would rather make that memory only when it is needed
    // is asked for it then.
    int16_t w = display::driver().width(), h = display::driver().height();
    if (display::driver().framebuffer_when_needed())
        gdi::init_screen(w, h, driver_memory);
    else if (uint32_t* memory = display::driver().framebuffer(w, h))
        gdi::init_screen(w, h, memory, w, display::driver().framebuffer_fresh());
    else
        gdi::init_screen(w, h);
    gdi::keep_screen_fills(display::driver().takes_fills());
    return true;
}

void shutdown()
{
    window_shutdown();
    timer_startup();
    hook_startup();
    message_shutdown();
    class_shutdown();
}

int beep_count()
{
    return g_beeps;
}
static void count_beep()
{
    ++g_beeps;
}
}  // namespace user

// There is no sound device behind this platform: a beep is counted, which
// is all that can be observed of it.
void WINAPI MessageBeep(UINT)
{
    user::count_beep();
}
