// What the control classes, the dialog manager and the other platform
// modules need of user beyond the public API.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "windows.h"

namespace display { enum class Cursor : uint8_t; }

namespace user {

// A class of the platform itself (BUTTON, EDIT, STATIC, the dialog class).
// A control file defines one static SystemClass; user registers every one
// of them when the task starts, before WinMain runs.
struct SystemClass {
    explicit SystemClass(const WNDCLASS& wc);
};

// Per-window data private to a system class's window procedure.  The free
// function runs when the window is destroyed (after WM_NCDESTROY).
void  set_wnd_data(HWND hwnd, void* data, void (*free_fn)(void*));
void* get_wnd_data(HWND hwnd);

// Icons.  An icon is a 32-bit image with transparency (0xAARRGGBB).
struct IconImage { int16_t w = 0, h = 0; const uint32_t* argb = nullptr; };
HICON icon_register(int16_t w, int16_t h, const uint32_t* argb);   // copies the pixels
bool  icon_get(HICON hicon, IconImage& out);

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
void shutdown();

// Whether the program itself destroyed the task's first top-level window
// (in saver mode: the saver window, which the program closes only after
// its password check passed) while no quit of the platform was pending.
// A window torn down by a quit, or at the task's end, does not count.
bool first_window_closed_by_program();
}
