// What the adaptation layer's files share.
#ifndef QUENDRIK_WIN32_LAYER_H
#define QUENDRIK_WIN32_LAYER_H

#include <string>

#include "win32/include/win16.h"

namespace win32 {

// The switches Windows passes besides the program's own (entry.cpp).
struct Launch {
    HWND preview = nullptr;  // /p HWND: the face is drawn into this window
    HWND owner = nullptr;    // /c:HWND: the configuration dialog's owner
};
const Launch& launch();

// The host's client area of a preview, in screen coordinates (entry.cpp).
RECT host_area(HWND host);

// The environment variable's value, empty when unset.
std::string environment(const char* name);

// Writes the window's client area as the next frame when QUENDRIK_RECORD
// names a folder (record.cpp).
void record_frame(HWND hwnd);

}  // namespace win32

#endif
