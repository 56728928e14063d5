#include "engine/input/paJoystickDevice.h"

#include "engine/input/paInputDevices.h"

#include <cmath>

namespace {

// Channels 10 to 21: square, cross, circle, triangle, l1, r1, l2, r2, l3, r3, select, start.
constexpr int32_t kMappedChannels = 12;
constexpr int32_t kFirstMappedChannel = paInputDevice::kSquare;
constexpr int8_t kJoystickDeviceMaps[4][kMappedChannels] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 8, 9}, // default
    {3, 2, 1, 0, 4, 5, 6, 7, 10, 11, 8, 9}, // vendor 0x8888, product 0x0308
    {2, 0, 1, 3, 4, 5, 6, 7, 10, 11, 8, 9}, // vendor 0x146B, product 0x0303
    {0, 2, 3, 1, 4, 6, 5, 7, 10, 11, 8, 9}, // vendor 0x0F30, product 0x0110
};

constexpr uint32_t productKey(uint32_t vendor, uint32_t product) { return product << 16 | vendor; }

} // namespace

bool paJoystickDevice::productMap(uint32_t key, Map* map)
{
    switch (key) {
    case productKey(0x8888, 0x0308): *map = Map::Vendor8888; return true;
    case productKey(0x146B, 0x0303): *map = Map::Vendor146B; return true;
    case productKey(0x0F30, 0x0110): *map = Map::Vendor0F30; return true;
    default: return false;
    }
}

paJoystickDevice::paJoystickDevice(plat::input::DeviceHandle device, Map map)
    : paInputDevice(kPadChannels, device)
{
    for (int32_t& entry : m_buttonMap)
        entry = -1;
    if (map != Map::None)
        for (int32_t i = 0; i < kMappedChannels; ++i)
            m_buttonMap[kFirstMappedChannel + i] = kJoystickDeviceMaps[int(map)][i];
    if (map == Map::Vendor0F30) {
        m_swapRightStick = true;
        m_invertRightStick = true;
    }
}

paJoystickDevice::~paJoystickDevice()
{
    if (m_hasForce)
        plat::input::destroyConstantForce(m_device);
}

void paJoystickDevice::startForce()
{
    m_hasForce = plat::input::createConstantForce(m_device);
}

void paJoystickDevice::update(float seconds)
{
    clearValues();
    m_connected = false;
    if (plat::input::poll(m_device) != plat::input::Status::Ok) {
        // One attempt a frame: a device that stays lost reads zeros and is
        // tried again next frame, rather than holding the frame.
        if (plat::input::acquire(m_device) == plat::input::Status::Ok && m_hasForce)
            plat::input::setConstantForce(m_device, m_lastMagnitude);
        return;
    }
    plat::input::JoystickState state;
    if (!plat::input::getJoystickState(m_device, &state))
        return;
    m_connected = true;

    shapeStick(float(state.x), -float(state.y), kDeadZone, kMaximum, &m_values[kLeftX], &m_values[kLeftY]);
    float rx = 0.0f, ry = 0.0f;
    shapeStick(float(state.z), -float(state.rz), kDeadZone, kMaximum, &rx, &ry);
    if (m_invertRightStick) {
        rx = -rx;
        ry = -ry;
    }
    m_values[m_swapRightStick ? kRightY : kRightX] = rx;
    m_values[m_swapRightStick ? kRightX : kRightY] = ry;

    for (int32_t channel = kFirstMappedChannel; channel < kFirstMappedChannel + kMappedChannels; ++channel) {
        const int32_t button = m_buttonMap[channel];
        m_values[channel] = button >= 0 && button < 128 && (state.buttons[button] & 0x80) ? 1.0f : 0.0f;
    }

    // One direction at a time: a diagonal counts as the next one clockwise.
    if ((state.hat & 0xFFFF) != 0xFFFF) {
        const uint32_t hat = state.hat;
        if (hat < 4500 || (hat >= 31500 && hat <= 36000))
            m_values[kDpadUp] = 1.0f;
        else if (hat < 13500)
            m_values[kDpadRight] = 1.0f;
        else if (hat < 22500)
            m_values[kDpadDown] = 1.0f;
        else if (hat < 31500)
            m_values[kDpadLeft] = 1.0f;
    }

    m_rumbleTimer -= seconds;
    if (m_connected && m_rumbleTimer <= 0.0f) {
        const int32_t wanted = (m_motorSpeeds[0] || m_motorSpeeds[1]) ? kFullMagnitude : 0;
        if (wanted != m_lastMagnitude) {
            if (m_hasForce)
                plat::input::setConstantForce(m_device, wanted);
            m_rumbleTimer = kRumbleInterval;
            m_lastMagnitude = wanted;
        }
    }

    m_values[kLeftMagnitude] = std::sqrt(m_values[kLeftX] * m_values[kLeftX] + m_values[kLeftY] * m_values[kLeftY]);
    m_values[kRightMagnitude] =
        std::sqrt(m_values[kRightX] * m_values[kRightX] + m_values[kRightY] * m_values[kRightY]);
}
