/*
 * Hashes a blob name with MurmurHash2 after lowering A to Z and appending ".pc", so names
 * differing only in ASCII case hash alike.
 */
#include "engine/asset/paBlobFormat.h"

#include "engine/core/text/paHash.h"

#include <cstring>

bool paBlobNameHash(const char* name, uint32_t* hash)
{
    char text[512];
    const size_t length = strlen(name);
    // The 4 covers ".pc" and its terminator: 508 characters still fit, 509 fail.
    if (length + 4 > sizeof text)
        return false;
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        text[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    memcpy(text + length, ".pc", 4);
    *hash = murmurHash2(text, int32_t(length + 3));
    return true;
}
