// Fuzzes the serialised physics object state: arbitrary bytes through the
// registry's coder, and what decodes restored into a scene and stepped.
#include "tests/fuzz/physics_state_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static physicsstatefuzz::Harness* harness = new physicsstatefuzz::Harness();
    physicsstatefuzz::runInput(*harness, data, size);
    return 0;
}
