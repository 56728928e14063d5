#pragma once
// The window on a real display (SDL2 under X11 or Wayland), behind the
// window layer: a program's window shows there once the process asked for
// it, and the display's events reach the queue as the test hooks' messages
// do. Without a display, or SDL2, or before the ask, windows stay virtual.
#include <cstdint>

namespace plat::win {

struct Window;

// The process's choice, once at start-up (tests never make it): true when
// windows made from now on show on a display; false with one line on
// stderr saying why not, when a display was there to use.
bool startScreen();
bool screenStarted();

namespace screen {

// Called by the window layer (the screen's side does nothing when it was
// not started).
bool open(Window* window, const char* title, int width, int height);
void close(Window* window);
void show(Window* window, bool visible);
// The display's events since the last look: close, size and minimise.
void pump();
// Shows the picture (rows top first, 32-bit BGRA in memory) in the window,
// scaled to its client area. False when the window is not on a display.
bool present(Window* window, const void* pixels, int width, int height, int pitch);

} // namespace screen
} // namespace plat::win
