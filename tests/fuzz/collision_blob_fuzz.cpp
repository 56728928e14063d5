// Fuzzes the collision blob reader (the whole-blob check, the set built on
// it, poly-soup shapes on its instances, sphere sweeps and segment casts
// through them).
#include "tests/fuzz/collision_blob_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    collisionfuzz::runInput(data, size);
    return 0;
}
