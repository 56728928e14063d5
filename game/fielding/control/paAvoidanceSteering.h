#pragma once
// The path-avoidance steering of the fielding knowledge: a detour point
// round the nearest obstacle on the straight line from a player toward its
// target. The least form finds no detour (valid false) until the fielding
// knowledge builds the steering.
#include "engine/core/math/paVector.h"

#include <cstdint>

class CIdPool;

struct paAvoidanceDetour {
    vec2 point{};
    bool valid = false;
};

paAvoidanceDetour findAvoidanceDetour(vec2 target, uint8_t playerId, float stepValue, const CIdPool* obstaclePool,
                                      const CIdPool* positionPool, const CIdPool* velocityPool);
