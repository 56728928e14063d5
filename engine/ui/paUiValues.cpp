/*
 * Stateless helpers that fade and copy colours, group digits and wrap list indices.
 */
#include "engine/ui/paUiValues.h"

#include "engine/core/text/paFixedString.h"

#include <cstdio>

vec4 colourWithAlpha(const vec4& colour, float factor) { return vec4{colour.x, colour.y, colour.z, colour.w * factor}; }

void copyColour(const vec4& colour, float out[4])
{
    out[0] = colour.x;
    out[1] = colour.y;
    out[2] = colour.z;
    out[3] = colour.w;
}

void formatIntWithThousands(paFixedString& out, int32_t value)
{
    // Grouped whole first, then cut once: a short capacity never leaves
    // some groups separated and others not.
    char digits[16];
    const int length = snprintf(digits, sizeof digits, "%d", value);
    char grouped[24];
    const int first = digits[0] == '-' ? 1 : 0;
    int written = 0;
    for (int i = 0; i < length; ++i) {
        // For 1234567 a comma goes before digits 2 and 5, where 6 and 3 digits remain; in -123 the
        // test against first stops one right after the minus.
        if (i > first && (length - i) % 3 == 0)
            grouped[written++] = ',';
        grouped[written++] = digits[i];
    }
    grouped[written] = 0;
    out.assign(grouped);
}

int32_t wrapIndex(int32_t index, int32_t step, int32_t last)
{
    // Widened so the sum cannot overflow; overshoot is dropped, so index 4, step 3, last 5 gives
    // 0.
    const int64_t next = int64_t(index) + step;
    if (next < 0)
        return last;
    if (next > last)
        return 0;
    return int32_t(next);
}
