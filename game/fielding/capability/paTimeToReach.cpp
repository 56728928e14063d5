/*
 * Estimates how long a player takes to reach a point, and how far off and how fast he is when a
 * time limit ends first. ttrCompute does this in closed form: an opening turn or start motion, two
 * acceleration bands, then a steady run at the speed cap, each using up distance and time.
 * timeToReach wraps it with a call counter and finite results, and timeToReachBasic and
 * distanceFromTargetAfterTime are built on that. timeToReachAccurate runs the motion query on
 * local state instead. The Lua functions at the end gather loose arguments into a
 * paTimeToReachPlayer and call these four.
 */
#include "game/fielding/capability/paTimeToReach.h"

#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "engine/animation/motion/paMotionQuery.h"
#include "engine/core/math/paElementary.h"
#include "engine/luabind/paLuaBind.h"
#include "game/characters/CMovementConfig.h"
#include "game/sim/movement/CMovementAttributes.h"
#include "game/characters/CMovementController.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "engine/core/base/paFatal.h"
#include "game/characters/locomotion/CLocomotionSequence.h"
#include "game/sim/locomotion/CMotionQuery.h"

#include <cmath>

namespace {

namespace Q = paMovementQuantities;

constexpr float kTimeToReachArrived = 0.001f;   // metres: close enough
constexpr float kTimeToReachAtRest = 0.5f;      // m/s: below it a player starts from rest
// Least arrival speed for which a strafe opens with its start motion.
constexpr float kTimeToReachStrafeStartSpeed = 4.0f;
// A cosine: the wanted facing must lie within about 37 degrees of the current one.
constexpr float kTimeToReachStrafeStartFacing = 0.8f;
constexpr float kTimeToReachDegrees = 57.295776f;

// With a NaN on either side, both this and ttrMax return the first argument.
float ttrMin(float a, float b) { return b < a ? b : a; }
float ttrMax(float a, float b) { return a < b ? b : a; }
float ttrLength(vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }
float ttrDot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
// A zero vector stays zero instead of dividing by zero, so its dot product with any finite
// direction is 0.
vec2 ttrNormalised(vec2 v)
{
    const float length = ttrLength(v);
    return length > 0.0f ? vec2(v.x / length, v.y / length) : vec2(0.0f, 0.0f);
}

// The chosen motion of a unit: its duration at play rate 1, the distance it
// covers and its speed.
struct TimeToReachMotion {
    float duration;
    float distance;
    float speed;
};

// Of the unit's motions for the angle (at most 16 of the nearest key value),
// the one whose speed is nearest to match; false when there is none.
bool timeToReachChooseMotion(const paTimeToReachPlayer& player, int32_t unitIndex, float angle, float match,
                             TimeToReachMotion* out)
{
    // Only the upper bound is tested here; the caller has already ruled out a negative index.
    if (!player.units || !player.motions || unitIndex >= player.units->getUnitCount())
        return false;
    const CAnimUnitEntry* entry = nullptr;
    const CAnimationMotion* motion = nullptr;
    if (!findNearestSpeedMotion(player.units->getUnit(unitIndex), player.motions, angle, match, &entry, &motion))
        return false;
    out->duration = motion->getDuration();
    // The straight line from the motion's start to its end, scaled by the player's factor. The
    // speed below is taken unscaled.
    out->distance = ttrLength(motion->getEndMovement()) * player.factor;
    out->speed = entry->getSpeed();
    return true;
}

paTimeToReachResult ttrNever(float remaining) { return {kTimeToReachNever, remaining, 0.0f}; }

// Keeps infinities and NaNs from reaching callers: a bad time or distance becomes
// kTimeToReachNever, a bad speed 0.
paTimeToReachResult ttrFinite(paTimeToReachResult r)
{
    if (!std::isfinite(r.time))
        r.time = kTimeToReachNever;
    if (!std::isfinite(r.remaining))
        r.remaining = kTimeToReachNever;
    if (!std::isfinite(r.speed))
        r.speed = 0.0f;
    return r;
}

// Each phase adds to time and takes from dist. Without an opening motion, from rest and 20 m away,
// with accelerations 2 and 4, a low-speed threshold of 2 and a cap of 6: 1 s over 1 m, 1 s over 4
// m, then 15 m at 6 m/s in 2.5 s, so 4.5 s in all.
paTimeToReachResult ttrCompute(const paTimeToReachPlayer& player, vec2 target, vec2 direction, vec2 arrival,
                               float closeRange, float speedCap, float timeLimit)
{
    const CPositionInfo& position = *player.position;
    const CMovementAttributes& attributes = *player.attributes;
    const CMovementConfig& config = *player.config;
    const float* a = attributes.values;
    const vec2 velocity = player.velocity->velocity;

    const vec2 d(target.x - position.position.x, target.y - position.position.y);
    float dist = ttrLength(d);
    // On the exact target there is no direction to take, so the facing stands in.
    const vec2 dir = dist > 0.0f ? vec2(d.x / dist, d.y / dist) : position.facing;
    // Only the part of the velocity that points at the target; negative when he is moving away.
    float speed = ttrDot(dir, velocity);
    // Tested before the cap, so a player already there gets time 0 even if he cannot move.
    if (dist < kTimeToReachArrived)
        return {0.0f, dist, speed};

    float cap = attributes.maxSpeed;
    if (speedCap < cap)
        cap = speedCap;

    // Strafe test.
    const vec2 n = ttrNormalised(arrival);
    bool strafe = false;
    // Strafing is considered only within closeRange of the target.
    if (!(closeRange < dist)) {
        // Strafe when the wanted facing turns far enough from the arrival direction. With a
        // threshold of 0.5, facing directly against the arrival gives -1 and strafes.
        if (config.strafeFacingCosa > ttrDot(direction, n)) {
            strafe = true;
        } else {
            const float moving = ttrLength(velocity);
            if (moving >= config.strafeMinSpeed && cap >= config.strafeMinSpeed) {
                const vec2 u(velocity.x / moving, velocity.y / moving);
                // Also strafe when he already moves fast enough, roughly along the arrival
                // direction, with his body turned away from his movement.
                strafe = config.strafeMovedirCosa < ttrDot(n, u) && config.strafeFacingCosa > ttrDot(u, position.facing);
            }
        }
    }
    if (strafe)
        cap = ttrMin(a[Q::kStrafeSpeed], cap);
    // Written as a negation so that a NaN cap stops here too; the divisions by cap further down
    // rely on it being positive.
    if (!(cap > 0.0f))
        return ttrNever(dist);

    // Only the upper end is limited. A negative speed is kept, and the first band then spends time
    // undoing it: from -2 to 2 at acceleration 2 takes 2 s and gains no distance.
    speed = ttrMin(speed, cap);
    float time = 0.0f;

    // Turn.
    const vec2 t = strafe ? direction : dir;
    const vec2 f = position.facing;
    // Signed angle in degrees from the facing to t: facing (1, 0) and t (0, 1) give +90, which
    // picks StartFace_R below.
    const float angle = paAtan2(t.y * f.x - f.y * t.x, ttrDot(t, f)) * kTimeToReachDegrees;
    const float wanted = ttrLength(arrival);
    int32_t unit = -1;
    float playRate = 1.0f;
    float match = cap;
    if (strafe) {
        // The start motion is for a player drifting away from the target who already faces nearly
        // the right way and must arrive fast.
        if (ttrDot(t, f) >= kTimeToReachStrafeStartFacing && speed < 0.0f && wanted >= kTimeToReachStrafeStartSpeed) {
            unit = config.animUnits.StrafeStart.animUnitIndex;
            playRate = a[Q::kStrafeStartPlayrate];
        }
    } else if (std::fabs(speed) < kTimeToReachAtRest) {
        unit = angle < 0.0f ? config.animUnits.StartFace_L.animUnitIndex : config.animUnits.StartFace_R.animUnitIndex;
    } else if (!(turnRangeForSpeed(attributes, config, std::fabs(speed)) > std::fabs(angle))) {
        // Reached only when the angle is at least the turn range for his speed; a smaller one
        // costs no turn motion.
        unit = config.animUnits.Turn.animUnitIndex;
        playRate = turnPlayrateForSpeed(attributes, config, std::fabs(speed));
        // The play rate scales a motion's speed, so the search is for the speed at rate 1: 6
        // wanted at rate 1.2 looks for 5. If the rate is 0, the test below skips the motion.
        match = wanted / playRate;
    }
    TimeToReachMotion motion;
    // When no motion is chosen or found, the bands below start from his current speed.
    if (unit >= 0 && playRate > 0.0f && timeToReachChooseMotion(player, unit, angle, match, &motion)) {
        const float duration = motion.duration / playRate;
        float covered = motion.distance;
        // The share of the motion that is used. A motion of 3 m and 0.9 s with 2 m to go gives k =
        // 2/3, so 0.6 s pass and no distance is left. Too little time lowers k further, and the
        // speed he leaves with falls with it.
        float k = 1.0f;
        if (covered > dist) {
            k = dist / covered;
            covered = dist;
        }
        const float left = timeLimit - time;
        if (duration > left)
            k = ttrMin(k, left / duration);
        speed = k * playRate * motion.speed;
        time += k * duration;
        dist -= covered;
    }

    // Accelerations.
    const float a1 = strafe ? a[Q::kStrafeAccelerationLowspeed] : a[Q::kAccelerationLowspeed];
    const float a2 = strafe ? a[Q::kStrafeAcceleration] : a[Q::kAcceleration];
    // Limited to cap, so the low-speed band cannot aim above it.
    const float vLow = ttrMin(cap, strafe ? a[Q::kStrafeLowspeedAccelerationThreshold] : a[Q::kLowspeedAccelerationThreshold]);
    if (dist > kTimeToReachArrived) {
        if (speed < vLow) {
            if (!(a1 > 0.0f))
                return ttrNever(dist);
            float bandTime = ttrMax(0.0f, vLow - speed) / a1;
            // Time multiplied by the mean of the start and end speeds, which is exact for constant
            // acceleration.
            float bandDistance = bandTime * (speed + vLow) / 2.0f;
            if (dist < bandDistance) {
                bandDistance = dist;
                // The target lies inside the band, so solve dist = speed * t + a1 * t * t / 2 for
                // t: from rest, with a1 = 2 and 1 m to go, t is 1 s.
                bandTime = (std::sqrt(2.0f * dist * a1 + speed * speed) - speed) / a1;
            }
            if (bandTime <= timeLimit - time) {
                time += bandTime;
                speed += a1 * bandTime;
                dist -= bandDistance;
            }
        }
        // Tested again because the first band may have used up the distance.
        if (dist > kTimeToReachArrived) {
            if (speed < cap && !(a2 > 0.0f))
                return ttrNever(dist);
            // The opening motion can leave speed above cap; the band is then empty and the
            // returned speed is limited instead.
            float bandTime = speed < cap ? (cap - speed) / a2 : 0.0f;
            float bandDistance = bandTime * (speed + cap) / 2.0f;
            if (dist < bandDistance) {
                bandDistance = dist;
                bandTime = (std::sqrt(2.0f * dist * a2 + speed * speed) - speed) / a2;
            }
            if (bandTime > 0.0f) {
                const float left = timeLimit - time;
                if (bandTime > left) {
                    bandTime = left;
                    // The distance covered when time ends inside the band: 0.5 s from speed 2 at
                    // acceleration 4 covers 0.5 + 1 = 1.5 m.
                    bandDistance = bandTime * bandTime * a2 / 2.0f + bandTime * speed;
                }
                time += bandTime;
                dist -= bandDistance;
                speed += a2 * bandTime;
            }
        }
        if (dist > kTimeToReachArrived) {
            // The rest is run at cap until the target or the limit: 15 m at 6 m/s takes 2.5 s,
            // while with 1 s left he covers 6 m and 9 m remain.
            const float run = ttrMin(timeLimit - time, dist / cap);
            time += run;
            dist -= cap * run;
        }
    }
    // Rounding in the subtractions can leave dist slightly below zero.
    return {time, ttrMax(dist, 0.0f), ttrMin(speed, cap)};
}

} // namespace

paTimeToReachResult timeToReach(const paTimeToReachPlayer& player, vec2 target, vec2 direction, vec2 arrival,
                                float closeRange, float speedCap, float timeLimit, int32_t* counter)
{
    // Counts each call, including those that return at once; counter must not be null.
    ++*counter;
    return ttrFinite(ttrCompute(player, target, direction, arrival, closeRange, speedCap, timeLimit));
}

float timeToReachBasic(const paTimeToReachPlayer& player, vec2 target, vec2 direction, float speedCap,
                       int32_t* counter)
{
    const vec2 from = player.position->position;
    const vec2 d(target.x - from.x, target.y - from.y);
    // The assumed arrival is straight along the path at his top speed under the cap, so the strafe
    // test compares the wanted facing with the way he runs.
    const vec2 way = d.x == 0.0f && d.y == 0.0f ? player.position->facing : ttrNormalised(d);
    const float speed = ttrMin(speedCap, player.attributes->maxSpeed);
    // The fixed 3 m is the range within which he may strafe, and kTimeToReachNever stands for no
    // time limit.
    return timeToReach(player, target, direction, vec2(way.x * speed, way.y * speed), 3.0f, speedCap,
                       kTimeToReachNever, counter)
        .time;
}

// Uses the time as the limit and returns what is left, 0 if he arrives sooner. In the 4.5 s
// example above, 3 s leave 9 m. Here time comes before speedCap, the reverse of timeToReach; both
// are floats, so swapping them still compiles.
float distanceFromTargetAfterTime(const paTimeToReachPlayer& player, vec2 target, vec2 direction, vec2 arrival,
                                  float closeRange, float time, float speedCap, int32_t* counter)
{
    return timeToReach(player, target, direction, arrival, closeRange, speedCap, time, counter).remaining;
}

paTimeToReachResult timeToReachAccurate(const paTimeToReachPlayer& player, vec2 target, vec2 direction, vec2 arrival,
                                        float closeRange, float speedCap, float timeLimit, int32_t* counter)
{
    // Unlike timeToReach, which goes on without an opening motion when either is missing.
    if (!player.motions || !player.units)
        paFatal("timeToReachAccurate: the planner needs the player's motions and units");
    ++*counter;
    CMotionStateContext start;
    // Without a state, the animation stays as the context's constructor leaves it.
    if (player.state)
        start.animation = player.state->animation;
    start.position = player.position->position;
    start.facing = player.position->facing;
    start.velocity = player.velocity->velocity;
    // A copy, because the loop below rewrites the unit indices and the configuration is shared and
    // const.
    CMovementAnimationUnits units = player.config->animUnits;
    // A unit reference left out of this list would keep its unresolved index in the query.
    CAnimUnitRef* refs[] = {&units.Move, &units.AdjustMove, &units.Strafe, &units.Turn, &units.AdjustStrafe,
                            &units.StartFace_L, &units.StartFace_R, &units.StopFace_L, &units.StopFace_R,
                            &units.WalkStop_L, &units.WalkStop_R, &units.IdleTurn_L, &units.IdleTurn_R,
                            &units.StrafeTurn_BackToForward_L, &units.StrafeTurn_BackToForward_R,
                            &units.StrafeTurn_ForwardToBack_L, &units.StrafeTurn_ForwardToBack_R, &units.StrafeStart};
    for (CAnimUnitRef* ref : refs)
        resolveAnimUnitVariant(player.units, &ref->animUnitIndex, 0);
    // The args hold pointers to these locals, so they must outlive runMotionQuery. The sequence is
    // not read afterwards.
    CLocomotionSequenceCheap sequence;
    CMotionStateContext out;
    CMotionQueryArgs args;
    args.out = &out;
    args.start = &start;
    args.targetPosition = target;
    args.targetFacing = direction;
    args.facingDistance = closeRange;
    args.targetVelocity = arrival;
    // kTimeToReachNever means no cap or no limit; the args then keep their own defaults rather
    // than take the marker as a number.
    if (speedCap != kTimeToReachNever)
        args.maxSpeed = speedCap;
    if (timeLimit != kTimeToReachNever)
        args.queryTime = timeLimit;
    args.attributes = player.attributes;
    args.config = player.config;
    args.units = &units;
    args.motionSet = player.motions;
    args.animUnits = player.units;
    args.sequence = &sequence;
    args.playerScale = player.factor;
    args.defaultBlendTime = 0.1f;
    runMotionQuery(args);
    // Straight-line distance from where the query ends to the target; the time is the difference
    // between the two contexts' clocks.
    const vec2 left(target.x - out.position.x, target.y - out.position.y);
    return ttrFinite({float(Time::toSeconds(Time::subtract(out.time, start.time))), vec2Length(left),
                      vec2Length(out.velocity)});
}

// ---------------------------------------------------------------- Lua globals

PA_LUA_REGISTRATION(luaRegisterTimeToReach, g_timeToReachRegistration);

namespace {

// Keeps the addresses of its arguments, so the result is good only while they live; the callers
// use it within a single call. The order must match paTimeToReachPlayer's fields.
paTimeToReachPlayer ttrLuaPlayer(const CPositionInfo& position, const CVelocityInfo& velocity,
                                 const CMovementAttributes& attributes, const CMovementConfig& config,
                                 const CMovementStateContext& state, const CMotionSet* motions,
                                 const CAnimUnits* units, float factor)
{
    return {&position, &velocity, &attributes, &config, &state, motions, units, factor};
}

// Serves speed caps and time limits alike: an argument the script leaves out becomes
// kTimeToReachNever, which sets no bound.
float ttrLuaCap(paLuaOptional<float> cap) { return cap.present ? cap.value : kTimeToReachNever; }

float timeToReachLua(vec2 target, vec2 direction, vec2 arrival, float closeRange, const CPositionInfo& position,
                     const CVelocityInfo& velocity, const CMovementAttributes& attributes,
                     const CMovementConfig& config, const CMovementStateContext& state, const CMotionSet* motions,
                     const CAnimUnits* units, float factor, paLuaOptional<float> speedCap,
                     paLuaOptional<float> timeLimit)
{
    // Local and dropped, as in the other Lua functions, so script calls add to no job's count.
    int32_t counter = 0;
    return timeToReach(ttrLuaPlayer(position, velocity, attributes, config, state, motions, units, factor), target,
                       direction, arrival, closeRange, ttrLuaCap(speedCap), ttrLuaCap(timeLimit), &counter)
        .time;
}

// Takes no arrival, close range or time limit, since timeToReachBasic supplies its own.
float timeToReachBasicLua(vec2 target, vec2 direction, const CPositionInfo& position, const CVelocityInfo& velocity,
                          const CMovementAttributes& attributes, const CMovementConfig& config,
                          const CMovementStateContext& state, const CMotionSet* motions, const CAnimUnits* units,
                          float factor, paLuaOptional<float> speedCap)
{
    int32_t counter = 0;
    return timeToReachBasic(ttrLuaPlayer(position, velocity, attributes, config, state, motions, units, factor),
                            target, direction, ttrLuaCap(speedCap), &counter);
}

// In the script's argument order, time sits between the velocity and the attributes.
float distanceFromTargetAfterTimeLua(vec2 target, vec2 direction, vec2 arrival, float closeRange,
                                     const CPositionInfo& position, const CVelocityInfo& velocity, float time,
                                     const CMovementAttributes& attributes, const CMovementConfig& config,
                                     const CMovementStateContext& state, const CMotionSet* motions,
                                     const CAnimUnits* units, float factor, paLuaOptional<float> speedCap)
{
    int32_t counter = 0;
    return distanceFromTargetAfterTime(
        ttrLuaPlayer(position, velocity, attributes, config, state, motions, units, factor), target, direction,
        arrival, closeRange, time, ttrLuaCap(speedCap), &counter);
}

// Returns the time alone, so when a limit ends the query a script does not see the distance left.
// Null motions or units end in paFatal.
float timeToReachAccurateLua(vec2 target, vec2 direction, vec2 arrival, float closeRange,
                            const CPositionInfo& position, const CVelocityInfo& velocity,
                            const CMovementAttributes& attributes, const CMovementConfig& config,
                            const CMovementStateContext& state, const CMotionSet* motions, const CAnimUnits* units,
                            float factor, paLuaOptional<float> speedCap, paLuaOptional<float> timeLimit)
{
    int32_t counter = 0;
    return timeToReachAccurate(ttrLuaPlayer(position, velocity, attributes, config, state, motions, units, factor),
                               target, direction, arrival, closeRange, ttrLuaCap(speedCap), ttrLuaCap(timeLimit),
                               &counter)
        .time;
}

} // namespace

void luaRegisterTimeToReach(paLuaTableScope& scope)
{
    // The class registrations run ahead of the functions, whose signatures use types such as
    // CPositionInfo and CAnimUnits.
    luaRunClassRegistration(scope, g_CPositionInfoRegistration);
    luaRunClassRegistration(scope, g_CMovementAttributesRegistration);
    luaRunClassRegistration(scope, g_CMovementConfigRegistration);
    luaRunClassRegistration(scope, g_CMovementControllerRegistration);
    luaRunClassRegistration(scope, g_CMotionSetRegistration);
    luaRunClassRegistration(scope, g_CAnimUnitsRegistration);
    // Scripts pass arguments in the order of each wrapper's parameters, so reordering those
    // changes what scripts must send.
    luaAddFunction(scope, "timeToReach", &timeToReachLua);
    luaAddFunction(scope, "timeToReachBasic", &timeToReachBasicLua);
    luaAddFunction(scope, "distanceFromTargetAfterTime", &distanceFromTargetAfterTimeLua);
    luaAddFunction(scope, "timeToReachAccurate", &timeToReachAccurateLua);
}
