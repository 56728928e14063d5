#pragma once
// The small kinematic functions all of player movement shares: turn rates,
// turn ranges and turn play rates by speed bracket, acceleration choice,
// approach and turn-toward steps, the strafe decision, stopping time and
// distance, and the search for the highest reachable speed. Speeds are m/s,
// angles degrees, rates degrees per second, dt seconds. Urgency 0 takes the
// configuration's low-urgency values, 1 the player's own attributes.
#include "engine/core/math/paVector.h"

#include <cstdint>

struct CBodyCommandPlayState;
struct CMovementAnimationUnits;
struct CMovementAttributes;
struct CMovementConfig;

// The dead-ball units when a request asks for them, else the live ones.
const CMovementAnimationUnits& chooseAnimUnits(const CMovementConfig& config, bool useDeadBallAnimUnits);

// Between the low-urgency value of the speed's bracket and the player's own
// value interpolated over the brackets (x, y, z, w: idle to walk, walk to
// jog, jog to run, run to sprint, extrapolated beyond w). The bracket from y
// to z takes the run low-urgency value: jog has none of its own in a bracket.
float turnRateForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed,
                       float urgency);
float turnRangeForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed,
                        float urgency);
// The player's own turn range at a speed (urgency 1 without the low-urgency
// blend), as the fielding's time-to-reach reads it.
float turnRangeForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed);
float turnPlayrateForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed);

// Deceleration when current > desired, else acceleration; above the
// player's low-speed threshold his own value, below it the low-speed value
// by urgency. The strafe form takes the strafing values.
float accelerationForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float current,
                           float desired, float urgency);
float strafeAccelerationForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float current,
                                 float desired, float urgency);

// value moved rate * dt toward target, landing on it when that is closer.
float approachValue(float value, float target, float rate, float dt);
// from turned toward to by at most rate * dt degrees (unit directions).
vec2 rotateTowards(const vec2& from, const vec2& to, float rate, float dt);
vec2 rotateTowardsClamped(const vec2& from, const vec2& to, float rate, float dt);

// Whether a player asked to face desiredFacing and go along direction at
// speed strafes: asked to move away from the way it should face, or already
// moving that way fast enough without facing it.
bool shouldStrafe(const CMovementConfig& config, const vec2& desiredFacing, const vec2& direction, float speed,
                  const vec2& facing, const vec2& velocity);
bool shouldStrafe3(const CMovementConfig& config, const vec3& desiredFacing, const vec3& direction, float speed,
                   const vec3& facing, const vec3& velocity);

// Seconds to slow from |velocity| to targetSpeed (0 when not faster), in two
// phases split at the player's low-speed threshold; *distance gets the
// metres covered.
float slowDownTimeAndDistance(const CMovementConfig& config, const vec2& desiredFacing, const vec2& direction,
                              const vec2& facing, const vec2& velocity, const CMovementAttributes& attributes,
                              float targetSpeed, float urgency, float* distance);

// The highest speed between lower and upper (within 0.1) from which the
// player can accelerate from his speed and slow to finalSpeed within the
// distance; the distances of both stretches go out for the last that fit.
float findPeakSpeed(const CMovementConfig& config, const vec2& desiredFacing, const vec2& direction,
                    float finalSpeed, float distance, const vec2& facing, const vec2& velocity,
                    const CMovementAttributes& attributes, float lower, float upper, float urgency,
                    float* accelerationDistance, float* decelerationDistance);

// A body command's blend inputs (at most three) mixed from the last valid one
// to the first: result += weight(i) * (vectors[i] - result). start when none
// has a clip.
vec2 blendMotionVectors(const CBodyCommandPlayState& play, const vec2* vectors, const vec2& start);
vec3 blendMotionVectors(const CBodyCommandPlayState& play, const vec3* vectors, const vec3& start);
