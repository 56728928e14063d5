// Decodes arbitrary bytes as a peer's "kuMovementRequest" and applies what
// decodes; see tests/fuzz/movement_request_input.h.
#include "tests/fuzz/movement_request_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!movetest::feedMovementRequestInput(data, size)) {
        fprintf(stderr, "a decoded movement command steered to a facing that is not a number\n");
        __builtin_trap();
    }
    return 0;
}
