// Recording: the screen written as PNG files, one a frame.
#pragma once
#include <cstdint>
#include <string>

namespace display {
// Called by the message loop after a WM_TIMER was dispatched, with the
// screen framebuffer (0x00RRGGBB, `stride` pixels a row): writes it to the
// recording directory when QUENDRIK_RECORD is set.
void record_frame(const uint32_t* pixels, int w, int h, int stride);
// Whether frames are written (QUENDRIK_RECORD set and its directory
// made), so that a caller reads the screen for a frame only then.
bool recording();
// The recording ended: the next frame reads QUENDRIK_RECORD again and
// numbers from 1, as in a new task.
void record_restart();

// Writes w x h pixels (0x00RRGGBB, `stride` pixels a row) as an RGB PNG.
// False, with nothing left behind, when the file cannot be written.
bool write_png(const std::string& path, const uint32_t* pixels, int w, int h, int stride);
}  // namespace display
