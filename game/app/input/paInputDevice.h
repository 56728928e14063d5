#pragma once
// An input device (keyboard, pad) as the input control manager hands it out.
#include <cstdint>

class paInputDevice {
public:
    virtual ~paInputDevice() = default;
    // Whether the device reports the button or key as pressed (analogue
    // inputs against the device's own threshold).
    virtual bool isPressed(int32_t code) const = 0;
};
