#pragma once
// The memory-pack writer: many small files in one image of 32 KB LZMA chunks
// (engine/asset/mempack/paMemPackImage.h), read by the engine's paMemFileSystem.
#include <cstdint>
#include <string>
#include <vector>

namespace blobpack {

struct MemPackFile {
    std::string path; // as the engine looks it up: lower case, '/'
    std::vector<uint8_t> data;
};

// The image of the files in the order given. Fails on a path that is empty,
// holds a zero byte or is longer than 260 characters, on a path given twice,
// and on more data than the format's 32-bit offsets hold.
bool buildMemPack(const std::vector<MemPackFile>& files, std::vector<uint8_t>* image, std::string* error);

// Every file below folder, its path relative to it behind prefix, lower-cased
// with '/', sorted by path. Two files whose paths differ only in case fail.
bool readMemPackFolder(const std::string& folder, const std::string& prefix, std::vector<MemPackFile>* files,
                       std::string* error);

// readMemPackFolder, buildMemPack and the image written to output.
bool writeMemPack(const std::string& folder, const std::string& prefix, const std::string& output,
                  std::string* error);

} // namespace blobpack
