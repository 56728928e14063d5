// Fuzzes the XML scene file: arbitrary text, through scene_fuzz_input.h: what loads must save and load
// back. Seeded from tests/fuzz/corpus/scene_xml.
#include "engine/scene/formats/PXmlFile.h"
#include "tests/fuzz/scene_fuzz_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    scenefuzz::startLibrary();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= (1 << 20))
        scenefuzz::feedSceneInput<PXmlFile>(data, size, "xml");
    return 0;
}
