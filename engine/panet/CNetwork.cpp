#include "engine/panet/CNetwork.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/CMessage.h"

// Bodies come with the frame packets; until then every operation refuses.
CNetwork::CNetwork(CMarshaller* marshaller, int32_t machineSlotCount, bool fixedCapacity)
    : paLuaObjectHandle(this), m_marshaller(marshaller), m_session(nullptr), m_statistics(nullptr),
      m_stringTable(nullptr), m_queues(nullptr), m_barrierTable(nullptr), m_fixedCapacity(fixedCapacity),
      m_machineSlotCount(machineSlotCount)
{
}
CNetwork::~CNetwork() = default;
const paLuaClassInfo* CNetwork::pushClassTable(lua_State* L) { return luaPushHandleClassTable(L, &g_CNetworkClassInfo); }
void CNetwork::init(int32_t participantId) { m_participantId = participantId; }
void CNetwork::deinit() { m_participantId = -1; }
void CNetwork::setBandwidthMonitor(CBandwidthMonitor* monitor) { m_bandwidthMonitor = monitor; }
void CNetwork::update(float, Time) {}
void CNetwork::updateSend(float) {}
void CNetwork::updateReceive(float, Time) {}
void CNetwork::updateSendStateless(float) {}
void CNetwork::updateReceiveStateless(float, Time) {}
int32_t CNetwork::machineCount() const { return 1; }
bool CNetwork::isMaster() const { return false; }
bool CNetwork::addConnection(CConnection*) { return false; }
void CNetwork::removeConnection(CConnection*) {}
void CNetwork::removeRemoteConnections() {}
CConnection* CNetwork::getConnection(int32_t) const { return nullptr; }
bool CNetwork::hasConnection(int32_t id) const { return id == m_participantId; }
int32_t CNetwork::getConnectedMachines(int32_t (&)[kMaxMachines]) const { return 0; }
Time CNetwork::sessionTime() const { return {}; }
bool CNetwork::hasClockSyncStarted() const { return false; }
void CNetwork::startGame() {}
void CNetwork::flushStats(paAnalyticsRowFactory, void*) {}
void CNetwork::forceErrorState() { setError(NET_API_CALL_FAILURE); }
bool CNetwork::takeMessage(const paString&, paCountedRef<CMessage>&, int32_t& sender)
{
    sender = -1;
    return false;
}
bool CNetwork::broadcast(CMessage*) { return false; }
bool CNetwork::broadcastReliable(CMessage*) { return false; }
bool CNetwork::broadcastUnreliable(CMessage*) { return false; }
bool CNetwork::unicast(CMessage*, int32_t) { return false; }
bool CNetwork::unicastReliable(CMessage*, int32_t) { return false; }
bool CNetwork::unicastUnreliable(CMessage*, int32_t) { return false; }
bool CNetwork::unicastStateless(CMessage*, int32_t) { return false; }
void CNetwork::setError(uint32_t code)
{
    if (!m_error.isError())
        m_error = CPANetErrorInfo::FromErrorCode(code);
}
int32_t CNetwork::incomingPacketCount() const { return 0; }
int32_t CNetwork::packetFragmentCount() const { return 0; }
void CNetwork::connectionDestroyed(CConnection*) {}

paLuaClassInfo g_CNetworkClassInfo;
