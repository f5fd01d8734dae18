// One letter-case rule for the whole platform: every comparison without
// case agrees on the same table of byte pairs, whether it is lstrcmpi,
// AnsiUpper, AnsiLower, a profile's section and key names, a class name, or
// a dialog or menu mnemonic.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fixture.h"
#include "kernel/kernel_internal.h"
#include "user/dialog_internal.h"

namespace {
using namespace fixture;

struct Pair {
    unsigned char a, b;
    bool same;
};
// Letters of the ANSI set with their other case; sharp s is its own; the
// division sign and the multiplication sign sit where a letter pair would,
// but are no letters.
const Pair kPairs[] = {
    {'a', 'A', true}, {0xE9, 0xC9, true}, {0x9A, 0x8A, true}, {0xFF, 0x9F, true}, {0xDF, 0xDF, true}, {0xF7, 0xD7, false},
};

std::string one(unsigned char c) { return std::string(1, static_cast<char>(c)); }

std::string show(const Pair& p)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%02X/0x%02X", p.a, p.b);
    return buf;
}

// Each consumer answers: are the two spellings the same without case?
class CaseRule : public Platform {
protected:
    void SetUp() override
    {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quendrik-case-XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        Platform::SetUp();
    }
    void TearDown() override
    {
        user::shutdown();
        Platform::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    std::string file(const char* name) const { return (dir_ / name).string(); }
    std::filesystem::path dir_;
};

TEST_F(CaseRule, EveryConsumerAgreesOnTheBytePairs)
{
    int n = 0;
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(show(p));
        const std::string a = one(p.a), b = one(p.b);
        ++n;

        EXPECT_EQ(lstrcmpi(("x" + a).c_str(), ("x" + b).c_str()) == 0, p.same) << "lstrcmpi";

        std::string ua = a, ub = b, la = a, lb = b;
        AnsiUpper(ua.data());
        AnsiUpper(ub.data());
        AnsiLower(la.data());
        AnsiLower(lb.data());
        EXPECT_EQ(ua == ub, p.same) << "AnsiUpper";
        EXPECT_EQ(la == lb, p.same) << "AnsiLower";

        // A profile finds a section and a key by either spelling.
        const std::string ini = file(("case" + std::to_string(n) + ".ini").c_str());
        ASSERT_TRUE(WritePrivateProfileString(("Sec" + a).c_str(), ("Key" + a).c_str(), "v", ini.c_str()));
        char got[16] = "";
        GetPrivateProfileString(("Sec" + b).c_str(), ("Key" + a).c_str(), "-", got, sizeof got, ini.c_str());
        EXPECT_EQ(std::string(got) == "v", p.same) << "profile section";
        GetPrivateProfileString(("Sec" + a).c_str(), ("Key" + b).c_str(), "-", got, sizeof got, ini.c_str());
        EXPECT_EQ(std::string(got) == "v", p.same) << "profile key";

        // A class is found by either spelling of its name.
        const std::string cls = "Case" + std::to_string(n) + a;
        ASSERT_NE(register_recorder(cls.c_str()), 0);
        const std::string other = "Case" + std::to_string(n) + b;
        HWND w = CreateWindow(other.c_str(), "", WS_POPUP, 0, 0, 10, 10, 0, 0, 0, nullptr);
        EXPECT_EQ(w != 0, p.same) << "class name";
        if (w)
            DestroyWindow(w);

        // Mnemonics, as dialogs and menus match them.
        EXPECT_EQ(user::mnemonic_is(("&" + a).c_str(), static_cast<char>(p.b)), p.same) << "mnemonic";
        EXPECT_EQ(user::mnemonic_is(("&" + b).c_str(), static_cast<char>(p.a)), p.same) << "mnemonic";
    }
}

// A dialog's keyboard interface: the character typed presses the button
// whose text marks the other spelling.
int g_clicks = 0;
BOOL WINAPI counting_proc(HWND, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_COMMAND && wp == 10 && HIWORD(lp) == BN_CLICKED)
        ++g_clicks;
    return msg == WM_INITDIALOG;
}

TEST_F(CaseRule, ADialogMnemonicMatchesEitherCase)
{
    for (const Pair& p : kPairs) {
        SCOPED_TRACE(show(p));
        user::DlgTemplate t;
        t.style = WS_POPUP | WS_CAPTION;
        t.cx = 120;
        t.cy = 60;
        user::DlgItemTemplate button;
        button.style = BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP;
        button.x = 4;
        button.y = 4;
        button.cx = 50;
        button.cy = 14;
        button.id = 10;
        button.cls = "Button";
        button.text = "&" + one(p.a);
        t.items.push_back(button);
        HWND dlg = user::create_dialog(kernel::task_instance(), t, 0, counting_proc, 0);
        ASSERT_NE(dlg, 0);
        ShowWindow(dlg, SW_SHOWNORMAL);
        pump();
        g_clicks = 0;
        MSG m{dlg, WM_CHAR, p.b, 0, 0, {0, 0}};
        IsDialogMessage(dlg, &m);
        pump();
        EXPECT_EQ(g_clicks, p.same ? 1 : 0);
        DestroyWindow(dlg);
    }
}

// The system menu's items answer their mnemonic in either case.
TEST_F(CaseRule, AMenuMnemonicMatchesEitherCase)
{
    ASSERT_NE(register_recorder("MenuRec"), 0);
    answer() = [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
        r = 0;
        return m == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_CLOSE;
    };
    for (char key : {'c', 'C'}) {
        SCOPED_TRACE(key);
        log().clear();
        HWND w = make("w", "MenuRec", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 10, 10, 200, 100);
        // Alt+key opens the menu and chooses the item at once.
        PostMessage(w, WM_SYSCOMMAND, SC_KEYMENU, static_cast<unsigned char>(key));
        pump();
        bool closed = false;
        for (const Rec& r : only({WM_SYSCOMMAND}))
            closed = closed || (r.wp & 0xFFF0) == SC_CLOSE;
        EXPECT_TRUE(closed);
        DestroyWindow(w);
    }
}
}  // namespace
