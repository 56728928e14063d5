/*
 * Translates virtual keys to characters and scan codes, and characters back to keys, by linear
 * search through constant US-layout tables. toAscii decides from the state array its caller passes
 * in, while keyForCharacter searches the same printable table in reverse and asks toAscii about
 * the control keys, so a change to a table row affects both directions. Nothing here keeps state
 * between calls, so the functions can be called in any order.
 */
#include "platform/win/keyboard.h"

namespace plat::win {

namespace {

// Keys of the main block that give a printable character: the key, the
// character without shift and with shift.
struct PrintableKey {
    uint8_t vk;
    char plain;
    char shifted;
};

// Letters are missing because toAscii computes them, with caps lock taken into account. Space
// repeats its character in both columns so that shift leaves it unchanged and the reverse search
// reports it as unshifted.
constexpr PrintableKey kPrintable[] = {
    {'0', '0', ')'}, {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'},
    {'5', '5', '%'}, {'6', '6', '^'}, {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('},
    {vk::Oem1, ';', ':'}, {vk::OemPlus, '=', '+'}, {vk::OemComma, ',', '<'}, {vk::OemMinus, '-', '_'},
    {vk::OemPeriod, '.', '>'}, {vk::Oem2, '/', '?'}, {vk::Oem3, '`', '~'}, {vk::Oem4, '[', '{'},
    {vk::Oem5, '\\', '|'}, {vk::Oem6, ']', '}'}, {vk::Oem7, '\'', '"'}, {vk::Space, ' ', ' '},
};

// Keys whose character does not change with shift.
struct FixedKey {
    uint8_t vk;
    uint8_t character;
};

// The numeric-pad operators repeat characters that kPrintable also types ('*' is shift+8 there),
// which is why keyForCharacter does not search this table.
constexpr FixedKey kFixed[] = {
    {vk::Back, 8},        {vk::Tab, 9},         {vk::Return, 13},      {vk::Escape, 27},
    {vk::Multiply, '*'},  {vk::Add, '+'},       {vk::Subtract, '-'},   {vk::Decimal, '.'},
    {vk::Divide, '/'},
};

struct ScanCode {
    uint8_t vk;
    uint8_t scan;
};

// Scan codes of the US keyboard (set 1). Extended keys share the code of
// their numeric-pad twin; the extended-key flag tells them apart.
constexpr ScanCode kScanCodes[] = {
    {vk::Escape, 0x01}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07},
    {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {vk::OemMinus, 0x0C}, {vk::OemPlus, 0x0D},
    {vk::Back, 0x0E}, {vk::Tab, 0x0F}, {'Q', 0x10}, {'W', 0x11}, {'E', 0x12}, {'R', 0x13}, {'T', 0x14},
    {'Y', 0x15}, {'U', 0x16}, {'I', 0x17}, {'O', 0x18}, {'P', 0x19}, {vk::Oem4, 0x1A}, {vk::Oem6, 0x1B},
    {vk::Return, 0x1C}, {vk::Control, 0x1D}, {vk::LControl, 0x1D}, {vk::RControl, 0x1D}, {'A', 0x1E},
    {'S', 0x1F}, {'D', 0x20}, {'F', 0x21}, {'G', 0x22}, {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26},
    {vk::Oem1, 0x27}, {vk::Oem7, 0x28}, {vk::Oem3, 0x29}, {vk::Shift, 0x2A}, {vk::LShift, 0x2A},
    {vk::Oem5, 0x2B}, {'Z', 0x2C}, {'X', 0x2D}, {'C', 0x2E}, {'V', 0x2F}, {'B', 0x30}, {'N', 0x31},
    {'M', 0x32}, {vk::OemComma, 0x33}, {vk::OemPeriod, 0x34}, {vk::Oem2, 0x35}, {vk::Divide, 0x35},
    {vk::RShift, 0x36}, {vk::Multiply, 0x37}, {vk::Menu, 0x38}, {vk::LMenu, 0x38}, {vk::RMenu, 0x38},
    {vk::Space, 0x39}, {vk::Capital, 0x3A}, {vk::F1, 0x3B}, {vk::F1 + 1, 0x3C}, {vk::F1 + 2, 0x3D},
    {vk::F1 + 3, 0x3E}, {vk::F1 + 4, 0x3F}, {vk::F1 + 5, 0x40}, {vk::F1 + 6, 0x41}, {vk::F1 + 7, 0x42},
    {vk::F9, 0x43}, {vk::F10, 0x44}, {vk::NumLock, 0x45}, {vk::Pause, 0x45}, {vk::Scroll, 0x46},
    {vk::Numpad0 + 7, 0x47}, {vk::Home, 0x47}, {vk::Numpad0 + 8, 0x48}, {vk::Up, 0x48},
    {vk::Numpad0 + 9, 0x49}, {vk::Prior, 0x49}, {vk::Subtract, 0x4A}, {vk::Numpad0 + 4, 0x4B},
    {vk::Left, 0x4B}, {vk::Numpad0 + 5, 0x4C}, {vk::Numpad0 + 6, 0x4D}, {vk::Right, 0x4D}, {vk::Add, 0x4E},
    {vk::Numpad0 + 1, 0x4F}, {vk::End, 0x4F}, {vk::Numpad0 + 2, 0x50}, {vk::Down, 0x50},
    {vk::Numpad0 + 3, 0x51}, {vk::Next, 0x51}, {vk::Numpad0, 0x52}, {vk::Insert, 0x52},
    {vk::Decimal, 0x53}, {vk::Delete, 0x53}, {vk::F1 + 10, 0x57}, {vk::F1 + 11, 0x58},
    {vk::LWin, 0x5B}, {vk::RWin, 0x5C}, {vk::Apps, 0x5D},
};

// A state array that marks just one side still counts: with state[Shift] 0 and state[LShift] 0x80
// the result is true. The mask drops the toggle bit.
bool isDown(const uint8_t state[256], uint32_t key, uint32_t left, uint32_t right)
{
    return ((state[key] | state[left] | state[right]) & kKeyDown) != 0;
}

} // namespace

int toAscii(uint32_t virtualKey, uint32_t scanCode, const uint8_t state[256], uint16_t* out)
{
    // Every return of 0 leaves *out untouched, so callers must test the result before reading it.
    if ((scanCode & 0x8000) || virtualKey > 0xFF)
        return 0;
    const bool shift = isDown(state, vk::Shift, vk::LShift, vk::RShift);
    const bool control = isDown(state, vk::Control, vk::LControl, vk::RControl);
    const bool menu = isDown(state, vk::Menu, vk::LMenu, vk::RMenu);
    // Caps lock counts by its toggle bit; whether the key is held at the moment makes no
    // difference.
    const bool capsLock = (state[vk::Capital] & kKeyToggled) != 0;
    if (control && menu)
        return 0; // the US layout has no third level

    // Zero doubles as "no character" down to the final test, so no key can report character 0.
    uint16_t c = 0;
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        // Control ignores shift and caps lock: 'C' gives 67 - 65 + 1 = 3. Without control, shift
        // and caps lock cancel each other: 'A' with both on gives 65 + 32 = 97, 'a'.
        if (control)
            c = uint16_t(virtualKey - 'A' + 1);
        else
            c = uint16_t(shift != capsLock ? virtualKey : virtualKey + 32);
    } else if (control) {
        // The control characters that the US layout types.
        switch (virtualKey) {
        // The results are the low five bits of the key's character: '[' is 91, and 91 - 64 = 27.
        case vk::Oem4: c = shift ? 0 : 27; break;
        case vk::Oem5: c = shift ? 0 : 28; break;
        case vk::Oem6: c = shift ? 0 : 29; break;
        // Here the shifted character counts, so shift is required: '^' is 94 and gives 30, and '_'
        // on the minus key is 95 and gives 31.
        case '6': c = shift ? 30 : 0; break;
        case vk::OemMinus: c = shift ? 31 : 0; break;
        // Control changes these two keys: Return gives 10 instead of 13, and Back gives 127
        // instead of 8.
        case vk::Return: c = 10; break;
        case vk::Back: c = 127; break;
        case vk::Space: c = ' '; break;
        case vk::Escape: c = 27; break;
        default: break;
        }
    } else if (virtualKey >= vk::Numpad0 && virtualKey <= vk::Numpad0 + 9) {
        // Num lock is not consulted, since the virtual key already names the digit: 0x67 gives
        // '7'.
        c = uint16_t('0' + (virtualKey - vk::Numpad0));
    } else {
        // Caps lock has no effect on these keys. No key stands in both tables, so the second loop
        // cannot overwrite a result of the first.
        for (const PrintableKey& k : kPrintable)
            if (k.vk == virtualKey)
                c = uint8_t(shift ? k.shifted : k.plain);
        for (const FixedKey& k : kFixed)
            if (k.vk == virtualKey)
                c = k.character;
    }
    if (c == 0)
        return 0;
    *out = c;
    return 1;
}

// Letters must be passed as upper case: 'a' is 0x61, the value of Numpad0 + 1, and would give 0x4F
// instead of 0x1E.
uint32_t mapVirtualKey(uint32_t code, uint32_t mapType)
{
    if (mapType != kMapVkToScan)
        return 0;
    for (const ScanCode& s : kScanCodes)
        if (s.vk == code)
            return s.scan;
    return 0;
}

// The outputs are written only on success. The answer assumes caps lock is off; with it on, the
// key and shift returned for a letter would type the other case.
bool keyForCharacter(uint8_t character, uint32_t* virtualKey, bool* shift)
{
    if (character >= 'a' && character <= 'z') {
        *virtualKey = character - 32u;
        *shift = false;
        return true;
    }
    if (character >= 'A' && character <= 'Z') {
        *virtualKey = character;
        *shift = true;
        return true;
    }
    for (const PrintableKey& k : kPrintable) {
        // ':' gives Oem1 with shift, and '*' gives the '8' key with shift.
        if (uint8_t(k.plain) == character || uint8_t(k.shifted) == character) {
            *virtualKey = k.vk;
            *shift = uint8_t(k.plain) != character;
            return true;
        }
    }
    // Only the main-block keys, not the numeric pad.
    constexpr uint32_t kControlKeys[] = {vk::Back, vk::Tab, vk::Return, vk::Escape};
    // The all-zero state means no modifier is held, so 13 finds Return, while 10 and 127, which
    // need control, end in false.
    for (uint32_t key : kControlKeys) {
        uint16_t c = 0;
        const uint8_t none[256] = {};
        if (toAscii(key, 0, none, &c) && c == character) {
            *virtualKey = key;
            *shift = false;
            return true;
        }
    }
    return false;
}

// Separates keys that share a scan code: NumLock and Pause are both 0x45, and only NumLock is
// listed. The generic Control and Menu answer false, as their left keys do.
bool isExtendedKey(uint32_t virtualKey)
{
    switch (virtualKey) {
    case vk::Prior: case vk::Next: case vk::End: case vk::Home:
    case vk::Left: case vk::Up: case vk::Right: case vk::Down:
    case vk::Insert: case vk::Delete: case vk::Divide: case vk::NumLock:
    case vk::RControl: case vk::RMenu: case vk::LWin: case vk::RWin: case vk::Apps:
        return true;
    default:
        return false;
    }
}

} // namespace plat::win
