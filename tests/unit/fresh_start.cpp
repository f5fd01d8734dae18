// Every test starts as a new process would: the program's variables as the
// process began, and the platform reset.  So the unit tests pass all in one
// process as well as one case per process.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "fresh_start.h"

extern "C" char __program_state_start[], __program_state_end[];

namespace {

// The bytes between the two symbols, byte by byte: under the address
// sanitizer the program's variables lie among red zones of its own, which
// a copy of the whole must not be stopped by (and memcpy would be).
__attribute__((no_sanitize("address"))) void copy_bytes(volatile char* to, const volatile char* from, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        to[i] = from[i];
}

std::vector<char>& initial_state()
{
    static std::vector<char> s;
    return s;
}

class FreshStart : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override
    {
        std::vector<char>& s = initial_state();
        s.resize(static_cast<std::size_t>(__program_state_end - __program_state_start));
        copy_bytes(s.data(), __program_state_start, s.size());
    }
    void OnTestStart(const ::testing::TestInfo&) override { fresh_start::reset(); }
};

const bool g_registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshStart);
    return true;
}();

}  // namespace

namespace fresh_start {
void reset_program()
{
    const std::vector<char>& s = initial_state();
    if (s.size() == static_cast<std::size_t>(__program_state_end - __program_state_start))
        copy_bytes(__program_state_start, s.data(), s.size());
}
}  // namespace fresh_start

#include "display/display.h"
#include "display/headless/headless.h"
#include "gdi/font.h"
#include "gdi/gdi_internal.h"
#include "gdi/scratch.h"
#include "gdi/shape_cache.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "record/record.h"
#include "program_support.h"
#include "user/user_internal.h"

namespace fresh_start {
void reset()
{
    user::shutdown();
    program_test::g_platformStarted = false;
    kernel::clear_faults();
    kernel::free_all_thunks();
    kernel::free_local_heap();
    kernel::free_global_heap();
    kernel::reread_fixed_clock();
    kernel::end_task();
    display::record_restart();
    srand(1);
    gdi::set_caching(true);
    gdi::kept_shapes().reset();
    gdi::reset_scratch();
    gdi::set_logical_dpi(96);
    gdi::init_screen(0, 0);
    display::stop();
    reset_program();
}
}  // namespace fresh_start
