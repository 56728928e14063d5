#pragma once
// Texture files made in tests: DDS images, ".texture" header records and
// ".texpack" tables, laid out as tools/texpack writes them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tvtest {

inline void putU32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    if (out.size() < at + 4)
        out.resize(at + 4);
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

// A DDS of A8R8G8B8 texels, all `colour`: 2D, cube (6 faces) or volume.
enum class DdsKind { Flat, Cube, Volume };
inline std::vector<uint8_t> makeDds(uint32_t w, uint32_t h, uint32_t colour = 0xFF00FF00u, DdsKind kind = DdsKind::Flat,
                                    uint32_t depth = 1, uint32_t mips = 1)
{
    std::vector<uint8_t> out(128, 0);
    memcpy(out.data(), "DDS ", 4);
    putU32(out, 4, 124);
    putU32(out, 8, 0x1007 | (mips > 1 ? 0x20000 : 0) | (kind == DdsKind::Volume ? 0x800000 : 0));
    putU32(out, 12, h);
    putU32(out, 16, w);
    putU32(out, 24, kind == DdsKind::Volume ? depth : 0);
    putU32(out, 28, mips);
    putU32(out, 76, 32);
    putU32(out, 80, 0x41);
    putU32(out, 88, 32);
    putU32(out, 92, 0xFF0000);
    putU32(out, 96, 0xFF00);
    putU32(out, 100, 0xFF);
    putU32(out, 104, 0xFF000000u);
    putU32(out, 108, 0x1000);
    putU32(out, 112, kind == DdsKind::Cube ? 0xFE00 : kind == DdsKind::Volume ? 0x200000 : 0);
    const uint32_t faces = kind == DdsKind::Cube ? 6 : 1;
    uint64_t texels = 0;
    for (uint32_t f = 0; f < faces; ++f) {
        uint32_t lw = w, lh = h, ld = kind == DdsKind::Volume ? depth : 1;
        for (uint32_t m = 0; m < mips; ++m) {
            texels += uint64_t(lw) * lh * ld;
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
            ld = ld > 1 ? ld / 2 : 1;
        }
    }
    for (uint64_t i = 0; i < texels; ++i)
        putU32(out, out.size(), colour);
    return out;
}

// A texture header record: "TVTX", version 1, 4 spare bytes, the name
// offset (20), the image byte count, then the name.
inline std::vector<uint8_t> makeHeaderRecord(const std::string& name, uint32_t imageBytes)
{
    std::vector<uint8_t> out(20, 0);
    memcpy(out.data(), "TVTX", 4);
    putU32(out, 4, 1);
    putU32(out, 12, 20);
    putU32(out, 16, imageBytes);
    out.insert(out.end(), name.begin(), name.end());
    out.push_back(0);
    return out;
}

struct PackEntry {
    std::string name;
    std::vector<uint8_t> image;
};
struct PackParts {
    std::vector<uint8_t> table, body;
};
// A ".texpack": "TVPK", N, the entries, then the header records; images at
// 16-byte offsets, capacity = image size.
inline PackParts makePack(const std::vector<PackEntry>& entries)
{
    PackParts parts;
    parts.table.resize(8 + 16 * entries.size(), 0);
    memcpy(parts.table.data(), "TVPK", 4);
    putU32(parts.table, 4, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const std::vector<uint8_t> record = makeHeaderRecord(entries[i].name, uint32_t(entries[i].image.size()));
        const uint32_t headerOffset = uint32_t(parts.table.size());
        parts.table.insert(parts.table.end(), record.begin(), record.end());
        while (parts.body.size() % 16)
            parts.body.push_back(0);
        const uint32_t imageOffset = uint32_t(parts.body.size());
        parts.body.insert(parts.body.end(), entries[i].image.begin(), entries[i].image.end());
        putU32(parts.table, 8 + 16 * i, headerOffset);
        putU32(parts.table, 16 + 16 * i, imageOffset);
        putU32(parts.table, 20 + 16 * i, uint32_t(entries[i].image.size()));
    }
    return parts;
}

} // namespace tvtest
