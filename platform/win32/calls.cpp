// Calls whose 16-bit form Win32 dropped or changed: window words that grew
// to pointer size, the active window of "/c:HWND", the old hook calls
// (whose next hook the program keeps as a procedure), and page locks.
#include <vector>

#include "win32/layer.h"

namespace {

struct Hook {
    int id;
    FARPROC proc;
    HHOOK handle;
};
std::vector<Hook> g_hooks;

}  // namespace

// A negative offset is one of the words Win32 made pointer-sized (the
// instance, the parent); it is returned whole, so no handle is cut.
LONG_PTR Win16GetWindowWord(HWND hwnd, int nIndex)
{
    if (nIndex < 0)
        return GetWindowLongPtrA(hwnd, nIndex);
    return GetWindowWord(hwnd, nIndex);
}

// Windows' "/c:HWND" names the window that owns the settings; otherwise the
// thread's own active window, as on Win32.
HWND Win16GetActiveWindow(void)
{
    HWND owner = win32::launch().owner;
    if (owner && IsWindow(owner))
        return owner;
    return GetActiveWindow();
}

// The hook is the thread's own, as a 16-bit task's was.  What the program
// keeps as "the next hook" is the hook's handle, which DefHookProc hands on.
FARPROC Win16SetWindowsHook(int idHook, FARPROC lpfn)
{
    HHOOK h = SetWindowsHookExA(idHook, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(lpfn)), nullptr,
                                GetCurrentThreadId());
    if (!h)
        return nullptr;
    g_hooks.push_back({idHook, lpfn, h});
    return reinterpret_cast<FARPROC>(h);
}

BOOL Win16UnhookWindowsHook(int idHook, FARPROC lpfn)
{
    for (auto it = g_hooks.begin(); it != g_hooks.end(); ++it) {
        if (it->id == idHook && it->proc == lpfn) {
            BOOL ok = UnhookWindowsHookEx(it->handle);
            g_hooks.erase(it);
            return ok;
        }
    }
    return FALSE;
}

LRESULT Win16DefHookProc(int nCode, WPARAM wParam, LPARAM lParam, FARPROC* lplpfnNextHook)
{
    HHOOK next = lplpfnNextHook ? reinterpret_cast<HHOOK>(*lplpfnNextHook) : nullptr;
    return CallNextHookEx(next, nCode, wParam, lParam);
}

// A page-locked block is never written to the page file: the prompt keeps
// passwords in one.  The count is 1 while locked, 0 when the lock failed.
UINT Win16GlobalPageLock(HGLOBAL hglb)
{
    void* p = GlobalLock(hglb);
    if (!p)
        return 0;
    BOOL ok = VirtualLock(p, GlobalSize(hglb));
    GlobalUnlock(hglb);
    return ok ? 1 : 0;
}

UINT Win16GlobalPageUnlock(HGLOBAL hglb)
{
    void* p = GlobalLock(hglb);
    if (!p)
        return 0;
    VirtualUnlock(p, GlobalSize(hglb));
    GlobalUnlock(hglb);
    return 0;
}
