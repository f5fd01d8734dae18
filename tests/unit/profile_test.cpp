// Profile files: reading, writing, file naming and safe replacement.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <ostream>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "windows.h"

namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;

// Gives each test a temporary folder of its own and points QUENDRIK_WINDIR at it, so a bare name
// such as control.ini means a file there. Tests prepare files with put(), call the profile
// functions, and check the result with get(), entries() and mode(), which go to the disk directly
// and not through the functions under test.
class Profile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp() writes the chosen letters over the six X's in place, so the template has to be
        // a writable string that outlives the call; afterwards it holds the folder's real path.
        std::string tmpl = (fs::temp_directory_path() / "quendrik-profile-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
        setenv("QUENDRIK_WINDIR", dir.c_str(), 1);
    }
    void TearDown() override
    {
        // Armed faults and remembered contents belong to the process, not to the fixture. A fault
        // left armed here would fail some call in the next test of the same run, and remembered
        // contents would outlive the file they came from.
        kernel::clear_faults();
        kernel::forget_profiles();
        std::error_code ec;
        // A test may leave the folder without its write or search bit, and then its entries could
        // not be removed. The owner's bits are added first, and the error_code overloads keep a
        // failure here from throwing out of the teardown.
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    void put(const std::string& name, const std::string& content) const
    {
        // Binary mode keeps zeros and CRLF as given. The unnamed stream is destroyed at the end of
        // the statement, which flushes and closes it, so the bytes are in the file when put()
        // returns. An existing file is truncated and rewritten in place: it keeps its inode and
        // its mode, which the tests on noticing changes rely on.
        std::ofstream(dir / name, std::ios::binary) << content;
    }
    // A file that cannot be opened gives nullopt and an empty one gives an empty string, so
    // comparisons can tell "no file" from "nothing in it".
    std::optional<std::string> get(const std::string& name) const
    {
        std::ifstream in(dir / name, std::ios::binary);
        if (!in) return std::nullopt;
        std::ostringstream s;
        // Inserting an empty file's buffer puts no characters and sets failbit on `s`; str() still
        // returns the empty string, so that case needs no branch.
        s << in.rdbuf();
        return s.str();
    }
    // Names of whatever lies directly in the folder, subfolders included. Comparing the whole set
    // is how the write tests notice a temporary copy left behind under a name they could not
    // predict.
    std::set<std::string> entries() const
    {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
        return names;
    }
    unsigned mode(const fs::path& p) const
    {
        struct stat st {};
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
        // The mask drops the file type and keeps the permission bits with setuid, setgid and
        // sticky, so results compare directly with octal values such as 0600. stat() follows a
        // link, so the mode is the target's.
        return st.st_mode & 07777;
    }
    std::string read(LPCSTR sec, LPCSTR key, LPCSTR def = "", int cb = 256, LPCSTR file = "control.ini") const
    {
        std::vector<char> buf(static_cast<size_t>(cb) + 1);
        int n = GetPrivateProfileString(sec, key, def, buf.data(), cb, file);
        // The string is built from the returned count, not up to the first zero, so a list keeps
        // the zeros between its names. For sections s and t the count is 4 and the result is
        // "s\0t\0"; the extra zero that closes the list is not counted and so not part of it.
        return std::string(buf.data(), static_cast<size_t>(n));
    }

    fs::path dir;
};

// ---- reading strings and key lists ------------------------------------------

struct ReadCase {
    const char* label;
    std::optional<std::string> file;   // nullopt: no file
    const char* section;
    const char* key;
    // May be null, which reads as an empty default. When `key` is null the default plays no part:
    // a missing section then gives an empty list, not this text.
    const char* def;
    int cb;
    // The count returned, without the final zero. For a list it includes the zero after each
    // complete name, so "a\0bb\0\0" counts as 5.
    int result;
    std::string bytes;                 // buffer contents expected, zeros included
};

// A single value is cut to cb - 1 characters: "abcdef" with cb 4 gives "abc" and 3. A list keeps
// two bytes for its closing zeros, so one that does not fit is cut to cb - 2. Keys a and bb need 6
// bytes: with cb 6 they fit and count 5, with cb 5 the result is "a\0b" and 3, and with cb 4 it is
// "a\0" and 2. The literals need the s suffix, or they would end at their first zero.
const ReadCase kReads[] = {
    {"missing file", std::nullopt, "s", "k", "dflt", 64, 4, "dflt\0"s},
    {"missing section", "[t]\nk=v\n", "s", "k", "dflt", 64, 4, "dflt\0"s},
    {"missing key", "[s]\nj=v\n", "s", "k", "dflt", 64, 4, "dflt\0"s},
    {"default loses trailing blanks only", std::nullopt, "s", "k", " d \t ", 64, 2, " d\0"s},
    {"null default", std::nullopt, "s", "k", nullptr, 64, 0, "\0"s},
    {"default is truncated", std::nullopt, "s", "k", "abcdef", 4, 3, "abc\0"s},
    {"names ignore case", "[SeC]\nKeY=v\n", "sEc", "kEy", "", 64, 1, "v\0"s},
    {"accented names ignore case", "[\xE9t\xE9]\n\xE0=v\n", "\xC9T\xC9", "\xC0", "", 64, 1, "v\0"s},
    {"blanks around names and values", " \t[ s ]  \n \t k \t=  v a l \t\n", " s ", " k\t", "", 64, 5, "v a l\0"s},
    {"quotes are kept", "[s]\nk=\"q\"\n", "s", "k", "", 64, 3, "\"q\"\0"s},
    {"empty value is not the default", "[s]\nk=\n", "s", "k", "dflt", 64, 0, "\0"s},
    {"equals sign inside value", "[s]\nk=a=b\n", "s", "k", "", 64, 3, "a=b\0"s},
    {"comment is not a key", "[s]\n ;k=x\nk=y\n", "s", "k", "", 64, 1, "y\0"s},
    {"only a commented key", "[s]\n;k=x\n", "s", "k", "d", 64, 1, "d\0"s},
    {"first duplicate key wins", "[s]\nk=1\nk=2\n", "s", "k", "", 64, 1, "1\0"s},
    {"first duplicate section wins", "[s]\nj=1\n[s]\nk=2\n", "s", "k", "d", 64, 1, "d\0"s},
    {"line without equals", "[s]\nk\nk=v\n", "s", "k", "", 64, 1, "v\0"s},
    {"key before any section", "k=v\n[s]\n", "s", "k", "d", 64, 1, "d\0"s},
    {"value truncated", "[s]\nk=abcdef\n", "s", "k", "", 4, 3, "abc\0"s},
    {"buffer of one", "[s]\nk=abcdef\n", "s", "k", "", 1, 0, "\0"s},
    {"crlf endings", "[s]\r\nk=v\r\n", "s", "k", "", 64, 1, "v\0"s},
    {"no final newline", "[s]\nk=v", "s", "k", "", 64, 1, "v\0"s},
    {"lone cr is text", "[s]\nk=v\rw\n", "s", "k", "", 64, 3, "v\rw\0"s},
    {"header without bracket names nothing", "[s\nk=v\n", "s", "k", "d", 64, 1, "d\0"s},
    {"header without bracket ends a section", "[s]\na=1\n[t\nk=v\n", "s", "k", "d", 64, 1, "d\0"s},
    {"text after the bracket", "[s] junk\nk=v\n", "s", "k", "", 64, 1, "v\0"s},
    {"value ends at nul", "[s]\nk=ab\0cd\n"s, "s", "k", "", 64, 2, "ab\0"s},
    {"high bytes", "[s]\nk=\xA0\xFFz\x91\n", "s", "k", "", 64, 4, "\xA0\xFFz\x91\0"s},
    {"list keys", "[s]\na=1\n;c=3\nbb=2\nnoeq\n=x\n[t]\nz=1\n", "s", nullptr, "d", 64, 5, "a\0bb\0\0"s},
    {"list keys cut in a name", "[s]\na=1\nbb=2\n", "s", nullptr, "", 5, 3, "a\0b\0\0"s},
    {"list keys cut at a name", "[s]\na=1\nbb=2\n", "s", nullptr, "", 4, 2, "a\0\0\0"s},
    {"list keys just fits", "[s]\na=1\nbb=2\n", "s", nullptr, "", 6, 5, "a\0bb\0\0"s},
    {"list keys after a full name", "[s]\nab=1\nc=2\n", "s", nullptr, "", 4, 2, "ab\0\0"s},
    {"list keys buffer of two", "[s]\na=1\n", "s", nullptr, "", 2, 0, "\0\0"s},
    {"list keys of missing section", "[t]\na=1\n", "s", nullptr, "d", 64, 0, "\0\0"s},
    {"list keys of missing file", std::nullopt, "s", nullptr, "d", 64, 0, "\0\0"s},
    {"list sections", "x=1\n[a]\n[ b ]\n[c\n[]\n", nullptr, nullptr, "d", 64, 4, "a\0b\0\0"s},
};

TEST_F(Profile, ReadsStringsAndLists)
{
    for (const ReadCase& c : kReads) {
        SCOPED_TRACE(c.label);
        fs::remove(dir / "control.ini");
        if (c.file) put("control.ini", *c.file);
        // Eight guard bytes follow the cb bytes the call is told about. They are filled with 0x7F
        // and checked at the end of the loop, so a write past the stated size shows even when the
        // returned text is right.
        std::vector<char> buf(static_cast<size_t>(c.cb) + 8, '\x7F');
        int n = GetPrivateProfileString(c.section, c.key, c.def, buf.data(), c.cb, "control.ini");
        EXPECT_EQ(n, c.result);
        // Checks the table row itself: expected bytes longer than cb would reach into the guard
        // area and make the next comparison meaningless.
        ASSERT_LE(c.bytes.size(), static_cast<size_t>(c.cb));
        EXPECT_EQ(std::string(buf.data(), c.bytes.size()), c.bytes);
        for (size_t i = static_cast<size_t>(c.cb); i < buf.size(); ++i) EXPECT_EQ(buf[i], '\x7F') << "byte " << i << " overwritten";
    }
}

// Missing or useless arguments give a 0, the default or FALSE, never a crash. With a null or empty
// file name a read answers as if there were no file, while a write has nowhere to go and fails.
TEST_F(Profile, BadArgumentsFailQuietly)
{
    put("control.ini", "[s]\nk=v\n");
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(GetPrivateProfileString("s", "k", "d", nullptr, 8, "control.ini"), 0);
    EXPECT_EQ(GetPrivateProfileString("s", "k", "d", buf, 0, "control.ini"), 0);
    // With a size of 0 there is no room even for the final zero, so the buffer must stay exactly
    // as it was.
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(read("s", "k", "d", 8, nullptr), "d");
    EXPECT_EQ(read("s", "k", "d", 8, ""), "d");
    EXPECT_EQ(GetPrivateProfileInt(nullptr, "k", 7, "control.ini"), 7);
    EXPECT_EQ(GetPrivateProfileInt("s", nullptr, 7, "control.ini"), 7);
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", nullptr), FALSE);
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", ""), FALSE);
    // A folder or a FIFO under the file's name reads as no file.
    fs::create_directory(dir / "sub.ini");
    EXPECT_EQ(read("s", "k", "d", 8, "sub.ini"), "d");
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "sub.ini"), FALSE);
    ASSERT_EQ(mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits until some process opens it for writing, and here
    // none will. A reader that opened it in the ordinary blocking way would hang the test instead
    // of failing it.
    EXPECT_EQ(read("s", "k", "d", 8, "fifo.ini"), "d");
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "fifo.ini"), FALSE);
}

// ---- reading integers -------------------------------------------------------

struct IntCase {
    std::optional<std::string> file;
    const char* key;
    // Signed on the way in, but returned through the same 16-bit cut as a value from the file: -1
    // comes back as 65535, and 70000 as 70000 - 65536 = 4464.
    int def;
    UINT result;
};

// The default answers when the file, section or key is missing and also when the value is empty. A
// value with text but no leading digits, such as "abc", is 0 and not the default. Numbers keep
// their low 16 bits: 65536 gives 0, 4294967297 (2^32 + 1) gives 1, and -5 gives 65531. A zero byte
// ends the value, so "k=\0" counts as empty.
const IntCase kInts[] = {
    {std::nullopt, "k", 50, 50},
    {"[s]\nj=1\n", "k", 50, 50},
    {"[t]\nk=1\n", "k", 50, 50},
    {std::nullopt, "k", -1, 65535},
    {std::nullopt, "k", 70000, 4464},
    {"[s]\nk=123\n", "k", 50, 123},
    {"[S]\nK=123\n", "k", 50, 123},
    {"[s]\nk= \t42ms\n", "k", 50, 42},
    {"[s]\nk=1 2\n", "k", 50, 1},
    {"[s]\nk=007\n", "k", 50, 7},
    {"[s]\nk=\n", "k", 50, 50},
    {"[s]\nk=\n", "k", -1, 65535},
    {"[s]\nk=-5\n", "k", 50, 65531},
    {"[s]\nk=+5\n", "k", 50, 5},
    {"[s]\nk=0x10\n", "k", 50, 16},
    {"[s]\nk=abc\n", "k", 50, 0},
    {"[s]\nk=65535\n", "k", 50, 65535},
    {"[s]\nk=65536\n", "k", 50, 0},
    {"[s]\nk=70000\n", "k", 50, 4464},
    {"[s]\nk=4294967297\n", "k", 50, 1},
    {"[s]\nk=123456789012345\n", "k", 50, 57209},
    {"[s]\r\nk=12\r\n", "k", 50, 12},
    {"[s]\nk=\0\n"s, "k", 50, 50},
};

TEST_F(Profile, ReadsIntegers)
{
    for (const IntCase& c : kInts) {
        SCOPED_TRACE(c.file.value_or("<no file>"));
        // Rows share one file name, so the file of the row before must go, or a row without a file
        // would read it.
        fs::remove(dir / "control.ini");
        if (c.file) put("control.ini", *c.file);
        EXPECT_EQ(GetPrivateProfileInt("s", c.key, c.def, "control.ini"), c.result);
    }
}

// The platform's reader, value by value: blanks, one sign, "0x" in lower
// case and hexadecimal or else decimal digits (no octal), up to the first
// other character, wrapping in 32 bits, of which the low 16 are returned.
TEST_F(Profile, ReadsIntegersAsThePlatformDoes)
{
    struct Case { const char* value; int def; UINT result; };
    // "0X10" is 0 because the capital X is no prefix: the digit 0 is read and the X stops it.
    // "0x100000010" wraps in 32 bits to 0x10, which is 16. "-0x10" is -16, whose low 16 bits are
    // 65520. "99999999999999999999" is one less than 10^20, a multiple of 65536, hence 65535. A
    // sign or "0x" with no digits after it gives 0, while blanks alone give the default.
    const Case cases[] = {
        {"", 77, 77}, {" \t ", 77, 77}, {"12abc", 77, 12}, {"0x10", 77, 16}, {"0X10", 77, 0}, {"010", 77, 10},
        {"+3", 77, 3}, {"-5", 77, 65531}, {"1 2", 77, 1}, {"abc", 77, 0}, {"70000", 77, 4464},
        // beyond the table of the platform's answers, the same rules
        {"0xfFfF", 77, 65535}, {"0x1234abcd", 77, 0xABCD}, {"0x100000010", 77, 16}, {"-0x10", 77, 65520},
        {"0x", 77, 0}, {"0xg", 77, 0}, {"-", 77, 0}, {"+", 77, 0}, {"+-1", 77, 0}, {"- 5", 77, 0}, {"--5", 77, 0},
        {"-1", 77, 65535}, {"-65536", 77, 0}, {"-65537", 77, 65535}, {"4294967295", 77, 65535},
        {"4294967296", 77, 0}, {"99999999999999999999", 77, 65535},
        {"08", 77, 8}, {"0", 77, 0}, {"\t9", 77, 9}, {";5", 77, 0}, {"\"5\"", 77, 0}, {"5\r", 77, 5}, {"", -2, 65534},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("value '"s + c.value + "'");
        put("control.ini", "[s]\nk="s + c.value + "\n");
        EXPECT_EQ(GetPrivateProfileInt("s", "k", c.def, "control.ini"), c.result);
    }
}

// ---- reading a file that is there but cannot be read ------------------------

// The faults a reader can meet, by the failure they inject.
struct ReadFault {
    const char* label;
    kernel::Fault fault;
};
// One fault fails the opening of the file, the other the reading of it once open. Tests loop over
// both because a reader must treat them alike: answer from what it remembers and never take the
// failure for a missing file.
const ReadFault kReadFaults[] = {
    {"no descriptor left", kernel::Fault::ProfileOpen},
    {"a failing disk", kernel::Fault::ProfileRead},
};

TEST_F(Profile, AFileThatCannotBeReadAnswersWithWhatWasLastRead)
{
    const std::string text = "[VavidoRevad.Ovirizud]\nSpeed=20\nPWProtected=1\n[ScreenSaver]\nPassword=kiC\n";
    put("control.ini", text);
    // This read, done before any fault is armed, is what fills the memory that the faulted calls
    // below answer from.
    EXPECT_EQ(GetPrivateProfileInt("VavidoRevad.Ovirizud", "PWProtected", 0, "control.ini"), 1u);
    for (const ReadFault& f : kReadFaults) {
        SCOPED_TRACE(f.label);
        // A call that meets the fault uses it up, so it is armed again before each call; a call
        // without it could simply read the file and prove nothing.
        kernel::inject_fault(f.fault);
        EXPECT_EQ(GetPrivateProfileInt("VavidoRevad.Ovirizud", "PWProtected", 0, "control.ini"), 1u);
        kernel::inject_fault(f.fault);
        // 21 is room for twenty characters and the final zero, the same size the lock's password
        // is read with further down.
        EXPECT_EQ(read("ScreenSaver", "Password", "", 21), "kiC");
        kernel::inject_fault(f.fault);
        EXPECT_EQ(GetPrivateProfileInt("VavidoRevad.Ovirizud", "Speed", 50, "CONTROL.INI"), 20u) << "any spelling";
        kernel::inject_fault(f.fault);
        EXPECT_EQ(read(nullptr, nullptr), "VavidoRevad.Ovirizud\0ScreenSaver\0"s) << "the sections";
        // What the remembered file does not hold is still the default.
        kernel::inject_fault(f.fault);
        EXPECT_EQ(GetPrivateProfileInt("VavidoRevad.Ovirizud", "Other", 9, "control.ini"), 9u);
        kernel::inject_fault(f.fault);
        EXPECT_EQ(read("Missing", "Password", "d"), "d");
        // A writer does not write what it cannot read.
        kernel::inject_fault(f.fault);
        // A write has to start from the file's real contents, since it puts the whole text back
        // with one line changed. Building on remembered contents could undo what another program
        // wrote in the meantime, so it fails and leaves the file alone.
        EXPECT_EQ(WritePrivateProfileString("ScreenSaver", "Password", "new", "control.ini"), FALSE);
        EXPECT_EQ(get("control.ini"), text);
    }
}

// Follows one file's remembered contents through each event that changes them: nothing read yet, a
// read, a rewrite followed by a read, a write, and the file's removal. After each step an armed
// fault shows what is remembered, because the file itself cannot answer then.
TEST_F(Profile, WhatIsRememberedFollowsTheFile)
{
    // Nothing read yet in this process: a fault gives the defaults.
    put("control.ini", "[s]\nk=1\n");
    put("other.ini", "[s]\nk=5\n");
    for (const ReadFault& f : kReadFaults) {
        SCOPED_TRACE(f.label);
        kernel::inject_fault(f.fault);
        EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 0u);
    }
    // The latest read counts, and a write is remembered as read.
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u);
    put("control.ini", "[s]\nk=2\n");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 2u);
    kernel::inject_fault(kernel::Fault::ProfileOpen);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 2u);
    EXPECT_EQ(WritePrivateProfileString("s", "k", "3", "control.ini"), TRUE);
    kernel::inject_fault(kernel::Fault::ProfileRead);
    // No read has happened since the write, so the 3 can come only from what the write itself left
    // in memory.
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 3u);
    // Each file is remembered on its own.
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "other.ini"), 5u);
    kernel::inject_fault(kernel::Fault::ProfileOpen);
    // Reading other.ini in between must not push out control.ini, so the 3 is still there.
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 3u);
    // A missing file is no fault: the defaults, and the old contents are gone.
    fs::remove(dir / "control.ini");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 0u);
    kernel::inject_fault(kernel::Fault::ProfileOpen);
    // The call before found no file, and that finding replaced the remembered 3. Without the
    // replacement this fault would bring back the value of a deleted file.
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 0u);
    // The same path in another folder is another file.
    fs::create_directory(dir / "elsewhere");
    // Memory goes by the full path, not the bare name. other.ini was read as 5 in the first
    // folder, but under the new folder nothing has been read yet, so the fault gives the default
    // 0.
    setenv("QUENDRIK_WINDIR", (dir / "elsewhere").c_str(), 1);
    kernel::inject_fault(kernel::Fault::ProfileOpen);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "other.ini"), 0u);
}

// Runs `child` in a process of its own, as another user than the super-user
// (modes do not bind the super-user), with the folder and its files its
// own; the child's result is its exit code, 0 for success.
void as_plain_user(const fs::path& dir, const std::function<int()>& child)
{
    uid_t as = geteuid();
    if (as == 0) {
        as = 65534;   // nobody
        ASSERT_EQ(chown(dir.c_str(), as, as), 0);
        // lchown() changes the entry itself, so a symbolic link is not followed to a file
        // elsewhere. Only the top level is handed over, not the contents of subfolders.
        for (const auto& e : fs::directory_iterator(dir)) ASSERT_EQ(lchown(e.path().c_str(), as, as), 0);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The group has to change first: once the user is no longer the super-user, setgid() to
        // another group would be refused.
        if (geteuid() == 0 && (setgid(as) != 0 || setuid(as) != 0)) _exit(100);
        // _exit() skips the exit handlers and buffered output copied from the parent, which would
        // otherwise run or print a second time. It also keeps the child from going on to run the
        // rest of the tests.
        _exit(child());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child's failing step (100: it could not change user)";
    if (geteuid() == 0) {
        EXPECT_EQ(chown(dir.c_str(), 0, 0), 0);
    }
    // A child that stopped at a failing step did not get to put the folder's mode back, so the
    // parent gives the owner's bits back for the checks and the clean-up that follow.
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
}

// What shuts a reader out, for real: a mode on the file, or one on the
// folder that stops the search for it.
struct Shut { const char* label; bool folder; mode_t mode; };
const Shut kShuts[] = {{"mode 000", false, 0}, {"folder not searchable", true, 0600}};

TEST_F(Profile, AnUnreadableModeAnswersWithWhatWasLastRead)
{
    const std::string file = (dir / "control.ini").string();
    for (const Shut& s : kShuts) {
        SCOPED_TRACE(s.label);
        put("control.ini", "[s]\nk=7\n");
        fs::permissions(file, static_cast<fs::perms>(0600));
        // Each return value names the step that failed, and 0 means all went well. The first read
        // in the child is what later calls must answer from, so it has to come before the chmod.
        as_plain_user(dir, [&] {
            if (GetPrivateProfileInt("s", "k", 0, "control.ini") != 7) return 1;
            if (chmod(s.folder ? dir.c_str() : file.c_str(), s.mode) != 0) return 2;
            // Proves that the mode really shuts this process out. If the file were still readable,
            // the calls below would pass by reading it and the case would show nothing.
            if (access(file.c_str(), R_OK) == 0) return 3;
            if (GetPrivateProfileInt("s", "k", 0, "control.ini") != 7) return 4;
            char buf[8];
            if (GetPrivateProfileString("s", "k", "", buf, sizeof buf, "control.ini") != 1 || buf[0] != '7') return 5;
            if (WritePrivateProfileString("s", "k", "8", "control.ini") != FALSE) return 6;
            // The mode is put back in the child so that the parent's get() can open the file and
            // confirm that the refused write changed nothing.
            if (chmod(s.folder ? dir.c_str() : file.c_str(), s.folder ? 0700 : 0600) != 0) return 7;
            return 0;
        });
        EXPECT_EQ(get("control.ini"), "[s]\nk=7\n");
    }
}

// ---- what is kept, and when the file is read again --------------------------

// Waits until the file's last change lies well behind the clock, so that
// what is read of it next is kept as that version of it.
void settle(const fs::path& p)
{
    auto ns = [](const timespec& t) { return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec; };
    for (;;) {
        struct stat st {};
        ASSERT_EQ(stat(p.c_str(), &st), 0) << p;
        timespec now {};
        // File stamps on Linux are usually taken from the coarse clock, which moves in ticks and
        // lags behind the precise one. Comparing with the same clock avoids calling a stamp old
        // when it belongs to the current tick.
        clock_gettime(CLOCK_REALTIME_COARSE, &now);
        // Two stamps without any nanoseconds suggest a file system that stores whole seconds, so
        // the wait is then three seconds; otherwise 50 milliseconds are enough. A fine stamp that
        // happens to fall on a whole second costs only a longer wait.
        long long grain = st.st_mtim.tv_nsec == 0 && st.st_ctim.tv_nsec == 0 ? 3000000000LL : 50000000LL;
        if (ns(now) > std::max(ns(st.st_mtim), ns(st.st_ctim)) + grain) return;
        usleep(5000);
    }
}

// Whether the last call read the file: an armed read fault that is still
// armed was never met.
bool read_fault_met()
{
    return !kernel::should_fail(kernel::Fault::ProfileRead);
}

TEST_F(Profile, AnUnchangedFileIsNotReadAgain)
{
    put("control.ini", "[s]\nk=1\n[t]\nj=v\n");
    // Without the wait the first read would count as one of a recent change, and the next call
    // would rightly read the file again, failing the test.
    settle(dir / "control.ini");
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u);
    struct Call { const char* label; std::function<void()> run; };
    // Different ways to ask for the same file must share what is kept: integers, strings, lists, a
    // name in another case, and the lock's settings. The file has no lock section, so those
    // settings come out as not protected.
    const Call calls[] = {
        {"an integer", [&] { EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u); }},
        {"a string", [&] { EXPECT_EQ(read("t", "j"), "v"); }},
        {"the sections", [&] { EXPECT_EQ(read(nullptr, nullptr), "s\0t\0"s); }},
        {"another spelling", [&] { EXPECT_EQ(read("t", "j", "", 64, "CONTROL.INI"), "v"); }},
        {"the lock's settings", [&] { EXPECT_FALSE(kernel::read_lock_settings().protect); }},
    };
    for (const Call& c : calls) {
        SCOPED_TRACE(c.label);
        kernel::inject_fault(kernel::Fault::ProfileRead);
        c.run();
        EXPECT_FALSE(read_fault_met()) << "the file was read again";
    }
    // A write reads the file whatever is kept.
    kernel::inject_fault(kernel::Fault::ProfileRead);
    // If a write used the kept contents it would not meet the fault and would succeed. FALSE shows
    // that it went to the file, even though a reader at this point would not.
    EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "control.ini"), FALSE);
    // Once forgotten, the file is read again.
    kernel::forget_profiles();
    kernel::inject_fault(kernel::Fault::ProfileRead);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 0u) << "nothing kept, so the default";
    EXPECT_TRUE(read_fault_met());
}

// Every way another program can change the file changes what identifies
// it, and the next call reads it again.
TEST_F(Profile, EveryChangeOfTheFileIsSeen)
{
    const fs::path file = dir / "control.ini";
    // Sets the access and modification times to `t`. The change time cannot be set this way and
    // moves to the present, which is what gives away a rewrite whose modification time was put
    // back.
    auto set_mtime = [&](timespec t) {
        timespec both[2] = {t, t};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), both, 0), 0);
    };
    auto mtime = [&] {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        return st.st_mtim;
    };
    // `kept` is the answer while the reading fails, `after` the answer once it works again. They
    // differ where another program changed the value; for a write by this process both are 5,
    // since the write is remembered as read.
    struct Change { const char* label; std::function<void()> make; UINT kept, after; };
    // Two rows are less plain than they look. "grown" appends a second k=9, but the first
    // duplicate wins, so the answer stays 1. "truncated" keeps 6 bytes, which is "[s]\nk=", so the
    // value is empty and the default 0 answers. "touched only" and "mode changed only" leave the
    // contents alone, yet still have to cause a new read.
    const Change changes[] = {
        {"rewritten in place, same size", [&] { put("control.ini", "[s]\nk=2\n"); }, 1, 2},
        {"rewritten in place, modification time put back",
         [&] { timespec t = mtime(); put("control.ini", "[s]\nk=3\n"); set_mtime(t); }, 1, 3},
        {"replaced by a rename, same size",
         [&] { put("new.ini", "[s]\nk=4\n"); fs::rename(dir / "new.ini", file); }, 1, 4},
        {"grown", [&] { std::ofstream(file, std::ios::app) << "k=9\n[t]\n"; }, 1, 1},
        {"truncated", [&] { fs::resize_file(file, 6); }, 1, 0},
        {"touched only", [&] { set_mtime(timespec{mtime().tv_sec + 60, 0}); }, 1, 1},
        {"mode changed only", [&] { fs::permissions(file, static_cast<fs::perms>(0640)); }, 1, 1},
        {"written by this process",
         [&] { ASSERT_EQ(WritePrivateProfileString("s", "k", "5", "control.ini"), TRUE); }, 5, 5},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.label);
        put("control.ini", "[s]\nk=1\n");
        // The order matters here. A chmod moves the change time, so it must come before settle(),
        // and settle() before the read that is to be kept. The mode is reset because put() keeps
        // whatever mode the case before left.
        fs::permissions(file, static_cast<fs::perms>(0600));
        settle(file);
        // Drops what the case before left in memory, so that the next read is a fresh one of the
        // settled file and its contents are kept as that version.
        kernel::forget_profiles();
        ASSERT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u);
        c.make();
        // The next call reads (here it fails, and what was kept answers) ...
        kernel::inject_fault(kernel::Fault::ProfileRead);
        EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), c.kept);
        EXPECT_TRUE(read_fault_met()) << "the change went unseen";
        // ... and the one after gives the new contents.
        EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), c.after);
    }
}

// Contents read while the file's last change is not yet behind the clock
// are read again by the next call, however unchanged the file looks: a
// rewrite within the same tick would carry the same times.
TEST_F(Profile, ContentsOfARecentChangeAreReadAgain)
{
    const fs::path file = dir / "control.ini";
    put("control.ini", "[s]\nk=1\n");
    timespec ahead {};
    clock_gettime(CLOCK_REALTIME, &ahead);
    ahead.tv_sec += 3600;   // a stamp ahead of this clock (another machine's, or the same tick)
    timespec both[2] = {ahead, ahead};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), both, 0), 0);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u);
    // Three rounds, because one new read does not settle the matter: as long as the stamp lies
    // ahead of the clock, each further call must go to the file again. The failed reading still
    // answers 1 from memory.
    for (int call = 0; call < 3; ++call) {
        kernel::inject_fault(kernel::Fault::ProfileRead);
        EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u) << "what was read answers";
        EXPECT_TRUE(read_fault_met()) << "call " << call;
    }
    // A write keeps what it wrote for an unreadable file, but the next read
    // reads what is there.
    EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "control.ini"), TRUE);
    kernel::inject_fault(kernel::Fault::ProfileRead);
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 2u);
    EXPECT_TRUE(read_fault_met());
}

// ---- the lock's settings ------------------------------------------------------

const char kLockSection[] = "VavidoRevad.Ovirizud";

}  // namespace

// Found by argument lookup, for the assertions.
namespace kernel {
// Defined in `kernel` and not in the unnamed namespace, because the test library compares from
// inside its own templates and finds the operator only through the argument's namespace.
bool operator==(const LockSettings& a, const LockSettings& b)
{
    return a.protect == b.protect && a.password == b.password;
}

// The test library calls this when a comparison fails. Without it the output would be less
// readable for a struct holding arbitrary bytes.
void PrintTo(const LockSettings& s, std::ostream* o)
{
    *o << (s.protect ? "protect" : "no protect") << ", password '";
    // Taking each byte as unsigned keeps high ones positive: 0xFF prints as \xff and not as a long
    // negative pattern. Bytes outside 0x20 to 0x7E are shown in hexadecimal, so a newline appears
    // as \xa, and std::dec puts the stream's number base back.
    for (unsigned char c : s.password) {
        if (c >= 0x20 && c < 0x7F) *o << c;
        else *o << "\\x" << std::hex << int(c) << std::dec;
    }
    *o << "'";
}
}  // namespace kernel

namespace {

// The settings as the unlock prompt reads them, with the same calls;
// `before` runs before each.
kernel::LockSettings as_the_prompt_reads(const std::function<void()>& before = [] {})
{
    kernel::LockSettings s;
    before();
    s.protect = GetPrivateProfileInt(kLockSection, "PWProtected", 0, "control.ini") != 0;
    before();
    // Twenty characters and the final zero. This size is what cuts longer passwords, and
    // read_lock_settings() has to cut at the same place to agree with it.
    char buf[21];
    int n = GetPrivateProfileString("ScreenSaver", "Password", "", buf, sizeof buf, "control.ini");
    s.password.assign(buf, static_cast<size_t>(n));
    return s;
}

// Each file is read in both ways, by read_lock_settings() in one go and by the two separate calls,
// and both must give the same settings. PWProtected goes through the 16-bit integer reading: 65536
// becomes 0 and so means not protected, 2 means protected, and "yes" has no digits and gives 0.
TEST_F(Profile, LockSettingsReadAsThePromptReadsThem)
{
    struct Case { const char* label; std::optional<std::string> file; kernel::LockSettings want; };
    const Case cases[] = {
        {"no file", std::nullopt, {false, ""}},
        {"protected", "[VavidoRevad.Ovirizud]\nPWProtected=1\n[ScreenSaver]\nPassword=kiC\n", {true, "kiC"}},
        {"not protected", "[VavidoRevad.Ovirizud]\nPWProtected=0\n[ScreenSaver]\nPassword=kiC\n", {false, "kiC"}},
        {"any case", "[vavidorevad.ovirizud]\npwprotected=2\n[SCREENSAVER]\nPASSWORD=x\n", {true, "x"}},
        {"low 16 bits", "[VavidoRevad.Ovirizud]\nPWProtected=65536\n", {false, ""}},
        {"no digits", "[VavidoRevad.Ovirizud]\nPWProtected=yes\n", {false, ""}},
        {"password cut to 20", "[ScreenSaver]\nPassword=abcdefghijklmnopqrstuvwxyz\n", {false, "abcdefghijklmnopqrst"}},
        {"password's blanks", "[ScreenSaver]\nPassword=  a b \t\n", {false, "a b"}},
        {"empty password", "[VavidoRevad.Ovirizud]\nPWProtected=1\n[ScreenSaver]\nPassword=\n", {true, ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove(dir / "control.ini");
        if (c.file) put("control.ini", *c.file);
        EXPECT_EQ(kernel::read_lock_settings(), c.want);
        EXPECT_EQ(as_the_prompt_reads(), c.want);
    }
}

// Passwords whose bytes a profile line could not carry as they are.
const std::string kAwkwardPasswords[] = {
    "", "=", "==a", "[ScreenSaver]", "]", ";x", "[", " lead", "trail ", "\t", " ", "a\nb", "\n", "\r", "x\r",
    "\r\n", "Password=y", "\"q\"", "\x01", "\xFF\xFE\x80", "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8D\x8E\x8F\x90\x91\x92\x93",
};

TEST_F(Profile, TheFallBackAnswersExactlyForAFileThatCannotBeRead)
{
    for (bool protect : {true, false}) {
        for (const std::string& pw : kAwkwardPasswords) {
            SCOPED_TRACE(::testing::PrintToString(kernel::LockSettings{protect, pw}));
            kernel::forget_profiles();
            // The file says something else on purpose: its password is "file" and its protection
            // is on. Should a call read it in spite of the fault, the answer would differ from the
            // fallback and the check would fail.
            put("control.ini", "[VavidoRevad.Ovirizud]\nPWProtected=7\n[ScreenSaver]\nPassword=file\n");
            // forget_profiles() has to come first, because a fallback has no effect on a file that
            // has already been read.
            kernel::fall_back_to({protect, pw});
            for (const ReadFault& f : kReadFaults) {
                SCOPED_TRACE(f.label);
                kernel::inject_fault(f.fault);
                // The password must come back byte for byte, including line breaks and outer
                // blanks that reading a profile line would have cut or trimmed. The fallback
                // therefore cannot simply be stored as profile text and read back by the usual
                // rules.
                EXPECT_EQ(kernel::read_lock_settings(), (kernel::LockSettings{protect, pw}));
                EXPECT_EQ(as_the_prompt_reads([&] { kernel::inject_fault(f.fault); }),
                          (kernel::LockSettings{protect, pw}));
            }
        }
    }
    // A longer password is cut as the prompt's buffer cuts it; a NUL ends it.
    kernel::forget_profiles();
    kernel::fall_back_to({true, "abcdefghijklmnopqrstuvwxyz"});
    kernel::inject_fault(kernel::Fault::ProfileOpen);
    EXPECT_EQ(kernel::read_lock_settings(), (kernel::LockSettings{true, "abcdefghijklmnopqrst"}));
    // Installed without forgetting anything: nothing has been read in between, so the newer
    // fallback takes the place of the older one.
    kernel::fall_back_to({true, "ab\0cd"s});
    kernel::inject_fault(kernel::Fault::ProfileOpen);
    EXPECT_EQ(kernel::read_lock_settings(), (kernel::LockSettings{true, "ab"}));
}

TEST_F(Profile, TheFallBackGivesWayToWhatIsRead)
{
    const std::string file = "[VavidoRevad.Ovirizud]\nPWProtected=0\n[ScreenSaver]\nPassword=file\n";
    const kernel::LockSettings fallback{true, "pw"}, in_file{false, "file"}, defaults{false, ""};
    // Arms an open fault and asks for the settings, so the answer comes from memory, from the
    // fallback or from the defaults, and not from the file. The fault is met by that one call, so
    // a plain read afterwards works again.
    auto unreadable = [] {
        kernel::inject_fault(kernel::Fault::ProfileOpen);
        return kernel::read_lock_settings();
    };
    // Nothing read yet: the fallback answers, as often as asked.
    put("control.ini", file);
    kernel::fall_back_to(fallback);
    EXPECT_EQ(unreadable(), fallback);
    EXPECT_EQ(unreadable(), fallback);
    // A read replaces it, and from then on what was read answers.
    EXPECT_EQ(kernel::read_lock_settings(), in_file);
    EXPECT_EQ(unreadable(), in_file);
    // Installed after a read, it changes nothing.
    kernel::fall_back_to(fallback);
    // What was really read outranks a fallback, whichever came first. Otherwise settings installed
    // late would hide the ones the file is known to hold.
    EXPECT_EQ(unreadable(), in_file);
    // A write replaces it too.
    kernel::forget_profiles();
    kernel::fall_back_to(fallback);
    ASSERT_EQ(WritePrivateProfileString("ScreenSaver", "Password", "new", "control.ini"), TRUE);
    // Only the password was written, yet the protection is the file's 0 and not the fallback's
    // true. The write starts from the file's own text, so nothing of the fallback leaks into the
    // file or into what is remembered.
    EXPECT_EQ(unreadable(), (kernel::LockSettings{false, "new"}));
    // Another fallback replaces a fallback.
    kernel::forget_profiles();
    kernel::fall_back_to(fallback);
    kernel::fall_back_to({false, "second"});
    EXPECT_EQ(unreadable(), (kernel::LockSettings{false, "second"}));
    // A missing file means the defaults, and drops the fallback.
    kernel::fall_back_to(fallback);
    fs::remove(dir / "control.ini");
    EXPECT_EQ(kernel::read_lock_settings(), defaults);
    put("control.ini", file);
    // The file is back, but the last successful look found none, and that is what is remembered.
    // So the defaults answer, neither the fallback nor the new file's contents.
    EXPECT_EQ(unreadable(), defaults);
    // forget_profiles() drops it as it drops what was read.
    kernel::fall_back_to(fallback);
    kernel::forget_profiles();
    EXPECT_EQ(unreadable(), defaults);
    // It stands for the settings file only.
    kernel::fall_back_to(fallback);
    put("other.ini", file);
    kernel::inject_fault(kernel::Fault::ProfileOpen);
    // The fallback holds a PWProtected value, but for control.ini. Another file with the same
    // section and key gets the caller's default 5, and asking for it does not use the fallback up.
    EXPECT_EQ(GetPrivateProfileInt(kLockSection, "PWProtected", 5, "other.ini"), 5u);
    EXPECT_EQ(unreadable(), fallback);
}

TEST_F(Profile, SettingsFileStates)
{
    const std::string path = (dir / "control.ini").string();
    struct Case {
        const char* label;
        std::function<void()> make;
        kernel::FileState state;
        // The errno value that explains an Unreadable state, and 0 in the other two states. A
        // missing file is thus not reported as an error.
        int error;
    };
    const Case cases[] = {
        {"missing", [] {}, kernel::FileState::Missing, 0},
        {"readable", [&] { put("control.ini", "[s]\nk=1\n"); }, kernel::FileState::Readable, 0},
        {"empty", [&] { put("control.ini", ""); }, kernel::FileState::Readable, 0},
        {"another spelling", [&] { put("CONTROL.INI", "x"); }, kernel::FileState::Readable, 0},
        {"a folder", [&] { fs::create_directory(dir / "control.ini"); }, kernel::FileState::Unreadable, EISDIR},
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, kernel::FileState::Unreadable, EINVAL},
        {"no descriptor left",
         [&] { put("control.ini", "x"); kernel::inject_fault(kernel::Fault::ProfileOpen); },
         kernel::FileState::Unreadable, EMFILE},
        {"a failing disk",
         [&] { put("control.ini", "x"); kernel::inject_fault(kernel::Fault::ProfileRead); },
         kernel::FileState::Unreadable, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both spellings go, with remove_all() because a case may have left a folder or a FIFO
        // there. A leftover in capitals would otherwise be found by the "missing" case.
        for (const char* n : {"control.ini", "CONTROL.INI"}) fs::remove_all(dir / n);
        c.make();
        // Starting from junk and -1 shows that the function sets both results itself, also when
        // there is nothing to report.
        std::string got_path = "junk";
        int error = -1;
        EXPECT_EQ(kernel::settings_file_state(got_path, error), c.state);
        EXPECT_EQ(error, c.error);
        // The path returned is that of the file really found. With only CONTROL.INI present it
        // names that spelling; with no file at all it gives the lower-case name.
        EXPECT_EQ(got_path, std::string(c.label) == "another spelling" ? (dir / "CONTROL.INI").string() : path);
        kernel::clear_faults();
    }
}

// A mode that shuts the reader out, and a folder that cannot be searched:
// the fallback answers, and the state says why.
TEST_F(Profile, TheFallBackAnswersForAModeOrAFolderThatShutsTheReaderOut)
{
    put("control.ini", "[VavidoRevad.Ovirizud]\nPWProtected=0\n");
    const std::string file = (dir / "control.ini").string();
    for (const Shut& s : kShuts) {
        SCOPED_TRACE(s.label);
        fs::permissions(file, static_cast<fs::perms>(0600));
        // The steps run in a child because modes do not stop the super-user. They move from
        // fallback, to nothing at all, to a real read, and back to a shut file; each non-zero
        // return value names the step that went wrong.
        as_plain_user(dir, [&] {
            const char* target = s.folder ? dir.c_str() : file.c_str();
            // The password holds a leading blank, an equals sign and a line break, so it would not
            // survive being read from a profile line. Getting it back whole shows that it came
            // from the fallback.
            const kernel::LockSettings fallback{true, " =pw\n"};
            kernel::fall_back_to(fallback);
            if (chmod(target, s.mode) != 0) return 1;
            if (access(file.c_str(), R_OK) == 0) return 2;
            if (!(kernel::read_lock_settings() == fallback)) return 3;
            std::string path;
            int error = 0;
            if (kernel::settings_file_state(path, error) != kernel::FileState::Unreadable) return 4;
            // Both kinds of shut give EACCES. The path is still reported, although in the folder
            // case the file cannot even be looked up.
            if (error != EACCES || path != file) return 5;
            // Without a fallback, and with nothing read, the defaults.
            kernel::forget_profiles();
            if (!(kernel::read_lock_settings() == kernel::LockSettings{})) return 6;
            // Readable again: what is read replaces it all.
            if (chmod(target, s.folder ? 0700 : 0600) != 0) return 7;
            kernel::fall_back_to(fallback);
            // The file says PWProtected=0 and has no password, which equals the defaults. The
            // fallback says protected, so this equality shows that the read replaced it.
            if (!(kernel::read_lock_settings() == kernel::LockSettings{})) return 8;
            if (chmod(target, s.mode) != 0) return 9;
            // Shut again after a successful read: the remembered contents answer, not the fallback
            // that was installed before that read.
            if (!(kernel::read_lock_settings() == kernel::LockSettings{})) return 10;
            return chmod(target, s.folder ? 0700 : 0600) == 0 ? 0 : 11;
        });
    }
}

// ---- writing ----------------------------------------------------------------

struct WriteCase {
    const char* label;
    std::optional<std::string> before;   // nullopt: no file
    const char* section;
    const char* key;
    const char* value;
    // TRUE means the file now is as asked, which includes deleting something that was not there.
    // Refused names or values give FALSE and leave the file as it was.
    BOOL result;
    std::optional<std::string> after;    // nullopt: still no file
};

// A new line goes after the section's last key, before trailing comments and blank lines, and
// takes the file's commoner ending; "[s]\r\na=1\r\nb=2\n" has two CRLF against one LF, so CRLF,
// while a tie takes LF. Replacing touches the first duplicate only. Deleting a key removes its
// duplicates in the section too, and deleting a section removes each section of that name. Names
// that would read back as something else, such as a key with "=" or a leading ";", are refused.
const WriteCase kWrites[] = {
    {"creates the file", std::nullopt, "s", "k", "v", TRUE, "[s]\nk=v\n"},
    {"empty file", "", "s", "k", "v", TRUE, "[s]\nk=v\n"},
    {"replaces a value, other sections untouched",
     "; top\n[a]\nk=1\n\n[s]\nk=old\nj=2\n\n[b]\nk=3\n", "s", "k", "new", TRUE,
     "; top\n[a]\nk=1\n\n[s]\nk=new\nj=2\n\n[b]\nk=3\n"},
    {"replace keeps spelling, blanks and ending", "[s]\r\n \tKEY = old  \r\nx=1\r\n", "S", "key", "new", TRUE,
     "[s]\r\n \tKEY = new\r\nx=1\r\n"},
    {"replace by the same value", "[s]\nk=v\n", "s", "k", "v", TRUE, "[s]\nk=v\n"},
    {"replace only the first duplicate", "[s]\nk=1\nk=2\n[s]\nk=3\n", "s", "k", "9", TRUE, "[s]\nk=9\nk=2\n[s]\nk=3\n"},
    {"value written as given", "[s]\nk=1\n", "s", "k", "  a \"b\" ", TRUE, "[s]\nk=  a \"b\" \n"},
    {"append after last key, before comments and blanks",
     "[s]\na=1\n;c\nb=2\n; tail\n\n\n[t]\nx=1\n", "s", "c", "3", TRUE,
     "[s]\na=1\n;c\nb=2\nc=3\n; tail\n\n\n[t]\nx=1\n"},
    {"append to a section without keys", "[s]\n; none\n\n[t]\nx=1\n", "s", "k", "v", TRUE,
     "[s]\nk=v\n; none\n\n[t]\nx=1\n"},
    {"append with trimmed names", "[s]\na=1\n", "  s ", " k\t", "v", TRUE, "[s]\na=1\nk=v\n"},
    {"append to a file without final newline", "[s]\na=1", "s", "k", "v", TRUE, "[s]\na=1\nk=v\n"},
    {"new section after a key line", "[a]\nx=1\n", "s", "k", "v", TRUE, "[a]\nx=1\n\n[s]\nk=v\n"},
    {"new section after a blank line", "[a]\nx=1\n\n", "s", "k", "v", TRUE, "[a]\nx=1\n\n[s]\nk=v\n"},
    {"new section, no final newline", "[a]\nx=1", "s", "k", "v", TRUE, "[a]\nx=1\n\n[s]\nk=v\n"},
    {"new section in a crlf file", "[a]\r\nx=1\r\n", "s", "k", "v", TRUE, "[a]\r\nx=1\r\n\r\n[s]\r\nk=v\r\n"},
    {"dominant ending crlf", "[s]\r\na=1\r\nb=2\n", "s", "k", "v", TRUE, "[s]\r\na=1\r\nb=2\nk=v\r\n"},
    {"tied endings take lf", "[s]\r\na=1\n", "s", "k", "v", TRUE, "[s]\r\na=1\nk=v\n"},
    {"unclosed header is not the section", "[s\nk=1\n", "s", "k", "2", TRUE, "[s\nk=1\n\n[s]\nk=2\n"},
    {"key before sections is not in the section", "k=1\n[s]\n", "s", "k", "2", TRUE, "k=1\n[s]\nk=2\n"},
    {"binary junk kept byte for byte",
     "\x01\0\xFF[\n]]=\n[s]\nk=1\n\0\0\n=\n[ \n"s, "s", "k", "2", TRUE,
     "\x01\0\xFF[\n]]=\n[s]\nk=2\n\0\0\n=\n[ \n"s},
    {"high bytes written unchanged", std::nullopt, "ScreenSaver", "Password", "k\xA0\xFFi\"C", TRUE,
     "[ScreenSaver]\nPassword=k\xA0\xFFi\"C\n"},
    {"delete a key", "[a]\nk=0\n[s]\r\na=1\r\nK=2\r\nb=3\r\nk=4\r\n", "s", "k", nullptr, TRUE,
     "[a]\nk=0\n[s]\r\na=1\r\nb=3\r\n"},
    {"delete the last key without newline", "[s]\na=1\nk=2", "s", "k", nullptr, TRUE, "[s]\na=1\n"},
    {"delete a missing key", "[s]\na=1\n", "s", "k", nullptr, TRUE, "[s]\na=1\n"},
    {"delete a key of a missing file", std::nullopt, "s", "k", nullptr, TRUE, std::nullopt},
    {"delete a section", "[a]\nx=1\n\n[S]\nk=1\n;c\n\n[b]\ny=2\n[s]\nz=3\n", "s", nullptr, nullptr, TRUE,
     "[a]\nx=1\n\n[b]\ny=2\n"},
    {"delete ignores the value", "[s]\nk=1\n[b]\n", "s", nullptr, "v", TRUE, "[b]\n"},
    {"delete the last section", "[a]\nx=1\n\n[s]\nk=1", "s", nullptr, nullptr, TRUE, "[a]\nx=1\n\n"},
    {"delete a missing section", "[a]\nx=1", "s", nullptr, nullptr, TRUE, "[a]\nx=1"},
    {"flush", "[a]\nx=1", nullptr, nullptr, nullptr, TRUE, "[a]\nx=1"},
    {"equals in the key", "[s]\n", "s", "a=b", "v", FALSE, "[s]\n"},
    {"comment key", "[s]\n", "s", ";a", "v", FALSE, "[s]\n"},
    {"bracket key", "[s]\n", "s", "[a", "v", FALSE, "[s]\n"},
    {"empty key", "[s]\n", "s", " \t", "v", FALSE, "[s]\n"},
    {"bracket in section", "[s]\n", "a]b", "k", "v", FALSE, "[s]\n"},
    {"line break in section", "[s]\n", "a\nb", "k", "v", FALSE, "[s]\n"},
    {"line break in key", "[s]\n", "s", "a\rb", "v", FALSE, "[s]\n"},
    {"line break in value", "[s]\n", "s", "k", "x\ny", FALSE, "[s]\n"},
};

TEST_F(Profile, WritesKeepEveryOtherByte)
{
    for (const WriteCase& c : kWrites) {
        SCOPED_TRACE(c.label);
        fs::remove(dir / "control.ini");
        if (c.before) put("control.ini", *c.before);
        EXPECT_EQ(WritePrivateProfileString(c.section, c.key, c.value, "control.ini"), c.result);
        EXPECT_EQ(get("control.ini"), c.after);
        std::set<std::string> want;
        if (c.after) want.insert("control.ini");
        // The folder holds just the file, or nothing where the row expects no file. This catches a
        // temporary copy left behind as well as a file created by deleting from one that does not
        // exist.
        EXPECT_EQ(entries(), want);
        if (c.result && c.section && c.key && c.value) {
            // What was written reads back, without its outer blanks.
            std::string v = c.value;
            // The reader trims blanks at both ends, so the expected text is trimmed in the same
            // way: "  a \"b\" " is stored as given and reads back as a "b". A value of blanks
            // alone finds no first character and is expected to be empty.
            size_t b = v.find_first_not_of(" \t"), e = v.find_last_not_of(" \t");
            EXPECT_EQ(read(c.section, c.key, "<none>"), b == std::string::npos ? "" : v.substr(b, e - b + 1));
        }
    }
}

// Written values of every byte the encoded password may hold come back as
// they were written.
TEST_F(Profile, ByteValuesRoundTrip)
{
    // The fixed seed makes each run try the same values, so a failing round number can be
    // reproduced.
    std::mt19937 rng(1991);
    for (int round = 0; round < 300; ++round) {
        std::string v;
        // From 1 to 20 bytes, the most that the 21-byte buffer used below can give back.
        size_t len = 1 + rng() % 20;
        while (v.size() < len) {
            char c = static_cast<char>(1 + rng() % 255);
            if (c == '\r' || c == '\n') continue;
            // A blank is thrown away when it would be the first byte or the last, because the
            // reader would trim it and the value could not come back equal. Inside the value
            // blanks are fine. Zeros are never drawn, and line breaks are skipped above since a
            // write refuses them.
            if ((v.empty() || v.size() + 1 == len) && (c == ' ' || c == '\t')) continue;
            v += c;
        }
        ASSERT_EQ(WritePrivateProfileString("ScreenSaver", "Password", v.c_str(), "control.ini"), TRUE);
        ASSERT_EQ(read("ScreenSaver", "Password", "", 21), v) << "round " << round;
    }
}

// ---- file names and places --------------------------------------------------

TEST_F(Profile, FileNamesIgnoreCase)
{
    put("control.ini", "[s]\nk=v\n");
    EXPECT_EQ(read("s", "k", "", 64, "CONTROL.INI"), "v");
    EXPECT_EQ(WritePrivateProfileString("s", "k", "w", "Control.Ini"), TRUE);
    EXPECT_EQ(get("control.ini"), "[s]\nk=w\n");
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "NEW.INI"), TRUE);
    // No file matched NEW.INI in any case, so a new one is made, and a bare name is lower-cased
    // for that.
    EXPECT_EQ(get("new.ini"), "[s]\nk=v\n");
    EXPECT_EQ(entries(), (std::set<std::string>{"control.ini", "new.ini"}));
    // Of several spellings the exact one is used, else the first in byte order.
    put("Two.ini", "[s]\nk=upper\n");
    put("two.ini", "[s]\nk=lower\n");
    EXPECT_EQ(read("s", "k", "", 64, "two.ini"), "lower");
    // No file is spelled TWO.INI, so the candidates are Two.ini and two.ini. 'T' (0x54) comes
    // before 't' (0x74) in byte order, so Two.ini answers. Having both side by side needs a file
    // system that tells case apart.
    EXPECT_EQ(read("s", "k", "", 64, "TWO.INI"), "upper");
}

// The calls without a file argument work on win.ini in the same folder and follow the same rules:
// names ignore case, and a missing key gives the default.
TEST_F(Profile, WinIniLiesInTheProfileFolder)
{
    EXPECT_EQ(WriteProfileString("windows", "ScreenSaveActive", "1"), TRUE);
    EXPECT_EQ(get("win.ini"), "[windows]\nScreenSaveActive=1\n");
    char buf[16];
    EXPECT_EQ(GetProfileString("Windows", "screensaveactive", "", buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(GetProfileInt("windows", "ScreenSaveActive", 5), 1);
    EXPECT_EQ(GetProfileInt("windows", "missing", 5), 5);
}

TEST_F(Profile, MissingFoldersAreMadePrivate)
{
    // Two levels are missing, so the write has to make the parent as well, and both must come out
    // closed to other users.
    fs::path nested = dir / "a" / "b";
    setenv("QUENDRIK_WINDIR", nested.c_str(), 1);
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "control.ini"), TRUE);
    EXPECT_EQ(mode(dir / "a"), 0700u);
    EXPECT_EQ(mode(nested), 0700u);
    EXPECT_EQ(mode(nested / "control.ini"), 0600u);

    // A name with a path is used as given, not lower-cased.
    fs::path given = dir / "p" / "Q.INI";
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", given.c_str()), TRUE);
    EXPECT_TRUE(fs::exists(given));
    EXPECT_EQ(mode(dir / "p"), 0700u);
    EXPECT_EQ(read("s", "k", "", 64, given.c_str()), "v");
}

TEST_F(Profile, ModesOfNewAndReplacedFiles)
{
    // With an empty umask nothing is masked away, so the 0600 checked below must be what the
    // writer asked for. The umask belongs to the whole process, so the old one is put back
    // directly after the write.
    mode_t old = umask(0);
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "new.ini"), TRUE);
    umask(old);
    EXPECT_EQ(mode(dir / "new.ini"), 0600u);
    put("shared.ini", "[s]\nk=1\n");
    fs::permissions(dir / "shared.ini", static_cast<fs::perms>(0644));
    EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "shared.ini"), TRUE);
    // A write replaces the file by a new copy, and a new file gets 0600. The mode of the old file
    // must be carried over to the copy, or readers allowed by 0644 would be shut out after the
    // first write.
    EXPECT_EQ(mode(dir / "shared.ini"), 0644u);
}

TEST_F(Profile, SymbolicLinkIsFollowed)
{
    fs::create_directory(dir / "real");
    put("real/control.ini", "[s]\nk=1\n");
    fs::create_symlink(dir / "real" / "control.ini", dir / "control.ini");
    EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "control.ini"), TRUE);
    // Replacing the path itself by a rename would turn the link into a plain file and leave the
    // real one with its old text. The link has to be resolved first and the replacement made at
    // its target.
    EXPECT_TRUE(fs::is_symlink(dir / "control.ini"));
    EXPECT_EQ(get("real/control.ini"), "[s]\nk=2\n");
}

// Writes as the platform makes them: into the file a link names, never
// over a read-only file.
TEST_F(Profile, WritesThroughLinksAndNotIntoReadOnlyFiles)
{
    const std::string before = "[a]\nx=1\n[s]\nk=1\n";
    const std::string after = "[a]\nx=1\n[s]\nk=2\n";
    // How the entry control.ini is set up for a case. `real` is a subfolder for link targets, and
    // `hop` is the second link in the chain and in the loop.
    enum class Made { ReadOnly, ReadOnlyForOwner, ReadOnlyBehindLink, Link, RelativeLink, LinkToLink, Dangling,
                      DanglingRelative, LinkLoop };
    struct Case {
        const char* label;
        Made made;
        BOOL result;
        const char* written;      // the file that holds the text afterwards ("" when none changed)
        std::optional<std::string> text;
    };
    // The read-only rows expect FALSE from the super-user too, whom a mode alone would not stop,
    // so they are not skipped there. A dangling link counts as a file that does not exist yet: the
    // write creates it where the link points, with just the new section. A loop has no target, so
    // the write fails.
    const Case cases[] = {
        {"read-only file", Made::ReadOnly, FALSE, "control.ini", before},
        {"read-only for its owner", Made::ReadOnlyForOwner, FALSE, "control.ini", before},
        {"read-only file behind a link", Made::ReadOnlyBehindLink, FALSE, "real/control.ini", before},
        {"symbolic link", Made::Link, TRUE, "real/control.ini", after},
        {"relative link", Made::RelativeLink, TRUE, "real/control.ini", after},
        {"link to a link", Made::LinkToLink, TRUE, "real/control.ini", after},
        {"dangling link", Made::Dangling, TRUE, "real/control.ini", "[s]\nk=2\n"},
        {"dangling relative link", Made::DanglingRelative, TRUE, "real/control.ini", "[s]\nk=2\n"},
        {"loop of links", Made::LinkLoop, FALSE, "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::error_code ec;
        // The files of the case before may be read-only, missing or a loop of links. The
        // error_code overloads let all of these pass, as the entries are removed next anyway.
        // remove_all() on a link removes the link, not what it names.
        fs::permissions(dir / "control.ini", fs::perms::owner_all, ec);
        fs::permissions(dir / "real" / "control.ini", fs::perms::owner_all, ec);
        for (const char* n : {"control.ini", "real", "hop"}) fs::remove_all(dir / n);
        fs::create_directory(dir / "real");
        switch (c.made) {
        case Made::ReadOnly:
            put("control.ini", before);
            fs::permissions(dir / "control.ini", static_cast<fs::perms>(0444));
            break;
        case Made::ReadOnlyForOwner:
            put("control.ini", before);
            fs::permissions(dir / "control.ini", static_cast<fs::perms>(0400));
            break;
        case Made::ReadOnlyBehindLink:
            put("real/control.ini", before);
            fs::permissions(dir / "real" / "control.ini", static_cast<fs::perms>(0444));
            fs::create_symlink(dir / "real" / "control.ini", dir / "control.ini");
            break;
        case Made::Link:
            put("real/control.ini", before);
            fs::create_symlink(dir / "real" / "control.ini", dir / "control.ini");
            break;
        case Made::RelativeLink:
            put("real/control.ini", before);
            // A relative target is resolved from the folder that holds the link, not from the
            // process's working folder. A writer that used the link's text as it stands would look
            // in the wrong place.
            fs::create_symlink("real/control.ini", dir / "control.ini");
            break;
        case Made::LinkToLink:
            put("real/control.ini", before);
            fs::create_symlink("real/control.ini", dir / "hop");
            fs::create_symlink(dir / "hop", dir / "control.ini");
            break;
        case Made::Dangling:
            fs::create_symlink(dir / "real" / "control.ini", dir / "control.ini");
            break;
        case Made::DanglingRelative:
            fs::create_symlink("real/control.ini", dir / "control.ini");
            break;
        case Made::LinkLoop:
            fs::create_symlink("hop", dir / "control.ini");
            fs::create_symlink("control.ini", dir / "hop");
            break;
        }
        const bool link = c.made != Made::ReadOnly && c.made != Made::ReadOnlyForOwner;
        // Taken just before the write, so that the comparison afterwards shows both a new target
        // behind a dangling link and any temporary copy left next to the target.
        const std::set<std::string> real_before = [&] {
            std::set<std::string> n;
            for (const auto& e : fs::directory_iterator(dir / "real")) n.insert(e.path().filename().string());
            return n;
        }();
        EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "control.ini"), c.result);
        EXPECT_EQ(fs::is_symlink(dir / "control.ini"), link) << "a link stays a link";
        // An empty name marks the loop, where there is no file to look at.
        if (*c.written) {
            EXPECT_EQ(get(c.written), c.text);
        }
        // Nothing else appears beside the file written.
        std::set<std::string> real_after;
        for (const auto& e : fs::directory_iterator(dir / "real")) real_after.insert(e.path().filename().string());
        std::set<std::string> want_real = real_before;
        if (c.result) want_real.insert("control.ini");
        EXPECT_EQ(real_after, want_real);
        if (c.result && (c.made == Made::Dangling || c.made == Made::DanglingRelative)) {
            EXPECT_EQ(mode(dir / "real" / "control.ini"), 0600u) << "a new file is its owner's only";
        }
        if (c.made == Made::ReadOnly) {
            EXPECT_EQ(mode(dir / "control.ini"), 0444u);
            EXPECT_EQ(WritePrivateProfileString("s", "k", nullptr, "control.ini"), FALSE) << "no removal either";
            // Writing the value that is already there would change nothing, but the answer must
            // still be FALSE. The read-only check thus may not be bypassed by a shortcut for equal
            // text.
            EXPECT_EQ(WritePrivateProfileString("s", "k", "1", "control.ini"), FALSE) << "not even the same value";
            EXPECT_EQ(get("control.ini"), before);
            EXPECT_EQ(read("s", "k"), "1") << "it still reads";
        }
    }
}

// A writer killed at any moment leaves control.ini whole and no copy of it
// under another name: the copy has no name until it is complete.  Where the
// file system makes only named copies, the next write removes what a killed
// writer left.  The writes run in a helper process that is killed with
// SIGKILL at seeded random moments.
TEST_F(Profile, KilledWritesLeaveNoCopies)
{
    // 256 KiB of filler make each write take long enough for a kill to land in the middle of it; a
    // file of a few bytes would nearly always be written in one go.
    const std::string filler(256 << 10, 'x');
    const std::string head = "[a]\nbig=" + filler + "\n[ScreenSaver]\nPassword=";
    put("control.ini", head + "start\n");
    // Whole: the head, then one value that a writer wrote, then the ending.
    auto whole = [&](const std::string& text) {
        return text.size() > head.size() && text.compare(0, head.size(), head) == 0 && text.back() == '\n' &&
               text.find('\n', head.size()) == text.size() - 1;
    };
    struct Mode { const char* label; bool named; int kills; };
    const Mode modes[] = {{"unnamed copies", false, 400}, {"named copies", true, 200}};
    std::mt19937 rng(400);
    for (const Mode& m : modes) {
        SCOPED_TRACE(m.label);
        int left_named = 0, partial = 0;
        for (int round = 0; round < m.kills; ++round) {
            // The child writes without end, with values such as "r12w3" for round 12, write 3,
            // until it is killed. It leaves on its own only when a write fails, and the parent
            // sees that as an exit instead of a signal.
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                for (unsigned i = 0;; ++i) {
                    // The fault makes the writer use a named copy, as on a file system without
                    // unnamed ones. It serves one write, so it is armed again each time round.
                    if (m.named) kernel::inject_fault(kernel::Fault::ProfileUnnamedTemp);
                    std::string v = "r" + std::to_string(round) + "w" + std::to_string(i);
                    if (!WritePrivateProfileString("ScreenSaver", "Password", v.c_str(), "control.ini")) _exit(1);
                }
            }
            // Up to 4 milliseconds, drawn from the seeded generator. The delays repeat from run to
            // run, but where they hit the writer depends on the machine.
            usleep(static_cast<useconds_t>(rng() % 4000));
            kill(pid, SIGKILL);
            int status = 0;
            // The child must be gone before the folder is looked at; until then it could still be
            // changing it.
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own in round " << round;
            ASSERT_TRUE(whole(get("control.ini").value_or(""))) << "round " << round;
            for (const std::string& n : entries()) {
                if (n == "control.ini") continue;
                ++left_named;
                // control.ini must be whole in either mode. Leftover copies are only counted here:
                // a named one may be cut short, and even an unnamed one may be left if the kill
                // falls between naming it and the rename over control.ini.
                if (!whole(get(n).value_or(""))) ++partial;
            }
            // The next write removes whatever a killed writer left.
            ASSERT_EQ(WritePrivateProfileString("ScreenSaver", "Password", "after", "control.ini"), TRUE);
            ASSERT_EQ(entries(), std::set<std::string>{"control.ini"}) << "round " << round;
        }
        if (!m.named) {
            EXPECT_EQ(partial, 0) << "an unnamed copy is named only when it is complete";
        }
        // The counts depend on timing, so they are printed for the reader and not checked against
        // fixed numbers.
        std::printf("[ %s ] %d kills: %d left a named copy until the next write, %d of them partial\n", m.label,
                    m.kills, left_named, partial);
    }
}

// ---- failed writes ----------------------------------------------------------

TEST_F(Profile, InterruptedWriteLeavesTheOldFile)
{
    const std::string old = "[a]\r\nx=1\r\n[s]\r\nk=1\r\n";
    put("control.ini", old);
    struct Step { const char* key; const char* value; };
    // One step for each kind of change: replace a value, add a key, delete a key, delete the
    // section. All must end in the same rename, so a failure there has to leave the old text in
    // each case.
    const Step steps[] = {{"k", "2"}, {"new", "v"}, {"k", nullptr}, {nullptr, nullptr}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.key ? s.key : "<section>");
        kernel::inject_fault(kernel::Fault::ProfileRename);
        EXPECT_EQ(WritePrivateProfileString("s", s.key, s.value, "control.ini"), FALSE);
        EXPECT_EQ(get("control.ini"), old);
        // The copy is complete when the rename fails, so the writer has to remove it itself;
        // otherwise it would stay behind under its own name.
        EXPECT_EQ(entries(), std::set<std::string>{"control.ini"});
    }
    kernel::inject_fault(kernel::Fault::ProfileRename);
    EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "fresh.ini"), FALSE);
    // For a file that did not exist before, a failed write must leave no file at all, neither
    // empty nor partial.
    EXPECT_EQ(entries(), std::set<std::string>{"control.ini"});
    // The fault is used up: the next write goes through.
    EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "control.ini"), TRUE);
    EXPECT_EQ(get("control.ini"), "[a]\r\nx=1\r\n[s]\r\nk=2\r\n");
}

// QUENDRIK_PROFILE_OVERRIDE answers for one key of one file, as if the
// file held that line, and changes nothing else: not the file, not the
// other keys, not the lists, not the writes.
TEST_F(Profile, OneValueOverridden)
{
    const std::string file = "[Saver.One]\nSpeed=50\nOther=7\n[Else]\nSpeed=9\n";
    struct Case {
        const char* override_text;
        const char* section;
        const char* key;
        const char* filename;
        std::string want;  // what GetPrivateProfileString answers
        // The integer read with a default of 5. The overriding text goes through the usual number
        // rules: "0x10 x" is 16, "a=b" is 0, and an empty value gives the default 5.
        UINT want_int;
    };
    // File, section and key names ignore case, also in accented letters, and blanks around the key
    // and value are trimmed. The value starts after the first "=", so "Speed=a=b" gives "a=b". The
    // last two rows, an empty text and one without a closing bracket, override nothing, and the
    // file's 50 answers.
    const Case cases[] = {
        {"control.ini[Saver.One]Speed=20", "Saver.One", "Speed", "control.ini", "20", 20},
        {"CONTROL.INI[saver.one]SPEED= 20 ", "Saver.One", " speed ", "Control.Ini", "20", 20},
        {"control.ini[Saver.One]Speed=20", "Saver.One", "Other", "control.ini", "7", 7},
        {"control.ini[Saver.One]Speed=20", "Else", "Speed", "control.ini", "9", 9},
        {"control.ini[Saver.One]Speed=20", "Saver.One", "Speed", "other.ini", "dflt", 5},
        {"control.ini[Saver.One]New=0x10 x", "Saver.One", "New", "control.ini", "0x10 x", 16},
        {"control.ini[Saver.One]Speed=", "Saver.One", "Speed", "control.ini", "", 5},
        {"control.ini[Saver.One]Speed=a=b", "Saver.One", "Speed", "control.ini", "a=b", 0},
        {"control.ini[\xC9t\xE9]Cl\xE9=1", "\xE9T\xC9", "CL\xC9", "control.ini", "1", 1},
        {"", "Saver.One", "Speed", "control.ini", "50", 50},
        {"control.ini[Saver.One", "Saver.One", "Speed", "control.ini", "50", 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.override_text);
        put("control.ini", file);
        setenv("QUENDRIK_PROFILE_OVERRIDE", c.override_text, 1);
        EXPECT_EQ(read(c.section, c.key, "dflt", 256, c.filename), c.want);
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, 5, c.filename), c.want_int);
        EXPECT_EQ(get("control.ini"), file) << "reading writes nothing";
    }
    // Its path names the same file as the bare name.
    setenv("QUENDRIK_PROFILE_OVERRIDE", ((dir / "control.ini").string() + "[Saver.One]Speed=30").c_str(), 1);
    EXPECT_EQ(GetPrivateProfileInt("Saver.One", "Speed", 5, "control.ini"), 30u);
    // A missing file: the override still answers.
    setenv("QUENDRIK_PROFILE_OVERRIDE", "control.ini[Saver.One]Speed=20", 1);
    fs::remove(dir / "control.ini");
    EXPECT_EQ(GetPrivateProfileInt("Saver.One", "Speed", 50, "control.ini"), 20u);
    EXPECT_FALSE(fs::exists(dir / "control.ini"));
    // Writes go to the file; the key's reads stay overridden; lists are the file's.
    EXPECT_TRUE(WritePrivateProfileString("Saver.One", "Speed", "70", "control.ini"));
    EXPECT_EQ(get("control.ini"), "[Saver.One]\nSpeed=70\n");
    // The file now holds 70, but the override is still set and wins for this key. It applies to
    // reading only, so the write above has gone to the file as asked.
    EXPECT_EQ(read("Saver.One", "Speed"), "20");
    EXPECT_EQ(read("Saver.One", nullptr), "Speed"s + '\0');
    put("control.ini", "[Saver.One]\nOther=1\n");
    // Speed is still overridden, yet the list names only what stands in the file. The counted zero
    // after the name is why a '\0' is added to the expected text.
    EXPECT_EQ(read("Saver.One", nullptr), "Other"s + '\0');
    // The environment outlives the test, and an override left set would answer in later ones. With
    // it gone the key is found nowhere, so the default answers.
    unsetenv("QUENDRIK_PROFILE_OVERRIDE");
    EXPECT_EQ(read("Saver.One", "Speed", "none"), "none");
}

TEST_F(Profile, UnwritableFolderFails)
{
    put("plain", "not a folder");
    // A plain file stands where a folder is needed, so the path cannot be made by anyone, the
    // super-user included. This half of the test therefore runs for all users.
    setenv("QUENDRIK_WINDIR", (dir / "plain" / "sub").c_str(), 1);
    EXPECT_EQ(WritePrivateProfileString("s", "k", "v", "control.ini"), FALSE);
    EXPECT_EQ(read("s", "k", "d"), "d");
    EXPECT_EQ(get("plain"), "not a folder");

    if (geteuid() == 0) return;   // permissions do not bind the super-user
    setenv("QUENDRIK_WINDIR", dir.c_str(), 1);
    put("control.ini", "[s]\nk=1\n");
    // Without the write bit no entry can be created, renamed or removed in the folder, though the
    // file itself stays readable and writable. The write must fail instead of falling back to
    // rewriting the file in place.
    fs::permissions(dir, static_cast<fs::perms>(0500));
    EXPECT_EQ(WritePrivateProfileString("s", "k", "2", "control.ini"), FALSE);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(get("control.ini"), "[s]\nk=1\n");
    EXPECT_EQ(entries(), std::set<std::string>{"control.ini"});
}

// ---- malformed and large files ----------------------------------------------

TEST_F(Profile, HugeLineSurvivesWrites)
{
    std::mt19937 rng(7);
    // Six MiB on one line, far beyond any fixed line buffer, with random bytes to show that length
    // and content are both kept.
    std::string huge(6u << 20, '\0');
    for (char& c : huge) {
        c = static_cast<char>(rng() % 256);
        if (c == '\n' || c == '\0' || c == '\r') c = 'x';
    }
    // A first byte that is a blank would be trimmed on reading, and the comparison below would be
    // off by it. Trailing blanks are left in and removed from the expected text instead.
    huge[0] = 'v';
    const std::string before = "[a]\nbig=" + huge + "\n[s]\nk=1\n";
    put("control.ini", before);
    EXPECT_EQ(WritePrivateProfileString("s", "j", "2", "control.ini"), TRUE);
    // [s] is the last section and k=1 its last key, so the new line lands at the very end and the
    // expected file is the old text plus that line.
    EXPECT_EQ(get("control.ini"), before + "j=2\n");

    std::string trimmed = huge;
    while (trimmed.back() == ' ' || trimmed.back() == '\t') trimmed.pop_back();
    // The buffer has room for the whole value and its final zero and nothing more, so a reader
    // that lost a byte to rounding or to an inner limit would show.
    EXPECT_EQ(read("a", "big", "", static_cast<int>(huge.size() + 1)), trimmed);
    EXPECT_EQ(read("a", "big", "", 4), huge.substr(0, 3));
    EXPECT_EQ(GetPrivateProfileInt("s", "k", 0, "control.ini"), 1u);
}

// Lines of a file as written, each with its ending.
std::vector<std::string> split_lines(const std::string& s)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t lf = s.find('\n', pos);
        size_t next = lf == std::string::npos ? s.size() : lf + 1;
        out.push_back(s.substr(pos, next - pos));
        pos = next;
    }
    return out;
}

// Random files built from the bytes that matter to the format.  Every read
// stays inside its buffer, and a write changes nothing but what it adds.
TEST_F(Profile, RandomFilesNeverBreak)
{
    // Whole lines such as "[s]\n" are mixed with single characters so that many files contain the
    // section and key asked for, while others are broken in the middle of a header or a line
    // ending.
    const std::string pieces[] = {"[", "]", "=", ";", " ", "\t", "\r", "\n", "\r\n", "\0"s, "s", "S", "k", "K",
                                  "v", "\xE9", "\xC9", "\xFF", "[s]\n", "k=1\n", "[S]\r\n"};
    std::mt19937 rng(20240607);
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string text;
        size_t n = rng() % 80;
        for (size_t i = 0; i < n; ++i) text += pieces[rng() % std::size(pieces)];
        put("control.ini", text);

        char buf[32];
        for (LPCSTR sec : {"s", "\xE9", ""}) {
            // From 1 to 32, the full size of `buf`. Small sizes matter most, since there the cut
            // and the closing zeros meet.
            int cb = 1 + static_cast<int>(rng() % sizeof buf);
            std::fill(std::begin(buf), std::end(buf), '\x7F');
            int r = GetPrivateProfileString(sec, nullptr, "", buf, cb, "control.ini");
            ASSERT_GE(r, 0);
            // Only the bound is checked, not the text, because the random file has no known right
            // answer. The bytes from cb on must still hold the filler.
            ASSERT_LE(r, std::max(0, cb - 1));
            for (int i = cb; i < static_cast<int>(sizeof buf); ++i) ASSERT_EQ(buf[i], '\x7F');
            r = GetPrivateProfileString(sec, "k", "d", buf, cb, "control.ini");
            ASSERT_LE(r, cb - 1);
            ASSERT_EQ(buf[r], '\0');
            GetPrivateProfileInt(sec, "k", 3, "control.ini");
        }

        // "new" never occurs as a header in the pieces, so it always needs a new section, while
        // "s" may be there already. Both ways of adding a line are thus tried.
        const char* sec = (rng() % 2) ? "s" : "new";
        const std::string value = "val" + std::to_string(round);
        ASSERT_EQ(WritePrivateProfileString(sec, "fresh", value.c_str(), "control.ini"), TRUE);
        EXPECT_EQ(read(sec, "fresh"), value);
        const std::string after = *get("control.ini");
        // The old lines are all there, in order; only the last may have
        // gained a line ending.  At most four lines are new.
        std::vector<std::string> a = split_lines(text), b = split_lines(after);
        size_t j = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            bool last_open = i + 1 == a.size() && a[i].back() != '\n';
            // Walks through both files once, giving each old line the first equal line not yet
            // used; what is skipped on the way counts as new. An unfinished last line may have
            // grown by up to two bytes, an LF or a CRLF, because the added line needs an ending
            // before it.
            while (j < b.size() && !(b[j] == a[i] || (last_open && b[j].rfind(a[i], 0) == 0 &&
                                                      (b[j].size() - a[i].size()) <= 2)))
                ++j;
            ASSERT_LT(j, b.size()) << "line " << i << " lost";
            ++j;
        }
        EXPECT_LE(b.size(), a.size() + 4);
    }
}

// ---- the folder and the clock -----------------------------------------------

TEST(ProfileConfig, WindowsDirChoice)
{
    struct Case { const char* windir; const char* xdg; const char* home; std::string want; };
    // QUENDRIK_WINDIR is taken as it is, unless unset or empty. Next comes XDG_CONFIG_HOME with
    // "/quendrik" added, but only if it is an absolute path: "rel" is passed over. Last is
    // .config/quendrik under HOME.
    const Case cases[] = {
        {"/w", "/x", "/h", "/w"},
        {"", "/x", "/h", "/x/quendrik"},
        {nullptr, "/x", "/h", "/x/quendrik"},
        {nullptr, "rel", "/h", "/h/.config/quendrik"},
        {nullptr, "", "/h", "/h/.config/quendrik"},
        {nullptr, nullptr, "/h", "/h/.config/quendrik"},
    };
    // A null value removes the variable and an empty one sets it to nothing; the cases need both,
    // since the two are different states that must lead to the same choice.
    auto set = [](const char* name, const char* v) { v ? setenv(name, v, 1) : unsetenv(name); };
    for (const Case& c : cases) {
        set("QUENDRIK_WINDIR", c.windir);
        set("XDG_CONFIG_HOME", c.xdg);
        set("HOME", c.home);
        EXPECT_EQ(kernel::windows_dir(), c.want) << (c.windir ? c.windir : "-") << " " << (c.xdg ? c.xdg : "-");
    }
}

// The variables that apply whatever the display: each bad value stops the
// start with one line that names the variable and says what is wrong.
TEST(ProfileConfig, BadSettingsStopTheStartWithOneClearLine)
{
    std::string tmpl = (fs::temp_directory_path() / "quendrik-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    const fs::path dir = tmpl;
    std::ofstream(dir / "plain") << "x";
    const std::string plain = (dir / "plain").string();
    struct Case { const char* name; std::string value; std::string message; };
    // Builds the expected line around the rejected text. A line break in the value is shown as
    // '?', so "Speed=2\n0" appears as "Speed=2?0" and the message stays on one line.
    auto override_message = [](std::string v) {
        std::replace(v.begin(), v.end(), '\n', '?');
        return "quendrik: QUENDRIK_PROFILE_OVERRIDE must be FILE[SECTION]KEY=VALUE, one value of a profile file, "
               "e.g. win.ini[Desktop]ScreenSaveActive=1 (got '" + v + "')\n";
    };
    // The clock must be digits alone: a sign, a leading blank or a number too large is refused,
    // not cut or wrapped. A folder setting is refused when its path is relative or runs into a
    // plain file. An override needs a file, a section and a key, with no "[" or ";" at the start
    // of the key and no line break in the value.
    const Case bad[] = {
        {"QUENDRIK_CLOCK", "soon",
         "quendrik: QUENDRIK_CLOCK must be a whole number of seconds since 1970, e.g. 1700000000 (got 'soon')\n"},
        {"QUENDRIK_CLOCK", "-5",
         "quendrik: QUENDRIK_CLOCK must be a whole number of seconds since 1970, e.g. 1700000000 (got '-5')\n"},
        {"QUENDRIK_CLOCK", " 5",
         "quendrik: QUENDRIK_CLOCK must be a whole number of seconds since 1970, e.g. 1700000000 (got ' 5')\n"},
        {"QUENDRIK_CLOCK", "12\n34",
         "quendrik: QUENDRIK_CLOCK must be a whole number of seconds since 1970, e.g. 1700000000 (got '12?34')\n"},
        {"QUENDRIK_CLOCK", "99999999999999999999999",
         "quendrik: QUENDRIK_CLOCK must be a whole number of seconds since 1970, e.g. 1700000000 "
         "(got '99999999999999999999999')\n"},
        {"QUENDRIK_WINDIR", "settings",
         "quendrik: QUENDRIK_WINDIR must be the absolute path of a folder (got 'settings')\n"},
        {"QUENDRIK_WINDIR", plain, "quendrik: QUENDRIK_WINDIR must name a folder, and " + plain + " is not one\n"},
        {"QUENDRIK_RECORD", plain,
         "quendrik: QUENDRIK_RECORD must name a folder to record into; cannot make " + plain + ": Not a directory\n"},
        {"QUENDRIK_RECORD", plain + "/frames",
         "quendrik: QUENDRIK_RECORD must name a folder to record into; cannot make " + plain + "/frames: Not a directory\n"},
        {"QUENDRIK_PROFILE_OVERRIDE", "Speed=20", override_message("Speed=20")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini", override_message("control.ini")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec]", override_message("control.ini[Sec]")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec]=20", override_message("control.ini[Sec]=20")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[]Speed=20", override_message("control.ini[]Speed=20")},
        {"QUENDRIK_PROFILE_OVERRIDE", "[Sec]Speed=20", override_message("[Sec]Speed=20")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec]Speed", override_message("control.ini[Sec]Speed")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec;Speed=20", override_message("control.ini[Sec;Speed=20")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec];Speed=20", override_message("control.ini[Sec];Speed=20")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec][Speed=20", override_message("control.ini[Sec][Speed=20")},
        {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec]Speed=2\n0", override_message("control.ini[Sec]Speed=2\n0")},
    };
    // An empty value counts as unset and passes. So do an override with an empty value and one
    // with blanks around its parts, and a folder for QUENDRIK_WINDIR that does not exist yet.
    const Case good[] = {
        {"QUENDRIK_CLOCK", "", ""}, {"QUENDRIK_CLOCK", "0", ""}, {"QUENDRIK_CLOCK", "1700000000", ""},
        {"QUENDRIK_WINDIR", "", ""}, {"QUENDRIK_WINDIR", (dir / "not" / "yet").string(), ""},
        {"QUENDRIK_WINDIR", dir.string(), ""},
        {"QUENDRIK_RECORD", "", ""}, {"QUENDRIK_RECORD", (dir / "frames" / "deep").string(), ""},
        {"QUENDRIK_PROFILE_OVERRIDE", "", ""}, {"QUENDRIK_PROFILE_OVERRIDE", "control.ini[Sec]Speed=20", ""},
        {"QUENDRIK_PROFILE_OVERRIDE", " a b.ini [ Screen Saver.X ] Speed = 20 = 1 ", ""},
        {"QUENDRIK_PROFILE_OVERRIDE", (dir / "my.ini").string() + "[S]K=", ""},
    };
    // Takes away the settings of the case before, so that each case tests one variable alone and a
    // message can only be about that one.
    auto clear = [] {
        for (const char* n : {"QUENDRIK_CLOCK", "QUENDRIK_WINDIR", "QUENDRIK_RECORD", "QUENDRIK_PROFILE_OVERRIDE"})
            unsetenv(n);
    };
    for (const Case& c : bad) {
        // The inner brackets make a std::string first; without them two character pointers would
        // be added, which does not compile.
        SCOPED_TRACE(c.name + (" = " + c.value));
        clear();
        setenv(c.name, c.value.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(kernel::check_settings());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    for (const Case& c : good) {
        SCOPED_TRACE(c.name + (" = " + c.value));
        clear();
        setenv(c.name, c.value.c_str(), 1);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(kernel::check_settings());
        // A good value must pass in silence, so the captured output has to be empty as well as the
        // result true.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_TRUE(fs::is_directory(dir / "frames" / "deep")) << "the recording folder is made at the start";
    EXPECT_FALSE(fs::exists(dir / "not")) << "the settings folder is made at the first write, not before";
    clear();
    fs::remove_all(dir);
}

// fixed_clock() gives the number of seconds, or -1 when the variable is unset, empty or not a
// plain whole number that fits. 0 is a valid time and must not be mistaken for "not set".
TEST(ProfileConfig, FixedClockIsParsedOnce)
{
    struct Case { const char* value; long want; };
    const Case cases[] = {
        {nullptr, -1}, {"", -1}, {"0", 0}, {"1234567890", 1234567890}, {"12x", -1}, {"-5", -1},
        {" 5", -1}, {"99999999999999999999999", -1},
    };
    // The clock is read once per process, so each case runs in a child.
    for (const Case& c : cases) {
        // The child copies the parent's memory, so this holds only while the parent has not called
        // fixed_clock() itself before the fork; a value already taken there would answer in each
        // child.
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            c.value ? setenv("QUENDRIK_CLOCK", c.value, 1) : unsetenv("QUENDRIK_CLOCK");
            long first = kernel::fixed_clock();
            // Changed after the first call, so a second reading of the variable would give 42.
            // Both calls have to return the first value for the child to exit with 0.
            setenv("QUENDRIK_CLOCK", "42", 1);
            _exit(first == c.want && kernel::fixed_clock() == c.want ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << (c.value ? c.value : "<unset>");
    }
}
} // namespace
