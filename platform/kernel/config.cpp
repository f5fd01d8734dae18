// Settings that the host environment hands to the platform.
//
// The profile folder is looked up on every call rather than cached: it is a
// cheap getenv, and a process that changes QUENDRIK_WINDIR (a test, or a
// launcher that sets it late) sees the new folder at once.  The fixed clock,
// by contrast, is read once, so that time() cannot jump if the variable
// changes while the program runs.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include "kernel/kernel_internal.h"

namespace kernel {
namespace {
const char* nonempty_env(const char* name)
{
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

std::string home_dir()
{
    if (const char* h = nonempty_env("HOME")) return h;
    // No HOME (a stripped-down service environment): fall back to the
    // password database, as shells do.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir) return pw->pw_dir;
    return {};
}

long parse_clock(const char* s)
{
    if (!s || !*s) return -1;
    long v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        int d = *p - '0';
        if (v > (LONG_MAX - d) / 10) return -1;
        v = v * 10 + d;
    }
    return v;
}
} // namespace

std::string windows_dir()
{
    if (const char* w = nonempty_env("QUENDRIK_WINDIR")) return w;
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory
    // convention says; it would make the folder depend on the working dir.
    if (const char* x = nonempty_env("XDG_CONFIG_HOME"); x && x[0] == '/') return std::string(x) + "/quendrik";
    std::string home = home_dir();
    if (home.empty()) return {};
    return home + "/.config/quendrik";
}

long fixed_clock()
{
    static const long clock = parse_clock(std::getenv("QUENDRIK_CLOCK"));
    return clock;
}
} // namespace kernel
