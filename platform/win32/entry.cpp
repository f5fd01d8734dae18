// The executable's entry point.  Windows starts a screen saver with "/s",
// "/c" or "/c:HWND" (the settings, owned by that window), "/p HWND" (the
// preview in the Screen Saver Settings dialog) and, on older versions,
// "/a HWND" (change the password).  The program knows only "/s" and "/c";
// "/c:HWND" reaches it as "/c" with the window as the active one, "/p HWND"
// as "/s" with its window laid over the host's (procs.cpp), and
// "/a" as any other text.  On Win32 hPrevInstance is always null, so the
// answer the program expects comes from a mutex per desktop that a running
// saver holds; a preview never counts as the running saver.
#include <cstdlib>
#include <cstring>

#include "win32/layer.h"

namespace win32 {
namespace {

Launch g_launch;
HANDLE g_instance_mutex = nullptr;

bool is_space(char c)
{
    return c == ' ' || c == '\t';
}

// "/X", "-X" or "X" at the start of the text, in either case.
bool is_switch(const char* text, char letter, const char** rest)
{
    const char* p = text;
    if (*p == '/' || *p == '-')
        ++p;
    if ((*p | 0x20) != letter)
        return false;
    *rest = p + 1;
    return true;
}

// A window handle in decimal after the separators, and nothing behind it.
HWND window_after(const char* p, const char* separators)
{
    if (!*p || !std::strchr(separators, *p))
        return nullptr;
    while (*p && std::strchr(separators, *p))
        ++p;
    char* end = nullptr;
    unsigned long long value = std::strtoull(p, &end, 10);
    if (end == p)
        return nullptr;
    while (is_space(*end))
        ++end;
    if (*end)
        return nullptr;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(value));
    return IsWindow(hwnd) ? hwnd : nullptr;
}

// The program's own test for saver mode: the whole text is the switch.
bool saver_mode(const char* text)
{
    const char* rest = nullptr;
    return is_switch(text, 's', &rest) && *rest == 0;
}

std::string desktop_name()
{
    char name[256] = {};
    DWORD needed = 0;
    HDESK desk = GetThreadDesktop(GetCurrentThreadId());
    if (!desk || !GetUserObjectInformationA(desk, UOI_NAME, name, sizeof name - 1, &needed))
        return "Default";
    return name;
}

// A saver already runs on this desktop when its mutex exists.  The handle
// stays open for the life of the process, so the mutex goes with it.
HINSTANCE previous_saver(HINSTANCE instance)
{
    std::string desktop = desktop_name();
    for (char& c : desktop)
        if (c == '\\')
            c = '/';
    const std::string name = "Local\\Quendrik saver on " + desktop;
    g_instance_mutex = CreateMutexA(nullptr, FALSE, name.c_str());
    if (g_instance_mutex && GetLastError() == ERROR_ALREADY_EXISTS)
        return instance;
    return nullptr;
}

}  // namespace

const Launch& launch()
{
    return g_launch;
}

RECT host_area(HWND host)
{
    RECT rc{};
    GetClientRect(host, &rc);
    MapWindowPoints(host, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

std::string environment(const char* name)
{
    char value[1024];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    if (n == 0 || n >= sizeof value)
        return {};
    return std::string(value, n);
}

}  // namespace win32

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR lpszCmdLine, int nCmdShow)
{
    static char text[] = "/s";
    static char configure[] = "/c";
    char* line = lpszCmdLine ? lpszCmdLine : text + 2;
    const char* rest = nullptr;
    if (win32::is_switch(line, 'p', &rest) && (win32::g_launch.preview = win32::window_after(rest, " \t:")) != nullptr)
        return Win16WinMain(hInstance, nullptr, text, nCmdShow);
    if (win32::is_switch(line, 'p', &rest) && *rest)
        return 0;  // a preview of a window that is not there: nothing to draw
    if (win32::is_switch(line, 'c', &rest) && *rest == ':') {
        win32::g_launch.owner = win32::window_after(rest, ":");
        configure[0] = line[0] == '/' || line[0] == '-' ? line[0] : '/';
        return Win16WinMain(hInstance, nullptr, configure, nCmdShow);
    }
    HINSTANCE previous = win32::saver_mode(line) ? win32::previous_saver(hInstance) : nullptr;
    return Win16WinMain(hInstance, previous, line, nCmdShow);
}
