#include "game/players/CBallEntity.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CBallEntityClassInfo;
PA_LUA_REGISTRATION(luaRegisterCBallEntity, g_CBallEntityRegistration);

void luaRegisterCBallEntity(paLuaTableScope& scope)
{
    luaBeginClass<CBallEntity>(scope, "CBallEntity").readOnlyField("ballIndex", &CBallEntity::ballIndex);
}
