// What a driver whose keyboard xkb describes (the x11 driver; any other
// on xkbcommon shares it) computes without the server: the
// platform's virtual-key code and scan code of a key, and the platform's
// ANSI character (windows-1252) of a Unicode character.  Pure functions,
// so they are tested by table.
#pragma once
#include <cstdint>

namespace display::x11 {

struct KeyCode {
    uint16_t vk = 0;    // the platform's virtual-key code (never 0 for a real key)
    uint16_t scan = 0;  // PC set 1 in the low byte, 0x100 for an extended key; 0 when unknown
};

// `keycode` is the server's key code (evdev numbering plus 8), `base` the
// keysym the key gives at the first level of the current group (what is
// printed on it), `now` the keysym it gives with the modifiers held now
// (which tells the keypad's digits from its cursor keys).  Keys whose code
// the platform lacks (Super, Menu, media keys) get one from the platform's
// OEM-specific range, so every key is still a key to the platform.
KeyCode key_code(uint32_t keycode, uint32_t base, uint32_t now);

// The windows-1252 byte of a Unicode character, or -1 when the character
// set has none.  Control characters below 0x20 (Ctrl+letter, Tab, Enter,
// Backspace, Escape) map to themselves.
int ansi_of_unicode(uint32_t cp);

// The platform's OEM-specific virtual-key codes, which no key of its own
// keyboard uses.
bool is_oem_specific(uint16_t vk);
}  // namespace display::x11
