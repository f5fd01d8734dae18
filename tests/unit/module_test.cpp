// The module: its definition file, the entry table generated from it, and
// the lookups GetProcAddress and GetModuleHandle make in it; the optional
// pen extensions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "kernel/kernel_internal.h"
#include "password.h"
#include "saver.h"
#include "windows.h"

namespace {

// One row of the entry table as the tests want it. The procedures differ in signature, so each is
// cast to the generic FARPROC, the type that the table and GetProcAddress are compared in.
struct Expected {
    uint16_t ordinal;
    const char* name;
    FARPROC proc;
};
// Rows stand in the order of the generated table, because ExportsAreExactlyTheCallbacks compares
// the two index by index. The ordinals have a gap, so index and ordinal differ: index 2 holds
// ordinal 4.
const Expected kExports[] = {
    {1, "ScreenSaverProc", reinterpret_cast<FARPROC>(&ScreenSaverProc)},
    {2, "ScreenSaverConfigureDialog", reinterpret_cast<FARPROC>(&ScreenSaverConfigureDialog)},
    {4, "DlgChangePassword", reinterpret_cast<FARPROC>(&DlgChangePassword)},
    {5, "DlgGetPassword", reinterpret_cast<FARPROC>(&DlgGetPassword)},
    {6, "DlgInvalidPassword", reinterpret_cast<FARPROC>(&DlgInvalidPassword)},
    {7, "HelpMessageFilterHookFunction", reinterpret_cast<FARPROC>(&HelpMessageFilterHookFunction)},
};

TEST(Module, DefinitionNamesTheScreenSaver)
{
    const kernel::ModuleDefinition& d = kernel::module_definition();
    EXPECT_STREQ(d.name, "QUENDRIK");
    EXPECT_STREQ(d.description, "SCRNSAVE :Vorimble");
    EXPECT_EQ(d.heap_size, 6000);
    EXPECT_EQ(d.stack_size, 5000);
}

TEST(Module, ExportsAreExactlyTheCallbacks)
{
    const kernel::ModuleDefinition& d = kernel::module_definition();
    // Must stop the test on a mismatch: the loop below is bounded by the table's count, and a
    // longer table would read past the end of kExports.
    ASSERT_EQ(d.export_count, std::size(kExports));
    for (std::size_t i = 0; i < d.export_count; ++i) {
        EXPECT_EQ(d.exports[i].ordinal, kExports[i].ordinal) << i;
        EXPECT_STREQ(d.exports[i].name, kExports[i].name) << i;
        EXPECT_EQ(d.exports[i].proc, kExports[i].proc) << kExports[i].name;
    }
}

TEST(Module, GetProcAddressByNameAndOrdinal)
{
    // The instance handle and the module handle must both lead to the same entries.
    for (HINSTANCE h : {kernel::task_instance(), static_cast<HINSTANCE>(kernel::task_module())}) {
        for (const Expected& e : kExports) {
            EXPECT_EQ(GetProcAddress(h, e.name), e.proc) << e.name;
            // MAKEINTRESOURCE carries the number in the low word of a pointer, which is how the
            // lookup tells an ordinal from a name.
            EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(e.ordinal)), e.proc) << e.ordinal;
            std::string upper = e.name;
            // AnsiUpper works in place, so it gets a copy; e.name points at a literal.
            AnsiUpper(upper.data());
            EXPECT_EQ(GetProcAddress(h, upper.c_str()), e.proc) << "names ignore case";
        }
        // Ordinal 3 is left free.
        EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(3)), nullptr);
        // One past the highest ordinal, 7.
        EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(8)), nullptr);
        EXPECT_EQ(GetProcAddress(h, "DefScreenSaverProc"), nullptr) << "not exported";
        EXPECT_EQ(GetProcAddress(h, nullptr), nullptr);
    }
    // Neither a zero handle nor an unknown one falls back to the program's module.
    EXPECT_EQ(GetProcAddress(0, "ScreenSaverProc"), nullptr);
    EXPECT_EQ(GetProcAddress(0x4321, "ScreenSaverProc"), nullptr);
}

TEST(Module, GetModuleHandleKnowsOnlyTheProgramsModule)
{
    EXPECT_EQ(GetModuleHandle("QUENDRIK"), kernel::task_module());
    EXPECT_EQ(GetModuleHandle("quendrik"), kernel::task_module());
    // Without this the two comparisons above could pass with 0 on both sides.
    EXPECT_NE(kernel::task_module(), 0);
    EXPECT_EQ(GetModuleHandle("NOSUCHMOD"), 0);
    // Null finds nothing here, whereas in Win32 it means the calling program.
    EXPECT_EQ(GetModuleHandle(nullptr), 0);
}

int g_pen_calls = 0;
void register_pen_app() { ++g_pen_calls; }

TEST(Module, PenExtensionsAreAbsentUnlessAStandInIsInstalled)
{
    EXPECT_EQ(kernel::pen_module(), 0);
    // The handle is 0 here, so the two calls can be chained without a check between them.
    EXPECT_EQ(GetProcAddress(kernel::pen_module(), "RegisterPenApp"), nullptr);
    kernel::install_pen_standin(&register_pen_app);
    HMODULE pen = kernel::pen_module();
    ASSERT_NE(pen, 0);
    EXPECT_NE(pen, kernel::task_module());
    EXPECT_EQ(GetProcAddress(pen, "RegisterPenApp"), &register_pen_app);
    // The two modules keep separate names: neither answers for the other's entries.
    EXPECT_EQ(GetProcAddress(pen, "ScreenSaverProc"), nullptr);
    EXPECT_EQ(GetProcAddress(kernel::task_instance(), "RegisterPenApp"), nullptr);
    kernel::install_pen_standin(nullptr);
    EXPECT_EQ(kernel::pen_module(), 0);
}

// ---- the generator of the entry table ------------------------------------

std::string run_generator(const std::string& def, bool& ok)
{
    // mkdtemp writes the final name over the X's, so this has to be a writable array. Each call
    // gets a directory of its own, and runs side by side do not collide.
    char dir[] = "/tmp/quendrik-def-XXXXXX";
    if (!mkdtemp(dir)) {
        ok = false;
        return {};
    }
    std::string in = std::string(dir) + "/m.def", out = std::string(dir) + "/m.cpp", log = std::string(dir) + "/log";
    // The temporary stream closes at the end of this statement, so the text is on disk before
    // CMake reads it.
    std::ofstream(in) << def;
    // CMake wants the -D settings ahead of -P. The log is opened before 2>&1, so error messages
    // land in it too.
    std::string cmd = std::string("\"") + QUENDRIK_CMAKE_COMMAND + "\" -DINPUT=" + in + " -DOUTPUT=" + out + " -P " +
                      QUENDRIK_SOURCE_DIR "/cmake/exports.cmake >" + log + " 2>&1";
    ok = std::system(cmd.c_str()) == 0;
    std::stringstream text;
    // Gives the generated source on success and CMake's messages on failure, read before the files
    // are removed.
    text << std::ifstream(ok ? out : log).rdbuf();
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(log.c_str());
    // rmdir takes only an empty directory, so the files go first; on failure the output may not
    // exist, and that unlink's result is ignored.
    rmdir(dir);
    return text.str();
}

TEST(ModuleGenerator, ReadsTheDefinitionSyntax)
{
    struct Case {
        const char* what;
        // Empty stands for the module's own definition file, which the loop below reads in.
        std::string def;
        bool ok;
        // Null leaves the text unchecked, and only success or failure counts.
        const char* contains;    // in the generated file, or in the error
    };
    // Valid except for its lack of exports, so a case built on it tests just the lines it adds.
    const std::string head = "NAME QUENDRIK\nDESCRIPTION 'SCRNSAVE :Vorimble'\nHEAPSIZE 6000\nSTACKSIZE 5000\n";
    const Case cases[] = {
        {"the module's own file", "", true, nullptr},
        {"single quotes", head + "EXPORTS\n ScreenSaverProc @1\n", true, "\"QUENDRIK\", \"SCRNSAVE :Vorimble\", 6000, 5000"},
        {"double quotes and comments",
         "; a comment\nNAME X ; trailing\nDESCRIPTION \"SCRNSAVE :Other; Title\"\nHEAPSIZE 1\nSTACKSIZE 2\nEXPORTS\n"
         "  DlgGetPassword   @ 5 ; comment\n",
         true, "\"X\", \"SCRNSAVE :Other; Title\", 1, 2"},
        {"quotes inside the description", head + "EXPORTS\n DlgGetPassword @5\nDESCRIPTION 'say \"hi\" \\ bye'\n", true,
         "\"say \\\"hi\\\" \\\\ bye\""},
        {"an unquoted description", "NAME X\nDESCRIPTION plain\n", false, "DESCRIPTION needs a quoted text"},
        {"keywords in any case",
         "name X\ndescription 'D'\nheapsize 1\nstacksize 2\nexports\n DlgGetPassword @5\n", true,
         "{5, \"DlgGetPassword\", reinterpret_cast<FARPROC>(&DlgGetPassword)}"},
        {"blank between @ and ordinal", head + "EXPORTS\n DlgGetPassword @ 5\n", true, "{5, \"DlgGetPassword\""},
        {"signature of a dialog procedure", head + "EXPORTS\n DlgGetPassword @5\n", true,
         "BOOL DlgGetPassword(HWND, UINT, WPARAM, LPARAM);"},
        {"signature of the filter", head + "EXPORTS\n HelpMessageFilterHookFunction @7\n", true,
         "LRESULT HelpMessageFilterHookFunction(int, WPARAM, LPARAM);"},
        {"an export the module cannot have", head + "EXPORTS\n NoSuchProc @9\n", false,
         "'NoSuchProc' is not a callback"},
        {"an ordinal used twice", head + "EXPORTS\n DlgGetPassword @5\n DlgInvalidPassword @5\n", false,
         "ordinal 5 is exported twice"},
        {"an export without ordinal", head + "EXPORTS\n DlgGetPassword\n", false, "'Name @ordinal'"},
        {"no description", "NAME X\nHEAPSIZE 1\nSTACKSIZE 1\nEXPORTS\n DlgGetPassword @5\n", false, "no description"},
        {"no exports", head, false, "exports nothing"},
        {"a stray line", head + "GARBAGE HERE\n", false, "unexpected"},
    };
    for (const Case& c : cases) {
        std::string def = c.def;
        if (def.empty()) {
            std::stringstream f;
            f << std::ifstream(QUENDRIK_SOURCE_DIR "/resources/quendrik.def").rdbuf();
            def = f.str();
        }
        // Starts false, so a case expected to succeed passes only if the generator reports
        // success.
        bool ok = false;
        std::string text = run_generator(def, ok);
        EXPECT_EQ(ok, c.ok) << c.what << ":\n" << text;
        if (c.contains) {
            EXPECT_NE(text.find(c.contains), std::string::npos) << c.what << ":\n" << text;
        }
    }
}
}  // namespace
