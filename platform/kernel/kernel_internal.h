// What the other platform modules need of kernel beyond the public API.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "windows.h"

namespace kernel {
// The module's resources, read from the compiled resource file embedded in
// the executable.  `type` and `name` are MAKEINTRESOURCE values or strings.
struct ResourceData {
    const uint8_t* data = nullptr;
    std::size_t size = 0;
};
bool find_resource(HINSTANCE inst, LPCSTR type, LPCSTR name, ResourceData& out);

// A procedure address as the program hands it over: either a procedure
// itself or an instance thunk from MakeProcInstance.  Returns the procedure
// to call, or nullptr for a freed or unknown thunk.
FARPROC resolve_proc(FARPROC p);
// Every instance thunk freed, as at a task's end: what a new task in the
// same process (each test of the unit tests) starts from.
void free_all_thunks();
// Every block of the local heap freed, as at a task's end.
void free_local_heap();
// Every block of the global heap freed (wiped, unlocked first), as at a
// task's end.
void free_global_heap();

// The task's instance handle (the one WinMain received).
HINSTANCE task_instance();

// The folder that holds control.ini and the other profile files
// (QUENDRIK_WINDIR, else $XDG_CONFIG_HOME/quendrik, else ~/.config/quendrik).
std::string windows_dir();

// The fixed clock of QUENDRIK_CLOCK, in seconds, or -1 when none is set.
long fixed_clock();
// The next fixed_clock() reads the variable again, as a new task would.
void reread_fixed_clock();

// Checks the platform's own variables that apply whatever the display
// (QUENDRIK_CLOCK, QUENDRIK_WINDIR, QUENDRIK_RECORD, QUENDRIK_PROFILE_OVERRIDE).  The first that is set
// but invalid is named in one line on stderr, and the result is false.
bool check_settings();

// ---- the module and the task (kernel: task.cpp, module.cpp) -------------
// One entry of the module's entry table, generated from the module
// definition file: the platform reaches every exported callback this way.
struct ModuleExport {
    uint16_t ordinal;
    const char* name;
    FARPROC proc;
};
struct ModuleDefinition {
    const char* name;         // NAME
    const char* description;  // DESCRIPTION
    uint16_t heap_size;       // HEAPSIZE, bytes
    uint16_t stack_size;      // STACKSIZE, bytes
    const ModuleExport* exports;
    std::size_t export_count;
};
// The program's module as the loader hands it over (startup does, before
// anything else runs): its definition and its compiled resources.  Until
// then the task has a module without exports or resources.
struct Module {
    const ModuleDefinition* definition = nullptr;
    const unsigned char* resources = nullptr;
    std::size_t resources_size = 0;
};
void load_module(const Module& m);
const ModuleDefinition& module_definition();
const Module& loaded_module();

// The module handle of the program's own module (GetModuleHandle("QUENDRIK")).
HMODULE task_module();

// The command-line text WinMain receives: the arguments behind the
// program's name, joined by single blanks and otherwise unchanged.
std::string build_command_line(int argc, const char* const* argv);

// Whether the command line asks for the saver: "/s", "-s" or "s" in any case,
// which is how the platform starts a screen saver.
bool saver_command_line(const std::string& line);
// An X display name as "host:display.screen", with the local server's
// spellings (":0", ":0.0", "unix:0") made one; "" for a name that is none.
std::string normalise_display(const std::string& name);
// XSCREENSAVER_WINDOW's value: a window id in decimal or 0x-hexadecimal.
bool parse_host_window(const char* text, uint32_t& id);
// Whether it is "root" (blanks around it aside): the root window of the
// display's screen, whose id only the display knows.
bool host_is_root(const char* text);
// What one saver runs on: the display and screen (normalised), the driver
// when it is headless, and the host window when it draws into one.
std::string instance_key(const char* driver, const char* display, const char* host_window);

// Instance detection.  The running saver holds an exclusive lock on the
// lock file of its key, in $XDG_RUNTIME_DIR or else /tmp/quendrik-$UID,
// each only when it is a folder (not a link to one) of the user's own (the
// effective user) that nobody else can write into ("" when neither is).
std::string instance_lock_dir();
std::string instance_lock_path(const std::string& key);
// Takes the lock without waiting and writes "PID WHAT" into the file.
// Returns the descriptor that holds it, or -1: then `other_running` says
// whether someone holds it, and `holder` gets what the holder wrote.  A
// lock file that is not the user's own, or one that cannot be taken in a
// folder another user can write into, is not believed: -1 and
// `other_running` false.
int claim_instance(const std::string& path, const std::string& what, bool& other_running, std::string* holder);
// Removes the lock file, while still holding it, and lets go of it.
void release_instance(int fd);
// Removes the lock files in `dir` that nobody holds: those of savers that
// were killed.  Only the user's own regular files; links are not followed.
void sweep_instance_locks(const std::string& dir);
// Lets go of the task's instance lock and removes its file; run at exit,
// and by whatever ends the process without running exit's handlers.
void end_task();
// Called by main before WinMain: a saver run claims its lock for the life
// of the process, or, when a saver runs already, says so on stderr; returns
// the hPrevInstance to hand to WinMain.
HINSTANCE start_task(const std::string& command_line);
// Starts the task anew in this process: the running executable with the
// arguments and environment it started with, holding the instance lock it
// holds now (handed over in QUENDRIK_INSTANCE_FD, which start_task takes).
// Returns false, having said why on stderr, only when that fails.
bool start_anew();
// Whether start_task was given a saver's command line.
bool task_is_saver();
// A saver run's XSCREENSAVER_WINDOW: its text (null when unset) and the window it names (0: none).
const char* task_host_text();
uint32_t task_host_window();
bool task_host_root();
// Whether the saver's own settings turn password protection on.
bool saver_protected();

// ---- the lock's settings (kernel: profile.cpp) ---------------------------
// The two settings a lock depends on, as the unlock prompt reads them: the
// protection flag (GetPrivateProfileInt(section 1007, key 1000, 0, file
// 1001) != 0) and the stored, encoded password (GetPrivateProfileString
// (section 1002, key 1003, "", buf, 21, file 1001): at most 20 bytes), both
// from one look at the file.  The ids are those of the module's string
// table; when it lacks one, the result is protect with no password.
struct LockSettings {
    bool protect = false;
    std::string password;
};
LockSettings read_lock_settings();
// From now on the settings file answers with these two values whenever it
// is there but cannot be read and nothing has been read of it yet in this
// process (a saver child restarted while its control.ini is unreadable).
// The password's bytes come back exactly, up to a NUL (cut to 20 by the
// reader above).  A file read or written later replaces them, as any read
// does; a missing file still means the defaults and drops them, as it drops
// whatever is kept; forget_profiles() drops them too.  Called when the
// file's contents are already kept from a read, it changes nothing.
void fall_back_to(const LockSettings& s);
// Whether the settings file (string 1001 in the settings folder) is
// missing, readable, or there but unreadable, for the start check of "/s".
// `path` is the file's path (when there is a settings folder at all);
// `error` is 0 unless the file is Unreadable, then the errno: EACCES for a
// mode or a folder that shuts the user out, EMFILE, EIO for a failing
// first read, EISDIR for a folder, EINVAL for a FIFO, device or socket.
// Readable means the file opened and its first byte (if any) read.
enum class FileState {
    Missing,
    Readable,
    Unreadable
};
FileState settings_file_state(std::string& path, int& error);
// Whether QUENDRIK_PROFILE_OVERRIDE's text is FILE[SECTION]KEY=VALUE
// (profile.cpp says what each may hold).
bool profile_override_valid(const char* text);
// Drops everything kept of profile files, read or installed by
// fall_back_to (the guardian keeps nothing of a file it read once).  The
// next read of each file reads it.
void forget_profiles();

// The saver child of a guardian: a saver task that looks for no previous
// instance, since the guardian holds the instance lock for it.
HINSTANCE start_guarded_task(const std::string& command_line);

// The guardian (kernel: guard.cpp).  Whether the x11 driver will show the
// screen; whether the run is on a Wayland session whose compositor the
// guardian may lock (WAYLAND_DISPLAY set, no other driver named); and
// whether this run is a full-screen saver on either, with no host window
// to embed in: the saver then runs under a guardian.
bool x11_driver_chosen();
bool wayland_session_chosen();
bool guardian_wanted(const std::string& cmdline);

// The pen extensions are absent: pen_module() is 0, and GetSystemMetrics
// (SM_PENWINDOWS) reports it.  A test may install a stand-in module whose
// only export is "RegisterPenApp" (nullptr removes it again).
HMODULE pen_module();
void install_pen_standin(FARPROC registerPenApp);
}  // namespace kernel
