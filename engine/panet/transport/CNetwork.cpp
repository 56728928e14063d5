/*
 * Queues outgoing messages by kind and target, codes a queue's messages into one packet, and files
 * received messages by type name until takeMessage collects them. updateSend empties the queues
 * through codePacket and cuts oversized packets into pieces. updateReceive takes packets from the
 * connections, holds back those whose stamp the session does not accept yet, joins pieces and
 * files the decoded messages. The two directions share the string table and one error; the first
 * error set stops later updates until init clears it. deinit drops whatever is still queued or
 * held.
 */
#include "engine/panet/transport/CNetwork.h"

#include "engine/core/base/paFatal.h"
#include "engine/core/containers/paGrowArray.h"
#include "engine/core/containers/paHashMap.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "engine/panet/transport/CConnection.h"
#include "engine/panet/marshal/CMarshaller.h"
#include "engine/panet/transport/CMessage.h"
#include "engine/panet/transport/paBarrierTable.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/transport/detail/paNetworkBandwidthStats.h"
#include "engine/panet/transport/paNetworkStringTable.h"
#include "engine/panet/transport/paPacketFragment.h"
#include "engine/panet/transport/paSessionLink.h"
#include "engine/panet/codec/paRangeCoderStream.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "engine/panet/marshal/paSerialiseObject.h"
#include "engine/panet/codec/paSerialiser.h"
#include "engine/panet/transport/detail/paStringTableCoder.h"
#include "engine/panet/transport/detail/paTypeSizeObserver.h"
#include "engine/panet/codec/paValueCoders.h"

#include <cstring>
#include <new>

namespace {

// ORDER SENDQUEUE: the send step walks the queues in this order.
enum SendQueueIndex : int32_t {
    // The numbering carries meaning: the two unicast queues of a kind are neighbours, updateSend
    // loops over index ranges, and CNetworkQueues gives the fragment capacity to the queues from
    // kFragmentUnicast0 up. A queue added in the wrong place upsets all three.
    kDefaultUnicast0,
    kDefaultUnicast1,
    kDefaultBroadcast,
    kReliableUnicast0,
    kReliableUnicast1,
    kReliableBroadcast,
    kUnreliableUnicast0,
    kUnreliableUnicast1,
    kUnreliableBroadcast,
    kStatelessUnicast0,
    kStatelessUnicast1,
    kFragmentUnicast0,
    kFragmentUnicast1,
    kFragmentBroadcast,
    kSendQueueCount,
};

enum SendOperation : int8_t { kSendUnsequenced, kSendReliable, kSendUnreliable };
// What sendQueue does with a packet longer than kMaxWholePacket: cut it into pieces, or give it
// up.
enum LargePacket : int8_t { kSplit, kDrop };

struct QueueKind {
    SendOperation operation;
    // Whether the packet carries the session's stamp; without it the stamp bytes stay zero.
    bool stateful;
    LargePacket large;
    int8_t target; // -1: every connection
};

// ORDER SENDQUEUE
constexpr QueueKind kQueueKinds[kSendQueueCount] = {
    {kSendUnsequenced, true, kSplit, 0},   {kSendUnsequenced, true, kSplit, 1},
    {kSendUnsequenced, true, kSplit, -1},  {kSendReliable, true, kSplit, 0},
    {kSendReliable, true, kSplit, 1},      {kSendReliable, true, kSplit, -1},
    {kSendUnreliable, true, kDrop, 0},     {kSendUnreliable, true, kDrop, 1},
    {kSendUnreliable, true, kDrop, -1},    {kSendReliable, false, kSplit, 0},
    {kSendReliable, false, kSplit, 1},     {kSendReliable, false, kSplit, 0},
    {kSendReliable, false, kSplit, 1},     {kSendReliable, false, kSplit, -1},
};

// Target 1 from kReliableUnicast0 (3) gives 4, kReliableUnicast1. The target must be 0 or 1: a 2
// would land on the queue after the pair, so callers check the id first.
int32_t unicastQueue(SendQueueIndex first, int32_t target) { return first + target; }

static_assert(CNetwork::kMaxFragmentsPerPacket * paPacketFragment::kMaxDataLength >= paMessageBuffer::kWriteCapacity,
              "a fragment send queue takes the pieces of the largest packet");

// The fragment groups of one peer that were joined, by sequence number, over
// the half of the 14-bit circle behind the newest sequence number the peer
// sent: a copy of a piece that arrives after its group was joined must not
// start the group again. Every packet read moves the window on, so that a
// number the peer uses again once its sequence has come round is new.
class JoinedGroups {
public:
    // A newest number of -1 means nothing is known of the peer yet, and has then answers false.
    void reset()
    {
        memset(m_bits, 0, sizeof m_bits);
        m_newest = -1;
    }
    // Moves the window up to a newer number and clears the bits it passes, across the wrap too:
    // from 16383 to 1 it clears 0 and 1. An older or repeated number leaves the window where it
    // is.
    void advance(int32_t sequence)
    {
        // A packet's number is made from the counter and the sender's participant id; the mask
        // leaves the place on the circle.
        sequence &= kMaxSequenceNumber;
        if (m_newest < 0) {
            reset();
            m_newest = sequence;
            return;
        }
        if (!compareSequenceNumbers(m_newest, sequence))
            return;
        // The numbers passed over were last used a whole circle ago.
        for (int32_t at = m_newest; at != sequence;) {
            at = (at + 1) & kMaxSequenceNumber;
            m_bits[at >> 6] &= ~(uint64_t(1) << (at & 63));
        }
        m_newest = sequence;
    }
    void mark(int32_t group)
    {
        // Advancing first keeps the group from lying ahead of the newest number, where has would
        // ignore its mark.
        advance(group);
        group &= kMaxSequenceNumber;
        // Word group / 64, bit group % 64: group 130 is bit 2 of word 2.
        m_bits[group >> 6] |= uint64_t(1) << (group & 63);
    }
    bool has(int32_t group) const
    {
        group &= kMaxSequenceNumber;
        // A number ahead of the newest has not been used on this round of the circle, so whatever
        // its bit says is stale.
        if (m_newest < 0 || compareSequenceNumbers(m_newest, group))
            return false;
        return (m_bits[group >> 6] >> (group & 63)) & 1;
    }

private:
    uint64_t m_bits[(kMaxSequenceNumber + 1) / 64] = {};
    int32_t m_newest = -1;
};

} // namespace

// Messages are held by count: hold when queued, drop when sent, taken or cleared.
struct CNetworkQueues {
    struct SendEntry {
        CMessage* message;
        int32_t target;
    };
    struct SendQueue {
        SendEntry* entries = nullptr;
        int32_t capacity = 0;
        int32_t count = 0;
    };
    struct ReceiveEntry {
        CMessage* message;
        int32_t sender;
    };
    struct ReceiveQueue {
        ReceiveEntry entries[CNetwork::kQueueCapacity];
        int32_t first = 0;
        int32_t count = 0;
        // Counts from the oldest entry and wraps at the end of the array. at(count) is the free
        // cell behind the newest, which is where fileMessage appends.
        ReceiveEntry& at(int32_t i) { return entries[(first + i) % CNetwork::kQueueCapacity]; }
    };
    struct NameSlot {
        paString key;
        // Index into pool. The name keeps its queue until clearReceived, even while the queue is
        // empty.
        int32_t queue;
    };
    struct Incoming {
        paMessageBuffer* buffer;
        int32_t sender;
        // Seconds the packet may still wait for the session to accept its stamp.
        float budget;
    };
    struct HeldFragment {
        paPacketFragment* fragment;
        int32_t sender;
        // Seconds the piece may still wait for the rest of its group.
        float budget;
    };

    SendQueue send[kSendQueueCount];
    // "paNetworkObjectQueuePool": receive queues handed out by name.
    ReceiveQueue* pool;
    // A stack of unused pool indices, of which the first freeCount are valid.
    int32_t freeList[CNetwork::kReceiveQueuePoolSize];
    int32_t freeCount = CNetwork::kReceiveQueuePoolSize;
    int32_t peakInUse = 0;
    paHashMap<NameSlot, paStringKey> names{0};
    paGrowArray<Incoming> incoming;
    paGrowArray<HeldFragment> fragments;
    JoinedGroups joined[CNetwork::kMaxMachines];
    // One writing buffer serves every packet of a frame.
    paMessageBuffer* writer;
    // Where a fragment group is joined.
    uint8_t* joinBytes;
    // The messages of one packet, filed only once the whole packet decoded.
    paCountedRef<CMessage> decoded[CNetwork::kQueueCapacity];

    explicit CNetworkQueues(bool fixedCapacity)
        : incoming(fixedCapacity ? 0 : -1, CNetwork::kIncomingCapacity),
          fragments(fixedCapacity ? 0 : -1,
                    fixedCapacity ? CNetwork::kMaxFragmentsPerPacket : CNetwork::kFragmentCapacity)
    {
        for (int32_t i = 0; i < kSendQueueCount; ++i) {
            send[i].capacity = i >= kFragmentUnicast0 ? CNetwork::kMaxFragmentsPerPacket : CNetwork::kQueueCapacity;
            send[i].entries = static_cast<SendEntry*>(paAlloc(int32_t(sizeof(SendEntry)) * send[i].capacity));
        }
        // paAlloc gives raw memory, so the queues are constructed in place. They hold plain
        // values, so the destructor can free the block without destroying them one by one.
        pool = static_cast<ReceiveQueue*>(paAlloc(int32_t(sizeof(ReceiveQueue)) * CNetwork::kReceiveQueuePoolSize));
        for (int32_t i = 0; i < CNetwork::kReceiveQueuePoolSize; ++i) {
            new (&pool[i]) ReceiveQueue();
            // Filled backwards so that queues are handed out from index 0: the last entry is taken
            // first, and it is 0.
            freeList[i] = CNetwork::kReceiveQueuePoolSize - 1 - i;
        }
        names.resizeStringKeys(CNetwork::kMaxTypeNames);
        writer = paMessageBuffer::makeForWriting();
        joinBytes = static_cast<uint8_t*>(paAlloc(paMessageBuffer::kWriteCapacity));
    }
    ~CNetworkQueues()
    {
        // The received messages go first, because clearReceived walks the names and the pool that
        // are freed below.
        clearReceived();
        clearIncoming();
        clearFragments();
        for (SendQueue& queue : send) {
            clearSend(queue);
            paFree(queue.entries);
        }
        names.freeStringKeys();
        paFree(pool);
        paMessageBuffer::destroy(writer);
        paFree(joinBytes);
    }

    // Ends the queue's hold on its messages, whether they were sent or abandoned. The entry array
    // stays for the next frame.
    static void clearSend(SendQueue& queue)
    {
        for (int32_t i = 0; i < queue.count; ++i)
            queue.entries[i].message->drop();
        queue.count = 0;
    }
    // Returns the queues to the free list as well as dropping their messages. The names are
    // cleared last, since they are the record of which queues are in use.
    void clearReceived()
    {
        for (NameSlot& slot : names) {
            ReceiveQueue& queue = pool[slot.queue];
            for (int32_t i = 0; i < queue.count; ++i)
                queue.at(i).message->drop();
            queue.first = queue.count = 0;
            freeList[freeCount++] = slot.queue;
        }
        names.clearStringKeys();
    }
    // Buffers in the array belong to it; readIncoming removes an entry before readPacket takes its
    // buffer over.
    void clearIncoming()
    {
        for (Incoming& packet : incoming)
            paMessageBuffer::destroy(packet.buffer);
        incoming.clear();
    }
    void clearFragments()
    {
        for (HeldFragment& held : fragments)
            held.fragment->drop();
        fragments.clear();
    }
};

// ---------------------------------------------------------------- life

CNetwork::CNetwork(CMarshaller* marshaller, int32_t machineSlotCount, bool fixedCapacity, paSessionLink* session)
    : paLuaObjectHandle(this), m_marshaller(marshaller), m_session(session),
      m_statistics(new paNetworkBandwidthStats(marshaller)), m_stringTable(new paNetworkStringTable()),
      m_queues(new CNetworkQueues(fixedCapacity)), m_barrierTable(new paBarrierTable()),
      m_fixedCapacity(fixedCapacity), m_machineSlotCount(machineSlotCount)
{
    // The network owns the session object and deletes it in the destructor. The marshaller is
    // borrowed and has to outlive the network.
    if (!marshaller)
        paFatal("CNetwork: a network needs a marshaller");
    if (!session)
        paFatal("CNetwork: a network needs its session machinery");
    if (machineSlotCount < 1 || machineSlotCount > kMaxMachines)
        paFatal("CNetwork: %d machine slots (1 to %d)", machineSlotCount, kMaxMachines);
}

// deinit runs while the queues, tables and session still exist, since it uses them all. It also
// makes the connections forget this network, so that one destroyed later does not call back into
// it.
CNetwork::~CNetwork()
{
    deinit();
    delete m_queues;
    delete m_barrierTable;
    delete m_stringTable;
    delete m_statistics;
    delete m_session;
}

const paLuaClassInfo* CNetwork::pushClassTable(lua_State* L) { return luaPushHandleClassTable(L, &g_CNetworkClassInfo); }

void CNetwork::init(int32_t participantId)
{
    // A fatal stop for native callers; scripts come through luaInit, which raises a Lua error for
    // the same ids first.
    if (participantId < 0 || participantId >= m_machineSlotCount)
        paFatal("CNetwork: participant %d of %d machine slots", participantId, m_machineSlotCount);
    m_participantId = participantId;
    m_session->init(participantId);
    m_stringTable->setBlock(participantId, kMaxMachines);
    m_initiated = true;
    // Lets the updates run again after an earlier failure: deinit leaves the error standing.
    m_error = CPANetErrorInfo{};
}

// Returns the network to its state before init, apart from the error and the bandwidth monitor.
// Connections are detached but not destroyed, because the network does not own them. Clearing the
// connection slots first drops what belongs to single peers; the calls after it take the
// broadcasts and anything else left.
void CNetwork::deinit()
{
    m_initiated = false;
    m_participantId = -1;
    for (int32_t id = 0; id < kMaxMachines; ++id)
        removeConnectionSlot(id);
    m_queues->clearReceived();
    m_queues->clearIncoming();
    for (CNetworkQueues::SendQueue& queue : m_queues->send)
        CNetworkQueues::clearSend(queue);
    m_session->deinit();
    m_statistics->clear();
    m_barrierTable->reset();
    m_barrierTable->advanceGeneration();
    m_queues->clearFragments();
    m_stringTable->reset();
    m_frameCounter = 0;
    m_sessionMasterId = 0;
    m_inhibitFragments = false;
}

// The monitor is borrowed; null turns the per-message measuring in codePacket off.
void CNetwork::setBandwidthMonitor(CBandwidthMonitor* monitor) { m_bandwidthMonitor = monitor; }

// The first error stays, so that later failures caused by it do not hide it. NET_SUCCESS is
// ignored, which lets updateReceive pass a step's result straight in.
void CNetwork::setError(uint32_t code)
{
    if (code != NET_SUCCESS && !m_error.isError())
        m_error = CPANetErrorInfo::FromErrorCode(code);
}

// Unlike setError this replaces an error already set. The next updateSend or updateReceive then
// returns at once.
void CNetwork::forceErrorState() { m_error = CPANetErrorInfo::FromErrorCode(NET_API_CALL_FAILURE); }

void CNetwork::startGame() { m_statistics->reset(); }

void CNetwork::flushStats(paAnalyticsRowFactory newRow, void* user) { m_statistics->report(newRow, user); }

void CNetwork::update(float seconds, Time time) { m_session->update(seconds, time, *this); }

bool CNetwork::isMaster() const
{
    // A machine alone in its network has nobody to defer to, whatever master
    // id it was given.
    return (m_participantId >= 0 && m_participantId == m_sessionMasterId) || machineCount() == 1;
}

Time CNetwork::sessionTime() const { return m_session->sessionTime(); }

bool CNetwork::hasClockSyncStarted() const { return m_session->hasClockSyncStarted(); }

void CNetwork::syncTime() { m_session->syncTime(); }

int32_t CNetwork::incomingPacketCount() const { return m_queues->incoming.getCount(); }

int32_t CNetwork::packetFragmentCount() const { return m_queues->fragments.getCount(); }

// ---------------------------------------------------------------- connections

bool CNetwork::addConnection(CConnection* connection)
{
    if (!connection)
        return false;
    const int32_t id = connection->remoteParticipantId();
    if (id < 0 || id >= m_machineSlotCount)
        return false;
    // The connection that loses its slot is not destroyed, but its destructor must no longer call
    // this network.
    if (m_connections[id] && m_connections[id] != connection)
        m_connections[id]->setHolder(nullptr);
    // A connection belongs to one network at a time.
    if (connection->holder() && connection->holder() != this)
        connection->holder()->connectionDestroyed(connection);
    // Set after the old network has let go, so that from here on the destructor reports to this
    // one.
    connection->setHolder(this);
    // A new connection may bring a peer that started its sequence again.
    if (m_connections[id] != connection)
        m_queues->joined[id].reset();
    // Stored last, because the tests above need the slot's previous connection. Adding the same
    // connection again succeeds and keeps its joined groups.
    m_connections[id] = connection;
    return true;
}

// Goes by the participant id and leaves the connection itself alive; an id outside the slots is
// ignored.
void CNetwork::removeConnection(CConnection* connection)
{
    if (connection)
        removeConnectionSlot(connection->remoteParticipantId());
}

void CNetwork::removeRemoteConnections()
{
    for (int32_t id = 0; id < kMaxMachines; ++id)
        if (m_connections[id])
            removeConnectionSlot(id);
}

// Called by the connection's destructor, and by addConnection when another network takes the
// connection over. The slot is searched by pointer, because in the base destructor
// remoteParticipantId is pure virtual again and cannot be called.
void CNetwork::connectionDestroyed(CConnection* connection)
{
    for (int32_t id = 0; id < kMaxMachines; ++id)
        if (m_connections[id] == connection) {
            m_connections[id] = nullptr; // the connection is half destroyed: not asked anything
            removeConnectionSlot(id);
        }
}

// Forgets one peer: its received messages, packets held back, pieces, joined groups and the
// unicasts waiting for it. Broadcasts stay queued for the others. An empty slot is cleaned in the
// same way, which connectionDestroyed relies on after emptying the slot itself.
void CNetwork::removeConnectionSlot(int32_t id)
{
    if (id < 0 || id >= kMaxMachines)
        return;
    if (m_connections[id]) {
        m_connections[id]->setHolder(nullptr);
        m_connections[id] = nullptr;
    }
    CNetworkQueues& q = *m_queues;
    for (CNetworkQueues::NameSlot& slot : q.names) {
        CNetworkQueues::ReceiveQueue& queue = q.pool[slot.queue];
        // Closes the gaps in place and keeps the order: with senders 0, 1, 0 and peer 0 leaving,
        // the middle entry moves to the front and kept ends at 1. kept does not pass i, so no
        // unread entry is overwritten.
        int32_t kept = 0;
        for (int32_t i = 0; i < queue.count; ++i) {
            CNetworkQueues::ReceiveEntry entry = queue.at(i);
            if (entry.sender == id)
                entry.message->drop();
            else
                queue.at(kept++) = entry;
        }
        queue.count = kept;
    }
    // Walked from the end, so that removing an entry does not shift those still to be visited.
    for (int32_t i = q.incoming.getCount() - 1; i >= 0; --i)
        if (q.incoming[i].sender == id) {
            paMessageBuffer::destroy(q.incoming[i].buffer);
            q.incoming.removeAt(i);
        }
    // Pieces of its packets can no longer be completed.
    for (int32_t i = q.fragments.getCount() - 1; i >= 0; --i)
        if (q.fragments[i].sender == id) {
            q.fragments[i].fragment->drop();
            q.fragments.removeAt(i);
        }
    q.joined[id].reset();
    for (SendQueueIndex first : {kDefaultUnicast0, kReliableUnicast0, kUnreliableUnicast0, kStatelessUnicast0,
                                 kFragmentUnicast0})
        CNetworkQueues::clearSend(q.send[unicastQueue(first, id)]);
}

CConnection* CNetwork::getConnection(int32_t id) const
{
    return id >= 0 && id < kMaxMachines ? m_connections[id] : nullptr;
}

// This machine's own id counts as connected even without a connection. The test for id >= 0 keeps
// -1 from matching a network that was not initiated, whose participant id is -1.
bool CNetwork::hasConnection(int32_t id) const
{
    return (id >= 0 && id < kMaxMachines && m_connections[id]) || (id >= 0 && id == m_participantId);
}

int32_t CNetwork::machineCount() const
{
    // Starts at one for this machine, so a connection to its own participant id is not counted a
    // second time. With no connections the answer is 1, which isMaster uses.
    int32_t count = 1;
    for (CConnection* connection : m_connections)
        if (connection && connection->remoteParticipantId() != m_participantId)
            ++count;
    return count;
}

// Fills the ids in ascending order, this machine's own included, and returns how many were
// written; the rest of the array is left as it was.
int32_t CNetwork::getConnectedMachines(int32_t (&ids)[kMaxMachines]) const
{
    int32_t count = 0;
    for (int32_t id = 0; id < m_machineSlotCount; ++id)
        if (m_connections[id] || id == m_participantId)
            ids[count++] = id;
    return count;
}

// ---------------------------------------------------------------- send queues

bool CNetwork::enqueue(int32_t queueIndex, CMessage* message, int32_t target, bool fullIsError)
{
    if (!message)
        return false;
    CNetworkQueues::SendQueue& queue = m_queues->send[queueIndex];
    // A full queue refuses the message and keeps those it has. For kinds where a loss matters the
    // error is set as well, which stops the next update.
    if (queue.count >= queue.capacity) {
        if (fullIsError)
            setError(NET_NO_MEMORY);
        return false;
    }
    // Balanced by the drop in clearSend, so the caller may let go of the message as soon as it is
    // queued.
    message->hold();
    queue.entries[queue.count++] = {message, target};
    return true;
}

// How many more messages broadcast takes before it fails with NET_NO_MEMORY.
int32_t CNetwork::broadcastRoom() const { return kQueueCapacity - m_queues->send[kDefaultBroadcast].count; }

// Guards the index arithmetic of the unicast calls below. They answer false for a bad target
// without setting an error.
bool CNetwork::isMachineSlot(int32_t target) const { return target >= 0 && target < m_machineSlotCount; }

bool CNetwork::broadcast(CMessage* message) { return enqueue(kDefaultBroadcast, message, -1, true); }
bool CNetwork::broadcastReliable(CMessage* message) { return enqueue(kReliableBroadcast, message, -1, true); }
// A lost unreliable message is no fault: a full queue drops it silently.
bool CNetwork::broadcastUnreliable(CMessage* message) { return enqueue(kUnreliableBroadcast, message, -1, false); }

bool CNetwork::unicast(CMessage* message, int32_t target)
{
    return isMachineSlot(target) && enqueue(unicastQueue(kDefaultUnicast0, target), message, target, true);
}
bool CNetwork::unicastReliable(CMessage* message, int32_t target)
{
    return isMachineSlot(target) && enqueue(unicastQueue(kReliableUnicast0, target), message, target, true);
}
bool CNetwork::unicastUnreliable(CMessage* message, int32_t target)
{
    return isMachineSlot(target) && enqueue(unicastQueue(kUnreliableUnicast0, target), message, target, false);
}
// Sent like a reliable unicast, but in a packet without the session's stamp.
bool CNetwork::unicastStateless(CMessage* message, int32_t target)
{
    return isMachineSlot(target) && enqueue(unicastQueue(kStatelessUnicast0, target), message, target, true);
}

// ---------------------------------------------------------------- sending

bool CNetwork::codePacket(CMessage* const* messages, int32_t count, bool stateful, int32_t* sequence)
{
    // The counter moves with each packet coded, pieces included, and goes back to 0 after
    // kMaxSequenceNumber.
    m_frameCounter = m_frameCounter + 1 > kMaxSequenceNumber ? 0 : m_frameCounter + 1;
    *sequence = makeSequenceNumber(m_frameCounter, m_participantId);
    paMessageBuffer& buffer = *m_queues->writer;
    // The previous packet is lost here: whoever needs its bytes must have sent or copied them
    // before coding another.
    buffer.stream().restart();
    // The packet opens with the sequence number, low byte first, then the stamp: 0x1234 goes out
    // as 0x34, 0x12. The header has the same length with or without a stamp, so readPacket can
    // read it before it knows the kind.
    uint8_t header[2 + kStampSize] = {uint8_t(*sequence), uint8_t(*sequence >> 8)};
    if (stateful)
        m_session->writeStamp(*reinterpret_cast<uint8_t(*)[kStampSize]>(header + 2));
    buffer.stream().serialiseBytes(header, sizeof(header));

    paRangeCoderStream range(&buffer);
    paStringTableCoder strings(&range, m_stringTable);
    paSerialiser s(&strings, m_marshaller, paStreamCoder::kModeWrite);
    paTypeSizeObserver observer(&strings, m_statistics);
    s.setObserver(&observer);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t before = strings.size();
        // The coder works on a counted reference, because reading fills one in; on writing it just
        // wraps the queued message.
        paCountedRef<CMessage> held(messages[i]);
        serialiseCountedObject(s, held);
        int32_t typeIndex = m_marshaller->typeIndexOf(*messages[i]);
        // The index follows its object, and readPacket reads it at the same point; changing one
        // side alone would put the rest of the packet out of step.
        serialiseInt32(s, &typeIndex);
        if (m_bandwidthMonitor)
            m_bandwidthMonitor->addEntry(kBandwidthPackage, messages[i]->typeName().c_str(),
                                         uint32_t(strings.size() - before));
    }
    if (m_bandwidthMonitor)
        m_bandwidthMonitor->addEntry(kBandwidthFrame, "FrameSize", uint32_t(strings.size()));
    const uint8_t countBytes[2] = {uint8_t(count), uint8_t(count >> 8)};
    // The count goes to the raw stream, past the range coder, and before finish(). readPacket
    // takes it directly after the stamp, so the place of this call is part of the packet format.
    buffer.stream().serialiseBytes(const_cast<uint8_t*>(countBytes), 2);
    const bool ok = range.finish() && buffer.stream().ok;
    // Recorded before the general error below: setError keeps the first, so the table's own code
    // is the one reported.
    if (const uint32_t tableError = m_stringTable->takeError())
        setError(tableError);
    if (!ok) {
        // Something queued cannot be coded (a string too long for the table):
        // the packet cannot go, and the peers would part ways without it.
        setError(NET_INVALID_DATA);
    }
    return ok;
}

// Returns the bytes the connection accepted, 0 without a connection. Statistics count per
// connection, so a broadcast accepted by two peers is recorded twice.
int32_t CNetwork::sendTo(int32_t operation, int32_t target)
{
    CConnection* connection = getConnection(target);
    if (!connection)
        return 0;
    const paMessageBuffer& buffer = *m_queues->writer;
    int32_t bytes = 0;
    switch (operation) {
    case kSendUnsequenced: bytes = connection->sendUnsequenced(buffer); break;
    case kSendReliable: bytes = connection->sendReliable(buffer); break;
    default: bytes = connection->sendUnreliable(buffer); break;
    }
    if (bytes > 0)
        m_statistics->recordPacket(bytes);
    return bytes;
}

// A negative target means all connections; sendTo passes over the empty slots.
void CNetwork::deliver(int32_t operation, int32_t target)
{
    if (target >= 0) {
        sendTo(operation, target);
        return;
    }
    for (int32_t id = 0; id < kMaxMachines; ++id)
        sendTo(operation, id);
}

// Codes the whole queue as one packet and sends it, or cuts it into pieces that updateSend sends
// at the end of the frame. An empty queue sends nothing and uses no sequence number.
void CNetwork::sendQueue(int32_t queueIndex)
{
    CNetworkQueues::SendQueue& queue = m_queues->send[queueIndex];
    if (queue.count == 0)
        return;
    const QueueKind& kind = kQueueKinds[queueIndex];
    // Sized for the ordinary queues. The fragment queues have their own capacity and go through
    // sendFragments instead.
    CMessage* messages[kQueueCapacity];
    for (int32_t i = 0; i < queue.count; ++i)
        messages[i] = queue.entries[i].message;
    int32_t sequence = 0;
    const bool ok = codePacket(messages, queue.count, kind.stateful, &sequence);
    // The messages had to live until they were coded. They are cleared even when coding failed, so
    // a packet that cannot be coded is not tried again.
    CNetworkQueues::clearSend(queue);
    if (!ok)
        return;
    const int32_t length = m_queues->writer->position();
    // With fragments inhibited a packet goes out whole whatever its length, unreliable ones too.
    if (length <= kMaxWholePacket || m_inhibitFragments) {
        deliver(kind.operation, kind.target);
        return;
    }
    // An unreliable packet that is too long is given up without an error, since pieces travel
    // reliably.
    if (kind.large == kDrop)
        return;
    // Rounds up: a packet one byte longer than kMaxDataLength makes two pieces.
    const int32_t pieces = (length + paPacketFragment::kMaxDataLength - 1) / paPacketFragment::kMaxDataLength;
    const int32_t fragmentQueue = kind.target < 0 ? kFragmentBroadcast : unicastQueue(kFragmentUnicast0, kind.target);
    // The pieces are cut from this reader, because sendFragments below may code other packets into
    // the writer.
    paMessageBuffer* reader = paMessageBuffer::makeReaderOf(*m_queues->writer);
    // Large packets from several queues this frame: the pieces queued before
    // go now (the writer is free again), so that every packet the format
    // holds finds room for all of its own.
    if (m_queues->send[fragmentQueue].count + pieces > m_queues->send[fragmentQueue].capacity)
        sendFragments(fragmentQueue);
    // The large packet's sequence number names the group, and i with the total lets the receiver
    // see when the group is whole.
    for (int32_t i = 0; i < pieces; ++i)
        enqueue(fragmentQueue, new paPacketFragment(*reader, int16_t(sequence), uint16_t(i), uint16_t(pieces)),
                kind.target, true);
    paMessageBuffer::destroy(reader);
}

// Each piece travels as a packet of its own, with its own sequence number and no stamp. The stamp
// of the large packet lies inside the joined bytes and is checked once they are put together.
void CNetwork::sendFragments(int32_t queueIndex)
{
    CNetworkQueues::SendQueue& queue = m_queues->send[queueIndex];
    const QueueKind& kind = kQueueKinds[queueIndex];
    for (int32_t i = 0; i < queue.count; ++i) {
        CMessage* message = queue.entries[i].message;
        int32_t sequence = 0;
        if (codePacket(&message, 1, false, &sequence))
            deliver(kSendReliable, kind.target);
    }
    CNetworkQueues::clearSend(queue);
}

// Sends a frame's messages: the ordinary queues, then the session's step, then the pieces. An
// error set before the call stops all of it; one set on the way skips the session's step but still
// lets queued pieces go.
void CNetwork::updateSend(float seconds)
{
    if (m_error.isError())
        return;
    m_barrierTable->receiveMessages(*this);
    for (int32_t q = kDefaultUnicast0; q <= kStatelessUnicast1; ++q)
        sendQueue(q);
    if (!m_error.isError()) {
        m_session->sendStep(*this);
        // Sent a second time, so that what the session's step has broadcast leaves in this frame.
        sendQueue(kDefaultBroadcast);
    }
    // Last, because any of the queues sent above may have left pieces here.
    for (int32_t q = kFragmentUnicast0; q <= kFragmentBroadcast; ++q)
        sendFragments(q);
    m_statistics->tick(seconds);
}

void CNetwork::updateSendStateless(float) {}

// ---------------------------------------------------------------- receiving

void CNetwork::appendIncoming(paMessageBuffer* buffer, int32_t sender, float budget)
{
    // Takes the buffer over in both cases: without room in the array it is destroyed and the error
    // is set.
    CNetworkQueues::Incoming* slot = m_queues->incoming.pushBack();
    if (!slot) {
        setError(NET_NO_MEMORY);
        paMessageBuffer::destroy(buffer);
        return;
    }
    *slot = {buffer, sender, budget};
}

// Puts a message into the queue of its type name, or a piece among the fragments. On false the
// error is set, and readPacket files nothing more from that packet.
bool CNetwork::fileMessage(CMessage* message, int32_t sender)
{
    // Pieces are held for joining rather than queued for takers: the pieces
    // of one large packet are more than a receive queue holds.
    if (paPacketFragment* fragment = dynamic_cast<paPacketFragment*>(message))
        return holdFragment(fragment, sender);
    CNetworkQueues& q = *m_queues;
    const paString name = message->typeName();
    bool found = false;
    int32_t slot = q.names.lookup(name, &found);
    if (!found) {
        if (q.names.getCount() >= kMaxTypeNames) {
            // More kinds of message than this game has: the peer is not one of ours.
            setError(NET_INVALID_DATA);
            return false;
        }
        // Tested before the name is inserted, so that no name is left without a queue.
        if (q.freeCount == 0) {
            setError(NET_NO_MEMORY);
            return false;
        }
        slot = q.names.insertStringKey(name, &found);
        q.names.slotAt(slot).queue = q.freeList[--q.freeCount];
        const int32_t inUse = kReceiveQueuePoolSize - q.freeCount;
        if (inUse > q.peakInUse)
            q.peakInUse = inUse;
    }
    CNetworkQueues::ReceiveQueue& queue = q.pool[q.names.slotAt(slot).queue];
    if (queue.count >= kQueueCapacity) {
        setError(NET_NO_MEMORY);
        return false;
    }
    // The queue's own hold; readPacket releases its reference right after filing.
    message->hold();
    queue.at(queue.count++) = {message, sender};
    return true;
}

// Takes the buffer over: it ends up destroyed or back in the incoming array. budget is the time
// the packet may still wait if its stamp is not accepted.
void CNetwork::readPacket(paMessageBuffer* buffer, int32_t sender, float budget)
{
    paByteStream& stream = buffer->stream();
    uint8_t header[2 + kStampSize];
    if (!stream.serialiseBytes(header, sizeof(header))) {
        setError(NET_INVALID_DATA);
        paMessageBuffer::destroy(buffer);
        return;
    }
    // Done before the stamp test, so packets held back move the window too. Reading one again
    // later does no harm, as an older number changes nothing.
    if (sender >= 0 && sender < kMaxMachines)
        m_queues->joined[sender].advance(header[0] | header[1] << 8);
    if (!m_session->readStamp(*reinterpret_cast<const uint8_t(*)[kStampSize]>(header + 2))) {
        if (budget <= 0) {
            setError(NET_INVALID_DATA);
            paMessageBuffer::destroy(buffer);
            return;
        }
        // A packet that waits is read from its first byte the next time, header included.
        buffer->rewind();
        appendIncoming(buffer, sender, budget);
        return;
    }
    uint8_t countBytes[2] = {};
    stream.serialiseBytes(countBytes, 2);
    const int32_t count = countBytes[0] | countBytes[1] << 8;
    // The limit protects the decoded array, which has kQueueCapacity places.
    if (!stream.ok || count > kQueueCapacity) {
        setError(NET_INVALID_DATA);
        paMessageBuffer::destroy(buffer);
        return;
    }
    int32_t decoded = 0;
    {
        // The coders sit in an inner scope, so that they are gone before the buffer they read from
        // is destroyed.
        paRangeCoderStream range(buffer);
        paStringTableCoder strings(&range, m_stringTable);
        paSerialiser s(&strings, m_marshaller, paStreamCoder::kModeRead);
        // decoded is also raised past a message that failed, so the cleanup below releases that
        // half-read one too: failing on the third message gives 3, and places 0 to 2 are released.
        for (; decoded < count && s.isOk(); ++decoded) {
            serialiseCountedObject(s, m_queues->decoded[decoded]);
            int32_t typeIndex = 0;
            serialiseInt32(s, &typeIndex);
        }
        if (const uint32_t tableError = m_stringTable->takeError())
            setError(tableError);
        if (!s.isOk()) {
            // A damaged or hostile frame: none of its messages is filed.
            setError(NET_INVALID_DATA);
            for (int32_t i = 0; i < decoded; ++i)
                m_queues->decoded[i].release();
            decoded = 0;
        }
    }
    // After the first message that cannot be filed the rest are just released; those filed before
    // it stay in their queues.
    bool filing = true;
    for (int32_t i = 0; i < decoded; ++i) {
        if (filing)
            filing = fileMessage(m_queues->decoded[i].get(), sender);
        m_queues->decoded[i].release();
    }
    paMessageBuffer::destroy(buffer);
}

void CNetwork::readIncoming(float seconds)
{
    CNetworkQueues& q = *m_queues;
    // The count is taken first because readPacket may put a packet back at the end. With A, B and
    // C waiting and B still refused, the three are read once and B alone remains for the next
    // frame.
    const int32_t count = q.incoming.getCount();
    for (int32_t i = 0; i < count && q.incoming.getCount() > 0; ++i) {
        CNetworkQueues::Incoming packet = q.incoming[0];
        q.incoming.removeAt(0);
        readPacket(packet.buffer, packet.sender, packet.budget - seconds);
    }
}

// Time runs for each piece on its own, so a group can lose its oldest pieces while later ones
// remain. The error set then stops the next update anyway.
void CNetwork::ageFragments(float seconds)
{
    CNetworkQueues& q = *m_queues;
    bool expired = false;
    for (int32_t i = q.fragments.getCount() - 1; i >= 0; --i) {
        q.fragments[i].budget -= seconds;
        if (q.fragments[i].budget <= 0) {
            q.fragments[i].fragment->drop();
            q.fragments.removeAt(i);
            expired = true;
        }
    }
    // A group the peer never completed: the same verdict as a packet held too long.
    if (expired)
        setError(NET_INVALID_DATA);
}

// Keeps the pieces sorted by group and then by index, which reassembleFragments needs to find a
// group as one run. A piece that is skipped as a copy answers true, so the rest of its packet is
// still filed.
bool CNetwork::holdFragment(paPacketFragment* fragment, int32_t sender)
{
    CNetworkQueues& q = *m_queues;
    // A copy of a piece whose group was joined already would start it again.
    if (sender >= 0 && sender < kMaxMachines && q.joined[sender].has(fragment->groupId()))
        return true;
    auto before = [](const paPacketFragment* a, const paPacketFragment* b) {
        return a->groupId() != b->groupId() ? a->groupId() < b->groupId() : a->fragmentIndex() < b->fragmentIndex();
    };
    // Searches from the end: with pieces 0 and 2 of a group held, an arriving 1 steps back over 2
    // and goes in at place 1. An equal piece, if there is one, lies just before that place.
    int32_t at = q.fragments.getCount();
    while (at > 0 && before(fragment, q.fragments[at - 1].fragment))
        --at;
    // A copy of a piece held already: the first stays, so the group's pieces
    // still run 0 to count - 1.
    if (at > 0 && !before(q.fragments[at - 1].fragment, fragment))
        return true;
    CNetworkQueues::HeldFragment* slot = q.fragments.insertAt(at);
    if (!slot) {
        setError(NET_NO_MEMORY);
        return false;
    }
    fragment->hold();
    *slot = {fragment, sender, kHoldBackSeconds};
    return true;
}

// Joins the groups that are whole and queues each as an incoming packet; true when at least one
// was joined. Incomplete groups stay where they are.
bool CNetwork::reassembleFragments()
{
    CNetworkQueues& q = *m_queues;
    bool joined = false;
    int32_t i = 0;
    while (i < q.fragments.getCount()) {
        const int16_t group = q.fragments[i].fragment->groupId();
        int32_t end = i;
        bool complete = true;
        while (end < q.fragments.getCount() && q.fragments[end].fragment->groupId() == group) {
            // In a complete run a piece's index equals its place: 0, 1, 3 fails at place 2. A
            // missing last piece is found by the count below.
            complete = complete && q.fragments[end].fragment->fragmentIndex() == end - i;
            ++end;
        }
        complete = complete && end - i == q.fragments[i].fragment->fragmentCount();
        if (!complete) {
            i = end;
            continue;
        }
        int32_t length = 0;
        for (int32_t k = i; k < end; ++k) {
            const paPacketFragment* piece = q.fragments[k].fragment;
            memcpy(q.joinBytes + length, piece->data(), piece->dataLength());
            length += piece->dataLength();
        }
        // Read before the pieces are removed. The joined packet is treated as coming from this
        // sender.
        const int32_t lastSender = q.fragments[end - 1].sender;
        // i stays where it is afterwards, because the removal moves the next group to that place.
        for (int32_t k = end - 1; k >= i; --k) {
            q.fragments[k].fragment->drop();
            q.fragments.removeAt(k);
        }
        if (lastSender >= 0 && lastSender < kMaxMachines)
            q.joined[lastSender].mark(group);
        // The joined packet starts with a full waiting time of its own, and its stamp is tested
        // like that of a packet received whole.
        appendIncoming(paMessageBuffer::makeForReading(q.joinBytes, length), lastSender, kHoldBackSeconds);
        joined = true;
    }
    return joined;
}

void CNetwork::receivePackets(float seconds)
{
    // Connections are updated before any packet is taken from them. A connection's error is kept
    // with all its details when none was set before, but this frame's packets are still read.
    for (int32_t id = 0; id < kMaxMachines; ++id) {
        if (!m_connections[id])
            continue;
        m_connections[id]->update(seconds);
        const CPANetErrorInfo error = m_connections[id]->getLastError();
        if (error.isError() && !m_error.isError())
            m_error = error;
    }
    // Packets held back in earlier frames first, then the new ones in their
    // order, each read as it is taken: only those held back take room in
    // the incoming array, which a large packet's pieces would overfill.
    readIncoming(seconds);
    for (int32_t id = 0; id < kMaxMachines; ++id) {
        CConnection* connection = m_connections[id];
        if (!connection)
            continue;
        // receive hands the buffer over and readPacket disposes of it. The current frame's time is
        // charged at once, as readIncoming does for the packets it reads.
        while (paMessageBuffer* buffer = connection->receive())
            readPacket(buffer, connection->remoteParticipantId(), kHoldBackSeconds - seconds);
    }
    // Joined packets may carry fragments of their own.
    for (;;) {
        const int32_t held = m_queues->fragments.getCount();
        const bool joined = reassembleFragments();
        // No time is charged here, since this frame has been paid for already and the loop may
        // come round several times.
        readIncoming(0);
        // Ends once a pass has joined nothing and brought no new pieces; otherwise the new pieces
        // might complete another group.
        if (!joined && m_queues->fragments.getCount() == held)
            break;
    }
    // Pieces count their frame time from the frame they arrived in, as packets do.
    ageFragments(seconds);
}

// The string table and the session take their turn after the packets, when this frame's messages
// are filed. The session's result becomes the network's error unless one is set already.
void CNetwork::updateReceive(float seconds, Time)
{
    if (m_error.isError())
        return;
    receivePackets(seconds);
    m_stringTable->update(*this);
    setError(m_session->receiveStep(*this));
}

// Reads and files packets without the string table's and the session's steps.
void CNetwork::updateReceiveStateless(float seconds, Time)
{
    if (m_error.isError())
        return;
    receivePackets(seconds);
}

// Takes the oldest message of the type. False, with sender -1, when none waits or no message of
// that name was ever filed.
bool CNetwork::takeMessage(const paString& typeName, paCountedRef<CMessage>& message, int32_t& sender)
{
    sender = -1;
    CNetworkQueues& q = *m_queues;
    const CNetworkQueues::NameSlot* slot = q.names.find(typeName);
    if (!slot)
        return false;
    CNetworkQueues::ReceiveQueue& queue = q.pool[slot->queue];
    if (queue.count == 0)
        return false;
    const CNetworkQueues::ReceiveEntry entry = queue.at(0);
    queue.first = (queue.first + 1) % kQueueCapacity;
    --queue.count;
    // The caller's reference is taken before the queue's hold is dropped; the other way round the
    // message could be destroyed in between.
    message.reset(entry.message);
    entry.message->drop();
    sender = entry.sender;
    return true;
}


// ---------------------------------------------------------------- Lua class "CNetwork"

paLuaClassInfo g_CNetworkClassInfo;
PA_LUA_REGISTRATION(luaRegisterCNetwork, g_CNetworkRegistration);

// Participant ids are 1-based in scripts. A script's id outside the machine
// slots, or a message without a type, is a Lua error, never a native stop.
namespace {

// The value arrives 0-based: a script's 1 is 0 here, and its 0 becomes -1 and is refused.
// luaL_error does not return, so callers may use the result unchecked.
int32_t checkMachine(lua_State* L, const CNetwork* network, paLuaIndex id)
{
    if (id.value < 0 || id.value >= network->machineSlotCount())
        luaL_error(L, "CNetwork: participant id %d is not one of the %d machine slots", id.value + 1,
                   network->machineSlotCount());
    return id.value;
}

// Makes the marshaller's type check before the message is queued, so the error points at the
// script line that sent it rather than at a later update.
CMessage* checkMessage(lua_State* L, CMessage* message)
{
    luaCheckMessageTypeId(L, *message);
    return message;
}

void luaInit(CNetwork* network, lua_State* L, paLuaIndex id) { network->init(checkMachine(L, network, id)); }

// nil from a script removes the monitor.
void networkLuaSetBandwidthMonitor(CNetwork* network, paLuaOptional<CBandwidthMonitor*> monitor)
{
    network->setBandwidthMonitor(monitor.present ? monitor.value : nullptr);
}

void luaAddConnection(CNetwork* network, lua_State* L, CConnection* connection)
{
    if (!network->addConnection(connection))
        luaL_error(L, "CNetwork: a connection to participant %d is not one of the %d machine slots",
                   connection->remoteParticipantId() + 1, network->machineSlotCount());
}

// An id outside the slots needs no check: getConnection answers null for it.
CConnection* luaGetConnection(CNetwork* network, paLuaIndex id) { return network->getConnection(id.value); }

// CNetwork.getConnectedMachines(network) -> {ids}
paLuaPushed luaGetConnectedMachines(CNetwork* network, lua_State* L)
{
    int32_t ids[CNetwork::kMaxMachines];
    const int32_t count = network->getConnectedMachines(ids);
    lua_createtable(L, count, 0);
    for (int32_t i = 0; i < count; ++i) {
        // Both the ids and the table's places start at 1: slots 0 and 1 become {1, 2}.
        lua_pushinteger(L, ids[i] + 1);
        lua_rawseti(L, -2, i + 1);
    }
    return paLuaPushed{1};
}

// CNetwork.receive(network, typeName) -> message or nil, sender id (0 when none).
// The message is pushed before the taken reference, maybe its last, goes.
paLuaPushed luaReceive(CNetwork* network, lua_State* L, const char* typeName)
{
    const paString name = paString::fromCString(typeName);
    paCountedRef<CMessage> message;
    int32_t sender = -1;
    if (network->takeMessage(name, message, sender))
        luaPushObjectHandle(L, message.get()); // the Lua value keeps it once the reference goes
    else
        lua_pushnil(L);
    // takeMessage's -1 becomes 0, which is no script participant id.
    lua_pushinteger(L, sender + 1);
    return paLuaPushed{2};
}

// The send calls answer true to scripts whatever the queue did; a full default or reliable queue
// shows in the error property instead.
bool luaBroadcast(CNetwork* n, lua_State* L, CMessage* m) { return n->broadcast(checkMessage(L, m)), true; }
bool luaBroadcastReliable(CNetwork* n, lua_State* L, CMessage* m)
{
    return n->broadcastReliable(checkMessage(L, m)), true;
}
bool luaBroadcastUnreliable(CNetwork* n, lua_State* L, CMessage* m)
{
    return n->broadcastUnreliable(checkMessage(L, m)), true;
}
bool luaUnicast(CNetwork* n, lua_State* L, CMessage* m, paLuaIndex id)
{
    return n->unicast(checkMessage(L, m), checkMachine(L, n, id)), true;
}
bool luaUnicastReliable(CNetwork* n, lua_State* L, CMessage* m, paLuaIndex id)
{
    return n->unicastReliable(checkMessage(L, m), checkMachine(L, n, id)), true;
}
bool luaUnicastUnreliable(CNetwork* n, lua_State* L, CMessage* m, paLuaIndex id)
{
    return n->unicastUnreliable(checkMessage(L, m), checkMachine(L, n, id)), true;
}

// Before init the id is -1, so scripts see 0.
int32_t luaParticipantId(CNetwork* network) { return network->participantId() + 1; }
int32_t luaSessionMasterId(CNetwork* network) { return network->sessionMasterId() + 1; }

// The error code, or nil while none is set.
paLuaOptional<paLuaInteger> luaError(CNetwork* network)
{
    paLuaOptional<paLuaInteger> code;
    // While present is false the code below does not count, and scripts get nil.
    code.present = network->getError().isError();
    code.value.value = lua_Integer(network->getError().errorCode);
    return code;
}

} // namespace

// Scripts construct networks through the session machinery's registration
// (paGameSession.cpp), which makes each one with its machinery.
void luaRegisterCNetwork(paLuaTableScope& scope)
{
    // The classes that the methods below take or return are registered before CNetwork itself.
    luaRunClassRegistration(scope, g_CMessageRegistration);
    luaRunClassRegistration(scope, g_CConnectionRegistration);
    luaRunClassRegistration(scope, g_CBandwidthMonitorRegistration);
    paLuaClass<CNetwork> builder = luaBeginClass<CNetwork>(scope, "CNetwork");
    // Methods that take a script's id or message go through the lua functions above, which check
    // it or turn it into a 0-based id; the others are bound directly.
    builder.method("init", luaInit)
        .method("deinit", &CNetwork::deinit)
        .method("setBandwidthMonitor", networkLuaSetBandwidthMonitor)
        .method("update", &CNetwork::update)
        .method("updateSend", &CNetwork::updateSend)
        .method("updateReceive", &CNetwork::updateReceive)
        .method("updateSendStateless", &CNetwork::updateSendStateless)
        .method("updateReceiveStateless", &CNetwork::updateReceiveStateless)
        .method("machineCount", &CNetwork::machineCount)
        .method("isMaster", &CNetwork::isMaster)
        .method("addConnection", luaAddConnection)
        .method("removeConnection", &CNetwork::removeConnection)
        .method("removeRemoteConnections", &CNetwork::removeRemoteConnections)
        .method("getConnection", luaGetConnection)
        .method("getConnectedMachines", luaGetConnectedMachines)
        .method("sessionTime", &CNetwork::sessionTime)
        .method("hasClockSyncStarted", &CNetwork::hasClockSyncStarted)
        .method("syncTime", &CNetwork::syncTime)
        .method("startGame", &CNetwork::startGame)
        .method("initiated", &CNetwork::initiated)
        .method("forceErrorState", &CNetwork::forceErrorState)
        .method("receive", luaReceive)
        .method("broadcast", luaBroadcast)
        .method("broadcastReliable", luaBroadcastReliable)
        .method("broadcastUnreliable", luaBroadcastUnreliable)
        .method("unicast", luaUnicast)
        .method("unicastReliable", luaUnicastReliable)
        .method("unicastUnreliable", luaUnicastUnreliable)
        .method("sessionMasterId", luaSessionMasterId)
        .property("participantId", luaParticipantId)
        .property("error", luaError)
        .property("inhibitFragments", &CNetwork::inhibitFragments, &CNetwork::setInhibitFragments);
}
