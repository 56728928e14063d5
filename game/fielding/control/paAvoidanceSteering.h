#pragma once
// The obstacle avoidance point: looking along the straight line from a
// player toward his target (at most 10 m ahead), the first other player
// whose avoidance circle that line enters, and a point beside him to pass
// through instead. The move-to-target command steers to it when it is
// valid.
#include "engine/core/math/paVector.h"

#include <cstdint>

class CIdPool;

struct paAvoidanceDetour {
    vec2 point{};
    bool valid = false;
};

// Pools: CObstacle, CPositionInfo (a position and a facing) and
// CVelocityInfo, each by player id; a player without a velocity stands.
// Not valid without a detour, for a target at the player's own position, for
// a moving player without a position, or for pools that are not given.
// Obstacles without a position are passed over. stepValue is not used.
paAvoidanceDetour computeAvoidancePoint(vec2 target, uint8_t playerId, float stepValue, const CIdPool* obstaclePool,
                                        const CIdPool* positionPool, const CIdPool* velocityPool);
