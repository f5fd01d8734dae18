// WinHelp and the platform's help viewer: a topic of control.hlp by its
// context number, the viewer window beside the dialogs, HELP_QUIT, where the
// file is looked for, the viewer's own message for a missing file, and the
// failures that make WinHelp answer 0.
#include "dialog_support.h"

#include <fstream>

namespace dialog_test {
namespace {

class Help : public DialogTest {
protected:
    void install_help_file() const {
        std::filesystem::copy_file(std::filesystem::path(QUENDRIK_SOURCE_DIR) / "platform/help/control.hlp",
                                   windows_dir() / "control.hlp");
    }
    // The viewer comes up active, as a help program started for the user.
    static HWND viewer() {
        HWND h = GetActiveWindow();
        char cls[32] = "";
        GetClassName(h, cls, sizeof cls);
        return std::string(cls) == "HelpViewer" ? h : 0;
    }
};

TEST_F(Help, AContextOpensTheViewerAndQuitClosesIt) {
    install_help_file();
    HWND dlg = open(2000);
    ASSERT_NE(dlg, 0);
    EXPECT_NE(WinHelp(dlg, "control.hlp", HELP_CONTEXT, 9000), 0);
    HWND v = viewer();
    ASSERT_NE(v, 0);
    EXPECT_TRUE(IsWindowVisible(v));
    EXPECT_EQ(GetParent(v), 0) << "a window of its own";
    EXPECT_EQ(GetWindow(v, GW_OWNER), 0) << "not owned by the dialog";
    EXPECT_EQ(text_of(v), "Control Panel Help");
    EXPECT_TRUE(IsWindowEnabled(v));
    // A second request reuses the window.
    EXPECT_NE(WinHelp(dlg, "C:\\WINDOWS\\CONTROL.HLP", HELP_CONTEXT, 9000), 0) << "the folder and the case do not matter";
    EXPECT_EQ(viewer(), v);
    EXPECT_NE(WinHelp(dlg, "control.hlp", HELP_QUIT, 0), 0);
    EXPECT_FALSE(IsWindow(v));
    EXPECT_NE(WinHelp(dlg, "control.hlp", HELP_QUIT, 0), 0) << "quitting twice is harmless";
}

TEST_F(Help, AMissingTopicStillShowsTheViewer) {
    install_help_file();
    EXPECT_NE(WinHelp(0, "control.hlp", HELP_CONTEXT, 1234), 0);
    EXPECT_NE(viewer(), 0);
    EXPECT_NE(WinHelp(0, "control.hlp", HELP_INDEX, 0), 0);
}

TEST_F(Help, WinHelpAnswersZeroWhenItCannotShowHelp) {
    const struct {
        const char* name;
        const char* file;
        const char* content;    // written to the windows folder, nullptr for nothing
        bool fault;
    } cases[] = {
        {"not a help file", "control.hlp", "just some text\n", false},
        {"a bad context number", "control.hlp", "@topic nine Title\ntext\n", false},
        {"no file name", "", nullptr, false},
        {"the viewer cannot start", "control.hlp", "@title T\n@topic 9000 A\nb\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(windows_dir() / "control.hlp");
        if (c.content) std::ofstream(windows_dir() / "control.hlp") << c.content;
        if (c.fault) kernel::inject_fault(kernel::Fault::WinHelp);
        EXPECT_EQ(WinHelp(0, c.file, HELP_CONTEXT, 9000), 0);
        EXPECT_EQ(viewer(), 0);
    }
    std::filesystem::remove(windows_dir() / "control.hlp");
    std::ofstream(windows_dir() / "control.hlp") << "@title T\n@topic 9000 A\nb\n";
    EXPECT_NE(WinHelp(0, "control.hlp", HELP_CONTEXT, 9000), 0) << "the fault was used up";
    EXPECT_EQ(WinHelp(0, "control.hlp", HELP_KEY, 0), 0) << "keyword search is not offered";
}
TEST_F(Help, AMissingFileIsTheViewersOwnMessageNamingIt) {
    const std::string exe = user::executable_folder();
    ASSERT_FALSE(exe.empty());
    const std::vector<std::string> places = user::help_folders(exe);
    ASSERT_EQ(places.size(), 3u);
    for (const char* name : {"control.hlp", "C:\\WINDOWS\\CONTROL.HLP", "nothere.hlp"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(user::help_file_path(name, exe), "") << "no help file lies in the test's places";
        for (UINT command : {HELP_CONTEXT, HELP_INDEX}) {
            EXPECT_EQ(WinHelp(0, name, command, 9000), TRUE) << "help started, and says what is wrong itself";
            HWND v = viewer();
            ASSERT_NE(v, 0);
            EXPECT_TRUE(IsWindowVisible(v));
            std::string shown = user::help_viewer_text();
            std::string base = std::string(name).substr(std::string(name).find_last_of('\\') + 1);
            EXPECT_EQ(shown.rfind("Help File Not Found\n", 0), 0u) << shown;
            EXPECT_NE(shown.find("The help file " + base + " cannot be found."), std::string::npos) << shown;
            for (const std::string& place : places) EXPECT_NE(shown.find("\n" + place + "\n"), std::string::npos) << place;
            EXPECT_EQ(WinHelp(0, name, HELP_QUIT, 0), TRUE);
            EXPECT_EQ(viewer(), 0);
        }
    }
    // Once the file is there, the same request shows its topic.
    install_help_file();
    EXPECT_EQ(WinHelp(0, "control.hlp", HELP_CONTEXT, 9000), TRUE);
    EXPECT_EQ(user::help_viewer_text().rfind("Changing the Screen-Saver Password\n", 0), 0u);
}

// The change-password dialog's Help button with no help file: the viewer's
// message, not the program's "Not enough memory to start Help".
TEST_F(Help, TheHelpButtonWithoutAFileBringsNoMemoryMessage) {
    HWND dlg = open(2000);
    ASSERT_NE(dlg, 0);
    EXPECT_EQ(WinHelp(dlg, "control.hlp", HELP_CONTEXT, 9000), TRUE);
    EXPECT_NE(viewer(), 0);
    EXPECT_NE(user::help_viewer_text().find("control.hlp"), std::string::npos);
}

// Beside the executable, then ../share/quendrik from its folder, then the
// settings folder: the first place that holds a help file wins.
TEST_F(Help, TheFileIsLookedForInEachPlaceInTurn) {
    namespace fs = std::filesystem;
    const fs::path root = windows_dir() / "prefix";
    const fs::path bin = root / "bin", share = root / "share" / "quendrik";
    fs::create_directories(bin);
    fs::create_directories(share);
    const std::vector<std::string> places = user::help_folders(bin.string());
    ASSERT_EQ(places, (std::vector<std::string>{bin.string(), share.string(), windows_dir().string()}));
    ASSERT_TRUE(user::help_folders("").size() == 1 && user::help_folders("")[0] == windows_dir().string())
        << "without a known executable only the settings folder is left";

    enum Holds { Bin = 1, Share = 2, Settings = 4, BinBroken = 8 };
    const struct {
        int holds;
        const char* name;        // asked for
        fs::path found;          // "" when none
    } cases[] = {
        {0, "control.hlp", ""},
        {Bin, "control.hlp", bin / "control.hlp"},
        {Share, "control.hlp", share / "control.hlp"},
        {Settings, "control.hlp", windows_dir() / "control.hlp"},
        {Bin | Share | Settings, "control.hlp", bin / "control.hlp"},
        {Share | Settings, "control.hlp", share / "control.hlp"},
        {Bin | Settings, "C:\\HELP\\CONTROL.HLP", bin / "control.hlp"},
        {BinBroken | Share, "control.hlp", share / "control.hlp"},
        {BinBroken, "control.hlp", ""},
    };
    const std::pair<int, fs::path> spots[] = {{Bin, bin}, {Share, share}, {Settings, windows_dir()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "holds " << c.holds << " asked " << c.name);
        for (const auto& [flag, dir] : spots) fs::remove(dir / "control.hlp");
        for (const auto& [flag, dir] : spots)
            if (c.holds & flag) std::ofstream(dir / "control.hlp") << "@title T\n@topic 9000 From " << dir.string() << "\nx\n";
        if (c.holds & BinBroken) std::ofstream(bin / "control.hlp") << "no help file\n";
        EXPECT_EQ(user::help_file_path(c.name, bin.string()), c.found.string());
    }
    // The settings folder is also where WinHelp itself finds it.
    for (const auto& [flag, dir] : spots) fs::remove(dir / "control.hlp");
    std::ofstream(windows_dir() / "control.hlp") << "@title T\n@topic 9000 From settings\nx\n";
    EXPECT_EQ(WinHelp(0, "control.hlp", HELP_CONTEXT, 9000), TRUE);
    EXPECT_EQ(user::help_viewer_text(), "From settings\nx");
}
}  // namespace
}  // namespace dialog_test
