// Fuzzes replicated animation state read into a network of every node kind,
// then evaluated through a group (see anim_state_input.h).
#include "tests/fuzz/anim_state_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    animstatefuzz::runInput(data, size);
    return 0;
}
