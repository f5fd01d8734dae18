// Memory that holds secrets, and the global heap as the rest of the platform
// and its tests see it.
//
// Two operations serve every store of a secret (the global heap's page
// locks, the text of a password edit): locking pages in memory, so that
// they are never written to swap, and wiping, so that what they held does
// not outlive its use.
#pragma once
#include <cstddef>
#include <functional>

#include "windows.h"

namespace kernel {
// mlock of the pages that hold [p, p + bytes).  False when the system
// refuses (the process is past RLIMIT_MEMLOCK and may not lock more), which
// is no error to the caller: the memory works the same, it may only be paged
// out.
bool lock_pages(const void* p, std::size_t bytes);
void unlock_pages(const void* p, std::size_t bytes);
// Zeroes memory in a way the compiler keeps although nothing reads it again.
void wipe(void* p, std::size_t bytes);

// What GlobalFree shows a test of a block just before the heap wipes and
// releases it: its bytes as the program left them, and how often it was
// page-locked in its life.
struct GlobalRelease {
    HGLOBAL handle;
    const unsigned char* bytes;
    DWORD size;
    unsigned page_locks_taken;
};
void set_global_release_hook(std::function<void(const GlobalRelease&)> hook);  // empty: none

// The block's pages are locked in memory now: it is page-locked and mlock
// took every page it lies on.
bool global_pages_locked(HGLOBAL h);
}  // namespace kernel
