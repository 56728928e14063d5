#include "engine/input/paMouseDevice.h"

#include "platform/win/window.h"

namespace {

// Toward zero, held to the 32-bit range (a mapping may scale far out).
float truncated(float v)
{
    if (!(v > -2147483648.0f))
        return v != v ? 0.0f : -2147483648.0f;
    if (v >= 2147483647.0f)
        return 2147483647.0f;
    return float(int32_t(v));
}

} // namespace

paMouseDevice::paMouseDevice(plat::input::DeviceHandle device, plat::win::Window* window, paWindowToScreen toScreen)
    : paInputDevice(kMouseChannels, device), m_window(window), m_toScreen(toScreen)
{
    m_connected = true;
}

void paMouseDevice::update(float)
{
    clearValues();
    plat::input::MouseState state;
    if (plat::input::getMouseState(&state) != plat::input::Status::Ok) {
        // One attempt a frame; the next frame reads again.
        plat::input::acquire(m_device);
        return;
    }
    bool active = true;
    if (m_useCursor && m_window) {
        int x = 0, y = 0;
        plat::win::getCursorPosition(&x, &y);
        plat::win::Rect rect;
        plat::win::getWindowRect(m_window, &rect);
        active = x >= rect.left && x <= rect.right && y >= rect.top && y <= rect.bottom &&
                 plat::win::isForegroundWindow(m_window);
        int clientX = x, clientY = y;
        plat::win::screenToClient(m_window, &clientX, &clientY);
        float screenX = float(clientX), screenY = float(clientY);
        if (m_toScreen)
            m_toScreen(&screenX, &screenY);
        m_values[kCursorX] = truncated(screenX);
        m_values[kCursorY] = truncated(screenY);
    }
    m_values[kWheel] = float(state.wheel);
    if (active) {
        m_values[kLeftButton] = (state.buttons[0] & 0x80) ? 1.0f : 0.0f;
        m_values[kRightButton] = (state.buttons[1] & 0x80) ? 1.0f : 0.0f;
        m_values[kMiddleButton] = (state.buttons[2] & 0x80) ? 1.0f : 0.0f;
    }
}
