#include "engine/input/paXInputPad.h"

#include "engine/input/paInputDevices.h"

#include <cmath>

paXInputPad::paXInputPad(int32_t userIndex, plat::input::DeviceHandle device)
    : paInputDevice(kPadChannels, device), m_userIndex(userIndex)
{
}

namespace {

float trigger(uint8_t value)
{
    return value <= paXInputPad::kTriggerThreshold
               ? 0.0f
               : float(value - paXInputPad::kTriggerThreshold) / float(255 - paXInputPad::kTriggerThreshold);
}

} // namespace

void paXInputPad::update(float)
{
    clearValues();
    if (!m_connected && !m_recheck)
        return;
    plat::input::PadState state;
    m_connected = plat::input::getPadState(m_userIndex, &state);
    m_recheck = false;
    if (!m_connected)
        return;
    plat::input::setPadVibration(m_userIndex, uint16_t(m_motorSpeeds[0] * 257), uint16_t(m_motorSpeeds[1] * 257));
    shapeStick(float(state.thumbLX), float(state.thumbLY), kLeftDeadZone, kStickMaximum, &m_values[kLeftX],
               &m_values[kLeftY]);
    shapeStick(float(state.thumbRX), float(state.thumbRY), kRightDeadZone, kStickMaximum, &m_values[kRightX],
               &m_values[kRightY]);
    m_values[kLeftTrigger] = trigger(state.leftTrigger);
    m_values[kRightTrigger] = trigger(state.rightTrigger);
    namespace pad = plat::input::pad;
    static const struct {
        uint16_t bit;
        int32_t channel;
    } kButtons[] = {
        {pad::X, kSquare},         {pad::A, kCross},           {pad::B, kCircle},         {pad::Y, kTriangle},
        {pad::LeftShoulder, kLeftShoulder}, {pad::RightShoulder, kRightShoulder},
        {pad::LeftThumb, kLeftStick},       {pad::RightThumb, kRightStick},
        {pad::Back, kSelect},      {pad::Start, kStart},       {pad::DpadUp, kDpadUp},    {pad::DpadRight, kDpadRight},
        {pad::DpadDown, kDpadDown}, {pad::DpadLeft, kDpadLeft},
    };
    for (const auto& b : kButtons)
        m_values[b.channel] = (state.buttons & b.bit) ? 1.0f : 0.0f;
    m_values[kLeftMagnitude] = std::sqrt(m_values[kLeftX] * m_values[kLeftX] + m_values[kLeftY] * m_values[kLeftY]);
    m_values[kRightMagnitude] =
        std::sqrt(m_values[kRightX] * m_values[kRightX] + m_values[kRightY] * m_values[kRightY]);
}
