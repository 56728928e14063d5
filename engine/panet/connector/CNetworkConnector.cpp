#include "engine/panet/connector/CNetworkConnector.h"

#include "engine/luabind/paLuaBind.h"
#include "engine/panet/socket/PANetPlatform.h"

CNetworkConnector::~CNetworkConnector()
{
    luaForgetObjectPointer(&g_CNetworkConnectorClassInfo, this);
    deinit();
}

void CNetworkConnector::init(void* context, void*, bool useSteam)
{
    deinit();
    m_network = createPlatformNetwork(useSteam ? PANetPlatform::kTypeSteam : PANetPlatform::kTypeLocalNetwork);
    if (m_network)
        m_network->initialise(context);
    m_state = getCurrentState();
}

void CNetworkConnector::deinit()
{
    if (!m_network)
        return;
    luaForgetObjectPointer(&g_PANetClassInfo, m_network);
    delete m_network;
    m_network = nullptr;
}

int32_t CNetworkConnector::getCurrentState()
{
    if (m_forcedOffline)
        m_state = kOffline;
    else
        m_state = m_network && m_network->isNetworkAvailable() ? kOnline : kOffline;
    return m_state;
}

// ---------------------------------------------------------------- Lua class "CNetworkConnector"

paLuaClassInfo g_CNetworkConnectorClassInfo;
PA_LUA_REGISTRATION(luaRegisterCNetworkConnector, g_CNetworkConnectorRegistration);

void luaRegisterCNetworkConnector(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CINetworkConnectorRegistration);
    luaBeginClass<CNetworkConnector, CINetworkConnector>(scope, "CNetworkConnector")
        .ownedConstructor<>()
        .registerVtable(CNetworkConnector());
}
