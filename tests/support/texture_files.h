/*
 * Builds texture file contents as byte vectors in memory and writes nothing to disk. The DDS image
 * is assembled here field by field through putU32, while header records and packs are delegated to
 * the texpack code.
 */
#pragma once
// Texture files made in tests: DDS images, ".texture" header records and
// ".texpack" tables, laid out as tools/texpack writes them.
#include "tools/texpack/texpack.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace tvtest {

// Stores v low byte first whatever the host's byte order, so 0xFF00FF00 becomes 00 FF 00 FF. The
// vector grows with zeros when the field ends past it.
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
    // Magic plus a 124-byte header; fields not set below stay zero, and offsets count from the
    // magic.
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
        // Sides halve per level but stop at 1: 4 x 2 with 3 mips gives 8 + 2 + 1 = 11 texels.
        for (uint32_t m = 0; m < mips; ++m) {
            texels += uint64_t(lw) * lh * ld;
            lw = lw > 1 ? lw / 2 : 1;
            lh = lh > 1 ? lh / 2 : 1;
            ld = ld > 1 ? ld / 2 : 1;
        }
    }
    // Writing at the current end appends four bytes; with a single colour, face and mip order
    // cannot matter.
    for (uint64_t i = 0; i < texels; ++i)
        putU32(out, out.size(), colour);
    return out;
}

// Header records and pack tables as tools/texpack writes them.
inline std::vector<uint8_t> makeHeaderRecord(const std::string& name, uint32_t imageBytes)
{
    return texpack::headerRecord(name, imageBytes);
}

using PackEntry = texpack::Entry;
struct PackParts {
    std::vector<uint8_t> table, body;
};
inline PackParts makePack(const std::vector<PackEntry>& entries)
{
    texpack::Parts parts;
    std::string error;
    // On failure both vectors come back empty and the error text is dropped.
    if (!texpack::packAsset(entries, &parts, &error))
        return {};
    return PackParts{std::move(parts.header), std::move(parts.body)};
}

} // namespace tvtest
