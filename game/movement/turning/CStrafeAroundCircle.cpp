#include "game/movement/turning/CStrafeAroundCircle.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/sim/movement/CMovementIntent.h"

CStrafeAroundCircle::CStrafeAroundCircle(vec2 centrePoint, float radiusValue, float senseValue, float speedValue,
                                         const paString& idlePolicyName)
    : centre(paGroundPoint::of(centrePoint)), radius(paGridStep::of(radiusValue, DISTANCE_GRID)),
      sense(paGridStep::of(senseValue, SIGN_GRID)), speed(paGridStep::of(speedValue, SPEED_GRID)),
      idleVariation(drawIdleVariation())
{
    idlePolicy.setName(idlePolicyName);
}

CStrafeAroundCircle::CStrafeAroundCircle(paLuaId, paLuaAny, vec2 centrePoint, float radiusValue, float senseValue,
                                         float speedValue, paLuaOptional<paString> idlePolicyName)
    : CStrafeAroundCircle(centrePoint, radiusValue, senseValue, speedValue,
                          idlePolicyName.present ? idlePolicyName.value : paString())
{
}

void CStrafeAroundCircle::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 c = centre.value();
    const vec2 r{player.position.x - c.x, player.position.y - c.y};
    const float e = length2(r);
    const vec2 u = unitOr(r, {0.0f, 0.0f});
    const float v = speed.value(SPEED_GRID);
    const float k = sense.value(SIGN_GRID);
    const float pull = radius.value(DISTANCE_GRID) - e;
    intent->facing = {-u.x, -u.y};
    intent->velocity = {v * (k * u.y + pull * u.x), v * (k * -u.x + pull * u.y)};
    intent->canMove = false;
    intent->idlePolicy = idlePolicy.value;
    intent->hasIdlePolicy = idlePolicy.present;
    intent->idleVariation = idleVariation;
    if (v < 1.0f) {
        intent->idleNow = true;
        intent->idleDecided = true;
    }
}

bool CStrafeAroundCircle::serialiseFields(paSerialiser& s)
{
    serialiseGroundPoint(s, &centre);
    serialiseGridStep(s, &radius.step, DISTANCE_GRID);
    serialiseGridStep(s, &sense.step, SIGN_GRID);
    serialiseGridStep(s, &speed.step, SPEED_GRID);
    serialiseUInt8(s, &idleVariation);
    serialiseIdlePolicy(s, &idlePolicy);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CStrafeAroundCircle"

paLuaClassInfo g_CStrafeAroundCircleClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStrafeAroundCircle, g_CStrafeAroundCircleRegistration);

void luaRegisterCStrafeAroundCircle(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<CStrafeAroundCircle, CMovementCommand>(scope, "CStrafeAroundCircle")
        .handleConstructor<paLuaId, paLuaAny, vec2, float, float, float, paLuaOptional<paString>>()
        .registerVtable(CStrafeAroundCircle());
}
