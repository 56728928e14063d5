#include "game/fielding/knowledge/paScaleRecords.h"

int32_t fieldingScaleKey(float scale)
{
    const float scaled = scale * 10000.0f; // single precision, as the key is defined
    if (scaled != scaled)
        return 0;
    if (scaled <= -2147483648.0f)
        return INT32_MIN + 1;
    if (scaled >= 2147483648.0f)
        return INT32_MAX;
    return int32_t(scaled);
}
