// What the other platform modules need of kernel beyond the public API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "windows.h"

namespace kernel {
// The module's resources, read from the compiled resource file embedded in
// the executable.  `type` and `name` are MAKEINTRESOURCE values or strings.
struct ResourceData { const uint8_t* data = nullptr; std::size_t size = 0; };
bool find_resource(HINSTANCE inst, LPCSTR type, LPCSTR name, ResourceData& out);

// A procedure address as the program hands it over: either a procedure
// itself or an instance thunk from MakeProcInstance.  Returns the procedure
// to call, or nullptr for a freed or unknown thunk.
FARPROC resolve_proc(FARPROC p);

// The task's instance handle (the one WinMain received).
HINSTANCE task_instance();

// The folder that holds control.ini and the other profile files
// (QUENDRIK_WINDIR, else $XDG_CONFIG_HOME/quendrik, else ~/.config/quendrik).
std::string windows_dir();

// The fixed clock of QUENDRIK_CLOCK, in seconds, or -1 when none is set.
long fixed_clock();
}
