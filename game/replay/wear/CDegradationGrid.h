#pragma once
// The pitch wear map's bookkeeping: the sprites it stamps, the ring of the
// most recent ones a replay redraws, and the wear grids that decide where
// and how many. Wear is counted per cell of the pitch's decay grid; a cell
// makes one sprite each time its wear crosses a whole multiple of the
// configured threshold, so the map darkens in steps that follow the grid.
// A second grid, the state the map started from, lets the whole map be
// rebuilt from the difference, one history-full of sprites per call,
// resuming where the previous call stopped.
//
// The random draws come from the grid's own generator, seeded from the
// clock at construction (tests store a seed in `random`).
#include "engine/core/math/random/paRandom.h"
#include "game/rules/pitch/CPitchDecayState.h"

#include <cstdint>

struct CDegradationTileConfig;

// One stamp: its square on the map (0 to 1 across the covered rectangle),
// its cell of the 3 x 3 stamp atlas, colour, rotation about the square's
// centre and the wear clock's time when it was appended.
struct CDegradationSprite {
    float targetU0, targetU1, targetV0, targetV1;
    float atlasU0, atlasU1, atlasV0, atlasV1;
    float colour[4];
    float angle;
    float time;
};

// The ground rectangle the map covers and the colour made sprites carry.
struct CDegradationSpriteParams {
    float minX = 0.0f, minZ = 0.0f, maxX = 0.0f, maxZ = 0.0f;
    float scaleX = 0.0f, scaleZ = 0.0f;
    float ratio[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    // A sprite of half-size `size` around (x, z), turned to face the
    // direction, coloured ratio x min(strength, 1), with atlas cell variant
    // (0 to 8, row-major); its time is the history's business.
    CDegradationSprite makeSprite(float x, float z, float dx, float dz, float size, float strength,
                                  int32_t variant) const;
    void setRatio(float r, float g, float b, float a)
    {
        ratio[0] = r;
        ratio[1] = g;
        ratio[2] = b;
        ratio[3] = a;
    }
};

// The most recent sprites, oldest overwritten first once full.
class CDegradationSpriteHistory {
public:
    static constexpr int32_t kCapacity = 128;

    // Stamps the sprite with `time` and stores it.
    void append(const CDegradationSprite& sprite);
    void reset()
    {
        count = 0;
        writeIndex = 0;
    }
    const CDegradationSprite& at(int32_t slot) const { return sprites[slot]; }
    // The history's time minus the oldest stored sprite's; 0 when empty.
    float age() const;

    int32_t count = 0;
    int32_t writeIndex = 0;
    // Stamped onto every appended sprite.
    float time = 0.0f;

private:
    CDegradationSprite sprites[kCapacity] = {};
};

// Where a rebuild of the map stands.
struct CDegradationCursor {
    int32_t column = 0, row = 0;
    // Wear steps still to stamp in the cell at (column, row).
    int32_t remaining = 0;
    // Sprites made by the last rebuild call.
    int32_t made = 0;
    // Batches drawn since the rebuild began.
    int32_t batches = 0;
};

class CDegradationGrid {
public:
    // One sprite carries at most this many wear steps of a rebuilt cell.
    static constexpr int32_t kStepsPerSprite = 10;
    // A rebuilt cell's difference is capped at this many steps.
    static constexpr int32_t kMaxRebuildSteps = 1000;

    explicit CDegradationGrid(const CDegradationTileConfig* tileConfig);

    // Wear at a point of the current grid (five times the amount when
    // accelerated); returns the sprites made, one per threshold crossed, at
    // most a history-full. Points outside the grid change nothing.
    int32_t addWear(CDegradationSpriteHistory& history, float x, float z, float amount, bool accelerated);
    // Raises each cell of the current grid that lies below the target's to
    // the target, stamping its new steps with a history-full of budget; a
    // cell that exhausts its budget ends the pass (its remaining steps are
    // dropped, later cells wait for the next call). Returns the sprites made.
    int32_t applyDelta(CDegradationSpriteHistory& history, const CPitchDecayState& target);
    // One history-full of the sprites that rebuild the current grid's wear
    // above the initial grid, from the cursor on; true while cells remain.
    bool regenerate(CDegradationSpriteHistory& history, CDegradationCursor& cursor);

    // The whole wear steps a value stands for; 0 when the threshold makes
    // no sprites.
    int64_t steps(float value) const;

    CPitchDecayState initialState;
    CPitchDecayState currentState;
    CDegradationSpriteParams spriteParams;
    const CDegradationTileConfig* config; // lifetime: the tile's own member, which owns this grid
    Random random;

private:
    // Stamps cursor.remaining steps of the cursor's cell with the budget;
    // false when the budget ran out first (remaining keeps the rest).
    bool stampCell(CDegradationSpriteHistory& history, CDegradationCursor& cursor, int32_t& budget);
    float randomIn(float low, float high) { return random.nextFloatInRange(low, high); }
};
