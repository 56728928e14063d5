// Fuzzes the readers of a bat's marks and of the milestone entity with
// arbitrary stored bytes (see bat_milestone_save_input.h).
#include "tests/fuzz/bat_milestone_save_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    if (!batmilestonefuzz::feedInput(data, size)) {
        fprintf(stderr, "the %s record broke a promise\n", (data[0] & 1) ? "milestone" : "bat marks");
        __builtin_trap();
    }
    return 0;
}
