// How driver.cpp makes the drivers, and what the drivers share; not seen
// outside the display module.
#pragma once
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "display/display.h"

namespace display {
// A headless driver whose size, input script and run limit come from the
// environment (QUENDRIK_SCREEN, QUENDRIK_INPUT, QUENDRIK_HEADLESS_LIMIT).
std::unique_ptr<Driver> make_headless_from_env();
// A headless driver of a fixed size, without a script, for in-process tests.
std::unique_ptr<Driver> make_headless(int16_t w, int16_t h);
std::unique_ptr<Driver> make_sdl();
// The x11 driver for the task (display::task()): drawn into a host window or on windows of its own.
std::unique_ptr<Driver> make_x11_from_env();
// The saver under a guardian that holds a Wayland session lock, drawing
// into the guardian's buffers over the socket `fd` (display/wayland/lock/).
std::unique_ptr<Driver> make_wayland_lock_child(int fd);
// The wayland driver for the task: covers of a layer shell for a saver,
// toplevels of xdg-shell otherwise.
std::unique_ptr<Driver> make_wayland();
// Replaces the current driver (the old one is closed first).
void install(std::unique_ptr<Driver> d);

// A window of the platform that covers the whole screen (the saver's) is
// shown as one full-screen window of the driver's own, id 0, on top, that
// grabs when any of them grabs; the platform's windows are then painted into
// it.  True, with `full` made, when the list has such a window.
inline bool full_screen_stand_in(const std::vector<TopWindow>& windows, int16_t w, int16_t h, TopWindow& full)
{
    auto covers = [&](const TopWindow& t) {
        return t.rect.left <= 0 && t.rect.top <= 0 && t.rect.right >= w && t.rect.bottom >= h;
    };
    if (!std::any_of(windows.begin(), windows.end(), covers))
        return false;
    full = TopWindow{};
    full.id = 0;
    full.rect = RECT{0, 0, w, h};
    full.topmost = true;
    full.grab = std::any_of(windows.begin(), windows.end(), [](const TopWindow& t) { return t.grab; });
    return true;
}

// The platform's ANSI text (windows-1252) as UTF-8, for window titles.
inline std::string utf8_of_ansi(const std::string& s)
{
    static constexpr uint16_t k80[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                         0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                         0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                         0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    std::string out;
    for (unsigned char c : s) {
        uint32_t cp = c >= 0x80 && c < 0xA0 ? k80[c - 0x80] : c;
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// SIGTERM, SIGINT and SIGHUP ask the task to end, each as a quit (those
// ignored when the process started stay ignored).  The handler notes the
// signal (base/end_signal.h), which the process dies of once it has
// cleaned up, and wakes a driver's wait through a pipe: `ending_signal_fd`
// is its read end (-1 when no pipe could be had; a wait in poll() is woken
// by the signal all the same).  `take_ending_signal` empties the pipe and
// says whether a signal came since it was last asked.
void catch_ending_signals();
int ending_signal_fd();
bool take_ending_signal();

// Parses QUENDRIK_SCREEN's "WxH" (each 0 to 8192); false for anything else.
bool parse_screen_size(const std::string& text, int16_t& w, int16_t& h);
}  // namespace display
