// Fuzzes the animation units and motion-set readers (the whole-blob and
// fetched checks, unit lookups and every motion query helper).
#include "tests/fuzz/anim_units_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    animunitsfuzz::runInput(data, size);
    return 0;
}
