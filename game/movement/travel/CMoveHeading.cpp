#include "game/movement/travel/CMoveHeading.h"

#include "engine/luabind/paLuaBind.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/movement/shared/paMovementGrids.h"
#include "game/sim/movement/CMovementIntent.h"

CMoveHeading::CMoveHeading(paLuaId, paLuaAny, vec2 heading, float metresPerSecond)
    : CMoveHeading(heading, metresPerSecond)
{
}

void CMoveHeading::computeIntent(const CMovementCommandStep&, CMovementIntent* intent)
{
    intent->facing = direction;
    intent->velocity = {direction.x * speed, direction.y * speed};
}

bool CMoveHeading::serialiseFields(paSerialiser& s)
{
    serialiseFiniteVec2(s, &direction);
    serialiseFiniteFloat(s, &speed);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CMoveHeading"

paLuaClassInfo g_CMoveHeadingClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMoveHeading, g_CMoveHeadingRegistration);

void luaRegisterCMoveHeading(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<CMoveHeading, CMovementCommand>(scope, "CMoveHeading")
        .handleConstructor<paLuaId, paLuaAny, paLuaChecked<luaCheckFiniteVec2>, paLuaChecked<luaCheckFiniteNumber>>()
        .registerVtable(CMoveHeading());
}
