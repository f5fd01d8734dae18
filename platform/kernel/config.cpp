// Settings that the host environment hands to the platform.
//
// The profile folder is looked up on every call rather than cached: it is a
// cheap getenv, and a process that changes QUENDRIK_WINDIR (a test, or a
// launcher that sets it late) sees the new folder at once.  The fixed clock,
// by contrast, is read once, so that time() cannot jump if the variable
// changes while the program runs.
//
// A variable that is set but makes no sense stops the start: one line on
// stderr says which and why, before any window appears, and the start ends
// with status 1.  Going on would only hide the mistake (a clock silently
// left to run, settings read from and written to a folder the user did not
// mean).  The variables of a display driver are checked by the driver, so
// each is checked only where it applies.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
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
    if (const char* h = nonempty_env("HOME"))
        return h;
    // No HOME (a stripped-down service environment): fall back to the
    // password database, as shells do.
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir)
        return pw->pw_dir;
    return {};
}

long parse_clock(const char* s)
{
    if (!s || !*s)
        return -1;
    long v = 0;
    for (const char* p = s; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        int d = *p - '0';
        if (v > (LONG_MAX - d) / 10)
            return -1;
        v = v * 10 + d;
    }
    return v;
}
// The value as it can be shown in one line.
std::string shown(const char* v)
{
    std::string s;
    for (const char* p = v; *p; ++p)
        s += (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) ? '?' : *p;
    return s;
}

bool refuse(const std::string& why)
{
    std::fprintf(stderr, "quendrik: %s\n", why.c_str());
    std::fflush(stderr);
    return false;
}
}  // namespace

bool check_settings()
{
    if (const char* c = nonempty_env("QUENDRIK_CLOCK"); c && parse_clock(c) < 0)
        return refuse("QUENDRIK_CLOCK must be a whole number of seconds since 1970, e.g. 1700000000 (got '" + shown(c) +
                      "')");
    if (const char* w = nonempty_env("QUENDRIK_WINDIR")) {
        if (w[0] != '/')
            return refuse("QUENDRIK_WINDIR must be the absolute path of a folder (got '" + shown(w) + "')");
        struct stat st;
        if (stat(w, &st) == 0 && !S_ISDIR(st.st_mode))
            return refuse("QUENDRIK_WINDIR must name a folder, and " + shown(w) + " is not one");
    }
    if (const char* o = nonempty_env("QUENDRIK_PROFILE_OVERRIDE"); o && !profile_override_valid(o))
        return refuse("QUENDRIK_PROFILE_OVERRIDE must be FILE[SECTION]KEY=VALUE, one value of a profile file, "
                      "e.g. win.ini[Desktop]ScreenSaveActive=1 (got '" +
                      shown(o) + "')");
    if (const char* r = nonempty_env("QUENDRIK_RECORD")) {
        std::error_code ec;
        std::filesystem::create_directories(r, ec);
        if (!ec && !std::filesystem::is_directory(r, ec))
            ec = std::make_error_code(std::errc::not_a_directory);
        if (ec)
            return refuse("QUENDRIK_RECORD must name a folder to record into; cannot make " + shown(r) + ": " +
                          ec.message());
    }
    return true;
}

std::string windows_dir()
{
    if (const char* w = nonempty_env("QUENDRIK_WINDIR"))
        return w;
    // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory
    // convention says; it would make the folder depend on the working dir.
    if (const char* x = nonempty_env("XDG_CONFIG_HOME"); x && x[0] == '/')
        return std::string(x) + "/quendrik";
    std::string home = home_dir();
    if (home.empty())
        return {};
    return home + "/.config/quendrik";
}

namespace {
// QUENDRIK_CLOCK as the task first read it; kUnread until then.
constexpr long kUnread = -2;
long g_fixed_clock = kUnread;
}  // namespace

long fixed_clock()
{
    if (g_fixed_clock == kUnread)
        g_fixed_clock = parse_clock(std::getenv("QUENDRIK_CLOCK"));
    return g_fixed_clock;
}

void reread_fixed_clock()
{
    g_fixed_clock = kUnread;
}
}  // namespace kernel
