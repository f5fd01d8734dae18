// Shared set-up of the program tests: a profile folder of its own for every
// test, the program's instance as WinMain would have stored it, and direct
// access to control.ini.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/headless/headless.h"
#include "gdi/gdi_internal.h"
#include "input.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "password.h"
#include "quendrik.h"
#include "user/user_internal.h"

namespace program_test {

// The window manager on a headless screen of the given size; the test's
// end takes down whatever windows are left.
inline bool g_platformStarted = false;
inline void StartPlatform(int16_t w, int16_t h)
{
    if (g_platformStarted)
        user::shutdown();
    display::start_headless(w, h);
    gdi::init_screen(w, h);
    user::startup();
    g_platformStarted = true;
}

inline std::string TextOf(HWND h)
{
    char buf[256] = "";
    GetWindowText(h, buf, sizeof buf);
    return buf;
}

// The nearest window up the parent chain that is not a child: the dialog of
// a control, or the window itself.
inline HWND TopOf(HWND h)
{
    while (h && (GetWindowLong(h, GWL_STYLE) & WS_CHILD))
        h = GetParent(h);
    return h;
}
inline std::string ClassOf(HWND h)
{
    char buf[64] = "";
    GetClassName(h, buf, sizeof buf);
    return buf;
}

// What the modal loops of dialogs and message boxes show, seen through a
// message filter installed on top of any other: every dialog and message
// box that a message of the loop is for, at its first message,
// with its caption and its controls' texts.  A test can act at that moment or on any
// message of the loop.
struct SeenWindow {
    HWND hwnd;
    std::string caption;
    std::string cls;
    HWND owner;
    std::vector<std::string> texts;
    bool Shows(const std::string& text) const { return std::find(texts.begin(), texts.end(), text) != texts.end(); }
};
struct Watcher {
    std::vector<SeenWindow> seen;
    std::function<void(const SeenWindow&)> onSight;
    std::function<void(const MSG&)> onMessage;
    FARPROC next = nullptr;
    std::vector<HWND> live;
};
inline Watcher& Watch()
{
    static Watcher w;
    return w;
}
inline LRESULT WatchFilter(int code, WPARAM wParam, LPARAM lParam)
{
    Watcher& w = Watch();
    if (code >= 0) {
        const MSG& m = *LPARAM_TO_PTR(LPMSG, lParam);
        w.live.erase(std::remove_if(w.live.begin(), w.live.end(), [](HWND h) { return !IsWindow(h); }), w.live.end());
        HWND top = TopOf(m.hwnd);
        std::string cls = top ? ClassOf(top) : "";
        if (cls == "#32770" && std::find(w.live.begin(), w.live.end(), top) == w.live.end()) {
            w.live.push_back(top);
            SeenWindow sw{top, TextOf(top), cls, GetWindow(top, GW_OWNER), {}};
            for (HWND c = GetWindow(top, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
                sw.texts.push_back(TextOf(c));
            w.seen.push_back(sw);
            if (w.onSight)
                w.onSight(sw);
        }
        if (w.onMessage)
            w.onMessage(m);
    }
    return DefHookProc(code, wParam, lParam, &w.next);
}
inline void StartWatching()
{
    Watch() = Watcher{};
    Watch().next = SetWindowsHook(WH_MSGFILTER, (FARPROC)WatchFilter);
}
inline void StopWatching() { UnhookWindowsHook(WH_MSGFILTER, (FARPROC)WatchFilter); }
inline std::vector<std::string> SeenCaptions()
{
    std::vector<std::string> v;
    for (const SeenWindow& s : Watch().seen)
        v.push_back(s.caption);
    return v;
}

// The program's F1 filter, installed as WinMain installs it.
inline void InstallHelpFilter()
{
    MyHelpMessage = RegisterWindowMessage(szAppName);
    fpMessageFilter = MakeProcInstance((FARPROC)HelpMessageFilterHookFunction, hMainInstance);
    fnNextMsgFilterHookFunc = SetWindowsHook(WH_MSGFILTER, fpMessageFilter);
}

// The top-level help viewer, if one is up, among the windows the screen shows.
inline HWND HelpViewer()
{
    for (const display::TopWindow& t : display::headless_state().windows)
        if (IsWindow(t.id) && ClassOf(t.id) == "HelpViewer" && IsWindowVisible(t.id))
            return t.id;
    return 0;
}

// A password as the settings file keeps it.
inline std::string EncodedPassword(const char* typed)
{
    char buf[PASSWORD_SIZE] = {};
    lstrcpy(buf, typed);
    ConvertString(buf);
    return buf;
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendrik-program-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setenv("QUENDRIK_WINDIR", dir_.c_str(), 1);
        hMainInstance = kernel::task_instance();
        // What WinMain loads before anything else runs.
        LoadString(hMainInstance, STR_SECTION, szAppName, sizeof(szAppName));
    }
    void TearDown() override
    {
        kernel::clear_faults();
        if (g_platformStarted) {
            user::shutdown();
            g_platformStarted = false;
        }
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    const std::filesystem::path& WindowsDir() const { return dir_; }
    std::filesystem::path IniPath() const { return dir_ / "control.ini"; }
    void PutIni(const std::string& text) const { std::ofstream(IniPath(), std::ios::binary) << text; }
    std::optional<std::string> IniText() const
    {
        std::ifstream in(IniPath(), std::ios::binary);
        if (!in)
            return std::nullopt;
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // A value as the platform's profile reader gives it; `def` when absent.
    static std::string IniValue(const char* section, const char* key, const char* def = "<absent>")
    {
        char buf[256] = "";
        GetPrivateProfileString(section, key, def, buf, sizeof buf, "control.ini");
        return buf;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace program_test
