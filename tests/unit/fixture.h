// The platform in-process on a headless screen, with the tests' input
// (input.h), helpers to run the message loop until nothing is left to do,
// and a recorder of the messages that windows receive to compare with a
// table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/headless/headless.h"
#include "gdi/gdi_internal.h"
#include "input.h"
#include "user/user_internal.h"
#include "windows.h"

namespace fixture {

// ---- recording ----------------------------------------------------------------
struct Rec {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};

inline std::vector<Rec>& log()
{
    static std::vector<Rec> records;
    return records;
}

inline std::map<HWND, std::string>& names()
{
    static std::map<HWND, std::string> n;
    return n;
}

// The procedure of recorded windows: every message is logged, then handled
// as by default.  A test may install a hook to answer a message itself.
using Answer = bool (*)(HWND, UINT, WPARAM, LPARAM, LRESULT&);
inline Answer& answer()
{
    static Answer a = nullptr;
    return a;
}

inline LRESULT recorder_proc(HWND h, UINT m, WPARAM wp, LPARAM lp)
{
    log().push_back(Rec{h, m, wp, lp});
    LRESULT r;
    if (answer() && answer()(h, m, wp, lp, r))
        return r;
    return DefWindowProc(h, m, wp, lp);
}

inline ATOM register_recorder(const char* name, UINT style = 0, HCURSOR cursor = 0, HBRUSH brush = 0)
{
    WNDCLASS wc{};
    wc.style = style;
    wc.lpfnWndProc = recorder_proc;
    wc.hCursor = cursor;
    wc.hbrBackground = brush;
    wc.lpszClassName = name;
    return RegisterClass(&wc);
}

// ---- readable sequences --------------------------------------------------------
inline const char* msg_name(UINT m)
{
    static const std::map<UINT, const char*> kNames = {
        {WM_CREATE, "WM_CREATE"}, {WM_DESTROY, "WM_DESTROY"}, {WM_MOVE, "WM_MOVE"}, {WM_SIZE, "WM_SIZE"},
        {WM_ACTIVATE, "WM_ACTIVATE"}, {WM_SETFOCUS, "WM_SETFOCUS"}, {WM_KILLFOCUS, "WM_KILLFOCUS"},
        {WM_ENABLE, "WM_ENABLE"}, {WM_SETTEXT, "WM_SETTEXT"}, {WM_GETTEXT, "WM_GETTEXT"},
        {WM_GETTEXTLENGTH, "WM_GETTEXTLENGTH"}, {WM_PAINT, "WM_PAINT"}, {WM_CLOSE, "WM_CLOSE"},
        {WM_QUIT, "WM_QUIT"}, {WM_ERASEBKGND, "WM_ERASEBKGND"}, {WM_SHOWWINDOW, "WM_SHOWWINDOW"},
        {WM_ACTIVATEAPP, "WM_ACTIVATEAPP"}, {WM_SETCURSOR, "WM_SETCURSOR"}, {WM_MOUSEACTIVATE, "WM_MOUSEACTIVATE"},
        {WM_WINDOWPOSCHANGING, "WM_WINDOWPOSCHANGING"}, {WM_WINDOWPOSCHANGED, "WM_WINDOWPOSCHANGED"},
        {WM_NCCREATE, "WM_NCCREATE"}, {WM_NCDESTROY, "WM_NCDESTROY"}, {WM_NCCALCSIZE, "WM_NCCALCSIZE"},
        {WM_NCHITTEST, "WM_NCHITTEST"}, {WM_NCPAINT, "WM_NCPAINT"}, {WM_NCACTIVATE, "WM_NCACTIVATE"},
        {WM_NCMOUSEMOVE, "WM_NCMOUSEMOVE"}, {WM_NCLBUTTONDOWN, "WM_NCLBUTTONDOWN"}, {WM_NCLBUTTONUP, "WM_NCLBUTTONUP"},
        {WM_NCLBUTTONDBLCLK, "WM_NCLBUTTONDBLCLK"}, {WM_KEYDOWN, "WM_KEYDOWN"}, {WM_KEYUP, "WM_KEYUP"},
        {WM_CHAR, "WM_CHAR"}, {WM_SYSKEYDOWN, "WM_SYSKEYDOWN"}, {WM_SYSKEYUP, "WM_SYSKEYUP"},
        {WM_SYSCHAR, "WM_SYSCHAR"}, {WM_COMMAND, "WM_COMMAND"}, {WM_SYSCOMMAND, "WM_SYSCOMMAND"},
        {WM_TIMER, "WM_TIMER"}, {WM_INITMENU, "WM_INITMENU"}, {WM_INITMENUPOPUP, "WM_INITMENUPOPUP"},
        {WM_MENUSELECT, "WM_MENUSELECT"}, {WM_MOUSEMOVE, "WM_MOUSEMOVE"}, {WM_LBUTTONDOWN, "WM_LBUTTONDOWN"},
        {WM_LBUTTONUP, "WM_LBUTTONUP"}, {WM_LBUTTONDBLCLK, "WM_LBUTTONDBLCLK"}, {WM_RBUTTONDOWN, "WM_RBUTTONDOWN"},
        {WM_RBUTTONUP, "WM_RBUTTONUP"}, {WM_RBUTTONDBLCLK, "WM_RBUTTONDBLCLK"}, {WM_PARENTNOTIFY, "WM_PARENTNOTIFY"},
        {WM_USER, "WM_USER"}, {WM_USER + 1, "WM_USER+1"}, {WM_USER + 2, "WM_USER+2"},
    };
    auto it = kNames.find(m);
    return it == kNames.end() ? "?" : it->second;
}

constexpr int64_t kAny = INT64_MIN;

// One expected message: the window by the name the test gave it.
struct Exp {
    const char* who;
    UINT msg;
    int64_t wp = kAny;
    int64_t lp = kAny;
};

inline std::string who(HWND h)
{
    auto it = names().find(h);
    if (it != names().end())
        return it->second;
    std::ostringstream o;
    o << "#" << h;
    return o.str();
}

inline std::string show(const Rec& r)
{
    std::ostringstream o;
    o << who(r.hwnd) << " " << msg_name(r.msg) << "(0x" << std::hex << r.msg << ") wp=" << std::dec << r.wp
      << " lp=0x" << std::hex << static_cast<uint32_t>(r.lp);
    return o.str();
}

inline std::string show(const Exp& e)
{
    std::ostringstream o;
    o << e.who << " " << msg_name(e.msg) << "(0x" << std::hex << e.msg << ")";
    if (e.wp != kAny)
        o << " wp=" << std::dec << e.wp;
    if (e.lp != kAny)
        o << " lp=0x" << std::hex << static_cast<uint32_t>(e.lp);
    return o.str();
}

// The recorded messages with these message numbers, in order.
inline std::vector<Rec> only(const std::vector<UINT>& msgs)
{
    std::vector<Rec> out;
    for (const Rec& r : log())
        for (UINT m : msgs)
            if (r.msg == m) {
                out.push_back(r);
                break;
            }
    return out;
}

// The recorded messages without those of no interest to a test.
inline std::vector<Rec> without(const std::vector<UINT>& noise)
{
    std::vector<Rec> out;
    for (const Rec& r : log()) {
        bool skip = false;
        for (UINT m : noise)
            skip = skip || r.msg == m;
        if (!skip)
            out.push_back(r);
    }
    return out;
}

inline ::testing::AssertionResult same(const std::vector<Rec>& got, const std::vector<Exp>& want)
{
    bool ok = got.size() == want.size();
    for (size_t i = 0; ok && i < got.size(); ++i) {
        const Exp& e = want[i];
        ok = who(got[i].hwnd) == e.who && got[i].msg == e.msg && (e.wp == kAny || got[i].wp == e.wp) &&
             (e.lp == kAny || static_cast<uint32_t>(got[i].lp) == static_cast<uint32_t>(e.lp));
    }
    if (ok)
        return ::testing::AssertionSuccess();
    std::ostringstream o;
    o << "\n  got:\n";
    for (const Rec& r : got)
        o << "    " << show(r) << "\n";
    o << "  want:\n";
    for (const Exp& e : want)
        o << "    " << show(e) << "\n";
    return ::testing::AssertionFailure() << o.str();
}

// ---- input and the loop -----------------------------------------------------------
using namespace input;

// Runs the loop until no message is left (paint and due timers included).
// Returns false if WM_QUIT came.
inline bool pump(int limit = 10000)
{
    MSG m;
    while (limit-- > 0 && PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT)
            return false;
        TranslateMessage(&m);
        DispatchMessage(&m);
    }
    return true;
}

// Moves the virtual clock on and runs the loop.
inline bool advance(uint32_t ms)
{
    display::headless_advance(ms);
    return pump();
}

// Every test starts the platform afresh on a 640 x 480 headless screen.
class Platform : public ::testing::Test {
protected:
    void SetUp() override
    {
        display::start_headless(640, 480);
        gdi::init_screen(640, 480);
        user::startup();
        log().clear();
        names().clear();
        answer() = nullptr;
    }
    void TearDown() override { answer() = nullptr; }

    HWND make(const char* name, const char* cls, DWORD style, int x, int y, int w, int h, HWND parent = 0,
              DWORD ex = 0, WORD id = 0)
    {
        HWND hwnd = CreateWindowEx(ex, cls, name, style, x, y, w, h, parent, id, 0, nullptr);
        names()[hwnd] = name;
        return hwnd;
    }
};
}  // namespace fixture
