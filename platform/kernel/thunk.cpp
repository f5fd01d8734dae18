// Instance thunks.  On the 16-bit platform a thunk is a small piece of code
// that loads the instance's data segment and jumps to the procedure; here
// there is one data segment, so a thunk is a record in a fixed table that
// names its procedure.  The program hands the record's address to the
// platform as a FARPROC, and the platform calls through resolve_proc.
// A thunk is never called directly, so the record need not be code.
//
// Freed slots are reused last (the search starts behind the slot handed out
// most recently), so a stale thunk keeps resolving to nothing for as long as
// the table allows.
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"

namespace kernel {
namespace {

struct Thunk {
    FARPROC target;  // nullptr: the slot is free
    HINSTANCE instance;
};

constexpr int kThunks = 256;
Thunk g_thunks[kThunks];
int g_next = 0;

Thunk* as_thunk(FARPROC p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(&g_thunks[0]);
    if (a < base || a >= base + sizeof g_thunks || (a - base) % sizeof(Thunk) != 0)
        return nullptr;
    return &g_thunks[(a - base) / sizeof(Thunk)];
}

bool in_table(FARPROC p)
{
    auto a = reinterpret_cast<uintptr_t>(p);
    auto base = reinterpret_cast<uintptr_t>(&g_thunks[0]);
    return a >= base && a < base + sizeof g_thunks;
}
}  // namespace

void free_all_thunks()
{
    for (Thunk& t : g_thunks)
        t = Thunk{};
    g_next = 0;
}

FARPROC resolve_proc(FARPROC p)
{
    if (!in_table(p))
        return p;
    Thunk* t = as_thunk(p);
    return t ? t->target : nullptr;
}
}  // namespace kernel

FARPROC WINAPI MakeProcInstance(FARPROC lpProc, HINSTANCE hInstance)
{
    using namespace kernel;
    if (!lpProc || should_fail(Fault::MakeProcInstance))
        return nullptr;
    // A thunk of a thunk calls the same procedure.
    lpProc = resolve_proc(lpProc);
    if (!lpProc)
        return nullptr;
    for (int n = 0; n < kThunks; ++n) {
        int i = (g_next + n) % kThunks;
        if (!g_thunks[i].target) {
            g_thunks[i] = Thunk{lpProc, hInstance};
            g_next = (i + 1) % kThunks;
            return reinterpret_cast<FARPROC>(&g_thunks[i]);
        }
    }
    return nullptr;
}

void WINAPI FreeProcInstance(FARPROC lpProc)
{
    if (kernel::Thunk* t = kernel::as_thunk(lpProc))
        *t = kernel::Thunk{};
}
