// The locomotion's kinematic helpers: bracketed turn values by speed and
// urgency, accelerations, approach and turn steps, the strafe decision,
// stopping, the peak-speed search and the blend of motion vectors.
#include "engine/animation/commands/CBodyCommand.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/movement/paMovementKinematics.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

namespace Q = paMovementQuantities;

// Gait values idle..sprint 100..500 (turn rates), 10..50 (play rates),
// 1000..5000 (turn ranges); brackets at 1, 2, 3, 4 m/s; low-urgency values
// that say which bracket was used (the jog one must never be).
struct Movement {
    CMovementAttributes attributes = {};
    CMovementConfig config;

    Movement()
    {
        for (int32_t gait = 0; gait < 5; ++gait) {
            attributes.values[Q::kIdleTurnrate + gait] = 100.0f * float(gait + 1);
            attributes.values[Q::kIdleTurnPlayrate + gait] = 10.0f * float(gait + 1);
            attributes.values[Q::kIdleTurnrange + gait] = 1000.0f * float(gait + 1);
        }
        config.turnrate_speed_bracket = vec4(1, 2, 3, 4);
        config.turnrange_speed_bracket = vec4(1, 2, 3, 4);
        config.idle_turnrate_lowurgency = 1;
        config.walk_turnrate_lowurgency = 2;
        config.jog_turnrate_lowurgency = 999;
        config.run_turnrate_lowurgency = 4;
        config.sprint_turnrate_lowurgency = 5;
        config.idle_turnrange_lowurgency = 11;
        config.walk_turnrange_lowurgency = 12;
        config.jog_turnrange_lowurgency = 999;
        config.run_turnrange_lowurgency = 14;
        config.sprint_turnrange_lowurgency = 15;
        float* a = attributes.values;
        a[Q::kAcceleration] = 6;
        a[Q::kAccelerationLowspeed] = 4;
        a[Q::kDeceleration] = 3;
        a[Q::kDecelerationLowspeed] = 2;
        a[Q::kLowspeedAccelerationThreshold] = 3;
        a[Q::kStrafeAcceleration] = 5;
        a[Q::kStrafeAccelerationLowspeed] = 3;
        a[Q::kStrafeDeceleration] = 2.5f;
        a[Q::kStrafeDecelerationLowspeed] = 1.5f;
        a[Q::kStrafeLowspeedAccelerationThreshold] = 2;
        config.acceleration_lowspeed_lowurgency = 2;
        config.deceleration_lowspeed_lowurgency = 1;
        config.strafe_acceleration_lowspeed_lowurgency = 1;
        config.strafe_deceleration_lowspeed_lowurgency = 0.5f;
        config.strafeFacingCosa = -0.5f;
        config.strafeMovedirCosa = 0.9f;
        config.strafeMinSpeed = 1;
    }
};

TEST(Kinematics, TurnValuesByBracket)
{
    struct Case {
        float speed, urgency;
        float rate, range, playrate;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 150, 1500, 15},    // idle to walk
        {0.5f, 0.5f, 75.5f, 755.5f, 15}, // halfway to the idle low value
        {2.5f, 0.0f, 4, 14, 35},        // between y and z: the run low value, not the jog one
        {2.5f, 1.0f, 350, 3500, 35},
        {3.5f, 0.0f, 5, 15, 45},        // the sprint bracket
        {6.0f, 1.0f, 700, 7000, 70},    // beyond w: extrapolated past the sprint value
    };
    Movement m;
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(turnRateForSpeed(m.attributes, m.config, c.speed, c.urgency), c.rate) << c.speed;
        EXPECT_FLOAT_EQ(turnRangeForSpeed(m.attributes, m.config, c.speed, c.urgency), c.range) << c.speed;
        EXPECT_FLOAT_EQ(turnPlayrateForSpeed(m.attributes, m.config, c.speed), c.playrate) << c.speed;
        if (c.urgency == 1.0f)
            EXPECT_FLOAT_EQ(turnRangeForSpeed(m.attributes, m.config, c.speed), c.range) << c.speed;
    }
}

TEST(Kinematics, Accelerations)
{
    struct Case {
        bool strafe;
        float current, desired, urgency, expected;
    };
    const Case cases[] = {
        {false, 5, 6, 0.5f, 6},    // faster than the threshold, speeding up
        {false, 5, 1, 0.5f, 3},    // slowing
        {false, 2, 6, 0.5f, 3},    // low speed: between 2 (urgency 0) and 4
        {false, 2, 0, 0.0f, 1},    // low speed, slowing, calm
        {false, 3, 6, 1.0f, 4},    // at the threshold counts as low speed
        {true, 2.5f, 6, 0.0f, 5},  // strafing has its own threshold (2)
        {true, 1.0f, 0, 1.0f, 1.5f},
    };
    Movement m;
    for (const Case& c : cases) {
        const float a = c.strafe ? strafeAccelerationForSpeed(m.attributes, m.config, c.current, c.desired, c.urgency)
                                 : accelerationForSpeed(m.attributes, m.config, c.current, c.desired, c.urgency);
        EXPECT_FLOAT_EQ(a, c.expected) << c.strafe << " " << c.current << " " << c.desired;
    }
}

TEST(Kinematics, ApproachAndTurnSteps)
{
    EXPECT_EQ(approachValue(0.0f, 1.0f, 10.0f, 0.2f), 1.0f) << "a step past the target lands on it";
    EXPECT_EQ(approachValue(0.3f, 0.3f + 1e-8f, 0.0f, 1.0f), 0.3f + 1e-8f) << "within the epsilon";
    EXPECT_FLOAT_EQ(approachValue(1.0f, 0.0f, 1.0f, 0.25f), 0.75f);
    EXPECT_FLOAT_EQ(approachValue(-2.0f, 4.0f, 2.0f, 0.5f), -1.0f);

    const vec2 from(0, 1);
    const vec2 near(-0.0049999794f, 0.9999875f); // 0.005 rad away
    const vec2 turned = rotateTowards(from, near, 1.0f, 0.001f);
    EXPECT_EQ(turned.x, near.x) << "within 0.01 rad the target itself";
    EXPECT_EQ(turned.y, near.y);
    const vec2 side(1, 0);
    const vec2 half = rotateTowards(from, side, 45.0f, 1.0f);
    EXPECT_NEAR(half.x, 0.70710677f, 1e-5f);
    EXPECT_NEAR(half.y, 0.70710677f, 1e-5f);
    EXPECT_EQ(rotateTowards(from, side, 180.0f, 1.0f).x, 1.0f) << "a step larger than the angle ends on it";
    const vec2 clamped = rotateTowardsClamped(from, side, 45.0f, 1.0f);
    EXPECT_NEAR(clamped.x, 0.70710677f, 1e-5f);
    EXPECT_NEAR(clamped.y, 0.70710677f, 1e-5f);
    EXPECT_EQ(rotateTowardsClamped(from, vec2(0.01f, 0.99995f), 1.0f, 0.01f).x, 0.01f) << "dot above 0.999";
}

TEST(Kinematics, StrafeDecision)
{
    Movement m;
    struct Case {
        const char* what;
        float facingCosa;
        vec2 desiredFacing, direction;
        float speed;
        vec2 facing, velocity;
        bool strafe;
    };
    const Case cases[] = {
        {"exactly opposite", -0.99f, {0, 1}, {0, -1}, 0, {0, 1}, {0, 0}, true},
        {"ahead", -0.5f, {0, 1}, {0, 1}, 3, {0, 1}, {0, 3}, false},
        {"moving sideways unfaced", -0.5f, {1, 0}, {1, 0}, 3, {-1, 0}, {3, 0}, true},
        {"moving sideways too slowly", -0.5f, {1, 0}, {1, 0}, 0.5f, {-1, 0}, {3, 0}, false},
        {"standing", -0.5f, {1, 0}, {1, 0}, 3, {-1, 0}, {0, 0}, false},
    };
    for (const Case& c : cases) {
        m.config.strafeFacingCosa = c.facingCosa;
        EXPECT_EQ(shouldStrafe(m.config, c.desiredFacing, c.direction, c.speed, c.facing, c.velocity), c.strafe)
            << c.what;
        EXPECT_EQ(shouldStrafe3(m.config, c.desiredFacing.tovec3(), c.direction.tovec3(), c.speed,
                                c.facing.tovec3(), c.velocity.tovec3()),
                  c.strafe)
            << c.what;
    }
}

TEST(Kinematics, SlowingDown)
{
    Movement m;
    float distance = -1.0f;
    // 6 -> 3 m/s at 3 m/s^2 (1 s, 4.5 m), then 3 -> 0 at 1.5 (urgency 0.5 between 1 and 2): 2 s, 3 m.
    EXPECT_FLOAT_EQ(slowDownTimeAndDistance(m.config, vec2(0, 1), vec2(0, 1), vec2(0, 1), vec2(0, 6), m.attributes,
                                            0.0f, 0.5f, &distance),
                    3.0f);
    EXPECT_FLOAT_EQ(distance, 7.5f);
    EXPECT_FLOAT_EQ(slowDownTimeAndDistance(m.config, vec2(0, 1), vec2(0, 1), vec2(0, 1), vec2(0, 6), m.attributes,
                                            4.0f, 0.5f, &distance),
                    2.0f / 3.0f)
        << "the first phase stops at the target above the threshold";
    EXPECT_FLOAT_EQ(distance, 10.0f / 3.0f);
    // Asked to face away from the way to go: the strafing values (2.5, then 0.5..1.5).
    EXPECT_FLOAT_EQ(slowDownTimeAndDistance(m.config, vec2(0, -1), vec2(0, 1), vec2(0, 1), vec2(0, 4.5f),
                                            m.attributes, 0.0f, 0.0f, &distance),
                    1.0f + 4.0f);
    EXPECT_FLOAT_EQ(distance, 3.25f + 4.0f);
    // 53 degrees between the facing asked for and the way to go is within the
    // configuration's strafe cosine (-0.5): the running values.
    EXPECT_FLOAT_EQ(slowDownTimeAndDistance(m.config, vec2(0.8f, 0.6f), vec2(0, 1), vec2(0, 1), vec2(0, 6),
                                            m.attributes, 0.0f, 0.5f, &distance),
                    3.0f);
    EXPECT_FLOAT_EQ(distance, 7.5f);
    // A deceleration of zero (attributes not set) adds no phase rather than an endless one.
    CMovementAttributes unset = {};
    EXPECT_EQ(slowDownTimeAndDistance(m.config, vec2(0, 1), vec2(0, 1), vec2(0, 1), vec2(0, 6), unset, 0.0f, 1.0f,
                                      &distance),
              0.0f);
    EXPECT_EQ(distance, 0.0f);
    EXPECT_EQ(slowDownTimeAndDistance(m.config, vec2(0, 1), vec2(0, 1), vec2(0, 1), vec2(0, 2), m.attributes, 2.0f,
                                      1.0f, &distance),
              0.0f);
    EXPECT_EQ(distance, 0.0f) << "not faster than the target";
}

TEST(Kinematics, PeakSpeed)
{
    Movement m;
    float accelerating = -1.0f, decelerating = -1.0f;
    // From rest to 2 m/s at 4 (low speed, urgency 1): 0.5 m; back to 0 at 2: 1 m.
    EXPECT_EQ(findPeakSpeed(m.config, vec2(0, 1), vec2(0, 1), 0.0f, 10.0f, vec2(0, 1), vec2(0, 0), m.attributes, 0.0f,
                            2.0f, 1.0f, &accelerating, &decelerating),
              2.0f)
        << "an upper bound that fits after the first pass";
    EXPECT_FLOAT_EQ(accelerating, 0.5f);
    EXPECT_FLOAT_EQ(decelerating, 1.0f);
    const float peak = findPeakSpeed(m.config, vec2(0, 1), vec2(0, 1), 0.0f, 1.5f, vec2(0, 1), vec2(0, 0),
                                     m.attributes, 0.0f, 3.0f, 1.0f, &accelerating, &decelerating);
    EXPECT_LE(accelerating + decelerating, 1.5f);
    EXPECT_GT(peak, 1.0f);
    EXPECT_LE(peak, 2.0f) << "s^2 (1/8 + 1/4) fits 1.5 m up to 2 m/s";
    EXPECT_EQ(findPeakSpeed(m.config, vec2(0, 1), vec2(0, 1), 0.0f, 0.0f, vec2(0, 1), vec2(0, 0), m.attributes, 0.0f,
                            3.0f, 1.0f, &accelerating, &decelerating),
              0.0f)
        << "nothing fits: the lower bound";
}

TEST(Kinematics, BlendMotionVectors)
{
    CBodyCommandPlayState play;
    play.contextCount = 3;
    play.contextHandles[0] = 7;
    play.contextHandles[1] = -1;
    play.contextHandles[2] = 9;
    play.contextWeights[0] = 0.25f;
    play.contextWeights[2] = 0.5f;
    const vec2 vectors[3] = {vec2(4, 0), vec2(100, 100), vec2(0, 8)};
    // From the last: (0, 8), then the first mixes in by 0.25: (1, 6).
    const vec2 blended = blendMotionVectors(play, vectors, vec2(-1, -1));
    EXPECT_FLOAT_EQ(blended.x, 1.0f);
    EXPECT_FLOAT_EQ(blended.y, 6.0f);
    play.contextHandles[0] = play.contextHandles[2] = -1;
    EXPECT_EQ(blendMotionVectors(play, vectors, vec2(-1, -1)).x, -1.0f) << "no valid input: the start";
    const vec3 three[3] = {vec3(4, 0, 0), vec3(), vec3(0, 0, 8)};
    play.contextHandles[0] = 1;
    EXPECT_EQ(blendMotionVectors(play, three, vec3(2, 2, 2)).x, 4.0f) << "one valid input sets the result";
}

TEST(Kinematics, ChooseAnimUnits)
{
    CMovementConfig config;
    config.animUnits.Move.animUnitIndex = 1;
    config.deadBallAnimUnits.Move.animUnitIndex = 2;
    EXPECT_EQ(chooseAnimUnits(config, false).Move.animUnitIndex, 1);
    EXPECT_EQ(chooseAnimUnits(config, true).Move.animUnitIndex, 2);
}

} // namespace
