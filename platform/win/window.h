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

} // namespace plat::win
