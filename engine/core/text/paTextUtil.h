#pragma once
// Helpers for zero-terminated texts. None allocates; bounded forms always
// terminate within the size they are given. Case folding is ASCII only, so
// results never depend on the process locale.
#include <cstddef>
#include <cstdint>

size_t stringLength(const char* text);

// Copies at most size - 1 characters and terminates; a null or empty source
// gives the empty text. Nothing is written when size is 0.
void copyStringTruncate(char* destination, size_t size, const char* source);
// Copies at most min(n, size - 1) characters, stopping at the source's end.
void copyStringN(char* destination, size_t size, const char* source, size_t n);
// Appends as much of the source as keeps the whole text within size bytes.
void appendStringBounded(char* destination, size_t size, const char* source);
// printf into at most size - 1 characters plus the terminator. Returns the
// number of characters written, or -1 when the result was cut.
int formatToBuffer(char* destination, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Two nulls are equal, a null and a text are not.
bool stringsEqual(const char* a, const char* b);
bool stringsEqualNoCase(const char* a, const char* b);
// The first n characters match; texts shorter than n must end together.
bool stringsEqualN(const char* a, const char* b, size_t n);
bool stringsEqualNoCaseN(const char* a, const char* b, size_t n);
// Difference of the first differing bytes taken as unsigned; 0 when equal.
int compareStrings(const char* a, const char* b);
int compareStringsNoCase(const char* a, const char* b);

bool startsWithNoCase(const char* text, const char* prefix);
// Both null gives true, one null false; an empty suffix is always a match.
bool endsWith(const char* text, const char* suffix);
bool endsWithNoCase(const char* text, const char* suffix);

// Null when the pattern is absent or either text is null or empty.
const char* findSubstring(const char* text, const char* pattern);
const char* findSubstringNoCase(const char* text, const char* pattern);
const char* findLastSubstring(const char* text, const char* pattern);
// False for an empty text.
bool containsNoCase(const char* text, const char* pattern);

char* toLowerInPlace(char* text);
// '0'-'9' and 'a'-'z' only.
bool isLowerAlnum(char character);

// Optional '-', then digits up to the first non-digit. Overflow wraps.
int32_t parseDecimalInt(const char* text);
int64_t parseDecimalInt64(const char* text);
// The number formed by every digit of the text, other characters skipped.
int32_t parseDigits(const char* text);
uint64_t parseDigits64(const char* text);
// Optional "0x"; every following character shifts in four bits and adds its
// hexadecimal value (0 for a non-hex character).
uint32_t parseHex32(const char* text);
uint64_t parseHex64(const char* text);
// Up to four decimal parts split by non-digits; the first part is the lowest
// byte, which is the order a socket address holds.
uint32_t parseIPv4Address(const char* text);

// Digits in base 2-36 with lower-case letters; '-' only for negative values in
// base 10 (other bases show the two's complement bits). Cut to size - 1
// characters, keeping the leading ones. Returns the destination.
char* intToString(int32_t value, char* destination, size_t size, int base);
char* int64ToString(int64_t value, char* destination, size_t size, int base);

// Copies up to units - 1 characters, each byte sign-extended (0xE9 gives
// 0xFFE9), and terminates.
void asciiToWide(uint16_t* destination, size_t units, const char* source);
// Reads at most size - 1 units, keeps those below 256 as bytes, drops the
// rest, and terminates.
void wideToAscii(char* destination, size_t size, const uint16_t* source);
