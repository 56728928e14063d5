#pragma once
// The mouse: the cursor in virtual-screen coordinates (through the mapping
// the devices were opened with), the wheel's movement, and three buttons that count only while
// the cursor is over the window and the window is in front.
#include "engine/input/paInputDevice.h"
#include "engine/input/paInputDevices.h"

namespace plat::win {
struct Window;
}

class paMouseDevice : public paInputDevice {
public:
    paMouseDevice(plat::input::DeviceHandle device, plat::win::Window* window, paWindowToScreen toScreen);

    int32_t getType() const override { return kMouse; }
    void update(float seconds) override;

private:
    plat::win::Window* m_window;
    paWindowToScreen m_toScreen;
    bool m_useCursor = true;
};
