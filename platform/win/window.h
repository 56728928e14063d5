#pragma once
// The program's window. Without a display it is virtual: it has a size and
// state but draws nowhere, and it is active and has the keyboard focus from
// the moment it is created. Only injected messages (win_testing.h) change that.
#include "platform/win/message.h"

namespace plat::win {

struct WindowDesc {
    const char* title = "";
    int x = 0;
    int y = 0;
    int width = 0;  // client size
    int height = 0;
};

enum class ShowMode { Hide, Normal, Maximised };

// Null when the window cannot be created (no procedure, negative size).
Window* createWindow(const WindowDesc& desc, WindowProc proc);
// Sends Destroy to the procedure, drops the window's queued messages and
// frees it.
void destroyWindow(Window* window);

void setWindowUserData(Window* window, void* data);
void* windowUserData(const Window* window);

const char* windowTitle(const Window* window);
void showWindow(Window* window, ShowMode mode);
bool isWindowVisible(const Window* window);
void getClientSize(const Window* window, int* width, int* height);

// Activation and focus as of the messages taken from the queue so far.
bool isWindowActive(const Window* window);
bool windowHasFocus(const Window* window);

// Where the window and the cursor are on the screen. Headless, the window has
// no frame: its rectangle is its client area at the position it was made at,
// it is the foreground window while active, and the cursor moves only when a
// test moves it (platform/input/input_testing.h).
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
};
void getCursorPosition(int* x, int* y);
// A screen point in the window's client coordinates.
void screenToClient(const Window* window, int* x, int* y);
void getWindowRect(const Window* window, Rect* rect);
// Whether the window, or a window it belongs to, is the foreground window.
bool isForegroundWindow(const Window* window);

} // namespace plat::win
