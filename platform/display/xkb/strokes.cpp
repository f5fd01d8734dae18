// The strokes of a key on an xkb keyboard: what the x11 and the wayland
// drivers both make of a key once their server's keymap and modifiers are
// in an xkb state.
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>

#include "display/xkb/keys.h"
#include "windows.h"

namespace display::x11 {
namespace {

// What a key press types, through dead keys and compose sequences.
int16_t typed(xkb_state* state, xkb_compose_state* compose, uint32_t keycode, uint32_t sym)
{
    // Modifier keysyms such as Shift are ignored by the feed, so they leave a pending sequence
    // intact and fall through to the plain lookup.
    if (compose && xkb_compose_state_feed(compose, sym) == XKB_COMPOSE_FEED_ACCEPTED) {
        switch (xkb_compose_state_get_status(compose)) {
        case XKB_COMPOSE_COMPOSING: return -1;
        case XKB_COMPOSE_COMPOSED: {
            xkb_keysym_t s = xkb_compose_state_get_one_sym(compose);
            xkb_compose_state_reset(compose);
            int a = ansi_of_unicode(xkb_keysym_to_utf32(s));
            return a > 0 ? static_cast<int16_t>(a) : -1;
        }
        // The key that breaks a sequence types nothing itself.
        case XKB_COMPOSE_CANCELLED: xkb_compose_state_reset(compose); return -1;
        case XKB_COMPOSE_NOTHING: break;
        }
    }
    // Asking the state instead of converting sym applies Control: Ctrl+A gives U+0001.
    int a = ansi_of_unicode(xkb_state_key_get_utf32(state, keycode));
    return a > 0 ? static_cast<int16_t>(a) : -1;
}

}  // namespace

// Fills out from the front and returns the count: two for an AltGr key, otherwise one. Without a
// keymap or state, both keysyms stay 0 and ch stays -1.
int strokes(xkb_keymap* keymap, xkb_state* state, xkb_compose_state* compose, uint32_t keycode, bool press,
            Stroke out[3])
{
    uint32_t base = 0, sym = 0;
    int16_t ch = -1;
    if (keymap && state) {
        xkb_layout_index_t layout = xkb_state_key_get_layout(state, keycode);
        const xkb_keysym_t* syms = nullptr;
        // Level 0 ignores Shift, so an A key keeps base a while sym becomes A.
        if (layout != XKB_LAYOUT_INVALID && xkb_keymap_key_get_syms_by_level(keymap, keycode, layout, 0, &syms) > 0)
            base = syms[0];
        sym = xkb_state_key_get_one_sym(state, keycode);
        // Feeding releases too would advance the compose sequence twice per key.
        if (press)
            ch = typed(state, compose, keycode, sym);
    }
    KeyCode k = key_code(keycode, base, sym);
    bool altgr = base == XKB_KEY_ISO_Level3_Shift || base == XKB_KEY_Mode_switch;
    int n = 0;
    // Control goes down before the AltGr key and comes up after it, so the pair nests.
    if (altgr && press)
        out[n++] = Stroke{true, VK_CONTROL, 0x1D, -1};
    out[n++] = Stroke{press, k.vk, static_cast<uint16_t>(altgr ? 0x138 : k.scan), ch};
    if (altgr && !press)
        out[n++] = Stroke{false, VK_CONTROL, 0x1D, -1};
    return n;
}

// The caller owns the returned state; null makes typed skip composing.
xkb_compose_state* compose_for_locale(xkb_context* ctx)
{
    if (!ctx)
        return nullptr;
    const char* locale = std::getenv("LC_ALL");
    // An empty variable counts as unset.
    if (!locale || !*locale)
        locale = std::getenv("LC_CTYPE");
    if (!locale || !*locale)
        locale = std::getenv("LANG");
    if (!locale || !*locale)
        locale = "C";
    xkb_compose_table* table = xkb_compose_table_new_from_locale(ctx, locale, XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!table)
        table = xkb_compose_table_new_from_locale(ctx, "C", XKB_COMPOSE_COMPILE_NO_FLAGS);
    if (!table)
        return nullptr;
    xkb_compose_state* st = xkb_compose_state_new(table, XKB_COMPOSE_STATE_NO_FLAGS);
    // The state holds its own reference to the table.
    xkb_compose_table_unref(table);
    return st;
}

}  // namespace display::x11
