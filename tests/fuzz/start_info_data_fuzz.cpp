// Fuzzes the start-info data as a peer sends it (see start_info_data_input.h).
#include "tests/fuzz/start_info_data_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    if (!startinfofuzz::feedInput(data, size)) {
        fprintf(stderr, "a start-info record was taken unsound or lost its soundness\n");
        __builtin_trap();
    }
    return 0;
}
