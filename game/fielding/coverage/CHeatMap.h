#pragma once
// The fielders' heat map as a job reads it: a 32-byte header, then 8-bit
// cells (0 cold, 255 hot), the base level row by row and behind it the
// minimum and maximum pyramids of `levels` halved levels each. One
// contiguous record with no pointers, so a CSidePair of two maps travels to
// a job as one buffer; scripts hold one as a CHeatMap of its fetch size.
//
// Three coordinate conventions, each fixed per operation: centred cells
// (the script methods: column x + width/2, row y + height/2), world ground
// points (the jobs: 4 units a cell, the grid centred on the pitch) and the
// line walk's squares (level k's cell (m, n) covers side 4 x 2^k from
// ((m - hw) s, (n - hw) s), hw half the width halved k times).
//
// The coverage folder: this map (one fetch record: base level and min/max
// pyramids; fade, blur, blot and the world stamp; lineHeat, the one line
// integral, over the levels as a quadtree, and searchBestDirection; its
// script class, with the file read and save through the engine's "file"
// (paBallServices.h); the drawing into textures is game_ui's
// (paHeatMapTextures.h): the simulation keeps the numbers);
// paShotCoverage (the bowler's shot-sector score over lineHeat); in detail/
// the tactics' field set-ups (paTacticsFieldSetups, CFielderPositionInfo).
#include "engine/core/math/paVector.h"
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class paFileSystem;

class alignas(16) CHeatMap {
public:
    static constexpr int32_t kHeaderSize = 32;
    static constexpr float kCellSize = 4.0f; // world units per base cell
    static constexpr int32_t kMaxSide = 4096;
    static constexpr int32_t kMaxLevels = 12;

    // (32 + cells + 15) rounded down to 16; -1 for dimensions outside 1 to
    // kMaxSide or levels outside 0 to kMaxLevels. A job's inputs hold at most
    // 32 blocks of 16 KB: beside the influence job's other inputs a side pair
    // of maps may take 26, about 208 KB a map (256 x 256 with any levels;
    // not 512 x 512, whose input the job refuses, so its push fails).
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

    // The heat met along the world segment: from the top level down, the
    // cells whose square the segment crosses (or holds an end of) are split
    // into their four children; a base cell adds its byte value times the
    // length between the two crossings, or, with one crossing, times that
    // crossing's distance to the nearer end. So a segment along a grid line
    // counts the cells on both sides in full, and one ending on a cell edge
    // adds nothing for the cells that edge bounds. Allocates nothing; a
    // segment that is not finite gives 0.
    static float lineHeat(const CHeatMap& map, const vec2& from, const vec2& to);
    static constexpr int32_t kDirections = 12;
    // The coolest of 12 directions from low towards high (by a twelfth of
    // the signed angle between them; high itself is not tried), judged by
    // lineHeat from origin + d near to origin + d far; the first of equal
    // heats wins.
    static vec2 searchBestDirection(const CHeatMap& map, const vec2& origin, const vec2& lowDirection,
                                    const vec2& highDirection, float nearDistance, float farDistance);

    // The script methods' operations. Centred cell coordinates.
    // Bilinear heat 0..1 of the base level; 0 when either coordinate is no
    // number.
    float heatAt(const vec2& point) const;
    // The clamped base cell becomes trunc(clamp(value, 0, 1) x 255).
    void setHeatAt(int32_t x, int32_t y, float value);
    // Raises the heat in a disc, over whole blocks of 16 cells per row (cut
    // at the row's end): weight w = trunc(clamp(strength (1 - d/r)^3) 256),
    // cell = min(255, (255 w mod 2^16 >> 8) + ((255 - w) cell mod 2^16 >> 8)),
    // so the blocks' cells outside the disc lose 1.
    void blot(const vec2& centre, float strength, float radius);
    // Every cell of every level becomes the byte.
    void fill(uint8_t value);
    // The base level turned by 180 degrees.
    void flip();
    // A test pattern: triangle waves across the base level, and with
    // alsoLevels a chequerboard of 255, 127 and 0 on every reduced level.
    void debugChequerMap(bool alsoLevels);

    // The heat-map file: width x height bytes, 255 minus each base cell.
    // A read that gets fewer bytes leaves the map as it was; false for a
    // file that does not open or is short. A save tries the open twice and
    // is false when neither opens or the write is short.
    bool readFile(paFileSystem& files, const char* name);
    bool saveFile(paFileSystem& files, const char* name) const;
    // Reads the base level from width x height bytes of file image.
    void setFromFileBytes(const uint8_t* bytes);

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

    int64_t updateTime;
    int32_t width;
    int32_t height;
    int32_t levels;
    int32_t reserved[3];
};
static_assert(sizeof(CHeatMap) == CHeatMap::kHeaderSize, "the heat map header is 32 bytes");

PA_LUA_CLASS(CHeatMap, g_CHeatMapClassInfo);
extern int32_t g_CHeatMapRegistration;
// "CHeatMap"(width, height, levels), an instance of the map's fetch size
// (sizes fetchSize refuses are a Lua error), with the script methods and the
// file read and save through the engine's "file".
void luaRegisterCHeatMap(paLuaTableScope& scope);
// A script's map: its header states its size, which a kernel that took the
// map as an output may have written, so each use checks it against the
// instance's room (a Lua error when it does not fit).
CHeatMap& heatMapChecked(lua_State* L, const CHeatMap& map);
// The byte a heat value in [0, 1] is kept as (clamped).
uint8_t heatMapByte(float value);
