#include "engine/sound/report/CFmodEventInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaMarshal.h"

namespace {
template <auto M>
auto eventInfoField(const CFmodEventInfo& report)
{
    return report.info.*M;
}
// nil when the kit was given no room for wave bank records.
paLuaOptional<CFmodWaveBankInfo> eventInfoWaveBank(const CFmodEventInfo& report)
{
    return {report.firstWaveBank, report.hasWaveBank};
}
} // namespace

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFmodEventInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFmodEventInfo, g_CFmodEventInfoRegistration);

void luaRegisterCFmodEventInfo(paLuaTableScope& scope)
{
    using E = plat::audio::EventInfo;
    luaBeginValueClass<CFmodEventInfo>(scope, "CFmodEventInfo", 0, nullptr, false)
        .property("memoryused", &eventInfoField<&E::memoryUsed>)
        .property("positionms", &eventInfoField<&E::positionMs>)
        .property("channelsplaying", &eventInfoField<&E::channelsPlaying>)
        .property("instancesactive", &eventInfoField<&E::instancesActive>)
        .property("maxwavebanks", &eventInfoField<&E::maxWaveBanks>)
        .property("wavebankinfo", &eventInfoWaveBank)
        .property("projectid", &eventInfoField<&E::projectId>)
        .property("systemid", &eventInfoField<&E::systemId>)
        .property("audibility", &eventInfoField<&E::audibility>)
        .property("numinstances", &eventInfoField<&E::numInstances>);
}
