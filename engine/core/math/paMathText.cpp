#include "engine/core/math/paMathText.h"

#include <cstdarg>
#include <cstdio>

int32_t formatMathText(char* out, int32_t capacity, const char* format, ...)
{
    if (!out || capacity <= 0)
        return 0;
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(out, size_t(capacity), format, args);
    va_end(args);
    if (n < 0) {
        out[0] = '\0';
        return 0;
    }
    return n < capacity ? n : capacity - 1;
}
