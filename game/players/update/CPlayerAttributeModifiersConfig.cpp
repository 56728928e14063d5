#include "game/players/update/CPlayerAttributeModifiersConfig.h"

#include "engine/luabind/paLuaBind.h"
#include "game/players/records/paBlockView.h"

// ---------------------------------------------------------------- Lua class "CPlayerAttributeModifiersConfig"

paLuaClassInfo g_CPlayerAttributeModifiersConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCPlayerAttributeModifiersConfig, g_CPlayerAttributeModifiersConfigRegistration);

namespace {

using Config = CPlayerAttributeModifiersConfig;
} // namespace

void luaRegisterCPlayerAttributeModifiersConfig(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CConfidenceConfigRegistration);
    luaRunClassRegistration(scope, g_CSpeedConfigRegistration);
    luaRunClassRegistration(scope, g_CReachConfigRegistration);
    luaRunClassRegistration(scope, g_CStaminaModifiersConfigRegistration);
    luaBeginValueClass<CPlayerAttributeModifiersConfig>(scope, "CPlayerAttributeModifiersConfig")
        PA_BLOCK_PROPERTY(Config, confidenceConfig, CConfidenceConfig)
        PA_BLOCK_PROPERTY(Config, speedConfig, CSpeedConfig)
        PA_BLOCK_PROPERTY(Config, reachConfig, CReachConfig)
        PA_BLOCK_PROPERTY(Config, staminaModifiersConfig, CStaminaModifiersConfig)
        .fetchSize();
}
