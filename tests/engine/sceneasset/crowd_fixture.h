/*
 * Computes a seat ring from a small description, encodes it into raw vertex, normal and index
 * bytes, and can turn those bytes into a crowd section. SeatRing picks the forms, and SeatMemory's
 * constructor fills the buffers and then aims its geometry at them. buildSection runs buildSeats
 * on that geometry before it hands the texture coordinate stream to initSeatTexcoords. Sections
 * keep using that stream in later refreshes, so the memory must outlive them.
 */
#pragma once
// Generated seating geometry: a ring of seat quads around the ground's
// centre, in any of the position, normal, index and primitive forms a
// seating model may use, held in memory the way a scene's streams hold it.
#include "engine/core/math/random/paRand15.h"
#include "engine/core/math/scalar/paHalf.h"
#include "engine/sceneasset/crowd/paCrowdSeats.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace tvtest::crowd {

struct SeatRing {
    int32_t seats = 70;
    float radius = 50.0f;
    paSeatPositionType positions = paSeatPositionType::kFloat3;
    paSeatNormalType normals = paSeatNormalType::kNone;
    int32_t primitive = kSeatQuads;
    // Bytes per index, which limits the seats: one byte reaches index 255, so at most 64 seats,
    // and the default 70 with their 280 vertices need two.
    int32_t indexSize = 2;
};

// Seat s stands at angle 0.1 s on the ring, at height s mod 20, facing the centre.
inline float seatAngle(int32_t s) { return 0.1f * float(s); }
// The angles pass a full turn after 62 seats, so seat 63 stands almost over seat 0, but at height
// 3 instead of 0.
inline float seatHeight(int32_t s) { return float(s % 20); }

// Owns the buffers that geometry points into. A copy's geometry would still point at the source's
// buffers, and resizing a vector would leave its pointer stale.
struct SeatMemory {
    std::vector<uint8_t> positions;
    std::vector<uint8_t> normals;
    std::vector<uint8_t> indices;
    std::vector<uint16_t> texcoords;
    paSeatGeometry geometry;

    explicit SeatMemory(const SeatRing& ring)
    {
        const int32_t vertices = ring.seats * 4;
        const int32_t positionSize = ring.positions == paSeatPositionType::kHalf4 ? 8 : 12;
        positions.assign(size_t(vertices * positionSize), 0);
        int32_t normalSize = 0;
        switch (ring.normals) {
        case paSeatNormalType::kFloat3: normalSize = 12; break;
        case paSeatNormalType::kShort4: normalSize = 8; break;
        case paSeatNormalType::kUchar4:
        case paSeatNormalType::kPacked11_11_10: normalSize = 4; break;
        default: break;
        }
        normals.assign(size_t(vertices * normalSize), 0);
        for (int32_t s = 0; s < ring.seats; ++s) {
            const float a = seatAngle(s);
            const float x = ring.radius * std::cos(a), z = ring.radius * std::sin(a), y = seatHeight(s);
            const float nx = -std::cos(a), nz = -std::sin(a);
            for (int32_t c = 0; c < 4; ++c) {
                const int32_t v = s * 4 + c;
                // Bit 0 of c steps 0.25 along x and bit 1 steps 0.5 up: at radius 50, corner 3 of
                // seat 0 is (50.25, 0.5, 0).
                const float corner[3] = {x + 0.25f * float(c & 1), y + 0.5f * float(c >> 1), z};
                if (ring.positions == paSeatPositionType::kHalf4) {
                    const uint16_t h[4] = {floatToHalf(corner[0]), floatToHalf(corner[1]), floatToHalf(corner[2]),
                                           floatToHalf(1.0f)};
                    std::memcpy(&positions[size_t(v * 8)], h, 8);
                } else {
                    std::memcpy(&positions[size_t(v * 12)], corner, 12);
                }
                // Without normals the buffer is empty and n stays null; the switch then takes its
                // default and never writes through it.
                uint8_t* n = normals.empty() ? nullptr : &normals[size_t(v * normalSize)];
                switch (ring.normals) {
                case paSeatNormalType::kFloat3: {
                    const float f[3] = {nx, 0.0f, nz};
                    std::memcpy(n, f, 12);
                    break;
                }
                case paSeatNormalType::kShort4: {
                    const int16_t f[4] = {int16_t(std::lround(nx * 32767.0f)), 0, int16_t(std::lround(nz * 32767.0f)), 0};
                    std::memcpy(n, f, 8);
                    break;
                }
                case paSeatNormalType::kUchar4: {
                    // Maps -1..1 onto 0..255, with zero rounding up to 128. Seat 0 faces -x and
                    // gets 0, 128, 128; the fourth byte keeps its initial zero.
                    n[0] = uint8_t(std::lround((nx + 1.0f) * 0.5f * 255.0f));
                    n[1] = uint8_t(std::lround(0.5f * 255.0f));
                    n[2] = uint8_t(std::lround((nz + 1.0f) * 0.5f * 255.0f));
                    break;
                }
                case paSeatNormalType::kPacked11_11_10: {
                    // Signed fields in two's complement, x in the low 11 bits and z in the top 10;
                    // the mask stops a negative x from spilling into its neighbours. An x of -1
                    // becomes -1023, stored as 0x401. The y field between them stays zero.
                    const uint32_t bx = uint32_t(std::lround(nx * 1023.0f)) & 0x7ffu;
                    const uint32_t bz = uint32_t(std::lround(nz * 511.0f)) & 0x3ffu;
                    const uint32_t bits = bx | (bz << 22);
                    std::memcpy(n, &bits, 4);
                    break;
                }
                default: break;
                }
            }
        }
        const int32_t perSeat = ring.primitive == kSeatTriangles ? 6 : 4;
        indices.assign(size_t(ring.seats * perSeat * ring.indexSize), 0);
        for (int32_t s = 0; s < ring.seats; ++s) {
            const uint32_t quad[4] = {uint32_t(s * 4), uint32_t(s * 4 + 1), uint32_t(s * 4 + 2), uint32_t(s * 4 + 3)};
            const uint32_t triangles[6] = {quad[0], quad[1], quad[2], quad[0], quad[2], quad[3]};
            const uint32_t* list = perSeat == 6 ? triangles : quad;
            // Copies the first indexSize bytes of each 32-bit index, which are its low bytes on a
            // little-endian machine.
            for (int32_t i = 0; i < perSeat; ++i)
                std::memcpy(&indices[size_t((s * perSeat + i) * ring.indexSize)], &list[i], size_t(ring.indexSize));
        }
        texcoords.assign(size_t(vertices * 2), 0);
        geometry.primitive = ring.primitive;
        geometry.indices = indices.data();
        geometry.indexCount = ring.seats * perSeat;
        geometry.indexSize = ring.indexSize;
        geometry.positions = positions.data();
        geometry.positionType = ring.positions;
        geometry.vertexCount = vertices;
        geometry.normals = normals.empty() ? nullptr : normals.data();
        geometry.normalType = ring.normals;
    }

    // Two halves per vertex, so the count passed is the vertex count: 70 seats give 560 halves and
    // 280 elements.
    paSeatTexcoords stream() { return {texcoords.data(), int32_t(texcoords.size() / 2)}; }
};

// A built section over the memory, the texture coordinates in their first state.
inline std::unique_ptr<CCrowdSection> buildSection(SeatMemory& memory, uint32_t seed = 1)
{
    auto section = std::make_unique<CCrowdSection>();
    paRand15 jitter(seed);
    const char* reason = nullptr;
    if (!buildSeats(*section, memory.geometry, jitter, &reason))
        return nullptr;
    initSeatTexcoords(*section, memory.stream());
    return section;
}

} // namespace tvtest::crowd
