#include "game/players/update/detail/CStaminaModifiersConfig.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/attributes/paAttributeProperties.h"

// ---------------------------------------------------------------- Lua class "CStaminaModifiersConfig"

paLuaClassInfo g_CStaminaModifiersConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCStaminaModifiersConfig, g_CStaminaModifiersConfigRegistration);

void luaRegisterCStaminaModifiersConfig(paLuaTableScope& scope)
{
    using Record = CStaminaModifiersConfig;
    luaBeginValueClass<CStaminaModifiersConfig>(scope, "CStaminaModifiersConfig")
        TV_PLAYER_ATTRIBUTES(TV_ATTRIBUTE_FLOAT_PROPERTY);
}
