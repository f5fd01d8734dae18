// What the 16-bit API has and the 32-bit one spells otherwise, as the
// Windows build's adaptation layer supplies it.  The program reaches these
// through the names it has always used (include/windows.h maps them); the
// layer's own sources include this file beside the host's windows.h.
#ifndef QUENDRIK_WIN32_WIN16_H
#define QUENDRIK_WIN32_WIN16_H

#include <windows.h>

// The program's procedures as it declares them: a dialog procedure returns
// a BOOL, where a Win32 one returns a pointer-sized integer.
typedef LRESULT (*WIN16WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*WIN16DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The program's entry point, which the layer's WinMain calls.
int PASCAL Win16WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpszCmdLine, int nCmdShow);

// Window words: a negative offset names a pointer-sized word, whole.
LONG_PTR Win16GetWindowWord(HWND hwnd, int nIndex);

// Windows, dialogs and their messages in the 16-bit packing.
ATOM Win16RegisterClass(const WNDCLASSA* lpwc);
HWND Win16CreateWindowEx(DWORD dwExStyle, LPCSTR lpszClass, LPCSTR lpszName, DWORD dwStyle, int x, int y, int cx,
                         int cy, HWND hwndParent, HMENU hmenu, HINSTANCE hinst, LPVOID lpvParam);
INT_PTR Win16DialogBox(HINSTANCE hinst, LPCSTR lpszTemplate, HWND hwndOwner, DLGPROC dlgprc);
LRESULT Win16DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
HWND Win16GetActiveWindow(void);

// Hooks, whose next hook the 16-bit program keeps as a procedure.
FARPROC Win16SetWindowsHook(int idHook, FARPROC lpfn);
BOOL Win16UnhookWindowsHook(int idHook, FARPROC lpfn);
LRESULT Win16DefHookProc(int nCode, WPARAM wParam, LPARAM lParam, FARPROC* lplpfnNextHook);

// Page locks of global blocks.
UINT Win16GlobalPageLock(HGLOBAL hglb);
UINT Win16GlobalPageUnlock(HGLOBAL hglb);

// Profile files: a bare file name lies in the user's own settings folder.
UINT Win16GetPrivateProfileInt(LPCSTR lpszSection, LPCSTR lpszEntry, int nDefault, LPCSTR lpszFile);
int Win16GetPrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszDefault, LPSTR lpszReturn,
                                 int cbReturn, LPCSTR lpszFile);
BOOL Win16WritePrivateProfileString(LPCSTR lpszSection, LPCSTR lpszEntry, LPCSTR lpszString, LPCSTR lpszFile);

// The C runtime's time(), which honours the fixed clock of QUENDRIK_CLOCK.
extern "C" time_t __cdecl time(time_t* ptime);

#endif
