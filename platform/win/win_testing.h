#pragma once
// Test and driver hooks for the headless window: they post what a user would
// cause. Key and window messages go to the first window still open (key
// messages go to no window when there is none).
#include <cstdint>

namespace plat::win {
struct Window;
}

namespace plat::win::testing {

// Key-down and key-up messages for a virtual key, with the scan code and key
// data of the US keyboard. The generic shift, control and menu keys count as
// their left key. Menu held (without control) makes them system key messages.
void keyDown(uint32_t virtualKey);
void keyUp(uint32_t virtualKey);
void keyPress(uint32_t virtualKey);

// Presses the US keys that type the text, with shift around the characters
// that need it. False (and nothing posted) when a character has no key.
bool typeText(const char* text);
// A character message alone, as typed by a layout or input method that the
// US keyboard does not have (for example 233).
void typeCharacter(uint8_t code);

// Activation change: ActivateApp and SetFocus (or KillFocus).
void setActive(bool active);
// The user closes the window.
void close();
// An input device was added or removed.
void deviceChange();

// The cursor's screen position (plat::input::testing::moveCursor).
void moveCursorTo(int x, int y);

// The user resizes the window's client area (0 by 0 while minimised).
void setClientSize(Window* window, int width, int height);

// While set, creating a window fails (answers null).
void refuseWindowCreation(bool refuse);

// Flashes asked for since the start, and the last one's flags and count.
int flashCount();
uint32_t lastFlashFlags();
uint32_t lastFlashCount();

// Empties the queue and clears the keyboard state, any pending close signal
// and a refusal of windows; windows stay.
void reset();

} // namespace plat::win::testing
