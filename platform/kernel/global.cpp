// The global heap.  On the 16-bit platform a global block is a segment of
// its own, reached through a selector, and a program hands its address to
// the platform in lParams as it does a local block's; so here the blocks
// come from the far arena, which lies below 2 GiB.  The far arena also holds
// the records that messages carry, so the global heap may take only a
// quarter of it: a program that fills the heap still gets its messages.
//
// A block never moves while it is locked or page-locked: GlobalLock hands
// out its real address.  GlobalReAlloc moves an unlocked block when it
// grows, wiping the old place.
//
// GlobalPageLock keeps a block in memory: it mlocks the pages the block
// lies on where the system allows it (RLIMIT_MEMLOCK), and counts either
// way, since a refused mlock changes nothing the program can see.  Blocks
// share the arena's pages, so each page counts the page-locked blocks on it
// and is unlocked when the last of them goes.
//
// Every block is wiped when it is freed, so what it held does not linger in
// the arena for the next block or a core dump to show.
//
// Handles are odd 16-bit values taken by the table policy of
// kernel/handles.h; local handles are even, so neither heap takes the
// other's handle for one of its own.
#include "kernel/global.h"

#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <new>

#include "kernel/far.h"
#include "kernel/handles.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"

namespace kernel {

bool lock_pages(const void* p, std::size_t bytes)
{
    if (!p || !bytes || should_fail(Fault::PageLock))
        return false;
    return mlock(p, bytes) == 0;
}

void unlock_pages(const void* p, std::size_t bytes)
{
    if (p && bytes)
        munlock(p, bytes);
}

void wipe(void* p, std::size_t bytes)
{
    if (p && bytes)
        explicit_bzero(p, bytes);
}

namespace {

constexpr std::size_t kHeapBytes = 1u << 20;  // a quarter of the far arena
constexpr uint16_t kMaxBlocks = 0x1FFF;       // as many as the platform had selectors for a task

enum class Kind : uint8_t {
    None,
    Block
};

struct Block {
    unsigned char* mem = nullptr;
    DWORD size = 0;
    UINT flags = 0;
    uint8_t locks = 0;  // GlobalLock count; moveable blocks only
    WORD page_locks = 0;
    unsigned page_locks_taken = 0;
    bool counted = false;   // its pages count it (it is page-locked)
    bool resident = false;  // every page of it is mlocked
};

struct PageLock {
    unsigned blocks = 0;  // page-locked blocks that lie on the page
    bool locked = false;  // mlock took it
};

struct Heap {
    HandleTable<Kind> table{1, kMaxBlocks};
    std::size_t used = 0;
    std::map<uintptr_t, PageLock> pages;
    std::function<void(const GlobalRelease&)> release_hook;
};

// Never destroyed: blocks that a program does not free stay its own until
// the process ends, also while other static objects go.
Heap& heap()
{
    static Heap* h = new Heap;
    return *h;
}

std::size_t footprint(DWORD bytes)
{
    return (static_cast<std::size_t>(bytes) + 15u) & ~static_cast<std::size_t>(15u);
}

HGLOBAL handle_of(uint16_t index)
{
    return static_cast<HGLOBAL>(index * 2u + 1u);
}

Block* find(HGLOBAL h)
{
    if (!(h & 1u))
        return nullptr;
    return static_cast<Block*>(heap().table.get(h / 2u, Kind::Block));
}

uintptr_t page_size()
{
    static const uintptr_t size = [] {
        long s = sysconf(_SC_PAGESIZE);
        return static_cast<uintptr_t>(s > 0 ? s : 4096);
    }();
    return size;
}

uintptr_t first_page(const Block& b)
{
    return reinterpret_cast<uintptr_t>(b.mem) & ~(page_size() - 1);
}
uintptr_t end_page(const Block& b)
{
    uintptr_t end = reinterpret_cast<uintptr_t>(b.mem) + b.size;
    return (end + page_size() - 1) & ~(page_size() - 1);
}

void unpin_pages(uintptr_t from, uintptr_t to)
{
    auto& pages = heap().pages;
    for (uintptr_t a = from; a < to; a += page_size()) {
        auto it = pages.find(a);
        if (it == pages.end())
            continue;
        if (--it->second.blocks == 0) {
            if (it->second.locked)
                unlock_pages(reinterpret_cast<void*>(a), page_size());
            pages.erase(it);
        }
    }
}

// Counts the block on each of its pages and locks those not locked yet.
// Returns whether every page is locked now.
bool pin(Block& b)
{
    auto& pages = heap().pages;
    const uintptr_t from = first_page(b), to = end_page(b);
    bool all = true;
    for (uintptr_t a = from; a < to; a += page_size()) {
        PageLock* l;
        try {
            l = &pages[a];
        } catch (const std::bad_alloc&) {
            // The pages counted so far are given back: the block is then not
            // counted anywhere, and no page stays locked for it.
            unpin_pages(from, a);
            return false;
        }
        ++l->blocks;
        if (!l->locked)
            l->locked = lock_pages(reinterpret_cast<void*>(a), page_size());
        all = all && l->locked;
    }
    b.counted = true;
    return all;
}

void unpin(Block& b)
{
    if (b.page_locks == 0)
        return;
    b.page_locks = 0;
    b.resident = false;
    if (b.counted)
        unpin_pages(first_page(b), end_page(b));
    b.counted = false;
}
}  // namespace

void set_global_release_hook(std::function<void(const GlobalRelease&)> hook)
{
    heap().release_hook = std::move(hook);
}

bool global_pages_locked(HGLOBAL h)
{
    Block* b = find(h);
    return b && b->page_locks && b->resident;
}
}  // namespace kernel

HGLOBAL WINAPI GlobalAlloc(UINT fuAlloc, DWORD cbAlloc)
{
    using namespace kernel;
    if (should_fail(Fault::GlobalAlloc))
        return 0;
    Heap& h = heap();
    // A block of no bytes is what the 16-bit heap gives as a discarded block;
    // this heap discards nothing, so it has none to give.
    if (cbAlloc == 0 || footprint(cbAlloc) > kHeapBytes - h.used)
        return 0;
    auto* b = new (std::nothrow) Block;
    if (!b)
        return 0;
    // The far arena zeroes every block, which covers GMEM_ZEROINIT.
    b->mem = static_cast<unsigned char*>(far_alloc(cbAlloc));
    uint16_t index = b->mem ? h.table.add(Kind::Block, b) : 0;
    if (!index) {
        far_free(b->mem);
        delete b;
        return 0;
    }
    b->size = cbAlloc;
    b->flags = fuAlloc;
    h.used += footprint(cbAlloc);
    return handle_of(index);
}

HGLOBAL WINAPI GlobalReAlloc(HGLOBAL hglb, DWORD cbNewSize, UINT fuAlloc)
{
    using namespace kernel;
    Block* b = find(hglb);
    if (!b)
        return 0;
    if (fuAlloc & GMEM_MODIFY) {
        // Only whether the block may be discarded changes, which this heap
        // records and never acts on.
        b->flags = static_cast<UINT>((b->flags & ~GMEM_DISCARDABLE) | (fuAlloc & GMEM_DISCARDABLE));
        return hglb;
    }
    if (cbNewSize == 0)
        return 0;  // that would discard the block
    Heap& h = heap();
    std::size_t others = h.used - footprint(b->size);
    if (footprint(cbNewSize) > kHeapBytes - others)
        return 0;
    if (cbNewSize <= b->size) {
        wipe(b->mem + cbNewSize, b->size - cbNewSize);
    } else {
        // A locked or page-locked block is where its holder thinks it is; a
        // fixed one moves only when the caller allows it.
        bool may_move = b->locks == 0 && b->page_locks == 0 && ((b->flags | fuAlloc) & GMEM_MOVEABLE);
        if (!may_move)
            return 0;
        auto* mem = static_cast<unsigned char*>(far_alloc(cbNewSize));
        if (!mem)
            return 0;
        std::memcpy(mem, b->mem, b->size);
        wipe(b->mem, b->size);
        far_free(b->mem);
        b->mem = mem;
    }
    h.used = others + footprint(cbNewSize);
    b->size = cbNewSize;
    return hglb;
}

void kernel::free_global_heap()
{
    for (unsigned i = 1; i <= kMaxBlocks; ++i) {
        const HGLOBAL h = static_cast<HGLOBAL>(i * 2u + 1u);
        if (Block* b = find(h)) {
            b->locks = 0;
            GlobalFree(h);
        }
    }
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hglb)
{
    using namespace kernel;
    Block* b = find(hglb);
    // A locked block cannot be freed; failure hands the handle back.
    if (!b || b->locks)
        return hglb;
    Heap& h = heap();
    if (h.release_hook)
        h.release_hook(GlobalRelease{hglb, b->mem, b->size, b->page_locks_taken});
    unpin(*b);
    wipe(b->mem, b->size);
    far_free(b->mem);
    h.used -= footprint(b->size);
    h.table.remove(hglb / 2u);
    delete b;
    return 0;
}

void* WINAPI GlobalLock(HGLOBAL hglb)
{
    kernel::Block* b = kernel::find(hglb);
    if (!b)
        return nullptr;
    // Fixed blocks are not counted: they never move anyway.
    if ((b->flags & GMEM_MOVEABLE) && b->locks < 0xFF)
        ++b->locks;
    return b->mem;
}

BOOL WINAPI GlobalUnlock(HGLOBAL hglb)
{
    kernel::Block* b = kernel::find(hglb);
    if (!b || !(b->flags & GMEM_MOVEABLE) || b->locks == 0)
        return FALSE;
    --b->locks;
    // TRUE while the block stays locked.
    return b->locks != 0;
}

DWORD WINAPI GlobalSize(HGLOBAL hglb)
{
    kernel::Block* b = kernel::find(hglb);
    return b ? b->size : 0;
}

UINT WINAPI GlobalFlags(HGLOBAL hglb)
{
    kernel::Block* b = kernel::find(hglb);
    if (!b)
        return 0;
    return static_cast<UINT>((b->locks & GMEM_LOCKCOUNT) | (b->flags & GMEM_DISCARDABLE));
}

WORD WINAPI GlobalPageLock(HGLOBAL hglb)
{
    kernel::Block* b = kernel::find(hglb);
    if (!b || b->page_locks == 0xFFFF)
        return 0;
    if (b->page_locks == 0)
        b->resident = kernel::pin(*b);
    ++b->page_locks;
    ++b->page_locks_taken;
    return b->page_locks;
}

WORD WINAPI GlobalPageUnlock(HGLOBAL hglb)
{
    kernel::Block* b = kernel::find(hglb);
    if (!b || b->page_locks == 0)
        return 0;
    if (b->page_locks == 1) {
        kernel::unpin(*b);
        return 0;
    }
    return --b->page_locks;
}
