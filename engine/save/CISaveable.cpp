#include "engine/save/CISaveable.h"

#include "engine/luabind/paLuaBind.h"

paLuaClassInfo g_CISaveableClassInfo;
PA_LUA_REGISTRATION(luaRegisterCISaveable, g_CISaveableRegistration);

void luaRegisterCISaveable(paLuaTableScope& scope)
{
    luaBeginClass<CISaveable>(scope, "CISaveable");
}
