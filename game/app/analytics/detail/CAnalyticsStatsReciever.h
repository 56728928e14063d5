#pragma once
// The base of objects that receive statistics rows (an analytics session):
// the network's "flushStats" hands its statistics source to one.
#include "engine/luabind/paLuaClassInfo.h"

class paAnalyticsStatsSource;

class CAnalyticsStatsReciever {
public:
    virtual ~CAnalyticsStatsReciever() = default;
    // Lets the source write its rows into the receiver.
    virtual void receiveStats(paAnalyticsStatsSource* source) = 0;
};

// Lua class "CAnalyticsStatsReciever", without members.
PA_LUA_CLASS(CAnalyticsStatsReciever, g_CAnalyticsStatsRecieverClassInfo);
extern int32_t g_CAnalyticsStatsRecieverRegistration;
void luaRegisterCAnalyticsStatsReciever(paLuaTableScope& scope);
