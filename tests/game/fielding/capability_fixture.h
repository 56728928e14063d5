#pragma once
// A player for the time to reach: position, velocity, movement attributes
// and configuration with round numbers, and a synthetic units blob and
// motion set written by the blob writer. Used by the capability tests and
// the fielding benchmark.
//
// At rest he faces +z. Accelerations: 2 m/s^2 below 3 m/s, 4 above, top
// speed 8; strafing: 3 m/s top, 1 and 2 m/s^2, low band to 2 m/s. Turn
// ranges 180 degrees but walking's 45; play rates 1 but walking's 2. Speed
// brackets 2, 4, 6 and 8 m/s. The strafe test strafes when the facing asked
// for is more than 120 degrees off the way to go.
//
// Units: 0 StartFace_L (key -90: 2 m in 30 frames at speed 4), 1
// StartFace_R (key 0: 1 m in 15 frames at speed 4), 2 Turn (key -90: 1 m in
// 15 frames at speed 4, and 3 m in 30 frames at speed 8), 3 StrafeStart (key
// 0: 1 m in 15 frames at speed 3.01).
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "game/characters/CMovementConfig.h"
#include "game/characters/CMovementController.h"
#include "game/fielding/capability/paTimeToReach.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tools/blobpack/animblob.h"

#include <cstdint>
#include <vector>

namespace fieldingtest {

struct CapabilityPlayer {
    CPositionInfo position;
    CVelocityInfo velocity;
    CMovementAttributes attributes{};
    CMovementConfig config;
    CMovementStateContext state;
    std::vector<uint8_t> unitBytes, motionBytes;
    const CAnimUnits* units = nullptr;
    const CMotionSet* motions = nullptr;

    CapabilityPlayer()
    {
        namespace Q = paMovementQuantities;
        position.set(vec2(0.0f, 0.0f), vec2(0.0f, 1.0f));
        velocity.velocity = vec2(0.0f, 0.0f);
        float* a = attributes.values;
        a[Q::kAcceleration] = 4.0f;
        a[Q::kAccelerationLowspeed] = 2.0f;
        a[Q::kLowspeedAccelerationThreshold] = 3.0f;
        a[Q::kStrafeSpeed] = 3.0f;
        a[Q::kStrafeAcceleration] = 2.0f;
        a[Q::kStrafeAccelerationLowspeed] = 1.0f;
        a[Q::kStrafeLowspeedAccelerationThreshold] = 2.0f;
        a[Q::kStrafeStartPlayrate] = 1.0f;
        for (int32_t gait = 0; gait < 5; ++gait) {
            a[Q::kIdleTurnrange + gait] = gait == 1 ? 45.0f : 180.0f;
            a[Q::kIdleTurnPlayrate + gait] = gait == 1 ? 2.0f : 1.0f;
        }
        attributes.maxSpeed = 8.0f;
        config.strafeFacingCosa = -0.5f;
        config.strafeMovedirCosa = 0.9f;
        config.strafeMinSpeed = 1.0f;
        config.turnrange_speed_bracket = vec4(2.0f, 4.0f, 6.0f, 8.0f);
        config.turnrate_speed_bracket = vec4(2.0f, 4.0f, 6.0f, 8.0f);
        config.animUnits.StartFace_L.animUnitIndex = 0;
        config.animUnits.StartFace_R.animUnitIndex = 1;
        config.animUnits.Turn.animUnitIndex = 2;
        config.animUnits.StrafeStart.animUnitIndex = 3;

        auto entry = [](const char* clip, int16_t key, uint8_t speed, int16_t motion) {
            animblob::UnitEntry e;
            e.clip = clip;
            e.keyValue = key;
            e.speed = speed;
            e.motionIndex = motion;
            return e;
        };
        auto motion = [](const char* clip, float metres, uint8_t frames) {
            animblob::Motion m;
            m.clip = clip;
            m.endMovementZ = metres;
            m.frames = frames;
            return m;
        };
        unitBytes = animblob::writeUnits({
            {"StartFace_L", {entry("startL", -90, 85, 0)}}, // 85 x 12 / 255: 4
            {"StartFace_R", {entry("startR", 0, 85, 1)}},
            {"Turn", {entry("turnSlow", -90, 85, 2), entry("turnFast", -90, 170, 3)}},
            {"StrafeStart", {entry("strafeStart", 0, 64, 4)}}, // 3.01
        });
        motionBytes = animblob::writeMotionSet({motion("startL", 2.0f, 30), motion("startR", 1.0f, 15),
                                                motion("turnSlow", 1.0f, 15), motion("turnFast", 3.0f, 30),
                                                motion("strafeStart", 1.0f, 15)});
        units = CAnimUnits::fromBlob(unitBytes.data(), uint32_t(unitBytes.size()));
        motions = CMotionSet::fromBlob(motionBytes.data(), uint32_t(motionBytes.size()));
    }

    paTimeToReachPlayer view() const
    {
        return {&position, &velocity, &attributes, &config, &state, motions, units, 1.0f};
    }
};

} // namespace fieldingtest
