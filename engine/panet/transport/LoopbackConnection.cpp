#include "engine/panet/transport/LoopbackConnection.h"

#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"

#include <initializer_list>

LoopbackConnection::LoopbackConnection(int32_t localParticipantId)
    : m_peer(this), m_localId(localParticipantId), m_remoteId(localParticipantId),
      m_random(int32_t(uint32_t(localParticipantId) * 314159u))
{
}

LoopbackConnection::~LoopbackConnection()
{
    unbind();
    for (int32_t i = 0; i < m_inFlightCount; ++i)
        paMessageBuffer::destroy(m_inFlight[i].message);
}

void LoopbackConnection::unbind()
{
    if (m_peer && m_peer != this && m_peer->m_peer == this)
        m_peer->m_peer = nullptr;
    m_peer = nullptr;
}

void LoopbackConnection::bind(LoopbackConnection* a, LoopbackConnection* b)
{
    a->unbind();
    b->unbind();
    a->m_peer = b;
    b->m_peer = a;
    a->m_remoteId = b->m_localId;
    b->m_remoteId = a->m_localId;
    for (LoopbackConnection* c : {a, b}) {
        c->m_latency = kDefaultLatency;
        c->m_table[0] = kDefaultJitter;
        c->m_table[1] = kDefaultLoss;
        c->m_disturbances = c->m_table;
        c->m_disturbanceCount = 2;
    }
}

void LoopbackConnection::bindQuiet(LoopbackConnection* a, LoopbackConnection* b)
{
    bind(a, b);
    for (LoopbackConnection* c : {a, b}) {
        c->modifyLatency(0);
        c->modifyJitterSettings(0, 0, 0);
        c->modifyPacketLoss(0, 0, 0);
    }
}

void LoopbackConnection::modifyJitterSettings(float probability, float least, float greatest)
{
    m_table[0] = {probability, least, greatest};
}

void LoopbackConnection::modifyPacketLoss(float probability, float least, float greatest)
{
    m_table[1] = {probability, least, greatest};
}

void LoopbackConnection::modifyLatency(float seconds) { m_latency = seconds; }

int32_t LoopbackConnection::send(const paMessageBuffer& message, int32_t mode)
{
    const int32_t size = message.contentLength();
    // A full in-flight list is refused rather than written past.
    if (!m_peer || m_peer->m_inFlightCount >= kInFlightCapacity) {
        if (mode == kInOrder)
            m_sendFailed = true;
        return 0;
    }
    float delay = m_latency;
    for (int32_t i = 0; i < m_disturbanceCount; ++i) {
        const Disturbance& d = m_disturbances[i];
        if (float(m_random.nextFloat01()) < d.probability)
            delay += d.least + (d.greatest - d.least) * float(m_random.nextFloat01());
    }
    m_peer->m_inFlight[m_peer->m_inFlightCount++] = {paMessageBuffer::makeForReading(message.data(), size), delay,
                                                     mode, false};
    return size;
}

int32_t LoopbackConnection::sendUnreliable(const paMessageBuffer& message) { return send(message, kUnreliable); }

int32_t LoopbackConnection::sendUnsequenced(const paMessageBuffer& message) { return send(message, kUnsequenced); }

int32_t LoopbackConnection::sendReliable(const paMessageBuffer& message) { return send(message, kInOrder); }

void LoopbackConnection::update(float dt)
{
    // Walks the list in order: an in-order packet still waiting holds back
    // every reliable packet behind it; an entry stays (delivered) while any
    // packet before it waits, so that what follows keeps seeing the order.
    bool nothingInOrderWaiting = true;
    bool nothingBeforeWaiting = true;
    int32_t kept = 0;
    for (int32_t i = 0; i < m_inFlightCount; ++i) {
        InFlight entry = m_inFlight[i];
        entry.delay -= dt;
        bool remove = false;
        const bool arrived = entry.delay <= 0 && (nothingInOrderWaiting || entry.mode == kUnreliable);
        if (arrived && (entry.delivered || !m_received.isFull())) {
            if (!entry.delivered) {
                m_received.push(entry.message);
                entry.message = nullptr;
                entry.delivered = true;
            }
            remove = nothingBeforeWaiting || entry.mode == kUnreliable;
        } else {
            if (entry.mode == kInOrder)
                nothingInOrderWaiting = false;
            nothingBeforeWaiting = false;
        }
        if (!remove)
            m_inFlight[kept++] = entry;
    }
    m_inFlightCount = kept;
}

paMessageBuffer* LoopbackConnection::receive() { return m_received.pop(); }

void LoopbackConnection::getRoundTripInfo(float, double* mean, double* deviation)
{
    *mean = m_latency;
    *deviation = 0;
}

CPANetErrorInfo LoopbackConnection::getLastError() const
{
    return CPANetErrorInfo::FromErrorCode(m_sendFailed ? NET_NO_MEMORY : NET_SUCCESS);
}

// ---------------------------------------------------------------- Lua class "LoopbackConnection"

paLuaClassInfo g_LoopbackConnectionClassInfo;
PA_LUA_REGISTRATION(luaRegisterLoopbackConnection, g_LoopbackConnectionRegistration);

namespace {

// Participant ids are 1-based in scripts.
LoopbackConnection* luaCreate(paLuaIndex participantId) { return new LoopbackConnection(participantId.value); }

// The script's userdata dies with the connection.
void loopbackConnectionLuaDispose(LoopbackConnection* connection)
{
    luaForgetObjectPointer(&g_LoopbackConnectionClassInfo, connection);
    delete connection;
}

} // namespace

void luaRegisterLoopbackConnection(paLuaTableScope& scope)
{
    luaRunClassRegistration(scope, g_CConnectionRegistration);
    LoopbackConnection* sample = new LoopbackConnection(0); // its lists are too large for the stack
    luaBeginClass<LoopbackConnection, CConnection>(scope, "LoopbackConnection")
        .registerVtable(*sample)
        .function("create", &luaCreate)
        .method("dispose", &loopbackConnectionLuaDispose)
        .function("bind", &LoopbackConnection::bind)
        .method("modifyJitterSettings", &LoopbackConnection::modifyJitterSettings)
        .method("modifyPacketLoss", &LoopbackConnection::modifyPacketLoss)
        .method("modifyLatency", &LoopbackConnection::modifyLatency);
    delete sample;
}
