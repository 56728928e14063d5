#include "game/physics/flight/CBallPosition.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallPositionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallPosition, g_CBallPositionRegistration);

void luaRegisterCBallPosition(paLuaTableScope& scope)
{
    luaBeginClass<CBallPosition>(scope, "CBallPosition")
        .ownedConstructor<>()
        .field("position", &CBallPosition::position)
        .field("velocity", &CBallPosition::velocity);
}
