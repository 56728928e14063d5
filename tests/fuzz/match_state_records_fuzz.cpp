// Fuzzes the readers of the records a match save nests (team configuration,
// progression, score entity, umpire) with arbitrary stored bytes (see
// match_state_records_input.h).
#include "tests/fuzz/match_state_records_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 18))
        return 0;
    if (!statefuzz::feedInput(data, size)) {
        fprintf(stderr, "the %s record broke a contract\n", statefuzz::kRecordNames[data[0] & 3]);
        __builtin_trap();
    }
    return 0;
}
