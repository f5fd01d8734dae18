// How driver.cpp makes the drivers, and what the drivers share; not seen
// outside the display module.
#pragma once
#include <memory>
#include <string>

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
// Replaces the current driver (the old one is closed first).
void install(std::unique_ptr<Driver> d);

// Parses QUENDRIK_SCREEN's "WxH" (each 0 to 8192); false for anything else.
bool parse_screen_size(const std::string& text, int16_t& w, int16_t& h);
}  // namespace display
