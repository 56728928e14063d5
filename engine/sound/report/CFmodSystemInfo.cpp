#include "engine/sound/report/CFmodSystemInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaMarshal.h"

namespace {
template <auto M>
auto systemInfoField(const CFmodSystemInfo& report)
{
    return report.info.*M;
}
// nil when the kit was given no room for wave bank records.
paLuaOptional<CFmodWaveBankInfo> systemInfoWaveBank(const CFmodSystemInfo& report)
{
    return {report.firstWaveBank, report.hasWaveBank};
}
} // namespace

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFmodSystemInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFmodSystemInfo, g_CFmodSystemInfoRegistration);

void luaRegisterCFmodSystemInfo(paLuaTableScope& scope)
{
    using S = plat::audio::SystemInfo;
    luaBeginValueClass<CFmodSystemInfo>(scope, "CFmodSystemInfo", 0, nullptr, false)
        .property("numevents", &systemInfoField<&S::numEvents>)
        .property("numinstances", &systemInfoField<&S::numInstances>)
        .property("maxwavebanks", &systemInfoField<&S::maxWaveBanks>)
        .property("wavebankinfo", &systemInfoWaveBank)
        .property("numplayingevents", &systemInfoField<&S::numPlayingEvents>);
}
