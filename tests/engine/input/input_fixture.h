#pragma once
// The headless input backend reset around each test, and the device table
// opened over it without a window.
#include "engine/input/paInputDevice.h"
#include "engine/input/paInputDevices.h"
#include "platform/input/input_testing.h"
#include "platform/win/win_testing.h"

#include <gtest/gtest.h>

#include <vector>

namespace tvtest {

class InputFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::input::testing::reset();
        plat::win::testing::reset();
    }
    void TearDown() override
    {
        closeInputDevices();
        plat::input::testing::reset();
        plat::win::testing::reset();
    }

    // Opens the devices and returns them in table order.
    std::vector<paInputDevice*> open(plat::win::Window* window = nullptr, paWindowToScreen toScreen = nullptr)
    {
        openInputDevices(window, toScreen);
        paInputDevice* devices[kMaxInputDevices];
        const int32_t count = getInputDevices(devices, kMaxInputDevices);
        return std::vector<paInputDevice*>(devices, devices + count);
    }
    // The first device of the type, or null.
    static paInputDevice* first(const std::vector<paInputDevice*>& devices, int32_t type)
    {
        for (paInputDevice* device : devices)
            if (device->getType() == type)
                return device;
        return nullptr;
    }
};

} // namespace tvtest
