// The wayland driver's seat: the keyboard, whose keymap the compositor
// hands over as an xkb text and whose keys become the platform's through
// the table the x11 driver uses too (display/xkb), with the repeat the
// compositor asks for; and the pointer, its moves, buttons and wheel, and
// its shape.
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "display/wayland/driver.h"
#include "display/xkb/keys.h"

namespace display::wayland {
namespace {

Wayland* self(void* data)
{
    return static_cast<Wayland*>(data);
}

void on_keymap(void* data, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    self(data)->keymap(fd, size, format);
}

void on_kb_enter(void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) { }

void on_kb_leave(void* data, wl_keyboard*, uint32_t, wl_surface*)
{
    self(data)->keyboard_left();
}

void on_key(void* data, wl_keyboard*, uint32_t serial, uint32_t time, uint32_t key, uint32_t state)
{
    self(data)->key(serial, time, key, state);
}

void on_modifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                  uint32_t group)
{
    self(data)->modifiers(depressed, latched, locked, group);
}

void on_repeat(void* data, wl_keyboard*, int32_t rate, int32_t delay)
{
    self(data)->repeat_info(rate, delay);
}

const wl_keyboard_listener kKeyboard = {on_keymap, on_kb_enter, on_kb_leave, on_key, on_modifiers, on_repeat};

void on_enter(void* data, wl_pointer*, uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y)
{
    self(data)->pointer_enter(serial, s, x, y);
}

void on_leave(void* data, wl_pointer*, uint32_t, wl_surface* s)
{
    self(data)->pointer_leave(s);
}

void on_motion(void* data, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    self(data)->pointer_motion(x, y);
}

void on_button(void* data, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state)
{
    self(data)->pointer_button(serial, button, state);
}

void on_axis(void* data, wl_pointer*, uint32_t, uint32_t axis, wl_fixed_t value)
{
    self(data)->pointer_axis(axis, value);
}

void on_frame(void*, wl_pointer*) { }
void on_axis_source(void*, wl_pointer*, uint32_t) { }
void on_axis_stop(void*, wl_pointer*, uint32_t, uint32_t) { }
void on_axis_discrete(void*, wl_pointer*, uint32_t, int32_t) { }
void on_axis_value120(void*, wl_pointer*, uint32_t, int32_t) { }

const wl_pointer_listener kPointer = {on_enter, on_leave,       on_motion,    on_button,        on_axis,
                                      on_frame, on_axis_source, on_axis_stop, on_axis_discrete, on_axis_value120};

}  // namespace

void Wayland::seat_caps(uint32_t caps)
{
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(seat_);
        wl_keyboard_add_listener(keyboard_, &kKeyboard, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_KEYBOARD) && keyboard_) {
        if (wl_keyboard_get_version(keyboard_) >= 3)
            wl_keyboard_release(keyboard_);
        else
            wl_keyboard_destroy(keyboard_);
        keyboard_ = nullptr;
        repeat_key_ = 0;
    }
    if ((caps & WL_SEAT_CAPABILITY_POINTER) && !pointer_dev_) {
        pointer_dev_ = wl_seat_get_pointer(seat_);
        wl_pointer_add_listener(pointer_dev_, &kPointer, this);
    } else if (!(caps & WL_SEAT_CAPABILITY_POINTER) && pointer_dev_) {
        if (wl_pointer_get_version(pointer_dev_) >= 3)
            wl_pointer_release(pointer_dev_);
        else
            wl_pointer_destroy(pointer_dev_);
        pointer_dev_ = nullptr;
        pointer_on_ = nullptr;
    }
}

void Wayland::keymap(int fd, uint32_t size, uint32_t format)
{
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 || !kb_.context() || size == 0) {
        close(fd);
        return;
    }
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (text == MAP_FAILED)
        return;
    kb_.take_text(static_cast<const char*>(text), size);
    munmap(text, size);
}

namespace {
struct Modifier {
    const char* name;
    uint16_t vk, scan;
};
constexpr Modifier kModifiers[3] = {
    {XKB_MOD_NAME_SHIFT, VK_SHIFT, 0x2A}, {XKB_MOD_NAME_CTRL, VK_CONTROL, 0x1D}, {XKB_MOD_NAME_ALT, VK_MENU, 0x38}};
}  // namespace

void Wayland::modifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
    if (!kb_.state())
        return;
    xkb_state_update_mask(kb_.state(), depressed, latched, locked, 0, 0, group);
    held_modifiers();
}

// A virtual keyboard (wtype, an input method) may hold Shift, Ctrl or Alt
// by the modifiers alone, without a key: the platform, which knows them as
// keys, is told of them as presses and releases of theirs.
void Wayland::held_modifiers()
{
    for (int i = 0; i < 3; ++i) {
        const Modifier& m = kModifiers[i];
        bool on = xkb_state_mod_name_is_active(kb_.state(), m.name, XKB_STATE_MODS_DEPRESSED) > 0 && !by_key_[i];
        if (on == by_mods_[i])
            continue;
        by_mods_[i] = on;
        push(on ? EventKind::KeyDown : EventKind::KeyUp);
        pending_.back().vk = m.vk;
        pending_.back().scan = m.scan;
        pending_.back().ch = Event::kNoChar;
    }
}

void Wayland::repeat_info(int32_t rate, int32_t delay)
{
    repeat_rate_ = rate;
    repeat_delay_ = delay;
}

void Wayland::keyboard_left()
{
    repeat_key_ = 0;
}

void Wayland::strokes(uint32_t keycode, bool press)
{
    x11::Stroke out[3];
    int n = x11::strokes(kb_.keymap(), kb_.state(), kb_.compose(), keycode, press, out);
    for (int i = 0; i < n; ++i) {
        for (int m = 0; m < 3; ++m)
            if (out[i].vk == kModifiers[m].vk) {
                by_key_[m] = out[i].down;
                // The key holds it now; its release is the key's.
                by_mods_[m] = false;
            }
        push(out[i].down ? EventKind::KeyDown : EventKind::KeyUp);
        pending_.back().vk = out[i].vk;
        pending_.back().scan = out[i].scan;
        pending_.back().ch = out[i].ch;
    }
}

void Wayland::key(uint32_t, uint32_t, uint32_t key, uint32_t state)
{
    // xkb numbers keys as X does, the evdev code plus 8.
    uint32_t code = key + 8;
    bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    strokes(code, press);
    // The compositor does not repeat keys: the client does, at the rate
    // it is told, and only keys the keymap says repeat.
    if (press && repeat_rate_ > 0 && kb_.keymap() && xkb_keymap_key_repeats(kb_.keymap(), code)) {
        repeat_key_ = code;
        repeat_at_ = now() + static_cast<uint32_t>(std::max(0, repeat_delay_));
    } else if (!press && code == repeat_key_) {
        repeat_key_ = 0;
    }
}

void Wayland::repeat_due()
{
    if (!repeat_key_ || now() < repeat_at_)
        return;
    // A held key repeats as presses alone, as on the platform.
    strokes(repeat_key_, true);
    repeat_at_ = now() + static_cast<uint32_t>(std::max(1, 1000 / std::max(1, repeat_rate_)));
}

void Wayland::pointer_enter(uint32_t serial, wl_surface* s, wl_fixed_t x, wl_fixed_t y)
{
    // Coming over a surface is no move of the pointer: it only tells
    // where the pointer is.
    pointer_on_ = s;
    enter_serial_ = serial;
    pointer_ = to_screen(s, x, y);
    apply_cursor();
}

void Wayland::pointer_leave(wl_surface* s)
{
    if (pointer_on_ == s)
        pointer_on_ = nullptr;
}

void Wayland::pointer_motion(wl_fixed_t x, wl_fixed_t y)
{
    if (!pointer_on_)
        return;
    pointer_ = to_screen(pointer_on_, x, y);
    push(EventKind::Move);
    pending_.back().x = pointer_.x;
    pending_.back().y = pointer_.y;
}

void Wayland::pointer_button(uint32_t serial, uint32_t button, uint32_t state)
{
    bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    // A press on a caption is the compositor's to move the window by: the
    // platform's own move would shift the window's picture inside its
    // surface, not the surface.
    if (press && button == BTN_LEFT && pointer_on_ && seat_)
        if (Toplevel* t = toplevel_of(pointer_on_); t && !base::empty(t->top.drag)) {
            const RECT& d = t->top.drag;
            if (pointer_.x >= d.left && pointer_.x < d.right && pointer_.y >= d.top && pointer_.y < d.bottom) {
                xdg_toplevel_move(t->toplevel, seat_, serial);
                return;
            }
        }
    uint8_t b;
    switch (button) {
    case BTN_LEFT: b = 0; break;
    case BTN_RIGHT: b = 1; break;
    case BTN_MIDDLE: b = 2; break;
    case BTN_SIDE: b = 7; break;
    case BTN_EXTRA: b = 8; break;
    default: return;
    }
    push(press ? EventKind::ButtonDown : EventKind::ButtonUp);
    pending_.back().button = b;
    pending_.back().x = pointer_.x;
    pending_.back().y = pointer_.y;
}

void Wayland::pointer_axis(uint32_t axis, wl_fixed_t value)
{
    // One step of the wheel: buttons 3 to 6 are up, down, left, right.
    if (value == 0)
        return;
    uint8_t b = axis == WL_POINTER_AXIS_VERTICAL_SCROLL ? (value < 0 ? 3 : 4) : (value < 0 ? 5 : 6);
    for (EventKind k : {EventKind::ButtonDown, EventKind::ButtonUp}) {
        push(k);
        pending_.back().button = b;
        pending_.back().x = pointer_.x;
        pending_.back().y = pointer_.y;
    }
}

void Wayland::warp_pointer(int16_t x, int16_t y)
{
    // A Wayland client cannot move the pointer; the platform's idea of
    // where it is follows the ask, until the next real move.
    pointer_ = POINT{x, y};
}

void Wayland::set_cursor(Cursor c)
{
    cursor_ = c;
    apply_cursor();
}

void Wayland::apply_cursor()
{
    if (!pointer_dev_ || !pointer_on_)
        return;
    if (cursor_ == Cursor::None) {
        wl_pointer_set_cursor(pointer_dev_, enter_serial_, nullptr, 0, 0);
        return;
    }
    const char* named_size = std::getenv("XCURSOR_SIZE");
    int base_size = named_size ? std::atoi(named_size) : 0;
    int size = static_cast<int>(std::lround((base_size > 0 && base_size <= 256 ? base_size : 24) * scale_));
    if (!cursor_theme_)
        cursor_theme_ = wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), size, shm_);
    if (!cursor_theme_)
        return;
    const char* name = cursor_ == Cursor::IBeam ? "xterm"
        : cursor_ == Cursor::Wait               ? "watch"
        : cursor_ == Cursor::Cross              ? "crosshair"
        : cursor_ == Cursor::SizeAll            ? "fleur"
                                                : "left_ptr";
    wl_cursor* cur = wl_cursor_theme_get_cursor(cursor_theme_, name);
    if (!cur)
        cur = wl_cursor_theme_get_cursor(cursor_theme_, "left_ptr");
    if (!cur || !cur->image_count)
        return;
    wl_cursor_image* img = cur->images[0];
    wl_buffer* buf = wl_cursor_image_get_buffer(img);
    if (!buf)
        return;
    if (!cursor_surface_)
        cursor_surface_ = wl_compositor_create_surface(compositor_);
    int bs = std::max(1, static_cast<int>(scale_));
    wl_surface_set_buffer_scale(cursor_surface_, bs);
    wl_surface_attach(cursor_surface_, buf, 0, 0);
    wl_surface_damage_buffer(cursor_surface_, 0, 0, INT32_MAX, INT32_MAX);
    wl_surface_commit(cursor_surface_);
    wl_pointer_set_cursor(pointer_dev_, enter_serial_, cursor_surface_, static_cast<int32_t>(img->hotspot_x) / bs,
                          static_cast<int32_t>(img->hotspot_y) / bs);
}

}  // namespace display::wayland
