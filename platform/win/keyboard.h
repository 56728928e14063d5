#pragma once
// Virtual-key codes, the keyboard state array and translation of keys to
// characters with a fixed US layout.
#include <cstdint>

namespace plat::win {

namespace vk {
constexpr uint32_t Back = 0x08, Tab = 0x09, Return = 0x0D;
constexpr uint32_t Shift = 0x10, Control = 0x11, Menu = 0x12, Pause = 0x13, Capital = 0x14;
constexpr uint32_t Escape = 0x1B, Space = 0x20, Prior = 0x21, Next = 0x22, End = 0x23, Home = 0x24;
constexpr uint32_t Left = 0x25, Up = 0x26, Right = 0x27, Down = 0x28;
constexpr uint32_t Insert = 0x2D, Delete = 0x2E;
// '0'..'9' and 'A'..'Z' are their ASCII codes.
constexpr uint32_t LWin = 0x5B, RWin = 0x5C, Apps = 0x5D;
constexpr uint32_t Numpad0 = 0x60; // .. Numpad9 = 0x69
constexpr uint32_t Multiply = 0x6A, Add = 0x6B, Separator = 0x6C, Subtract = 0x6D, Decimal = 0x6E, Divide = 0x6F;
constexpr uint32_t F1 = 0x70; // .. F24 = 0x87
constexpr uint32_t F9 = 0x78, F10 = 0x79;
constexpr uint32_t NumLock = 0x90, Scroll = 0x91;
constexpr uint32_t LShift = 0xA0, RShift = 0xA1, LControl = 0xA2, RControl = 0xA3, LMenu = 0xA4, RMenu = 0xA5;
constexpr uint32_t Oem1 = 0xBA;      // ;:
constexpr uint32_t OemPlus = 0xBB;   // =+
constexpr uint32_t OemComma = 0xBC;  // ,<
constexpr uint32_t OemMinus = 0xBD;  // -_
constexpr uint32_t OemPeriod = 0xBE; // .>
constexpr uint32_t Oem2 = 0xBF;      // /?
constexpr uint32_t Oem3 = 0xC0;      // `~
constexpr uint32_t Oem4 = 0xDB;      // [{
constexpr uint32_t Oem5 = 0xDC;      // \|
constexpr uint32_t Oem6 = 0xDD;      // ]}
constexpr uint32_t Oem7 = 0xDE;      // '"
} // namespace vk

// Keyboard state entries: bit 7 set while the key is down, bit 0 the toggle
// (caps lock, num lock, scroll lock).
constexpr uint8_t kKeyDown = 0x80;
constexpr uint8_t kKeyToggled = 0x01;

// Copies the keyboard state as of the key messages taken from the queue so
// far (not as of the keys pressed by now). The generic shift, control and menu
// entries are down while either side is.
void getKeyboardState(uint8_t state[256]);

// The character that the key gives with the US layout and the given state
// (shift, caps lock, control; control with menu gives none). Writes it to
// *out and returns 1, or returns 0 when the key gives no character. A scan
// code with bit 15 set means the key is being released: no character.
int toAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t state[256], uint16_t* out);

// mapVirtualKey translations (only the first is supported; others give 0).
constexpr uint32_t kMapVkToScan = 0;
// The US keyboard's scan code of a virtual key (without the extended-key
// prefix), 0 when it has none.
uint32_t mapVirtualKey(uint32_t code, uint32_t mapType);

// The US key and shift state that type the character; false when no key does.
bool keyForCharacter(uint8_t character, uint32_t* virtualKey, bool* shift);

// True for keys that the keyboard reports with the extended-key prefix.
bool isExtendedKey(uint32_t virtualKey);

} // namespace plat::win
