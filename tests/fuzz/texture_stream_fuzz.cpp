// Fuzzes the texture manager's reader of user replacement textures: the
// whitelist blob, the textures asked for and their files (see
// texture_stream_input.h). The home folder is a temporary one, removed at
// exit; the replacement files themselves stay in memory.
#include "tests/fuzz/texture_stream_input.h"
#include "tests/fuzz/fuzz_home.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzhome::useTemporaryHome("texture_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!texturefuzz::feedTextureStreamInput(data, size)) {
        fprintf(stderr, "the texture stream broke its contract\n");
        __builtin_trap();
    }
    return 0;
}
