// The global heap: blocks and their handles, lock and page-lock counts,
// growing and shrinking, and the wiping and page locking that keep what a
// block held out of reach once it goes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kernel/far.h"
#include "kernel/global.h"
#include "kernel/inject.h"
#include "windows.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;  // its mlock does nothing, and freed memory is poisoned
#else
constexpr bool kSanitized = false;
#endif

// Kilobytes of this process that mlock holds in memory.
long locked_kb()
{
    std::ifstream in("/proc/self/status");
    // The number follows the six characters of "VmLck:"; stol skips the blanks before it and stops
    // at the unit after it.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmLck:", 0) == 0)
            return std::stol(line.substr(6));
    // No such line was found. A real count is never negative, so -1 cannot be taken for one.
    return -1;
}

// Whether mlock takes a page here: a limit above zero, or the privilege to
// pass it.  (The sanitizer's mlock says yes and does nothing.)
bool can_lock()
{
    // One byte is enough, since mlock works on whole pages. The munlock below undoes the probe, so
    // that it does not stay in the figure locked_kb reads.
    static char probe[1];
    if (mlock(probe, 1) != 0)
        return false;
    munlock(probe, 1);
    return true;
}

// Each call on a moveable block adds to its lock count, so a caller must unlock as often as it
// locks before GlobalFree will succeed. A fixed block keeps no count.
unsigned char* lock(HGLOBAL h)
{
    return static_cast<unsigned char*>(GlobalLock(h));
}

// The release hook and the injected faults outlive a single test, so they are cleared after each
// one, even when an ASSERT has ended the body early.
class GlobalHeap : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The hooks set below capture locals of the test body by reference. Left in place, one
        // would write to dead variables at the next GlobalFree.
        kernel::set_global_release_hook(nullptr);
        kernel::clear_faults();
    }
};

TEST_F(GlobalHeap, AllocateLockWriteUnlockFree)
{
    struct Case {
        const char* what;
        UINT flags;
        DWORD bytes;
        UINT lockCount;     // what GlobalFlags counts after two GlobalLock calls
        UINT flagsBesides;  // the rest of GlobalFlags
    };
    const Case cases[] = {
        {"fixed", GMEM_FIXED, 42, 0, 0},
        {"moveable", GMEM_MOVEABLE, 42, 2, 0},
        {"GHND", GHND, 100, 2, 0},
        {"GPTR", GPTR, 1, 0, 0},
        {"discardable", GMEM_MOVEABLE | GMEM_DISCARDABLE, 300, 2, GMEM_DISCARDABLE},
        {"a big one", GMEM_MOVEABLE, 200000, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGLOBAL h = GlobalAlloc(c.flags, c.bytes);
        ASSERT_NE(h, 0);
        EXPECT_EQ(h & 1, 1) << "global handles are odd";
        EXPECT_EQ(LocalLock(h), nullptr) << "a global handle is no local one";
        EXPECT_EQ(GlobalSize(h), c.bytes);
        EXPECT_EQ(GlobalFlags(h), c.flagsBesides);
        unsigned char* p = lock(h);
        ASSERT_NE(p, nullptr);
        EXPECT_NE(kernel::far_lparam(p), 0) << "a global block must fit an lParam";
        // Writing the full size shows that every byte is usable. It also leaves mostly nonzero
        // bytes behind, so a later case that got the same room unwiped would fail the zero check.
        for (DWORD i = 0; i < c.bytes; ++i) {
            ASSERT_EQ(p[i], 0) << "blocks start zeroed, at " << i;
            p[i] = static_cast<unsigned char>(i * 7 + 1);
        }
        // This is the second GlobalLock, which brings a moveable block's count to 2.
        EXPECT_EQ(lock(h), p) << "the block does not move";
        EXPECT_EQ(GlobalFlags(h), c.lockCount | c.flagsBesides);
        // GlobalUnlock returns true while a count remains. A moveable block goes 2 to 1 here
        // (true) and 1 to 0 on the next line (false); a fixed block has nothing to count down and
        // gives false both times.
        EXPECT_EQ(GlobalUnlock(h), c.lockCount == 2) << "still locked once";
        EXPECT_FALSE(GlobalUnlock(h));
        EXPECT_EQ(GlobalFlags(h), c.flagsBesides);
        EXPECT_EQ(GlobalFree(h), 0);
    }
}

// Whatever a stale, wrong or null handle is given to, the call fails as the
// platform fails it, and nothing else changes.
TEST_F(GlobalHeap, StaleAndForeignHandlesFail)
{
    HGLOBAL keep = GlobalAlloc(GHND, 16);
    HGLOBAL freed = GlobalAlloc(GHND, 16);
    HLOCAL local = LocalAlloc(LHND, 16);
    ASSERT_NE(keep, 0);
    ASSERT_NE(local, 0);
    ASSERT_EQ(GlobalFree(freed), 0);
    struct Case {
        const char* what;
        HGLOBAL h;
    };
    // 0x3FFD and 0xFFFF are odd, as global handles are, so their shape alone does not give them
    // away.
    const Case cases[] = {{"freed", freed}, {"null", 0}, {"a local handle", local}, {"never handed out", 0x3FFD},
                          {"out of range", 0xFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(GlobalLock(c.h), nullptr);
        EXPECT_FALSE(GlobalUnlock(c.h));
        EXPECT_EQ(GlobalSize(c.h), 0u);
        EXPECT_EQ(GlobalFlags(c.h), 0u);
        EXPECT_EQ(GlobalPageLock(c.h), 0);
        EXPECT_EQ(GlobalPageUnlock(c.h), 0);
        // Size and flags are ones a live block would accept, so only the handle can make this
        // fail.
        EXPECT_EQ(GlobalReAlloc(c.h, 32, GMEM_MOVEABLE), 0);
        EXPECT_EQ(GlobalFree(c.h), c.h) << "freeing fails and hands the handle back";
        EXPECT_FALSE(kernel::global_pages_locked(c.h));
    }
    EXPECT_EQ(GlobalSize(keep), 16u) << "the live block is untouched";
    // The local block still locks, so GlobalFree on its handle did not release it.
    EXPECT_NE(LocalLock(local), nullptr);
    EXPECT_EQ(GlobalFree(keep), 0);
}

TEST_F(GlobalHeap, ALockedBlockIsNotFreed)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 8);
    ASSERT_NE(GlobalLock(h), nullptr);
    // GlobalFree returns the handle on failure and 0 on success. The same call succeeds below once
    // the count is back at 0.
    EXPECT_EQ(GlobalFree(h), h);
    EXPECT_EQ(GlobalSize(h), 8u) << "still there";
    GlobalUnlock(h);
    EXPECT_EQ(GlobalFree(h), 0);
    HGLOBAL f = GlobalAlloc(GMEM_FIXED, 8);
    ASSERT_NE(GlobalLock(f), nullptr);
    EXPECT_EQ(GlobalFree(f), 0) << "a fixed block has no lock count to hold it";
}

TEST_F(GlobalHeap, PageLockCounts)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 42);
    ASSERT_NE(h, 0);
    struct Step {
        const char* what;
        bool lock;
        WORD count;
    };
    // The steps run in order on one block, each count following from the one before. "One too
    // many" stays at 0, and "again" must then give 1, which shows that the count did not drop
    // below zero.
    const Step steps[] = {
        {"first lock", true, 1},  {"second", true, 2},       {"third", true, 3},     {"unlock", false, 2},
        {"unlock", false, 1},     {"last unlock", false, 0}, {"one too many", false, 0}, {"again", true, 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.lock ? GlobalPageLock(h) : GlobalPageUnlock(h), s.count);
        // The count moves whether or not mlock works here, but the pages are reported locked only
        // if it does.
        EXPECT_EQ(kernel::global_pages_locked(h), s.count > 0 && can_lock());
        EXPECT_EQ(GlobalFlags(h), 0u) << "page locks are not GlobalLock's count";
    }
    // A page-locked block may be freed; its page lock goes with it.
    unsigned taken = 0;
    kernel::set_global_release_hook([&](const kernel::GlobalRelease& r) { taken = r.page_locks_taken; });
    EXPECT_EQ(GlobalFree(h), 0);
    // The hook is told of every page lock taken over the block's life, not of those still held:
    // three at the start plus "again" make 4, though the count stands at 1.
    EXPECT_EQ(taken, 4u);
}

// A refused mlock is no error: the count counts, the pages are only not
// held in memory.
TEST_F(GlobalHeap, ARefusedPageLockStillCounts)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 42);
    // The fault is used up by the first page lock, so the second call below runs without it.
    kernel::inject_fault(kernel::Fault::PageLock);
    EXPECT_EQ(GlobalPageLock(h), 1);
    EXPECT_FALSE(kernel::global_pages_locked(h));
    EXPECT_EQ(GlobalPageLock(h), 2);
    EXPECT_EQ(GlobalPageUnlock(h), 1);
    EXPECT_EQ(GlobalPageUnlock(h), 0);
    EXPECT_EQ(GlobalFree(h), 0);
}

// mlock takes the block's pages, and a page shared by two page-locked
// blocks stays locked until both are unlocked.
TEST_F(GlobalHeap, PageLockedBlocksAreHeldInMemory)
{
    if (!can_lock() || kSanitized)
        GTEST_SKIP() << "this process does not lock memory";
    // Other memory of the process may already be locked, so later readings are compared with this
    // one and not with zero.
    const long before = locked_kb();
    std::vector<HGLOBAL> blocks;
    HGLOBAL a = 0, b = 0;
    // Small blocks are taken until two in a row start on the same page. A pair may fall on either
    // side of a page boundary, hence the repeated tries, with 64 as the bound.
    for (int i = 0; i < 64 && !b; ++i) {
        HGLOBAL h = GlobalAlloc(GMEM_FIXED, 42);
        ASSERT_NE(h, 0);
        blocks.push_back(h);
        // The address divided by the page size numbers the page. The blocks are fixed, so this
        // GlobalLock leaves no count to undo.
        auto page = [](HGLOBAL x) { return reinterpret_cast<uintptr_t>(GlobalLock(x)) / sysconf(_SC_PAGESIZE); };
        if (blocks.size() > 1 && page(blocks[blocks.size() - 2]) == page(h)) {
            a = blocks[blocks.size() - 2];
            b = h;
        }
    }
    ASSERT_NE(b, 0) << "two blocks on one page";
    ASSERT_EQ(GlobalPageLock(a), 1);
    ASSERT_EQ(GlobalPageLock(b), 1);
    EXPECT_GT(locked_kb(), before);
    EXPECT_EQ(GlobalPageUnlock(a), 0);
    EXPECT_TRUE(kernel::global_pages_locked(b));
    EXPECT_GT(locked_kb(), before) << "b still holds the page";
    EXPECT_EQ(GlobalPageUnlock(b), 0);
    EXPECT_EQ(locked_kb(), before);
    for (HGLOBAL h : blocks)
        GlobalFree(h);
}

// The release hook sees what the program left in a block; once freed, the
// block's place in the arena holds zeros.
TEST_F(GlobalHeap, AFreedBlockIsWiped)
{
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 42);
    unsigned char* p = lock(h);
    std::memcpy(p, "the secret", 10);
    GlobalUnlock(h);
    std::string seen;
    // The hook runs inside GlobalFree, before the wipe, and copies the bytes out because they are
    // gone afterwards.
    kernel::set_global_release_hook([&](const kernel::GlobalRelease& r) {
        EXPECT_EQ(r.handle, h);
        EXPECT_EQ(r.size, 42u);
        seen.assign(reinterpret_cast<const char*>(r.bytes), 10);
    });
    ASSERT_EQ(GlobalFree(h), 0);
    EXPECT_EQ(seen, "the secret");
    if (!kSanitized) {  // the arena is static memory: readable, unless the sanitizer poisons it
        for (int i = 0; i < 42; ++i)
            ASSERT_EQ(p[i], 0) << "at " << i;
    }
}

TEST_F(GlobalHeap, ReAlloc)
{
    struct Case {
        const char* what;
        UINT flags;    // of the block
        bool locked;   // by GlobalLock
        bool paged;    // by GlobalPageLock
        DWORD to;
        UINT how;      // GlobalReAlloc's flags
        bool works;
    };
    // Shrinking works even under both kinds of lock, as the block can stay where it is. Growing
    // needs leave to move: either lock refuses it, and a fixed block needs GMEM_MOVEABLE in the
    // call.
    const Case cases[] = {
        {"shrink a moveable block", GMEM_MOVEABLE, false, false, 5, 0, true},
        {"shrink a locked one in place", GMEM_MOVEABLE, true, true, 5, 0, true},
        {"grow a moveable block", GMEM_MOVEABLE, false, false, 5000, 0, true},
        {"grow a locked one", GMEM_MOVEABLE, true, false, 5000, GMEM_MOVEABLE, false},
        {"grow a page-locked one", GMEM_MOVEABLE, false, true, 5000, GMEM_MOVEABLE, false},
        {"grow a fixed one", GMEM_FIXED, false, false, 5000, 0, false},
        {"grow a fixed one that may move", GMEM_FIXED, false, false, 5000, GMEM_MOVEABLE, true},
        {"to nothing", GMEM_MOVEABLE, false, false, 0, 0, false},
        {"beyond the heap", GMEM_MOVEABLE, false, false, 4u << 20, GMEM_MOVEABLE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HGLOBAL h = GlobalAlloc(c.flags, 16);
        std::memcpy(lock(h), "0123456789abcdef", 16);
        // The count goes back to 0 here, so that only the case's own settings decide whether the
        // block is locked.
        GlobalUnlock(h);
        if (c.locked)
            GlobalLock(h);
        if (c.paged)
            GlobalPageLock(h);
        // On success the handle stays the same, even where the block was allowed to move.
        EXPECT_EQ(GlobalReAlloc(h, c.to, c.how), c.works ? h : 0);
        DWORD size = c.works ? c.to : 16;
        EXPECT_EQ(GlobalSize(h), size);
        // Only the bytes that survive are compared: after a shrink to 5 that is "01234", after
        // growth or a refusal all 16.
        EXPECT_EQ(std::string(static_cast<char*>(GlobalLock(h)), std::min<DWORD>(size, 16)),
                  std::string("0123456789abcdef").substr(0, std::min<DWORD>(size, 16)))
            << "the contents stay";
        if (c.works && c.to > 16) {
            EXPECT_EQ(lock(h)[c.to - 1], 0) << "what is added is zeroed";
        }
        // The checks above locked the block again, and a locked block cannot be freed. The loop
        // drains the count: at 2, the first call returns true and the second reaches 0 and ends
        // it.
        while (GlobalUnlock(h)) {
        }
        GlobalPageUnlock(h);
        EXPECT_EQ(GlobalFree(h), 0);
    }
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 16);
    // With GMEM_MODIFY the size of 0 is ignored, whereas the "to nothing" case above fails without
    // it.
    EXPECT_EQ(GlobalReAlloc(h, 0, GMEM_MODIFY | GMEM_DISCARDABLE), h);
    EXPECT_EQ(GlobalFlags(h), static_cast<UINT>(GMEM_DISCARDABLE));
    EXPECT_EQ(GlobalSize(h), 16u) << "a change of flags keeps the size";
}

TEST_F(GlobalHeap, RequestsTheHeapCannotMeetFail)
{
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0), 0) << "no discarded blocks";
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 2u << 20), 0) << "beyond the heap";
    std::vector<HGLOBAL> all;
    // Ten blocks make 1,000,000 bytes; an eleventh would make 1,100,000, which is over a megabyte.
    // Large blocks left allocated by other tests in the same process would lower the count.
    for (HGLOBAL h; (h = GlobalAlloc(GMEM_FIXED, 100000)) != 0;)
        all.push_back(h);
    EXPECT_EQ(all.size(), 10u) << "a megabyte in all";
    EXPECT_NE(LocalAlloc(LPTR, 1000), 0) << "the arena keeps room for the rest";
    GlobalFree(all.back());
    all.back() = GlobalAlloc(GMEM_FIXED, 100000);
    EXPECT_NE(all.back(), 0) << "freed room is there again";
    for (HGLOBAL h : all)
        GlobalFree(h);
    kernel::inject_fault(kernel::Fault::GlobalAlloc);
    EXPECT_EQ(GlobalAlloc(GPTR, 1), 0);
    EXPECT_NE(GlobalAlloc(GPTR, 1), 0) << "a fault fails one call";
}

TEST_F(GlobalHeap, HandlesStayDistinctUnderChurn)
{
    // A fixed seed makes each run take the same steps, so a failure can be repeated.
    std::mt19937 rng(11);
    std::vector<std::pair<HGLOBAL, unsigned char>> live;
    for (int step = 0; step < 3000; ++step) {
        // About two steps in three allocate and one frees, so the live set grows by roughly one
        // block every three steps while room is still being reused.
        if (live.empty() || rng() % 3) {
            DWORD n = 1 + rng() % 200;
            HGLOBAL h = GlobalAlloc(rng() % 2 ? GMEM_MOVEABLE : GMEM_FIXED, n);
            ASSERT_NE(h, 0);
            for (auto& [other, tag] : live)
                ASSERT_NE(other, h);
            // Setting the low bit keeps the tag from being 0, so a block wiped or zeroed by
            // mistake cannot match it.
            auto tag = static_cast<unsigned char>(rng() | 1);
            std::memset(GlobalLock(h), tag, n);
            GlobalUnlock(h);
            live.emplace_back(h, tag);
        } else {
            std::size_t i = rng() % live.size();
            auto* p = lock(live[i].first);
            ASSERT_NE(p, nullptr);
            // Each byte must still hold the tag written at allocation; a neighbour's fill, or its
            // wipe on being freed, would show here if it ran over.
            for (DWORD k = 0; k < GlobalSize(live[i].first); ++k)
                ASSERT_EQ(p[k], live[i].second) << "block overwritten";
            GlobalUnlock(live[i].first);
            EXPECT_EQ(GlobalFree(live[i].first), 0);
            live.erase(live.begin() + static_cast<long>(i));
        }
    }
}
}  // namespace
