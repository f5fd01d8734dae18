// The tests' one vocabulary of user input.  Input goes in as the driver
// reports it and becomes messages only when a loop takes it, so it travels
// the whole way through the queue, as the user's own does.
#pragma once

#include <cstdint>

#include "display/display.h"
#include "display/headless/headless.h"
#include "windows.h"

namespace input {

inline void push(display::EventKind kind, uint16_t vk = 0, int16_t x = 0, int16_t y = 0, uint8_t button = 0)
{
    display::Event ev{kind, 0};
    ev.vk = vk;
    ev.x = x;
    ev.y = y;
    ev.button = button;
    display::headless_push(ev);
}
inline void key_down(uint16_t vk) { push(display::EventKind::KeyDown, vk); }
inline void key_up(uint16_t vk) { push(display::EventKind::KeyUp, vk); }
inline void key(uint16_t vk)
{
    key_down(vk);
    key_up(vk);
}
// A key with a modifier (VK_SHIFT, VK_CONTROL, VK_MENU) held down.
inline void with(uint16_t modifier, uint16_t vk)
{
    key_down(modifier);
    key(vk);
    key_up(modifier);
}
// Letters, digits and the blank, as typed on the keyboard.
inline void type(const char* text)
{
    for (; *text; ++text) {
        char c = *text;
        if (c >= 'a' && c <= 'z')
            key(static_cast<uint16_t>(c - 'a' + 'A'));
        else if (c >= 'A' && c <= 'Z')
            with(VK_SHIFT, static_cast<uint16_t>(c));
        else
            key(static_cast<uint16_t>(c));
    }
}

// The mouse at screen points.
inline void move_to(int x, int y) { push(display::EventKind::Move, 0, static_cast<int16_t>(x), static_cast<int16_t>(y)); }
inline void press(int x, int y, uint8_t button = 0)
{
    push(display::EventKind::ButtonDown, 0, static_cast<int16_t>(x), static_cast<int16_t>(y), button);
}
inline void release(int x, int y, uint8_t button = 0)
{
    push(display::EventKind::ButtonUp, 0, static_cast<int16_t>(x), static_cast<int16_t>(y), button);
}
inline void click(int x, int y, uint8_t button = 0)
{
    press(x, y, button);
    release(x, y, button);
}
// A left click at a point of a window's client area, the pointer moved
// there first; with `shift` the shift key is held.
inline void click_in(HWND h, int x, int y, bool shift = false)
{
    POINT pt{static_cast<int16_t>(x), static_cast<int16_t>(y)};
    ClientToScreen(h, &pt);
    if (shift)
        key_down(VK_SHIFT);
    move_to(pt.x, pt.y);
    click(pt.x, pt.y);
    if (shift)
        key_up(VK_SHIFT);
}
// A click in the middle of a dialog's control.
inline void click_item(HWND dlg, int id)
{
    HWND ctl = GetDlgItem(dlg, id);
    RECT rc;
    GetClientRect(ctl, &rc);
    click_in(ctl, rc.right / 2, rc.bottom / 2);
}

// Takes every message there is, the way a dialog's loop does (dlg 0: a
// plain loop).
inline void pump_dialog(HWND dlg = 0)
{
    MSG m;
    while (PeekMessage(&m, 0, 0, 0, PM_REMOVE)) {
        if (!dlg || !IsDialogMessage(dlg, &m)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    }
}
}  // namespace input
