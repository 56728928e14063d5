#include "game/players/CPlayerAttributes.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CPlayerAttributesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAttributes, g_CPlayerAttributesRegistration);

void luaRegisterCPlayerAttributes(paLuaTableScope& scope)
{
#define TV_ATTRIBUTE_FIELD(name) .field(#name, &CPlayerAttributes::name)
    luaBeginClass<CPlayerAttributes>(scope, "CPlayerAttributes") TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FIELD);
#undef TV_ATTRIBUTE_FIELD
}
