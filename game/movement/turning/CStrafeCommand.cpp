#include "game/movement/turning/CStrafeCommand.h"

#include "engine/luabind/paLuaBind.h"
#include "game/movement/shared/paMovementCommandLua.h"
#include "game/movement/shared/paMovementGrids.h"
#include "game/sim/movement/CMovementIntent.h"

CStrafeCommand::CStrafeCommand(paLuaId, paLuaAny, vec2 travel, vec2 look, float metresPerSecond)
    : CStrafeCommand(travel, look, metresPerSecond)
{
}

void CStrafeCommand::computeIntent(const CMovementCommandStep&, CMovementIntent* intent)
{
    intent->facing = facing;
    intent->velocity = {direction.x * speed, direction.y * speed};
}

bool CStrafeCommand::serialiseFields(paSerialiser& s)
{
    serialiseFiniteVec2(s, &facing);
    serialiseFiniteVec2(s, &direction);
    serialiseFiniteFloat(s, &speed);
    return s.isOk();
}

// ---------------------------------------------------------------- Lua class "CStrafeCommand"

paLuaClassInfo g_CStrafeCommandClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStrafeCommand, g_CStrafeCommandRegistration);

void luaRegisterCStrafeCommand(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CMovementCommandRegistration);
    luaBeginClass<CStrafeCommand, CMovementCommand>(scope, "CStrafeCommand")
        .handleConstructor<paLuaId, paLuaAny, paLuaChecked<luaCheckFiniteVec2>, paLuaChecked<luaCheckFiniteVec2>,
                           paLuaChecked<luaCheckFiniteNumber>>()
        .registerVtable(CStrafeCommand());
}
