#include "game/sim/movement/paMovementKinematics.h"

#include "engine/animation/commands/CBodyCommand.h"
#include "engine/core/math/paElementary.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/movement/CMovementAttributes.h"

namespace {

namespace Q = paMovementQuantities;

float kinematicLerp(float a, float b, float t) { return a + (b - a) * t; }
float kinematicMin(float a, float b) { return a < b ? a : b; }
float kinematicMax(float a, float b) { return a > b ? a : b; }

// The player's value over the brackets from five gait values (idle, walk,
// jog, run, sprint), and which bracket the speed fell in (0 to 3).
float bracketed(const float* gaits, const vec4& b, float speed, int32_t* bracket)
{
    if (speed < b.x) {
        *bracket = 0;
        return kinematicLerp(gaits[0], gaits[1], speed / b.x);
    }
    if (speed < b.y) {
        *bracket = 1;
        return kinematicLerp(gaits[1], gaits[2], (speed - b.x) / (b.y - b.x));
    }
    if (speed < b.z) {
        *bracket = 2;
        return kinematicLerp(gaits[2], gaits[3], (speed - b.y) / (b.z - b.y));
    }
    *bracket = 3;
    // A last bracket of no width holds only its end: the sprint value (not
    // the 0 / 0 that would leave every later value not a number).
    if (!(b.w > b.z))
        return gaits[4];
    return kinematicLerp(gaits[3], gaits[4], (speed - b.z) / (b.w - b.z));
}

// The low-urgency values of the four brackets: idle, walk, run, sprint.
float urgencyBracketed(const float* gaits, const vec4& b, const float (&low)[4], float speed, float urgency)
{
    int32_t bracket;
    const float high = bracketed(gaits, b, speed, &bracket);
    return kinematicLerp(low[bracket], high, urgency);
}

// The player's running or strafing values of acceleration.
struct Gait {
    float acceleration, accelerationLowspeed, deceleration, decelerationLowspeed, threshold;
    float calmAcceleration, calmDeceleration; // the configuration's, at urgency 0
};

Gait gaitOf(const CMovementAttributes& attributes, const CMovementConfig& config, bool strafing)
{
    const float* v = attributes.values;
    if (strafing)
        return {v[Q::kStrafeAcceleration], v[Q::kStrafeAccelerationLowspeed], v[Q::kStrafeDeceleration],
                v[Q::kStrafeDecelerationLowspeed], v[Q::kStrafeLowspeedAccelerationThreshold],
                config.strafe_acceleration_lowspeed_lowurgency, config.strafe_deceleration_lowspeed_lowurgency};
    return {v[Q::kAcceleration], v[Q::kAccelerationLowspeed], v[Q::kDeceleration], v[Q::kDecelerationLowspeed],
            v[Q::kLowspeedAccelerationThreshold], config.acceleration_lowspeed_lowurgency,
            config.deceleration_lowspeed_lowurgency};
}

float gaitAcceleration(const Gait& g, float current, float desired, float urgency)
{
    if (current > desired)
        return current > g.threshold ? g.deceleration
                                     : kinematicLerp(g.calmDeceleration, g.decelerationLowspeed, urgency);
    return current > g.threshold ? g.acceleration : kinematicLerp(g.calmAcceleration, g.accelerationLowspeed, urgency);
}

// Adds the time and distance of slowing from `from` to `to` at deceleration
// a. A phase whose deceleration is not above zero adds nothing: no estimate
// rather than an endless one (unset attributes are zero).
void slowingPhase(float from, float to, float a, float* time, float* distance)
{
    if (!(a > 0.0f) || !(from > to))
        return;
    const float t = (from - to) / a;
    *time += t;
    *distance += (from + to) / 2.0f * t;
}

// Slowing from v to target in the two phases: seconds, and *distance metres.
float slowDown(const Gait& g, float v, float target, float urgency, float* distance)
{
    *distance = 0.0f;
    if (v <= target)
        return 0.0f;
    float time = 0.0f;
    float vb = v;
    if (v > g.threshold) {
        vb = kinematicMax(g.threshold, target);
        slowingPhase(v, vb, g.deceleration, &time, distance);
    }
    slowingPhase(vb, target, kinematicLerp(g.calmDeceleration, g.decelerationLowspeed, urgency), &time, distance);
    return time;
}

float kinematicDot(const vec2& a, const vec2& b) { return dot2(a, b); }
float kinematicDot(const vec3& a, const vec3& b) { return dot3(a, b); }
float kinematicLength(const vec2& v) { return vec2Length(v); }
float kinematicLength(const vec3& v) { return length3(v); }

template <class V>
bool strafeTest(const CMovementConfig& config, const V& desiredFacing, const V& direction, float speed,
                const V& facing, const V& velocity)
{
    if (kinematicDot(desiredFacing, direction) < config.strafeFacingCosa)
        return true;
    const float moving = kinematicLength(velocity);
    if (!(moving >= config.strafeMinSpeed && speed >= config.strafeMinSpeed) || moving == 0.0f)
        return false;
    const V along = velocity * (1.0f / moving);
    return kinematicDot(direction, along) > config.strafeMovedirCosa &&
           kinematicDot(facing, along) < config.strafeFacingCosa;
}

template <class V>
V blendVectors(const CBodyCommandPlayState& play, const V* vectors, const V& start)
{
    V result = start;
    bool first = true;
    const int32_t count = play.contextCount < CBodyCommandPlayState::kContextCount
                              ? play.contextCount
                              : CBodyCommandPlayState::kContextCount;
    for (int32_t i = count - 1; i >= 0; --i) {
        if (play.contextHandles[i] < 0)
            continue;
        result = first ? vectors[i] : result + (vectors[i] - result) * play.contextWeights[i];
        first = false;
    }
    return result;
}

} // namespace

const CMovementAnimationUnits& chooseAnimUnits(const CMovementConfig& config, bool useDeadBallAnimUnits)
{
    return useDeadBallAnimUnits ? config.deadBallAnimUnits : config.animUnits;
}

float turnRateForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed,
                       float urgency)
{
    const float low[4] = {config.idle_turnrate_lowurgency, config.walk_turnrate_lowurgency,
                          config.run_turnrate_lowurgency, config.sprint_turnrate_lowurgency};
    return urgencyBracketed(&attributes.values[Q::kIdleTurnrate], config.turnrate_speed_bracket, low, speed, urgency);
}

float turnRangeForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed,
                        float urgency)
{
    const float low[4] = {config.idle_turnrange_lowurgency, config.walk_turnrange_lowurgency,
                          config.run_turnrange_lowurgency, config.sprint_turnrange_lowurgency};
    return urgencyBracketed(&attributes.values[Q::kIdleTurnrange], config.turnrange_speed_bracket, low, speed,
                            urgency);
}

float turnRangeForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed)
{
    int32_t bracket;
    return bracketed(&attributes.values[Q::kIdleTurnrange], config.turnrange_speed_bracket, speed, &bracket);
}

float turnPlayrateForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float speed)
{
    int32_t bracket;
    return bracketed(&attributes.values[Q::kIdleTurnPlayrate], config.turnrate_speed_bracket, speed, &bracket);
}

float accelerationForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float current,
                           float desired, float urgency)
{
    return gaitAcceleration(gaitOf(attributes, config, false), current, desired, urgency);
}

float strafeAccelerationForSpeed(const CMovementAttributes& attributes, const CMovementConfig& config, float current,
                                 float desired, float urgency)
{
    return gaitAcceleration(gaitOf(attributes, config, true), current, desired, urgency);
}

float approachValue(float value, float target, float rate, float dt)
{
    const float gap = target - value;
    const float distance = gap < 0.0f ? -gap : gap;
    if (distance < 1.1920929e-7f || distance < rate * dt)
        return target;
    return value + rate * dt * gap / distance;
}

vec2 rotateTowards(const vec2& from, const vec2& to, float rate, float dt)
{
    const float e = paAtan2(from.x * to.y - from.y * to.x, dot2(from, to));
    const float angle = e < 0.0f ? -e : e;
    if (!(angle > 0.01f))
        return to;
    const float step = kinematicMin(rate * 3.1415927f / 180.0f * dt, angle);
    return slerp2(step / angle, from, to);
}

vec2 rotateTowardsClamped(const vec2& from, const vec2& to, float rate, float dt)
{
    float d = dot2(from, to);
    d = d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : d;
    if (d > 0.999f)
        return to;
    const float angle = paAcos(d);
    const float step = rate * 3.1415927f / 180.0f * dt;
    if (angle <= step)
        return to;
    vec2 out;
    slerpVec2WithAngle(&out, step / angle, d, angle, from, to);
    return out;
}

bool shouldStrafe(const CMovementConfig& config, const vec2& desiredFacing, const vec2& direction, float speed,
                  const vec2& facing, const vec2& velocity)
{
    return strafeTest(config, desiredFacing, direction, speed, facing, velocity);
}

bool shouldStrafe3(const CMovementConfig& config, const vec3& desiredFacing, const vec3& direction, float speed,
                   const vec3& facing, const vec3& velocity)
{
    return strafeTest(config, desiredFacing, direction, speed, facing, velocity);
}

float slowDownTimeAndDistance(const CMovementConfig& config, const vec2& desiredFacing, const vec2& direction,
                              const vec2& facing, const vec2& velocity, const CMovementAttributes& attributes,
                              float targetSpeed, float urgency, float* distance)
{
    const bool strafing = shouldStrafe(config, desiredFacing, direction, 0.0f, facing, velocity);
    return slowDown(gaitOf(attributes, config, strafing), vec2Length(velocity), targetSpeed, urgency, distance);
}

float findPeakSpeed(const CMovementConfig& config, const vec2& desiredFacing, const vec2& direction,
                    float finalSpeed, float distance, const vec2& facing, const vec2& velocity,
                    const CMovementAttributes& attributes, float lower, float upper, float urgency,
                    float* accelerationDistance, float* decelerationDistance)
{
    const float v = vec2Length(velocity);
    const Gait starting = gaitOf(attributes, config, shouldStrafe(config, desiredFacing, direction, 0.0f, facing,
                                                                   velocity));
    const vec2 heading = v > 0.0f ? velocity * (1.0f / v) : vec2(0.0f, 0.0f);
    for (int32_t pass = 0; pass < 5; ++pass) {
        const float s = pass == 0 ? upper : (lower + upper) / 2.0f;
        float accelerating = 0.0f;
        if (!(v > s)) {
            float vb = v;
            if (v < starting.threshold) {
                vb = kinematicMin(starting.threshold, s);
                const float low = kinematicLerp(starting.calmAcceleration, starting.accelerationLowspeed, urgency);
                accelerating += (v + vb) / 2.0f * (vb - v) / low;
            }
            accelerating += (vb + s) / 2.0f * (s - vb) / starting.acceleration;
        }
        const bool strafing = shouldStrafe(config, desiredFacing, direction, 0.0f, facing, heading * s);
        float decelerating;
        slowDown(gaitOf(attributes, config, strafing), s, finalSpeed, urgency, &decelerating);
        if (accelerating + decelerating <= distance) {
            *accelerationDistance = accelerating;
            *decelerationDistance = decelerating;
            lower = s;
            if (distance - (accelerating + decelerating) < 0.1f)
                return s;
        } else {
            upper = s;
        }
        if (upper <= lower + 0.1f)
            break;
    }
    return lower;
}

vec2 blendMotionVectors(const CBodyCommandPlayState& play, const vec2* vectors, const vec2& start)
{
    return blendVectors(play, vectors, start);
}

vec3 blendMotionVectors(const CBodyCommandPlayState& play, const vec3* vectors, const vec3& start)
{
    return blendVectors(play, vectors, start);
}
