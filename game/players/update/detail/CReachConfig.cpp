#include "game/players/update/detail/CReachConfig.h"

#include "engine/luabind/paLuaBind.h"

// ---------------------------------------------------------------- Lua class "CReachConfig"

paLuaClassInfo g_CReachConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCReachConfig, g_CReachConfigRegistration);

void luaRegisterCReachConfig(paLuaTableScope& scope)
{
    using R = CReachConfig;
    luaBeginValueClass<CReachConfig>(scope, "CReachConfig")
        .field("height_min", &R::height_min)
        .field("height_max", &R::height_max)
        .field("chest_minHeight", &R::chest_minHeight)
        .field("chest_maxHeight", &R::chest_maxHeight)
        .field("knee_minHeight", &R::knee_minHeight)
        .field("knee_maxHeight", &R::knee_maxHeight)
        .field("wingspan_to_height_ratio", &R::wingspan_to_height_ratio)
        .field("reach_height_to_height_ratio", &R::reach_height_to_height_ratio);
}
