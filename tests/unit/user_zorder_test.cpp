// The z-order rules of SetWindowPos: HWND_TOP and HWND_BOTTOM move a
// window within its band (topmost or not), HWND_TOPMOST and HWND_NOTOPMOST
// move it between the bands, owned windows stay above their owner, and
// WM_WINDOWPOSCHANGED reports what happened.
#include "fixture.h"
#include "kernel/far.h"

namespace {
using namespace fixture;

// Builds a known stack of five windows, changes it with SetWindowPos and compares the outcome as a
// list of names read back from the window tree. make_stack fills the handle members, order walks
// the desktop's children from the top down, and topmost reads the style bit, so position and band
// are checked separately. The stack has to exist before a test moves a window or looks one up by
// name. The first test builds a fresh stack for every case, while the other two run their tables
// as one sequence on a single stack.
class ZOrder : public Platform {
protected:
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("Rec"), 0);
    }
    // Five top-level windows: two topmost (t1 above t2), then a above b
    // above c.  None of them is active, so SWP_NOACTIVATE changes nothing.
    void make_stack()
    {
        // The windows are made from the bottom up, because a new one lands on top of its band: c,
        // b, a gives a above b above c.
        c = make("c", "Rec", WS_POPUP, 0, 0, 50, 50);
        b = make("b", "Rec", WS_POPUP, 10, 10, 50, 50);
        a = make("a", "Rec", WS_POPUP, 20, 20, 50, 50);
        t2 = make("t2", "Rec", WS_POPUP, 30, 30, 50, 50, 0, WS_EX_TOPMOST);
        t1 = make("t1", "Rec", WS_POPUP, 40, 40, 50, 50, 0, WS_EX_TOPMOST);
        for (HWND h : {c, b, a, t2, t1})
            ShowWindow(h, SW_SHOWNA);
        ASSERT_EQ(order(), (std::vector<std::string>{"t1", "t2", "a", "b", "c"}));
    }
    static HWND named(const std::string& n)
    {
        // A linear search by value, since the map is keyed by handle. An unknown name gives 0.
        for (auto& [h, s] : names())
            if (s == n)
                return h;
        return 0;
    }
    static std::vector<std::string> order()
    {
        std::vector<std::string> out;
        // GW_CHILD is the topmost child and GW_HWNDNEXT goes one down, so the list runs from top
        // to bottom. Windows without an entry in names() are skipped.
        for (HWND h = GetWindow(GetDesktopWindow(), GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
            if (names().count(h))
                out.push_back(who(h));
        return out;
    }
    static bool topmost(HWND h) { return (GetWindowLong(h, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }
    HWND a = 0, b = 0, c = 0, t1 = 0, t2 = 0;
};

// With these flags the zeros passed as position and size are ignored, and only the z-order
// changes.
constexpr UINT kKeep = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;

TEST_F(ZOrder, InsertAfterPlacesTheWindowInItsBand)
{
    const struct {
        const char* what;
        const char* window;
        HWND after;                 // 0: after the window named in `behind`
        const char* behind;
        std::vector<std::string> order;
        bool topmost;
    } cases[] = {
        {"HWND_TOP raises to the top of the plain band", "c", HWND_TOP, nullptr, {"t1", "t2", "c", "a", "b"}, false},
        {"HWND_TOP raises a topmost window to the very top", "t2", HWND_TOP, nullptr, {"t2", "t1", "a", "b", "c"}, true},
        {"HWND_BOTTOM lowers to the bottom of the plain band", "a", HWND_BOTTOM, nullptr, {"t1", "t2", "b", "c", "a"}, false},
        {"HWND_BOTTOM keeps a topmost window in its band", "t1", HWND_BOTTOM, nullptr, {"t2", "t1", "a", "b", "c"}, true},
        {"HWND_TOPMOST lifts a plain window above the topmost ones", "b", HWND_TOPMOST, nullptr, {"b", "t1", "t2", "a", "c"}, true},
        {"HWND_NOTOPMOST puts a topmost window on top of the plain band", "t1", HWND_NOTOPMOST, nullptr, {"t2", "t1", "a", "b", "c"}, false},
        {"after a window of the same band", "a", 0, "c", {"t1", "t2", "b", "c", "a"}, false},
        {"never behind a window of the other band", "a", 0, "t1", {"t1", "t2", "a", "b", "c"}, false},
        {"a topmost window never goes below its band", "t1", 0, "c", {"t2", "t1", "a", "b", "c"}, true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Every round reuses the same five names, so old entries go first and named() can only
        // find this round's handles.
        names().clear();
        make_stack();
        HWND w = named(k.window);
        // HWND_TOP is itself 0, so the choice rests on `behind` and not on `after`.
        HWND after = k.behind ? named(k.behind) : k.after;
        EXPECT_TRUE(SetWindowPos(w, after, 0, 0, 0, 0, kKeep));
        EXPECT_EQ(order(), k.order);
        EXPECT_EQ(topmost(w), k.topmost);
        for (HWND h : {a, b, c, t1, t2})
            DestroyWindow(h);
    }
}

TEST_F(ZOrder, OwnedWindowsStayAboveTheirOwner)
{
    make_stack();
    HWND o1 = make("o1", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, c);
    HWND o2 = make("o2", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, c);
    ASSERT_TRUE(o1 && o2);
    // Owned windows start at the top of the plain band, not directly above c, and the newer o2 is
    // above o1.
    EXPECT_EQ(order(), (std::vector<std::string>{"t1", "t2", "o2", "o1", "a", "b", "c"}));
    const struct {
        const char* what;
        HWND window;
        HWND after;
        UINT flags;
        std::vector<std::string> order;
    } steps[] = {
        {"the owner raised without activation", c, HWND_TOP, kKeep, {"t1", "t2", "o2", "o1", "c", "a", "b"}},
        {"the owner lowered", c, HWND_BOTTOM, kKeep, {"t1", "t2", "o2", "o1", "a", "b", "c"}},
        {"the owner raised and activated", c, HWND_TOP, SWP_NOMOVE | SWP_NOSIZE, {"t1", "t2", "o2", "o1", "c", "a", "b"}},
        {"an owned window lowered stops above its owner", o2, HWND_BOTTOM, kKeep, {"t1", "t2", "o1", "o2", "c", "a", "b"}},
        {"the owner made topmost: the owned windows come along", c, HWND_TOPMOST, kKeep,
         {"o1", "o2", "c", "t1", "t2", "a", "b"}},
    };
    // Each step starts from the order the last one left. Lowering o2 puts it just above c, giving
    // o1, o2, c, and the topmost step then expects that same o1, o2, c at the very top. Reordering
    // the steps changes what they must expect.
    for (const auto& s : steps) {
        SCOPED_TRACE(s.what);
        SetWindowPos(s.window, s.after, 0, 0, 0, 0, s.flags);
        EXPECT_EQ(order(), s.order);
    }
    // The style bit has to follow too, not just the position.
    EXPECT_TRUE(topmost(o1) && topmost(o2)) << "owned windows share their owner's band";
}

// The flags of every WM_WINDOWPOSCHANGED, read while the record is there.
std::vector<UINT>& changed_flags()
{
    static std::vector<UINT> v;
    return v;
}

// The flags expected are those of what really changed, not those that were asked for: a size or
// position equal to the current one comes back as SWP_NOSIZE or SWP_NOMOVE.
TEST_F(ZOrder, WindowPosChangedTellsWhatHappened)
{
    make_stack();
    // Set after make_stack, so creating and showing the windows is not recorded. The lambda
    // captures nothing and reaches the list through changed_flags().
    answer() = [](HWND, UINT m, WPARAM, LPARAM lp, LRESULT&) {
        if (m == WM_WINDOWPOSCHANGED)
            changed_flags().push_back(kernel::far_ptr<WINDOWPOS>(lp)->flags);
        return false;
    };
    const struct {
        const char* what;
        HWND after;
        int x, y, cx, cy;
        UINT flags;
        UINT seen;                  // WM_WINDOWPOSCHANGED's flags
    } cases[] = {
        {"a raise that neither moves nor sizes", HWND_TOP, 0, 0, 0, 0, kKeep, kKeep},
        {"asked to move and size to where it is", 0, 20, 20, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE,
         SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE},
        {"a move alone", 0, 5, 6, 50, 50, SWP_NOZORDER | SWP_NOACTIVATE, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE},
        {"a size alone", 0, 5, 6, 70, 80, SWP_NOZORDER | SWP_NOACTIVATE, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE},
        {"hidden", 0, 0, 0, 0, 0, kKeep | SWP_NOZORDER | SWP_HIDEWINDOW, kKeep | SWP_NOZORDER | SWP_HIDEWINDOW},
        {"hiding a hidden window is no hiding", 0, 0, 0, 0, 0, kKeep | SWP_NOZORDER | SWP_HIDEWINDOW, kKeep | SWP_NOZORDER},
        {"shown", 0, 0, 0, 0, 0, kKeep | SWP_NOZORDER | SWP_SHOWWINDOW, kKeep | SWP_NOZORDER | SWP_SHOWWINDOW},
        {"showing a shown window is no showing", 0, 0, 0, 0, 0, kKeep | SWP_NOZORDER | SWP_SHOWWINDOW, kKeep | SWP_NOZORDER},
    };
    // The cases build on each other. Window a starts at 20,20 with size 50x50; the move takes it
    // to 5,6, so the next case passes 5,6 again and counts as a size alone.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        changed_flags().clear();
        EXPECT_TRUE(SetWindowPos(a, k.after, k.x, k.y, k.cx, k.cy, k.flags));
        // Comparing the whole list also demands exactly one message for each call, even when
        // nothing moved.
        EXPECT_EQ(changed_flags(), std::vector<UINT>{k.seen});
    }
}
}  // namespace
