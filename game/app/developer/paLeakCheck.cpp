#include "game/app/developer/paLeakCheck.h"

#include <cstdlib>
#include <cstring>

namespace {

// A decimal integer at the start of the text, up to the end or a comma; 0
// when there is none. Kept within what the allowance can hold.
int64_t readPart(const char* text)
{
    if (!text)
        return 0;
    char* end = nullptr;
    const long long value = strtoll(text, &end, 10);
    if (end == text || (*end != 0 && *end != ','))
        return 0;
    if (value < 0)
        return 0;
    return value > INT32_MAX ? INT32_MAX : value;
}

} // namespace

paLeakChecker makeLeakChecker(const char* text)
{
    paLeakChecker checker;
    if (!text)
        return checker;
    const char* comma = strchr(text, ',');
    const int64_t kilobytes = readPart(text);
    const int64_t bytes = kilobytes * 1024;
    checker.allowedBytes = int32_t(bytes > INT32_MAX ? INT32_MAX : bytes);
    checker.allowedCount = comma ? int32_t(readPart(comma + 1)) : 0;
    return checker;
}

int32_t judgeLeaks(paLeakChecker& checker, uint32_t bytes, uint32_t count)
{
    if (int64_t(bytes) > checker.allowedBytes || int64_t(count) > checker.allowedCount)
        checker.result = -2;
    return checker.result;
}
