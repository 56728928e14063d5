#include "game/players/modifiers/CAttributeOverrides.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/attributes/paAttributeProperties.h"

// ---------------------------------------------------------------- Lua class "CAttributeOverrides"

paLuaClassInfo g_CAttributeOverridesClassInfo;
PA_LUA_REGISTRATION(luaRegisterCAttributeOverrides, g_CAttributeOverridesRegistration);

void luaRegisterCAttributeOverrides(paLuaTableScope& scope)
{
    using Record = CAttributeOverrides;
    luaBeginValueClass<CAttributeOverrides>(scope, "CAttributeOverrides")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY);
}
