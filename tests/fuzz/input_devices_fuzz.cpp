// Arbitrary raw device states through the input devices, the control
// manager and two input maps, and a peer's GamerId (see input_devices_input.h).
#include "tests/fuzz/input_devices_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static inputfuzz::World* world = new inputfuzz::World();
    if (!world->feed(data, size)) {
        fprintf(stderr, "a device channel left its range, or a GamerId did not come from the factory\n");
        __builtin_trap();
    }
    return 0;
}
