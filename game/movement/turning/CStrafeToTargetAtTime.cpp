#include "game/movement/turning/CStrafeToTargetAtTime.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/sim/movement/CMovementIntent.h"

CStrafeToTargetAtTime::CStrafeToTargetAtTime(vec2 facingDirection, vec2 targetPoint, Time time,
                                             const paString& idlePolicyName)
    : facing(paGroundPoint::of(facingDirection)), target(paGroundPoint::of(targetPoint)), targetTime(time),
      idleVariation(drawIdleVariation())
{
    idlePolicy.setName(idlePolicyName);
}

CStrafeToTargetAtTime::CStrafeToTargetAtTime(paLuaId, paLuaAny, vec2 facingDirection, vec2 targetPoint, Time time,
                                             paLuaOptional<paString> idlePolicyName)
    : CStrafeToTargetAtTime(facingDirection, targetPoint, time,
                            idlePolicyName.present ? idlePolicyName.value : paString())
{
}

void CStrafeToTargetAtTime::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 t = target.value();
    const vec2 d{t.x - player.position.x, t.y - player.position.y};
    const float dist = length2(d);
    const vec2 dir = unitOr(d, {0.0f, 0.0f});
    const double remaining = secondsBetween(targetTime, step.now);
    float speed = 0.0f;
    if (remaining > 0.0) {
        speed = float(dist / remaining);
        if (!(speed >= 0.0f))
            speed = 0.0f;
    }
    // A zero facing has no direction to scale: the player keeps its own.
    intent->facing = unitOr(facing.value(), player.facing);
    intent->velocity = {dir.x * speed, dir.y * speed};
    intent->idlePolicy = idlePolicy.value;
    intent->hasIdlePolicy = idlePolicy.present;
    intent->idleVariation = idleVariation;
    intent->idleDecided = true;
    intent->idleNow = remaining <= 0.0 && idlePolicy.present;
}

bool CStrafeToTargetAtTime::serialiseFields(paSerialiser& s)
{
    serialiseGroundPoint(s, &facing);
    serialiseGroundPoint(s, &target);
    serialiseTime(s, &targetTime);
    serialiseUInt8(s, &idleVariation);
    serialiseIdlePolicy(s, &idlePolicy);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CStrafeToTargetAtTime"

paLuaClassInfo g_CStrafeToTargetAtTimeClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStrafeToTargetAtTime, g_CStrafeToTargetAtTimeRegistration);

void luaRegisterCStrafeToTargetAtTime(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<CStrafeToTargetAtTime, CMovementCommand>(scope, "CStrafeToTargetAtTime")
        .handleConstructor<paLuaId, paLuaAny, vec2, vec2, Time, paLuaOptional<paString>>()
        .registerVtable(CStrafeToTargetAtTime());
}
