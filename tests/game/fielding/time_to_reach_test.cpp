// The time to reach, on a synthetic motion set: the Part's edge cases, the
// turn motions, strafing, the zero caps and accelerations, and the Lua
// globals giving the native numbers.
#include "engine/luabind/paLuaBind.h"
#include "tests/game/fielding/capability_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using fieldingtest::CapabilityPlayer;
namespace Q = paMovementQuantities;

constexpr float kTtrFrame = 0.033333335f;
constexpr float kTtrSpeed4 = 85 * 0.003921569f * 12.0f; // a unit entry's speed byte 85

struct TimeToReachCase {
    const char* label;
    vec2 velocity;
    vec2 target, direction, arrival;
    float closeRange, speedCap, timeLimit;
    float time, remaining, speed; // expected
    void (*adjust)(CapabilityPlayer&);
};

TEST(TimeToReach, EdgeCases)
{
    const float never = kTimeToReachNever;
    // Running at 1 m/s: the two bands take (3 - 1) / 2 = 1 s over 2 m and
    // (8 - 3) / 4 = 1.25 s over 6.875 m.
    const float bands = 1.0f + 1.25f + (100.0f - 2.0f - 6.875f) / 8.0f;
    const float inBand = (std::sqrt(2.0f * 1.0f * 2.0f + 1.0f) - 1.0f) / 2.0f;
    // From rest straight ahead: StartFace_R (0.5 s, 1 m, then 4 m/s), 1 s
    // of the second band over 6 m, the last 3 m at 8 m/s.
    const float startRight = 15 * kTtrFrame + (8.0f - kTtrSpeed4) / 4.0f +
                             (10.0f - 1.0f - (8.0f - kTtrSpeed4) / 4.0f * (kTtrSpeed4 + 8.0f) / 2.0f) / 8.0f;
    // Moving at 2 m/s towards a target 90 degrees to the right: walking's
    // range is 45, so the Turn unit at play rate 2, matched against 8 / 2:
    // its slower motion, 1 m in 0.25 s, leaving him at 8.
    const float turned = 15 * kTtrFrame / 2.0f + 9.0f / 8.0f;
    const TimeToReachCase cases[] = {
        {"within 0.001", {0, 2}, {0, 0.0005f}, {0, 1}, {0, 8}, 3, never, never, 0, 0.0005f, 2, nullptr},
        {"running straight at the cap", {0, 8}, {0, 100}, {0, 1}, {0, 8}, 3, never, never, 12.5f, 0, 8, nullptr},
        {"the two bands", {0, 1}, {0, 100}, {0, 1}, {0, 8}, 3, never, never, bands, 0, 8, nullptr},
        {"inside the low band", {0, 1}, {0, 1}, {0, 1}, {0, 8}, 3, never, never, inBand, 0, 1 + 2 * inBand, nullptr},
        {"a lower speed cap", {0, 8}, {0, 100}, {0, 1}, {0, 8}, 3, 5, never, 20, 0, 5, nullptr},
        {"at rest, angle 0: StartFace_R", {0, 0}, {0, 10}, {0, 1}, {0, 8}, 3, never, never, startRight, 0, 8, nullptr},
        {"a turn motion", {2, 4}, {10, 0}, {1, 0}, {8, 0}, 3, never, never, turned, 0, 8, nullptr},
        {"a band that does not fit is skipped", {0, 1}, {0, 100}, {0, 1}, {0, 8}, 3, never, 0.5f, 0.5f, 99, 3,
         nullptr},
        // Asked to face back: strafing only within the close range.
        {"close range below the distance: no strafe", {0, 8}, {0, 100}, {0, -1}, {0, 8}, 5, never, never, 12.5f, 0,
         8, nullptr},
        {"strafing caps at the strafe speed", {0, 3}, {0, 100}, {0, -1}, {0, 8}, 200, never, never, 100.0f / 3.0f, 0,
         3, nullptr},
        // Backing off facing +z at a wanted 5 m/s: StrafeStart (0.5 s, 1 m),
        // then 9 m at the strafe speed.
        {"a strafe start", {0, 0.5f}, {0, -10}, {0, 1}, {0, -5}, 20, never, never, 15 * kTtrFrame + 3.0f, 0, 3,
         nullptr},
        {"a zero cap", {0, 1}, {0, 100}, {0, 1}, {0, 8}, 3, 0, never, never, 100, 0, nullptr},
        {"a zero top speed", {0, 1}, {0, 100}, {0, 1}, {0, 8}, 3, never, never, never, 100, 0,
         [](CapabilityPlayer& p) { p.attributes.maxSpeed = 0.0f; }},
        {"a zero acceleration", {0, 1}, {0, 100}, {0, 1}, {0, 8}, 3, never, never, never, 98, 0,
         [](CapabilityPlayer& p) { p.attributes.values[Q::kAcceleration] = 0.0f; }},
        {"a negative low-speed acceleration", {0, 1}, {0, 100}, {0, 1}, {0, 8}, 3, never, 0.5f, never, 100, 0,
         [](CapabilityPlayer& p) { p.attributes.values[Q::kAccelerationLowspeed] = -1.0f; }},
        {"no acceleration needed at the cap", {0, 8}, {0, 100}, {0, 1}, {0, 8}, 3, never, never, 12.5f, 0, 8,
         [](CapabilityPlayer& p) { p.attributes.values[Q::kAcceleration] = 0.0f; }},
    };
    for (const TimeToReachCase& c : cases) {
        CapabilityPlayer p;
        p.velocity.velocity = c.velocity;
        if (c.adjust)
            c.adjust(p);
        int32_t counter = 7;
        const paTimeToReachResult r =
            timeToReach(p.view(), c.target, c.direction, c.arrival, c.closeRange, c.speedCap, c.timeLimit, &counter);
        EXPECT_EQ(counter, 8) << c.label;
        EXPECT_FLOAT_EQ(r.time, c.time) << c.label;
        EXPECT_NEAR(r.remaining, c.remaining, 1e-4f) << c.label;
        EXPECT_FLOAT_EQ(r.speed, c.speed) << c.label;
        if (c.timeLimit != never) {
            counter = 0;
            EXPECT_EQ(distanceFromTargetAfterTime(p.view(), c.target, c.direction, c.arrival, c.closeRange,
                                                  c.timeLimit, c.speedCap, &counter),
                      r.remaining)
                << c.label;
            EXPECT_EQ(counter, 1);
        }
    }
}

TEST(TimeToReach, StartsAtRestWithTheTurnTowardsTheTarget)
{
    CapabilityPlayer p;
    int32_t counter = 0;
    // To the right (+x) the angle is -90: StartFace_L, 2 m in 1 s at 4 m/s.
    const paTimeToReachResult left =
        timeToReach(p.view(), vec2(10, 0), vec2(1, 0), vec2(8, 0), 3, kTimeToReachNever, 0.5f, &counter);
    // Half its duration fits: half of it counts, the whole 2 m is taken off.
    EXPECT_FLOAT_EQ(left.time, 0.5f);
    EXPECT_FLOAT_EQ(left.remaining, 8.0f);
    EXPECT_FLOAT_EQ(left.speed, 0.5f * kTtrSpeed4);
    // Without motions the turn is skipped.
    p.units = nullptr;
    const paTimeToReachResult none =
        timeToReach(p.view(), vec2(10, 0), vec2(1, 0), vec2(8, 0), 3, kTimeToReachNever, kTimeToReachNever, &counter);
    EXPECT_FLOAT_EQ(none.time, 1.5f + 1.25f + (10.0f - 2.25f - 6.875f) / 8.0f);
}

TEST(TimeToReach, BasicFormAndTurnBrackets)
{
    CapabilityPlayer p;
    int32_t counter = 0;
    EXPECT_EQ(timeToReachBasic(p.view(), vec2(0, 0), vec2(0, 1), kTimeToReachNever, &counter), 0.0f);
    p.velocity.velocity = vec2(0, 8);
    EXPECT_FLOAT_EQ(timeToReachBasic(p.view(), vec2(0, 100), vec2(0, 1), kTimeToReachNever, &counter), 12.5f);
    EXPECT_FLOAT_EQ(timeToReachBasic(p.view(), vec2(0, 100), vec2(0, 1), 5.0f, &counter), 20.0f);
    EXPECT_EQ(counter, 3);

    struct Bracket {
        float speed, range, rate;
    };
    const Bracket brackets[] = {{0, 180, 1}, {1, 112.5f, 1.5f}, {2, 45, 2}, {3, 112.5f, 1.5f}, {8, 180, 1}, {20, 180, 1}};
    for (const Bracket& b : brackets) {
        EXPECT_FLOAT_EQ(turnRangeForSpeed(p.attributes, p.config, b.speed), b.range) << b.speed;
        EXPECT_FLOAT_EQ(turnPlayrateForSpeed(p.attributes, p.config, b.speed), b.rate) << b.speed;
    }
}

TEST(TimeToReach, LuaGlobalsGiveTheNativeNumbers)
{
    CapabilityPlayer p;
    p.velocity.velocity = vec2(0, 1);
    tvtest::LuaState L(luaRegisterVec2, luaRegisterTimeToReach);
    luaPushObjectPointer(L, &g_CMotionSetClassInfo, const_cast<CMotionSet*>(p.motions));
    lua_setglobal(L, "motions");
    luaPushObjectPointer(L, &g_CAnimUnitsClassInfo, const_cast<CAnimUnits*>(p.units));
    lua_setglobal(L, "units");
    g_CPositionInfoClassInfo.push(L, &g_CPositionInfoClassInfo, &p.position);
    lua_setglobal(L, "position");
    g_CVelocityInfoClassInfo.push(L, &g_CVelocityInfoClassInfo, &p.velocity);
    lua_setglobal(L, "velocity");
    g_CMovementAttributesClassInfo.push(L, &g_CMovementAttributesClassInfo, &p.attributes);
    lua_setglobal(L, "attributes");
    g_CMovementConfigClassInfo.push(L, &g_CMovementConfigClassInfo, &p.config);
    lua_setglobal(L, "config");
    g_CMovementStateContextClassInfo.push(L, &g_CMovementStateContextClassInfo, &p.state);
    lua_setglobal(L, "state");
    ASSERT_EQ(tvtest::runLua(L, R"lua(
        local v2 = native.vec2
        local target, ahead, fast = v2(0, 100), v2(0, 1), v2(0, 8)
        full = native.timeToReach(target, ahead, fast, 3, position, velocity, attributes, config, state, motions,
                                  units, 1)
        capped = native.timeToReach(target, ahead, fast, 3, position, velocity, attributes, config, state, motions,
                                    units, 1, 5)
        turning = native.timeToReach(v2(10, 0), v2(1, 0), v2(8, 0), 3, position, velocity, attributes, config, state,
                                     motions, units, 1, nil, 0.5)
        basic = native.timeToReachBasic(target, ahead, position, velocity, attributes, config, state, motions, units, 1)
        left = native.distanceFromTargetAfterTime(target, ahead, fast, 3, position, velocity, 0.5, attributes, config,
                                                  state, motions, units, 1)
        accurate = native.timeToReachAccurate(target, ahead, fast, 3, position, velocity, attributes, config, state,
                                              motions, units, 1, nil, 2)
    )lua"),
              "");
    int32_t counter = 0;
    const paTimeToReachPlayer view = p.view();
    const float never = kTimeToReachNever;
    EXPECT_EQ(float(tvtest::globalNumber(L, "full")),
              timeToReach(view, vec2(0, 100), vec2(0, 1), vec2(0, 8), 3, never, never, &counter).time);
    EXPECT_EQ(float(tvtest::globalNumber(L, "capped")),
              timeToReach(view, vec2(0, 100), vec2(0, 1), vec2(0, 8), 3, 5, never, &counter).time);
    EXPECT_EQ(float(tvtest::globalNumber(L, "turning")),
              timeToReach(view, vec2(10, 0), vec2(1, 0), vec2(8, 0), 3, never, 0.5f, &counter).time);
    EXPECT_EQ(float(tvtest::globalNumber(L, "basic")), timeToReachBasic(view, vec2(0, 100), vec2(0, 1), never, &counter));
    EXPECT_EQ(float(tvtest::globalNumber(L, "left")),
              distanceFromTargetAfterTime(view, vec2(0, 100), vec2(0, 1), vec2(0, 8), 3, 0.5f, never, &counter));
    // The planner's own answer, with its query time.
    EXPECT_EQ(float(tvtest::globalNumber(L, "accurate")),
              timeToReachAccurate(view, vec2(0, 100), vec2(0, 1), vec2(0, 8), 3, never, 2.0f, &counter).time);
}

// The distance from the target within which a player faces the ball: the
// ends of the run brackets, linear between, and the least run before
// strafing kept.
TEST(FaceBallDistance, FollowsTheRunBrackets)
{
    CMovementConfig config;
    config.strafe_min_distance_from_target = 2.0f;
    config.strafe_max_distance_from_target = 4.0f;
    config.movement_distance_for_min_strafe_distance = 20.0f;
    config.movement_distance_for_max_strafe_distance = 5.0f;
    config.min_run_distance_before_strafing = 1.0f;
    const struct {
        float run, expected;
    } cases[] = {
        {25.0f, 2.0f}, // a long run: the min distance
        {20.0f, 2.0f}, // exactly the min bracket
        {12.5f, 3.0f}, // half way
        {5.0f, 4.0f},  // exactly the max bracket
        {3.0f, 4.0f},  // shorter than the distance: no running to keep
        {4.5f, 3.5f},  // 0.5 m of running would be left: a metre kept
        {0.0f, 4.0f},
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(config.getFaceBallDistance(vec2(1.0f, 1.0f), vec2(1.0f + c.run * 0.6f, 1.0f + c.run * 0.8f)),
                        c.expected)
            << c.run;
}

} // namespace
