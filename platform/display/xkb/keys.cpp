// Virtual keys for the keys of an X keyboard.  The server numbers keys by
// position (evdev codes plus 8), and the evdev codes of the main block are
// the PC's set-1 scan codes, so a key's scan code and its platform code for
// a US keyboard follow from the position.  The layout then decides letters
// and punctuation by what the key types: VK_A is the key that types "a".
// The digit row keeps its digits by position, as the platform's own
// layouts for French and Belgian keyboards do, where those keys type
// accented letters and punctuation unshifted.
#include "display/xkb/keys.h"

#include <xkbcommon/xkbcommon-keysyms.h>

#include <algorithm>
#include <iterator>

#include "windows.h"

namespace display::x11 {
namespace {

struct Position {
    uint8_t code;  // evdev
    uint8_t vk;
    uint16_t scan;
};

constexpr uint8_t kOem102 = 0xE2;  // the key between left Shift and Z of 102-key keyboards

constexpr Position kPositions[] = {
    {1, VK_ESCAPE, 0x01},
    {2, '1', 0x02},
    {3, '2', 0x03},
    {4, '3', 0x04},
    {5, '4', 0x05},
    {6, '5', 0x06},
    {7, '6', 0x07},
    {8, '7', 0x08},
    {9, '8', 0x09},
    {10, '9', 0x0A},
    {11, '0', 0x0B},
    {12, VK_OEM_MINUS, 0x0C},
    {13, VK_OEM_PLUS, 0x0D},
    {14, VK_BACK, 0x0E},
    {15, VK_TAB, 0x0F},
    {16, 'Q', 0x10},
    {17, 'W', 0x11},
    {18, 'E', 0x12},
    {19, 'R', 0x13},
    {20, 'T', 0x14},
    {21, 'Y', 0x15},
    {22, 'U', 0x16},
    {23, 'I', 0x17},
    {24, 'O', 0x18},
    {25, 'P', 0x19},
    {26, VK_OEM_4, 0x1A},
    {27, VK_OEM_6, 0x1B},
    {28, VK_RETURN, 0x1C},
    {29, VK_CONTROL, 0x1D},
    {30, 'A', 0x1E},
    {31, 'S', 0x1F},
    {32, 'D', 0x20},
    {33, 'F', 0x21},
    {34, 'G', 0x22},
    {35, 'H', 0x23},
    {36, 'J', 0x24},
    {37, 'K', 0x25},
    {38, 'L', 0x26},
    {39, VK_OEM_1, 0x27},
    {40, VK_OEM_7, 0x28},
    {41, VK_OEM_3, 0x29},
    {42, VK_SHIFT, 0x2A},
    {43, VK_OEM_5, 0x2B},
    {44, 'Z', 0x2C},
    {45, 'X', 0x2D},
    {46, 'C', 0x2E},
    {47, 'V', 0x2F},
    {48, 'B', 0x30},
    {49, 'N', 0x31},
    {50, 'M', 0x32},
    {51, VK_OEM_COMMA, 0x33},
    {52, VK_OEM_PERIOD, 0x34},
    {53, VK_OEM_2, 0x35},
    {54, VK_SHIFT, 0x36},
    {55, VK_MULTIPLY, 0x37},
    {56, VK_MENU, 0x38},
    {57, VK_SPACE, 0x39},
    {58, VK_CAPITAL, 0x3A},
    {59, VK_F1, 0x3B},
    {60, VK_F2, 0x3C},
    {61, VK_F3, 0x3D},
    {62, VK_F4, 0x3E},
    {63, VK_F5, 0x3F},
    {64, VK_F6, 0x40},
    {65, VK_F7, 0x41},
    {66, VK_F8, 0x42},
    {67, VK_F9, 0x43},
    {68, VK_F10, 0x44},
    {69, VK_NUMLOCK, 0x45},
    {70, VK_SCROLL, 0x46},
    {71, VK_NUMPAD0 + 7, 0x47},
    {72, VK_NUMPAD0 + 8, 0x48},
    {73, VK_NUMPAD0 + 9, 0x49},
    {74, VK_SUBTRACT, 0x4A},
    {75, VK_NUMPAD0 + 4, 0x4B},
    {76, VK_NUMPAD0 + 5, 0x4C},
    {77, VK_NUMPAD0 + 6, 0x4D},
    {78, VK_ADD, 0x4E},
    {79, VK_NUMPAD0 + 1, 0x4F},
    {80, VK_NUMPAD0 + 2, 0x50},
    {81, VK_NUMPAD0 + 3, 0x51},
    {82, VK_NUMPAD0 + 0, 0x52},
    {83, VK_DECIMAL, 0x53},
    {86, kOem102, 0x56},
    {87, VK_F11, 0x57},
    {88, VK_F12, 0x58},
    {96, VK_RETURN, 0x11C},
    {97, VK_CONTROL, 0x11D},
    {98, VK_DIVIDE, 0x135},
    {99, VK_SNAPSHOT, 0x137},
    {100, VK_MENU, 0x138},
    {102, VK_HOME, 0x147},
    {103, VK_UP, 0x148},
    {104, VK_PRIOR, 0x149},
    {105, VK_LEFT, 0x14B},
    {106, VK_RIGHT, 0x14D},
    {107, VK_END, 0x14F},
    {108, VK_DOWN, 0x150},
    {109, VK_NEXT, 0x151},
    {110, VK_INSERT, 0x152},
    {111, VK_DELETE, 0x153},
    {119, VK_PAUSE, 0x45},
    // Super, the right Super and Menu: keys of later keyboards.
    {125, 0x92, 0x15B},
    {126, 0x93, 0x15C},
    {127, 0x94, 0x15D},
};

// Keys that are not characters, by keysym.  0 for the vk: take the
// position's.
struct Named {
    uint32_t sym;
    uint8_t vk;
};
constexpr Named kNamed[] = {
    {XKB_KEY_BackSpace, VK_BACK},
    {XKB_KEY_Tab, VK_TAB},
    {XKB_KEY_ISO_Left_Tab, VK_TAB},
    {XKB_KEY_Return, VK_RETURN},
    {XKB_KEY_Pause, VK_PAUSE},
    {XKB_KEY_Break, VK_PAUSE},
    {XKB_KEY_Scroll_Lock, VK_SCROLL},
    {XKB_KEY_Sys_Req, VK_SNAPSHOT},
    {XKB_KEY_Print, VK_SNAPSHOT},
    {XKB_KEY_Escape, VK_ESCAPE},
    {XKB_KEY_Delete, VK_DELETE},
    {XKB_KEY_Home, VK_HOME},
    {XKB_KEY_Left, VK_LEFT},
    {XKB_KEY_Up, VK_UP},
    {XKB_KEY_Right, VK_RIGHT},
    {XKB_KEY_Down, VK_DOWN},
    {XKB_KEY_Prior, VK_PRIOR},
    {XKB_KEY_Next, VK_NEXT},
    {XKB_KEY_End, VK_END},
    {XKB_KEY_Begin, VK_CLEAR},
    {XKB_KEY_Insert, VK_INSERT},
    {XKB_KEY_Select, VK_SELECT},
    {XKB_KEY_Execute, VK_EXECUTE},
    {XKB_KEY_Help, VK_HELP},
    {XKB_KEY_Cancel, VK_CANCEL},
    {XKB_KEY_Clear, VK_CLEAR},
    {XKB_KEY_Num_Lock, VK_NUMLOCK},
    {XKB_KEY_KP_Enter, VK_RETURN},
    {XKB_KEY_KP_Home, VK_HOME},
    {XKB_KEY_KP_Left, VK_LEFT},
    {XKB_KEY_KP_Up, VK_UP},
    {XKB_KEY_KP_Right, VK_RIGHT},
    {XKB_KEY_KP_Down, VK_DOWN},
    {XKB_KEY_KP_Prior, VK_PRIOR},
    {XKB_KEY_KP_Next, VK_NEXT},
    {XKB_KEY_KP_End, VK_END},
    {XKB_KEY_KP_Begin, VK_CLEAR},
    {XKB_KEY_KP_Insert, VK_INSERT},
    {XKB_KEY_KP_Delete, VK_DELETE},
    {XKB_KEY_KP_Multiply, VK_MULTIPLY},
    {XKB_KEY_KP_Add, VK_ADD},
    {XKB_KEY_KP_Separator, VK_SEPARATOR},
    {XKB_KEY_KP_Subtract, VK_SUBTRACT},
    {XKB_KEY_KP_Decimal, VK_DECIMAL},
    {XKB_KEY_KP_Divide, VK_DIVIDE},
    {XKB_KEY_KP_0, VK_NUMPAD0 + 0},
    {XKB_KEY_KP_1, VK_NUMPAD0 + 1},
    {XKB_KEY_KP_2, VK_NUMPAD0 + 2},
    {XKB_KEY_KP_3, VK_NUMPAD0 + 3},
    {XKB_KEY_KP_4, VK_NUMPAD0 + 4},
    {XKB_KEY_KP_5, VK_NUMPAD0 + 5},
    {XKB_KEY_KP_6, VK_NUMPAD0 + 6},
    {XKB_KEY_KP_7, VK_NUMPAD0 + 7},
    {XKB_KEY_KP_8, VK_NUMPAD0 + 8},
    {XKB_KEY_KP_9, VK_NUMPAD0 + 9},
    {XKB_KEY_KP_Space, VK_SPACE},
    {XKB_KEY_KP_Tab, VK_TAB},
    {XKB_KEY_F1, VK_F1},
    {XKB_KEY_F2, VK_F2},
    {XKB_KEY_F3, VK_F3},
    {XKB_KEY_F4, VK_F4},
    {XKB_KEY_F5, VK_F5},
    {XKB_KEY_F6, VK_F6},
    {XKB_KEY_F7, VK_F7},
    {XKB_KEY_F8, VK_F8},
    {XKB_KEY_F9, VK_F9},
    {XKB_KEY_F10, VK_F10},
    {XKB_KEY_F11, VK_F11},
    {XKB_KEY_F12, VK_F12},
    {XKB_KEY_Shift_L, VK_SHIFT},
    {XKB_KEY_Shift_R, VK_SHIFT},
    {XKB_KEY_Control_L, VK_CONTROL},
    {XKB_KEY_Control_R, VK_CONTROL},
    {XKB_KEY_Caps_Lock, VK_CAPITAL},
    {XKB_KEY_Shift_Lock, VK_CAPITAL},
    {XKB_KEY_Alt_L, VK_MENU},
    {XKB_KEY_Alt_R, VK_MENU},
    {XKB_KEY_Meta_L, VK_MENU},
    {XKB_KEY_Meta_R, VK_MENU},
    // AltGr: the platform's right Alt, which its layouts with a third level
    // turn into Ctrl+Alt.
    {XKB_KEY_ISO_Level3_Shift, VK_MENU},
    {XKB_KEY_Mode_switch, VK_MENU},
    {XKB_KEY_space, VK_SPACE},
};

// The keys of US punctuation, by what they type unshifted.  A layout's key
// that types one of these unshifted gets its code wherever it sits.
struct Punct {
    char plain;
    uint8_t vk;
};
constexpr Punct kPunct[] = {
    {';', VK_OEM_1},      {'=', VK_OEM_PLUS}, {',', VK_OEM_COMMA}, {'-', VK_OEM_MINUS},
    {'.', VK_OEM_PERIOD}, {'/', VK_OEM_2},    {'`', VK_OEM_3},     {'[', VK_OEM_4},
    {'\\', VK_OEM_5},     {']', VK_OEM_6},    {'\'', VK_OEM_7},
};

// What the platform leaves to keyboard makers, less the three Super and
// Menu take above.
constexpr uint8_t kOemSpecific[] = {0x95, 0x96, 0xE3, 0xE4, 0xE6, 0xE9, 0xEA, 0xEB, 0xEC,
                                    0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5};

const Position* position_of(uint32_t code)
{
    auto it =
        std::find_if(std::begin(kPositions), std::end(kPositions), [&](const Position& p) { return p.code == code; });
    return it == std::end(kPositions) ? nullptr : it;
}

const Named* named(uint32_t sym)
{
    auto it = std::find_if(std::begin(kNamed), std::end(kNamed), [&](const Named& n) { return n.sym == sym; });
    return it == std::end(kNamed) ? nullptr : it;
}

bool keypad_sym(uint32_t sym)
{
    return sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_9;
}
}  // namespace

bool is_oem_specific(uint16_t vk)
{
    return (vk >= 0x92 && vk <= 0x96) || vk == 0xE3 || vk == 0xE4 || vk == 0xE6 || (vk >= 0xE9 && vk <= 0xF5);
}

KeyCode key_code(uint32_t keycode, uint32_t base, uint32_t now)
{
    KeyCode k;
    uint32_t code = keycode >= 8 ? keycode - 8 : 0;
    const Position* pos = position_of(code);
    if (pos)
        k.scan = pos->scan;
    if (pos && code >= 2 && code <= 11) {
        k.vk = pos->vk;
        return k;
    }
    if (base >= 'a' && base <= 'z') {
        k.vk = static_cast<uint16_t>(base - 'a' + 'A');
        return k;
    }
    if (base >= 'A' && base <= 'Z') {
        k.vk = static_cast<uint16_t>(base);
        return k;
    }
    // The keypad's keys change with Num Lock: what they give now decides.
    if (keypad_sym(now) || keypad_sym(base)) {
        if (const Named* n = named(keypad_sym(now) ? now : base)) {
            k.vk = n->vk;
            return k;
        }
    }
    if (const Named* n = named(base)) {
        k.vk = n->vk;
        return k;
    }
    for (const Punct& p : kPunct)
        if (base == static_cast<uint32_t>(p.plain)) {
            k.vk = p.vk;
            return k;
        }
    // A digit outside the digit row (a virtual keyboard's keymap puts the
    // keys it types wherever it likes) is still that digit's key.
    if (base >= '0' && base <= '9') {
        k.vk = static_cast<uint16_t>(base);
        return k;
    }
    if (pos) {
        k.vk = pos->vk;
        return k;
    }
    k.vk = kOemSpecific[keycode % std::size(kOemSpecific)];
    return k;
}

int ansi_of_unicode(uint32_t cp)
{
    // The platform's ANSI set is Latin-1 with printable characters in place
    // of its C1 controls.
    static constexpr uint16_t k80[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                         0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    if (cp == 0)
        return -1;
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))
        return static_cast<int>(cp);
    for (int i = 0; i < 32; ++i)
        if (k80[i] && k80[i] == cp)
            return 0x80 + i;
    return -1;
}
}  // namespace display::x11
