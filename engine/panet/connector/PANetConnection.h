#pragma once
// A connection to one remote member through a session of the session
// connector: sends go to the session for that member alone (unreliable,
// reliable on arrival, reliable in order), and received packets are handed
// in by the session's owner (enqueueReceived). The session is looked up
// through the connector at every use, so a closed session or a destroyed
// connector leaves the connection sending nothing.
#include "engine/luabind/paLuaWatched.h"
#include "engine/panet/transport/CConnection.h"
#include "engine/panet/transport/paMessageQueue.h"

#include <cstdint>

class CSessionConnector;
class PANetSession;

class PANetConnection final : public CConnection {
public:
    static constexpr int32_t kReceiveCapacity = paMessageQueue::kCapacity;

    PANetConnection(CSessionConnector* connector, int32_t sessionHandleId, int32_t remoteMember,
                    int32_t remoteParticipantId);
    // Ends the script's userdata of the connection.
    ~PANetConnection() override;

    void update(float) override {}
    // Each answers the packet's size when the session took it, else 0; a
    // reliable send that failed (or found no session) sets the error.
    int32_t sendUnreliable(const paMessageBuffer& message) override;
    int32_t sendUnsequenced(const paMessageBuffer& message) override;
    int32_t sendReliable(const paMessageBuffer& message) override;
    paMessageBuffer* receive() override;
    // The session's round-trip statistics of the member; 0 and 0 without a session.
    void getRoundTripInfo(float blend, double* mean, double* deviation) override;
    int32_t remoteParticipantId() const override { return m_remoteParticipantId; }
    // NO_MEMORY once a reliable send failed, else SUCCESS.
    CPANetErrorInfo getLastError() const override;

    // Queues a received packet, which it owns from then on; false (the
    // caller keeps it) when kReceiveCapacity packets wait already.
    bool enqueueReceived(paMessageBuffer* message);
    int32_t receivedCount() const { return m_received.count(); }

private:
    PANetSession* session() const;
    int32_t send(const paMessageBuffer& message, int32_t delivery);

    paLuaWatched<CSessionConnector> m_connector;
    int32_t m_sessionHandleId;
    int32_t m_remoteMember;
    int32_t m_remoteParticipantId;
    bool m_sendFailed = false;
    paMessageQueue m_received; // destroyed with every packet still queued
};

PA_LUA_CLASS(PANetConnection, g_PANetConnectionClassInfo);
extern int32_t g_PANetConnectionRegistration;
// "PANetConnection" (a CConnection): enqueueReceived (the packet's bytes as a
// string) -> bool, property remoteParticipantId (counted from 1, as the
// network's participant ids are in scripts).
void luaRegisterPANetConnection(paLuaTableScope& scope);
