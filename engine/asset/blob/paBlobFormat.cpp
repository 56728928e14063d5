/*
 * Turns blob names into hash keys and checks part records against the size of the file that holds
 * them.
 */
#include "engine/asset/blob/paBlobFormat.h"

#include "engine/core/text/paHash.h"

#include <cstring>

bool paBlobNameHash(const char* name, uint32_t* hash)
{
    char text[512];
    const size_t length = strlen(name);
    // The 4 spare bytes take ".pc" and its terminator, so the longest name has 508 characters.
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

bool paBlobPartFits(uint32_t offset, uint32_t storedSize, uint32_t size, int64_t fileSize)
{
    if (fileSize < 0 || int64_t(offset) + int64_t(storedSize) > fileSize)
        return false;
    // Equal sizes mean raw, so an empty part passes; a packed part of 8 stored bytes may claim at
    // most 8 * 8192 = 65536.
    if (storedSize == size)
        return true;
    // A packed part holds at least its chunk count and one chunk size.
    return storedSize >= 8 && uint64_t(size) <= uint64_t(storedSize) * kBlobMaxPackRatio;
}

bool paBlobPartsFit(const paBlobParts& parts, int64_t fileSize)
{
    return paBlobPartFits(parts.offsetA, parts.storedSizeA, parts.sizeA, fileSize) &&
           (parts.sizeB == 0 || paBlobPartFits(parts.offsetB, parts.storedSizeB, parts.sizeB, fileSize));
}
