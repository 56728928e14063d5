/*
 * Shared refusal path of the blob checks: a failed test returns paBlobFail's result, which is
 * false, after the reason is written.
 */
#include "engine/animation/blob/paBlobBytes.h"

#include <cstdarg>
#include <cstdio>

bool paBlobFail(char* error, int32_t capacity, const char* format, ...)
{
    // Without a buffer only the verdict is given; vsnprintf cuts a long message to fit and still
    // terminates it.
    if (error && capacity > 0) {
        va_list args;
        va_start(args, format);
        vsnprintf(error, size_t(capacity), format, args);
        va_end(args);
    }
    return false;
}

bool paBlobCheckStart(const void* block, uint32_t size, int32_t headerSize, char* error, int32_t capacity)
{
    if (!block)
        return paBlobFail(error, capacity, "no bytes");
    if ((reinterpret_cast<uintptr_t>(block) & 3) != 0)
        return paBlobFail(error, capacity, "the blob is not 4-byte aligned");
    if (size < uint32_t(headerSize))
        return paBlobFail(error, capacity, "%u bytes are too few for the %d-byte header", size, headerSize);
    return true;
}
