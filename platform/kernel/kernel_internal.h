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

// ---- the module and the task (kernel: task.cpp, module.cpp) -------------
// One entry of the module's entry table, generated from the module
// definition file: the platform reaches every exported callback this way.
struct ModuleExport {
    uint16_t ordinal;
    const char* name;
    FARPROC proc;
};
struct ModuleDefinition {
    const char* name;               // NAME
    const char* description;        // DESCRIPTION
    uint16_t heap_size;             // HEAPSIZE, bytes
    uint16_t stack_size;            // STACKSIZE, bytes
    const ModuleExport* exports;
    std::size_t export_count;
};
extern const ModuleDefinition module_definition;

// The module handle of the program's own module (GetModuleHandle("QUENDRIK")).
HMODULE task_module();

// The command-line text WinMain receives: the arguments behind the
// program's name, joined by single blanks and otherwise unchanged.
std::string build_command_line(int argc, const char* const* argv);

// Instance detection.  Every instance holds a shared lock on a per-user
// lock file for its lifetime; one that finds the lock already held knows
// another instance runs.  claim_instance returns the descriptor that holds
// the lock (-1 when the file cannot be opened, which counts as no other
// instance) and sets `other_running`.
std::string instance_lock_path();    // $XDG_RUNTIME_DIR or /tmp/quendrik-$UID
int  claim_instance(const std::string& path, bool& other_running);
void release_instance(int fd);
// Called by main before WinMain: claims the instance lock for the life of
// the process and returns the hPrevInstance to hand to WinMain.
HINSTANCE start_task();

// The guardian (kernel: guard.cpp).  Whether the command line is one of the
// saver switches, whether the x11 driver will show the screen, whether the
// saver's password protection is on; and all of these together with no host
// window to embed in: the saver then runs under a guardian that locks.
bool saver_switch(const std::string& cmdline);
bool x11_driver_chosen();
bool saver_password_protected();
bool guardian_wanted(const std::string& cmdline);
// The instance lock, claimed by the guardian for its saver; false when
// another saver holds it.
bool claim_guardian_instance();

// The pen extensions are absent: pen_module() is 0, and GetSystemMetrics
// (SM_PENWINDOWS) reports it.  A test may install a stand-in module whose
// only export is "RegisterPenApp" (nullptr removes it again).
HMODULE pen_module();
void install_pen_standin(FARPROC registerPenApp);
}
