// Fuzzes a crack state's impact with arbitrary bytes decoded as a peer's
// impact data (see pitch_crack_impact_input.h).
#include "tests/fuzz/pitch_crack_impact_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    if (!crackfuzz::feedInput(data, size)) {
        fprintf(stderr, "an impact changed what the state does not hold\n");
        __builtin_trap();
    }
    return 0;
}
