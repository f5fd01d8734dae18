// Shared set-up of the dialog tests: a headless screen with the window
// manager started, a profile folder of its own, a dialog procedure that
// records what it is told, and input that goes the whole way from the
// driver through the message queue.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "display/display.h"
#include "fixture.h"
#include "kernel/far.h"
#include "kernel/inject.h"
#include "kernel/kernel_internal.h"
#include "user/dialog_internal.h"
#include "user/user_internal.h"
#include "windows.h"

namespace dialog_test {

using namespace input;

// One message as a dialog procedure saw it: WM_COMMAND keeps the control
// identifier, the notification code and the identifier of the control whose
// handle came in lParam.
struct Seen {
    UINT msg;
    WPARAM wp;
    WORD code = 0;
    int from = 0;
    bool operator==(const Seen& o) const { return msg == o.msg && wp == o.wp && code == o.code && from == o.from; }
};
inline std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << "{msg 0x" << std::hex << s.msg << std::dec << ", wp " << s.wp << ", code 0x" << std::hex << s.code
              << std::dec << ", from " << s.from << "}";
}
inline Seen command(int id, WORD code = BN_CLICKED) { return Seen{WM_COMMAND, WPARAM(id), code, id}; }

// What the recording procedure does and what it has seen.  A test sets the
// fields before the dialog is made.
struct Script {
    BOOL init_result = TRUE;
    int init_focus = 0;                         // SetFocus to this control at WM_INITDIALOG
    std::function<void(HWND)> on_init;
    std::function<BOOL(HWND, WORD id, WORD code)> on_command;   // returns the procedure's result
    std::vector<Seen> seen;                     // WM_INITDIALOG and WM_COMMAND, in order
    int idles = 0;
};
inline Script& script() {
    static Script s;
    return s;
}

inline BOOL WINAPI recording_proc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
    Script& s = script();
    switch (msg) {
    case WM_INITDIALOG:
        s.seen.push_back(Seen{msg, 0});
        if (s.on_init) s.on_init(dlg);
        if (s.init_focus) SetFocus(GetDlgItem(dlg, s.init_focus));
        return s.init_result;
    case WM_COMMAND:
        s.seen.push_back(Seen{msg, wp, HIWORD(lp), LOWORD(lp) ? GetDlgCtrlID(LOWORD(lp)) : 0});
        return s.on_command ? s.on_command(dlg, wp, HIWORD(lp)) : FALSE;
    case WM_ENTERIDLE:
        // A dialog owned by this one idles: a test that went wrong would
        // wait for ever, so give up after many idle turns.
        if (++s.idles > 50) EndDialog(static_cast<HWND>(lp), -99);
        return FALSE;
    default:
        return FALSE;
    }
}

// The USER fixture's fresh platform, a profile folder of the test's own,
// and a recording procedure that has seen nothing yet.  The end of the test
// takes down whatever windows are left.
class DialogTest : public fixture::Platform {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendrik-dialog-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        setenv("QUENDRIK_WINDIR", dir_.c_str(), 1);
        fixture::Platform::SetUp();
        script() = Script{};
    }
    void TearDown() override {
        user::shutdown();
        fixture::Platform::TearDown();
        kernel::clear_faults();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& windows_dir() const { return dir_; }

    // A modeless dialog from the module's templates, shown as DialogBox
    // would show it.
    static HWND open(int id, DLGPROC proc = recording_proc) {
        HWND dlg = CreateDialog(kernel::task_instance(), MAKEINTRESOURCE(id), 0, proc);
        if (dlg && !IsWindowVisible(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
        return dlg;
    }

    // A click, well apart in time from the one before, so never half of a
    // double click.
    static void click(HWND h, int x, int y, bool shift = false) {
        display::headless_advance(1000);
        input::click_in(h, x, y, shift);
    }
    static void pump(HWND dlg) { input::pump_dialog(dlg); }

    static int focus_id() { return GetFocus() ? GetDlgCtrlID(GetFocus()) : -1; }
    static std::string text_of(HWND h) {
        char buf[256];
        GetWindowText(h, buf, sizeof buf);
        return buf;
    }

private:
    std::filesystem::path dir_;
};

}  // namespace dialog_test
