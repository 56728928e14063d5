#include "game/players/modifiers/CGlobalAttributeModifiers.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CGlobalAttributeModifiers"

paLuaClassInfo g_CGlobalAttributeModifiersClassInfo;
PA_LUA_REGISTRATION(luaRegisterCGlobalAttributeModifiers, g_CGlobalAttributeModifiersRegistration);

namespace {

void setWeatherModifiers(CGlobalAttributeModifiers& global, const CWeatherModifier& weather)
{
    global.weather = weather;
}
void setAttributeOverrides(CGlobalAttributeModifiers& global, const CAttributeOverrides& overrides)
{
    global.overrides = overrides;
}

} // namespace

void luaRegisterCGlobalAttributeModifiers(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CWeatherModifierRegistration);
    luaRunClassRegistration(scope, g_CAttributeOverridesRegistration);
    luaBeginValueClass<CGlobalAttributeModifiers>(scope, "CGlobalAttributeModifiers")
        .method("setWeatherModifiers", &setWeatherModifiers)
        .method("setAttributeOverrides", &setAttributeOverrides)
        .method("getFetchSize", &CGlobalAttributeModifiers::getFetchSize);
}
