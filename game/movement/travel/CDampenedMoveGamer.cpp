#include "game/movement/travel/CDampenedMoveGamer.h"

#include "engine/core/math/paElementary.h"
#include "engine/core/math/scalar/paScalarMath.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/travel/CMoveGamer.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/sim/movement/CMovementIntent.h"

#include <cmath>

CDampenedMoveGamer::CDampenedMoveGamer(vec2 original, vec2 destination, Time fromTime, Time toTime, float speed)
    : originalDestination(paGroundPoint::of(original)), targetDestination(paGroundPoint::of(destination)),
      originalTime(fromTime), targetTime(toTime), desiredSpeed(paGridStep::of(speed, SPEED_GRID))
{
}

CDampenedMoveGamer::CDampenedMoveGamer(paLuaId, paLuaAny, vec2 original, vec2 destination, Time fromTime,
                                       Time toTime, float speed)
    : CDampenedMoveGamer(original, destination, fromTime, toTime, speed)
{
}

vec2 CDampenedMoveGamer::getCurrentDestination(Time time) const
{
    const double t0 = Time::toSeconds(originalTime);
    const double t1 = Time::toSeconds(targetTime);
    float fraction = 0.0f;
    if (t1 - t0 > 0.0) {
        fraction = float((Time::toSeconds(time) - t0) / (t1 - t0));
        fraction = clamp1(fraction, 0.0f, 1.0f);
    }
    const float m = paPow(fraction, dampeningFactor.value(DAMPENING_GRID));
    const vec2 a = originalDestination.value();
    const vec2 b = targetDestination.value();
    return {a.x * (1.0f - m) + b.x * m, a.y * (1.0f - m) + b.y * m};
}

void CDampenedMoveGamer::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 destination = getCurrentDestination(step.now);
    const vec2 toDestination{destination.x - player.position.x, destination.y - player.position.y};
    const float speed = desiredSpeed.value(SPEED_GRID);
    if (length2(toDestination) > 0.0f) {
        intent->facing = unitOr(toDestination, player.facing);
        intent->velocity = {intent->facing.x * speed, intent->facing.y * speed};
    } else {
        // On the destination there is no direction to take: stand as facing.
        intent->facing = player.facing;
        intent->velocity = {0.0f, 0.0f};
    }
    applyGamerStopRule(step, player.velocity, speed, intent);
    if (urgency.present)
        intent->urgency = urgency.value(UNIT_GRID);
}

bool CDampenedMoveGamer::serialiseFields(paSerialiser& s)
{
    serialiseGroundPoint(s, &originalDestination);
    serialiseGroundPoint(s, &targetDestination);
    serialiseTime(s, &originalTime);
    serialiseTime(s, &targetTime);
    serialiseGridStep(s, &desiredSpeed.step, SPEED_GRID);
    serialiseOptionalGridStep(s, &urgency, UNIT_GRID);
    serialiseGridStep(s, &dampeningFactor.step, DAMPENING_GRID);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CDampenedMoveGamer"

paLuaClassInfo g_CDampenedMoveGamerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDampenedMoveGamer, g_CDampenedMoveGamerRegistration);

namespace {

using C = CDampenedMoveGamer;

void setDampeningFactor(C& c, float value) { c.dampeningFactor = paGridStep::of(value, DAMPENING_GRID); }
vec2 currentDestination(const C& c, Time time) { return c.getCurrentDestination(time); }

} // namespace

void luaRegisterCDampenedMoveGamer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<C, CMovementCommand>(scope, "CDampenedMoveGamer")
        .handleConstructor<paLuaId, paLuaAny, vec2, vec2, Time, Time, float>()
        .property("originalDestination", &paMovementLua::point<C, &C::originalDestination>)
        .property("targetDestination", &paMovementLua::point<C, &C::targetDestination>)
        .readOnlyField("originalTime", &CDampenedMoveGamer::originalTime)
        .readOnlyField("targetTime", &CDampenedMoveGamer::targetTime)
        .property("desiredSpeed", &paMovementLua::step<C, &C::desiredSpeed, &SPEED_GRID>)
        .property("dampeningFactor", &paMovementLua::step<C, &C::dampeningFactor, &DAMPENING_GRID>, &setDampeningFactor)
        .property("urgency", &paMovementLua::optionalStep<C, &C::urgency, &UNIT_GRID>, &paMovementLua::setOptionalStep<C, &C::urgency, &UNIT_GRID>)
        .method("getCurrentDestination", &currentDestination)
        .registerVtable(C());
}
