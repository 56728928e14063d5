/*
 * Gives scripts named getters over a copied system record, using the getter templates shared with
 * the event report.
 */
#include "engine/sound/report/CFmodSystemInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/sound/report/detail/paSoundReportFields.h"

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFmodSystemInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFmodSystemInfo, g_CFmodSystemInfoRegistration);

void luaRegisterCFmodSystemInfo(paLuaTableScope& scope)
{
    using S = plat::audio::SystemInfo;
    // The bank is read from the copy beside the record, not through the record's own pointer,
    // which is null here; a report without a bank gives nil.
    luaBeginValueClass<CFmodSystemInfo>(scope, "CFmodSystemInfo", 0, nullptr, false)
        .property("numevents", &soundReportField<&S::numEvents, CFmodSystemInfo>)
        .property("numinstances", &soundReportField<&S::numInstances, CFmodSystemInfo>)
        .property("maxwavebanks", &soundReportField<&S::maxWaveBanks, CFmodSystemInfo>)
        .property("wavebankinfo", &soundReportFirstWaveBank<CFmodSystemInfo>)
        .property("numplayingevents", &soundReportField<&S::numPlayingEvents, CFmodSystemInfo>);
}
