#include "engine/input/paKeyboardDevice.h"

#include "platform/win/keyboard.h"

namespace {

namespace vk = plat::win::vk;

// ORDER: keyboard channels 0-95.
constexpr uint8_t kChannelKeys[paKeyboardDevice::kKeyChannels] = {
    'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N', 'O', 'P', 'Q', 'R', 'S', 'T', 'U',
    'V', 'W', 'X', 'Y', 'Z',                                                  // 0-25
    '1', '2', '3', '4', '5', '6', '7', '8', '9', '0',                         // 26-35
    vk::Escape,                                                               // 36
    vk::F1, vk::F1 + 1, vk::F1 + 2, vk::F1 + 3, vk::F1 + 4, vk::F1 + 5, vk::F1 + 6, vk::F1 + 7, vk::F1 + 8,
    vk::F1 + 9, vk::F1 + 10, vk::F1 + 11,                                      // 37-48
    vk::Return, vk::Back, vk::Tab, vk::Space,                                 // 49-52
    vk::OemMinus, vk::OemPlus, vk::Oem4, vk::Oem6, vk::Oem5, vk::Oem1, vk::Oem7, vk::OemComma, vk::OemPeriod,
    vk::Oem2,                                                                 // 53-62
    vk::Left, vk::Right, vk::Up, vk::Down,                                    // 63-66
    vk::Home, vk::End, vk::Prior, vk::Next, vk::Insert, vk::Delete,           // 67-72
    vk::Numpad0 + 1, vk::Numpad0 + 2, vk::Numpad0 + 3, vk::Numpad0 + 4, vk::Numpad0 + 5, vk::Numpad0 + 6,
    vk::Numpad0 + 7, vk::Numpad0 + 8, vk::Numpad0 + 9, vk::Numpad0,           // 73-82
    vk::Divide, vk::Multiply, vk::Subtract, vk::Add, 0, vk::Decimal,          // 83-88
    vk::LControl, vk::RControl, vk::LShift, vk::RShift, vk::LMenu, vk::RMenu, // 89-94
    vk::Capital,                                                              // 95
};

} // namespace

uint8_t paKeyboardDevice::virtualKeyOf(int32_t channel)
{
    return channel >= 0 && channel < kKeyChannels ? kChannelKeys[channel] : 0;
}

void paKeyboardDevice::update(float)
{
    clearValues();
    m_connected = false;
    uint8_t keys[256];
    plat::input::getKeyState(keys);
    for (int32_t channel = 0; channel < kKeyChannels; ++channel) {
        const uint8_t key = kChannelKeys[channel];
        m_values[channel] = key && (keys[key] & plat::win::kKeyDown) ? 1.0f : 0.0f;
    }
    m_connected = true;
}
