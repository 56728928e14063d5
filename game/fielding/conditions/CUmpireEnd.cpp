/*
 * Binds the umpire's end record to Lua as a value class that scripts can construct, with its field
 * and fetch size.
 */
#include "game/fielding/conditions/CUmpireEnd.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CUmpireEndClassInfo;
PA_LUA_REGISTRATION(luaRegisterCUmpireEnd, g_CUmpireEndRegistration);

void luaRegisterCUmpireEnd(paLuaTableScope& scope)
{
    luaBeginValueClass<CUmpireEnd>(scope, "CUmpireEnd", 0, luaConstructValue<CUmpireEnd>)
        .field("umpireEnd", &CUmpireEnd::umpireEnd)
        .fetchSize();
}
