#pragma once
// A fuzz target's corpus (its seeds and the inputs that once failed), read
// whole so that a unit test replays it under the sanitizers.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tvtest {

struct CorpusInput {
    std::string path;
    std::vector<uint8_t> bytes;
};

// Every file of the folder, in the order the folder lists them.
inline std::vector<CorpusInput> readCorpus(const std::string& folder)
{
    std::vector<CorpusInput> inputs;
    for (const auto& file : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(file.path(), std::ios::binary);
        inputs.push_back({file.path().string(), {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    }
    return inputs;
}

} // namespace tvtest
