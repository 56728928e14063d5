/*
 * Produces blend-shape data from fixed seeds and runs it through a real scratch pad with no disk
 * involved. makeSet joins random base vertices with shapes, the charpack writer turns the set into
 * file bytes, and addFile puts those into the fake blob source. A test then acquires an entry for
 * a Destination and calls the pad's update until the entry is applied. serialBlend works out from
 * the same set what the region should hold. The pad keeps a bare pointer to the destination, so a
 * Destination must stay alive while updates can still write to it.
 */
#pragma once
// Blend-shape fixtures: vertex buffers, shapes and files written by the
// charpack writer, the serial blend the chunked one is measured against, a
// guarded destination region and a scratch pad over a fake blob source.
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/math/scalar/paHalf.h"
#include "game/charrender/blendshapes/paCharacterScratchPad.h"
#include "tests/support/fake_blob_source.h"
#include "tools/charpack/blendshapes_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace tvtest {

using paCharacterPrivate::BlendShapeEntry;
using paCharacterPrivate::BlendShapeFileRecord;
using paCharacterPrivate::ScratchPad;

// Position (half4), normal (half4), texture coordinates (float2): 24 bytes,
// the first six halves being x, y, z, w and the normal's x, y.
constexpr int32_t kStride = 24;

// The same seed gives the same bytes, so a set can be rebuilt and compared. Eight halves take 16
// bytes and two floats 8, which makes up kStride; the normals are not of unit length.
inline std::vector<uint8_t> makeVertices(int32_t count, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> spread(-1.5f, 1.5f);
    std::vector<uint8_t> bytes(size_t(count) * kStride);
    for (int32_t v = 0; v < count; ++v) {
        uint16_t h[8];
        for (uint16_t& half : h)
            half = floatToHalf(spread(random));
        memcpy(&bytes[size_t(v) * kStride], h, sizeof(h));
        const float uv[2] = {spread(random), spread(random)};
        memcpy(&bytes[size_t(v) * kStride + 16], uv, sizeof(uv));
    }
    return bytes;
}

inline charpack::BlendShapeDelta randomDelta(std::mt19937& random)
{
    std::uniform_real_distribution<float> spread(-0.2f, 0.2f);
    // The added 0.5 keeps y between 0.3 and 0.7, so the axis can never have zero length and the
    // rotation is always defined.
    const vec3 axis(spread(random), spread(random) + 0.5f, spread(random));
    const quat q = quat::fromAxisRot(axis, spread(random) * 4.0f);
    return charpack::BlendShapeDelta{spread(random), spread(random), spread(random), q.x, q.y, q.z, q.w};
}

inline charpack::BlendShape makeShape(const std::string& name, std::vector<charpack::BlendShapeRange> ranges, uint32_t seed)
{
    std::mt19937 random(seed);
    charpack::BlendShape shape{name, std::move(ranges), {}};
    // One delta is made per covered vertex, in range order and without gaps: ranges (0, 20) and
    // (20, 4) give 24 deltas.
    for (const charpack::BlendShapeRange& range : shape.ranges)
        for (int32_t i = 0; i < range.count; ++i)
            shape.deltas.push_back(randomDelta(random));
    return shape;
}

// One shape moving every vertex by `delta`, with no turn.
inline charpack::BlendShape uniformShape(const std::string& name, int32_t vertices, float dx, float dy, float dz)
{
    charpack::BlendShape shape{name, {{0, vertices}}, {}};
    shape.deltas.assign(size_t(vertices), charpack::BlendShapeDelta{dx, dy, dz, 0, 0, 0, 1});
    return shape;
}

inline charpack::BlendShapeSet makeSet(int32_t vertices, std::vector<charpack::BlendShape> shapes, uint32_t seed = 7)
{
    // These attributes describe the layout makeVertices writes. A change to one needs the same
    // change in the other and in kStride.
    return charpack::BlendShapeSet{{{"Position", 3}, {"Normal", 3}, {"TexCoord", 1}}, makeVertices(vertices, seed),
                                   std::move(shapes)};
}

// The serial blend a reader of the format would write: every shape in the
// given order over the whole buffer, one vertex at a time.
inline std::vector<uint8_t> serialBlend(const charpack::BlendShapeSet& set,
                                 const std::vector<std::pair<const charpack::BlendShape*, float>>& weighted)
{
    std::vector<uint8_t> out = set.baseVertices;
    for (const auto& [shape, weight] : weighted) {
        // The delta index runs on across the ranges and does not follow the vertex number. With
        // ranges (0, 700) and (900, 400), vertex 900 uses delta 700.
        size_t d = 0;
        for (const charpack::BlendShapeRange& range : shape->ranges)
            for (int32_t v = range.first; v < range.first + range.count; ++v, ++d) {
                const charpack::BlendShapeDelta& delta = shape->deltas[d];
                uint16_t h[6];
                // The vertex is read from the output, not from the base data, so each shape builds
                // on the one before. Rounding to halves after every shape makes the order of the
                // shapes matter to the last bit.
                memcpy(h, &out[size_t(v) * kStride], sizeof(h));
                // The weight scales the turn by moving from no rotation towards the full one, so
                // 0.5 turns by half the angle, just as the position moves by half the delta.
                const quat turn = slerpQ(weight, quat::identity(), quat(delta.qx, delta.qy, delta.qz, delta.qw));
                const vec3 n = turn.transform(vec3(halfToFloat(h[3]), halfToFloat(h[4]), halfToFloat(h[5])));
                const float p[3] = {halfToFloat(h[0]) + weight * delta.dx, halfToFloat(h[1]) + weight * delta.dy,
                                    halfToFloat(h[2]) + weight * delta.dz};
                const uint16_t written[6] = {floatToHalf(p[0]), floatToHalf(p[1]), floatToHalf(p[2]),
                                             floatToHalf(n.x),  floatToHalf(n.y),  floatToHalf(n.z)};
                // Only the first 12 bytes of a vertex are rewritten; the other 12, texture
                // coordinates included, keep their base values.
                memcpy(&out[size_t(v) * kStride], written, sizeof(written));
            }
    }
    return out;
}

// A destination region with guard bytes on both sides, filled as the
// component's vertex read would leave it.
struct Destination {
    static constexpr size_t kGuard = 64;
    static constexpr uint8_t kGuardByte = 0xA5;
    static constexpr uint8_t kVboByte = 0x3C;
    // The whole block starts as guard bytes and the middle is then overwritten, so a stray write
    // up to 64 bytes off either end lands in memory the test can check.
    explicit Destination(size_t size) : bytes(size + 2 * kGuard, kGuardByte)
    {
        std::fill(bytes.begin() + kGuard, bytes.end() - kGuard, kVboByte);
    }
    uint8_t* data() { return bytes.data() + kGuard; }
    int32_t size() const { return int32_t(bytes.size() - 2 * kGuard); }
    std::vector<uint8_t> region() const { return {bytes.begin() + kGuard, bytes.end() - kGuard}; }
    bool guardsIntact() const
    {
        return std::all_of(bytes.begin(), bytes.begin() + kGuard, [](uint8_t b) { return b == kGuardByte; }) &&
               std::all_of(bytes.end() - kGuard, bytes.end(), [](uint8_t b) { return b == kGuardByte; });
    }
    bool untouched() const
    {
        return std::all_of(bytes.begin() + kGuard, bytes.end() - kGuard, [](uint8_t b) { return b == kVboByte; });
    }
    std::vector<uint8_t> bytes;
};

class WeightMap {
public:
    // insertStringKey returns the key's slot and leaves the value to be set through it.
    WeightMap(std::initializer_list<std::pair<const char*, float>> weights)
    {
        for (const auto& [name, weight] : weights) {
            bool found;
            const int32_t index = map.insertStringKey(paString::fromCString(name), &found);
            map.slotAt(index).value = weight;
        }
    }
    paBlendWeightMap map;
};

// An entry acquired with this has no vertex read to wait for, so only its file can hold it back.
constexpr paBlobRequest kNoVertexRead{nullptr, 0};

// A pad over a fake blob source, with the character manager's sizes.
class PadFixture {
public:
    explicit PadFixture(int32_t workers = 1, int32_t slotBytes = 1048576)
    {
        const CJobQueueConfig configs[2] = {{workers, 0}, {workers, 1}};
        jobs = std::make_unique<CJobManager>(configs, 1024, 256);
        // The last numbers are three file slots and room for 128 entries and file records. EXPECT
        // is used because ASSERT returns from the function, which a constructor does not allow.
        EXPECT_TRUE(pad.init(87040, slotBytes, 3, 128, &blobs, jobs.get()));
    }
    ~PadFixture()
    {
        // The pad pushes its blends to the job manager, so it is shut down first. A test may
        // already have called dispose, which makes this a second call.
        pad.dispose();
        jobs.reset();
    }
    void addFile(const std::string& name, std::vector<uint8_t> bytes, int pollsInFlight = 0,
                 int32_t outcome = kBlobDone)
    {
        FakeBlobSource::Blob blob;
        blob.a = std::move(bytes);
        blob.pollsInFlight = pollsInFlight;
        blob.outcome = outcome;
        blobs.add(name, std::move(blob));
    }
    // A vertex read of a ".vbo" that stays in flight for `polls` polls.
    paBlobRequest vertexRead(const std::string& name, int polls, uint8_t* into, int32_t outcome = kBlobDone)
    {
        FakeBlobSource::Blob blob;
        // The fake read delivers a single byte, so a one-byte buffer is enough for `into`. That
        // buffer must outlive the read; the Destination is already filled as if its own read had
        // finished.
        blob.a.assign(1, Destination::kVboByte);
        blob.pollsInFlight = polls;
        blob.outcome = outcome;
        blobs.add(name, std::move(blob));
        return blobs.requestRead(name.c_str(), into, nullptr, false);
    }
    BlendShapeEntry* acquire(Destination& destination, const char* file, const paBlendWeightMap* weights,
                             paBlobRequest read = kNoVertexRead)
    {
        return pad.acquireEntry(destination.data(), destination.size(), paString::fromCString(file), weights, read);
    }
    // Returns null once the file has left the cache. Eviction ends a record, so tests look it up
    // again instead of keeping the pointer.
    BlendShapeFileRecord* record(const char* file) const { return pad.findRecord(paString::fromCString(file)); }

    FakeBlobSource blobs;
    std::unique_ptr<CJobManager> jobs;
    ScratchPad pad;
};

// Copies the value because an offset need not be aligned to four bytes. All four bytes must lie
// within the vector.
inline void putInt(std::vector<uint8_t>& bytes, size_t at, int32_t value) { memcpy(&bytes[at], &value, 4); }

// 32 vertices; shape 0 with ranges (0, 20) and (20, 4), shape 1 with (4, 8).
inline charpack::BlendShapeSet damagedSet()
{
    return makeSet(32, {makeShape("A", {{0, 20}, {20, 4}}, 11), makeShape("B", {{4, 8}}, 12)});
}

} // namespace tvtest
