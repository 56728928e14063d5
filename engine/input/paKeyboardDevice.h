#pragma once
// The keyboard: channels 0-95 follow one key each (letters, digits, Escape,
// the function keys, editing and arrow keys, the numeric pad, the modifiers,
// Caps Lock); 96-101 are the stick proxies that the per-player input map
// computes, never written here.
#include "engine/input/paInputDevice.h"

class paKeyboardDevice : public paInputDevice {
public:
    static constexpr int32_t kKeyChannels = 96;

    explicit paKeyboardDevice(plat::input::DeviceHandle device) : paInputDevice(kKeyboardChannels, device) {}

    int32_t getType() const override { return kKeyboard; }
    void update(float seconds) override;

    // The virtual key a channel reads (0: none; the numeric pad's Enter has
    // no key of its own in the window's key state).
    static uint8_t virtualKeyOf(int32_t channel);
};
