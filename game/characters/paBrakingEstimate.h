#pragma once
// How far and how long a player takes to slow from its current speed to an
// end speed, in up to two phases: above the low-speed threshold with the
// player's deceleration, below it with a deceleration between the
// configuration's low-urgency value (urgency 0) and the player's own
// low-speed value (urgency 1). The strafing values apply when the player
// moves more than 45 degrees away from the facing it ends with.
//
// The least form of the locomotion's estimate: a phase whose deceleration is
// not above zero adds nothing (no estimate rather than an endless one).
#include "engine/core/math/paVector.h"

struct CMovementConfig;

// The player's own decelerations (m/s^2) and low-speed threshold (m/s), for
// running and for strafing, as its movement attributes give them.
struct paBrakingRates {
    struct Gait {
        float deceleration = 0;
        float lowSpeedDeceleration = 0;
        float lowSpeedThreshold = 0;
    };
    Gait running;
    Gait strafing;
};

struct paBrakingEstimate {
    float distance = 0;
    float time = 0;
};

// 0 when the end speed is at least the current speed, or with no configuration.
paBrakingEstimate estimateBraking(const CMovementConfig* config, vec2 endFacing, vec2 moveDirection,
                                  vec2 currentFacing, vec2 velocity, const paBrakingRates& rates,
                                  float endSpeed, float urgency);
