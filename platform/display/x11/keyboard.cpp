// The x11 driver's keyboard: the server's keymap and its changes through
// xkbcommon, dead keys through compose, and what each key means to the
// platform (its virtual-key code and the character it types).
#include <xcb/xcb.h>
// The XKB protocol header names a field after a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>

#include "display/x11/driver.h"
#include "display/xkb/keys.h"

namespace display::x11 {

void X11::open_keyboard()
{
    if (!kb_.open())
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
    kb_.open_compose();
}

void X11::load_keymap()
{
    xkb_keymap* km = xkb_x11_keymap_new_from_device(kb_.context(), c_, device_, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!km)
        return;
    // The state from the device, which holds the server's modifiers now.
    kb_.take(km, xkb_x11_state_new_from_device(km, c_, device_));
}

void X11::key(const RawInput& in)
{
    bool press = in.kind == RawInput::Kind::KeyPress;
    // The event's own modifier state, as it was when the key went down.
    if (kb_.state())
        xkb_state_update_mask(kb_.state(), in.state & 0xFF, 0, 0, 0, 0, (in.state >> 13) & 3);
    Stroke out[3];
    int n = strokes(kb_.keymap(), kb_.state(), kb_.compose(), in.detail, press, out);
    for (int i = 0; i < n; ++i) {
        push(out[i].down ? EventKind::KeyDown : EventKind::KeyUp);
        pending_.back().vk = out[i].vk;
        pending_.back().scan = out[i].scan;
        pending_.back().ch = out[i].ch;
    }
}

}  // namespace display::x11
