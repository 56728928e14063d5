#include "game/sim/movement/CMovementAttributes.h"
#include "tests/game/sim/sim_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

TEST(MovementAttributes, RangesBlendByTheirFactor)
{
    CMovementRangesConfig zero{};
    CMovementAttributes attributes{};
    updateMovementAttributes(0.3f, 0.7f, 8.5f, &zero, &attributes);
    for (float value : attributes.values)
        EXPECT_EQ(value, 0.0f);
    EXPECT_EQ(attributes.maxSpeed, 8.5f);

    // {2, 4} everywhere: both factors extrapolate beyond 1.
    CMovementRangesConfig ranges{};
    for (vec2& range : ranges.ranges)
        range = vec2(2, 4);
    struct Case {
        float factor;
        float value;
    };
    const Case cases[] = {{0, 2}, {0.5f, 3}, {1, 4}, {1.5f, 5}};
    for (const Case& c : cases) {
        updateMovementAttributes(c.factor, c.factor, 0, &ranges, &attributes);
        for (int32_t k = 0; k < paMovementQuantities::kCount; ++k)
            EXPECT_EQ(attributes.values[k], c.value) << paMovementQuantities::kNames[k] << " at " << c.factor;
    }
}

TEST(MovementAttributes, OnlyStopPlayrateOfTheFirstTenFollowsTheSecondFactor)
{
    CMovementRangesConfig ranges{};
    for (vec2& range : ranges.ranges)
        range = vec2(0, 10);
    CMovementAttributes low{};
    CMovementAttributes high{};
    updateMovementAttributes(0.5f, 0.0f, 1, &ranges, &low);
    updateMovementAttributes(0.5f, 1.0f, 1, &ranges, &high);
    for (int32_t k = 0; k < 10; ++k) {
        const bool moved = low.values[k] != high.values[k];
        EXPECT_EQ(moved, k == 5) << paMovementQuantities::kNames[k];
    }
    EXPECT_STREQ(paMovementQuantities::kNames[5], "stop_playrate");
    // From strafe_speed on, every quantity follows the second factor.
    for (int32_t k = 10; k < paMovementQuantities::kCount; ++k)
        EXPECT_NE(low.values[k], high.values[k]) << paMovementQuantities::kNames[k];
}

class MovementAttributesLua : public tvtest::SimLuaTest {};

TEST_F(MovementAttributesLua, ScriptsFillAndReadTheRecords)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(CMovementRangesConfig.getFetchSize() == 256 and CMovementAttributes.getFetchSize() == 128)
        local ranges = CMovementRangesConfig()
        assert(ranges.acceleration == vec2(0, 0))
        ranges.acceleration = vec2(2, 4)
        ranges.stop_playrate = vec2(1, 3)
        ranges.strafe_lowspeed_acceleration_threshold = vec2(0, 10)
        local attributes = CMovementAttributes()
        updateMovementAttributes(0.5, 1.0, 7, ranges, attributes)
        assert(attributes.acceleration == 3, attributes.acceleration)
        assert(attributes.stop_playrate == 3)
        assert(attributes.strafe_lowspeed_acceleration_threshold == 10)
        attributes.idle_turnrate = 1.5
        assert(attributes.idle_turnrate == 1.5)
        expectError(function() updateMovementAttributes(0, 0, 0, attributes, ranges) end)
    )"), "");
}

} // namespace
