#pragma once
// The wear of the pitch surface: a grid of 20 columns across by 60 rows
// along the pitch rectangle, raised where the ball lands and the bowlers run
// through. The ball's physics reads it at a bounce, the pitch-wear renderer
// reads and raises it cell by cell, and the match state saves it. Its image
// is part of the match state's, which a peer may send: cells are found by
// range tests before any conversion, so no point (not even NaN) reaches an
// undefined conversion or a cell outside the grid.
#include "engine/core/math/paVector.h"
#include "engine/core/serial/paSaveSchema.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "game/rules/pitch/CPitchCracks.h"

#include <cstdint>
#include <type_traits>

class CDataBuffer;
class paKeyedBlob;

struct CPitchDecayState : public paSchemaRecord<CPitchDecayState> {
    static constexpr int32_t kColumns = 20;
    static constexpr int32_t kRows = 60;
    static constexpr int32_t kCells = kColumns * kRows;

    CPitchDecayState();

    // Half extents of the grid; false (nothing changed) when either is zero
    // or not finite. A negative extent gives the same rectangle.
    bool resize(const vec2& halfExtents);
    void fill(float value);
    // Cell i = byte i of the data; false (nothing changed) below 1,200 bytes.
    bool fillFromBytes(const uint8_t* bytes, uint32_t size);
    void copyFrom(const CPitchDecayState& other) { *this = other; }
    // Adds amount to the cell holding the point; false outside the grid.
    bool impact(const vec2& point, float amount);
    // The same, reporting the cell's value before and after.
    bool impact(const vec2& point, float amount, float* before, float* after);
    bool isContained(const vec2& point) const;
    // The cell holding the point; false outside the grid.
    bool getValue(const vec2& point, float* value) const;
    // The value of the nearest cell (points outside read the edge).
    float getClampedValue(const vec2& point) const;
    // The mean over the block of cells between the corners' cells, each
    // cell counted at most cap.
    float getAverageDecay(const vec2& cornerA, const vec2& cornerB, float cap) const;
    vec2 gridSize() const { return vec2(halfWidth, halfLength); }

    // The cell (column, row) holding the point; false outside.
    bool cellOf(const vec2& point, int32_t* column, int32_t* row) const;
    vec2 cellSize() const { return vec2(cellSizeX, cellSizeZ); }
    vec2 cellCentre(int32_t column, int32_t row) const;
    // Direct access for the renderer: column 0-19, row 0-59.
    float& cell(int32_t column, int32_t row) { return grid[row * kColumns + column]; }
    float cell(int32_t column, int32_t row) const { return grid[row * kColumns + column]; }

    // The bounds are finite with positive extent and the cell sizes and
    // their inverses are what the bounds give.
    bool isSound() const;

    // "grid" 4,832 (the cells, bounds, cell sizes and inverses),
    // "gridSize" 8 (the half extents).
    static std::span<const paSchemaField> schemaFields();
    // A read fails, with the state unchanged, when a field lies outside the
    // buffer or the stored bounds are not finite with positive extent. The
    // cell sizes are recomputed from the bounds, not taken from the record.
    bool acceptRead();

    float grid[kCells];
    float minX, minZ, maxX, maxZ;
    float cellSizeX, cellSizeZ;
    float invCellSizeX, invCellSizeZ;
    float halfWidth, halfLength;

private:
    void computeCellSizes();
    // The column or row of a coordinate already scaled to cells: its
    // truncation when that lies in 0..limit-1, else -1.
    static int32_t truncatedIndex(float scaled, int32_t limit);
    static int32_t clampedIndex(float scaled, int32_t limit);
};
static_assert(sizeof(CPitchDecayState) == 4840 && std::is_trivially_copyable_v<CPitchDecayState>,
              "the decay state is 4,840 bytes of the match state's image");

// What is shown and used now (applied) and what comes next, for the decay
// grid and the crack alphas.
struct CPitchEntity {
    CPitchDecayState appliedDecayState;
    CPitchDecayState nextDecayState;
    CPitchCracksState appliedCrackState;
    CPitchCracksState nextCrackState;

    // The next states become the applied ones (the crack state through its
    // copyFrom, which counts one change of the applied state).
    void onWipe();
};

PA_LUA_CLASS(CPitchDecayState, g_CPitchDecayStateClassInfo);
PA_LUA_CLASS(CPitchEntity, g_CPitchEntityClassInfo);
extern int32_t g_CPitchDecayStateRegistration;
// "CPitchDecayState" and "CPitchEntity" (constructible). A resize to a zero
// or non-finite extent and a blob of fewer than 1,200 bytes are Lua errors.
void luaRegisterCPitchDecayState(paLuaTableScope& scope);
