/*
 * Turns wear on the pitch into sprites for the map. Each grid cell holds an amount of wear, and
 * steps() converts it to whole multiples of the configured threshold; the wear methods compare two
 * such counts and append sprites for the difference. addWear stamps one sprite per step at the
 * given point, while applyDelta and regenerate go through stampCell, which packs several steps
 * into a sprite and scatters it over the cell. A rebuild can span several calls, with the caller's
 * cursor holding its place between them.
 */
#include "game/replay/wear/CDegradationGrid.h"

#include "engine/core/math/paElementary.h"
#include "game/replay/wear/CDegradationTileConfig.h"

#include <algorithm>

namespace {

constexpr float kTwoPi = 6.2831855f;
// The atlas is three cells a side; a third as single precision rounds it.
constexpr float kThird = 0.33333334f;

} // namespace

// With minX -40 and scaleX 1/80, x 0 and size 1 cover U from 39/80 to 41/80. Variant 5 is column
// 2, row 1 of the atlas.
CDegradationSprite CDegradationSpriteParams::makeSprite(float x, float z, float dx, float dz, float size,
                                                        float strength, int32_t variant) const
{
    CDegradationSprite s;
    const float scale = strength < 1.0f ? strength : 1.0f;
    for (int32_t c = 0; c < 4; ++c)
        s.colour[c] = ratio[c] * scale;
    s.angle = paAtan2(dx, dz);
    s.targetU0 = scaleX * (x - size - minX);
    s.targetU1 = scaleX * (x + size - minX);
    s.targetV0 = scaleZ * (z - size - minZ);
    s.targetV1 = scaleZ * (z + size - minZ);
    const int32_t column = variant % 3, row = variant / 3;
    s.atlasU0 = float(column) * kThird;
    s.atlasU1 = float(column + 1) * kThird;
    s.atlasV0 = float(row) * kThird;
    s.atlasV1 = float(row + 1) * kThird;
    s.time = 0.0f;
    return s;
}

void CDegradationSpriteHistory::append(const CDegradationSprite& sprite)
{
    CDegradationSprite stamped = sprite;
    stamped.time = time;
    // While the ring fills, writeIndex equals count. The 128th append wraps it to 0, by then the
    // oldest slot, so later writes replace the oldest sprite.
    if (count < kCapacity)
        sprites[count++] = stamped;
    else
        sprites[writeIndex] = stamped;
    writeIndex = (writeIndex + 1) % kCapacity;
}

float CDegradationSpriteHistory::age() const
{
    if (count == 0)
        return 0.0f;
    // The clock can be set back between appends, so slot order says nothing about time and the
    // whole ring is searched.
    float oldest = sprites[0].time;
    for (int32_t i = 1; i < count; ++i)
        oldest = std::min(oldest, sprites[i].time);
    return time - oldest;
}

CDegradationGrid::CDegradationGrid(const CDegradationTileConfig* tileConfig)
    : config(tileConfig), random(Random::fromClock())
{
}

int64_t CDegradationGrid::steps(float value) const
{
    const float threshold = config->footstepThreshold;
    // No threshold, no steps: its inverse would be infinite.
    if (!(threshold > 0.0f))
        return 0;
    const float scaled = value * (1.0f / threshold);
    if (!(scaled == scaled))
        return 0;
    // The limit keeps both the cast and the difference of two results inside int64_t. The cast
    // drops the fraction: with a threshold of 0.25, a value of 0.6 scales to 2.4 and counts as 2
    // steps.
    constexpr float kLimit = 1.0e18f;
    return int64_t(std::clamp(scaled, -kLimit, kLimit));
}

int32_t CDegradationGrid::addWear(CDegradationSpriteHistory& history, float x, float z, float amount,
                                  bool accelerated)
{
    const float factor = accelerated ? 5.0f : 1.0f;
    float before = 0.0f, after = 0.0f;
    if (!currentState.impact(vec2(x, z), factor * amount, &before, &after))
        return 0;
    // With a threshold of 0.25, wear rising from 0.2 to 0.6 goes from 0 steps to 2 and makes two
    // sprites.
    const int64_t crossed = steps(after) - steps(before);
    if (crossed <= 0)
        return 0;
    // More than a history-full would only overwrite itself (and a tiny
    // threshold would loop for ever).
    const int32_t n = int32_t(std::min<int64_t>(crossed, CDegradationSpriteHistory::kCapacity));
    const float strength = config->footstepIntensity * factor;
    for (int32_t i = 0; i < n; ++i) {
        const float angle = randomIn(0.0f, kTwoPi);
        spriteParams.setRatio(1.0f, 1.0f, 1.0f, 1.0f);
        const float size = randomIn(config->footstepDecayScalarMin, config->footstepDecayScalarMax);
        history.append(spriteParams.makeSprite(x, z, paSin(angle), paCos(angle), size, strength, 0));
    }
    return n;
}

bool CDegradationGrid::stampCell(CDegradationSpriteHistory& history, CDegradationCursor& cursor, int32_t& budget)
{
    const vec2 size = currentState.cellSize();
    const vec2 centre = currentState.cellCentre(cursor.column, cursor.row);
    while (cursor.remaining > 0) {
        // Tested before any steps are taken, so a spent budget leaves the remainder intact for the
        // cursor. With budget to spare, 25 steps become sprites of 10, 10 and 5.
        if (budget-- == 0)
            return false;
        const int32_t k = std::min(cursor.remaining, kStepsPerSprite);
        cursor.remaining -= k;
        // A stored seed repeats the same sprites only while the draws keep this order.
        const float angle = randomIn(0.0f, kTwoPi);
        const float dx = randomIn(-size.x * 0.5f, size.x * 0.5f);
        const float dz = randomIn(-size.y * 0.5f, size.y * 0.5f);
        const float half = randomIn(config->footstepDecayScalarMin, config->footstepDecayScalarMax);
        const CDegradationSprite sprite = spriteParams.makeSprite(
            centre.x + dx, centre.y + dz, paSin(angle), paCos(angle), half, float(k) * config->footstepIntensity, 0);
        // Only the first sprite after a boundary change carries the ratio
        // copied with it.
        spriteParams.setRatio(1.0f, 1.0f, 1.0f, 1.0f);
        history.append(sprite);
        ++cursor.made;
    }
    cursor.remaining = 0;
    return true;
}

int32_t CDegradationGrid::applyDelta(CDegradationSpriteHistory& history, const CPitchDecayState& target)
{
    int32_t made = 0;
    for (int32_t row = 0; row < CPitchDecayState::kRows; ++row) {
        for (int32_t column = 0; column < CPitchDecayState::kColumns; ++column) {
            const float wanted = target.cell(column, row);
            float& current = currentState.cell(column, row);
            if (!(wanted > current))
                continue;
            const int64_t n = steps(wanted) - steps(current);
            if (n <= 0)
                continue;
            // Stored before stamping, so a cell cut short by its budget counts as done and the
            // next call gets past it. A rise that crosses no threshold is not stored.
            current = wanted;
            CDegradationCursor cell;
            cell.column = column;
            cell.row = row;
            cell.remaining = int32_t(std::min<int64_t>(n, INT32_MAX));
            int32_t budget = CDegradationSpriteHistory::kCapacity;
            const bool done = stampCell(history, cell, budget);
            made += cell.made;
            if (!done)
                return made;
        }
    }
    return made;
}

bool CDegradationGrid::regenerate(CDegradationSpriteHistory& history, CDegradationCursor& cursor)
{
    history.reset();
    cursor.made = 0;
    int32_t budget = CDegradationSpriteHistory::kCapacity;
    int32_t column = cursor.column, row = cursor.row;
    // A true return leaves steps in the cursor's cell, so that cell is finished first and the scan
    // goes on from the one after it.
    if (cursor.remaining > 0) {
        if (!stampCell(history, cursor, budget))
            return true;
        if (++column == CPitchDecayState::kColumns) {
            column = 0;
            ++row;
        }
    }
    for (; row < CPitchDecayState::kRows; ++row, column = 0) {
        for (; column < CPitchDecayState::kColumns; ++column) {
            const int64_t n = steps(currentState.cell(column, row)) - steps(initialState.cell(column, row));
            if (n <= 0)
                continue;
            cursor.column = column;
            cursor.row = row;
            cursor.remaining = int32_t(std::min<int64_t>(n, kMaxRebuildSteps));
            if (!stampCell(history, cursor, budget))
                return true;
        }
    }
    // The cursor still names the last cell stamped, not the end of the grid, so another rebuild
    // needs a fresh cursor.
    return false;
}
