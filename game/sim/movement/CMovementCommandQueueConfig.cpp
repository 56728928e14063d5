#include "game/sim/movement/CMovementCommandQueueConfig.h"

#include "engine/luabind/paLuaBind.h"
#include "game/sim/state/CGameEntityManager.h"

int64_t CMovementCommandQueueConfig::delayMicroseconds() const
{
    Time delay;
    return Time::fromSecondsChecked(double(validityDelay), &delay) ? delay.microseconds : 0;
}

CMovementCommandQueueConfig* CMovementCommandQueueConfig::find(const CGameEntityManager& state)
{
    void* member = state.findNamed(kMemberName);
    if (!member)
        return nullptr;
    const uint32_t offset = uint32_t(static_cast<uint8_t*>(member) - state.data());
    uint32_t size = 0;
    // Another record under the name is not read as a config.
    if (state.builtClass(offset, &size) != &g_CMovementCommandQueueConfigClassInfo)
        return nullptr;
    return static_cast<CMovementCommandQueueConfig*>(member);
}

// ---------------------------------------------------------------- Lua class "CMovementCommandQueueConfig"

paLuaClassInfo g_CMovementCommandQueueConfigClassInfo;
PA_LUA_REGISTRATION(luaRegisterCMovementCommandQueueConfig, g_CMovementCommandQueueConfigRegistration);

namespace {

float validityDelay(const CMovementCommandQueueConfig& config) { return config.validityDelay; }
void setValidityDelay(CMovementCommandQueueConfig& config, paLuaSeconds seconds)
{
    config.validityDelay = float(seconds.seconds);
}

} // namespace

void luaRegisterCMovementCommandQueueConfig(paLuaTableScope& scope)
{
    luaBeginValueClass<CMovementCommandQueueConfig>(scope, "CMovementCommandQueueConfig")
        .field("wipeTime", &CMovementCommandQueueConfig::wipeTime)
        .property("validityDelay", &validityDelay, &setValidityDelay);
}
