#include "game/replay/wear/CDegradationTileConfig.h"

#include "engine/luabind/paLuaBind.h"

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CDegradationTileConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCDegradationTileConfig, g_CDegradationTileConfigRegistration);

void luaRegisterCDegradationTileConfig(paLuaTableScope& scope)
{
    using C = CDegradationTileConfig;
    luaBeginClass<C>(scope, "CDegradationTileConfig")
        .ownedConstructor<>()
        .field("footstepThreshold", &C::footstepThreshold)
        .field("footstepIntensity", &C::footstepIntensity)
        .field("footstepDecayScalarMin", &C::footstepDecayScalarMin)
        .field("footstepDecayScalarMax", &C::footstepDecayScalarMax)
        .field("maxImpactStrength", &C::maxImpactStrength)
        .field("degradationRatio", &C::degradationRatio);
}
