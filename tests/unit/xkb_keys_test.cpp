// The x11 driver's key table and its ANSI conversion, by table: which
// platform key a key of an X keyboard is on a few layouts, and which
// windows-1252 byte a character types.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "display/xkb/keys.h"
#include "windows.h"

namespace {
using display::x11::ansi_of_unicode;
using display::x11::is_oem_specific;
using display::x11::key_code;

// Server key codes are evdev codes plus 8.
constexpr uint32_t kc(uint32_t evdev) { return evdev + 8; }

TEST(X11Keys, VirtualKeysFollowPositionAndSymbol)
{
    struct Case {
        const char* what;
        uint32_t keycode, base, now;
        uint16_t vk, scan;
    };
    const Case cases[] = {
        // US: by position and symbol alike.
        {"us a", kc(30), 'a', 'a', 'A', 0x1E},
        {"us q", kc(16), 'q', 'q', 'Q', 0x10},
        {"us 1", kc(2), '1', '1', '1', 0x02},
        {"us 0", kc(11), '0', '0', '0', 0x0B},
        {"us ;", kc(39), ';', ';', VK_OEM_1, 0x27},
        {"us /", kc(53), '/', '/', VK_OEM_2, 0x35},
        {"us shifted a", kc(30), 'a', 'A', 'A', 0x1E},
        // French: the letters move, the digit row keeps its digits.
        {"fr a on q's key", kc(16), 'a', 'a', 'A', 0x10},
        {"fr q on a's key", kc(30), 'q', 'q', 'Q', 0x1E},
        {"fr m on ;'s key", kc(39), 'm', 'm', 'M', 0x27},
        {"fr , on m's key", kc(50), ',', ',', VK_OEM_COMMA, 0x32},
        {"fr & on 1's key", kc(2), XKB_KEY_ampersand, XKB_KEY_ampersand, '1', 0x02},
        {"fr e-acute on 2's key", kc(3), XKB_KEY_eacute, XKB_KEY_eacute, '2', 0x03},
        {"fr dead circumflex", kc(26), XKB_KEY_dead_circumflex, XKB_KEY_dead_circumflex, VK_OEM_4, 0x1A},
        // German: y and z swap; u-umlaut keeps its position's code.
        {"de z on y's key", kc(21), 'z', 'z', 'Z', 0x15},
        {"de y on z's key", kc(44), 'y', 'y', 'Y', 0x2C},
        {"de u-umlaut", kc(26), XKB_KEY_udiaeresis, XKB_KEY_udiaeresis, VK_OEM_4, 0x1A},
        {"de < > |", kc(86), XKB_KEY_less, XKB_KEY_less, 0xE2, 0x56},
        {"de - on /'s key", kc(53), XKB_KEY_minus, XKB_KEY_minus, VK_OEM_MINUS, 0x35},
        {"de sharp s", kc(12), XKB_KEY_ssharp, XKB_KEY_ssharp, VK_OEM_MINUS, 0x0C},
        // A virtual keyboard's keymap: a digit on escape's key.
        {"virtual 2 on escape's key", kc(1), '2', '2', '2', 0x01},
        // Keys that are no characters.
        {"return", kc(28), XKB_KEY_Return, XKB_KEY_Return, VK_RETURN, 0x1C},
        {"keypad enter", kc(96), XKB_KEY_KP_Enter, XKB_KEY_KP_Enter, VK_RETURN, 0x11C},
        {"escape", kc(1), XKB_KEY_Escape, XKB_KEY_Escape, VK_ESCAPE, 0x01},
        {"left shift", kc(42), XKB_KEY_Shift_L, XKB_KEY_Shift_L, VK_SHIFT, 0x2A},
        {"right ctrl", kc(97), XKB_KEY_Control_R, XKB_KEY_Control_R, VK_CONTROL, 0x11D},
        {"left alt", kc(56), XKB_KEY_Alt_L, XKB_KEY_Alt_L, VK_MENU, 0x38},
        {"altgr", kc(100), XKB_KEY_ISO_Level3_Shift, XKB_KEY_ISO_Level3_Shift, VK_MENU, 0x138},
        {"f1", kc(59), XKB_KEY_F1, XKB_KEY_F1, VK_F1, 0x3B},
        {"f12", kc(88), XKB_KEY_F12, XKB_KEY_F12, VK_F12, 0x58},
        {"home", kc(102), XKB_KEY_Home, XKB_KEY_Home, VK_HOME, 0x147},
        {"delete", kc(111), XKB_KEY_Delete, XKB_KEY_Delete, VK_DELETE, 0x153},
        {"caps lock", kc(58), XKB_KEY_Caps_Lock, XKB_KEY_Caps_Lock, VK_CAPITAL, 0x3A},
        // The keypad: digits with Num Lock, cursor keys without.
        {"keypad 7 num lock", kc(71), XKB_KEY_KP_Home, XKB_KEY_KP_7, VK_NUMPAD0 + 7, 0x47},
        {"keypad 7 no num lock", kc(71), XKB_KEY_KP_Home, XKB_KEY_KP_Home, VK_HOME, 0x47},
        {"keypad . no num lock", kc(83), XKB_KEY_KP_Delete, XKB_KEY_KP_Delete, VK_DELETE, 0x53},
        {"keypad +", kc(78), XKB_KEY_KP_Add, XKB_KEY_KP_Add, VK_ADD, 0x4E},
    };
    for (const Case& c : cases) {
        display::x11::KeyCode k = key_code(c.keycode, c.base, c.now);
        EXPECT_EQ(k.vk, c.vk) << c.what;
        EXPECT_EQ(k.scan, c.scan) << c.what;
    }
}

TEST(X11Keys, KeysThePlatformLacksGetOemSpecificCodes)
{
    struct Case {
        const char* what;
        uint32_t keycode, sym;
    };
    const Case cases[] = {
        {"left super", kc(125), XKB_KEY_Super_L},
        {"right super", kc(126), XKB_KEY_Super_R},
        {"menu", kc(127), XKB_KEY_Menu},
        {"volume up", kc(115), XKB_KEY_XF86AudioRaiseVolume},
        {"mute", kc(113), XKB_KEY_XF86AudioMute},
        {"play", kc(164), XKB_KEY_XF86AudioPlay},
        {"no symbol at all", kc(240), 0},
    };
    for (const Case& c : cases) {
        display::x11::KeyCode k = key_code(c.keycode, c.sym, c.sym);
        EXPECT_NE(k.vk, 0) << c.what;
        EXPECT_TRUE(is_oem_specific(k.vk)) << c.what << ": " << k.vk;
        // The same key is always the same code.
        EXPECT_EQ(key_code(c.keycode, c.sym, c.sym).vk, k.vk) << c.what;
    }
    EXPECT_NE(key_code(kc(125), XKB_KEY_Super_L, XKB_KEY_Super_L).vk,
              key_code(kc(127), XKB_KEY_Menu, XKB_KEY_Menu).vk);
}

TEST(X11Keys, CharactersInTheAnsiSet)
{
    struct Case {
        uint32_t cp;
        int ansi;
    };
    const Case cases[] = {
        {'a', 'a'}, {'Z', 'Z'}, {'1', '1'}, {'!', '!'}, {'~', '~'}, {' ', ' '},
        {0x01, 0x01}, {0x08, 0x08}, {0x0D, 0x0D}, {0x1B, 0x1B},    // Ctrl+A, Backspace, Enter, Escape
        {0xE9, 0xE9}, {0xFC, 0xFC}, {0xDF, 0xDF}, {0xA7, 0xA7},    // e-acute, u-umlaut, sharp s, section
        {0xA0, 0xA0}, {0xFF, 0xFF}, {0xB5, 0xB5},
        {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x2026, 0x85}, {0x2030, 0x89}, {0x0160, 0x8A},
        {0x0152, 0x8C}, {0x017D, 0x8E}, {0x2018, 0x91}, {0x201D, 0x94}, {0x2014, 0x97}, {0x2122, 0x99},
        {0x0153, 0x9C}, {0x0178, 0x9F},
        // Outside the set: the C1 controls, and everything past it.
        {0x80, -1}, {0x81, -1}, {0x9F, -1}, {0x0100, -1}, {0x03B1, -1}, {0x0416, -1}, {0x4E2D, -1},
        {0x1F600, -1}, {0, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ansi_of_unicode(c.cp), c.ansi) << std::hex << c.cp;
}
}  // namespace
