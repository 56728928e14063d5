#include "game/movement/shared/paMovementGrids.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct GridCase {
    const char* name;
    range1D grid;
    uint64_t steps;
};

TEST(MovementGrids, StepCountsAreTheSinglePrecisionQuotientsTruncated)
{
    const GridCase cases[] = {
        {"speed", SPEED_GRID, 2399},     {"distance", DISTANCE_GRID, 100}, {"unit", UNIT_GRID, 50},
        {"dampening", DAMPENING_GRID, 20}, {"angle", ANGLE_GRID, 1440},   {"position", POSITION_GRID, 50000},
        {"sign", SIGN_GRID, 2},
    };
    for (const GridCase& c : cases)
        EXPECT_EQ(quantiseStepCount(c.grid.min, c.grid.max, c.grid.resolution), c.steps) << c.name;
}

struct ReadBackCase {
    const char* name;
    range1D grid;
    float value;
    float readBack;
};

TEST(MovementGrids, ValuesReadBackOnTheirGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ReadBackCase cases[] = {
        {"5 m/s lies between speed steps", SPEED_GRID, 5.0f, 15.0f * 800.0f / 2399.0f},
        {"a speed above the grid is clamped", SPEED_GRID, 20.0f, 15.0f},
        {"a negative distance is clamped", DISTANCE_GRID, -3.0f, 0.0f},
        {"NaN is the minimum", ANGLE_GRID, nan, -180.0f},
        {"NaN speed is the minimum", SPEED_GRID, nan, 0.0f},
        {"a half step rounds up", DISTANCE_GRID, 0.125f, 0.25f},
        {"a radius beyond 25 m", DISTANCE_GRID, 30.0f, 25.0f},
    };
    for (const ReadBackCase& c : cases)
        EXPECT_FLOAT_EQ(paGridStep::of(c.value, c.grid).value(c.grid), c.readBack) << c.name;
    EXPECT_NEAR(paGridStep::of(5.0f, SPEED_GRID).value(SPEED_GRID), 5.0021f, 1e-4f);
}

TEST(MovementGrids, HeadingAnglesFaceZAtZeroAndTurnWithX)
{
    struct Case {
        vec2 direction;
        float degrees;
    };
    const Case cases[] = {{{1.0f, 0.0f}, -90.0f}, {{-1.0f, 0.0f}, 90.0f}, {{0.0f, 1.0f}, 0.0f}, {{0.0f, -1.0f}, -180.0f}};
    for (const Case& c : cases) {
        EXPECT_NEAR(headingAngleOf(c.direction), c.degrees, 1e-4f) << c.direction.x << "," << c.direction.y;
        const vec2 back = headingDirectionOf(headingStepOf(c.direction));
        EXPECT_NEAR(back.x, c.direction.x, 1e-5f);
        EXPECT_NEAR(back.y, c.direction.y, 1e-5f);
    }
}

TEST(MovementGrids, GroundPointsUseThePositionGridOnEachAxis)
{
    EXPECT_EQ(paGroundPoint::of({250.0f, 250.0f}).x, 50000u);
    const paGroundPoint origin = paGroundPoint::of({0.0f, 0.0f});
    EXPECT_EQ(origin.x, 25000u);
    EXPECT_EQ(origin.z, 25000u);
    const vec2 back = paGroundPoint::of({1.234f, -7.5f}).value();
    EXPECT_NEAR(back.x, 1.23f, 1e-4f);
    EXPECT_NEAR(back.y, -7.5f, 1e-4f);
}

} // namespace
