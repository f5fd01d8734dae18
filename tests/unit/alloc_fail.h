// A test hook on the C++ allocations of the process: armed with n, the n-th
// allocation from then on throws std::bad_alloc, as it would when memory
// runs out.  The platform allocates through operator new; FreeType and the
// other C libraries below it allocate with malloc and are not counted.
#pragma once

namespace alloc_fail {
void arm(long n);  // the n-th allocation from now fails (n >= 1)
// Disarms; whether the armed allocation was reached and failed.
bool disarm();
long counted();  // allocations since the last arm
}  // namespace alloc_fail
