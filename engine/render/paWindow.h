#pragma once
// The game's window ("D3DWindow"): its flags drive the main loop (the loop
// ticks only while it is active) and a close request ends the program.
#include <cstdint>

#include "platform/win/message.h"

class paWindow {
public:
    paWindow() = default;
    ~paWindow() { destroy(); }
    paWindow(const paWindow&) = delete;
    paWindow& operator=(const paWindow&) = delete;

    bool create(const char* title, int32_t width, int32_t height);
    void destroy();

    bool isActive() const { return m_active; }
    bool hasFocus() const { return m_focus; }
    // Set when a lost device cannot be reset.
    bool isCloseRequested() const { return m_closeRequested; }
    void setCloseRequested() { m_closeRequested = true; }
    // Set when a device was added or removed; the main loop clears it.
    bool devicesChanged() const { return m_devicesChanged; }
    void clearDevicesChanged() { m_devicesChanged = false; }

    plat::win::Window* getHandle() const { return m_handle; }

private:
    static intptr_t windowProc(plat::win::Window* window, plat::win::MessageKind kind, uintptr_t wparam, intptr_t lparam);

    plat::win::Window* m_handle = nullptr;
    bool m_active = false;
    bool m_focus = false;
    bool m_closeRequested = false;
    bool m_devicesChanged = false;
};
