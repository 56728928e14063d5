/*
 * Fills one integer into a data text in a single pass over its bytes, with a key-and-number line
 * as fallback.
 */
#include "engine/ui/paDataFormat.h"

#include "engine/core/text/paFixedString.h"

bool formatDataWithInt(paFixedString& out, const char* format, int32_t value)
{
    out.clear();
    int32_t conversions = 0;
    for (const char* at = format; *at; ++at) {
        if (*at != '%') {
            out.appendChar(*at);
            continue;
        }
        // After a final '%' this reads the terminator, which matches neither case, so the text is
        // refused before the loop could step past its end.
        const char next = at[1];
        if (next == '%') {
            out.appendChar('%');
        } else if ((next == 'd' || next == 'i') && conversions == 0) {
            out.appendInt(value);
            ++conversions;
        } else {
            out.clear();
            return false;
        }
        ++at;
    }
    if (conversions == 1)
        return true;
    out.clear();
    return false;
}

void formatDataWithIntOrKey(paFixedString& out, const char* format, const char* key, int32_t value)
{
    if (formatDataWithInt(out, format, value))
        return;
    out.assign(key);
    out.appendChar(' ');
    out.appendInt(value);
}
