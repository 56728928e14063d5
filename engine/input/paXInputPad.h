#pragma once
// A game pad read by user index (0-3). A pad that fails a poll stops
// polling until a device change asks it to look again; a placeholder (no
// device behind it) polls its user index once, so a pad plugged in later
// fills it.
#include "engine/input/paInputDevice.h"

class paXInputPad : public paInputDevice {
public:
    static constexpr float kLeftDeadZone = 7849.0f;
    static constexpr float kRightDeadZone = 8689.0f;
    static constexpr float kStickMaximum = 32767.0f;
    static constexpr int32_t kTriggerThreshold = 30;

    paXInputPad(int32_t userIndex, plat::input::DeviceHandle device);

    int32_t getType() const override { return kPad; }
    void recheckConnection() override { m_recheck = true; }
    void update(float seconds) override;

    int32_t getUserIndex() const { return m_userIndex; }

private:
    int32_t m_userIndex;
    bool m_recheck = true;
};
