// What a driver whose keyboard xkb describes (the x11 and the wayland
// drivers) computes without its server: the platform's virtual-key code
// and scan code of a key, and the platform's ANSI character (windows-1252)
// of a Unicode character, pure functions tested by table; the strokes a
// key gives with an xkb state, which both drivers turn into events; and
// the xkb objects of one keyboard, which each driver owns one of.
#pragma once
#include <cstddef>
#include <cstdint>

struct xkb_context;
struct xkb_keymap;
struct xkb_state;
struct xkb_compose_state;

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

// One key event for the platform: down or up, its codes, and what a press
// typed (an ANSI byte, or -1 for nothing, as the display's kNoChar).
struct Stroke {
    bool down = false;
    uint16_t vk = 0;
    uint16_t scan = 0;
    int16_t ch = -1;
};

// The strokes of a press or release of `keycode` (evdev plus 8) with the
// modifiers `state` holds now: one, or three for AltGr, which the
// platform's layouts with a third level hold as Ctrl with the key, so that
// what it types is a character and not a system key.  Dead keys and
// compose sequences go through `compose` (may be null).  Returns how many
// it wrote to `out`.
int strokes(xkb_keymap* keymap, xkb_state* state, xkb_compose_state* compose, uint32_t keycode, bool press,
            Stroke out[3]);

// The compose state for the user's locale (LC_ALL, LC_CTYPE, LANG, else C);
// null when there is no table.
xkb_compose_state* compose_for_locale(xkb_context* ctx);

// A keyboard as xkb describes it: the context, the keymap with the state
// of its modifiers, and the compose state, each freed with the keyboard.
// A new keymap replaces the old only once its state is made, so that a
// keymap that fails leaves the keys read as before.  Nothing here throws.
class Keyboard {
public:
    Keyboard() = default;
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    // Makes the context; false when xkbcommon cannot.
    bool open();
    // Makes the compose state for the user's locale (compose_for_locale);
    // none without a context or a table.
    void open_compose();

    // Takes `km` with a state made for it, or with `st` when given (the
    // x11 driver's comes from the server's device, with its modifiers).
    // Both are the keyboard's own from here on: when either is missing,
    // the other is freed and the old pair stays.
    bool take(xkb_keymap* km, xkb_state* st = nullptr);
    // Compiles a keymap text of `size` bytes, as a compositor hands it
    // over: the text ends at its first zero byte, and text with none
    // within `size` is refused.  The old pair stays when it fails.
    bool take_text(const char* text, size_t size);

    xkb_context* context() const { return ctx_; }
    xkb_keymap* keymap() const { return keymap_; }
    xkb_state* state() const { return state_; }
    xkb_compose_state* compose() const { return compose_; }

private:
    xkb_context* ctx_ = nullptr;
    xkb_keymap* keymap_ = nullptr;
    xkb_state* state_ = nullptr;
    xkb_compose_state* compose_ = nullptr;
};
}  // namespace display::x11
