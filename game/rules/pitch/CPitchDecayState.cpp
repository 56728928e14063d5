/*
 * Keeps a grid of wear values over a rectangle of ground and answers lookups by point, where a
 * vec2's y runs along the z axis. Resizing sets the bounds and derives the cell sizes; lookups
 * then turn a point into a column and a row with the stored inverses. Strict lookups refuse points
 * off the grid, while clamped ones use the nearest edge cell. A loaded state has its cell sizes
 * worked out again from its bounds before it is accepted. The pitch entity pairs an applied and a
 * next state for both decay and cracks, and a wipe copies next over applied.
 */
#include "game/rules/pitch/CPitchDecayState.h"

#include "engine/asset/CBlobAsset.h"
#include "engine/core/serial/CDataBuffer.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/core/serial/paSaveSchema.h"

#include <cmath>
#include <cstddef>
#include <cstring>

CPitchDecayState::CPitchDecayState()
{
    // Clearing the raw bytes requires the class to stay free of members with their own
    // construction. The resize has to follow, since with zero inverses every finite point would
    // land in cell 0.
    memset(static_cast<void*>(this), 0, sizeof *this);
    resize(vec2(2.83f, 14.06f));
}

void CPitchDecayState::computeCellSizes()
{
    // The factors are 1/20 and 1/60 and have to agree with kColumns and kRows. With the default
    // half extents a cell is 5.66 / 20 = 0.283 wide and 28.12 / 60, about 0.469, long.
    cellSizeX = (maxX - minX) * 0.05f;
    cellSizeZ = (maxZ - minZ) * 0.016666668f;
    invCellSizeX = 1.0f / cellSizeX;
    invCellSizeZ = 1.0f / cellSizeZ;
}

bool CPitchDecayState::resize(const vec2& halfExtents)
{
    const float x = halfExtents.x, z = halfExtents.y;
    // A zero extent would make cells of no size, whose inverses the lookups
    // multiply by.
    if (!std::isfinite(x) || !std::isfinite(z) || x == 0.0f || z == 0.0f)
        return false;
    // The half extents keep the sign they were given, while the bounds are put in order: -3 gives
    // a minimum of -3 and a maximum of 3. The grid values stay in their cells, which now cover
    // different ground.
    halfWidth = x;
    halfLength = z;
    minX = x < -x ? x : -x;
    maxX = x < -x ? -x : x;
    minZ = z < -z ? z : -z;
    maxZ = z < -z ? -z : z;
    computeCellSizes();
    return true;
}

void CPitchDecayState::fill(float value)
{
    for (float& c : grid)
        c = value;
}

bool CPitchDecayState::fillFromBytes(const uint8_t* bytes, uint32_t size)
{
    // The size is checked before anything is written, so a short buffer leaves the grid unchanged.
    // Bytes beyond the grid are ignored.
    if (!bytes || size < uint32_t(kCells))
        return false;
    for (int32_t i = 0; i < kCells; ++i)
        grid[i] = float(bytes[i]);
    return true;
}

// The range is tested before the cast, because converting a float that does not fit an integer is
// undefined. A value that is not a number fails the test and gives -1.
int32_t CPitchDecayState::truncatedIndex(float scaled, int32_t limit)
{
    // Truncation towards zero puts (-1, 0) into the first cell.
    if (!(scaled > -1.0f && scaled < float(limit)))
        return -1;
    return int32_t(scaled);
}

int32_t CPitchDecayState::clampedIndex(float scaled, int32_t limit)
{
    // A value that is not a number also ends up in the first cell, so the result is always a valid
    // index.
    if (!(scaled > 0.0f))
        return 0;
    if (!(scaled < float(limit)))
        return limit - 1;
    return int32_t(scaled);
}

bool CPitchDecayState::cellOf(const vec2& point, int32_t* column, int32_t* row) const
{
    const int32_t c = truncatedIndex((point.x - minX) * invCellSizeX, kColumns);
    const int32_t r = truncatedIndex((point.y - minZ) * invCellSizeZ, kRows);
    // Both outputs are written together or not at all.
    if (c < 0 || r < 0)
        return false;
    *column = c;
    *row = r;
    return true;
}

vec2 CPitchDecayState::cellCentre(int32_t column, int32_t row) const
{
    // The half step leads to the middle of the cell: with the default size, column 0 has its
    // centre at x = -2.83 + 0.1415 = -2.6885.
    return vec2(minX + (float(column) + 0.5f) * cellSizeX, minZ + (float(row) + 0.5f) * cellSizeZ);
}

bool CPitchDecayState::impact(const vec2& point, float amount)
{
    float before, after;
    return impact(point, amount, &before, &after);
}

bool CPitchDecayState::impact(const vec2& point, float amount, float* before, float* after)
{
    int32_t c, r;
    if (!cellOf(point, &c, &r))
        return false;
    float& value = cell(c, r);
    *before = value;
    // The amount is added without limits, and a negative one lowers the value. Off the grid,
    // before and after are not written.
    value += amount;
    *after = value;
    return true;
}

bool CPitchDecayState::isContained(const vec2& point) const
{
    // This tests the bounds, not the cells, so it can differ from cellOf: a point half a cell
    // below the minimum is outside here but still falls in the first cell.
    return minX <= point.x && point.x <= maxX && minZ <= point.y && point.y <= maxZ;
}

bool CPitchDecayState::getValue(const vec2& point, float* value) const
{
    int32_t c, r;
    if (!cellOf(point, &c, &r))
        return false;
    *value = cell(c, r);
    return true;
}

float CPitchDecayState::getClampedValue(const vec2& point) const
{
    return cell(clampedIndex((point.x - minX) * invCellSizeX, kColumns),
                clampedIndex((point.y - minZ) * invCellSizeZ, kRows));
}

float CPitchDecayState::getAverageDecay(const vec2& cornerA, const vec2& cornerB, float cap) const
{
    int32_t c0 = clampedIndex((cornerA.x - minX) * invCellSizeX, kColumns);
    int32_t r0 = clampedIndex((cornerA.y - minZ) * invCellSizeZ, kRows);
    int32_t c1 = clampedIndex((cornerB.x - minX) * invCellSizeX, kColumns);
    int32_t r1 = clampedIndex((cornerB.y - minZ) * invCellSizeZ, kRows);
    // The corners may come in either order, so each axis is sorted for the loops below.
    if (c1 < c0) {
        const int32_t t = c0;
        c0 = c1;
        c1 = t;
    }
    if (r1 < r0) {
        const int32_t t = r0;
        r0 = r1;
        r1 = t;
    }
    float sum = 0.0f;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
            const float v = cell(c, r);
            // The cap applies to each cell before averaging: 10 and 300 with a cap of 100 give 55,
            // not 100.
            sum += v < cap ? v : cap;
        }
    // Both ends are included and the indices are clamped, so at least one cell is counted and the
    // divisor is never zero.
    return sum / float((c1 - c0 + 1) * (r1 - r0 + 1));
}

bool CPitchDecayState::isSound() const
{
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minZ) || !std::isfinite(maxZ) ||
        !(maxX > minX) || !(maxZ > minZ))
        return false;
    // The sizes are recomputed on a copy, which keeps this check const. Exact comparison works
    // because the stored values come from the same arithmetic.
    CPitchDecayState expected = *this;
    expected.computeCellSizes();
    // Finite bounds can still be too far apart or too close: a width that overflows gives an
    // inverse of 0, and a tiny one can give an infinite inverse.
    return std::isfinite(expected.invCellSizeX) && std::isfinite(expected.invCellSizeZ) &&
           expected.invCellSizeX != 0.0f && expected.invCellSizeZ != 0.0f && cellSizeX == expected.cellSizeX &&
           cellSizeZ == expected.cellSizeZ && invCellSizeX == expected.invCellSizeX &&
           invCellSizeZ == expected.invCellSizeZ;
}

// ---- The keyed save ----------------------------------------------------------

namespace {

// The field called grid takes in every byte ahead of halfWidth. Adding a member there changes the
// save format, which the assert catches; swapping two members of equal size it cannot see.
constexpr int32_t kGridFieldBytes = int32_t(offsetof(CPitchDecayState, halfWidth));
static_assert(kGridFieldBytes == 4832);

// ORDER: the save schema.
constexpr paSchemaField kPitchDecayStateFields[] = {
    paSchemaField{"grid", kGridFieldBytes, 0, paFieldCoding::Raw, kKeepWhenAbsent},
    paSchemaField{"gridSize", 8, uint32_t(offsetof(CPitchDecayState, halfWidth)), paFieldCoding::Raw,
                  kKeepWhenAbsent},
};

} // namespace

std::span<const paSchemaField> CPitchDecayState::schemaFields()
{
    return kPitchDecayStateFields;
}

bool CPitchDecayState::acceptRead()
{
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minZ) || !std::isfinite(maxZ) ||
        !(maxX > minX) || !(maxZ > minZ))
        return false;
    // The stored cell sizes are replaced, so a save only needs good bounds. The order matters: the
    // bounds are checked first, and isSound then judges the new inverses.
    computeCellSizes();
    return isSound();
}

void CPitchEntity::onWipe()
{
    appliedDecayState.copyFrom(nextDecayState);
    // This copy also advances the applied crack state's change index by one.
    appliedCrackState.copyFrom(nextCrackState);
}

// ---- Lua --------------------------------------------------------------------

paLuaClassInfo g_CPitchDecayStateClassInfo;
paLuaClassInfo g_CPitchEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPitchDecayState, g_CPitchDecayStateRegistration);

namespace {

void luaResize(CPitchDecayState& state, lua_State* L, const vec2& halfExtents)
{
    if (!state.resize(halfExtents))
        luaL_error(L, "resize: the half extents (%f, %f) must be finite and not zero", double(halfExtents.x),
                   double(halfExtents.y));
}

void luaFillFromBlob(CPitchDecayState& state, lua_State* L, CBlobAsset* asset)
{
    if (!state.fillFromBytes(static_cast<const uint8_t*>(asset->getBufferA()), asset->getSizeA()))
        luaErrorf(L, "fillFromBlob: the blob holds %u bytes; the grid needs %d", unsigned(asset->getSizeA()),
                  CPitchDecayState::kCells);
}

// Names one of the two impact overloads, as a bare member pointer would be ambiguous in the
// binding.
bool luaImpact(CPitchDecayState& state, const vec2& point, float amount) { return state.impact(point, amount); }

paLuaOptional<float> luaGetValue(const CPitchDecayState& state, const vec2& point)
{
    paLuaOptional<float> value;
    value.present = state.getValue(point, &value.value);
    return value;
}

} // namespace

void luaRegisterCPitchDecayState(paLuaTableScope& scope)
{
    using S = CPitchDecayState;
    using E = CPitchEntity;
    // The crack classes are registered first, since the entity below exposes two crack states.
    luaRunClassRegistration(scope, g_CPitchCracksRegistration);
    luaBeginClass<S>(scope, "CPitchDecayState")
        .ownedConstructor<>()
        .method("resize", luaResize)
        .method("fill", &S::fill)
        .method("fillFromBlob", luaFillFromBlob)
        .method("copyFrom", &S::copyFrom)
        .method("impact", luaImpact)
        .method("isContained", &S::isContained)
        .method("getValue", luaGetValue)
        .method("getAverageDecay", &S::getAverageDecay)
        .property("gridSize", &S::gridSize);
    luaBeginClass<E>(scope, "CPitchEntity")
        .ownedConstructor<>()
        .view<&E::appliedDecayState>("appliedDecayState")
        .view<&E::nextDecayState>("nextDecayState")
        .view<&E::appliedCrackState>("appliedCrackState")
        .view<&E::nextCrackState>("nextCrackState")
        .method("onWipe", &E::onWipe);
}
