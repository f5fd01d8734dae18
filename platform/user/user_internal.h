// What the control classes, the dialog manager and the other platform
// modules need of user beyond the public API.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>
#include "kernel/handles.h"
#include "windows.h"

namespace display {
enum class Cursor : uint8_t;
}

namespace user {

// A class of the platform itself (BUTTON, EDIT, STATIC, the dialog class).
// A control file defines one static SystemClass; user registers every one
// of them when the task starts, before WinMain runs.
struct SystemClass {
    explicit SystemClass(const WNDCLASS& wc);
};

// The user objects' handles: windows, menus, icons and cursors share one
// table, so a handle of one kind is never taken for another.
enum class Obj : uint8_t {
    None,
    Window,
    Menu,
    Icon,
    Cursor
};
kernel::HandleTable<Obj>& objects();

// Per-window data private to a system class's window procedure (a control's
// state, a dialog's).  Its free function is also its type: get_wnd_data
// hands the data only to a caller that names the same function.  The data
// goes when the window has been destroyed (after WM_NCDESTROY) and the last
// pin on it is let go.  Every call into a window procedure holds a pin, so
// a procedure whose window is destroyed by a nested call (a parent that
// destroys its control on a notification) returns to data that is still
// there; the window's handle fails from then on.
struct WndData;
void set_wnd_data(HWND hwnd, void* data, void (*free_fn)(void*));
void* get_wnd_data(HWND hwnd, void (*free_fn)(void*));
bool has_wnd_data(HWND hwnd);

// A pin on a window's data, for code that holds the data of a window other
// than its own across calls that may destroy that window (the dialog
// manager making a dialog).
class WndPin {
public:
    explicit WndPin(HWND hwnd);
    ~WndPin();
    WndPin(const WndPin&) = delete;
    WndPin& operator=(const WndPin&) = delete;
    // The window has not been destroyed since the pin was taken.
    bool alive() const;

private:
    std::shared_ptr<WndData> data_;
};

// Icons.  An icon is a 32-bit image with transparency (0xAARRGGBB).
struct IconImage {
    int16_t w = 0, h = 0;
    const uint32_t* argb = nullptr;
};
HICON icon_register(int16_t w, int16_t h, const uint32_t* argb);  // copies the pixels
bool icon_get(HICON hicon, IconImage& out);

// The shape the display shows for a cursor handle from LoadCursor:
// Cursor::None for 0 (no cursor), Cursor::Arrow for a handle that names no
// cursor.
display::Cursor cursor_shape(HCURSOR hcur);

// A brush of a system colour (COLOR_xxx), made once and kept by user.
HBRUSH sys_color_brush(int index);

// MessageBeep calls so far (there is no sound device to hear them on).
int beep_count();

// The help viewer's places: the executable's folder (where the running
// executable lies), then ../share/quendrik from it, then the settings
// folder; the help file found there, by its own name ("" when none holds a
// help file); and the title and text of the topic the viewer shows ("" when
// it is closed).
std::string executable_folder();
std::vector<std::string> help_folders(const std::string& exe_folder);
std::string help_file_path(LPCSTR name, const std::string& exe_folder);
std::string help_viewer_text();

// Called when the task starts (before WinMain) and when it ends.
void startup();
// Opens the chosen display driver and makes the screen to its size; false,
// the driver having said why, when there is no display.
bool open_display();
// For a saver that locks: its fonts are loaded (gdi::preload_fonts) and
// its screen given its memory (gdi::take_screen_memory) before its face
// first shows, but off the way to it: once its window is there and the
// message loop first has nothing to do, while its timer runs, or else
// before the first timer message, whichever comes first.
void prepare_prompt_before_face();
void shutdown();

// Whether the program itself destroyed the task's first top-level window
// (in saver mode: the saver window, which the program closes only after
// its password check passed) while no quit of the platform was pending.
// A window torn down by a quit, or at the task's end, does not count.
bool first_window_closed_by_program();
}  // namespace user
