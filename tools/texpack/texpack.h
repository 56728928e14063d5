#pragma once
// The texture packer: writes ".texture" assets (a header record and the image
// file) and ".texpack" assets (a pack table and a body of images) from PNG or
// DDS images, and prints what a pack holds. Used by the build to pack the
// game's textures and by tests to make fixtures.
#include <cstdint>
#include <string>
#include <vector>

namespace texpack {

constexpr char kRecordMagic[5] = "TVTX";
constexpr uint32_t kRecordVersion = 1;
constexpr char kPackMagic[5] = "TVPK";
constexpr uint32_t kMaxEntries = 540;

// Both parts of an asset: the header part (a record, or the pack table) and
// the body part (the image, or all images).
struct Parts {
    std::vector<uint8_t> header, body;
};

struct Entry {
    std::string name; // the key the manager files the texture under
    std::vector<uint8_t> image;
};

// "TVTX", the version, 4 spare bytes, the name offset (20), the image byte
// count, then the name and its NUL.
std::vector<uint8_t> headerRecord(const std::string& name, uint32_t imageBytes);

// A ".texture": its record and the image byte for byte.
Parts textureAsset(const Entry& entry);

// A ".texpack": "TVPK", N, the entries, then the header records; images at
// 16-byte offsets, each entry's capacity its image's size. False past
// kMaxEntries or 4 GB.
bool packAsset(const std::vector<Entry>& entries, Parts* out, std::string* error);

// Every ".png" and ".dds" file directly in folder, sorted by file name, as an
// entry named prefix + the file name without its ending. Each must be an
// image the engine reads.
bool readFolder(const std::string& folder, const std::string& prefix, std::vector<Entry>* entries,
                std::string* error);

// Writes path (the header part) and path + ".partb" (the body part), the
// blob packer's convention for two-part blobs.
bool writeParts(const std::string& path, const Parts& parts, std::string* error);
bool readParts(const std::string& path, Parts* parts, std::string* error);

// A readable listing of a pack table (or a lone header record): one line per
// entry with its name, image offset, capacity and image description.
bool dump(const Parts& parts, std::string* text, std::string* error);

} // namespace texpack
