// Fuzzes the animation set reader (the whole-blob check, registration with
// a provider, sampling every channel, metadata and events).
#include "tests/fuzz/anim_set_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    animsetfuzz::runInput(data, size);
    return 0;
}
