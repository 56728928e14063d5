#include "game/players/modifiers/CPlayerAttributeModifiers.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CPlayerAttributeModifiers"

paLuaClassInfo g_CPlayerAttributeModifiersClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAttributeModifiers, g_CPlayerAttributeModifiersRegistration);

void luaRegisterCPlayerAttributeModifiers(paLuaTableScope& scope)
{
    using M = CPlayerAttributeModifiers;
    luaBeginValueClass<CPlayerAttributeModifiers>(scope, "CPlayerAttributeModifiers")
        .readOnlyField("confidence", &M::confidence)
        .readOnlyField("side", &M::side);
}
