// Whether `quendrik /s` is to lock the screen through a guardian, decided
// before any part of the platform starts.
//
// Only a saver that guards a session needs one: password protection on,
// shown on an X display by the x11 driver, and not embedded in a host's
// window (the host does the locking there).  The flag is read as the
// program reads it at its check: its own section, key and file, taken from
// the module's string table, through the profile reader.
#include <cstdlib>
#include <string>

#include "kernel/kernel_internal.h"

namespace kernel {
namespace {
// The module's strings that name the protection flag: the key, the file
// and the saver's own section.
constexpr UINT kKeyString = 1000;
constexpr UINT kFileString = 1001;
constexpr UINT kSectionString = 1007;

bool set(const char* name)
{
    const char* v = std::getenv(name);
    return v && *v;
}

bool same_ignoring_case(const std::string& a, const char* b)
{
    std::size_t i = 0;
    for (; i < a.size() && b[i]; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return i == a.size() && !b[i];
}
}  // namespace

bool saver_switch(const std::string& cmdline)
{
    return same_ignoring_case(cmdline, "/s") || same_ignoring_case(cmdline, "-s") || same_ignoring_case(cmdline, "s");
}

bool x11_driver_chosen()
{
    const char* d = std::getenv("QUENDRIK_DRIVER");
    if (d && *d)
        return std::string(d) == "x11";
    return set("DISPLAY");
}

bool saver_password_protected()
{
    char section[64], key[32], file[32];
    HINSTANCE inst = task_instance();
    if (LoadString(inst, kSectionString, section, sizeof section) <= 0 ||
        LoadString(inst, kKeyString, key, sizeof key) <= 0 || LoadString(inst, kFileString, file, sizeof file) <= 0)
        return false;
    return GetPrivateProfileInt(section, key, 0, file) != 0;
}

bool guardian_wanted(const std::string& cmdline)
{
    // Under a Wayland compositor no X cover holds; the driver refuses to
    // pretend a lock there, and says so.
    return saver_switch(cmdline) && x11_driver_chosen() && set("DISPLAY") && !set("XSCREENSAVER_WINDOW") &&
           !set("WAYLAND_DISPLAY") && saver_password_protected();
}

bool claim_guardian_instance()
{
    // The guardian holds the lock for the whole lock; its saver child
    // skips the check, as it is no second instance.
    bool other = false;
    int fd = claim_instance(instance_lock_path(), other);
    (void)fd;    // held until the guardian ends
    return !other;
}
}  // namespace kernel
