// Message-filter hooks.  A chain is a list with the most recently installed
// procedure at its head; SetWindowsHook returns the procedure that was the
// head before, which the new one calls through DefHookProc to pass a
// message on.  Hook procedures may be instance thunks.
//
// CallMsgFilter, which the platform's modal loops call for every message,
// runs the system-wide filters first and then the task's, handing them a
// copy of the message in the far arena.
#include <algorithm>

#include "kernel/far.h"
#include "kernel/kernel_internal.h"
#include "user/user_core.h"

namespace user {
namespace {
std::vector<FARPROC> g_msgfilter;  // head first
std::vector<FARPROC> g_sysmsgfilter;

std::vector<FARPROC>* chain(int id)
{
    switch (id) {
    case WH_MSGFILTER: return &g_msgfilter;
    case WH_SYSMSGFILTER: return &g_sysmsgfilter;
    default: return nullptr;
    }
}

LRESULT call_hook(FARPROC p, int code, WPARAM wp, LPARAM lp)
{
    auto proc = reinterpret_cast<HOOKPROC>(kernel::resolve_proc(p));
    return proc ? proc(code, wp, lp) : 0;
}

bool run_chain(const std::vector<FARPROC>& c, int code, LPARAM lp)
{
    if (c.empty())
        return false;
    return call_hook(c.front(), code, 0, lp) != 0;
}
}  // namespace

void hook_startup()
{
    g_msgfilter.clear();
    g_sysmsgfilter.clear();
}
}  // namespace user

using namespace user;

// Only the message filters exist on this platform: the other hook kinds
// (journal, keyboard, ...) are refused with a null result.
FARPROC WINAPI SetWindowsHook(int idHook, FARPROC lpfn)
{
    std::vector<FARPROC>* c = chain(idHook);
    if (!c || !lpfn)
        return nullptr;
    FARPROC next = c->empty() ? nullptr : c->front();
    c->insert(c->begin(), lpfn);
    return next;
}

BOOL WINAPI UnhookWindowsHook(int idHook, FARPROC lpfn)
{
    std::vector<FARPROC>* c = chain(idHook);
    if (!c)
        return FALSE;
    auto it = std::find(c->begin(), c->end(), lpfn);
    if (it == c->end())
        return FALSE;
    c->erase(it);
    return TRUE;
}

LRESULT WINAPI DefHookProc(int code, WPARAM wParam, LPARAM lParam, FARPROC* lplpfnNextHook)
{
    if (!lplpfnNextHook || !*lplpfnNextHook)
        return 0;
    FARPROC next = *lplpfnNextHook;
    // A procedure that has been unhooked is no longer called.
    if (std::find(g_msgfilter.begin(), g_msgfilter.end(), next) == g_msgfilter.end() &&
        std::find(g_sysmsgfilter.begin(), g_sysmsgfilter.end(), next) == g_sysmsgfilter.end())
        return 0;
    return call_hook(next, code, wParam, lParam);
}

BOOL WINAPI CallMsgFilter(MSG* lpmsg, int nCode)
{
    if (!lpmsg || (g_msgfilter.empty() && g_sysmsgfilter.empty()))
        return FALSE;
    kernel::FarBlock<MSG> copy;
    if (!copy.get())
        return FALSE;
    *copy.get() = *lpmsg;
    LPARAM lp = copy.lparam();
    bool handled = run_chain(g_sysmsgfilter, nCode, lp) || run_chain(g_msgfilter, nCode, lp);
    return handled ? TRUE : FALSE;
}
