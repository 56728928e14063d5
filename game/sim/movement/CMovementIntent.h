#pragma once
// What a movement command asks of the locomotion for one step: the movement
// controller makes one with these defaults before each computeIntent, and a
// command writes only the fields it sets.
//
// The movement controller's request under its names:
//   facing/velocity = desiredFacing/desiredVelocity;
//   idleWithPoseOffset = idleAtTarget; targetFacing = idleFacing;
//   movePolicy/strafePolicy/idlePolicy = the move, strafe and idle group
//     overrides;
//   idleNow/idleDecided = stopOverride/hasStopOverride; turnBias =
//     strafeTurnSide;
//   canMove/canStrafe = allowMoving/allowStrafing; locomotionFlags[0/1] =
//     allowStartLayer/allowSlowLayer;
//   isDeadBall = useDeadBallAnimUnits; batInRightHand (1, 0, 2) = the hand
//     (Right, Left, None).
#include "engine/core/math/paVector.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"

#include <cstdint>

struct CMovementIntent {
    vec2 facing{};
    // Ground velocity, m/s.
    vec2 velocity{};
    vec2 targetPosition{};
    bool hasTargetPosition = false;
    Time targetTime{};
    bool hasTargetTime = false;
    // Idle at targetPosition with the pose offset.
    bool idleWithPoseOffset = false;
    // The facing to take on arrival.
    vec2 targetFacing{};
    bool hasTargetFacing = false;
    // Animation unit indices (CAnimUnitRef values) for moving and strafing.
    int32_t movePolicy = -1;
    bool hasMovePolicy = false;
    int32_t strafePolicy = -1;
    bool hasStrafePolicy = false;
    paString idlePolicy;
    bool hasIdlePolicy = false;
    // 0..1: between the configuration's low-urgency rates and the player's own.
    float urgency = 1.0f;
    // From the command's origin to its target.
    float distanceToTarget = 3.4028235e38f;
    bool idleNow = false;
    // Whether the command decided idleNow; else the controller decides.
    bool idleDecided = false;
    uint8_t idleVariation = 0;
    // -1 or +1: the side to turn toward (the ball's); 0 none.
    int8_t turnBias = 0;
    // Running allowed; when false the player strafes.
    bool canMove = true;
    bool canStrafe = true;
    bool allowIdleTurn = true;
    // The controller then takes the dead-ball animation units.
    bool isDeadBall = false;
    // 1 the bat is held at "righthand_batjoint", 0 not, 2 not asked.
    int32_t batInRightHand = 2;
    // The locomotion's own two flags; no command sets them.
    bool locomotionFlags[2] = {};
};
