// Fuzzes the saved team tactics as save files and the other machine hand
// them over (see team_tactics_input.h).
#include "tests/fuzz/team_tactics_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 65536)
        return 0;
    if (!tacticsfuzz::feedInput(data, size)) {
        fprintf(stderr, "saved tactics were taken unsound, lost their soundness or changed when refused\n");
        __builtin_trap();
    }
    return 0;
}
