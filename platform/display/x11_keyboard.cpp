// The x11 driver's keyboard: the server's keymap and its changes through
// xkbcommon, dead keys through compose, and what each key means to the
// platform (its virtual-key code and the character it types).
#include <xcb/xcb.h>
// The XKB protocol header names a field after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "display/x11_driver.h"
#include "display/x11_keys.h"

namespace display::x11 {

void X11::open_keyboard()
{
    xkb_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!xkb_)
        return;
    uint8_t base_event = 0;
    if (!xkb_x11_setup_xkb_extension(c_, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, &base_event, nullptr))
        return;
    xkb_base_ = base_event;
    device_ = xkb_x11_get_core_keyboard_device_id(c_);
    if (device_ < 0)
        return;
    load_keymap();
    uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
    uint16_t parts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP |
        XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS | XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
        XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events(c_, static_cast<xcb_xkb_device_spec_t>(device_), events, 0, events, parts, parts, nullptr);
    // A held key repeats as presses alone, as on the platform.
    xcb_discard_reply(c_,
                      xcb_xkb_per_client_flags(c_, static_cast<xcb_xkb_device_spec_t>(device_),
                                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                               XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0)
                          .sequence);
    const char* locale = std::getenv("LC_ALL");
    if (!locale || !*locale)
        locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale)
        locale = std::getenv("LANG");
    if (!locale || !*locale)
        locale = "C";
    xkb_compose_table* table = xkb_compose_table_new_from_locale(xkb_, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!table)
        table = xkb_compose_table_new_from_locale(xkb_, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (table) {
        compose_ = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
        xkb_compose_table_unref(table);
    }
}

void X11::load_keymap()
{
    xkb_keymap* km = xkb_x11_keymap_new_from_device(xkb_, c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!km)
        return;
    xkb_state* st = xkb_x11_state_new_from_device(km, c_, device_);
    if (!st) {
        xkb_keymap_unref(km);
        return;
    }
    if (state_)
        xkb_state_unref(state_);
    if (keymap_)
        xkb_keymap_unref(keymap_);
    keymap_ = km;
    state_ = st;
}

void X11::key(const RawInput& in)
{
    bool press = in.kind == RawInput::Kind::KeyPress;
    uint32_t base = 0, sym = 0;
    int16_t ch = Event::kNoChar;
    if (state_) {
        // The event's own modifier state, as it was when the key went down.
        xkb_state_update_mask(state_, in.state & 0xFF, 0, 0, 0, 0, (in.state >> 13) & 3);
        xkb_layout_index_t layout = xkb_state_key_get_layout(state_, in.detail);
        const xkb_keysym_t* syms = nullptr;
        if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(keymap_, in.detail, layout, 0, &syms) > 0)
            base = syms[0];
        sym = xkb_state_key_get_one_sym(state_, in.detail);
        if (press)
            ch = typed(in.detail, sym);
    }
    KeyCode k = key_code(in.detail, base, sym);
    bool altgr = base == XKB_KEY_ISO_Level3_Shift || base == XKB_KEY_Mode_switch;
    // The platform's layouts with a third level hold Ctrl with AltGr, so
    // that what it types is a character and not a system key.
    if (altgr && press) {
        push(EventKind::KeyDown);
        pending_.back().vk = VK_CONTROL;
        pending_.back().scan = 0x1D;
        pending_.back().ch = Event::kNoChar;
    }
    push(press ? EventKind::KeyDown : EventKind::KeyUp);
    pending_.back().vk = k.vk;
    pending_.back().scan = altgr ? 0x138 : k.scan;
    pending_.back().ch = ch;
    if (altgr && !press) {
        push(EventKind::KeyUp);
        pending_.back().vk = VK_CONTROL;
        pending_.back().scan = 0x1D;
    }
}

// What a key press types, through dead keys and compose sequences.
int16_t X11::typed(uint32_t keycode, uint32_t sym)
{
    if (compose_ && xkb_compose_state_feed(compose_, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose_)) {
        case XKB_COMPOSE_COMPOSING: return Event::kNoChar;
        case XKB_COMPOSE_COMPOSED: {
            xkb_keysym_t s = xkb_compose_state_get_one_sym(compose_);
            xkb_compose_state_reset(compose_);
            int a = ansi_of_unicode(xkb_keysym_to_utf32(s));
            return a > 0 ? static_cast<int16_t>(a) : Event::kNoChar;
        }
        case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(compose_); return Event::kNoChar;
        case XKB_COMPOSE_NOTHING: break;
        }
    }
    int a = ansi_of_unicode(xkb_state_key_get_utf32(state_, keycode));
    return a > 0 ? static_cast<int16_t>(a) : Event::kNoChar;
}

}  // namespace display::x11
