#pragma once
// The morph pack writer: named morph targets keyed by the MurmurHash2 of
// their names. A pack is a u32 last index (the entry count less one), the
// 12-byte entries {name hash, data offset, data size} sorted by hash, then
// each target's data. A target's data is the u16 magic 0xFADE, a u16 block
// count and blocks {u16 tag, u16 element size, u16 element count, elements};
// the known blocks are the mesh table (0x10, 42-byte elements), the position
// deltas (0x20, 14) and the normal rotations (0x30, 18). All little-endian.
#include <cstdint>
#include <string>
#include <vector>

namespace charpack {

struct MorphMesh {
    std::string name; // cut to 33 characters
    uint16_t firstDelta = 0;
    uint16_t deltaCount = 0;
    uint16_t firstRotation = 0;
    uint16_t rotationCount = 0;
};

struct MorphDelta {
    uint16_t vertex;
    float dx, dy, dz;
};

struct MorphRotation {
    uint16_t vertex;
    float x, y, z, w;
};

// One block as written; the helpers below make the known ones, and a test
// builds any other (tag, element size) pair by hand.
struct MorphBlock {
    uint16_t tag = 0;
    uint16_t elementSize = 0;
    uint16_t count = 0;
    std::vector<uint8_t> elements; // count * elementSize bytes, unless a test says otherwise
};

MorphBlock meshTableBlock(const std::vector<MorphMesh>& meshes);
MorphBlock deltaBlock(const std::vector<MorphDelta>& deltas);
MorphBlock rotationBlock(const std::vector<MorphRotation>& rotations);

// One target's data: the magic, the block count and the blocks in order.
std::vector<uint8_t> writeMorphData(const std::vector<MorphBlock>& blocks);

struct MorphEntry {
    std::string name;
    std::vector<uint8_t> data;
};

// Where the writer put each entry's data (in the order given), for tests
// that damage one field.
struct MorphPackLayout {
    std::vector<int32_t> entryFields; // the 12-byte entry of each target
    std::vector<int32_t> data;        // the start of each target's data
};

// The pack's bytes: entries sorted by name hash, data in the order given.
std::vector<uint8_t> writeMorphPack(const std::vector<MorphEntry>& entries, MorphPackLayout* layout = nullptr);

} // namespace charpack
