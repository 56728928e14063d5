#pragma once
// The network object of one session: the connections to the other machine,
// the fourteen send queues that scripts and native parts fill during a frame,
// and the per-type receive queues that received messages are filed in.
//
// Once a frame, updateSend codes each non-empty send queue into one frame
// packet (sequence number, state stamp, message count, range-coded body) and
// hands it to the connections; packets above 1,024 bytes travel as 256-byte
// fragments in packets of their own (unreliable ones are dropped instead).
// updateReceive takes the connections' packets, holds back a packet whose
// stamp names a state this machine does not have yet (for 10 s of frame
// time), joins fragments, and files the decoded messages by type name. A
// piece that arrives twice, or once its group was joined, is dropped: a
// packet a peer sent once is read once.
//
// The first error sticks: once one is set, the send and receive steps do
// nothing until deinit and init clear it. Bytes from a peer set an error
// (INVALID_DATA) or are dropped; they never stop the program.
//
// The transport folder: CMessage; paSequenceNumbers.h; connections
// (CConnection, LoopbackConnection, their received-packet queue
// paMessageQueue); paPacketFragment; this network and the interface of its
// session machinery (paSessionLink.h); paNetworkStringTable; the network's
// barrier table and messages (paBarrierTable, paBarrierMessages.h); UserId;
// analytics rows (paAnalyticsRow,
// paAnalyticsStatsSource.h); CBandwidthMonitor.
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/text/paString.h"
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaObjectHandle.h"
#include "engine/panet/transport/analytics/paAnalyticsStatsSource.h"
#include "engine/panet/marshal/paCountedRef.h"

#include <cstdint>

class CBandwidthMonitor;
class CConnection;
class CMarshaller;
class CMessage;
class paBarrierTable;
class paMessageBuffer;
class paNetworkBandwidthStats;
class paNetworkStringTable;
class paPacketFragment;
class paSessionLink;
struct CNetworkQueues;

class CNetwork;
PA_LUA_CLASS(CNetwork, g_CNetworkClassInfo);

class CNetwork final : public paLuaObjectHandle {
public:
    static constexpr int32_t kMaxMachines = 2;
    // Messages per send queue per frame (a fragment queue takes the pieces
    // of the largest packet, kMaxFragmentsPerPacket), and per receive queue.
    static constexpr int32_t kQueueCapacity = 256;
    // Distinct received message type names.
    static constexpr int32_t kMaxTypeNames = 64;
    static constexpr int32_t kReceiveQueuePoolSize = 256;
    // A packet up to this length goes whole; a longer one is cut into fragments.
    static constexpr int32_t kMaxWholePacket = 1024;
    // Frame time a held-back packet (or an incomplete fragment group) waits.
    static constexpr float kHoldBackSeconds = 10.0f;
    static constexpr int32_t kIncomingCapacity = 256;
    static constexpr int32_t kFragmentCapacity = 128;
    // The pieces of the largest packet the format holds (256 KB in pieces of
    // 256 bytes): what a fragment send queue, and the fragments a fixed
    // capacity network holds, take at least.
    static constexpr int32_t kMaxFragmentsPerPacket = 1024;
    // The stamp of a packet's session state.
    static constexpr int32_t kStampSize = 8;
    // Sequence number, stamp and message count, before the coded block.
    static constexpr int32_t kHeaderSize = 12;

    // Takes the session machinery over (paGameSession::newNetwork makes the
    // game's networks).
    CNetwork(CMarshaller* marshaller, int32_t machineSlotCount, bool fixedCapacity, paSessionLink* session);
    ~CNetwork() override;

    const paLuaClassInfo* pushClassTable(lua_State* L) override;

    void init(int32_t participantId);
    void deinit();
    void setBandwidthMonitor(CBandwidthMonitor* monitor);
    CBandwidthMonitor* bandwidthMonitor() const { return m_bandwidthMonitor; }

    void update(float seconds, Time time);
    void updateSend(float seconds);
    void updateReceive(float seconds, Time time);
    void updateSendStateless(float seconds);
    void updateReceiveStateless(float seconds, Time time);

    // 1 + the connections to other machines.
    int32_t machineCount() const;
    // The session's master, or a machine alone in its network.
    bool isMaster() const;

    // Puts the connection in the slot of its remote participant id; false
    // (and nothing held) when that id is not a machine slot. The network
    // does not own it; a connection destroyed while held leaves its slot.
    bool addConnection(CConnection* connection);
    void removeConnection(CConnection* connection);
    void removeRemoteConnections();
    CConnection* getConnection(int32_t id) const;
    // A connection is held for the id, or the id is this machine's.
    bool hasConnection(int32_t id) const;
    // Ascending ids that hold a connection or are this machine's; answers the count.
    int32_t getConnectedMachines(int32_t (&ids)[kMaxMachines]) const;

    Time sessionTime() const;
    bool hasClockSyncStarted() const;
    void syncTime();

    void startGame();
    // Hands the statistics to an analytics receiver as rows.
    void flushStats(paAnalyticsRowFactory newRow, void* user);
    bool initiated() const { return m_initiated; }
    void forceErrorState();

    // The oldest received message of the type with its sender; false when
    // none waits. The reference moves to the caller.
    bool takeMessage(const paString& typeName, paCountedRef<CMessage>& message, int32_t& sender);

    // Queue a message for this frame; false when its queue was full or the
    // target is not a machine slot (the message is then not queued).
    bool broadcast(CMessage* message);
    bool broadcastReliable(CMessage* message);
    bool broadcastUnreliable(CMessage* message);
    bool unicast(CMessage* message, int32_t target);
    bool unicastReliable(CMessage* message, int32_t target);
    bool unicastUnreliable(CMessage* message, int32_t target);
    bool unicastStateless(CMessage* message, int32_t target);
    // Messages the default broadcast queue still takes this frame.
    int32_t broadcastRoom() const;

    int32_t participantId() const { return m_participantId; }
    int32_t sessionMasterId() const { return m_sessionMasterId; }
    void setSessionMasterId(int32_t id) { m_sessionMasterId = id; }
    int32_t machineSlotCount() const { return m_machineSlotCount; }
    CPANetErrorInfo getError() const { return m_error; }
    // Keeps the first error: later ones are ignored while one is set.
    void setError(uint32_t code);
    bool inhibitFragments() const { return m_inhibitFragments; }
    void setInhibitFragments(bool inhibit) { m_inhibitFragments = inhibit; }
    // The incoming packet and fragment arrays do not grow: a full one is NO_MEMORY.
    bool fixedCapacity() const { return m_fixedCapacity; }

    CMarshaller* marshaller() const { return m_marshaller; }
    paNetworkStringTable& stringTable() { return *m_stringTable; }
    paNetworkBandwidthStats& statistics() { return *m_statistics; }
    paSessionLink& session() { return *m_session; }
    paBarrierTable& barrierTable() { return *m_barrierTable; }

    // A connection is being destroyed: its slot is cleared.
    void connectionDestroyed(CConnection* connection);

private:
    friend class CNetworkTestPeer; // what only tests read
    // Packets waiting to be read (held back ones included) and fragments held.
    int32_t incomingPacketCount() const;
    int32_t packetFragmentCount() const;
    friend struct CNetworkQueues;

    void removeConnectionSlot(int32_t id);
    bool isMachineSlot(int32_t target) const;
    bool enqueue(int32_t queueIndex, CMessage* message, int32_t target, bool fullIsError);
    // Codes one frame packet into the writing buffer; false when it cannot go.
    bool codePacket(CMessage* const* messages, int32_t count, bool stateful, int32_t* sequence);
    int32_t sendTo(int32_t operation, int32_t target);
    void deliver(int32_t operation, int32_t target);
    void sendQueue(int32_t queueIndex);
    void sendFragments(int32_t queueIndex);
    void appendIncoming(paMessageBuffer* buffer, int32_t sender, float budget);
    bool fileMessage(CMessage* message, int32_t sender);
    bool holdFragment(paPacketFragment* fragment, int32_t sender);
    void readPacket(paMessageBuffer* buffer, int32_t sender, float budget);
    void readIncoming(float seconds);
    void ageFragments(float seconds);
    bool reassembleFragments();
    void receivePackets(float seconds);

    CMarshaller* m_marshaller;
    paSessionLink* m_session;
    paNetworkBandwidthStats* m_statistics;
    CBandwidthMonitor* m_bandwidthMonitor = nullptr;
    CConnection* m_connections[kMaxMachines] = {};
    paNetworkStringTable* m_stringTable;
    CNetworkQueues* m_queues;
    paBarrierTable* m_barrierTable;
    int32_t m_frameCounter = 0;
    int32_t m_participantId = -1;
    int32_t m_sessionMasterId = 0;
    bool m_initiated = false;
    bool m_inhibitFragments = false;
    bool m_fixedCapacity;
    int32_t m_machineSlotCount;
    CPANetErrorInfo m_error;
};

extern int32_t g_CNetworkRegistration;
void luaRegisterCNetwork(paLuaTableScope& scope);
