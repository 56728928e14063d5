#include "game/movement/travel/CMoveGamer.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/characters/CMovementConfig.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/sim/movement/CMovementIntent.h"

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
    if (stopSpeed > length2(velocity) && absSpeed < 1.1920929e-7f) {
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
    applyPolicies(*this, intent);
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
    serialisePolicies(s, this);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CMoveGamer"

paLuaClassInfo g_CMoveGamerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMoveGamer, g_CMoveGamerRegistration);

namespace {

using MoveGamer = CMoveGamer;

vec2 desiredDirection(const MoveGamer& c) { return headingDirectionOf(c.desiredDirection); }

} // namespace

void luaRegisterCMoveGamer(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<MoveGamer, CMovementCommand>(scope, "CMoveGamer")
        .handleConstructor<paLuaId, paLuaAny, vec2, vec2, float>()
        .property("desiredDirection", &desiredDirection)
        .property("desiredSpeed", &paMovementLua::step<MoveGamer, &MoveGamer::desiredSpeed, &SPEED_GRID>)
        .property("urgency", &paMovementLua::optionalStep<MoveGamer, &MoveGamer::urgency, &UNIT_GRID>, &paMovementLua::setOptionalStep<MoveGamer, &MoveGamer::urgency, &UNIT_GRID>)
        .entries(&paMovementLua::policyProperties<MoveGamer>)
        .property("sprintPressed", &paMovementLua::flag<MoveGamer, &MoveGamer::sprintPressed>, &paMovementLua::setFlag<MoveGamer, &MoveGamer::sprintPressed>)
        .property("isGamer", &paMovementLua::flag<MoveGamer, &MoveGamer::isGamer>, &paMovementLua::setFlag<MoveGamer, &MoveGamer::isGamer>)
        .property("lead", &paMovementLua::flag<MoveGamer, &MoveGamer::lead>, &paMovementLua::setFlag<MoveGamer, &MoveGamer::lead>)
        .property("inheritPriorContext", &paMovementLua::flag<MoveGamer, &MoveGamer::inheritPriorContext>, &paMovementLua::setFlag<MoveGamer, &MoveGamer::inheritPriorContext>)
        .entries(&paMovementLua::policySetters<MoveGamer>)
        .registerVtable(MoveGamer());
}
