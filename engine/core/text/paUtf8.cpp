#include "engine/core/text/paUtf8.h"

namespace {
constexpr int32_t kReplacement = 0xFFFD;
}

int32_t utf8NextCodePoint(const char** cursor)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
    const uint32_t lead = *p;
    if (lead == 0)
        return 0;
    *cursor = reinterpret_cast<const char*>(++p);
    if (lead < 0x80)
        return int32_t(lead);

    // Length, payload bits of the lead byte and the smallest value that
    // needs this length (anything smaller is an overlong form).
    int length;
    uint32_t value;
    uint32_t smallest;
    if ((lead & 0xE0) == 0xC0)
        length = 2, value = lead & 0x1F, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, value = lead & 0x0F, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, value = lead & 0x07, smallest = 0x10000;
    else if ((lead & 0xFC) == 0xF8)
        length = 5, value = lead & 0x03, smallest = 0x200000;
    else if ((lead & 0xFE) == 0xFC)
        length = 6, value = lead & 0x01, smallest = 0x4000000;
    else
        return int32_t(lead); // a continuation byte, 0xFE or 0xFF

    for (int i = 1; i < length; ++i) {
        const uint32_t next = *p;
        if (next == 0)
            return 0;
        if ((next & 0xC0) != 0x80)
            return kReplacement; // the next call reads this byte as a lead
        value = (value << 6) | (next & 0x3F);
        *cursor = reinterpret_cast<const char*>(++p);
    }
    if (value < smallest)
        return kReplacement;
    if (length == 3 && ((value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF))
        return kReplacement;
    return int32_t(value);
}
