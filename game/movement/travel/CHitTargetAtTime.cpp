#include "game/movement/travel/CHitTargetAtTime.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/movement/shared/paMovementSteering.h"
#include "game/sim/movement/CMovementIntent.h"

CHitTargetAtTime::CHitTargetAtTime(paLuaId, paLuaAny, vec2 targetPoint, Time time)
    : CHitTargetAtTime(targetPoint, time)
{
}

void CHitTargetAtTime::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 p = player.position;
    const float s = length2(player.velocity);
    const vec2 toTarget{target.x - p.x, target.y - p.y};
    const vec2 moveDir = unitOr(toTarget, player.facing);
    vec2 facingOut = moveDir;
    const float dist = length2(toTarget);

    const float threshold = faceAtTargetDistance.present ? faceAtTargetDistance.value(DISTANCE_GRID) : 1.0f;
    if (hasFaceAtTarget && (threshold > dist || targetTime < step.now))
        facingOut = faceAtTarget;

    float speed = s;
    if (step.now < targetTime) {
        const float lo = minSpeed.present ? minSpeed.value(SPEED_GRID) : 0.0f;
        const float hi = maxSpeed.present ? maxSpeed.value(SPEED_GRID) : playerTopSpeed(step);
        const float required = dist / float(secondsBetween(targetTime, step.now));
        const float capped = required < hi ? required : hi;
        speed = capped > lo ? capped : lo;
        if (desiredTargetSpeed.present) {
            const float end = desiredTargetSpeed.value(SPEED_GRID);
            float stop = brakingDistance(step, facingOut, moveDir, player.facing, player.velocity, end, 1.0f);
            if (hasFaceAtTarget && stop > threshold)
                stop = brakingDistance(step, moveDir, moveDir, player.facing, player.velocity, end, 1.0f);
            if (stop >= dist)
                speed = end;
        }
    }

    intent->facing = facingOut;
    intent->velocity = {moveDir.x * speed, moveDir.y * speed};
    applyPolicies(*this, intent);
    intent->targetPosition = target;
    intent->hasTargetPosition = true;
    intent->idleWithPoseOffset = (speed < 0.0f ? -speed : speed) < 0.5f;
    intent->targetTime = targetTime;
    intent->hasTargetTime = true;
}

bool CHitTargetAtTime::serialiseFields(paSerialiser& s)
{
    serialiseFiniteVec2(s, &target);
    serialiseTime(s, &targetTime);
    serialiseOptionalGridStep(s, &minSpeed, SPEED_GRID);
    serialiseOptionalGridStep(s, &maxSpeed, SPEED_GRID);
    serialiseOptionalGridStep(s, &desiredTargetSpeed, SPEED_GRID);
    serialisePolicies(s, this);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CHitTargetAtTime"

paLuaClassInfo g_CHitTargetAtTimeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCHitTargetAtTime, g_CHitTargetAtTimeRegistration);

namespace {

using HitTargetAtTime = CHitTargetAtTime;

} // namespace

void luaRegisterCHitTargetAtTime(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<HitTargetAtTime, CMovementCommand>(scope, "CHitTargetAtTime")
        .handleConstructor<paLuaId, paLuaAny, paLuaChecked<luaCheckFiniteVec2>, Time>()
        .readOnlyField("target", &CHitTargetAtTime::target)
        .readOnlyField("targetTime", &CHitTargetAtTime::targetTime)
        .entries(&paMovementLua::policyProperties<HitTargetAtTime>)
        .property("minSpeed", &paMovementLua::optionalStep<HitTargetAtTime, &HitTargetAtTime::minSpeed, &SPEED_GRID>, &paMovementLua::setOptionalStep<HitTargetAtTime, &HitTargetAtTime::minSpeed, &SPEED_GRID>)
        .property("maxSpeed", &paMovementLua::optionalStep<HitTargetAtTime, &HitTargetAtTime::maxSpeed, &SPEED_GRID>, &paMovementLua::setOptionalStep<HitTargetAtTime, &HitTargetAtTime::maxSpeed, &SPEED_GRID>)
        .property("faceAtTarget", &luaFlaggedOf<HitTargetAtTime, &HitTargetAtTime::faceAtTarget, &HitTargetAtTime::hasFaceAtTarget>,
                  &paMovementLua::setCheckedFlagged<HitTargetAtTime, &HitTargetAtTime::faceAtTarget, &HitTargetAtTime::hasFaceAtTarget, luaCheckOptionalFiniteVec2>)
        .property("faceAtTargetDistance", &paMovementLua::optionalStep<HitTargetAtTime, &HitTargetAtTime::faceAtTargetDistance, &DISTANCE_GRID>,
                  &paMovementLua::setOptionalStep<HitTargetAtTime, &HitTargetAtTime::faceAtTargetDistance, &DISTANCE_GRID>)
        .property("desiredTargetSpeed", &paMovementLua::optionalStep<HitTargetAtTime, &HitTargetAtTime::desiredTargetSpeed, &SPEED_GRID>,
                  &paMovementLua::setOptionalStep<HitTargetAtTime, &HitTargetAtTime::desiredTargetSpeed, &SPEED_GRID>)
        .registerVtable(HitTargetAtTime());
}
