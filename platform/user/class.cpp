// Window classes and the atom table their names share with registered
// window messages.  Class names compare without regard to case; a name can
// be registered once, whoever registered it first, and the platform's own
// classes (the controls, the dialog class) are registered at start-up from
// the SystemClass records that their files define.
#include <cstring>
#include <memory>

#include "kernel/ansi.h"
#include "kernel/inject.h"
#include "user/user_core.h"

namespace user {
namespace {

// Atoms live in 0xC000..0xFFFF, the range the platform gives registered
// names; the same text (any case) always gets the same atom.
constexpr ATOM kFirstAtom = 0xC000;
// Entries are only appended, since an atom is a position and removing one would renumber those
// behind it. A class that is unregistered leaves its name here and gets the same atom when it is
// registered again.
std::vector<std::string> g_atoms;  // index = atom - kFirstAtom
// Held by pointer so that a Class keeps its address when the vector grows; windows refer to it
// through their cls.
std::vector<std::unique_ptr<Class>> g_classes;

// Owns copies of the strings, because the pointers in wc belong to whoever made the record;
// class_startup points its WNDCLASS at the copies.
struct SystemRecord {
    WNDCLASS wc;
    std::string name;
    std::string menu;
};
// A local static is built on first use, so the list exists whichever file's SystemClass
// constructor runs first.
std::vector<SystemRecord>& system_records()
{
    static std::vector<SystemRecord> records;  // filled by static constructors
    return records;
}

bool valid_name(LPCSTR name)
{
    return name && (IS_INTRESOURCE(name) ? LOWORD(reinterpret_cast<uintptr_t>(name)) != 0 : *name != 0);
}

// The duplicate test comes before atom_add, so a name refused by these checks adds no atom. A
// class cannot be registered under an atom in place of a name, though find_class accepts one for
// looking it up.
ATOM register_class(const WNDCLASS* wc, bool system)
{
    if (!wc || !wc->lpfnWndProc || !valid_name(wc->lpszClassName) || IS_INTRESOURCE(wc->lpszClassName))
        return 0;
    if (wc->cbClsExtra < 0 || wc->cbWndExtra < 0 || wc->cbClsExtra > 1024 || wc->cbWndExtra > 1024)
        return 0;
    if (find_class(wc->lpszClassName))
        return 0;
    ATOM atom = atom_add(wc->lpszClassName);
    if (!atom)
        return 0;
    auto c = std::make_unique<Class>();
    c->name = wc->lpszClassName;
    c->atom = atom;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->cls_extra = wc->cbClsExtra;
    c->wnd_extra = wc->cbWndExtra;
    c->inst = wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->brush = wc->hbrBackground;
    // A menu name is copied, while a resource id is a number in a pointer's place and is kept as
    // it is. GetClassInfo tells the two apart by whether menu_name is empty.
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName)) {
        c->menu_name = wc->lpszMenuName;
        c->menu_id = nullptr;
    } else {
        c->menu_id = wc->lpszMenuName;
    }
    c->extra.assign(static_cast<size_t>(wc->cbClsExtra), 0);
    c->system = system;
    g_classes.push_back(std::move(c));
    return atom;
}
}  // namespace

static ATOM atom_find(const char* name)
{
    for (size_t i = 0; i < g_atoms.size(); ++i)
        if (kernel::ansi_same(g_atoms[i].c_str(), name))
            return static_cast<ATOM>(kFirstAtom + i);
    return 0;
}

ATOM atom_add(const char* name)
{
    if (ATOM a = atom_find(name))
        return a;
    // 0x10000 - 0xC000 is 0x4000, so 16384 atoms fit and the last is 0xFFFF; one more would wrap
    // round to 0, the value for failure.
    if (g_atoms.size() >= 0x10000u - kFirstAtom)
        return 0;
    g_atoms.emplace_back(name);
    return static_cast<ATOM>(kFirstAtom + g_atoms.size() - 1);
}

Class* find_class(LPCSTR name)
{
    if (!valid_name(name))
        return nullptr;
    if (IS_INTRESOURCE(name)) {
        // The pointer's low word is the atom itself. It may belong to a registered message, and
        // then no class matches.
        ATOM atom = LOWORD(reinterpret_cast<uintptr_t>(name));
        for (auto& c : g_classes)
            if (c->atom == atom)
                return c.get();
        return nullptr;
    }
    for (auto& c : g_classes)
        if (kernel::ansi_same(c->name.c_str(), name))
            return c.get();
    return nullptr;
}

SystemClass::SystemClass(const WNDCLASS& wc)
{
    SystemRecord r{wc, wc.lpszClassName ? wc.lpszClassName : "", ""};
    if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName))
        r.menu = wc.lpszMenuName;
    system_records().push_back(std::move(r));
}

// Starts from empty tables, so a second start hands the system classes the same atoms again. Each
// record is copied before its pointers and style are changed, which leaves the list fit for the
// next start.
void class_startup()
{
    g_classes.clear();
    g_atoms.clear();
    for (SystemRecord& r : system_records()) {
        WNDCLASS wc = r.wc;
        wc.lpszClassName = r.name.c_str();
        if (!r.menu.empty())
            wc.lpszMenuName = r.menu.c_str();
        wc.style |= CS_GLOBALCLASS;
        register_class(&wc, true);
    }
}

void class_shutdown()
{
    g_classes.clear();
    g_atoms.clear();
}
}  // namespace user

using namespace user;

ATOM WINAPI RegisterClass(const WNDCLASS* lpwc)
{
    if (kernel::should_fail(kernel::Fault::RegisterClass))
        return 0;
    return register_class(lpwc, false);
}

BOOL WINAPI UnregisterClass(LPCSTR lpszClassName, HINSTANCE)
{
    Class* c = find_class(lpszClassName);
    // A class that still has windows is kept, because their cls would point at freed memory once
    // the erase below destroys it.
    if (!c || c->system || c->windows > 0)
        return FALSE;
    for (auto it = g_classes.begin(); it != g_classes.end(); ++it)
        if (it->get() == c) {
            g_classes.erase(it);
            return TRUE;
        }
    return FALSE;
}

BOOL WINAPI GetClassInfo(HINSTANCE, LPCSTR lpszClassName, WNDCLASS* lpwc)
{
    Class* c = find_class(lpszClassName);
    if (!c || !lpwc)
        return FALSE;
    lpwc->style = c->style;
    lpwc->lpfnWndProc = c->proc;
    lpwc->cbClsExtra = c->cls_extra;
    lpwc->cbWndExtra = c->wnd_extra;
    lpwc->hInstance = c->inst;
    lpwc->hIcon = c->icon;
    lpwc->hCursor = c->cursor;
    lpwc->hbrBackground = c->brush;
    // A menu name is returned as a pointer into the Class itself, so it is good only until the
    // class is unregistered.
    lpwc->lpszMenuName = c->menu_name.empty() ? c->menu_id : c->menu_name.c_str();
    lpwc->lpszClassName = lpszClassName;
    return TRUE;
}

WORD WINAPI GetClassWord(HWND hwnd, int nOffset)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    Class* c = w->cls;
    switch (nOffset) {
    case GCW_HBRBACKGROUND: return c->brush;
    case GCW_HCURSOR: return c->cursor;
    case GCW_HICON: return c->icon;
    case GCW_STYLE: return c->style;
    case GCW_HMODULE: return c->inst;
    case GCW_CBWNDEXTRA: return static_cast<WORD>(c->wnd_extra);
    case GCW_CBCLSEXTRA: return static_cast<WORD>(c->cls_extra);
    // Other offsets are byte positions in the class's extra bytes. One that extra_read refuses
    // gives 0, which the caller cannot tell from a stored 0.
    default: {
        uint32_t v = 0;
        return extra_read(c->extra, nOffset, 2, v) ? static_cast<WORD>(v) : 0;
    }
    }
}

WORD WINAPI SetClassWord(HWND hwnd, int nOffset, WORD nVal)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    Class* c = w->cls;
    // Read before the change, as it is the return value. The Class is shared, so the new value
    // holds for its other windows too.
    WORD old = GetClassWord(hwnd, nOffset);
    switch (nOffset) {
    case GCW_HBRBACKGROUND: c->brush = nVal; break;
    case GCW_HCURSOR: c->cursor = nVal; break;
    case GCW_HICON: c->icon = nVal; break;
    case GCW_STYLE: c->style = nVal; break;
    default:
        if (!extra_write(c->extra, nOffset, 2, nVal))
            return 0;
    }
    return old;
}

LONG WINAPI GetClassLong(HWND hwnd, int nOffset)
{
    Wnd* w = wnd(hwnd);
    if (!w)
        return 0;
    Class* c = w->cls;
    if (nOffset == GCL_WNDPROC)
        return static_cast<LONG>(reinterpret_cast<uintptr_t>(c->proc));
    uint32_t v = 0;
    return extra_read(c->extra, nOffset, 4, v) ? static_cast<LONG>(v) : 0;
}

int WINAPI GetClassName(HWND hwnd, LPSTR lpszClassName, int cchClassName)
{
    Wnd* w = wnd(hwnd);
    if (!w || !lpszClassName || cchClassName <= 0)
        return 0;
    // One place is kept for the terminator: "Button" with room for 4 gives "But" and returns 3.
    int n = std::min<int>(static_cast<int>(w->cls->name.size()), cchClassName - 1);
    std::memcpy(lpszClassName, w->cls->name.data(), static_cast<size_t>(n));
    lpszClassName[n] = 0;
    return n;
}
