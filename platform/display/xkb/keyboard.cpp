// The xkb objects of one keyboard, which the x11 and the wayland drivers
// each hold: made, replaced and freed in one place.
#include <xkbcommon/xkbcommon-compose.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "display/xkb/keys.h"

namespace display::x11 {

Keyboard::~Keyboard()
{
    // Xkb objects are reference counted and a state holds its own reference to its keymap, so
    // these calls drop only this keyboard's share.
    if (compose_)
        xkb_compose_state_unref(compose_);
    if (state_)
        xkb_state_unref(state_);
    if (keymap_)
        xkb_keymap_unref(keymap_);
    if (ctx_)
        xkb_context_unref(ctx_);
}

bool Keyboard::open()
{
    if (!ctx_)
        ctx_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    return ctx_ != nullptr;
}

void Keyboard::open_compose()
{
    // Needs open() to have succeeded first; a second call keeps the existing sequence state.
    if (compose_ || !ctx_)
        return;
    compose_ = compose_for_locale(ctx_);
}

bool Keyboard::take(xkb_keymap* km, xkb_state* st)
{
    if (km && !st)
        st = xkb_state_new(km);
    if (!km || !st) {
        if (st)
            xkb_state_unref(st);
        if (km)
            xkb_keymap_unref(km);
        return false;
    }
    // Pointers got earlier from state() or keymap() may dangle after this, so callers must fetch
    // them again.
    if (state_)
        xkb_state_unref(state_);
    if (keymap_)
        xkb_keymap_unref(keymap_);
    keymap_ = km;
    state_ = st;
    return true;
}

bool Keyboard::take_text(const char* text, size_t size)
{
    // The compiler below reads up to a zero byte, so `size` must count it: "abc" needs 4, and 0 is
    // refused.
    if (!ctx_ || !text || !std::memchr(text, 0, size))
        return false;
    // A failed compile gives null, which take() turns into false.
    return take(xkb_keymap_new_from_string(ctx_, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

}  // namespace display::x11
