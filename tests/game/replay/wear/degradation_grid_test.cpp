// The pitch wear map's bookkeeping: sprites made from the covered
// rectangle, the ring of recent sprites, wear added at a point, a target
// grid applied cell by cell and the map rebuilt from the grids a
// history-full at a time.
#include "game/replay/wear/CDegradationGrid.h"
#include "game/replay/wear/CDegradationTileConfig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kThird = 0.33333334f;

// A grid over the default 2.83 x 14.06 pitch, mapping x in [-30, 30] and z
// in [-40, 40] onto the map, with sprites of half-size 0.1 to 0.2.
class DegradationGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        config.footstepDecayScalarMin = 0.1f;
        config.footstepDecayScalarMax = 0.2f;
        grid.random = Random(2026);
        grid.spriteParams = mapping(30.0f, 40.0f);
    }
    static CDegradationSpriteParams mapping(float halfWidth, float halfLength)
    {
        CDegradationSpriteParams p;
        p.minX = -halfWidth;
        p.minZ = -halfLength;
        p.maxX = halfWidth;
        p.maxZ = halfLength;
        p.scaleX = 1.0f / (2.0f * halfWidth);
        p.scaleZ = 1.0f / (2.0f * halfLength);
        return p;
    }
    std::vector<CDegradationSprite> stored() const
    {
        std::vector<CDegradationSprite> out;
        for (int32_t i = 0; i < history.count; ++i)
            out.push_back(history.at(i));
        return out;
    }
    // Sum of the strengths the history's sprites were made with (their red,
    // while the ratio is 1 and strengths are under 1 per intensity 0.01).
    float strengthSum() const
    {
        float sum = 0.0f;
        for (const CDegradationSprite& s : stored())
            sum += s.colour[0];
        return sum;
    }

    CDegradationTileConfig config;
    CDegradationGrid grid{&config};
    CDegradationSpriteHistory history;
};

TEST_F(DegradationGrid, SpriteCoversItsSquareOfTheMap)
{
    grid.spriteParams.setRatio(0.2f, 0.4f, 0.6f, 0.8f);
    const CDegradationSprite s = grid.spriteParams.makeSprite(0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 2.0f, 0);
    EXPECT_FLOAT_EQ(s.targetU0, 29.0f / 60.0f);
    EXPECT_FLOAT_EQ(s.targetU1, 31.0f / 60.0f);
    EXPECT_FLOAT_EQ(s.targetV0, 39.0f / 80.0f);
    EXPECT_FLOAT_EQ(s.targetV1, 41.0f / 80.0f);
    EXPECT_FLOAT_EQ(s.angle, float(M_PI / 2)) << "atan2(dx, dz): x is the first argument";
    const float expected[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    for (int c = 0; c < 4; ++c)
        EXPECT_EQ(s.colour[c], expected[c]) << "strength 2 saturates at ratio x 1, channel " << c;
    const CDegradationSprite half = grid.spriteParams.makeSprite(0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.5f, 0);
    EXPECT_FLOAT_EQ(half.colour[3], 0.4f);
    EXPECT_EQ(half.angle, 0.0f);
}

TEST_F(DegradationGrid, AtlasVariantsPickTheirCell)
{
    struct Case {
        int32_t variant;
        float u0, u1, v0, v1;
    } cases[] = {
        {0, 0.0f, kThird, 0.0f, kThird},
        {2, 2 * kThird, 1.0f, 0.0f, kThird},
        {4, kThird, 2 * kThird, kThird, 2 * kThird},
        {6, 0.0f, kThird, 2 * kThird, 1.0f},
        {8, 2 * kThird, 1.0f, 2 * kThird, 1.0f},
    };
    for (const Case& c : cases) {
        const CDegradationSprite s = grid.spriteParams.makeSprite(0, 0, 0, 1, 1, 1, c.variant);
        EXPECT_FLOAT_EQ(s.atlasU0, c.u0) << c.variant;
        EXPECT_FLOAT_EQ(s.atlasU1, c.u1) << c.variant;
        EXPECT_FLOAT_EQ(s.atlasV0, c.v0) << c.variant;
        EXPECT_FLOAT_EQ(s.atlasV1, c.v1) << c.variant;
    }
}

TEST_F(DegradationGrid, HistoryKeepsTheNewest128)
{
    EXPECT_EQ(history.age(), 0.0f) << "an empty history has no age";
    for (int i = 0; i < 130; ++i) {
        history.time = float(i);
        history.append(grid.spriteParams.makeSprite(float(i), 0, 0, 1, 1, 1, 0));
    }
    ASSERT_EQ(history.count, 128);
    EXPECT_EQ(history.writeIndex, 2);
    EXPECT_EQ(history.at(0).time, 128.0f) << "the oldest two were overwritten in place";
    EXPECT_EQ(history.at(1).time, 129.0f);
    EXPECT_EQ(history.at(2).time, 2.0f);
    history.time = 140.0f;
    EXPECT_EQ(history.age(), 138.0f) << "the history's time minus its oldest sprite's";
    history.reset();
    EXPECT_EQ(history.count, 0);
    EXPECT_EQ(history.writeIndex, 0);
}

TEST_F(DegradationGrid, WearMakesOneSpritePerThresholdCrossed)
{
    struct Case {
        const char* what;
        float start, amount;
        bool accelerated;
        int32_t sprites;
        float end;
    } cases[] = {
        {"0.0095 to 0.0205 crosses 0.01 and 0.02", 0.0095f, 0.011f, false, 2, 0.0205f},
        {"below the next multiple", 0.0f, 0.0099f, false, 0, 0.0099f},
        {"a negative amount lowers the wear", 0.05f, -0.02f, false, 0, 0.03f},
        {"accelerated counts five times", 0.0095f, 0.002f, true, 1, 0.0195f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        history.reset();
        grid.currentState.fill(0.0f);
        grid.currentState.cell(10, 30) = c.start;
        const vec2 centre = grid.currentState.cellCentre(10, 30);
        EXPECT_EQ(grid.addWear(history, centre.x, centre.y, c.amount, c.accelerated), c.sprites);
        EXPECT_FLOAT_EQ(grid.currentState.cell(10, 30), c.end);
        ASSERT_EQ(history.count, c.sprites);
        for (const CDegradationSprite& s : stored()) {
            // Placed exactly at the point, strength intensity x factor
            // (white: the grid's ratio is set to 1 first, clamped at 1).
            const float half = (s.targetU1 - s.targetU0) * 30.0f;
            EXPECT_NEAR((s.targetU0 + s.targetU1) * 30.0f - 30.0f, centre.x, 1e-4f);
            EXPECT_NEAR((s.targetV0 + s.targetV1) * 40.0f - 40.0f, centre.y, 1e-4f);
            EXPECT_GE(half, 0.1f - 1e-5f);
            EXPECT_LT(half, 0.2f + 1e-5f);
            EXPECT_EQ(s.colour[0], 1.0f);
        }
    }
}

TEST_F(DegradationGrid, WearOutsideTheGridOrWithoutThresholdMakesNothing)
{
    const CPitchDecayState before = grid.currentState;
    EXPECT_EQ(grid.addWear(history, 10.0f, 0.0f, 1.0f, false), 0) << "x beyond the 2.83 half width";
    EXPECT_EQ(std::memcmp(&before, &grid.currentState, sizeof before), 0);
    for (float threshold : {0.0f, -1.0f, NAN}) {
        config.footstepThreshold = threshold;
        EXPECT_EQ(grid.addWear(history, 0.0f, 0.0f, 1.0f, false), 0) << threshold;
    }
    EXPECT_EQ(history.count, 0);
    config.footstepThreshold = 1e-6f;
    EXPECT_EQ(grid.addWear(history, 0.0f, 0.0f, 1.0f, false), CDegradationSpriteHistory::kCapacity)
        << "a tiny threshold makes a history-full, not an endless loop";
}

TEST_F(DegradationGrid, SeededGridsDrawTheSameSprites)
{
    CDegradationGrid other(&config);
    other.random = Random(2026);
    other.spriteParams = grid.spriteParams;
    CDegradationSpriteHistory otherHistory;
    ASSERT_EQ(grid.addWear(history, 0.0f, 0.0f, 0.05f, false), 5);
    ASSERT_EQ(other.addWear(otherHistory, 0.0f, 0.0f, 0.05f, false), 5);
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(std::memcmp(&history.at(i), &otherHistory.at(i), sizeof(CDegradationSprite)), 0) << i;
    EXPECT_NE(history.at(0).angle, history.at(1).angle) << "each sprite draws its own angle";
}

TEST_F(DegradationGrid, ApplyDeltaRaisesCellsAndStopsAtAnExhaustedCell)
{
    CPitchDecayState target = grid.currentState;
    target.cell(3, 0) = 0.05f;   // 5 steps: one sprite of strength 5
    target.cell(4, 0) = 15.0f;   // 1500 steps: exhausts a history-full
    target.cell(5, 0) = 0.02f;   // waits for the next call
    grid.currentState.cell(6, 0) = 1.0f;
    target.cell(6, 0) = 0.5f;    // lower: never lowered
    grid.spriteParams.setRatio(0.5f, 0.5f, 0.5f, 0.5f);
    config.footstepIntensity = 0.01f;
    EXPECT_EQ(grid.applyDelta(history, target), 1 + 128);
    EXPECT_EQ(history.count, 128) << "the first sprite was overwritten by the exhausted cell's";
    EXPECT_FLOAT_EQ(grid.currentState.cell(3, 0), 0.05f);
    EXPECT_FLOAT_EQ(grid.currentState.cell(4, 0), 15.0f) << "the cell takes the target, its rest is dropped";
    EXPECT_EQ(grid.currentState.cell(5, 0), 0.0f);
    EXPECT_EQ(grid.currentState.cell(6, 0), 1.0f);
    EXPECT_NEAR(strengthSum(), 128 * 10 * 0.01f, 1e-4f) << "ten steps a sprite";

    history.reset();
    EXPECT_EQ(grid.applyDelta(history, target), 1) << "the next call reaches the later cell";
    EXPECT_FLOAT_EQ(history.at(0).colour[0], 0.02f);
    EXPECT_FLOAT_EQ(grid.currentState.cell(5, 0), 0.02f);
}

TEST_F(DegradationGrid, RegenerationResumesInsideACell)
{
    config.footstepIntensity = 0.001f;
    grid.currentState.cell(0, 0) = 15.0f;   // 1500 steps, capped at 1000: 100 sprites
    grid.currentState.cell(19, 0) = 5.0f;   // 500 steps: 50 sprites
    grid.initialState.cell(2, 1) = 1.0f;    // below the initial state: nothing
    grid.currentState.cell(3, 1) = 0.035f;  // 3 steps: one sprite
    CDegradationCursor cursor;
    grid.spriteParams.setRatio(0.5f, 0.5f, 0.5f, 0.5f);

    EXPECT_TRUE(grid.regenerate(history, cursor)) << "cells remain";
    EXPECT_EQ(cursor.made, 128);
    EXPECT_EQ(history.count, 128);
    EXPECT_EQ(cursor.column, 19);
    EXPECT_EQ(cursor.row, 0);
    EXPECT_EQ(cursor.remaining, 500 - 28 * 10);
    EXPECT_FLOAT_EQ(history.at(0).colour[0], 0.5f * 0.01f) << "the first carries the boundary's ratio";
    EXPECT_FLOAT_EQ(history.at(1).colour[0], 0.01f) << "later ones white";
    EXPECT_NEAR(strengthSum(), (1000 + 280) * 0.001f - 0.005f, 1e-4f);

    EXPECT_FALSE(grid.regenerate(history, cursor)) << "the remainder and the last cell finish it";
    EXPECT_EQ(cursor.made, 22 + 1);
    EXPECT_EQ(history.count, 23) << "each call starts from an empty history";
    EXPECT_FLOAT_EQ(history.at(22).colour[0], 0.003f);
    EXPECT_EQ(cursor.remaining, 0);
}

TEST_F(DegradationGrid, RegeneratedSpritesLieInTheirCell)
{
    grid.currentState.cell(7, 20) = 0.1f;
    CDegradationCursor cursor;
    EXPECT_FALSE(grid.regenerate(history, cursor));
    ASSERT_EQ(history.count, 1);
    const vec2 centre = grid.currentState.cellCentre(7, 20), size = grid.currentState.cellSize();
    const CDegradationSprite& s = history.at(0);
    const float x = (s.targetU0 + s.targetU1) * 30.0f - 30.0f, z = (s.targetV0 + s.targetV1) * 40.0f - 40.0f;
    EXPECT_LE(std::fabs(x - centre.x), size.x * 0.5f + 1e-4f);
    EXPECT_LE(std::fabs(z - centre.y), size.y * 0.5f + 1e-4f);
}

} // namespace
