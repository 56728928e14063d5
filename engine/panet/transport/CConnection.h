#pragma once
// A game session's view of one remote participant: the network object sends
// its packets through connections and takes the received ones from them.
// A packet is a paMessageBuffer; a connection keeps its own copy of what it
// is given, and hands received packets to the caller, who destroys them.
#include "engine/luabind/paLuaClassInfo.h"

#include <cstddef>
#include <cstdint>

class CNetwork;
class paMessageBuffer;
struct CPANetErrorInfo;

class CConnection {
public:
    CConnection() = default;
    CConnection(const CConnection&) = delete;
    CConnection& operator=(const CConnection&) = delete;
    virtual ~CConnection();

    virtual void update(float dt) = 0;
    // Each answers the bytes accepted, 0 when the packet was not sent.
    // Unreliable: may arrive or not, in any order.
    virtual int32_t sendUnreliable(const paMessageBuffer& message) = 0;
    // Reliable, delivered as it arrives.
    virtual int32_t sendUnsequenced(const paMessageBuffer& message) = 0;
    // Reliable and in order.
    virtual int32_t sendReliable(const paMessageBuffer& message) = 0;
    // The oldest received packet, or null; the caller owns it.
    virtual paMessageBuffer* receive() = 0;
    // The round trip's mean and deviation in seconds; blend weighs new
    // samples where a connection measures them.
    virtual void getRoundTripInfo(float blend, double* mean, double* deviation) = 0;
    virtual int32_t remoteParticipantId() const = 0;
    virtual CPANetErrorInfo getLastError() const = 0;

    // The network that holds the connection, told when the connection is
    // destroyed (scripts may dispose a connection a network still holds).
    void setHolder(CNetwork* network) { m_holder = network; }
    CNetwork* holder() const { return m_holder; }

    static void* operator new(size_t size);
    static void operator delete(void* block);

private:
    CNetwork* m_holder = nullptr;
};

PA_LUA_CLASS(CConnection, g_CConnectionClassInfo);
extern int32_t g_CConnectionRegistration;
void luaRegisterCConnection(paLuaTableScope& scope);
