#pragma once
// The analytics service that sessions are submitted to. Nothing leaves the
// process in this program: submitting does nothing, the service is never
// busy and its console identity is empty.
#include "engine/luabind/paLuaClassInfo.h"

class CAnalyticsSession;
class paString;

class CAnalyticsService {
public:
    virtual ~CAnalyticsService() = default;
    virtual void submitSession(CAnalyticsSession* session);
    virtual bool isBusy() const;
    // The hashed identity of this machine: empty here.
    virtual paString getHashedConsoleId() const;
};

// Lua class "CAnalyticsService": not constructible from scripts.
PA_LUA_CLASS(CAnalyticsService, g_CAnalyticsServiceClassInfo);
// Binds CAnalyticsService, with CAnalyticsStatsReciever and CAnalyticsSession.
void luaRegisterCAnalyticsService(paLuaTableScope& scope);
