// Profile files.  A bare file name means the Windows folder on Win16; on a
// 64-bit Windows a standard user cannot write %WINDIR%\control.ini and a
// 64-bit process gets no redirection of that write, so the settings would
// be lost in silence.  A bare name lies instead in the user's own folder,
// %APPDATA%\Quendrik, made at the first write.  A name with a folder in it
// is used as it is.
#include <cstring>

#include "win32/layer.h"

namespace {

bool is_bare(LPCSTR name)
{
    return name && !std::strpbrk(name, "\\/:");
}

std::string settings_folder()
{
    std::string base = win32::environment("APPDATA");
    if (base.empty()) {
        base = win32::environment("USERPROFILE");
        if (base.empty())
            return {};
        base += "\\AppData\\Roaming";
    }
    return base + "\\Quendrik";
}

std::string settings_file(LPCSTR name, bool writing)
{
    if (!is_bare(name))
        return name ? name : "";
    std::string folder = settings_folder();
    if (folder.empty())
        return name;
    if (writing)
        CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\" + name;
}

}  // namespace

UINT Win16GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault, LPCSTR lpszFile)
{
    return GetPrivateProfileIntA(lpszSection, lpszEntry, nDefault, settings_file(lpszFile, false).c_str());
}

int Win16GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault, LPSTR lpszReturn,
                                 int cbReturn, LPCSTR lpszFile)
{
    if (cbReturn <= 0)
        return 0;
    return static_cast<int>(GetPrivateProfileStringA(lpszSection, lpszEntry, lpszDefault, lpszReturn,
                                                     static_cast<DWORD>(cbReturn),
                                                     settings_file(lpszFile, false).c_str()));
}

BOOL Win16WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString, LPCSTR lpszFile)
{
    return WritePrivateProfileStringA(lpszSection, lpszEntry, lpszString, settings_file(lpszFile, true).c_str());
}
