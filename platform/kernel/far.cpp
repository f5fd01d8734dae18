// The far arena.  Records whose address the platform hands over in a 32-bit
// lParam must lie below 2 GiB; the heap of a 64-bit process gives no such
// promise, but the executable's static data does because it is linked
// without PIE.  So those records come from one static array, managed by a
// first-fit allocator over sorted free spans that merge when they touch.
#include "kernel/far.h"

#include <cstring>
#include <map>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define FAR_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define FAR_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define FAR_POISON(p, n) ((void)(p), (void)(n))
#define FAR_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace kernel {
namespace {

constexpr std::size_t kArenaBytes = 4u << 20;
constexpr std::size_t kGrain = 16;  // alignment and size unit of every block

alignas(kGrain) unsigned char g_arena[kArenaBytes];

struct Arena {
    std::map<std::size_t, std::size_t> free_spans;  // offset -> bytes
    std::map<std::size_t, std::size_t> used;        // offset -> bytes (map: its nodes move to free_spans)
    Arena()
    {
        free_spans.emplace(0, kArenaBytes);
        FAR_POISON(g_arena, kArenaBytes);
    }
};

Arena& arena()
{
    static Arena a;
    return a;
}

// The span of `node` (a node of `used`, taken out of it) back among the
// free spans, joined to its neighbours; the node itself is the new free
// span when it joins none, so that giving back allocates nothing.
void give_back(Arena& a, std::map<std::size_t, std::size_t>::node_type node)
{
    const std::size_t off = node.key();
    std::size_t len = node.mapped();
    auto next = a.free_spans.lower_bound(off);
    if (next != a.free_spans.end() && off + len == next->first) {
        len += next->second;
        next = a.free_spans.erase(next);
    }
    if (next != a.free_spans.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == off) {
            prev->second += len;
            return;
        }
    }
    node.mapped() = len;
    a.free_spans.insert(std::move(node));
}
}  // namespace

void* far_alloc(std::size_t bytes)
{
    if (bytes > kArenaBytes)
        return nullptr;
    std::size_t len = bytes == 0 ? kGrain : (bytes + kGrain - 1) / kGrain * kGrain;
    try {
        Arena& a = arena();
        for (auto it = a.free_spans.begin(); it != a.free_spans.end(); ++it) {
            if (it->second < len)
                continue;
            std::size_t off = it->first;
            std::size_t rest = it->second - len;
            // Insert into `used` first: if that throws, the arena is unchanged.
            // What is left of the free span keeps its node, moved up past
            // the block: nothing is allocated once the block is used.
            a.used.emplace(off, len);
            if (rest) {
                auto node = a.free_spans.extract(it);
                node.key() = off + len;
                node.mapped() = rest;
                a.free_spans.insert(std::move(node));
            } else {
                a.free_spans.erase(it);
            }
            FAR_UNPOISON(g_arena + off, bytes ? bytes : 1);
            std::memset(g_arena + off, 0, bytes ? bytes : 1);
            return g_arena + off;
        }
    } catch (const std::bad_alloc&) {
    }
    return nullptr;
}

void far_free(void* p)
{
    auto* c = static_cast<unsigned char*>(p);
    if (!c || c < g_arena || c >= g_arena + kArenaBytes)
        return;
    Arena& a = arena();
    auto it = a.used.find(static_cast<std::size_t>(c - g_arena));
    if (it == a.used.end())
        return;  // not a block of ours, or freed already
    std::size_t off = it->first, len = it->second;
    auto node = a.used.extract(it);
    // What a block held goes with it: the arena carries text such as the
    // copy of a password field that GetWindowText reads through it.
    FAR_UNPOISON(g_arena + off, len);
    std::memset(g_arena + off, 0, len);
    FAR_POISON(g_arena + off, len);
    give_back(a, std::move(node));
}

LPARAM far_lparam(const void* p)
{
    auto v = reinterpret_cast<uintptr_t>(p);
    if (v >= 0x80000000u)
        return 0;
    return static_cast<LPARAM>(v);
}
}  // namespace kernel
