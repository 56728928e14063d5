#include "game/movement/turning/CRotateGamer.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paValueCoders.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/sim/movement/CMovementIntent.h"

CRotateGamer::CRotateGamer(vec2 facingDirection, const paString& idlePolicyName)
    : facing(headingStepOf(facingDirection)), idleVariation(drawIdleVariation())
{
    idlePolicy.setName(idlePolicyName);
}

CRotateGamer::CRotateGamer(paLuaId, paLuaAny, vec2 facingDirection, paLuaOptional<paString> idlePolicyName)
    : CRotateGamer(facingDirection, idlePolicyName.present ? idlePolicyName.value : paString())
{
}

void CRotateGamer::computeIntent(const CMovementCommandStep&, CMovementIntent* intent)
{
    intent->facing = headingDirectionOf(facing);
    intent->velocity = {0.0f, 0.0f};
    intent->idlePolicy = idlePolicy.value;
    intent->hasIdlePolicy = idlePolicy.present;
    intent->idleVariation = idleVariation;
}

bool CRotateGamer::serialiseFields(paSerialiser& s)
{
    serialiseGridStep(s, &facing.step, ANGLE_GRID);
    serialiseUInt8(s, &idleVariation);
    serialiseIdlePolicy(s, &idlePolicy);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CRotateGamer"

paLuaClassInfo g_CRotateGamerClassInfo;
PA_LUA_REGISTRATION(luaRegisterCRotateGamer, g_CRotateGamerRegistration);

void luaRegisterCRotateGamer(paLuaTableScope& scope)
{
    using C = CRotateGamer;
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<C, CMovementCommand>(scope, "CRotateGamer")
        .handleConstructor<paLuaId, paLuaAny, vec2, paLuaOptional<paString>>()
        .method("setIdlePolicy", &paMovementLua::setIdlePolicyByName<C, &C::idlePolicy>)
        .registerVtable(C());
}
