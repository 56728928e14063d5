/*
 * Works on zero-terminated texts in buffers the caller owns and keeps no state between calls. One
 * ASCII fold serves the caseless comparisons, one prefix matcher serves the forward searches, and
 * one digit writer serves both integer formatters. The 32-bit decimal parsers narrow the result of
 * the 64-bit ones. Null handling differs between functions: the equality, suffix and find
 * functions test for it, while the ordering and parsing functions read through the pointer at
 * once.
 */
#include "engine/core/text/paTextUtil.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

inline unsigned char lowerAscii(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? (unsigned char)(c + ('a' - 'A')) : c;
}

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool equalNoCase(char a, char b)
{
    return lowerAscii((unsigned char)a) == lowerAscii((unsigned char)b);
}

// True when the pattern's characters match at text (the text may be longer).
bool matchesAt(const char* text, const char* pattern, bool noCase)
{
    // The loop runs over the pattern, so an empty pattern matches at any position; callers that
    // want otherwise must test for it first.
    for (; *pattern; ++text, ++pattern) {
        if (!*text)
            return false;
        if (noCase ? !equalNoCase(*text, *pattern) : *text != *pattern)
            return false;
    }
    return true;
}

const char* findFirst(const char* text, const char* pattern, bool noCase)
{
    if (!text || !pattern || !*text || !*pattern)
        return nullptr;
    for (const char* p = text; *p; ++p) {
        if (matchesAt(p, pattern, noCase))
            return p;
    }
    return nullptr;
}

bool endsWithImpl(const char* text, const char* suffix, bool noCase)
{
    if (!text || !suffix)
        return text == suffix;
    size_t textLength = strlen(text);
    size_t suffixLength = strlen(suffix);
    if (suffixLength > textLength)
        return false;
    // The tail has exactly the suffix's length, so a whole-text comparison is enough: "file.txt"
    // with ".txt" compares from offset 8 - 4 = 4.
    const char* tail = text + (textLength - suffixLength);
    return noCase ? stringsEqualNoCase(tail, suffix) : strcmp(tail, suffix) == 0;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0;
}

template <typename T>
T parseHex(const char* text)
{
    // Only a lower-case x is skipped. "0X1F" still gives 0x1F, because the leading 0 and the X
    // both shift in zeros.
    if (text[0] == '0' && text[1] == 'x')
        text += 2;
    T value = 0;
    // Digits beyond the width of T fall off the top: as 32 bits, "123456789" gives 0x23456789.
    for (; *text; ++text)
        value = T(value << 4) + T(hexValue(*text));
    return value;
}

// Digits of magnitude (the value's bits when not negated) with an optional
// sign, then cut to what fits.
char* unsignedToString(uint64_t magnitude, bool negative, char* destination, size_t size, int base)
{
    if (size == 0)
        return destination;
    if (base < 2 || base > 36) {
        destination[0] = 0;
        return destination;
    }
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Base 2 needs the most room: 64 digits and a sign.
    char reversed[66];
    size_t count = 0;
    // The body runs once even for zero, which therefore gives "0" and not an empty text.
    do {
        reversed[count++] = kDigits[magnitude % uint64_t(base)];
        magnitude /= uint64_t(base);
    } while (magnitude != 0);
    if (negative)
        reversed[count++] = '-';

    // The digits were produced lowest first, so they are copied from the back. With size 3, -123
    // becomes "-1": the sign counts as a leading character.
    size_t written = 0;
    while (written < count && written + 1 < size) {
        destination[written] = reversed[count - 1 - written];
        ++written;
    }
    destination[written] = 0;
    return destination;
}

} // namespace

size_t stringLength(const char* text)
{
    return strlen(text);
}

void copyStringTruncate(char* destination, size_t size, const char* source)
{
    if (size == 0)
        return;
    size_t n = 0;
    if (source) {
        while (n + 1 < size && source[n]) {
            destination[n] = source[n];
            ++n;
        }
    }
    destination[n] = 0;
}

void copyStringN(char* destination, size_t size, const char* source, size_t n)
{
    if (size == 0)
        return;
    // Size is at least 1 here, so size - 1 cannot wrap around to a huge limit.
    size_t limit = n < size - 1 ? n : size - 1;
    size_t i = 0;
    for (; i < limit && source[i]; ++i)
        destination[i] = source[i];
    destination[i] = 0;
}

void appendStringBounded(char* destination, size_t size, const char* source)
{
    size_t used = strnlen(destination, size);
    if (used >= size)
        return; // not terminated within size: nothing can be added safely
    // At least one byte remains, enough for the terminator. With size 8 and 5 characters in use, 3
    // bytes remain and two more characters fit.
    copyStringTruncate(destination + used, size - used, source);
}

int formatToBuffer(char* destination, size_t size, const char* format, ...)
{
    if (size == 0)
        return -1;
    va_list args;
    va_start(args, format);
    int count = vsnprintf(destination, size, format, args);
    va_end(args);
    if (count < 0) {
        destination[0] = 0;
        return -1;
    }
    // vsnprintf returns the length the full text needed, not what it stored. With size 4, "12345"
    // reports 5, so the result is -1 while the buffer holds "123".
    return size_t(count) < size ? count : -1;
}

bool stringsEqual(const char* a, const char* b)
{
    if (!a || !b)
        return a == b;
    return strcmp(a, b) == 0;
}

bool stringsEqualNoCase(const char* a, const char* b)
{
    // compareStringsNoCase reads both texts without a null test, so nulls must be settled here.
    if (!a || !b)
        return a == b;
    return compareStringsNoCase(a, b) == 0;
}

bool stringsEqualN(const char* a, const char* b, size_t n)
{
    return strncmp(a, b, n) == 0;
}

bool stringsEqualNoCaseN(const char* a, const char* b, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (!equalNoCase(a[i], b[i]))
            return false;
        // The characters were just found equal, so both texts end here; going on would read past
        // their terminators.
        if (!a[i])
            return true;
    }
    return true;
}

int compareStrings(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    // Testing x alone is enough: a y that equals a nonzero x has not ended either.
    while (*x && *x == *y) {
        ++x;
        ++y;
    }
    return int(*x) - int(*y);
}

int compareStringsNoCase(const char* a, const char* b)
{
    const unsigned char* x = (const unsigned char*)a;
    const unsigned char* y = (const unsigned char*)b;
    while (*x && lowerAscii(*x) == lowerAscii(*y)) {
        ++x;
        ++y;
    }
    // Folding to lower case also decides where punctuation sorts: "B" against "_" gives 98 - 95 =
    // 3, while compareStrings gives 66 - 95 = -29.
    return int(lowerAscii(*x)) - int(lowerAscii(*y));
}

bool startsWithNoCase(const char* text, const char* prefix)
{
    return matchesAt(text, prefix, true);
}

bool endsWith(const char* text, const char* suffix)
{
    return endsWithImpl(text, suffix, false);
}

bool endsWithNoCase(const char* text, const char* suffix)
{
    return endsWithImpl(text, suffix, true);
}

const char* findSubstring(const char* text, const char* pattern)
{
    return findFirst(text, pattern, false);
}

const char* findSubstringNoCase(const char* text, const char* pattern)
{
    return findFirst(text, pattern, true);
}

const char* findLastSubstring(const char* text, const char* pattern)
{
    if (!text || !pattern || !*text || !*pattern)
        return nullptr;
    size_t textLength = strlen(text);
    size_t patternLength = strlen(pattern);
    if (patternLength > textLength)
        return nullptr;
    // Starts at the last offset where the pattern fits and tests before using the decremented
    // index, so offset 0 is tried and the unsigned counter ends the loop correctly. For "a/b/c"
    // and "/", offset 4 fails and offset 3 is returned.
    for (size_t i = textLength - patternLength + 1; i-- > 0;) {
        if (memcmp(text + i, pattern, patternLength) == 0)
            return text + i;
    }
    return nullptr;
}

bool containsNoCase(const char* text, const char* pattern)
{
    // An empty pattern matches at the first character, so a non-empty text gives true here,
    // whereas findSubstringNoCase returns null for it.
    for (const char* p = text; *p; ++p) {
        if (matchesAt(p, pattern, true))
            return true;
    }
    return false;
}

char* toLowerInPlace(char* text)
{
    // Bytes from 0x80 up are left alone, so multi-byte UTF-8 characters survive unchanged.
    for (char* p = text; *p; ++p)
        *p = char(lowerAscii((unsigned char)*p));
    return text;
}

bool isLowerAlnum(char character)
{
    return isDigit(character) || (character >= 'a' && character <= 'z');
}

int32_t parseDecimalInt(const char* text)
{
    // Keeps the low 32 bits of the 64-bit result: "4294967297" gives 1.
    return int32_t(uint32_t(parseDecimalInt64(text)));
}

int64_t parseDecimalInt64(const char* text)
{
    bool negative = *text == '-';
    if (negative)
        ++text;
    uint64_t value = 0;
    for (; isDigit(*text); ++text)
        value = value * 10 + uint64_t(*text - '0');
    // Negating while still unsigned avoids signed overflow, so the smallest int64_t value parses
    // correctly.
    return int64_t(negative ? 0 - value : value);
}

int32_t parseDigits(const char* text)
{
    return int32_t(uint32_t(parseDigits64(text)));
}

uint64_t parseDigits64(const char* text)
{
    uint64_t value = 0;
    for (; *text; ++text) {
        // Separators and signs vanish: "1,234" gives 1234 and "-5" gives 5.
        if (isDigit(*text))
            value = value * 10 + uint64_t(*text - '0');
    }
    return value;
}

uint32_t parseHex32(const char* text)
{
    return parseHex<uint32_t>(text);
}

uint64_t parseHex64(const char* text)
{
    return parseHex<uint64_t>(text);
}

uint32_t parseIPv4Address(const char* text)
{
    uint32_t address = 0;
    int part = 0;
    while (*text && part < 4) {
        if (!isDigit(*text)) {
            ++text;
            continue;
        }
        uint32_t value = 0;
        for (; isDigit(*text); ++text)
            value = value * 10 + uint32_t(*text - '0');
        // A part above 255 keeps its low byte, so 300 becomes 44. Parts 1, 2, 3 and 4 give
        // 0x04030201; parts that are absent stay 0.
        address |= (value & 0xFFu) << (8 * part);
        ++part;
    }
    return address;
}

char* intToString(int32_t value, char* destination, size_t size, int base)
{
    bool negative = value < 0 && base == 10;
    // Widening before the negation lets -2147483648 become 2147483648. The uint32_t step in the
    // other case stops sign extension, so -1 in base 16 has eight f digits, not sixteen.
    uint64_t magnitude = negative ? 0 - uint64_t(int64_t(value)) : uint64_t(uint32_t(value));
    return unsignedToString(magnitude, negative, destination, size, base);
}

char* int64ToString(int64_t value, char* destination, size_t size, int base)
{
    bool negative = value < 0 && base == 10;
    uint64_t magnitude = negative ? 0 - uint64_t(value) : uint64_t(value);
    return unsignedToString(magnitude, negative, destination, size, base);
}

void asciiToWide(uint16_t* destination, size_t units, const char* source)
{
    if (units == 0)
        return;
    size_t i = 0;
    for (; i + 1 < units && source[i]; ++i)
        destination[i] = uint16_t(int16_t((signed char)source[i]));
    destination[i] = 0;
}

void wideToAscii(char* destination, size_t size, const uint16_t* source)
{
    if (size == 0)
        return;
    size_t out = 0;
    // The limit counts units read, not characters kept, so dropped units use up room too. Bytes
    // above 0x7F that asciiToWide widened are dropped here, since 0xE9 became 0xFFE9.
    for (size_t i = 0; i + 1 < size && source[i]; ++i) {
        if (source[i] < 256)
            destination[out++] = char(source[i]);
    }
    destination[out] = 0;
}
