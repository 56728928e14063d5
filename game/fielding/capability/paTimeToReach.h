#pragma once
// How long a player needs to reach a ground point, and how far from it he
// still is after a given time: a turn motion when the point lies outside his
// turn range, then acceleration in two bands up to his speed cap, then
// running at the cap. Closed form apart from one motion lookup; allocates
// nothing. The knowledge jobs call it on many workers at once, each with a
// counter of its own.
//
// Decided here: when the speed cap is 0 or less, or an acceleration a band
// needs is 0 or less while distance remains, the time is the largest float,
// the remaining distance the distance left at that point and the final speed
// 0. A turn motion with a play rate of 0 or less is not taken. A motion
// covers the length of its end movement times the factor and moves at its
// unit entry's speed, the speed the lookup matches. Nothing that
// is not finite leaves these functions: a time that is not finite reads as
// the largest float, a distance as the largest float, a speed as 0.
#include "engine/core/math/paVector.h"
#include "game/sim/movement/paMovementKinematics.h" // the turn ranges and play rates it reads

#include <cstdint>

class CAnimUnits;
class CMotionSet;
struct CMovementAttributes;
struct CMovementConfig;
struct CMovementStateContext;
struct CPositionInfo;
struct CVelocityInfo;

// The largest float: no time limit, no speed cap, or a time never reached.
constexpr float kTimeToReachNever = 3.4028235e38f;

// The player's records, read and never written.
struct paTimeToReachPlayer {
    const CPositionInfo* position;
    const CVelocityInfo* velocity;
    const CMovementAttributes* attributes;
    const CMovementConfig* config;
    const CMovementStateContext* state; // not read by these forms
    const CMotionSet* motions;          // null: no turn motions
    const CAnimUnits* units;            // null: no turn motions
    float factor;                       // handed to the motion lookup
};

struct paTimeToReachResult {
    float time;      // seconds
    float remaining; // metres still to go when the time stops
    float speed;     // speed along the way when the time stops
};

// arrival: the velocity wanted on the way (its length the wanted speed);
// direction: the facing wanted while moving (for strafing); closeRange: the
// distance within which strafing is considered; speedCap and timeLimit
// kTimeToReachNever for none. Adds one to *counter.
paTimeToReachResult timeToReach(const paTimeToReachPlayer& player, vec2 target, vec2 direction, vec2 arrival,
                                float closeRange, float speedCap, float timeLimit, int32_t* counter);
// timeToReach straight at the target at the smaller of the cap and the
// player's maximum speed, close range 3 m, no time limit.
float timeToReachBasic(const paTimeToReachPlayer& player, vec2 target, vec2 direction, float speedCap,
                       int32_t* counter);
// The remaining distance of timeToReach with the time as its limit.
float distanceFromTargetAfterTime(const paTimeToReachPlayer& player, vec2 target, vec2 direction, vec2 arrival,
                                  float closeRange, float time, float speedCap, int32_t* counter);

// The motion-query planner's estimate: the player's movement state, position
// and velocity as the start, the configuration's units resolved against the
// anim units (variant seed 0), a cheap sequence, urgency 1, no hand, a blend
// of 0.1 s; direction is the facing wanted within closeRange of the target.
// time is the planned end's seconds after the start, remaining the distance
// from the planned end to the target, speed the planned end's. The player's
// motions and units must be given.
paTimeToReachResult timeToReachAccurate(const paTimeToReachPlayer& player, vec2 target, vec2 direction, vec2 arrival,
                                        float closeRange, float speedCap, float timeLimit, int32_t* counter);

// Binds the Lua globals timeToReach, timeToReachBasic,
// distanceFromTargetAfterTime and timeToReachAccurate.
extern int32_t g_timeToReachRegistration;
class paLuaTableScope;
void luaRegisterTimeToReach(paLuaTableScope& scope);
