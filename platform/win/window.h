#pragma once
// The program's window. Without a display it is virtual: it has a size and
// state but draws nowhere, and it is active and has the keyboard focus from
// the moment it is created. Only injected messages (win_testing.h) change that.
#include "platform/win/message.h"

namespace plat::win {

// Window styles.
constexpr uint32_t kStylePopup = 0x1;
constexpr uint32_t kStyleClipSiblings = 0x2;
constexpr uint32_t kStyleClipChildren = 0x4;
constexpr uint32_t kStyleOverlappedWindow = 0x8; // caption, menu, sizing border, minimise and maximise boxes
constexpr uint32_t kStyleCaption = 0x10;
constexpr uint32_t kStyleSysMenu = 0x20;
constexpr uint32_t kStyleMinimiseBox = 0x40;

struct WindowDesc {
    const char* title = "";
    int x = 0;
    int y = 0;
    int width = 0;  // client size
    int height = 0;
    uint32_t style = 0;
};

struct Rect;

// A window class: a name and the procedure its windows use. False when the
// name is registered already (or null).
bool registerWindowClass(const char* name, WindowProc proc);
bool unregisterWindowClass(const char* name);
bool isWindowClassRegistered(const char* name);
// A window of a registered class; null for an unknown class.
Window* createWindowOfClass(const char* className, const WindowDesc& desc);
// The outer rectangle of a window of the style with that client
// rectangle. Headless windows have no frame: the rectangle stays.
void adjustWindowRect(uint32_t style, Rect* rect);
uint32_t windowStyle(const Window* window);
void getWindowPosition(const Window* window, int* x, int* y);
// Flashes the window's taskbar button (headless: recorded only).
void flashWindow(Window* window, uint32_t flags, uint32_t count);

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
