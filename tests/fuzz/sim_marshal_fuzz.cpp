// Decodes arbitrary bytes as a peer's block of the simulation's objects,
// through the marshaller built over the game's registrations (see
// sim_marshal_input.h).
#include "tests/fuzz/sim_marshal_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static simmarshalfuzz::SimMarshalWorld* world = new simmarshalfuzz::SimMarshalWorld();
    if (!world->feed(data, size)) {
        fprintf(stderr, "a decoded object did not code back to the same block\n");
        __builtin_trap();
    }
    return 0;
}
