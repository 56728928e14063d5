#pragma once
// The input control manager, as far as the shell needs it yet: it hands out
// devices by type and index. DirectInput and XInput are not built, so no
// device is ever enumerated; the layer that opens devices attaches them here.
#include <cstdint>

class paInputDevice;

class CInputControlManager {
public:
    enum : int32_t {
        kKeyboard = 1,
        kPad = 2,
    };
    static constexpr int32_t kMaxDevices = 8;

    // No device layer opens pads yet: there is nothing to wait for, and
    // initialising always succeeds.
    bool initialise(float timeoutSeconds)
    {
        (void)timeoutSeconds;
        m_initialised = true;
        return true;
    }
    bool isInitialised() const { return m_initialised; }
    // The frame's update; counted, since no device has controls to read.
    void update(float dt, int32_t flags)
    {
        (void)dt;
        (void)flags;
        ++m_updateCount;
    }
    // Releases every controller's held state; counted.
    void resetControllers() { ++m_resetCount; }
    int32_t getUpdateCount() const { return m_updateCount; }
    int32_t getResetCount() const { return m_resetCount; } // read only by tests

    // The device of that type and index, or null.
    paInputDevice* findDevice(int32_t type, int32_t index) const
    {
        for (int32_t i = 0; i < m_count; ++i)
            if (m_devices[i].type == type && m_devices[i].index == index)
                return m_devices[i].device;
        return nullptr;
    }
    // The owner keeps the device alive while it is attached; false when the
    // table is full.
    bool attachDevice(int32_t type, int32_t index, paInputDevice* device)
    {
        if (m_count == kMaxDevices)
            return false;
        m_devices[m_count++] = {type, index, device};
        return true;
    }

private:
    struct Entry {
        int32_t type;
        int32_t index;
        paInputDevice* device;
    };
    Entry m_devices[kMaxDevices] = {};
    int32_t m_count = 0;
    int32_t m_updateCount = 0;
    int32_t m_resetCount = 0;
    bool m_initialised = false;
};
