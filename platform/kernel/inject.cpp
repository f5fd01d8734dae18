// The fault table.  A test arms a fault; the guarded operation asks
// should_fail() each time it runs and fails the one call the fault was
// armed for.
#include "kernel/inject.h"

namespace kernel {
namespace {
struct Armed {
    bool on = false;
    int skip = 0;
};
Armed g_faults[static_cast<int>(Fault::Count)];
}  // namespace

void inject_fault(Fault f, int skip)
{
    int i = static_cast<int>(f);
    if (i < 0 || i >= static_cast<int>(Fault::Count))
        return;
    g_faults[i].on = true;
    g_faults[i].skip = skip < 0 ? 0 : skip;
}

void clear_faults()
{
    for (Armed& a : g_faults)
        a = Armed{};
}

bool should_fail(Fault f)
{
    int i = static_cast<int>(f);
    if (i < 0 || i >= static_cast<int>(Fault::Count))
        return false;
    Armed& a = g_faults[i];
    if (!a.on)
        return false;
    if (a.skip > 0) {
        --a.skip;
        return false;
    }
    a.on = false;
    return true;
}
}  // namespace kernel
