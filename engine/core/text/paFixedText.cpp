/*
 * Copies text into byte fields of a fixed width and reads it back. Writing goes through
 * fixedTextFitLength, whose answer either cuts the text or makes an identifier refused. Reading
 * stops at the first zero or at the width, so a field filled to its last byte reads back whole.
 */
#include "engine/core/text/paFixedText.h"

#include "engine/core/text/paString.h"
#include "engine/core/text/paUtf8.h"

#include <cstring>

size_t fixedTextFitLength(const char* text, size_t length, int32_t width, paFixedTextEnd end)
{
    if (width <= 0)
        return 0;
    const size_t room = end == paFixedTextEnd::Terminated ? size_t(width) - 1 : size_t(width);
    if (length <= room)
        return length;
    // text[room] is the first byte left out: when it continues a character,
    // that character's lead byte and the rest of it go too.
    size_t cut = room;
    // "ab" plus the two bytes C3 A9 in a terminated field of width 4 has room 3; text[3] is A9, so
    // cut steps to 2, where C3 stops it, and "ab" is kept.
    while (cut > 0 && (uint8_t(text[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

size_t writeFixedText(char* field, int32_t width, const char* text, size_t length, paFixedTextEnd end)
{
    if (width <= 0)
        return 0;
    const size_t kept = fixedTextFitLength(text, length, width, end);
    memcpy(field, text, kept);
    memset(field + kept, 0, size_t(width) - kept);
    return kept;
}

// The extra byte lets a text that is too long measure longer than the field, so it is cut at a
// character boundary instead of passing as an exact fit.
size_t writeFixedText(char* field, int32_t width, const char* text, paFixedTextEnd end)
{
    // Nothing past the field's room plus one byte is looked at.
    const size_t length = text ? strnlen(text, width > 0 ? size_t(width) + 1 : 1) : 0;
    return writeFixedText(field, width, text ? text : "", length, end);
}

bool writeFixedIdentifier(char* field, int32_t width, const char* text, size_t length, paFixedTextEnd end)
{
    // A zero inside the identifier would make it read back shorter, as a different name.
    if (fixedTextFitLength(text, length, width, end) != length || memchr(text, 0, length) != nullptr)
        return false;
    writeFixedText(field, width, text, length, end);
    return true;
}

size_t fixedTextLength(const char* field, int32_t width)
{
    return width <= 0 ? 0 : strnlen(field, size_t(width));
}

paString readFixedText(const char* field, int32_t width)
{
    return paString::fromChars(field, int32_t(fixedTextLength(field, width)));
}

size_t fixedTextInitialLength(const char* field, int32_t width)
{
    const size_t length = fixedTextLength(field, width);
    if (length == 0)
        return 0;
    const char* cursor = field;
    utf8NextCodePoint(&cursor);
    const size_t n = size_t(cursor - field);
    // A decoder step of zero or past the text's end counts as one byte.
    return n >= 1 && n <= length ? n : 1;
}
