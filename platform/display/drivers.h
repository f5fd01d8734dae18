// How driver.cpp makes the drivers; not seen outside the display module.
#pragma once
#include <memory>
#include "display/display.h"

namespace display {
// A headless driver whose size, input script and run limit come from the
// environment (QUENDRIK_SCREEN, QUENDRIK_INPUT, QUENDRIK_HEADLESS_LIMIT).
std::unique_ptr<Driver> make_headless_from_env();
// A headless driver of a fixed size, without a script, for in-process tests.
std::unique_ptr<Driver> make_headless(int16_t w, int16_t h);
std::unique_ptr<Driver> make_sdl();
// Replaces the current driver (the old one is closed first).
void install(std::unique_ptr<Driver> d);
}
