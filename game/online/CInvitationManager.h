#pragma once
// The invitation manager, as far as start-up needs it yet: made and
// destroyed with the application. No invitation arrives or is sent: there
// are no online services to carry one.
#include "engine/luabind/paLuaClassInfo.h"

class CGameConstants;
class CNetworkService;
struct CSystemEventManager;
struct paSessionCallScheduler;

class CInvitationManager {
public:
    CInvitationManager() = default;
    CInvitationManager(const CInvitationManager&) = delete;
    CInvitationManager& operator=(const CInvitationManager&) = delete;

    void initialise(paSessionCallScheduler* scheduler, CSystemEventManager* events, CGameConstants* constants,
                    CNetworkService* network)
    {
        m_scheduler = scheduler;
        m_events = events;
        m_constants = constants;
        m_network = network;
    }
    CNetworkService* getNetworkService() const { return m_network; }

private:
    paSessionCallScheduler* m_scheduler = nullptr;
    CSystemEventManager* m_events = nullptr;
    CGameConstants* m_constants = nullptr;
    CNetworkService* m_network = nullptr;
};

PA_LUA_CLASS(CInvitationManager, g_CInvitationManagerClassInfo);
extern int32_t g_CInvitationManagerRegistration;
// No Lua members yet: scripts can hold the manager and pass it on.
void luaRegisterCInvitationManager(paLuaTableScope& scope);
