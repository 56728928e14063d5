/*
 * Registers the Lua class "CPartyMember" with neither methods nor fields, through the registration
 * list.
 */
#include "game/app/input/CPartyMember.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CPartyMemberClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPartyMember, g_CPartyMemberRegistration);

void luaRegisterCPartyMember(paLuaTableScope& scope) { luaBeginClass<CPartyMember>(scope, "CPartyMember"); }
