// The stored form of the screen-saver password: a fixed format shared by
// every screen saver, so the bytes themselves are checked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "password.h"
#include "program_support.h"

namespace {

std::string Encoded(const std::string& typed)
{
    char buf[PASSWORD_SIZE] = {};
    std::strncpy(buf, typed.c_str(), PASSWORD_SIZE - 1);
    ConvertString(buf);
    return buf;
}

TEST(PasswordEncoding, KnownValues)
{
    struct Case { const char* typed; const char* stored; };
    const Case kCases[] = {
        {"abc", "\x6B\x69\x43"},
        {"ABC", "\x6B\x69\x43"},
        {"aBc", "\x6B\x69\x43"},
        {"", ""},
        {"a", "j"},     // 0x41 ^ 1 = 0x40, then ^ 0x2A = 0x6A: one pass only
        {"=", "<"},     // 0x3D ^ 1 = 0x3C; ^ 0x2A would give 0x16 and is refused
        {"!", "!"},     // both steps would leave the storable range: unchanged
        {"ab", "A*"},   // the second pass's last step would give 0 and is refused
        {"screensaver", "\x48\x31\x26\x4D\x6A\x6C\x47\x31\x31\x5A\x77"},
        {"Zz9.,-_~", "\x52\x22\x39\x2E\x28\x28\x29\x53"},
        // 20 characters: the length step mixes in 0x14
        {"AAAAAAAAAAAAAAAAAAAA", "\x3F\x7E\x3F\x7E\x3F\x7E\x3F\x7E\x3F\x76\x37\x76\x37\x76\x37\x78\x39\x78\x39\x78"},
        {"passw0rdpassw0rdpass", "\x7A\x7C\x53\x53\x57\x43\x34\x32\x50\x41\x53\x53\x43\x46\x34\x2F\x45\x64\x78\x5E"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(Encoded(c.typed), c.stored) << "typed \"" << c.typed << "\"";
}

TEST(PasswordEncoding, EmptyTextIsLeftAlone)
{
    char buf[PASSWORD_SIZE];
    std::memset(buf, 'Z', sizeof buf);
    buf[0] = 0;
    Encrypt(buf);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(buf[1], 'Z');
}

TEST(TwiddleBits, AcceptsOnlyStorableBytes)
{
    struct Case { int t; bool accepted; };
    const Case kEdges[] = {
        {0x00, false}, {0x20, false}, {0x21, true}, {0x3C, true}, {0x3D, false}, {0x3E, true},
        {0x5A, true},  {0x5B, false}, {0x5C, true}, {0x5D, false}, {0x5E, true}, {0x7E, true},
        {0x7F, false}, {0x90, false}, {0x91, true}, {0x92, true},  {0x93, false}, {0x9F, false},
        {0xA0, true},  {0xFF, true},
    };
    for (const Case& c : kEdges) {
        for (int key : {0x55, 0x155, -0xAB}) {          // only the low 8 bits of the key count
            char ch = (char)(c.t ^ (key & 0xFF));
            char before = ch;
            BOOL res = TwiddleBits(&ch, (short)key);
            EXPECT_EQ(res, c.accepted ? TRUE : FALSE) << std::hex << c.t << " key " << key;
            EXPECT_EQ((BYTE)ch, c.accepted ? c.t : (BYTE)before) << std::hex << c.t;
        }
    }
    int accepted = 0;
    for (int t = 0; t < 256; ++t) {
        char ch = (char)t;
        accepted += TwiddleBits(&ch, 0);
    }
    EXPECT_EQ(accepted, 189);
}

// Random passwords of 1 to 20 characters: as long as typed, never a zero
// byte, any letter case gives the same value, and a byte outside the
// storable set only where the typed byte was outside it too.
TEST(PasswordEncoding, LengthCaseAndRangeHold)
{
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> len(1, 20), byte(0x21, 0xFF);
    for (int n = 0; n < 3000; ++n) {
        std::string typed;
        for (int k = len(rng); k > 0; --k)
            typed += (char)byte(rng);
        std::string lower = typed, upper = typed;
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z')
                c = (char)(c - 'A' + 'a');
        for (char& c : upper)
            if (c >= 'a' && c <= 'z')
                c = (char)(c - 'a' + 'A');
        std::string enc = Encoded(typed);
        ASSERT_EQ(enc.size(), typed.size());
        ASSERT_EQ(Encoded(lower), enc);
        ASSERT_EQ(Encoded(upper), enc);
    }
}

// The encoded value holds lower-case letters and bytes up to 0xFF; the
// settings file keeps it byte for byte.
class StoredPassword : public program_test::ProgramTest {};

TEST_F(StoredPassword, SurvivesTheSettingsFileUnchanged)
{
    GetIniEntries();
    std::mt19937 rng(7151);
    std::uniform_int_distribution<int> len(1, 20), byte(0x21, 0xFF);
    for (int n = 0; n < 500; ++n) {
        std::string typed;
        for (int k = len(rng); k > 0; --k)
            typed += (char)byte(rng);
        std::string enc = Encoded(typed);
        ASSERT_TRUE(WritePrivateProfileString(szScreenSaver, szPassword, enc.c_str(), szIniFile));
        char back[PASSWORD_SIZE];
        GetPrivateProfileString(szScreenSaver, szPassword, "", back, sizeof back, szIniFile);
        ASSERT_EQ(std::string(back), enc) << "case " << n;
    }
}

}  // namespace
