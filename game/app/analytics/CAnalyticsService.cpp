/*
 * Gives scripts a service object whose calls finish at once with fixed results, so a script that
 * submits a session and then polls isBusy can go on straight away.
 */
#include "game/app/analytics/CAnalyticsService.h"

#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "game/app/analytics/detail/CAnalyticsSession.h"

void CAnalyticsService::submitSession(CAnalyticsSession*)
{
    // Nothing leaves the process.
}

bool CAnalyticsService::isBusy() const
{
    return false;
}

paString CAnalyticsService::getHashedConsoleId() const
{
    // With an empty id, CAnalyticsSession::addHeaderInfo builds a key that starts at the colon:
    // start second 1200 gives ":1200".
    return paString();
}

// ---------------------------------------------------------------- Lua class "CAnalyticsService"

paLuaClassInfo g_CAnalyticsServiceClassInfo;

void luaRegisterCAnalyticsService(paLuaTableScope& scope)
{
    // The receiver is the session's base class, so it is registered first.
    luaRunClassRegistration(scope, g_CAnalyticsStatsRecieverRegistration);
    luaRunClassRegistration(scope, g_CAnalyticsSessionRegistration);
    luaBeginClass<CAnalyticsService>(scope, "CAnalyticsService")
        .method("submitSession", &CAnalyticsService::submitSession)
        .method("isBusy", &CAnalyticsService::isBusy)
        .method("getHashedConsoleId", &CAnalyticsService::getHashedConsoleId);
}
