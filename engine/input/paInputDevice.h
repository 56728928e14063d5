#pragma once
// One input device read once a frame into float channels. The kinds (mouse,
// keyboard, joystick, game pad) fill their own channels; everything above
// reads the channels by index through the controllers of the control manager.
#include "platform/input/input.h"

#include <cstddef>
#include <cstdint>

class paInputDevice {
public:
    // getType: what the control manager calls a controller type.
    enum Type : int32_t { kMouse = 0, kKeyboard = 1, kPad = 2 };
    static constexpr int32_t kTypeCount = 3;
    static constexpr int32_t kMaxChannels = 102;
    static constexpr int32_t kMouseChannels = 6;
    static constexpr int32_t kKeyboardChannels = 102;
    static constexpr int32_t kPadChannels = 26;

    // Pad and joystick channels.
    enum PadChannel : int32_t {
        kLeftX = 0,
        kLeftY = 1,
        kLeftMagnitude = 2,
        kRightX = 3,
        kRightY = 4,
        kRightMagnitude = 5,
        kSquare = 10, // face buttons: X, A, B, Y
        kCross = 11,
        kCircle = 12,
        kTriangle = 13,
        kLeftShoulder = 14,
        kRightShoulder = 15,
        kLeftTrigger = 16,
        kRightTrigger = 17,
        kLeftStick = 18,
        kRightStick = 19,
        kSelect = 20,
        kStart = 21,
        kDpadUp = 22,
        kDpadRight = 23,
        kDpadDown = 24,
        kDpadLeft = 25,
    };
    // Mouse channels.
    enum MouseChannel : int32_t { kCursorX = 0, kCursorY = 1, kWheel = 2, kLeftButton = 3, kRightButton = 4, kMiddleButton = 5 };

    paInputDevice(int32_t channelCount, plat::input::DeviceHandle device);
    virtual ~paInputDevice();
    paInputDevice(const paInputDevice&) = delete;
    paInputDevice& operator=(const paInputDevice&) = delete;

    virtual int32_t getType() const = 0;
    // A pad plugged in or out since: pads poll again; others do nothing.
    virtual void recheckConnection() {}
    // Rebuilds every channel from the device's state.
    virtual void update(float seconds) = 0;

    int32_t getChannelCount() const { return m_channelCount; }
    const float* getValues() const { return m_values; }
    // 0 for a channel the device does not have.
    float getValue(int32_t channel) const
    {
        return channel >= 0 && channel < m_channelCount ? m_values[channel] : 0.0f;
    }
    bool isConnected() const { return m_connected; }
    plat::input::DeviceHandle getDevice() const { return m_device; }
    // What the next update sends to the motors (0-255 each).
    void setMotorSpeeds(uint8_t low, uint8_t high)
    {
        m_motorSpeeds[0] = low;
        m_motorSpeeds[1] = high;
    }
    uint8_t getLowMotorSpeed() const { return m_motorSpeeds[0]; }
    uint8_t getHighMotorSpeed() const { return m_motorSpeeds[1]; }
    void clearValues();

    static void* operator new(size_t size);
    static void operator delete(void* block);

protected:
    float m_values[kMaxChannels] = {};
    int32_t m_channelCount;
    plat::input::DeviceHandle m_device;
    uint8_t m_motorSpeeds[2] = {0, 0};
    bool m_connected = false;
};
