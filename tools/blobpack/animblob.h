#pragma once
// A writer of animation blobs for test fixtures, benchmarks and the game's
// data: animation units and motion sets laid out as the engine reads them
// (engine/animation/CAnimUnits.h, engine/animation/CMotionSet.h). Names are
// hashed as the engine hashes them (FNV-1a of the lower-cased name).
#include <cstdint>
#include <string>
#include <vector>

namespace animblob {

struct UnitEntry {
    std::string clip;
    int16_t keyValue = 0;
    int8_t tagA = 0;
    int8_t tagB = 0;
    uint8_t speed = 0;       // speed = value x 12 / 255
    int16_t motionIndex = -1; // -1 none; variantMember(m) in a variant group
    float value = 0.0f;
};

// The motion field of a variant group's entry naming unit `member`.
inline int16_t variantMember(int32_t member) { return int16_t(-(member + 2)); }

struct Unit {
    std::string name;
    std::vector<UnitEntry> entries;
};

struct Motion {
    std::string clip;
    float endMovementX = 0.0f;
    float endMovementZ = 0.0f;
    uint16_t entrySpeed = 0; // value / 65535 x 16
    float outVelocityX = 0.0f;
    float outVelocityZ = 0.0f;
    uint16_t endFacing = 32767; // value / 65535 x 2 pi - pi
    uint8_t frames = 30;
    uint8_t flags = 0;
};

// The units blob: header, name hashes, unit offsets, unit records and their
// names, then the clip-name table (every distinct entry clip), whose offset
// is the fetch size.
std::vector<uint8_t> writeUnits(const std::vector<Unit>& units);

// The motion-set blob: header, records, name hashes; the fetch size is the
// whole blob.
std::vector<uint8_t> writeMotionSet(const std::vector<Motion>& motions);

} // namespace animblob
