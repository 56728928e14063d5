#pragma once
// Steering pieces the command kinds share: directions to the ball, the turn
// toward it, the braking estimate from the player's attributes, and the bat
// hand test.
#include "engine/core/math/paVector.h"

#include <cstdint>

struct CMovementCommandStep;

// The unit ground direction from p to the ball, or fallback when they coincide.
vec2 directionToBall(const CMovementCommandStep& step, vec2 p, vec2 fallback);
// -1 when the ball lies clockwise of the facing, else +1.
int8_t turnTowardBall(const CMovementCommandStep& step, vec2 p, vec2 facing);
// The braking distance to end speed, with the player's attributes.
float brakingDistance(const CMovementCommandStep& step, vec2 endFacing, vec2 moveDirection, vec2 facing,
                      vec2 velocity, float endSpeed, float urgency);
// 1 when the attachment names "righthand_batjoint" (ASCII case ignored), else 0.
int32_t batInRightHand(const CMovementCommandStep& step);
