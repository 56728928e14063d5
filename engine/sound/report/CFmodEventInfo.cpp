/*
 * Gives scripts named getters over a copied event record. A getter is a template instantiated with
 * a member pointer, so a read takes the field from the report's own copy and does not ask the
 * audio kit again. The wave bank property goes through a different getter, which yields nil when
 * the report holds no bank.
 */
#include "engine/sound/report/CFmodEventInfo.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/sound/report/detail/paSoundReportFields.h"

// ---- Lua ------------------------------------------------------------------------

paLuaClassInfo g_CFmodEventInfoClassInfo;
PA_LUA_REGISTRATION(luaRegisterCFmodEventInfo, g_CFmodEventInfoRegistration);

void luaRegisterCFmodEventInfo(paLuaTableScope& scope)
{
    using E = plat::audio::EventInfo;
    // The getter's return type follows the field, so a property changes type whenever the kit's
    // field does.
    luaBeginValueClass<CFmodEventInfo>(scope, "CFmodEventInfo", 0, nullptr, false)
        .property("memoryused", &soundReportField<&E::memoryUsed, CFmodEventInfo>)
        .property("positionms", &soundReportField<&E::positionMs, CFmodEventInfo>)
        .property("channelsplaying", &soundReportField<&E::channelsPlaying, CFmodEventInfo>)
        .property("instancesactive", &soundReportField<&E::instancesActive, CFmodEventInfo>)
        .property("maxwavebanks", &soundReportField<&E::maxWaveBanks, CFmodEventInfo>)
        .property("wavebankinfo", &soundReportFirstWaveBank<CFmodEventInfo>)
        .property("projectid", &soundReportField<&E::projectId, CFmodEventInfo>)
        .property("systemid", &soundReportField<&E::systemId, CFmodEventInfo>)
        .property("audibility", &soundReportField<&E::audibility, CFmodEventInfo>)
        .property("numinstances", &soundReportField<&E::numInstances, CFmodEventInfo>);
}
