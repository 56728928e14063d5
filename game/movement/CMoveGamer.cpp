#include "game/movement/CMoveGamer.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/characters/CMovementConfig.h"
#include "game/movement/paMovementCommandLua.h"
#include "game/sim/CMovementIntent.h"

CMoveGamer::CMoveGamer(vec2 direction, vec2 facingDirection, float speed)
    : desiredDirection(headingStepOf(direction)), desiredSpeed(paGridStep::of(speed, SPEED_GRID)),
      facing(headingStepOf(facingDirection)), idleVariation(drawIdleVariation())
{
}

CMoveGamer::CMoveGamer(paLuaId, paLuaAny, vec2 direction, vec2 facingDirection, float speed)
    : CMoveGamer(direction, facingDirection, speed)
{
}

void applyGamerStopRule(const CMovementCommandStep& step, vec2 velocity, float desiredSpeed, CMovementIntent* intent)
{
    const float stopSpeed = step.movementConfig ? step.movementConfig->gamerShouldStopSpeed : 0.0f;
    const float absSpeed = desiredSpeed < 0.0f ? -desiredSpeed : desiredSpeed;
    if (stopSpeed > lengthOf(velocity) && absSpeed < 1.1920929e-7f) {
        intent->idleNow = true;
        intent->idleDecided = true;
    }
}

void CMoveGamer::computeIntent(const CMovementCommandStep& step, CMovementIntent* intent)
{
    const paPlayerMotion player = readPlayerMotion(step);
    const vec2 direction = headingDirectionOf(desiredDirection);
    const float speed = desiredSpeed.value(SPEED_GRID);
    intent->facing = headingDirectionOf(facing);
    intent->velocity = {direction.x * speed, direction.y * speed};
    applyGamerStopRule(step, player.velocity, speed, intent);
    intent->idlePolicy = idlePolicy.value;
    intent->hasIdlePolicy = idlePolicy.present;
    intent->movePolicy = movePolicy.value;
    intent->hasMovePolicy = movePolicy.present;
    intent->strafePolicy = strafePolicy.value;
    intent->hasStrafePolicy = strafePolicy.present;
    intent->idleVariation = idleVariation;
    if (urgency.present)
        intent->urgency = urgency.value(UNIT_GRID);
}

bool CMoveGamer::serialiseFields(paSerialiser& s)
{
    serialiseGridStep(s, &desiredDirection.step, ANGLE_GRID);
    serialiseGridStep(s, &desiredSpeed.step, SPEED_GRID);
    serialiseGridStep(s, &facing.step, ANGLE_GRID);
    serialiseBool(s, &sprintPressed);
    serialiseOptionalGridStep(s, &urgency, UNIT_GRID);
    serialiseBool(s, &lead);
    serialiseBool(s, &inheritPriorContext);
    serialiseUInt8(s, &idleVariation);
    serialiseIdlePolicy(s, &idlePolicy);
    serialiseOptionalInt32(s, &movePolicy);
    serialiseOptionalInt32(s, &strafePolicy);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CMoveGamer"

paLuaClassInfo g_CMoveGamerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMoveGamer, g_CMoveGamerRegistration);

namespace {

using C = CMoveGamer;
using namespace paMovementLua;

vec2 desiredDirection(const C& c) { return headingDirectionOf(c.desiredDirection); }

} // namespace

void luaRegisterCMoveGamer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<C, CMovementCommand>(scope, "CMoveGamer")
        .handleConstructor<paLuaId, paLuaAny, vec2, vec2, float>()
        .property("desiredDirection", &desiredDirection)
        .property("desiredSpeed", &step<C, &C::desiredSpeed, &SPEED_GRID>)
        .property("urgency", &optionalStep<C, &C::urgency, &UNIT_GRID>, &setOptionalStep<C, &C::urgency, &UNIT_GRID>)
        .property("idlePolicy", &optionalString<C, &C::idlePolicy>, &setOptionalString<C, &C::idlePolicy>)
        .property("movePolicy", &policy<C, &C::movePolicy>, &setPolicy<C, &C::movePolicy>)
        .property("strafePolicy", &policy<C, &C::strafePolicy>, &setPolicy<C, &C::strafePolicy>)
        .property("sprintPressed", &flag<C, &C::sprintPressed>, &setFlag<C, &C::sprintPressed>)
        .property("isGamer", &flag<C, &C::isGamer>, &setFlag<C, &C::isGamer>)
        .property("lead", &flag<C, &C::lead>, &setFlag<C, &C::lead>)
        .property("inheritPriorContext", &flag<C, &C::inheritPriorContext>, &setFlag<C, &C::inheritPriorContext>)
        .method("setIdlePolicy", &setIdlePolicyByName<C, &C::idlePolicy>)
        .method("setMovePolicy", &setPolicyByName<C, &C::movePolicy>)
        .method("setStrafePolicy", &setPolicyByName<C, &C::strafePolicy>)
        .registerVtable(C());
}
