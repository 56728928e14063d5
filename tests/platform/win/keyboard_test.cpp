/*
 * Checks the translation between keys and characters in both directions. The first test asks
 * keyForCharacter for a key and shift state and feeds them to toAscii, which must give the same
 * character back. The second runs toAscii alone over a table of held keys and lock states. The key
 * states are local arrays, so no window or message queue takes part.
 */
#include "platform/win/keyboard.h"

#include <gtest/gtest.h>

namespace {

namespace win = plat::win;
namespace vk = plat::win::vk;

TEST(PlatformKeyboard, EveryTypableCharacterRoundTripsThroughItsKey)
{
    // Each printable ASCII character: the key that types it must type it back.
    for (int c = 32; c < 127; ++c) {
        SCOPED_TRACE(c);
        uint32_t key = 0;
        bool shift = false;
        ASSERT_TRUE(win::keyForCharacter(uint8_t(c), &key, &shift));
        uint8_t state[256] = {};
        if (shift)
            state[vk::Shift] = state[vk::LShift] = win::kKeyDown;
        uint16_t typed = 0;
        ASSERT_EQ(win::toAscii(key, win::mapVirtualKey(key, win::kMapVkToScan), state, &typed), 1);
        EXPECT_EQ(typed, c);
    }
    uint32_t key;
    bool shift;
    // Code 233 lies outside ASCII and no key types it, so the lookup returns false.
    EXPECT_FALSE(win::keyForCharacter(233, &key, &shift));
}

struct AsciiCase {
    uint32_t key;
    uint32_t held; // 0, or a key held down
    bool capsLock;
    int expected; // -1: no character
};

TEST(PlatformKeyboard, ModifiersChangeTheCharacter)
{
    // Control turns a letter into its place in the alphabet: Q is the 17th, so 17. Shift and caps
    // lock cancel out for letters, and caps lock leaves digits alone.
    const AsciiCase cases[] = {
        {'Q', 0, false, 'q'},         {'Q', vk::RShift, false, 'Q'}, {'Q', 0, true, 'Q'},
        {'Q', vk::Shift, true, 'q'},  {'1', 0, true, '1'},           {'1', vk::Shift, false, '!'},
        {'Q', vk::Control, false, 17}, {vk::Oem4, vk::Control, false, 27}, {'1', vk::Control, false, -1},
        {'Q', vk::Menu, false, 'q'},  {vk::Space, 0, false, ' '},     {vk::Tab, vk::Shift, false, 9},
        {vk::Back, 0, false, 8},      {vk::Escape, 0, false, 27},    {vk::F1, 0, false, -1},
        {vk::Shift, vk::Shift, false, -1}, {vk::Divide, 0, false, '/'}, {vk::Oem7, vk::Shift, false, '"'},
    };
    for (const AsciiCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " held " << c.held);
        uint8_t state[256] = {};
        if (c.held)
            state[c.held] = win::kKeyDown;
        // Caps lock works through its toggle bit; the key itself is up here.
        if (c.capsLock)
            state[vk::Capital] = win::kKeyToggled;
        uint16_t out = 0;
        const int n = win::toAscii(c.key, win::mapVirtualKey(c.key, win::kMapVkToScan), state, &out);
        if (c.expected < 0) {
            EXPECT_EQ(n, 0);
        } else {
            ASSERT_EQ(n, 1);
            EXPECT_EQ(out, c.expected);
        }
    }
    // Control with menu, and a released key, type nothing.
    uint8_t state[256] = {};
    // Either modifier alone still types with Q, 17 or 'q'; the pair does not.
    state[vk::Control] = state[vk::Menu] = win::kKeyDown;
    uint16_t out;
    EXPECT_EQ(win::toAscii('Q', 0x10, state, &out), 0);
    uint8_t none[256] = {};
    EXPECT_EQ(win::toAscii('Q', 0x10 | 0x8000, none, &out), 0);
}

} // namespace
