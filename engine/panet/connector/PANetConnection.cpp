/*
 * Carries packets between the game and one remote session member. The three public sends differ
 * only in the delivery mode they hand to one shared send, which finds the session through the
 * connector and addresses that member. Received packets take the other way: they are pushed into a
 * queue from outside, also by scripts, and receive pops them. A failed in-order send leaves a flag
 * behind, which getLastError turns into an error code.
 */
#include "engine/panet/connector/PANetConnection.h"

#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/session/PANetSession.h"

PANetConnection::PANetConnection(CSessionConnector* connector, int32_t sessionHandleId, int32_t remoteMember,
                                 int32_t remoteParticipantId)
    : m_connector(connector), m_sessionHandleId(sessionHandleId), m_remoteMember(remoteMember),
      m_remoteParticipantId(remoteParticipantId)
{
}

PANetConnection::~PANetConnection() { luaForgetObjectPointer(&g_PANetConnectionClassInfo, this); }

PANetSession* PANetConnection::session() const
{
    CSessionConnector* connector = m_connector.get();
    // A call can be found and still have no session, for instance while its host or join task
    // runs, so null does not prove that the handle is dead.
    const PANetSessionCall* call = connector ? connector->findSession(m_sessionHandleId) : nullptr;
    return call ? call->session : nullptr;
}

int32_t PANetConnection::send(const paMessageBuffer& message, int32_t delivery)
{
    PANetSession* target = session();
    const int32_t size = message.contentLength();
    const bool sent = target && target->sendToMembers(message.data(), size, &m_remoteMember, 1, delivery);
    // Failures of the other two modes show only in the returned 0. Once set, the flag stays set
    // for the connection's life.
    if (!sent && delivery == PANetSession::kReliableInOrder)
        m_sendFailed = true;
    // An empty message gives 0 even when the session took it.
    return sent ? size : 0;
}

int32_t PANetConnection::sendUnreliable(const paMessageBuffer& message)
{
    return send(message, PANetSession::kUnreliable);
}

int32_t PANetConnection::sendUnsequenced(const paMessageBuffer& message)
{
    return send(message, PANetSession::kReliableOnArrival);
}

int32_t PANetConnection::sendReliable(const paMessageBuffer& message)
{
    return send(message, PANetSession::kReliableInOrder);
}

bool PANetConnection::enqueueReceived(paMessageBuffer* message) { return m_received.push(message); }

paMessageBuffer* PANetConnection::receive() { return m_received.pop(); }

void PANetConnection::getRoundTripInfo(float blend, double* mean, double* deviation)
{
    float sessionMean = 0;
    float sessionDeviation = 0;
    if (PANetSession* target = session())
        target->getRoundtripStats(m_remoteMember, blend, &sessionMean, &sessionDeviation);
    *mean = sessionMean;
    *deviation = sessionDeviation;
}

CPANetErrorInfo PANetConnection::getLastError() const
{
    // The code is the same whatever made the send fail, a missing session included.
    return CPANetErrorInfo::FromErrorCode(m_sendFailed ? NET_NO_MEMORY : NET_SUCCESS);
}

// ---------------------------------------------------------------- Lua class "PANetConnection"

paLuaClassInfo g_PANetConnectionClassInfo;
PA_LUA_REGISTRATION(luaRegisterPANetConnection, g_PANetConnectionRegistration);

namespace {

// A packet reaches scripts as its bytes; the connection keeps a copy.
bool connectionLuaEnqueueReceived(PANetConnection* connection, lua_State* L, paLuaAny bytes)
{
    size_t length = 0;
    const char* data = luaL_checklstring(L, bytes.index, &length);
    // Tested before the cast to int32_t, which could not hold a larger length.
    if (length > size_t(INT32_MAX))
        luaL_argerror(L, bytes.index, "a packet is at most 2^31 - 1 bytes");
    paMessageBuffer* message = paMessageBuffer::makeForReading(data, int32_t(length));
    if (connection->enqueueReceived(message))
        return true;
    // The full queue did not take the packet, so it is still owned here and would leak.
    paMessageBuffer::destroy(message);
    return false;
}

int32_t connectionLuaRemoteParticipantId(PANetConnection* connection)
{
    // Participant 0 is 1 in scripts.
    return connection->remoteParticipantId() + 1;
}

} // namespace

// The session's owner makes connections: scripts construct none.
void luaRegisterPANetConnection(paLuaTableScope& scope)
{
    // The base class is registered before the class that names it as its parent.
    luaRunClassRegistration(scope, g_CConnectionRegistration);
    PANetConnection* sample = new PANetConnection(nullptr, -1, 0, 0); // its queue is too large for the stack
    luaBeginClass<PANetConnection, CConnection>(scope, "PANetConnection")
        .registerVtable(*sample)
        .method("enqueueReceived", &connectionLuaEnqueueReceived)
        .property("remoteParticipantId", &connectionLuaRemoteParticipantId);
    delete sample;
}
