// What the sdl driver needs from SDL's connection to an X server that SDL
// does not offer itself.  Apart from sdl.cpp because Xlib's names (None,
// Bool, Status...) collide with the API header's.
#pragma once

struct SDL_Window;

namespace display::sdl_x11 {
// The X connection SDL shows `win` through; null when `win` is not on X11
// or Xlib cannot be reached.
void* connection(SDL_Window* win);

// Blocks until the X server has sent something on `connection`, `also_fd`
// is readable (-1: none), a signal arrives, or `timeout_ms` passes (-1: no
// limit).  Returns at once when Xlib already holds events that nobody has
// taken yet.
void wait(void* connection, int timeout_ms, int also_fd);
}  // namespace display::sdl_x11
