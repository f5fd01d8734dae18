// The settings store: string-table names and messages, the two settings in
// control.ini and the unsigned form in which integers are written.
#include <string>

#include "program_support.h"

namespace {
using namespace program_test;

class Settings : public ProgramTest {};

TEST_F(Settings, EntriesFillTheirBuffers)
{
    // The table below also lists szAppName, which this call does not fill, as the next test shows;
    // its text has to be in place already.
    GetIniEntries();
    struct Case { const char* buffer; const char* text; };
    const Case kCases[] = {
        {szIsPassword, "PWProtected"},
        {szIniFile, "control.ini"},
        {szScreenSaver, "ScreenSaver"},
        {szPassword, "Password"},
        {szDifferentPW, "The values for New Password and Retype New Password do not match.\n\nTry again."},
        {szChangePW, "Change Password"},
        {szBadOldPW, "The value for Old Password is not correct.\n\nCheck your screen-saver password, and then try again."},
        {szNoHelpMemory, "Not enough memory to start Help.\n\nQuit one or more applications to increase available "
                         "memory, and then try again."},
        {szHelpFile, "control.hlp"},
        {szAppName, "VavidoRevad.Ovirizud"},
        {szSpeedName, "Speed"},
        {szName, "Vorimble"},
    };
    for (const Case& c : kCases)
        EXPECT_STREQ(c.buffer, c.text);
}

TEST_F(Settings, EntriesLeaveTheSectionNameToWinMain)
{
    // Emptied beforehand, so any text found afterwards would have been written by GetIniEntries.
    szAppName[0] = 0;
    GetIniEntries();
    EXPECT_STREQ(szAppName, "");
}

TEST_F(Settings, ReadsTheFileOrTheDefaults)
{
    struct Case { const char* ini; UINT elapse; short password; };
    // A missing file, section or key gives 50 and 0. Zero is kept as it is, with no lower limit
    // applied on reading, and 65535 shows that the interval is read as unsigned. Keys in another
    // section have no effect.
    const Case kCases[] = {
        {nullptr, 50, 0},
        {"[VavidoRevad.Ovirizud]\r\n", 50, 0},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=1000\r\nPWProtected=1\r\n", 1000, 1},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=0\r\n", 0, 0},
        {"[VavidoRevad.Ovirizud]\r\nSpeed=65535\r\nPWProtected=0\r\n", 65535, 0},
        {"[Other]\r\nSpeed=7\r\nPWProtected=1\r\n", 50, 0},
    };
    GetIniEntries();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.ini ? c.ini : "no file");
        std::filesystem::remove(IniPath());
        if (c.ini)
            PutIni(c.ini);
        // No case expects 12345 or 7, so a setting that GetIniSettings failed to assign would show
        // up.
        wElapse = 12345;
        bPassword = 7;
        GetIniSettings();
        EXPECT_EQ(wElapse, c.elapse);
        EXPECT_EQ(bPassword, c.password);
    }
}

TEST_F(Settings, IntegersAreWrittenUnsigned)
{
    struct Case { short value; const char* text; };
    // Negative values come out with 65536 added: 0xFFFE is -2 as a short and is written as 65534,
    // and 0x8000 is -32768 and is written as 32768.
    const Case kCases[] = {
        {0, "0"}, {1, "1"}, {50, "50"}, {32767, "32767"},
        {(short)0x8000, "32768"}, {(short)0xFFFE, "65534"}, {(short)0xFFFF, "65535"},
    };
    GetIniEntries();
    for (const Case& c : kCases) {
        // The same key is written every time, so this also checks that a new value replaces the
        // one before.
        WriteProfileInt(szAppName, szSpeedName, c.value);
        EXPECT_EQ(IniValue("VavidoRevad.Ovirizud", "Speed"), c.text);
    }
}

TEST_F(Settings, WritingKeepsOtherSectionsAndKeys)
{
    // One key in another section and one unrelated key in the program's own, to show that a write
    // touches neither.
    PutIni("[Desktop]\r\nPattern=none\r\n[VavidoRevad.Ovirizud]\r\nOther=x\r\n");
    GetIniEntries();
    WriteProfileInt(szAppName, szSpeedName, 200);
    WriteProfileInt(szAppName, szIsPassword, 1);
    EXPECT_EQ(IniValue("Desktop", "Pattern"), "none");
    EXPECT_EQ(IniValue("VavidoRevad.Ovirizud", "Other"), "x");
    // Reads the values back through the program's own reader, so writing and reading must agree on
    // section, key names and number format.
    GetIniSettings();
    EXPECT_EQ(wElapse, 200);
    EXPECT_EQ(bPassword, 1);
}

}  // namespace
