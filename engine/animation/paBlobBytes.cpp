/*
 * Writes a formatted reason into an optional buffer and answers false, so that a failing check can
 * return the call itself.
 */
#include "engine/animation/paBlobBytes.h"

#include <cstdarg>
#include <cstdio>

bool paBlobFail(char* error, int32_t capacity, const char* format, ...)
{
    if (error && capacity > 0) {
        va_list args;
        va_start(args, format);
        vsnprintf(error, size_t(capacity), format, args);
        va_end(args);
    }
    return false;
}
