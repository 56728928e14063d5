#include "game/movement/travel/CMoveToTargetInArc.h"

#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/movement/shared/paMovementSteering.h"
#include "game/sim/movement/CMovementIntent.h"

#include <cmath>

CMoveToTargetInArc::CMoveToTargetInArc(vec2 targetPoint, vec2 originPoint, Time start, Time endTime, float speedValue)
    : origin(paGroundPoint::of(originPoint)), target(paGroundPoint::of(targetPoint)),
      speed(paGridStep::of(speedValue, SPEED_GRID)), startTime(start)
{
    const float dx = targetPoint.x - originPoint.x;
    const float dz = targetPoint.y - originPoint.y;
    const float len = std::sqrt(dx * dx + dz * dz);

    // No speed or no length: no time to run, so the arc ends where it starts.
    arrivalTime = start;
    if (speedValue > 0.0f && len > 0.0f) {
        const double microseconds = std::trunc(double(len / speedValue * 1000000.0f));
        // A run too long for the clock arrives at the end time.
        const bool fits = microseconds < 4.0e18 && double(start.microseconds) + microseconds < 4.6e18;
        arrivalTime = fits ? Time{start.microseconds + int64_t(microseconds)} : endTime;
    }
    if (endTime < arrivalTime)
        arrivalTime = endTime;

    const float adx = std::fabs(dx);
    const float adz = std::fabs(dz);
    const float blend = len > 0.0f ? 1.0f - ((adx > adz ? adx : adz) / len - 0.707f) * 3.4129696f : 0.0f;
    const float keep = 1.0f - blend;
    controlOne = paGroundPoint::of({keep * (originPoint.x + 0.33f * dx) + blend * originPoint.x,
                                    keep * (originPoint.y + 0.33f * dz) + blend * (originPoint.y + 0.5f * dz)});
    controlTwo = paGroundPoint::of({keep * (originPoint.x + 0.66f * dx) + blend * originPoint.x,
                                    keep * (originPoint.y + 0.66f * dz) + blend * (originPoint.y + 1.1f * dz)});
}

CMoveToTargetInArc::CMoveToTargetInArc(paLuaId, paLuaAny, vec2 targetPoint, vec2 originPoint, Time start,
                                       Time endTime, float speedValue)
    : CMoveToTargetInArc(targetPoint, originPoint, start, endTime, speedValue)
{
}

void CMoveToTargetInArc::setControlPoints(vec2 one, vec2 two)
{
    controlOne = paGroundPoint::of(one);
    controlTwo = paGroundPoint::of(two);
}

vec2 CMoveToTargetInArc::targetAtTime(Time time) const
{
    float f = 1.0f;
    if (startTime < arrivalTime) {
        f = float(secondsBetween(time, startTime) / secondsBetween(arrivalTime, startTime));
        f = clamp1(f, 0.0f, 1.0f);
    }
    const float g = 1.0f - f;
    const float w0 = g * g * g;
    const float w1 = 3.0f * f * g * g;
    const float w2 = 3.0f * f * f * g;
    const float w3 = f * f * f;
    const vec2 a = origin.value();
    const vec2 b = controlOne.value();
    const vec2 c = controlTwo.value();
    const vec2 d = target.value();
    return {a.x * w0 + b.x * w1 + c.x * w2 + d.x * w3, a.y * w0 + b.y * w1 + c.y * w2 + d.y * w3};
}

bool CMoveToTargetInArc::isAtTarget(const vec2& position, Time) const
{
    const vec2 t = target.value();
    const float stop = stopDist.present ? stopDist.value(DISTANCE_GRID) : 0.0f;
    return length2({t.x - position.x, t.y - position.y}) < (stop > 0.5f ? stop : 0.5f);
}

void CMoveToTargetInArc::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 p = player.position;
    const vec2 point = targetAtTime(Time::add(step.now, Time{400000}));
    const vec2 dir = unitOr({point.x - p.x, point.y - p.y}, {0.0f, 0.0f});
    const vec2 t = target.value();
    const float dist = length2({t.x - p.x, t.y - p.y});
    const double remaining = secondsBetween(arrivalTime, step.now);
    const float required = remaining <= 0.0 ? 0.0f : float(dist / remaining);
    const float top = playerTopSpeed(step);
    const float capped = required < top ? required : top;

    const float unitError = dot2(dir, dir) - 1.0f;
    vec2 facing = (unitError < 0.0f ? -unitError : unitError) < 0.01f ? dir : player.facing;
    if (faceBallDist.present && faceBallDist.value(DISTANCE_GRID) > dist)
        facing = directionToBall(step, p, player.facing);

    const float nominal = speed.value(SPEED_GRID);
    float runSpeed = nominal > capped ? nominal : capped;
    bool arrived = false;
    if (slowDist.present && dist <= slowDist.value(DISTANCE_GRID))
        runSpeed = 1.0f;
    if (stopDist.present && dist <= stopDist.value(DISTANCE_GRID)) {
        runSpeed = 0.0f;
        arrived = true;
    }

    intent->targetPosition = point;
    intent->hasTargetPosition = true;
    intent->facing = facing;
    intent->velocity = {dir.x * runSpeed, dir.y * runSpeed};
    intent->idleDecided = true;
    intent->idleNow = arrived;
    intent->idlePolicy = idlePolicy.value;
    intent->hasIdlePolicy = idlePolicy.present;
}

bool CMoveToTargetInArc::serialiseFields(paSerialiser& s)
{
    serialiseGroundPoint(s, &origin);
    serialiseGroundPoint(s, &target);
    serialiseGroundPoint(s, &controlOne);
    serialiseGroundPoint(s, &controlTwo);
    serialiseOptionalGridStep(s, &stopDist, DISTANCE_GRID);
    serialiseOptionalGridStep(s, &slowDist, DISTANCE_GRID);
    serialiseTime(s, &arrivalTime);
    serialiseTime(s, &startTime);
    serialiseGridStep(s, &speed.step, SPEED_GRID);
    serialiseIdlePolicy(s, &idlePolicy);
    serialiseOptionalGridStep(s, &faceBallDist, DISTANCE_GRID);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CMoveToTargetInArc"

paLuaClassInfo g_CMoveToTargetInArcClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMoveToTargetInArc, g_CMoveToTargetInArcRegistration);

namespace {

using MoveToTargetInArc = CMoveToTargetInArc;

vec2 targetAtTime(const MoveToTargetInArc& c, Time time) { return c.targetAtTime(time); }
void setControlPoints(MoveToTargetInArc& c, vec2 one, vec2 two) { c.setControlPoints(one, two); }

} // namespace

void luaRegisterCMoveToTargetInArc(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<MoveToTargetInArc, CMovementCommand>(scope, "CMoveToTargetInArc")
        .handleConstructor<paLuaId, paLuaAny, vec2, vec2, Time, Time, float>()
        .property("target", &paMovementLua::point<MoveToTargetInArc, &MoveToTargetInArc::target>)
        .property("controlOne", &paMovementLua::point<MoveToTargetInArc, &MoveToTargetInArc::controlOne>)
        .property("controlTwo", &paMovementLua::point<MoveToTargetInArc, &MoveToTargetInArc::controlTwo>)
        .property("stopDist", &paMovementLua::optionalStep<MoveToTargetInArc, &MoveToTargetInArc::stopDist, &DISTANCE_GRID>,
                  &paMovementLua::setOptionalStep<MoveToTargetInArc, &MoveToTargetInArc::stopDist, &DISTANCE_GRID>)
        .property("slowDist", &paMovementLua::optionalStep<MoveToTargetInArc, &MoveToTargetInArc::slowDist, &DISTANCE_GRID>,
                  &paMovementLua::setOptionalStep<MoveToTargetInArc, &MoveToTargetInArc::slowDist, &DISTANCE_GRID>)
        .property("faceBallDist", &paMovementLua::optionalStep<MoveToTargetInArc, &MoveToTargetInArc::faceBallDist, &DISTANCE_GRID>,
                  &paMovementLua::setOptionalStep<MoveToTargetInArc, &MoveToTargetInArc::faceBallDist, &DISTANCE_GRID>)
        .property("idlePolicy", &paMovementLua::optionalString<MoveToTargetInArc, &MoveToTargetInArc::idlePolicy>, &paMovementLua::setOptionalString<MoveToTargetInArc, &MoveToTargetInArc::idlePolicy>)
        .method("targetAtTime", &targetAtTime)
        .method("setControlPoints", &setControlPoints)
        .registerVtable(MoveToTargetInArc());
}
