// The local heap.  On the 16-bit platform it lives in the task's 64 KiB
// data segment, so all its blocks together, each with its small arena
// header, must fit in 64 KiB; a request that does not fit fails.
// Blocks come from the far arena because the program hands their
// addresses to the platform in lParams.
//
// Handles are even 16-bit values handed out in rotation, so a freed handle
// stays invalid for a long time instead of naming the next block at once.
#include <map>
#include <new>

#include "kernel/far.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"

namespace kernel {
namespace {

constexpr uint32_t kSegmentBytes = 0x10000;
constexpr uint32_t kBlockHeader = 4;

struct Block {
    void* mem;
    UINT size;
    UINT flags;
    uint16_t locks;
};

struct Heap {
    std::map<HLOCAL, Block> blocks;
    uint32_t used = 0;  // bytes of the segment taken, headers included
    uint16_t next = 0x0002;
};

Heap& heap()
{
    static Heap h;
    return h;
}

}  // namespace

void free_local_heap()
{
    Heap& h = heap();
    for (auto& [handle, b] : h.blocks)
        far_free(b.mem);
    h = Heap{};
}

namespace {

uint32_t footprint(UINT bytes)
{
    return kBlockHeader + ((bytes + 3u) & ~3u);
}

Block* find(HLOCAL h)
{
    auto& b = heap().blocks;
    auto it = b.find(h);
    return it == b.end() ? nullptr : &it->second;
}

HLOCAL fresh_handle(Heap& h)
{
    for (int tries = 0; tries < 0x8000; ++tries) {
        HLOCAL cand = h.next;
        h.next = static_cast<uint16_t>(h.next + 2);
        if (!h.next)
            h.next = 2;
        if (!h.blocks.count(cand))
            return cand;
    }
    return 0;
}
}  // namespace
}  // namespace kernel

HLOCAL WINAPI LocalAlloc(UINT fuAllocFlags, UINT fuBytes)
{
    using namespace kernel;
    if (should_fail(Fault::LocalAlloc))
        return 0;
    Heap& h = heap();
    if (h.used + footprint(fuBytes) > kSegmentBytes)
        return 0;
    HLOCAL handle = fresh_handle(h);
    if (!handle)
        return 0;
    // The far arena zeroes every block, which covers LMEM_ZEROINIT.
    void* mem = far_alloc(fuBytes ? fuBytes : 1);
    if (!mem)
        return 0;
    try {
        h.blocks.emplace(handle, Block{mem, fuBytes, fuAllocFlags, 0});
    } catch (const std::bad_alloc&) {
        far_free(mem);
        return 0;
    }
    h.used += footprint(fuBytes);
    return handle;
}

HLOCAL WINAPI LocalFree(HLOCAL hloc)
{
    using namespace kernel;
    Block* b = find(hloc);
    if (!b)
        return hloc;  // failure: the handle comes back
    far_free(b->mem);
    heap().used -= footprint(b->size);
    heap().blocks.erase(hloc);
    return 0;
}

void* WINAPI LocalLock(HLOCAL hloc)
{
    kernel::Block* b = kernel::find(hloc);
    if (!b)
        return nullptr;
    // Fixed blocks are not counted: they never move anyway.
    if ((b->flags & LMEM_MOVEABLE) && b->locks < 0xFF)
        ++b->locks;
    return b->mem;
}

BOOL WINAPI LocalUnlock(HLOCAL hloc)
{
    kernel::Block* b = kernel::find(hloc);
    if (!b || !(b->flags & LMEM_MOVEABLE) || b->locks == 0)
        return FALSE;
    --b->locks;
    // TRUE while the block stays locked.
    return b->locks != 0;
}

UINT WINAPI LocalSize(HLOCAL hloc)
{
    kernel::Block* b = kernel::find(hloc);
    return b ? b->size : 0;
}
