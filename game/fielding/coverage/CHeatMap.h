#pragma once
// The fielders' heat map as a job reads it: a 32-byte header, then 8-bit
// cells (0 cold, 255 hot), the base level row by row and behind it the
// minimum and maximum pyramids of `levels` halved levels each. One
// contiguous record with no pointers, so a CSidePair of two maps travels to
// a job as one buffer. This is the least form the bowler heat map needs:
// layout, construction in place, the header check and the line integral of
// the base level. The influence jobs and the script class grow it here.
#include "engine/core/math/paVector.h"

#include <cstdint>

class alignas(16) CHeatMap {
public:
    static constexpr int32_t kHeaderSize = 32;
    static constexpr float kCellSize = 4.0f; // world units per base cell
    static constexpr int32_t kMaxSide = 4096;
    static constexpr int32_t kMaxLevels = 12;

    // (32 + cells + 15) rounded down to 16; -1 for dimensions outside 1 to
    // kMaxSide or levels outside 0 to kMaxLevels.
    static int32_t fetchSize(int32_t width, int32_t height, int32_t levels);
    // Writes the header (update time 0) and fills every cell with 127;
    // memory holds fetchSize bytes.
    static CHeatMap* constructInPlace(void* memory, int32_t width, int32_t height, int32_t levels);
    // Whether `size` bytes at data hold a map whose header names that size.
    static bool isValid(const void* data, int32_t size);

    uint8_t* cells() { return reinterpret_cast<uint8_t*>(this) + kHeaderSize; }
    const uint8_t* cells() const { return reinterpret_cast<const uint8_t*>(this) + kHeaderSize; }
    // Base cell (column, row); the caller keeps them in range.
    uint8_t& cell(int32_t column, int32_t row) { return cells()[column + row * width]; }

    // The integral of the base level along the ground segment (x, z): the
    // length inside each cell times the cell's byte value, summed. Cell
    // (m, n) covers [(m - w/2) 4, (m - w/2 + 1) 4) across and the same with
    // n along (half the width serves both axes); outside the grid is 0; a
    // segment along a grid line takes the mean of the cells beside it.
    // Allocates nothing; a segment that is not finite gives 0.
    float segmentIntegral(const vec2& from, const vec2& to) const;

    // The influence update's smoothing, on the base level alone. fade: every
    // cell becomes floor(253 x cell / 256). blur: a 5-tap pass along rows
    // into scratch (taps clamped to the row at its ends), then down columns
    // back into the map for rows 4 up to the last four, which keep their
    // values; scratch has this map's dimensions. Any width and height.
    static void fade(CHeatMap* map);
    static void blur(CHeatMap* map, CHeatMap* scratch);
    // The base cell under the world point (x, z), clamped to the grid,
    // becomes trunc(clamp(value x 0.5 + 0.5, 0, 1) x 255).
    static void setHeatAtWorld(CHeatMap* map, const vec2& point, float value);
    // Rebuilds the minimum and maximum levels from the base level.
    static void generateMinMaxMap(CHeatMap* map);
    // Where level k (1 to levels) of the minimum chain starts among the
    // cells; the maximum chain's level k lies chainSize() further on.
    int64_t minimumLevelOffset(int32_t k) const;
    int64_t chainSize() const;

private:
    // The base cell's value, 0 outside the grid; on an edge, the mean of
    // the cells that share it.
    float valueAt(int64_t column, int64_t row) const;
    float edgeValue(int64_t column, int64_t row, bool onColumnEdge, bool onRowEdge) const;

public:
    int64_t updateTime;
    int32_t width;
    int32_t height;
    int32_t levels;
    int32_t reserved[3];
};
static_assert(sizeof(CHeatMap) == CHeatMap::kHeaderSize, "the heat map header is 32 bytes");
