#pragma once
// Walking zero-terminated UTF-8 text one code point at a time, as the text
// renderer measures and draws it.
#include <cstdint>

// The code point at *cursor, which moves past what it used; 0 at the end of
// the text (the cursor stays on the terminator). Lenient: a malformed or
// overlong sequence, a surrogate, U+FFFE and U+FFFF give U+FFFD, and a byte
// that cannot start a sequence gives its own value. A sequence cut short by
// a byte that does not continue it stops before that byte, and nothing past
// the terminator is ever read.
int32_t utf8NextCodePoint(const char** cursor);
