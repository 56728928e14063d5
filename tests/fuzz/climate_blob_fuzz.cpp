// Fuzzes the climate blobs: arbitrary bytes as a region's climate file,
// loaded and read by CWeather (see climate_blob_input.h).
#include "tests/fuzz/climate_blob_input.h"

#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 16))
        return 0;
    if (!climatefuzz::feedInput(data, size)) {
        fprintf(stderr, "climate blob: a weather contract failed\n");
        __builtin_trap();
    }
    return 0;
}
