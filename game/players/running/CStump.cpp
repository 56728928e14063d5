#include "game/players/running/CStump.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaEnum.h"

paLuaClassInfo g_CStumpClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStump, g_CStumpRegistration);

void luaRegisterCStump(paLuaTableScope& scope)
{
    // ORDER: CStump.
    paLuaEnumBuilder e;
    luaBeginEnum(scope.state(), e, &g_CStumpClassInfo, "CStump");
    e.addValue(kStump_None, "None").addValue(kStump_StrikerEnd, "StrikerEnd");
    e.addValue(kStump_NonStrikerEnd, "NonStrikerEnd").setCount(kStumpCount);
    e.close();
}
