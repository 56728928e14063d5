#pragma once
// The URL-safe base64 the sharing service and lobby data use: the RFC 4648
// URL alphabet ("-" and "_") with "." where the standard pads with "=", so
// the text needs no escaping in a form body or a lobby value.
#include <cstddef>
#include <cstdint>

// The encoded length of count bytes, without the terminator.
size_t base64EncodedLength(size_t count);

// Writes the text and its terminator. Fails, writing nothing, when out has
// no room for base64EncodedLength(count) + 1 characters.
bool base64Encode(const uint8_t* bytes, size_t count, char* out, size_t capacity);

// Reads groups of four characters of the alphabet or ".", skipping every
// other character, as if "...." followed the text. A group gives three
// bytes, less one for each trailing "." (none with three or four); a "."
// before a letter of the alphabet empties its group. Decoding stops after
// the first group that gives fewer than three bytes. Returns the number of
// bytes written, or -1 when a group does not fit in what is left of out.
int base64Decode(const char* text, uint8_t* out, size_t capacity);
