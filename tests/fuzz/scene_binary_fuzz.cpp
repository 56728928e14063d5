// Fuzzes the binary scene file: arbitrary bytes, through scene_fuzz_input.h: what loads must save and load
// back. Seeded from tests/fuzz/corpus/scene_binary.
#include "engine/scene/formats/PBinaryFile.h"
#include "tests/fuzz/scene_fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scenefuzz::startLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= (1 << 20))
        scenefuzz::feedSceneInput<PBinaryFile>(data, size, "binary");
    return 0;
}
