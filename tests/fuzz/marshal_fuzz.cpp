// Decodes arbitrary bytes as a peer's polymorphic objects against several
// types; see tests/engine/panet/marshal_input.h.
#include "tests/engine/panet/marshal/marshal_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!marshaltest::feedMarshalInput(data, size)) {
        fprintf(stderr, "a decoded object did not code back to the same block\n");
        __builtin_trap();
    }
    return 0;
}
