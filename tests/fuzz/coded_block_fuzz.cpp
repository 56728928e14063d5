// Feeds arbitrary bytes to the range coder and the value coders as a peer's
// block and as values to round-trip; see tests/engine/panet/coded_block_input.h.
#include "tests/engine/panet/codec/coded_block_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!codedtest::feedCodedInput(data, size)) {
        fprintf(stderr, "a decoded value left its range or a round trip changed it\n");
        __builtin_trap();
    }
    return 0;
}
