// The replaced operator new of the test binary (see alloc_fail.h).  The
// replacements allocate with malloc, so that the address and leak
// sanitizers still see every block.
#include "alloc_fail.h"

#include <cstdlib>
#include <new>

namespace {
long g_left = 0;  // allocations until the failing one; 0: none armed
long g_counted = 0;
bool g_fired = false;

// Where the failing allocation throws: a place for a debugger to stop.
__attribute__((noinline)) void fail_here()
{
    g_fired = true;
    asm volatile("");
}

void* allocate(std::size_t n)
{
    ++g_counted;
    if (g_left > 0 && --g_left == 0) {
        fail_here();
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(n ? n : 1))
        return p;
    throw std::bad_alloc();
}
}  // namespace

namespace alloc_fail {
void arm(long n)
{
    g_counted = 0;
    g_fired = false;
    g_left = n;
}

bool disarm()
{
    g_left = 0;
    return g_fired;
}

long counted()
{
    return g_counted;
}
}  // namespace alloc_fail

void* operator new(std::size_t n)
{
    return allocate(n);
}
void* operator new[](std::size_t n)
{
    return allocate(n);
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept
{
    try {
        return allocate(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}
