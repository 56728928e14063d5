#include "engine/panet/connector/CINetworkConnector.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/text/paString.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/socket/PANetPlatform.h"

// ---------------------------------------------------------------- Lua class "CINetworkConnector"

paLuaClassInfo g_CINetworkConnectorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCINetworkConnector, g_CINetworkConnectorRegistration);

namespace {

// The event manager and the game constants are the online system's; the
// connector reads neither.
void networkConnectorLuaInit(CINetworkConnector* connector, paLuaAny, paLuaAny, bool useSteam)
{
    connector->init(nullptr, nullptr, useSteam);
}

paString networkConnectorLuaCurrentState(CINetworkConnector* connector)
{
    // ORDER: CINetworkConnector::State.
    static const paString texts[] = {paString::makePermanent("offline"), paString::makePermanent("connecting"),
                                     paString::makePermanent("online")};
    const int32_t state = connector->getCurrentState();
    if (state < CINetworkConnector::kOffline || state > CINetworkConnector::kOnline)
        paFatal("CINetworkConnector: state %d is none of offline, connecting and online", state);
    return texts[state];
}

// No service connector exists on this platform.
paLuaOptional<bool> networkConnectorLuaServiceConnector(CINetworkConnector*) { return {}; }

} // namespace

// Scripts construct the concrete connector (CNetworkConnector).
void luaRegisterCINetworkConnector(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_PANetRegistration);
    luaBeginClass<CINetworkConnector>(scope, "CINetworkConnector")
        .method("init", &networkConnectorLuaInit)
        .method("update", &CINetworkConnector::update)
        .method("deinit", &CINetworkConnector::deinit)
        .method("getCurrentState", &networkConnectorLuaCurrentState)
        .method("getNetwork", &CINetworkConnector::getNetwork)
        .method("getServiceConnector", &networkConnectorLuaServiceConnector);
}
