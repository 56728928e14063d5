#pragma once
// Points HOME at a new temporary folder, removed at exit, so that what the
// fuzzed code saves beside the user's files stays out of the real home.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace fuzzhome {

inline std::string& folder()
{
    static std::string path;
    return path;
}

inline void removeFolder() { std::filesystem::remove_all(folder()); }

// `name` names the folder (tv_<name>_XXXXXX); a folder that cannot be made aborts.
inline void useTemporaryHome(const char* name)
{
    std::string path = std::filesystem::temp_directory_path().string() + "/tv_" + name + "_XXXXXX";
    if (!mkdtemp(path.data()))
        abort();
    folder() = path;
    atexit(removeFolder);
    setenv("HOME", path.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
}

} // namespace fuzzhome
