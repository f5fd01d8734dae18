// Windows and classes: the messages of creation and destruction in order,
// window words, the parent/owner tree and the z-order.
#include "fixture.h"
#include "kernel/inject.h"

namespace {
using namespace fixture;

class Windows : public Platform {
protected:
    // Registers the class whose procedure records its messages; the tests read them back through
    // log(), only() and without().
    void SetUp() override
    {
        Platform::SetUp();
        ASSERT_NE(register_recorder("Rec"), 0);
    }
};

// The bookkeeping messages that every test would otherwise have to list.
const std::vector<UINT> kNoise = {WM_NCHITTEST, WM_SETCURSOR, WM_GETTEXT, WM_GETTEXTLENGTH, WM_NCPAINT,
                                  WM_PAINT, WM_ERASEBKGND, WM_MOUSEMOVE};

TEST_F(Windows, CreatingAVisiblePopupActivatesItAfterItsCreationMessages)
{
    HWND p = make("popup", "Rec", WS_POPUP | WS_VISIBLE, 10, 20, 100, 80);
    ASSERT_NE(p, 0);
    // Size comes before position, each packed into one long: width or x in the low word, height or
    // y in the high. The window is shown before it's activated, and the focus arrives last.
    // WM_ACTIVATEAPP is there because no window was active before.
    EXPECT_TRUE(same(without(kNoise), {
        {"popup", WM_NCCREATE, 0},
        {"popup", WM_NCCALCSIZE, FALSE},
        {"popup", WM_CREATE, 0},
        {"popup", WM_SIZE, SIZE_RESTORED, MAKELONG(100, 80)},
        {"popup", WM_MOVE, 0, MAKELONG(10, 20)},
        {"popup", WM_SHOWWINDOW, TRUE, 0},
        {"popup", WM_WINDOWPOSCHANGING},
        {"popup", WM_WINDOWPOSCHANGED},
        {"popup", WM_ACTIVATEAPP, TRUE},
        {"popup", WM_NCACTIVATE, TRUE},
        {"popup", WM_ACTIVATE, WA_ACTIVE, 0},
        {"popup", WM_SETFOCUS, 0},
    }));
    EXPECT_EQ(GetActiveWindow(), p);
    EXPECT_EQ(GetFocus(), p);
}

TEST_F(Windows, CreatingAVisibleChildTellsTheParentAndActivatesNothing)
{
    // Left hidden on purpose, so the child can carry WS_VISIBLE and still not be visible. The log
    // is cleared afterwards to keep this window's own creation out of the list.
    HWND p = make("popup", "Rec", WS_POPUP, 0, 0, 200, 200);
    log().clear();
    HWND c = make("child", "Rec", WS_CHILD | WS_VISIBLE, 5, 6, 20, 30, p, 0, 7);
    ASSERT_NE(c, 0);
    // The parent hears of the child after WM_CREATE has succeeded but before the child is shown.
    // The notification packs the child's handle in the low word and its id, 7, in the high, so the
    // list can only be written once the handle is known.
    EXPECT_TRUE(same(without(kNoise), {
        {"child", WM_NCCREATE},
        {"child", WM_NCCALCSIZE},
        {"child", WM_CREATE},
        {"child", WM_SIZE, SIZE_RESTORED, MAKELONG(20, 30)},
        {"child", WM_MOVE, 0, MAKELONG(5, 6)},
        {"popup", WM_PARENTNOTIFY, WM_CREATE, MAKELONG(c, 7)},
        {"child", WM_SHOWWINDOW, TRUE},
        {"child", WM_WINDOWPOSCHANGING},
        {"child", WM_WINDOWPOSCHANGED},
    }));
    EXPECT_EQ(GetActiveWindow(), 0);
    EXPECT_FALSE(IsWindowVisible(c)) << "the parent is still hidden";
}

TEST_F(Windows, HiddenOrDisabledWindowsAreNotActivatedAtCreation)
{
    // Being shown and being activated are checked apart: a disabled popup appears on the screen
    // but must not become active.
    const struct { DWORD style; bool visible; bool active; } cases[] = {
        {WS_POPUP, false, false},
        {WS_POPUP | WS_VISIBLE, true, true},
        {WS_POPUP | WS_VISIBLE | WS_DISABLED, true, false},
        {WS_OVERLAPPED | WS_VISIBLE, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.style);
        HWND h = make("w", "Rec", c.style, 0, 0, 50, 50);
        ASSERT_NE(h, 0);
        EXPECT_EQ(IsWindowVisible(h) != 0, c.visible);
        EXPECT_EQ(GetActiveWindow() == h, c.active);
        // Leaves no active window behind for the next case.
        DestroyWindow(h);
    }
}

TEST_F(Windows, DestructionGoesOwnedFirstThenParentBeforeChildrenAndChildrenFirstAtTheEnd)
{
    HWND p = make("owner", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200);
    HWND c = make("child", "Rec", WS_CHILD | WS_VISIBLE, 5, 5, 20, 20, p, WS_EX_NOPARENTNOTIFY);
    // The same parent argument makes an owner here, because the style is WS_POPUP and not
    // WS_CHILD. That difference decides the order of destruction below.
    HWND o = make("owned", "Rec", WS_POPUP, 10, 10, 50, 50, p);
    ASSERT_TRUE(p && c && o);
    log().clear();
    EXPECT_TRUE(DestroyWindow(p));
    // The active window loses activation and focus while everything still exists. The owned window
    // then goes completely before its owner's WM_DESTROY. The child is still there when its parent
    // gets WM_DESTROY and is gone by the parent's WM_NCDESTROY, so a parent may use its children
    // in the first but not in the second.
    EXPECT_TRUE(same(only({WM_DESTROY, WM_NCDESTROY, WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}), {
        {"owner", WM_ACTIVATE, WA_INACTIVE, 0},
        {"owned", WM_ACTIVATEAPP, FALSE},     // every top-level window, top first
        {"owner", WM_ACTIVATEAPP, FALSE},
        {"owner", WM_KILLFOCUS, 0},
        {"owned", WM_DESTROY},
        {"owned", WM_NCDESTROY},
        {"owner", WM_DESTROY},
        {"child", WM_DESTROY},
        {"child", WM_NCDESTROY},
        {"owner", WM_NCDESTROY},
    }));
    for (HWND h : {p, c, o})
        EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(p)) << "a stale handle";
}

TEST_F(Windows, CreationFailsCleanly)
{
    // A class that refuses WM_NCCREATE or WM_CREATE leaves no window behind.
    static int refuse;
    WNDCLASS wc{};
    wc.lpfnWndProc = [](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        // The two messages refuse in different ways: WM_NCCREATE with 0 and WM_CREATE with -1.
        // Everything else goes to the default procedure, so the refusal is the only reason for the
        // failure.
        if (m == static_cast<UINT>(refuse))
            return m == WM_CREATE ? -1 : 0;
        return DefWindowProc(h, m, wp, lp);
    };
    wc.lpszClassName = "Refuser";
    ASSERT_TRUE(RegisterClass(&wc));
    for (int m : {WM_NCCREATE, WM_CREATE}) {
        refuse = m;
        EXPECT_EQ(CreateWindow("Refuser", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, 0, 0, 0, nullptr), 0);
        // The style asks for a visible window, so a creation that went on after the refusal would
        // have activated it.
        EXPECT_EQ(GetActiveWindow(), 0);
    }
    // The fault uses up one creation. The last line of the test repeats the same call and must
    // succeed, which shows that none of the failures left lasting damage.
    kernel::inject_fault(kernel::Fault::CreateWindow);
    EXPECT_EQ(make("x", "Rec", WS_POPUP, 0, 0, 1, 1), 0);
    EXPECT_EQ(make("x", "NoSuchClass", WS_POPUP, 0, 0, 1, 1), 0);
    EXPECT_EQ(make("x", "Rec", WS_CHILD, 0, 0, 1, 1, 0), 0) << "a child needs a parent";
    EXPECT_NE(make("x", "Rec", WS_POPUP, 0, 0, 1, 1), 0);
}

TEST_F(Windows, ClassNamesAreUniqueWithoutRegardToCase)
{
    // The order of the rows matters: "Other" is free when first tried and taken when "other"
    // follows. An empty name is refused.
    const struct { const char* name; bool ok; } cases[] = {
        {"Rec", false}, {"REC", false}, {"rec", false}, {"Other", true}, {"other", false}, {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(register_recorder(c.name) != 0, c.ok) << c.name;
    EXPECT_NE(make("w", "rEc", WS_POPUP, 0, 0, 1, 1), 0) << "found whatever the case";
    char buf[16];
    HWND h = make("w", "OTHER", WS_POPUP, 0, 0, 1, 1);
    // The length leaves out the terminating zero. The name comes back in the spelling it was
    // registered with, not the one used to create the window.
    EXPECT_EQ(GetClassName(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "Other");
    EXPECT_FALSE(UnregisterClass("Rec", 0)) << "windows of the class exist";
    // The last window of the class has to go before the class can be unregistered. After that the
    // name is free again, as the next registration shows.
    DestroyWindow(h);
    EXPECT_TRUE(UnregisterClass("other", 0));
    EXPECT_TRUE(register_recorder("Other"));
    // Only the next registration fails; the same name works straight after, so the failed attempt
    // mustn't have reserved it.
    kernel::inject_fault(kernel::Fault::RegisterClass);
    EXPECT_EQ(register_recorder("Third"), 0);
    EXPECT_NE(register_recorder("Third"), 0);
}

TEST_F(Windows, WindowWordsReadWhatCreationGave)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = recorder_proc;
    // Six bytes, offsets 0 to 5. A word fits at offsets 0 to 4 and a long at 0 to 2.
    wc.cbWndExtra = 6;
    wc.lpszClassName = "Extra";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND owner = make("owner", "Rec", WS_POPUP, 0, 0, 100, 100);
    HWND parent = make("parent", "Rec", WS_POPUP, 0, 0, 100, 100);
    // For a child the menu argument carries the id, here 42, which GWW_ID reads back.
    HWND child = CreateWindowEx(0, "Extra", "", WS_CHILD, 1, 2, 3, 4, parent, 42, 0x1234, nullptr);
    HWND popup = CreateWindowEx(WS_EX_TOPMOST, "Extra", "", WS_POPUP | WS_DISABLED, 0, 0, 3, 4, owner, 0, 0x1234, nullptr);
    ASSERT_TRUE(child && popup);
    // Negative offsets name fixed fields of the window and the others count into the extra bytes.
    // A word at 5 would need bytes 5 and 6, and -100 names no field; both read as 0.
    const struct { HWND h; int offset; WORD want; } words[] = {
        {child, GWW_HINSTANCE, 0x1234}, {child, GWW_HWNDPARENT, parent}, {child, GWW_ID, 42},
        {popup, GWW_HWNDPARENT, owner}, {popup, GWW_ID, 0}, {child, 0, 0}, {child, 4, 0},
        {child, 5, 0},     // would reach past the extra bytes
        {child, -100, 0},
    };
    for (const auto& w : words)
        EXPECT_EQ(GetWindowWord(w.h, w.offset), w.want) << w.offset;
    EXPECT_EQ(GetWindowLong(child, GWL_STYLE), static_cast<LONG>(WS_CHILD));
    EXPECT_EQ(GetWindowLong(popup, GWL_STYLE), static_cast<LONG>(WS_POPUP | WS_DISABLED));
    EXPECT_EQ(GetWindowLong(popup, GWL_EXSTYLE), static_cast<LONG>(WS_EX_TOPMOST));
    EXPECT_EQ(GetWindowLong(child, GWL_WNDPROC), static_cast<LONG>(reinterpret_cast<uintptr_t>(&recorder_proc)));
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetParent(popup), owner);

    // The setter returns the old value, which is 0 because the extra bytes start out cleared.
    EXPECT_EQ(SetWindowWord(child, 4, 0xBEEF), 0);
    EXPECT_EQ(GetWindowWord(child, 4), 0xBEEF);
    // Stores the bytes 44 33 22 11 at offsets 0 to 3, so the word at 2 is made of 22 and 11 and
    // reads 0x1122. The word at 4 isn't touched.
    EXPECT_EQ(SetWindowLong(child, 0, 0x11223344), 0);
    EXPECT_EQ(GetWindowLong(child, 0), 0x11223344);
    EXPECT_EQ(GetWindowWord(child, 2), 0x1122) << "the bytes are shared, low first";
    // A long at 3 would reach byte 6, one past the last.
    EXPECT_EQ(SetWindowLong(child, 3, 1), 0) << "past the end: refused";
    EXPECT_EQ(GetWindowWord(0x7777, GWW_ID), 0) << "a bad handle";
}

TEST_F(Windows, ClassExtraBytesAreSharedLittleEndianWords)
{
    WNDCLASS wc{};
    wc.lpfnWndProc = recorder_proc;
    wc.cbClsExtra = 4;
    wc.lpszClassName = "ClassExtra";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND a = CreateWindowEx(0, "ClassExtra", "", WS_POPUP, 0, 0, 3, 4, 0, 0, 0, nullptr);
    HWND b = CreateWindowEx(0, "ClassExtra", "", WS_POPUP, 0, 0, 3, 4, 0, 0, 0, nullptr);
    ASSERT_TRUE(a && b);
    // The two words leave the bytes 33 44 11 22. Written through one window and read through the
    // other, they give the long 0x22114433, and the word at the odd offset 1 joins 44 and 11 into
    // 0x1144.
    EXPECT_EQ(SetClassWord(a, 0, 0x4433), 0);
    EXPECT_EQ(SetClassWord(a, 2, 0x2211), 0);
    EXPECT_EQ(GetClassLong(b, 0), 0x22114433) << "one class, one set of bytes, low first";
    EXPECT_EQ(GetClassWord(b, 1), 0x1144);
    // A word at 3 would need a fifth byte. The next line checks that not even the byte that exists
    // was changed.
    EXPECT_EQ(SetClassWord(a, 3, 1), 0) << "past the end: refused";
    EXPECT_EQ(GetClassWord(b, 2), 0x2211);
    EXPECT_EQ(GetClassLong(b, 1), 0);
}

TEST_F(Windows, OwnedWindowsStayAboveTheirOwnerAndInheritTopmost)
{
    HWND a = make("a", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND a1 = make("a1", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, a);
    HWND b = make("b", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50);
    HWND t = make("t", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, 0, WS_EX_TOPMOST);
    HWND t1 = make("t1", "Rec", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, t);
    // Walks the top-level windows from the top down. It starts from the active window only to find
    // a sibling, so it needs one to be active; with none the list would most likely come out
    // empty.
    auto order = [] {
        std::vector<std::string> out;
        for (HWND h = GetWindow(GetActiveWindow(), GW_HWNDFIRST); h; h = GetWindow(h, GW_HWNDNEXT))
            out.push_back(who(h));
        return out;
    };
    ASSERT_TRUE(a && a1 && b && t && t1);
    // The style wasn't asked for when this window was created; it comes from the owner.
    EXPECT_TRUE(GetWindowLong(t1, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // Later windows go above earlier ones within their band, so "b" stands over the pair made
    // before it. The topmost pair stays above all three.
    EXPECT_EQ(order(), (std::vector<std::string>{"t1", "t", "b", "a1", "a"}));
    SetActiveWindow(a);
    EXPECT_EQ(order(), (std::vector<std::string>{"t1", "t", "a1", "a", "b"}))
        << "the owner comes up with its owned window above it, below the topmost band";
    EXPECT_EQ(GetWindow(a1, GW_OWNER), a);
    EXPECT_EQ(GetWindow(GetDesktopWindow(), GW_CHILD), t1) << "top-level windows are the desktop's children";
}

TEST_F(Windows, TextTravelsThroughTheMessages)
{
    HWND h = make("first", "Rec", WS_POPUP, 0, 0, 10, 10);
    // Room for seven characters and the terminating zero, which is why the longer title comes back
    // as "a longe" with a length of 7.
    char buf[8];
    EXPECT_EQ(GetWindowTextLength(h), 5);
    EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 5);
    EXPECT_STREQ(buf, "first");
    SetWindowText(h, "a longer title");
    EXPECT_EQ(GetWindowText(h, buf, sizeof buf), 7) << "cut to the buffer";
    EXPECT_STREQ(buf, "a longe");
    // A buffer of one byte holds only the terminator: the length is 0 and the text empty.
    EXPECT_EQ(GetWindowText(h, buf, 1), 0);
    EXPECT_STREQ(buf, "");
    // The number sent with WM_GETTEXT is the size of the buffer, terminator included. The log
    // still says "first" after the title has changed, so expected entries use the name given at
    // creation.
    EXPECT_TRUE(same(only({WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH}), {
        {"first", WM_GETTEXTLENGTH}, {"first", WM_GETTEXT, 8}, {"first", WM_SETTEXT, 0},
        {"first", WM_GETTEXT, 8}, {"first", WM_GETTEXT, 1},
    }));
}

TEST_F(Windows, GeometryAndCoordinates)
{
    HWND p = make("p", "Rec", WS_POPUP | WS_VISIBLE | WS_CAPTION, 100, 50, 200, 150, 0,
                  WS_EX_DLGMODALFRAME);
    HWND c = make("c", "Rec", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, p);
    RECT wr, cr;
    GetWindowRect(c, &wr);
    GetClientRect(p, &cr);
    // Modal frame: a line, 4 pixels, a line; then the 20-pixel caption.
    EXPECT_EQ(cr.right, 200 - 12);
    EXPECT_EQ(cr.bottom, 150 - 12 - 20);
    // The child's position counts from its parent's client corner, so frame and caption are added:
    // 116 across and 96 down.
    EXPECT_EQ(wr.left, 100 + 6 + 10);
    EXPECT_EQ(wr.top, 50 + 6 + 20 + 20);
    POINT pt{0, 0};
    // The child has no frame, so its client origin is also its window corner. Converted back
    // through the parent, the same point must give the 10 and 20 it was created with.
    ClientToScreen(c, &pt);
    EXPECT_EQ(pt.x, wr.left);
    ScreenToClient(p, &pt);
    EXPECT_EQ(pt.x, 10);
    EXPECT_EQ(pt.y, 20);
    EXPECT_EQ(WindowFromPoint(POINT{static_cast<int16_t>(wr.left + 1), static_cast<int16_t>(wr.top + 1)}), c);
    // This point lies on the frame, one pixel in from the corner: the whole window counts, not
    // just its client area.
    EXPECT_EQ(WindowFromPoint(POINT{101, 51}), p);
    EXPECT_EQ(WindowFromPoint(POINT{5, 5}), 0) << "the desktop is nobody's";
    MoveWindow(p, 0, 0, 200, 150, TRUE);
    GetWindowRect(c, &wr);
    EXPECT_EQ(wr.left, 6 + 10) << "children move with their parent";
}
}  // namespace

namespace {
using namespace fixture;

TEST_F(Windows, AClassProcedureMayBeAnInstanceThunk)
{
    // The thunk stands in for the procedure's address, so both the class and CallWindowProc have
    // to reach the recorder through it.
    FARPROC thunk = MakeProcInstance(reinterpret_cast<FARPROC>(recorder_proc), 0);
    ASSERT_NE(thunk, nullptr);
    WNDCLASS wc{};
    wc.lpfnWndProc = reinterpret_cast<WNDPROC>(thunk);
    wc.lpszClassName = "Thunked";
    ASSERT_TRUE(RegisterClass(&wc));
    HWND h = make("t", "Thunked", WS_POPUP, 0, 0, 10, 10);
    ASSERT_NE(h, 0) << "WM_NCCREATE reached the procedure behind the thunk";
    log().clear();
    SendMessage(h, WM_USER, 1, 2);
    EXPECT_TRUE(same(log(), {{"t", WM_USER, 1, 2}}));
    // Calls through the thunk directly, without sending. The recorder must still log the message
    // under the window's name.
    EXPECT_EQ(CallWindowProc(reinterpret_cast<WNDPROC>(thunk), h, WM_USER + 1, 0, 0), 0);
    EXPECT_TRUE(same(only({WM_USER + 1}), {{"t", WM_USER + 1}}));
    // The window goes first, because its destruction messages still travel through the thunk.
    DestroyWindow(h);
    FreeProcInstance(thunk);
}
}  // namespace
