// WinHelp and the platform's help viewer: a topic of control.hlp by its
// context number, the viewer window beside the dialogs, HELP_QUIT, and the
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
        {"no such file", "control.hlp", nullptr, false},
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
}  // namespace
}  // namespace dialog_test
