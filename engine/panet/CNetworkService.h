#pragma once
// The network service, as far as start-up and the frame need it yet. There
// are no sessions: it opens no socket and sends nothing; update only counts,
// and no asynchronous job ever runs.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstdint>

class CMarshaller;

// The session layer's call scheduler that the invitation manager is given.
struct paSessionCallScheduler {
    int32_t pendingCalls;
};

class CNetworkService {
public:
    explicit CNetworkService(CMarshaller* marshaller) : m_marshaller(marshaller) {}
    CNetworkService(const CNetworkService&) = delete;
    CNetworkService& operator=(const CNetworkService&) = delete;

    void update(float dt, int64_t frameTime)
    {
        (void)dt;
        (void)frameTime;
        ++m_updateCount;
    }
    bool asyncJobInProgress() const { return false; }
    paSessionCallScheduler* getCallScheduler() { return &m_scheduler; }
    CMarshaller* getMarshaller() const { return m_marshaller; }
    int32_t getUpdateCount() const { return m_updateCount; }

private:
    CMarshaller* m_marshaller;
    paSessionCallScheduler m_scheduler{0};
    int32_t m_updateCount = 0;
};

PA_LUA_CLASS(CNetworkService, g_CNetworkServiceClassInfo);
extern int32_t g_CNetworkServiceRegistration;
// No Lua members yet: scripts can hold the service and pass it on.
void luaRegisterCNetworkService(paLuaTableScope& scope);
