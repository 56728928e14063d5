// Fuzzes the texture manager's reading of a texture asset's header record
// and image, or of a user's replacement file for it (texture_file_input.h).
// The home folder is a temporary one, removed at exit; replacement files
// stay in memory.
#include "tests/fuzz/texture_file_input.h"
#include "tests/fuzz/fuzz_home.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzhome::useTemporaryHome("texture_file_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!texturefilefuzz::feedTextureFileInput(data, size)) {
        fprintf(stderr, "the texture manager broke its contract\n");
        __builtin_trap();
    }
    return 0;
}
