// The kernel: the C runtime's generator, ANSI strings and wsprintf, the
// string table, instance thunks, the local heap, the far arena, failure
// injection, instance detection and the command line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "display/headless/headless.h"
#include "kernel/far.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "windows.h"

namespace {

// ---- rand / srand / time -------------------------------------------------

TEST(KernelCrt, RandFollowsTheSixteenBitCompilersGenerator)
{
    // With seed false srand is not called, so that case sees the generator as the process started
    // it. It must stay first in the table, before anything seeds or draws.
    struct Case {
        bool seed;
        unsigned value;
        std::vector<int> expect;
    };
    // The draws fit state = state * 214013 + 2531011 with bits 16 to 30 returned. From state 1
    // this gives 2745024, and 2745024 >> 16 is 41.
    const Case cases[] = {
        {false, 0, {41, 18467, 6334, 26500, 19169}},   // the initial state is 1
        {true, 1, {41, 18467, 6334, 26500, 19169}},
        {true, 12345, {7584, 19164, 25795}},
    };
    for (const Case& c : cases) {
        if (c.seed)
            srand(c.value);
        for (std::size_t i = 0; i < c.expect.size(); ++i)
            EXPECT_EQ(rand(), c.expect[i]) << "seed " << c.value << " draw " << i;
    }
}

TEST(KernelCrt, RandStaysInFifteenBitsAndReseedingRepeats)
{
    // A fixed seed makes the 50 tested seeds the same on each run, so a failure can be repeated.
    std::mt19937 seeds(20240601);
    for (int round = 0; round < 50; ++round) {
        unsigned s = seeds();
        srand(s);
        std::vector<int> first;
        for (int i = 0; i < 100; ++i) {
            int r = rand();
            ASSERT_GE(r, 0);
            ASSERT_LE(r, 0x7FFF);
            first.push_back(r);
        }
        srand(s);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(rand(), first[i]) << "seed " << s;
    }
}

TEST(KernelCrt, TimeReadsTheFixedClock)
{
    // The clock is taken from the environment, which makes the expected second exact. The variable
    // has to be set before the first call to time below.
    setenv("QUENDRIK_CLOCK", "1000000", 1);
    long out = 0;
    EXPECT_EQ(time(&out), 1000000);
    EXPECT_EQ(out, 1000000);
    // The out pointer is optional; the value is returned either way.
    EXPECT_EQ(time(nullptr), 1000000);
}

// ---- strings ---------------------------------------------------------------

TEST(KernelString, AnsiUpperAndLowerMapTheAnsiLetters)
{
    struct Case {
        unsigned char lower, upper;
    };
    // The pairs are not all 0x20 apart: 0x9A and 0x8A differ by 0x10, 0xFF and 0x9F by 0x60.
    // Flipping one bit would pass for the plain letters and fail here.
    const Case pairs[] = {
        {'a', 'A'}, {'m', 'M'}, {'z', 'Z'}, {0xE0, 0xC0}, {0xE9, 0xC9}, {0xF6, 0xD6},
        {0xF8, 0xD8}, {0xFE, 0xDE}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9E, 0x8E}, {0xFF, 0x9F},
    };
    for (const Case& c : pairs) {
        // The mapping works in place, so both directions get a buffer of their own.
        char up[] = {static_cast<char>(c.lower), 0};
        char low[] = {static_cast<char>(c.upper), 0};
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpper(up)[0]), c.upper) << std::hex << int(c.lower);
        EXPECT_EQ(static_cast<unsigned char>(AnsiLower(low)[0]), c.lower) << std::hex << int(c.upper);
    }
    // Characters without a partner in the set stay as they are.
    const unsigned char fixed[] = {0xDF, 0xB5, 0xF7, 0xD7, '0', '@', '[', '{', 0x80, 0xA0, 0xAA};
    // Some of these sit where a letter's partner would be: 0xD7 and 0xF7 are 0x20 apart among the
    // letters and still must not be turned into each other. '@', '[' and '{' guard the ends of the
    // ASCII ranges.
    for (unsigned char c : fixed) {
        char a[] = {static_cast<char>(c), 0}, b[] = {static_cast<char>(c), 0};
        EXPECT_EQ(static_cast<unsigned char>(AnsiUpper(a)[0]), c) << std::hex << int(c);
        EXPECT_EQ(static_cast<unsigned char>(AnsiLower(b)[0]), c) << std::hex << int(c);
    }
}

TEST(KernelString, CaseMappingIsConsistentOverAllBytes)
{
    // Starts at 1, because byte 0 would make an empty string with nothing to map.
    for (int i = 1; i < 256; ++i) {
        auto c = static_cast<char>(i);
        char up[] = {c, 0}, low[] = {c, 0};
        AnsiUpper(up);
        AnsiLower(low);
        // Upper-casing is idempotent and undone by lower-casing for the letters.
        char again[] = {up[0], 0};
        EXPECT_EQ(AnsiUpper(again)[0], up[0]) << i;
        // A character counts as upper case exactly when lower-casing changes it. This ties the
        // IsChar functions to the mapping, so that the two cannot drift apart.
        EXPECT_EQ(IsCharUpper(c) != 0, low[0] != c) << i;
        // The way back is asked of upper-case letters alone; for other characters low[0] equals c
        // and there is nothing to undo.
        if (IsCharUpper(c)) {
            char back[] = {low[0], 0};
            EXPECT_EQ(AnsiUpper(back)[0], c) << i;
            EXPECT_TRUE(IsCharLower(low[0])) << i;
        }
        if (IsCharUpper(c) || IsCharLower(c)) {
            EXPECT_TRUE(IsCharAlpha(c)) << i;
        }
        // Below 0x80 the C library's isalpha serves as an independent reference. Above it the two
        // may differ, so no comparison is made there.
        if (i < 0x80) {
            EXPECT_EQ(IsCharAlpha(c) != 0, std::isalpha(i) != 0) << i;
        }
    }
}

TEST(KernelString, AnsiUpperOfACharacterInAPointer)
{
    // A pointer value as small as a character code is taken as the character itself and must not
    // be read through. The result comes back the same way: 'q' goes in as 0x71 and 'Q' returns as
    // 0x51.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiUpper(reinterpret_cast<LPSTR>(uintptr_t{'q'}))), uintptr_t{'Q'});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiUpper(reinterpret_cast<LPSTR>(uintptr_t{0xE4}))), uintptr_t{0xC4});
    EXPECT_EQ(reinterpret_cast<uintptr_t>(AnsiLower(reinterpret_cast<LPSTR>(uintptr_t{'Q'}))), uintptr_t{'q'});
    char s[] = "mixed Case \xE9t\xE9";
    // With a real string the buffer is changed in place and the same pointer returned.
    EXPECT_EQ(AnsiUpper(s), s);
    EXPECT_STREQ(s, "MIXED CASE \xC9T\xC9");
}

TEST(KernelString, ComparisonsTable)
{
    // The two expectations are kept apart because a pair may differ by case alone: "/s" against
    // "/S" is 1 for lstrcmp, as 0x73 is above 0x53, and 0 for lstrcmpi.
    struct Case {
        const char* a;
        const char* b;
        int cmp;     // sign of lstrcmp
        int cmpi;    // sign of lstrcmpi
    };
    // The literals with 0xDF are split before the "e", since a hex escape would otherwise take the
    // letter as another digit.
    const Case cases[] = {
        {"", "", 0, 0},
        {"/s", "/S", 1, 0},
        {"s", "s", 0, 0},
        {"/s ", "/s", 1, 1},
        {"/s", "/s ", -1, -1},
        {"abc", "abd", -1, -1},
        {"ABC", "abd", -1, -1},
        {"\xE9t\xE9", "\xC9T\xC9", 1, 0},
        {"\xFF", "\x9F", 1, 0},
        {"stra\xDF" "e", "STRA\xDF" "E", 1, 0},
        {"a", "", 1, 1},
        {"\x80", "a", 1, 1},    // bytes compare unsigned
    };
    // Reduces a result to -1, 0 or 1, so the tests rely on the sign and not on the size of the
    // difference.
    auto sign = [](int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(lstrcmp(c.a, c.b)), c.cmp) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(sign(lstrcmpi(c.a, c.b)), c.cmpi) << '"' << c.a << "\" vs \"" << c.b << '"';
        // Swapping the arguments must flip the sign, which catches a comparison that handles just
        // one of the strings correctly.
        EXPECT_EQ(sign(lstrcmpi(c.b, c.a)), -c.cmpi);
    }
}

TEST(KernelString, CopyConcatenateAndLength)
{
    char buf[32] = "abc";
    EXPECT_EQ(lstrlen(buf), 3);
    // Both functions return their destination. The copy of "xy" over "abcde" must also end the
    // string after two characters.
    EXPECT_EQ(lstrcat(buf, "de"), buf);
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(lstrcpy(buf, "xy"), buf);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(lstrlen(""), 0);
    // Null is an accepted argument: the length is 0, and copying to null or appending null returns
    // null instead of crashing.
    EXPECT_EQ(lstrlen(nullptr), 0);
    EXPECT_EQ(lstrcpy(nullptr, "x"), nullptr);
    EXPECT_EQ(lstrcat(buf, nullptr), nullptr);
}

// One row of the number table. Both values are passed on each call, and a format that uses fewer
// ignores the rest.
struct Fmt2 {
    const char* fmt;
    int a, b;
    const char* expect;
};

TEST(KernelString, WsprintfNumbersTable)
{
    // Without the l prefix a value is cut to 16 bits: 40000 becomes 40000 - 65536 = -25536, and
    // 0x12345 prints as 2345. Zero padding counts the sign, so -42 in width 5 gives -0042, and a
    // minus flag overrides the zero flag.
    const Fmt2 cases[] = {
        {"%d", 42, 0, "42"},
        {"%d", -7, 0, "-7"},
        {"%d", 40000, 0, "-25536"},       // int is 16 bits wide
        {"%u", -1, 0, "65535"},
        {"%u", 32768, 0, "32768"},
        {"%i", -32768, 0, "-32768"},
        {"%x", 0xBEEF, 0, "beef"},
        {"%X", 0xBEEF, 0, "BEEF"},
        {"%x", 0x12345, 0, "2345"},
        {"%ld", -100000, 0, "-100000"},
        {"%lu", -1, 0, "4294967295"},
        {"%lx", 0x12345678, 0, "12345678"},
        {"%lX", -1, 0, "FFFFFFFF"},
        {"%5d|", 42, 0, "   42|"},
        {"%-5d|", 42, 0, "42   |"},
        {"%05d", 42, 0, "00042"},
        {"%05d", -42, 0, "-0042"},
        {"%-05d|", 42, 0, "42   |"},
        {"%04x", 0xA, 0, "000a"},
        {"%#x", 0xA, 0, "0xa"},
        {"%.3d", 7, 0, "007"},
        {"%1d", 12345, 0, "12345"},
        {"%d,%d", 1, 2, "1,2"},
        {"%c%c", 'o', 'k', "ok"},
        {"%3c|", 'x', 0, "  x|"},
        {"100%%", 0, 0, "100%"},
        {"%q", 0, 0, "q"},                // no type: the character is copied
        {"end %", 0, 0, "end "},
        {"", 0, 0, ""},
    };
    for (const Fmt2& c : cases) {
        char buf[64];
        // Filling with '#' makes a missing terminator visible, as the comparison would run on into
        // the filler.
        std::memset(buf, '#', sizeof buf);
        int n = wsprintf(buf, c.fmt, c.a, c.b);
        EXPECT_STREQ(buf, c.expect) << "format \"" << c.fmt << '"';
        // The return value counts the characters written without the terminator.
        EXPECT_EQ(n, static_cast<int>(std::strlen(c.expect))) << "format \"" << c.fmt << '"';
    }
}

TEST(KernelString, WsprintfStringsTable)
{
    struct Case {
        const char* fmt;
        const char* s;
        const char* expect;
    };
    // Precision cuts the string before width pads it: "%5.2s" takes "ab" from "abc" and puts three
    // blanks in front. The zero flag pads a string with blanks, not with zeros.
    const Case cases[] = {
        {"%s", "abc", "abc"},
        {"[%6s]", "abc", "[   abc]"},
        {"[%-6s]", "abc", "[abc   ]"},
        {"[%06s]", "abc", "[   abc]"},
        {"[%.2s]", "abc", "[ab]"},
        {"[%5.2s]", "abc", "[   ab]"},
        {"%s!", "", "!"},
        {"%s", "\xE9t\xE9", "\xE9t\xE9"},
    };
    for (const Case& c : cases) {
        char buf[64];
        EXPECT_EQ(wsprintf(buf, c.fmt, c.s), static_cast<int>(std::strlen(c.expect)));
        EXPECT_STREQ(buf, c.expect) << "format \"" << c.fmt << '"';
    }
    char buf[64];
    // A pointer and a number in one call show that each argument is fetched by the type its
    // conversion names.
    wsprintf(buf, "%s=%u", "Speed", 50);
    EXPECT_STREQ(buf, "Speed=50");
}

TEST(KernelString, WsprintfStopsAtItsOutputLimit)
{
    std::string big(3000, 'x');
    // The buffer is larger than the output limit but 3004 characters would also fit in it, so the
    // cut at 1023 must come from wsprintf itself and not from the memory at hand.
    std::vector<char> buf(4096, '#');
    int n = wsprintf(buf.data(), "%s%s", big.c_str(), "tail");
    EXPECT_EQ(n, 1023);
    EXPECT_EQ(std::strlen(buf.data()), 1023u);
    EXPECT_EQ(buf[1024], '#');    // nothing written behind the terminator
}

// ---- the string table ------------------------------------------------------

struct Text {
    UINT id;
    const char* text;
};
// The expected texts, in order of their ids. LoadStringGivesEveryTextOfTheTable takes element 8 to
// be id 1008, so an entry inserted before that one shifts it.
const Text kStrings[] = {
    {1000, "PWProtected"},
    {1001, "control.ini"},
    {1002, "ScreenSaver"},
    {1003, "Password"},
    {1004, "The values for New Password and Retype New Password do not match.\n\nTry again."},
    {1005, "Change Password"},
    {1006, "The value for Old Password is not correct.\n\nCheck your screen-saver password, and then try again."},
    {1007, "VavidoRevad.Ovirizud"},
    {1008, "Not enough memory to start Help.\n\nQuit one or more applications to increase available memory, and then "
           "try again."},
    {1009, "control.hlp"},
};

TEST(KernelResource, LoadStringGivesEveryTextOfTheTable)
{
    for (const Text& t : kStrings) {
        char buf[256];
        std::memset(buf, '#', sizeof buf);
        int n = LoadString(kernel::task_instance(), t.id, buf, sizeof buf);
        EXPECT_EQ(n, static_cast<int>(std::strlen(t.text))) << t.id;
        EXPECT_STREQ(buf, t.text) << t.id;
    }
    // Confirms the length that the truncation test expects for id 1008.
    EXPECT_EQ(std::strlen(kStrings[8].text), 113u);
}

TEST(KernelResource, LoadStringTruncatesToTheBuffer)
{
    struct Case {
        UINT id;
        int size;
        int expect_len;
    };
    // The size includes the terminator: "control.ini" has 11 characters, so 12 bytes hold it
    // whole, 11 bytes give 10 characters, and 1 byte holds nothing but the terminator.
    const Case cases[] = {
        {1001, 13, 11}, {1001, 12, 11}, {1001, 11, 10}, {1001, 2, 1}, {1001, 1, 0},
        {1007, 40, 20}, {1007, 5, 4},   {1008, 255, 113}, {1008, 100, 99},
    };
    for (const Case& c : cases) {
        // The full text is looked up by id, so that the cut result can be compared with its first
        // expect_len characters.
        std::string full;
        for (const Text& t : kStrings)
            if (t.id == c.id)
                full = t.text;
        // Eight spare bytes behind the size passed on keep a write past the end inside the vector,
        // where the check of buf[c.size] finds it.
        std::vector<char> buf(c.size + 8, '#');
        int n = LoadString(kernel::task_instance(), c.id, buf.data(), c.size);
        EXPECT_EQ(n, c.expect_len) << c.id << " in " << c.size;
        EXPECT_EQ(std::string(buf.data()), full.substr(0, c.expect_len)) << c.id << " in " << c.size;
        EXPECT_EQ(buf[c.size], '#') << "wrote past the buffer";
    }
}

TEST(KernelResource, LoadStringFailsForMissingEntriesAndForeignInstances)
{
    struct Case {
        HINSTANCE inst;
        UINT id;
    };
    // Strings are stored in blocks of sixteen ids. 999 and 1000 both lie in 992 to 1007, while
    // 1010 shares the block 1008 to 1023 with 1008 and 1009. The misses therefore cover an empty
    // slot below the texts, one behind them, and an absent block.
    const Case cases[] = {
        {kernel::task_instance(), 999},     // same block as 1000, no such text
        {kernel::task_instance(), 1010},    // same block, empty slot
        {kernel::task_instance(), 5},       // no such block
        {0, 1000},
        {0x1234, 1000},
    };
    for (const Case& c : cases) {
        // The buffer starts with text because a failed load has to empty it, so a caller that
        // ignores the return value does not see old contents.
        char buf[16] = "unchanged";
        EXPECT_EQ(LoadString(c.inst, c.id, buf, sizeof buf), 0) << c.id;
        EXPECT_STREQ(buf, "") << c.id;
    }
    char buf[4] = "abc";
    // With size 0 there is no room even for a terminator, so the buffer has to stay untouched,
    // unlike in the failures above.
    EXPECT_EQ(LoadString(kernel::task_instance(), 1000, buf, 0), 0);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(LoadString(kernel::task_instance(), 1000, nullptr, 10), 0);
    // The module handle names the same module as the instance.
    EXPECT_EQ(LoadString(kernel::task_module(), 1003, buf, sizeof buf), 3);
}

TEST(KernelResource, FindResourceByNumberNameAndHashForm)
{
    kernel::ResourceData a, b;
    ASSERT_TRUE(kernel::find_resource(kernel::task_instance(), RT_GROUP_ICON, MAKEINTRESOURCE(100), a));
    ASSERT_TRUE(kernel::find_resource(kernel::task_instance(), RT_GROUP_ICON, "#100", b));
    // Equal pointers show that both spellings reach the same stored bytes, not two copies.
    EXPECT_EQ(a.data, b.data);
    EXPECT_EQ(a.size, 6u + 14u);     // one image in the group
    EXPECT_FALSE(kernel::find_resource(kernel::task_instance(), RT_GROUP_ICON, MAKEINTRESOURCE(101), a));
    EXPECT_FALSE(kernel::find_resource(kernel::task_instance(), RT_GROUP_ICON, "NOSUCHICON", a));
    // The type is part of the key: number 100 exists as an icon group and must not be found as raw
    // data.
    EXPECT_FALSE(kernel::find_resource(kernel::task_instance(), RT_RCDATA, MAKEINTRESOURCE(100), a));
    EXPECT_FALSE(kernel::find_resource(0, RT_GROUP_ICON, MAKEINTRESOURCE(100), a));
}

// ---- instance thunks -------------------------------------------------------

int g_called = 0;
// The two procedures leave different marks in g_called, which tells them apart when one is called
// through a resolved pointer.
void target_a() { g_called = 1; }
void target_b() { g_called = 2; }

TEST(KernelThunk, ResolvesLiveThunksOnly)
{
    // A thunk is an address of its own that stands for a procedure. It is not called directly
    // here: resolve_proc turns it back into the target first.
    FARPROC a = MakeProcInstance(target_a, kernel::task_instance());
    FARPROC b = MakeProcInstance(target_b, kernel::task_instance());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_NE(a, &target_a);
    EXPECT_EQ(kernel::resolve_proc(a), &target_a);
    EXPECT_EQ(kernel::resolve_proc(b), &target_b);
    // A procedure that is no thunk is called as it is.
    EXPECT_EQ(kernel::resolve_proc(&target_b), &target_b);
    EXPECT_EQ(kernel::resolve_proc(nullptr), nullptr);
    // A thunk's address fits an lParam.
    EXPECT_NE(kernel::far_lparam(reinterpret_cast<const void*>(a)), 0);
    // Calls what was resolved, so the result is shown to be usable as a procedure and not merely
    // equal as a pointer.
    kernel::resolve_proc(a)();
    EXPECT_EQ(g_called, 1);

    FreeProcInstance(a);
    // A freed thunk resolves to null and not to itself, although an ordinary procedure is handed
    // back unchanged. The resolver therefore has to know which addresses belong to its thunks,
    // live or not.
    EXPECT_EQ(kernel::resolve_proc(a), nullptr);
    EXPECT_EQ(kernel::resolve_proc(b), &target_b);
    FreeProcInstance(a);    // twice: harmless
    // Freeing a plain procedure must be ignored. The check of b afterwards shows that neither odd
    // call disturbed another entry.
    FreeProcInstance(reinterpret_cast<FARPROC>(&target_a));
    EXPECT_EQ(kernel::resolve_proc(b), &target_b);
    // A pointer into the middle of a thunk is no thunk.
    auto mid = reinterpret_cast<FARPROC>(reinterpret_cast<uintptr_t>(b) + 1);
    // Exactly the start of a thunk counts. An address one byte further belongs to the table but to
    // no entry, so it gives null instead of being passed through as a procedure.
    EXPECT_EQ(kernel::resolve_proc(mid), nullptr);
    // A thunk of a thunk reaches the procedure.
    FARPROC bb = MakeProcInstance(b, kernel::task_instance());
    // Resolving ends at target_b and not at the thunk b, so a caller need not resolve twice.
    EXPECT_EQ(kernel::resolve_proc(bb), &target_b);
}

TEST(KernelThunk, FreedThunksAreNotHandedOutAgainAtOnce)
{
    FARPROC a = MakeProcInstance(target_a, kernel::task_instance());
    FreeProcInstance(a);
    FARPROC b = MakeProcInstance(target_b, kernel::task_instance());
    // If the slot were reused at once, the stale pointer a would quietly lead to target_b. Holding
    // the slot back lets it resolve to null instead.
    EXPECT_NE(a, b);
    EXPECT_EQ(kernel::resolve_proc(a), nullptr);
}

TEST(KernelThunk, FailsUnderInjectionAndWhenTheTableIsFull)
{
    // The skip count 1 lets one call through and fails the second; the third succeeds again
    // because the fault is used up.
    kernel::inject_fault(kernel::Fault::MakeProcInstance, 1);
    FARPROC first = MakeProcInstance(target_a, kernel::task_instance());
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(MakeProcInstance(target_a, kernel::task_instance()), nullptr);
    EXPECT_NE(MakeProcInstance(target_a, kernel::task_instance()), nullptr);
    EXPECT_EQ(MakeProcInstance(nullptr, kernel::task_instance()), nullptr);

    std::vector<FARPROC> all;
    // Allocates until the table refuses. The loop ends because the table is finite, and the bounds
    // below keep its size between 64 and 99999.
    for (FARPROC p; (p = MakeProcInstance(target_b, kernel::task_instance())) != nullptr;)
        all.push_back(p);
    EXPECT_GE(all.size(), 64u);
    EXPECT_LT(all.size(), 100000u);
    // With the table full, the entry just freed is the one place left. It must be handed out again
    // here, although a freed thunk is otherwise held back for a while.
    FreeProcInstance(all[all.size() / 2]);
    FARPROC again = MakeProcInstance(target_a, kernel::task_instance());
    EXPECT_EQ(again, all[all.size() / 2]);
    EXPECT_EQ(kernel::resolve_proc(again), &target_a);
}

// ---- the local heap --------------------------------------------------------

TEST(KernelLocal, AllocateLockWriteUnlockFree)
{
    struct Case {
        UINT flags, bytes;
    };
    // The last case asks for 0 bytes and still expects a valid handle, a pointer that can be
    // locked, and size 0.
    const Case cases[] = {{LMEM_FIXED, 21}, {LMEM_MOVEABLE, 21}, {LHND, 100}, {LPTR, 1}, {LMEM_MOVEABLE, 0}};
    for (const Case& c : cases) {
        HLOCAL h = LocalAlloc(c.flags, c.bytes);
        ASSERT_NE(h, 0) << c.flags << "/" << c.bytes;
        // The size is the one asked for: 21 stays 21 and is not rounded up to some unit of the
        // heap.
        EXPECT_EQ(LocalSize(h), c.bytes);
        auto* p = static_cast<unsigned char*>(LocalLock(h));
        ASSERT_NE(p, nullptr);
        EXPECT_NE(kernel::far_lparam(p), 0) << "a local block must fit an lParam";
        for (UINT i = 0; i < c.bytes; ++i) {
            EXPECT_EQ(p[i], 0) << "blocks start zeroed";
            // Written after the byte was seen to be zero, so that the whole length is proved
            // usable.
            p[i] = static_cast<unsigned char>(i);
        }
        EXPECT_EQ(LocalLock(h), p) << "the block does not move";
        // Two unlocks answer the two locks above, leaving the count at zero before the block is
        // freed.
        LocalUnlock(h);
        LocalUnlock(h);
        // LocalFree returns 0 on success and the handle itself on failure, the opposite of a usual
        // success flag.
        EXPECT_EQ(LocalFree(h), 0);
        EXPECT_EQ(LocalLock(h), nullptr) << "a freed handle is stale";
        EXPECT_EQ(LocalSize(h), 0);
        EXPECT_EQ(LocalFree(h), h) << "freeing twice fails";
    }
}

TEST(KernelLocal, LockCountOfMoveableBlocks)
{
    HLOCAL h = LocalAlloc(LMEM_MOVEABLE, 8);
    ASSERT_NE(h, 0);
    // LocalUnlock tells whether the block is still locked, not whether the call worked. After two
    // locks the first unlock leaves a count of 1 and gives true, the second reaches 0 and gives
    // false.
    EXPECT_FALSE(LocalUnlock(h)) << "not locked";
    LocalLock(h);
    LocalLock(h);
    EXPECT_TRUE(LocalUnlock(h)) << "still locked once";
    EXPECT_FALSE(LocalUnlock(h));
    HLOCAL f = LocalAlloc(LMEM_FIXED, 8);
    LocalLock(f);
    EXPECT_FALSE(LocalUnlock(f)) << "fixed blocks are never counted";
    EXPECT_EQ(LocalLock(0), nullptr);
    // An unknown handle gives false as well, so false alone does not tell it from a block that is
    // no longer locked.
    EXPECT_FALSE(LocalUnlock(0x7777));
}

TEST(KernelLocal, TheHeapHoldsAtMostOneSegment)
{
    // One request for 65535 bytes must fail even on its own, as some of the segment is not
    // available to blocks.
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 0xFFFF), 0);
    HLOCAL a = LocalAlloc(LMEM_FIXED, 30000);
    HLOCAL b = LocalAlloc(LMEM_FIXED, 30000);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    // The two blocks use 60000 bytes. Another 6000 would make 66000, more than the 65536 of a
    // segment, while 1000 still fits.
    EXPECT_EQ(LocalAlloc(LMEM_FIXED, 6000), 0);
    EXPECT_NE(LocalAlloc(LMEM_FIXED, 1000), 0);
    LocalFree(a);
    // The same request that failed above succeeds once 30000 bytes are given back, so freed space
    // is really counted as free.
    EXPECT_NE(LocalAlloc(LMEM_FIXED, 6000), 0);
}

TEST(KernelLocal, HandlesStayDistinctUnderChurn)
{
    std::mt19937 rng(7);
    // Pairs a handle with the byte its block was filled with. The tag is what later shows whether
    // a neighbour wrote into it.
    std::vector<std::pair<HLOCAL, unsigned char>> live;
    for (int step = 0; step < 2000; ++step) {
        // Two steps in three allocate, so the number of live blocks grows by about a third of the
        // steps: some 670 blocks of 32 bytes on average, around 22000 bytes and well inside one
        // segment.
        if (live.empty() || rng() % 3) {
            UINT n = 1 + rng() % 64;
            HLOCAL h = LocalAlloc(rng() % 2 ? LMEM_MOVEABLE : LMEM_FIXED, n);
            ASSERT_NE(h, 0);
            for (auto& [other, tag] : live)
                ASSERT_NE(other, h);
            auto tag = static_cast<unsigned char>(rng());
            std::memset(LocalLock(h), tag, n);
            LocalUnlock(h);
            live.emplace_back(h, tag);
        } else {
            std::size_t i = rng() % live.size();
            auto* p = static_cast<unsigned char*>(LocalLock(live[i].first));
            ASSERT_NE(p, nullptr);
            // Reads the whole block back before it is freed. One wrong byte means that another
            // block overlaps it or that the heap wrote its own data there.
            for (UINT k = 0; k < LocalSize(live[i].first); ++k)
                ASSERT_EQ(p[k], live[i].second) << "block overwritten";
            EXPECT_EQ(LocalFree(live[i].first), 0);
            live.erase(live.begin() + static_cast<long>(i));
        }
    }
}

TEST(KernelLocal, FailsUnderInjection)
{
    // Without a skip count the next call fails. The request is a small one that succeeds right
    // afterwards, so the failure is due to the injection.
    kernel::inject_fault(kernel::Fault::LocalAlloc);
    EXPECT_EQ(LocalAlloc(LPTR, 21), 0);
    EXPECT_NE(LocalAlloc(LPTR, 21), 0) << "a fault fails one call";
}

// ---- far arena and fault table --------------------------------------------

TEST(KernelFar, BlocksAreZeroedDistinctAndBelowTwoGigabytes)
{
    std::mt19937 rng(99);
    // A live allocation with its length and fill byte. The arena is not asked for sizes, so the
    // test has to remember them.
    struct Block {
        unsigned char* p;
        std::size_t n;
        unsigned char tag;
    };
    std::vector<Block> live;
    for (int step = 0; step < 3000; ++step) {
        if (live.empty() || rng() % 2) {
            // The length may be 0, and even then a pointer of its own is expected.
            std::size_t n = rng() % 2000;
            auto* p = static_cast<unsigned char*>(kernel::far_alloc(n));
            ASSERT_NE(p, nullptr);
            ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
            // The address must survive the trip into a 32-bit lParam and back unchanged, otherwise
            // a pointer sent in a message would arrive as another one.
            ASSERT_EQ(kernel::far_ptr<unsigned char>(kernel::far_lparam(p)), p);
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(p[i], 0);
            // Setting the lowest bit keeps the tag from being 0. Reused memory that was not
            // cleared then shows up in the zero check of a later block.
            auto tag = static_cast<unsigned char>(rng() | 1);
            std::memset(p, tag, n);
            live.push_back({p, n, tag});
        } else {
            std::size_t i = rng() % live.size();
            for (std::size_t k = 0; k < live[i].n; ++k)
                ASSERT_EQ(live[i].p[k], live[i].tag) << "blocks overlap";
            kernel::far_free(live[i].p);
            live.erase(live.begin() + static_cast<long>(i));
        }
    }
    // The remaining blocks are freed in their order in the list, so the arena has to join
    // neighbours whatever order they come in.
    for (Block& b : live)
        kernel::far_free(b.p);
    // Everything merged back: one block of most of the arena fits again.
    void* big = kernel::far_alloc(3u << 20);
    EXPECT_NE(big, nullptr);
    kernel::far_free(big);
}

TEST(KernelFar, ExhaustionAndForeignPointers)
{
    // A request larger than the arena fails cleanly with null.
    EXPECT_EQ(kernel::far_alloc(5u << 20), nullptr);
    // Takes 4 MiB less 4096 bytes, so at most 4096 of 4 MiB remain and a request for 8192 cannot
    // be met while this block lives.
    void* most = kernel::far_alloc((4u << 20) - 4096);
    ASSERT_NE(most, nullptr);
    EXPECT_EQ(kernel::far_alloc(8192), nullptr);
    int on_stack = 0;
    kernel::far_free(&on_stack);    // ignored
    kernel::far_free(nullptr);
    kernel::far_free(static_cast<char*>(most) + 16);    // not a block start: ignored
    // Repeats the request that failed before. Had the pointer 16 bytes into the block been
    // accepted by far_free, there would now be room.
    EXPECT_EQ(kernel::far_alloc(8192), nullptr);
    kernel::far_free(most);
    EXPECT_NE(kernel::far_alloc(8192), nullptr);
    EXPECT_EQ(kernel::far_lparam(nullptr), 0);
}

TEST(KernelInject, AFaultFailsOneCallAfterItsSkips)
{
    using kernel::Fault;
    // Nothing is armed yet, so a question about a fault answers false.
    EXPECT_FALSE(kernel::should_fail(Fault::SetTimer));
    // Skip 2 means that the first two questions pass, the third fails, and the fault is then
    // spent, which gives the one true at index 2. Asking is what counts it down.
    kernel::inject_fault(Fault::SetTimer, 2);
    std::vector<bool> seen;
    for (int i = 0; i < 5; ++i)
        seen.push_back(kernel::should_fail(Fault::SetTimer));
    EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, false}));
    // Arms one kind and asks about another: the question must neither fail nor use up the fault
    // that is waiting.
    kernel::inject_fault(Fault::CreateWindow);
    EXPECT_FALSE(kernel::should_fail(Fault::SetTimer)) << "faults are separate";
    // The CreateWindow fault is still armed here, so the check that follows shows that clearing
    // removes a fault that has not fired.
    kernel::clear_faults();
    EXPECT_FALSE(kernel::should_fail(Fault::CreateWindow));
}

// ---- task ------------------------------------------------------------------

TEST(KernelTask, CommandLineIsTheArgumentsJoinedByBlanks)
{
    struct Case {
        std::vector<const char*> argv;
        const char* expect;
    };
    // The program name is dropped and the rest joined by one blank without quoting. Empty
    // arguments still count, so "" and "c" give " c", and blanks inside an argument are kept as
    // they are.
    const Case cases[] = {
        {{"quendrik"}, ""},
        {{"quendrik", "/s"}, "/s"},
        {{"quendrik", "/S"}, "/S"},
        {{"quendrik", "/s", "extra"}, "/s extra"},
        {{"quendrik", "/s "}, "/s "},
        {{"quendrik", ""}, ""},
        {{"quendrik", "", "c"}, " c"},
        {{"quendrik", "a  b", "-c"}, "a  b -c"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kernel::build_command_line(static_cast<int>(c.argv.size()), c.argv.data()), c.expect);
}

TEST(KernelTask, OneLockHolderAtATime)
{
    char dir[] = "/tmp/quendrik-lock-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string path = std::string(dir) + "/quendrik-:0.0.lock";
    // Starts as true, so the check below proves that the claim wrote false and did not just leave
    // the variable alone.
    bool other = true;
    std::string holder;
    // A claim returns a descriptor that stands for the lock, or -1. The caller keeps it and gives
    // it back through release_instance.
    int first = kernel::claim_instance(path, ":0.0", other, &holder);
    ASSERT_GE(first, 0);
    EXPECT_FALSE(other) << "nobody ran before the first";
    // A second start is refused and learns who runs and where.
    EXPECT_EQ(kernel::claim_instance(path, ":0.0", other, &holder), -1);
    // A refusal through a running holder is told from other failures by this flag, since the
    // return value is -1 in both cases. Even a second claim inside the same process is refused.
    EXPECT_TRUE(other);
    // The text consists of the holder's process id, a blank, and the key passed to its claim.
    EXPECT_EQ(holder, std::to_string(getpid()) + " :0.0");
    // With the first gone the next one runs.
    kernel::release_instance(first);
    int next = kernel::claim_instance(path, ":0.0", other, &holder);
    EXPECT_GE(next, 0);
    EXPECT_FALSE(other);
    kernel::release_instance(next);
    // A lock file that cannot be made means no instance can be seen.
    EXPECT_EQ(kernel::claim_instance(std::string(dir) + "/missing/dir/lock", "x", other, nullptr), -1);
    EXPECT_FALSE(other);
    unlink(path.c_str());
    rmdir(dir);
}

TEST(KernelTask, DisplayNamesOfOneDisplayAreOne)
{
    struct Case { const char* name; const char* expect; };
    // Names are brought to the form host:display.screen, so that the same display gives the same
    // lock. A missing screen becomes .0, "unix" is dropped and ":00" becomes ":0". Anything
    // without digits after the colon, or with a broken screen part, gives an empty string. Other
    // host names stay, "localhost" too.
    const Case cases[] = {
        {":0", ":0.0"}, {":0.0", ":0.0"}, {"unix:0", ":0.0"}, {"unix:0.0", ":0.0"}, {":00", ":0.0"},
        {":1", ":1.0"}, {":1.1", ":1.1"}, {"host:2", "host:2.0"}, {"host:2.1", "host:2.1"},
        {"localhost:10.0", "localhost:10.0"}, {"[::1]:3", "[::1]:3.0"},
        {"", ""}, {"0", ""}, {":", ""}, {":x", ""}, {":1.", ""}, {":1.a", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kernel::normalise_display(c.name), c.expect) << c.name;
}

TEST(KernelTask, HostWindowValues)
{
    struct Case { const char* text; bool ok; uint32_t id; };
    // Decimal and hexadecimal are accepted, with blanks around them but not within. Zero is
    // refused as no window. The limit is 32 bits: 0xdeadbeef passes, while 4294967296, which is
    // 0x100000000, must be refused instead of wrapping to 0.
    const Case cases[] = {
        {"12345", true, 12345}, {"0x1a00003", true, 0x1a00003}, {"0X1A00003", true, 0x1a00003},
        {" 4194307\n", true, 4194307}, {"0x1FFFFFFF", true, 0x1FFFFFFF},
        {"", false, 0}, {"0", false, 0}, {"0x", false, 0}, {"0x0", false, 0}, {"-5", false, 0},
        {"12ab", false, 0}, {"0xZZ", false, 0}, {"0x20000000", true, 0x20000000}, {"0xdeadbeef", true, 0xDEADBEEF},
        {"0x100000000", false, 0}, {"4294967296", false, 0}, {"99999999999", false, 0},
        {"1 2", false, 0},
    };
    for (const Case& c : cases) {
        uint32_t id = 0;
        EXPECT_EQ(kernel::parse_host_window(c.text, id), c.ok) << "'" << c.text << "'";
        // The id is compared after success only; what a refused text leaves in it is not laid
        // down.
        if (c.ok) {
            EXPECT_EQ(id, c.id) << c.text;
        }
    }
    uint32_t none = 0;
    EXPECT_FALSE(kernel::parse_host_window(nullptr, none));
}

TEST(KernelTask, InstanceKeys)
{
    struct Case { const char* driver; const char* display; const char* host; const char* expect; };
    // The window is written in one form, so decimal 27262979 and 0x1a00003 give the same key. An
    // unusable window text falls back to the display's key, "root" counts only in lower case, the
    // headless driver ignores display and window, and without a display the key is "console".
    const Case cases[] = {
        {nullptr, ":0", nullptr, ":0.0"},
        {"", "unix:0.0", "", ":0.0"},
        {"x11", ":1", nullptr, ":1.0"},
        {nullptr, ":0", "0x1a00003", ":0.0-window-0x1a00003"},
        {nullptr, ":0", "27262979", ":0.0-window-0x1a00003"},
        {nullptr, ":0", "junk", ":0.0"},
        {nullptr, ":0", "root", ":0.0-window-root"},
        {nullptr, ":0", " root\n", ":0.0-window-root"},
        {nullptr, ":0", "Root", ":0.0"},
        {"headless", ":0", "0x1a00003", "headless"},
        {"headless", ":0", "root", "headless"},
        {nullptr, nullptr, nullptr, "console"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kernel::instance_key(c.driver, c.display, c.host), c.expect)
            << (c.display ? c.display : "-") << " " << (c.host ? c.host : "-");
}

TEST(KernelTask, OnlyASaverRunLooksForAPreviousSaver)
{
    char dir[] = "/tmp/quendrik-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("DISPLAY", ":7", 1);
    // Driver and host window also enter the key. Left over from the caller's environment, they
    // would lead start_task to a different lock file than the one claimed below.
    unsetenv("QUENDRIK_DRIVER");
    unsetenv("XSCREENSAVER_WINDOW");
    std::string path = kernel::instance_lock_path(":7.0");
    EXPECT_EQ(path, std::string(dir) + "/quendrik-:7.0.lock");
    bool other;
    // The test itself plays the running saver by holding the lock that a start on display :7 would
    // ask for.
    int holder = kernel::claim_instance(path, ":7.0", other, nullptr);
    ASSERT_GE(holder, 0);
    // The configuration dialog runs beside a saver.
    EXPECT_EQ(kernel::start_task("/c"), 0);
    EXPECT_FALSE(kernel::task_is_saver());
    // The result is the previous instance: nonzero says that a saver already runs. The /c start
    // before it gave 0 with the same lock held, because it does not look.
    EXPECT_NE(kernel::start_task("/S"), 0);
    EXPECT_TRUE(kernel::task_is_saver());
    kernel::release_instance(holder);
    unlink(path.c_str());
    rmdir(dir);
}

TEST(KernelTask, AStartedSaverHoldsItsDisplaysLock)
{
    char dir[] = "/tmp/quendrik-run-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    // Spelled differently from the :7.0 used in the claims below, so the test passes only if the
    // start normalises the name.
    setenv("DISPLAY", "unix:7", 1);
    unsetenv("QUENDRIK_DRIVER");
    unsetenv("XSCREENSAVER_WINDOW");
    // Takes the lock in this very process and keeps it, which is why the next claim is refused and
    // names our own process id.
    EXPECT_EQ(kernel::start_task("-s"), 0);
    bool other;
    std::string who;
    EXPECT_EQ(kernel::claim_instance(kernel::instance_lock_path(":7.0"), ":7.0", other, &who), -1);
    EXPECT_TRUE(other) << ":7 and unix:7 are one display";
    EXPECT_EQ(who, std::to_string(getpid()) + " :7.0");
    // Another display, or a window on this one, is somebody else's saver.
    int elsewhere = kernel::claim_instance(kernel::instance_lock_path(":8.0"), ":8.0", other, nullptr);
    // The keys of another display and of a window on this one lead to files of their own, so the
    // held lock does not stand in their way.
    EXPECT_GE(elsewhere, 0);
    int embedded = kernel::claim_instance(kernel::instance_lock_path(":7.0-window-0x400003"), "x", other, nullptr);
    EXPECT_GE(embedded, 0);
    kernel::release_instance(elsewhere);
    kernel::release_instance(embedded);
    // The task keeps its lock until the process ends; the folder goes now.
    std::error_code ec;
    // Passing an error code keeps a failed removal from throwing; the result does not matter to
    // the test.
    std::filesystem::remove_all(dir, ec);
}

TEST(KernelTask, LockFolderWithoutRuntimeDirectory)
{
    unsetenv("XDG_RUNTIME_DIR");
    // The fallback folder carries the user's id, so that users on one machine do not share it.
    std::string dir = "/tmp/quendrik-" + std::to_string(getuid());
    // Asked before the lstat below, because the call is expected to have made the folder if it was
    // not there.
    std::string got = kernel::instance_lock_dir();
    struct stat st{};
    ASSERT_EQ(lstat(dir.c_str(), &st), 0);
    // The folder may exist from earlier with any owner or mode, so the expectation follows what is
    // found. Mask 077 covers the group's and others' bits: 0700 passes, 0755 does not.
    if (st.st_uid == getuid() && (st.st_mode & 077) == 0 && S_ISDIR(st.st_mode)) {
        EXPECT_EQ(got, dir);
        EXPECT_EQ(kernel::instance_lock_path(":0.0"), dir + "/quendrik-:0.0.lock");
    } else {
        EXPECT_EQ(got, "") << "a folder others can write into, or another user's, is not used";
    }
    // One the user does not keep private is refused.
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    EXPECT_EQ(kernel::instance_lock_dir(), "");
    // Puts the private mode back, both to see the folder accepted again and because it is a real
    // shared path that outlives the test.
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    EXPECT_EQ(kernel::instance_lock_dir(), dir);
}

// A scratch folder for the lock tests, removed with all it holds.
struct Scratch {
    // Stays empty when mkdtemp fails. A user of the struct has to check that before building paths
    // on it, or they would start at the root.
    std::string dir;
    Scratch()
    {
        char tmpl[] = "/tmp/quendrik-lockdir-XXXXXX";
        if (mkdtemp(tmpl)) dir = tmpl;
    }
    // Runs on each way out of a test, a failed ASSERT included. The error code form keeps a failed
    // removal from throwing out of the destructor.
    ~Scratch()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

constexpr uid_t kOtherUser = 65534;   // nobody; only the super-user can give it a file

// XDG_RUNTIME_DIR is used only when it is a folder of the user's own that
// nobody else can write into; otherwise the fallback is, as if it were unset.
TEST(KernelTask, LockFolderChoice)
{
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    unsetenv("XDG_RUNTIME_DIR");
    // The answer with the variable unset is recorded first; refused folders must lead to exactly
    // this one.
    const std::string fallback = kernel::instance_lock_dir();
    enum Made { Nothing, Folder, File, Link };
    // foreign gives the folder to another user, and used says whether the variable's path is to be
    // taken. The label is more than a text: "unset", "empty" and "relative" select the value set
    // further down.
    struct Case { const char* label; Made made; mode_t mode; bool foreign; bool used; };
    // What matters is who can write, not who can read: 0755 is used, while 0770 and 0703 are
    // refused. The sticky bit does not make up for write access either, so 01777 is refused.
    const Case cases[] = {
        {"unset", Nothing, 0, false, false},
        {"empty", Nothing, 0, false, false},
        {"relative", Nothing, 0, false, false},
        {"missing", Nothing, 0, false, false},
        {"not a folder", File, 0600, false, false},
        {"a link to a private folder", Link, 0700, false, false},
        {"group-writable", Folder, 0770, false, false},
        {"other-writable", Folder, 0703, false, false},
        {"shared and sticky", Folder, 01777, false, false},
        {"another user's", Folder, 0700, true, false},
        {"private", Folder, 0700, false, true},
        {"readable by others", Folder, 0755, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Skips just this row and not the whole test, so the others still run for an ordinary
        // user.
        if (c.foreign && geteuid() != 0) {
            std::printf("[ skipped ] %s: only the super-user can give a folder to another user\n", c.label);
            continue;
        }
        // The row's index, from the distance of c to the start of the array, gives each case a
        // path of its own. This needs c to be a reference into the array, not a copy.
        const std::string path = s.dir + "/" + std::to_string(&c - cases);
        const std::string real = path + "-real";
        switch (c.made) {
        case Nothing: break;
        // The mode given to mkdir is reduced by the umask, so chmod sets the exact bits
        // afterwards. Without it 0770 could become 0750, a folder that is not group-writable.
        case Folder: ASSERT_EQ(mkdir(path.c_str(), 0700), 0); ASSERT_EQ(chmod(path.c_str(), c.mode), 0); break;
        case File: ASSERT_TRUE(std::ofstream(path) << "x"); break;
        case Link:
            // The folder behind the link is private and would be accepted by itself, so a refusal
            // can be due to the link alone.
            ASSERT_EQ(mkdir(real.c_str(), c.mode), 0);
            ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
            break;
        }
        if (c.foreign) {
            ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherUser), 0);
        }
        const std::string label = c.label;
        // The relative value is "run", the missing one a path under the scratch folder where
        // nothing was made.
        if (label == "unset") unsetenv("XDG_RUNTIME_DIR");
        else setenv("XDG_RUNTIME_DIR", label == "empty" ? "" : label == "relative" ? "run" : path.c_str(), 1);
        EXPECT_EQ(kernel::instance_lock_dir(), c.used ? path : fallback);
    }
    unsetenv("XDG_RUNTIME_DIR");
}

// A lock file is believed only when it is the user's own, in a folder
// nobody else can write into.  Anything else that cannot be taken means
// nothing: the claim fails and names no running saver.
TEST(KernelTask, ALockFileOfAnotherUserIsNeverBelieved)
{
    enum Kind { Plain, Fifo, LinkToFile, InLinkedFolder };
    // taken expects the claim to return a descriptor. believed expects it to report another
    // running saver. Both false is the case of a lock that means nothing.
    struct Case {
        const char* label;
        mode_t folder;
        bool folder_foreign, file_foreign, held;
        Kind kind;
        bool taken, believed;
    };
    // The first two rows are the ordinary outcomes; the others change one condition at a time. A
    // free file of the user's own can be taken even in a shared sticky folder, but the same file
    // held there is not believed, as the folder decides whether a holder counts.
    const Case cases[] = {
        {"the user's, held, in a private folder", 0700, false, false, true, Plain, false, true},
        {"the user's, free, in a private folder", 0700, false, false, false, Plain, true, false},
        {"held, in an other-writable folder", 0777, false, false, true, Plain, false, false},
        {"held, in a shared sticky folder", 01777, false, false, true, Plain, false, false},
        {"held, in a group-writable folder", 0770, false, false, true, Plain, false, false},
        {"free, in a shared sticky folder", 01777, false, false, false, Plain, true, false},
        {"another user's, held, in a shared sticky folder", 01777, false, true, true, Plain, false, false},
        {"another user's, held, in a private folder", 0700, false, true, true, Plain, false, false},
        {"another user's, free, in a private folder", 0700, false, true, false, Plain, false, false},
        {"held, in another user's folder", 0700, true, false, true, Plain, false, false},
        {"a link to a held lock file", 0700, false, false, true, LinkToFile, false, false},
        {"held, in a link to a private folder", 0700, false, false, true, InLinkedFolder, false, false},
        {"a FIFO", 0700, false, false, false, Fifo, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if ((c.folder_foreign || c.file_foreign) && geteuid() != 0) {
            std::printf("[ skipped ] %s: only the super-user can give a file to another user\n", c.label);
            continue;
        }
        Scratch s;
        ASSERT_FALSE(s.dir.empty());
        const std::string folder = s.dir + "/run";
        const std::string file = folder + "/quendrik-:7.0.lock";
        // Made private first so that the file can be set up inside; the owner and mode the case
        // asks for follow once the file exists.
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        int other_holder = -1;
        if (c.kind == Fifo) {
            ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
        } else {
            other_holder = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
            ASSERT_GE(other_holder, 0);
            // The same form a real claim leaves behind, process id and key, but with id 1, so the
            // holder text read back can only have come from this file.
            const std::string note = "1 :7.0\n";
            ASSERT_EQ(write(other_holder, note.data(), note.size()), static_cast<ssize_t>(note.size()));
            // Sets the mode past the umask, so that the permissions of the file are not what makes
            // a claim fail.
            ASSERT_EQ(fchmod(other_holder, 0666), 0);
            if (c.file_foreign) {
                ASSERT_EQ(fchown(other_holder, kOtherUser, kOtherUser), 0);
            }
            // Another open file description holds the lock as another process would.
            if (c.held) {
                ASSERT_EQ(flock(other_holder, LOCK_EX | LOCK_NB), 0);
            }
        }
        if (c.folder_foreign) {
            ASSERT_EQ(chown(folder.c_str(), kOtherUser, kOtherUser), 0);
        }
        // Comes after the file was made and after the change of owner, so the folder ends up with
        // exactly the mode of the row.
        ASSERT_EQ(chmod(folder.c_str(), c.folder), 0);
        std::string path = file;
        // Both link cases lead to the same held file in a private folder, which would be believed
        // under its direct path. In one the last part of the path is the link, in the other a
        // folder on the way.
        if (c.kind == LinkToFile) {
            path = s.dir + "/link.lock";
            ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
        } else if (c.kind == InLinkedFolder) {
            ASSERT_EQ(symlink(folder.c_str(), (s.dir + "/linked").c_str()), 0);
            path = s.dir + "/linked/quendrik-:7.0.lock";
        }
        // Preset to the wrong answer, so the claim has to write the flag in each case, also when
        // it fails early.
        bool other = !c.believed;
        std::string holder;
        int fd = kernel::claim_instance(path, ":7.0", other, &holder);
        EXPECT_EQ(fd >= 0, c.taken);
        EXPECT_EQ(other, c.believed);
        if (c.believed) {
            // The line break at the end of the note is not part of the reported text.
            EXPECT_EQ(holder, "1 :7.0");
        }
        // Called for failed claims too, where fd is -1.
        kernel::release_instance(fd);
        // Closing the one descriptor of that open file also drops its flock, so nothing is held
        // when the next row starts.
        if (other_holder >= 0) close(other_holder);
    }
}

// The start of a saver is never ended by a lock it cannot trust: it runs,
// without the lock, and says why.
TEST(KernelTask, AStartIsNotEndedByALockItCannotTrust)
{
    if (geteuid() != 0) GTEST_SKIP() << "only the super-user can give a file to another user";
    Scratch s;
    ASSERT_FALSE(s.dir.empty());
    setenv("XDG_RUNTIME_DIR", s.dir.c_str(), 1);
    setenv("DISPLAY", ":7391", 1);
    unsetenv("QUENDRIK_DRIVER");
    unsetenv("XSCREENSAVER_WINDOW");
    const std::string path = kernel::instance_lock_path(":7391.0");
    // Makes sure the scratch folder was accepted as the runtime directory. With the fallback in
    // use, the file prepared below would not be the one the start looks at.
    ASSERT_EQ(path, s.dir + "/quendrik-:7391.0.lock");
    int foreign = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(foreign, 0);
    ASSERT_EQ(fchmod(foreign, 0666), 0);
    ASSERT_EQ(fchown(foreign, kOtherUser, kOtherUser), 0);
    // The file is held as well as foreign. If ownership were ignored, the start would take this
    // for a running saver and return a nonzero instance.
    ASSERT_EQ(flock(foreign, LOCK_EX | LOCK_NB), 0);
    // Opened just before the start and read right after it, so the exact comparison sees that
    // call's output and no other.
    testing::internal::CaptureStderr();
    EXPECT_EQ(kernel::start_task("/s"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quendrik: " + path + " is not a lock file of the user's own in a folder nobody else can write "
              "into: not looking for a running saver\n");
    close(foreign);
}
}  // namespace

namespace {
TEST(KernelClock, TickCountFollowsTheDriversClock)
{
    display::start_headless(64, 48);
    // Later values are compared with this one, so the test does not depend on where the clock
    // starts.
    DWORD t0 = GetTickCount();
    EXPECT_EQ(GetCurrentTime(), t0);
    // The headless clock is moved by hand. That allows an exact difference of 1234 without waiting
    // and without tolerance.
    display::headless_advance(1234);
    EXPECT_EQ(GetTickCount(), t0 + 1234);
    EXPECT_EQ(GetCurrentTime(), t0 + 1234);
}
}  // namespace

// A start removes the lock files nobody holds, and only those that are
// the user's own regular files; the saver removes its own when it ends.
TEST(KernelTask, AStartSweepsTheLocksOfSaversThatAreGone)
{
    enum Kind { Stale, HeldElsewhere, Link, OtherUser, Unrelated };
    // stays says whether the file must still be there after the sweep. Stale is the one kind that
    // goes.
    struct Case {
        const char* name;
        Kind kind;
        bool stays;
    };
    // Besides the stale file, each row gives one reason to keep an entry: someone holds it, it is
    // a link, it belongs to another user, or its name is not that of a lock file.
    const Case cases[] = {
        {"quendrik-:3.0-window-0x400001.lock", Stale, false},
        {"quendrik-:3.0-window-0x400002.lock", HeldElsewhere, true},
        {"quendrik-:3.0-window-0x400003.lock", Link, true},
        {"quendrik-:3.0-window-0x400004.lock", OtherUser, true},
        {"quendrik-notes.txt", Unrelated, true},
    };
    char dir[] = "/tmp/quendrik-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    char elsewhere[] = "/tmp/quendrik-sweep-target-XXXXXX";
    ASSERT_NE(mkdtemp(elsewhere), nullptr);
    // Lies outside the swept folder but is named like a lock and held by nobody, so it would be
    // removed if the sweep went through the link.
    const std::string target = std::string(elsewhere) + "/quendrik-:3.0.lock";
    std::ofstream(target).put('x');
    // Lets the child report that it holds the lock, so that the sweep does not start too early.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = -1;
    for (const Case& c : cases) {
        std::string path = std::string(dir) + "/" + c.name;
        if (c.kind == Link) {
            ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
            // Goes on before the ofstream below, which would otherwise write through the link into
            // the target.
            continue;
        }
        std::ofstream(path).put('x');
        // When the file cannot be given away it is taken out again, as it would be an ordinary
        // stale file and be swept. The checks after the sweep leave this row out in the same case.
        if (c.kind == OtherUser && (geteuid() != 0 || chown(path.c_str(), 65534, 65534) != 0)) {
            unlink(path.c_str());
            continue;  // only the super-user can give a file away
        }
        if (c.kind == HeldElsewhere) {
            // A separate process holds the lock, as a real second saver would.
            child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // Opened in the child, so the parent has no descriptor that shares the lock.
                int fd = open(path.c_str(), O_RDONLY);
                flock(fd, LOCK_EX);
                char b = 1;
                if (write(ready[1], &b, 1) != 1)
                    _exit(1);
                // Waits with the lock held until the signal below ends the process. The child must
                // not return from here, or it would go on running the tests as a second copy.
                pause();
                _exit(0);
            }
            char b;
            // Blocks until the child has the lock. Without this the sweep could find the file free
            // and remove it, and the result would depend on timing.
            ASSERT_EQ(read(ready[0], &b, 1), 1);
        }
    }
    kernel::sweep_instance_locks(dir);
    for (const Case& c : cases) {
        std::string path = std::string(dir) + "/" + c.name;
        if (c.kind == OtherUser && geteuid() != 0)
            continue;
        struct stat st{};
        // lstat looks at the entry itself, so the link row is checked as a link and not through
        // its target.
        EXPECT_EQ(lstat(path.c_str(), &st) == 0, c.stays) << c.name;
    }
    struct stat st{};
    EXPECT_EQ(lstat(target.c_str(), &st), 0) << "a link is not followed";
    // Ends the child, which would otherwise wait in pause for ever; waitpid then collects it so
    // that no zombie is left.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);

    // The saver's own file goes with its lock.
    std::string own = std::string(dir) + "/quendrik-:3.0.lock";
    bool other;
    // The folder still holds the files that stayed, and claiming another name beside them works as
    // usual.
    int fd = kernel::claim_instance(own, ":3.0", other, nullptr);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(lstat(own.c_str(), &st), 0);
    kernel::release_instance(fd);
    // Releasing removes the file as well as the lock, so an orderly end leaves nothing for a later
    // sweep.
    EXPECT_NE(lstat(own.c_str(), &st), 0);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::remove_all(elsewhere, ec);
}

// A saver that starts itself anew at a host window's new size hands its
// lock over in QUENDRIK_INSTANCE_FD; the new start takes it only when the
// descriptor holds the lock of the very file its key names, and never
// leaves the variable to what it starts.
TEST(KernelTask, AStartAnewTakesOverOnlyTheLockOfItsOwnFile)
{
    char dir[] = "/tmp/quendrik-anew-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("DISPLAY", ":4", 1);
    unsetenv("QUENDRIK_DRIVER");
    // Makes the key ":4.0-window-0x400021". The file for window 0x400022 differs by the key alone,
    // which is what the case with the other window's lock relies on.
    setenv("XSCREENSAVER_WINDOW", "0x400021", 1);
    const std::string own = kernel::instance_lock_path(":4.0-window-0x400021");
    const std::string other_window = kernel::instance_lock_path(":4.0-window-0x400022");
    enum class Handed { OwnLockHeld, OwnFileNotHeld, OtherWindowsLock, NotADescriptor, Junk };
    // adopted and runs are separate because a start that declines the handed descriptor may still
    // claim the lock in the usual way.
    struct Case {
        Handed handed;
        bool adopted;  // the start goes on with the descriptor it was handed
        bool runs;     // the start holds this window's lock afterwards
    };
    // Only the first row hands over something valid. In the second another claim holds the file,
    // so the start neither adopts nor runs. In the last three the own file is free, and the start
    // ignores what it was handed and claims it afresh.
    const Case cases[] = {
        {Handed::OwnLockHeld, true, true},       {Handed::OwnFileNotHeld, false, false},
        {Handed::OtherWindowsLock, false, true}, {Handed::NotADescriptor, false, true},
        {Handed::Junk, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.handed));
        bool other = false;
        int holder = -1, fd = -1;
        // What the saver before it held: an open file with its lock.
        auto held = [](const std::string& path) {
            // Creates the file if needed, as the end of the previous case may have removed it.
            int d = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            EXPECT_EQ(flock(d, LOCK_EX | LOCK_NB), 0);
            return d;
        };
        switch (c.handed) {
        case Handed::OwnLockHeld: fd = held(own); break;
        case Handed::OwnFileNotHeld:
            // Another saver holds it; the descriptor is only an open of it.
            holder = kernel::claim_instance(own, "x", other, nullptr);
            // Opening the file again makes a new open file without the lock, since flock belongs
            // to the open and not to the file's name. The claim just before has to come first,
            // because it makes the file.
            fd = open(own.c_str(), O_RDONLY | O_CLOEXEC);
            break;
        case Handed::OtherWindowsLock: fd = held(other_window); break;
        // A well-formed number that is expected not to be an open descriptor. It is left out of
        // the fcntl and close steps below for that reason.
        case Handed::NotADescriptor: fd = 999; break;
        case Handed::Junk: break;
        }
        // "4x" begins with a digit, so a parser that stops at the first wrong character would
        // accept it as descriptor 4.
        setenv("QUENDRIK_INSTANCE_FD", c.handed == Handed::Junk ? "4x" : std::to_string(fd).c_str(), 1);
        HINSTANCE prev = kernel::start_task("/s");
        // The variable has to be gone whether or not the descriptor was accepted, so that a
        // program started later does not inherit it.
        EXPECT_EQ(std::getenv("QUENDRIK_INSTANCE_FD"), nullptr);
        // 0 means no previous instance, hence that the start may run; the row with another holder
        // must give nonzero.
        EXPECT_EQ(prev == 0, c.runs);
        // Held by this process or by the test's other claim: no newcomer has it.
        EXPECT_EQ(kernel::claim_instance(own, "y", other, nullptr), -1);
        EXPECT_TRUE(other);
        // Comes before the descriptor checks, because they ask what the end of the task closed and
        // what it left open.
        kernel::end_task();
        if (c.adopted) {
            // F_GETFD fails with -1 on a closed descriptor, which makes it a test for being open
            // that changes nothing.
            EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "its end closes the lock it took over";
        } else if (fd >= 0 && fd != 999) {
            EXPECT_GE(fcntl(fd, F_GETFD), 0) << "a descriptor it did not take over is not its to close";
        }
        struct stat st {};
        if (c.runs) {
            EXPECT_NE(lstat(own.c_str(), &st), 0) << "the end removes the file of the lock it held";
        }
        // Descriptors the task did not adopt still belong to the test. An adopted one is closed by
        // now, and closing its number again could hit an unrelated file.
        if (!c.adopted && fd >= 0 && fd != 999)
            close(fd);
        // Just the second row sets holder. Its release also removes the file, so the next row
        // begins without one.
        if (holder >= 0)
            kernel::release_instance(holder);
    }
    unsetenv("XSCREENSAVER_WINDOW");
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A start that finds its file removed after opening it opens it again:
// what it locked must be what the path names.
TEST(KernelTask, AStartMakesTheFileAfreshAfterASweep)
{
    char dir[] = "/tmp/quendrik-sweep-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("XDG_RUNTIME_DIR", dir, 1);
    setenv("DISPLAY", ":3", 1);
    unsetenv("QUENDRIK_DRIVER");
    setenv("XSCREENSAVER_WINDOW", "0x400009", 1);
    // A lock file of another window on the same display, held by nobody, as a saver that ended
    // abruptly would leave it.
    std::string stale = std::string(dir) + "/quendrik-:3.0-window-0x400001.lock";
    std::ofstream(stale).put('x');
    // Two things happen in this call: the stale file is swept and the start's own lock is claimed.
    // The checks below show that the sweep does not take the own file with it.
    EXPECT_EQ(kernel::start_task("/s"), 0);
    struct stat st{};
    EXPECT_NE(lstat(stale.c_str(), &st), 0) << "a start removes a file nobody holds";
    std::string own = kernel::instance_lock_path(":3.0-window-0x400009");
    EXPECT_EQ(lstat(own.c_str(), &st), 0);
    // Gives the lock up again, so the next check sees the file removed by the end of the task and
    // not by a sweep.
    kernel::end_task();
    EXPECT_NE(lstat(own.c_str(), &st), 0) << "the end removes the saver's own";
    unsetenv("XSCREENSAVER_WINDOW");
    rmdir(dir);
}
