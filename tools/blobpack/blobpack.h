#pragma once
// The blob packer: writes blob sets (volume files with a header and an index)
// and loose blob files in the engine's package format, from blobs in memory
// or from a folder. Used by the build to pack the game's data and by tests to
// make fixtures.
#include <cstdint>
#include <string>
#include <vector>

namespace blobpack {

enum class PartMode {
    Raw,       // stored as is
    Packed,    // chunked; each chunk LZMA when that makes it smaller, else raw
    RawChunks, // chunked; every chunk raw
    Alternate, // chunked; even chunks LZMA, odd chunks raw (for tests)
};

struct Blob {
    std::string name; // a path with '/', such as "textures/whitelist.bin"
    std::vector<uint8_t> partA;
    std::vector<uint8_t> partB;
    PartMode modeA = PartMode::Packed;
    PartMode modeB = PartMode::Packed;
    int volume = -1; // -1: the volume with the fewest bytes so far
};

struct Options {
    int volumeCount = 1;
    uint32_t chunkSize = 0x40000; // unpacked bytes per chunk, at most 0x7FFFC
    // LZMA settings; the engine's decoder takes lc + lp <= 4 and dictionaries
    // up to 32 KB.
    uint32_t lc = 3;
    uint32_t lp = 0;
    uint32_t pb = 2;
    uint32_t dictionarySize = 8192;
    bool hasIdentity = false;
    uint8_t identity[20] = {}; // used when hasIdentity, else derived from the index
};

// One LZMA chunk's payload: the 5-byte properties header and the raw stream.
bool encodeLzma(const uint8_t* data, size_t size, const Options& options, std::vector<uint8_t>* out);

// A part in stored form. A raw part's stored size equals its size; a packed
// part that would come out exactly as large as its data is stored raw too.
bool encodePart(const std::vector<uint8_t>& data, PartMode mode, const Options& options,
                std::vector<uint8_t>* stored, std::string* error);

// The file name of a volume, as the engine opens it (volume 1 on lower-cased;
// here only the file name, since the folders lie outside the engine's root).
std::string volumePath(const std::string& format, int volume);

// Writes the volumes of format (one integer conversion, e.g. ".../data-%i.blobset").
bool writeBlobSet(const std::string& format, const std::vector<Blob>& blobs, const Options& options,
                  std::string* error);

// Writes root + "/data/blobs/" + name + ".pc".
bool writeLooseBlob(const std::string& root, const Blob& blob, const Options& options, std::string* error);

// Every file below folder becomes a blob named by its relative path; a file
// ending in ".partb" is part B of the blob named without that ending. Sorted
// by name. rawExtensions lists endings whose parts are stored raw.
bool readFolder(const std::string& folder, const std::vector<std::string>& rawExtensions, std::vector<Blob>* blobs,
                std::string* error);

} // namespace blobpack
