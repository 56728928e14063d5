#pragma once
// The network service, as far as start-up, the frame and the transition
// screen need it yet. There are no sessions: it opens no socket and sends
// nothing, no asynchronous job ever runs, and the session operations have
// nothing to act on, so update and they only count their calls.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CMarshaller;

class CNetworkService {
public:
    explicit CNetworkService(CMarshaller* marshaller = nullptr) : m_marshaller(marshaller) {}
    CNetworkService(const CNetworkService&) = delete;
    CNetworkService& operator=(const CNetworkService&) = delete;

    void update(float dt, int64_t frameTime)
    {
        (void)dt;
        (void)frameTime;
        ++m_updateCount;
    }
    // True while an asynchronous network job runs: never, yet.
    bool asyncJobInProgress() const { return false; }
    CMarshaller* getMarshaller() const { return m_marshaller; }
    int32_t getUpdateCount() const { return m_updateCount; }

    // No match, session or voice is ever open yet, so there is nothing to
    // stop or shut down: the call is only counted.
    void closeAllSessions() { ++m_closeAllCalls; }
    void pauseFrontEndJobs() { ++m_pauseCalls; }
    // Hands the matched session to the session controller.
    void proceedToGameplay() { ++m_proceedCalls; }

private:
    friend class CNetworkServiceTestPeer; // what only tests read
    CMarshaller* m_marshaller;
    int32_t m_updateCount = 0;
    int32_t m_closeAllCalls = 0;
    int32_t m_pauseCalls = 0;
    int32_t m_proceedCalls = 0;
};

PA_LUA_CLASS(CNetworkService, g_CNetworkServiceClassInfo);
extern int32_t g_CNetworkServiceRegistration;
// No Lua members yet: scripts can hold the service and pass it on.
void luaRegisterCNetworkService(paLuaTableScope& scope);
