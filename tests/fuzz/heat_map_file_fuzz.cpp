// Fuzzes the heat-map file's reader: arbitrary bytes read as a heat-map file
// into maps of several sizes, then read and walked at arbitrary points (see
// heat_map_file_input.h).
#include "tests/fuzz/heat_map_file_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    if (!heatmapfilefuzz::feedInput(data, size)) {
        fprintf(stderr, "heat map file: a read or save contract failed\n");
        __builtin_trap();
    }
    return 0;
}
