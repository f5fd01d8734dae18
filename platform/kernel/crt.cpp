// The parts of the 16-bit compilers' C runtime whose results the program
// depends on.  rand() is their linear congruential generator, so a seed
// gives the same faces as it always did; time() reads the fixed clock when
// one is set, so runs can be repeated exactly.  abs() is the host C
// library's, which means the same.
#include <ctime>

#include "kernel/kernel_internal.h"

namespace {
uint32_t g_rand_state = 1;
}

extern "C" {

void srand(unsigned int seed) noexcept
{
    g_rand_state = seed;
}

int rand(void) noexcept
{
    g_rand_state = g_rand_state * 214013u + 2531011u;
    return static_cast<int>((g_rand_state >> 16) & 0x7FFF);
}

long time(long* timer) noexcept
{
    long now = kernel::fixed_clock();
    if (now < 0) {
        struct timespec ts { };
        clock_gettime(CLOCK_REALTIME, &ts);
        now = static_cast<long>(ts.tv_sec);
    }
    if (timer)
        *timer = now;
    return now;
}

}  // extern "C"
