// Fuzzes the check of a match state's raw image, and every derived question
// of a record that passes it (see match_state_image_input.h).
#include "tests/fuzz/match_state_image_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > sizeof(CMatchState))
        return 0;
    if (!imagefuzz::feedInput(data, size)) {
        fprintf(stderr, "a sound match state stopped being sound\n");
        __builtin_trap();
    }
    return 0;
}
