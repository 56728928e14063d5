// Fuzzes the pitch decay grid's reader: a fill from arbitrary blob bytes
// over a state of arbitrary floats, then lookups and impacts at arbitrary
// points (see pitch_decay_input.h).
#include "tests/fuzz/pitch_decay_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 15))
        return 0;
    if (!pitchdecayfuzz::feedInput(data, size)) {
        fprintf(stderr, "pitch decay: a grid contract failed\n");
        __builtin_trap();
    }
    return 0;
}
