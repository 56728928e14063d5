// Fuzzes the texture manager's reading of a texture pack's table and body
// through load, update, reload and unload (texture_pack_input.h).
// The home folder is a temporary one, removed at exit; replacement files
// stay in memory.
#include "tests/fuzz/texture_pack_input.h"
#include "tests/fuzz/fuzz_home.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzhome::useTemporaryHome("texture_pack_fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (!texturepackfuzz::feedTexturePackInput(data, size)) {
        fprintf(stderr, "the texture manager broke its contract\n");
        __builtin_trap();
    }
    return 0;
}
