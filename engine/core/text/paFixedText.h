#pragma once
// Fixed text fields of records that are copied as bytes (match records,
// clubs, players, umpires): a text held in a zero-padded field of a given
// width. Display texts (names, patterns, descriptions) are cut to the field
// at a UTF-8 character boundary; identifiers are refused when they do not
// fit, since a cut identifier would name something else.
#include <cstddef>
#include <cstdint>

#include "engine/core/text/paString.h"

enum class paFixedTextEnd : uint8_t {
    Terminated, // at most width - 1 bytes: the field always holds a zero
    MayFill,    // a text of exactly width bytes fills the field without one
};

// The bytes of text (length bytes) that a field of that width keeps: all of
// them when they fit, else as many as fit without splitting a character.
size_t fixedTextFitLength(const char* text, size_t length, int32_t width, paFixedTextEnd end);
// Writes the kept bytes of text and zero-fills the rest of the field;
// returns the bytes kept.
size_t writeFixedText(char* field, int32_t width, const char* text, size_t length,
                      paFixedTextEnd end = paFixedTextEnd::Terminated);
size_t writeFixedText(char* field, int32_t width, const char* text, paFixedTextEnd end = paFixedTextEnd::Terminated);
template <size_t N>
size_t writeFixedText(char (&field)[N], const char* text, paFixedTextEnd end = paFixedTextEnd::Terminated)
{
    return writeFixedText(field, int32_t(N), text, end);
}
// An identifier: written whole, or refused (false, the field unchanged) when
// it does not fit.
bool writeFixedIdentifier(char* field, int32_t width, const char* text, size_t length,
                          paFixedTextEnd end = paFixedTextEnd::Terminated);
// The text up to the first zero or the end of the field.
size_t fixedTextLength(const char* field, int32_t width);
// The bytes of the field's first character: a whole UTF-8 sequence inside
// the text, else one byte; 0 for an empty field.
size_t fixedTextInitialLength(const char* field, int32_t width);
paString readFixedText(const char* field, int32_t width);
template <size_t N>
paString readFixedText(const char (&field)[N])
{
    return readFixedText(field, int32_t(N));
}
