/*
 * Encodes bytes as URL-safe base64 and decodes such text. Both directions work on a 24-bit value
 * that holds three bytes or four 6-bit letters. The encoder pads the last group with ".", and the
 * decoder counts those pads to know how many bytes a group yields.
 */
#include "engine/core/text/paBase64.h"

namespace {

// The order must match sextetOf, which computes the same positions from character ranges.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kPad = '.';
constexpr int kNotInAlphabet = -1;
constexpr int kPadValue = -2;

// Returns 0..63 for a letter; the two special results are negative, so they cannot collide with a
// letter's value.
int sextetOf(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    if (c == kPad) return kPadValue;
    return kNotInAlphabet;
}

} // namespace

// Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
size_t base64EncodedLength(size_t count) { return (count + 2) / 3 * 4; }

bool base64Encode(const uint8_t* bytes, size_t count, char* out, size_t capacity)
{
    // Zero is tested first because capacity - 1 would wrap to a huge size_t.
    if (capacity == 0 || capacity - 1 < base64EncodedLength(count)) return false;
    char* write = out;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // The bytes 4D 61 6E make 0x4D616E, which splits into 19, 22, 5, 46: "TWFu".
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (uint32_t(bytes[i + 1]) << 8) | bytes[i + 2];
        *write++ = kAlphabet[(v >> 18) & 63];
        *write++ = kAlphabet[(v >> 12) & 63];
        *write++ = kAlphabet[(v >> 6) & 63];
        *write++ = kAlphabet[v & 63];
    }
    const size_t left = count - i;
    if (left > 0) {
        // Missing bytes count as zero bits: a single FF gives 63 and 48, written "_w..".
        const uint32_t v = (uint32_t(bytes[i]) << 16) | (left == 2 ? uint32_t(bytes[i + 1]) << 8 : 0);
        *write++ = kAlphabet[(v >> 18) & 63];
        *write++ = kAlphabet[(v >> 12) & 63];
        *write++ = left == 2 ? kAlphabet[(v >> 6) & 63] : kPad;
        *write++ = kPad;
    }
    *write = '\0';
    return true;
}

int base64Decode(const char* text, uint8_t* out, size_t capacity)
{
    const char* read = text;
    size_t written = 0;
    for (;;) {
        // Gather one group; past the text's end the group fills with pads.
        int group[4];
        int taken = 0;
        while (taken < 4) {
            if (*read == '\0') {
                // read stays on the terminator, so text that ends on a full group meets one more
                // group of four pads, which yields nothing and ends the loop.
                group[taken++] = kPadValue;
                continue;
            }
            const int value = sextetOf(*read++);
            if (value != kNotInAlphabet) group[taken++] = value;
        }
        int pads = 0;
        bool padBeforeLetter = false;
        for (int k = 0; k < 4; ++k) {
            if (group[k] == kPadValue) {
                ++pads;
            } else if (pads > 0) {
                padBeforeLetter = true;
            }
        }
        const size_t produced = padBeforeLetter || pads >= 3 ? 0 : size_t(3 - pads);
        // Tested before the group is written, so on failure out still holds the bytes of the
        // earlier groups.
        if (produced > capacity - written) return -1;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) v = (v << 6) | uint32_t(group[k] < 0 ? 0 : group[k]);
        // The shifts are 16, 8 and 0, first byte first; with pads the low bytes are left out.
        for (size_t b = 0; b < produced; ++b) out[written++] = uint8_t(v >> (16 - 8 * b));
        if (produced < 3) return int(written);
    }
}
