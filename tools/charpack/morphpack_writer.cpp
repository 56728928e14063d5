/*
 * Serialises morph targets in layers. The block helpers flatten meshes, deltas and rotations into
 * element bytes, writeMorphData frames a list of blocks as one target's data, and writeMorphPack
 * stores the finished data of several targets behind a directory sorted by name hash. The layers
 * share no state: each returns bytes or a block that the caller hands to the next.
 */
#include "tools/charpack/morphpack_writer.h"

#include "engine/core/text/paHash.h"
#include "tools/charpack/detail/paByteWriter.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace charpack {

namespace {

void put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(uint8_t(value));
    out.push_back(uint8_t(value >> 8));
}

void putFloat(std::vector<uint8_t>& out, float value)
{
    uint8_t bytes[4];
    // Copies the float's bits in host order, so the little-endian result relies on a little-endian
    // host; put16 shifts and does not.
    memcpy(bytes, &value, 4);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

MorphBlock meshTableBlock(const std::vector<MorphMesh>& meshes)
{
    MorphBlock block{0x10, 42, uint16_t(meshes.size()), {}};
    for (const MorphMesh& mesh : meshes) {
        // The zeroed buffer and the cut at 33 leave at least one zero after the name. 34 name
        // bytes and four 16-bit fields make the 42-byte element.
        uint8_t name[34] = {};
        memcpy(name, mesh.name.data(), std::min<size_t>(mesh.name.size(), 33));
        block.elements.insert(block.elements.end(), name, name + 34);
        put16(block.elements, mesh.firstDelta);
        put16(block.elements, mesh.deltaCount);
        put16(block.elements, mesh.firstRotation);
        put16(block.elements, mesh.rotationCount);
    }
    return block;
}

MorphBlock deltaBlock(const std::vector<MorphDelta>& deltas)
{
    MorphBlock block{0x20, 14, uint16_t(deltas.size()), {}};
    for (const MorphDelta& d : deltas) {
        put16(block.elements, d.vertex);
        putFloat(block.elements, d.dx);
        putFloat(block.elements, d.dy);
        putFloat(block.elements, d.dz);
    }
    return block;
}

MorphBlock rotationBlock(const std::vector<MorphRotation>& rotations)
{
    MorphBlock block{0x30, 18, uint16_t(rotations.size()), {}};
    for (const MorphRotation& r : rotations) {
        put16(block.elements, r.vertex);
        putFloat(block.elements, r.x);
        putFloat(block.elements, r.y);
        putFloat(block.elements, r.z);
        putFloat(block.elements, r.w);
    }
    return block;
}

std::vector<uint8_t> writeMorphData(const std::vector<MorphBlock>& blocks)
{
    std::vector<uint8_t> out;
    put16(out, 0xFADE);
    put16(out, uint16_t(blocks.size()));
    for (const MorphBlock& block : blocks) {
        put16(out, block.tag);
        // Size and count go out as the block states them, unchecked against the bytes, so a
        // deliberately mismatched block passes through.
        put16(out, block.elementSize);
        put16(out, block.count);
        out.insert(out.end(), block.elements.begin(), block.elements.end());
    }
    return out;
}

std::vector<uint8_t> writeMorphPack(const std::vector<MorphEntry>& entries, MorphPackLayout* layout)
{
    std::vector<uint32_t> hashes;
    for (const MorphEntry& entry : entries)
        hashes.push_back(murmurHash2(entry.name.data(), int32_t(entry.name.size())));
    // Sorts indices rather than entries, so fields and starts keep the caller's order. Equal
    // hashes stay in the order given.
    std::vector<size_t> order(entries.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return hashes[a] < hashes[b]; });

    detail::ByteWriter out;
    out.appendZeros(4);
    out.putInt(0, int32_t(entries.size()) - 1);
    std::vector<int32_t> fields(entries.size());
    // Reserves the directory records in hash order and remembers where each landed; they are
    // filled below, once the data offsets are known.
    for (size_t i : order)
        fields[i] = out.appendZeros(12);
    std::vector<int32_t> starts(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        starts[i] = out.append(entries[i].data.data(), entries[i].data.size());
        out.putInt(fields[i], int32_t(hashes[i]));
        out.putInt(fields[i] + 4, starts[i]);
        out.putInt(fields[i] + 8, int32_t(entries[i].data.size()));
    }
    if (layout) {
        layout->entryFields = fields;
        layout->data = starts;
    }
    return out.take();
}

} // namespace charpack
