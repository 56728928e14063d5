#include "game/players/bat/detail/CBatPosition.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBatPositionClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBatPosition, g_CBatPositionRegistration);

void luaRegisterCBatPosition(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_vec3Registration);
    luaBeginValueClass<CBatPosition>(scope, "CBatPosition", 0, luaConstructValue<CBatPosition>)
        .field("position", &CBatPosition::position);
}
