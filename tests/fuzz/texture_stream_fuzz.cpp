// Fuzzes the texture manager's reader of user replacement textures: the
// whitelist blob, the textures asked for and their files (see
// texture_stream_input.h). The home folder is a temporary one, removed at
// exit; the replacement files themselves stay in memory.
#include "tests/fuzz/texture_stream_input.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

std::string s_home;

void removeHome() { std::filesystem::remove_all(s_home); }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::string folder = std::filesystem::temp_directory_path().string() + "/tv_texture_fuzz_XXXXXX";
    if (!mkdtemp(folder.data()))
        abort();
    s_home = folder;
    atexit(removeHome);
    setenv("HOME", s_home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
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
