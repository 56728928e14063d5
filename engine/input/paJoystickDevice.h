#pragma once
// A joystick, gamepad or driving device that is not a game pad of the
// XInput kind: its buttons reach the pad channels through a button map chosen
// by its product, its first hat is the d-pad, and its rumble is a constant
// force switched fully on or off at most once per 0.05 s. A device that is
// lost reads zeros and gets one attempt a frame to be acquired again.
#include "engine/input/paInputDevice.h"

class paJoystickDevice : public paInputDevice {
public:
    static constexpr float kDeadZone = 25.0f;
    static constexpr float kMaximum = 255.0f;
    static constexpr float kRumbleInterval = 0.05f;
    static constexpr int32_t kFullMagnitude = 10000;
    static constexpr int32_t kMapEntries = 128;

    // The maps of channels 10 to 21 (button numbers, -1 for none).
    enum class Map : uint8_t { Default, Vendor8888, Vendor146B, Vendor0F30, None };
    // The map a product key (product id << 16 | vendor id) has of its own;
    // false for every other product.
    static bool productMap(uint32_t productKey, Map* map);

    paJoystickDevice(plat::input::DeviceHandle device, Map map);
    ~paJoystickDevice() override;

    int32_t getType() const override { return kPad; }
    void update(float seconds) override;

    // After the device was set up: its constant force, when it has one.
    void startForce();
    int32_t getLastMagnitude() const { return m_lastMagnitude; }
    int32_t getButton(int32_t channel) const { return channel >= 0 && channel < kMapEntries ? m_buttonMap[channel] : -1; }

private:
    int32_t m_buttonMap[kMapEntries];
    bool m_swapRightStick = false;
    bool m_invertRightStick = false;
    bool m_hasForce = false;
    float m_rumbleTimer = 0.0f;
    int32_t m_lastMagnitude = 0;
};
