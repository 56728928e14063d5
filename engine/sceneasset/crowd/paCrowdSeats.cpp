/*
 * Turns a render instance's raw vertex and index memory into per-seat records, and an attendance
 * percentage into rewritten texture coordinates. buildSeats checks, reads and jitters the seats,
 * then has computeSeatBlocks summarise them in spheres. initSeatTexcoords registers a stream with
 * the section; applyAttendance stores a new fraction and raises the dirty flag;
 * refreshSeatTexcoords picks a texture column per quad from that fraction and the seat's height,
 * then lowers the flag. A refresh needs the seats built and the streams registered first, and it
 * does not test the flag itself, so that is left to the caller.
 */
#include "engine/sceneasset/crowd/paCrowdSeats.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/random/paRand15.h"
#include "engine/core/math/random/paRandom.h"
#include "engine/core/math/scalar/paHalf.h"
#include "engine/scene/render/PDataBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTurn = 6.2831853f;

float readFloat(const uint8_t* p)
{
    float v;
    // Copied bytewise because a stride taken from the data need not keep the value aligned for a
    // float.
    std::memcpy(&v, p, 4);
    return v;
}

uint32_t readIndex(const uint8_t* indices, int32_t size, int64_t i)
{
    if (size == 1)
        return indices[i];
    if (size == 2) {
        uint16_t v;
        std::memcpy(&v, indices + i * 2, 2);
        return v;
    }
    uint32_t v;
    std::memcpy(&v, indices + i * 4, 4);
    return v;
}

int32_t signExtend(uint32_t bits, int width)
{
    // Flipping the sign bit and subtracting it maps the upper half of the range to negatives: with
    // width 11, 0x7ff becomes 0x3ff - 0x400 = -1 and 0x400 becomes -1024. Bits above the width
    // must already be zero.
    const uint32_t sign = 1u << (width - 1);
    return int32_t((bits ^ sign) - sign);
}

// (nx, nz) of vertex k's normal.
int32_t normalSize(paSeatNormalType type)
{
    // Bytes of one packed element, which readNormal takes as the step when the stream's stride is
    // 0.
    switch (type) {
    case paSeatNormalType::kFloat3: return 12;
    case paSeatNormalType::kShort4: return 8;
    default: return 4;
    }
}

// Integer formats are scaled to about -1..1 and divided by their full 3D length, so a tilted
// normal yields an (nx, nz) shorter than 1. Float normals pass through unscaled. An unsupported
// type leaves the outputs untouched, which is why the caller sets them to zero beforehand.
void readNormal(const paSeatGeometry& g, uint32_t k, float* nx, float* nz)
{
    float x = 0.0f, y = 0.0f, z = 0.0f;
    const uint8_t* at = g.normals + size_t(k) * size_t(g.normalStride ? g.normalStride : normalSize(g.normalType));
    switch (g.normalType) {
    case paSeatNormalType::kFloat3:
        *nx = readFloat(at);
        *nz = readFloat(at + 8);
        return;
    case paSeatNormalType::kUchar4: {
        const uint8_t* p = at;
        x = p[0] / 255.0f * 2.0f - 1.0f;
        y = p[1] / 255.0f * 2.0f - 1.0f;
        z = p[2] / 255.0f * 2.0f - 1.0f;
        break;
    }
    case paSeatNormalType::kShort4: {
        int16_t v[3];
        std::memcpy(v, at, 6);
        x = v[0] / 32767.0f;
        y = v[1] / 32767.0f;
        z = v[2] / 32767.0f;
        break;
    }
    case paSeatNormalType::kPacked11_11_10: {
        uint32_t bits;
        std::memcpy(&bits, at, 4);
        x = float(signExtend(bits & 0x7ffu, 11)) * (1.0f / 1023.0f);
        y = float(signExtend((bits >> 11) & 0x7ffu, 11)) * (1.0f / 1023.0f);
        z = float(signExtend(bits >> 22, 10)) * (1.0f / 511.0f);
        break;
    }
    default:
        return;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    if (length > 0.0f) {
        x /= length;
        z /= length;
    }
    *nx = x;
    *nz = z;
}

bool fail(const char** reason, const char* text)
{
    if (reason)
        *reason = text;
    return false;
}

// float to int32 without undefined behaviour for data-borne extremes.
int32_t truncSaturated(float v)
{
    // Only NaN differs from itself. Returning 0 for it matters to seatThreshold: at fraction 1 an
    // infinite height gives infinity times zero, and the threshold still comes out as 1000.
    if (!(v == v))
        return 0;
    // This is the largest float below 2^31; from the next one up the cast would be undefined.
    if (v >= 2147483520.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return int32_t(v);
}

} // namespace

uint8_t encodeSeatFacing(float x, float z)
{
    // Measures the angle from +x towards +z as a share of a turn: (0, 1) gives 0.25, stored as 63
    // after truncation. The floor folds a full turn back to 0, so codes run from 0 to 254. The
    // length of (x, z) does not affect the angle.
    float turns = (paAtan2(-z, -x) + 3.14159265f) * 0.15915494f;
    turns -= std::floor(turns);
    return uint8_t(int32_t(turns * 255.0f));
}

vec3 decodeSeatFacing(uint8_t facing)
{
    float s, c;
    paSinCos(float(facing) * (1.0f / 255.0f) * kTurn, &s, &c);
    return vec3(c, 0.0f, s);
}

bool buildSeats(CCrowdSection& section, const paSeatGeometry& g, paRand15& jitter, const char** reason)
{
    // Clearing comes before the checks so that every early return leaves a section without seats,
    // even one that was filled before.
    section.positions.clear();
    section.blocks.clear();
    section.facings.clear();
    section.seatCount = 0;
    section.blockCount = 0;
    section.meanFacing = vec3(0.0f, 0.0f, 0.0f);
    section.centroid = vec3(0.0f, 0.0f, 0.0f);
    int32_t perSeat = 0;
    if (g.primitive == kSeatTriangles)
        perSeat = 6;
    else if (g.primitive == kSeatQuads)
        perSeat = 4;
    else
        return fail(reason, "seat primitive is neither triangles nor quads");
    if (!g.hasTexcoords)
        return fail(reason, "seat instance has no \"ST\" stream");
    if (g.positionType == paSeatPositionType::kOther)
        return fail(reason, "seat positions are neither \"float3\" nor \"half4\"");
    if (g.normals && (g.normalType == paSeatNormalType::kOther || g.normalType == paSeatNormalType::kNone))
        return fail(reason, "seat normals are not \"float3\", \"uchar4\", \"11_11_10\" or \"short4\"");
    if (!g.indices || !g.positions || g.indexCount <= 0)
        return true; // no seats, not an error
    if (g.indexSize != 1 && g.indexSize != 2 && g.indexSize != 4)
        return fail(reason, "seat indices are not \"uchar\", \"ushort\" or \"uint\"");
    // Integer division drops an incomplete last seat: 13 quad indices make 3 seats.
    const int32_t seats = g.indexCount / perSeat;
    const size_t positionStride =
        size_t(g.positionStride ? g.positionStride : (g.positionType == paSeatPositionType::kHalf4 ? 8 : 12));
    // Every seat's four vertices must lie inside the streams before anything is written.
    for (int32_t s = 0; s < seats; ++s) {
        // Only a seat's first index is read; its corners are taken to be the vertices k to k + 3.
        // The sum below is made in 64 bits because an index near the uint32 limit would otherwise
        // wrap to a small number and pass.
        const uint32_t k = readIndex(g.indices, g.indexSize, int64_t(s) * perSeat);
        if (int64_t(k) + 3 >= g.vertexCount)
            return fail(reason, "a seat's vertices lie past the end of its vertex streams");
    }
    section.seatCount = seats;
    section.positions.assign(size_t(seats), paSeatPoint{0.0f, 0.0f, 0.0f, 0.0f});
    section.facings.assign(size_t(seats), 0);
    float sumX = 0.0f, sumZ = 0.0f;
    float px = 0.0f, py = 0.0f, pz = 0.0f;
    for (int32_t s = 0; s < seats; ++s) {
        const uint32_t k = readIndex(g.indices, g.indexSize, int64_t(s) * perSeat);
        // A draw of 0 shifts by -0.025 and one of 32767 by +0.025; the vertical range is twice as
        // wide. The three draws per seat keep a fixed order, so the same generator state gives the
        // same shifts.
        const float dx = float(jitter.next()) / 32767.0f * 0.05f - 0.025f;
        const float dy = float(jitter.next()) / 32767.0f * 0.1f - 0.05f;
        const float dz = float(jitter.next()) / 32767.0f * 0.05f - 0.025f;
        paSeatPoint& p = section.positions[size_t(s)];
        if (g.positionType == paSeatPositionType::kFloat3) {
            uint8_t* v = g.positions + size_t(k) * positionStride;
            // The reference point is taken before the shift is written, so positions, spheres and
            // centroid describe the unjittered first corner.
            p = {readFloat(v), readFloat(v + 4), readFloat(v + 8), 0.0f};
            for (size_t c = 0; c < 4; ++c) {
                float xyz[3];
                std::memcpy(xyz, v + c * positionStride, 12);
                xyz[0] += dx;
                xyz[1] += dy;
                xyz[2] += dz;
                std::memcpy(v + c * positionStride, xyz, 12);
            }
        } else {
            uint8_t* v = g.positions + size_t(k) * positionStride;
            uint16_t h[3];
            std::memcpy(h, v, 6);
            p = {halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2]), 0.0f};
            const uint16_t moved[3] = {floatToHalf(p.x + dx), floatToHalf(p.y + dy), floatToHalf(p.z + dz)};
            for (size_t c = 0; c < 4; ++c)
                std::memcpy(v + c * positionStride, moved, 6);
        }
        float nx = 0.0f, nz = 0.0f;
        if (g.normals) {
            readNormal(g, k, &nx, &nz);
        } else {
            // Without normals a seat faces the model's vertical axis, x = z = 0. A seat exactly on
            // it keeps a zero direction.
            const float length = std::sqrt(p.x * p.x + p.z * p.z);
            if (length > 0.0f) {
                nx = -p.x / length;
                nz = -p.z / length;
            }
        }
        section.facings[size_t(s)] = encodeSeatFacing(nx, nz);
        sumX += nx;
        sumZ += nz;
        px += p.x;
        py += p.y;
        pz += p.z;
    }
    if (seats > 0) {
        const float inv = 1.0f / float(seats);
        const float mx = sumX * inv, mz = sumZ * inv;
        const float length = std::sqrt(mx * mx + mz * mz);
        // Directions that cancel out leave a zero mean facing, which blendSectionResult checks for
        // before dividing.
        section.meanFacing = length > 0.0f ? vec3(mx / length, 0.0f, mz / length) : vec3(0.0f, 0.0f, 0.0f);
        section.centroid = vec3(px * inv, py * inv, pz * inv);
    }
    computeSeatBlocks(section);
    return true;
}

void computeSeatBlocks(CCrowdSection& section)
{
    // Rounds up, so 33 seats make 2 blocks and the last holds at least one seat; the division by
    // end - first is never by zero. Block b covers the seats from b * 32, the layout the
    // visibility kernel relies on.
    section.blockCount = (section.seatCount + CCrowdSection::kBlockSize - 1) / CCrowdSection::kBlockSize;
    section.blocks.resize(size_t(section.blockCount));
    for (int32_t b = 0; b < section.blockCount; ++b) {
        const int32_t first = b * CCrowdSection::kBlockSize;
        const int32_t end = std::min(first + CCrowdSection::kBlockSize, section.seatCount);
        float cx = 0.0f, cy = 0.0f, cz = 0.0f;
        for (int32_t s = first; s < end; ++s) {
            cx += section.positions[size_t(s)].x;
            cy += section.positions[size_t(s)].y;
            cz += section.positions[size_t(s)].z;
        }
        const float inv = 1.0f / float(end - first);
        cx *= inv;
        cy *= inv;
        cz *= inv;
        float radius = 0.0f;
        for (int32_t s = first; s < end; ++s) {
            const paSeatPoint& p = section.positions[size_t(s)];
            const float d = std::sqrt((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) + (p.z - cz) * (p.z - cz));
            radius = std::max(radius, d);
        }
        section.blocks[size_t(b)] = {cx, cy, cz, radius};
    }
}

void initSeatTexcoords(CCrowdSection& section, paSeatTexcoords stream)
{
    const uint16_t u0 = floatToHalf(510.0f), u1 = floatToHalf(511.0f);
    const uint16_t v0 = floatToHalf(0.0f), v1 = floatToHalf(1.0f);
    const uint16_t corner[8] = {u0, v0, u1, v0, u1, v1, u0, v1};
    // Each group of four vertices gets one quad's corners as (u, v) pairs; a trailing group of
    // fewer than four is left as it was.
    for (int32_t e = 0; e + 4 <= stream.elementCount; e += 4)
        std::memcpy(stream.halves + e * 2, corner, sizeof corner);
    section.texcoords.push_back(stream);
    // The flag has to be raised here: with the fraction at 1, a following applyAttendance of 100
    // sees no change and would not raise it.
    section.dirty = true;
    section.fraction = 1.0f;
}

int32_t applyAttendance(const std::vector<CCrowdSection*>& sections, int32_t percentage)
{
    const float fraction = float(std::clamp(percentage, 0, 100)) * 0.01f;
    int32_t heads = 0;
    for (CCrowdSection* section : sections) {
        if (std::fabs(fraction - section->fraction) > 0.001f) {
            section->fraction = fraction;
            section->dirty = true;
        }
        // Truncated per section, so the total can fall short of the overall share: two sections of
        // 33 seats at 50 percent count 16 + 16 = 32.
        heads += int32_t(float(section->seatCount) * fraction);
    }
    return heads;
}

int32_t seatThreshold(float fraction, float height)
{
    // Amounts to 1000 * fraction + 30 * (10 - height) * (1 - fraction). At fraction 0.5 a seat at
    // height 0 gets 650, at height 10 it gets 500 and at height 20 it gets 350. The difference is
    // taken in 64 bits because two saturated int32 values can overflow when subtracted.
    const int64_t threshold = int64_t(truncSaturated(1000.0f * fraction)) -
                              truncSaturated((10.0f - height) * ((1.0f - fraction) * 300.0f) * -0.1f);
    return int32_t(std::clamp<int64_t>(threshold, INT32_MIN, INT32_MAX));
}

void refreshSeatTexcoords(CCrowdSection& section, Random& random)
{
    uint16_t left[8], right[8];
    for (int k = 0; k < 8; ++k) {
        // Column k spans u from 70k to 70k + 1, for example 140 to 141 for k = 2.
        left[k] = floatToHalf(float(70 * k));
        right[k] = floatToHalf(float(70 * k + 1));
    }
    const uint16_t v0 = floatToHalf(0.0f), v1 = floatToHalf(1.0f);
    for (const paSeatTexcoords& stream : section.texcoords) {
        const int32_t n = stream.elementCount / 4;
        // Two draws per stream seed its hash, so streams of one section get different occupancy
        // patterns, while an equally seeded generator repeats them.
        const int32_t e = random.nextIntBelow(0x7fffffff);
        const int32_t f = random.nextIntBelow(0x7fffffff);
        const uint64_t m = uint64_t(int64_t(e)) ^ 0x14057B7EF767814Full;
        const uint64_t a = uint64_t(int64_t(f)) ^ 0x5851F42D4C957F2Dull;
        for (int32_t i = 0; i < n; ++i) {
            // The mask keeps 31 bits, so the value is non-negative before the modulo and h lies in
            // 0..999.
            const int32_t h = int32_t(((uint64_t(i) * m + a) >> 2) & 0x7fffffffu) % 1000;
            // Groups past the seats the index data names have no height of their own.
            const float height = i < section.seatCount ? section.positions[size_t(i)].y : 0.0f;
            // Occupied quads draw one of the columns 0 to 6, the rest take column 7. A draw
            // happens only for occupied quads, so a change of attendance also shifts the columns
            // of later ones.
            const int32_t k = h <= seatThreshold(section.fraction, height) ? random.nextIntBelow(7) : 7;
            const uint16_t quad[8] = {left[k], v0, right[k], v0, right[k], v1, left[k], v1};
            std::memcpy(stream.halves + i * 8, quad, sizeof quad);
        }
        if (stream.block)
            stream.block->markDirty(true, false);
    }
    section.dirty = false;
}

int32_t flagStep(int32_t totalSeats)
{
    if (totalSeats <= 0)
        return 0;
    // Aims at about 80 flags but never stands them closer than every 10 seats: 8000 seats give a
    // step of 100, 500 seats give 10.
    const int32_t step = totalSeats / 80;
    return step <= 10 ? 10 : step;
}
