// Fuzzes the save folder's listing: entries of arbitrary names and kinds,
// FIFOs among them, listed with a prefix and read (see save_folder_input.h).
// The data folder is a temporary one, removed at exit.
#include "tests/fuzz/fuzz_home.h"
#include "tests/fuzz/save_folder_input.h"

#include <cstdlib>

namespace {

std::string& savesFolder()
{
    static std::string path;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzhome::useTemporaryHome("save_folder_fuzz");
    setenv("XDG_DATA_HOME", fuzzhome::folder().c_str(), 1);
    savesFolder() = fuzzhome::folder() + "/tervalon/saves";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 512)
        return 0;
    if (!savefolderfuzz::feedInput(savesFolder(), data, size)) {
        fprintf(stderr, "save folder: a listing contract failed\n");
        __builtin_trap();
    }
    return 0;
}
