#pragma once
// The LAN session: a host (member 0) and one client (member 1) exchanging
// application messages, listener messages and member data over one
// non-blocking UDP socket in the LAN wire format (paLanProtocol.h). It keeps
// its own reliability (a sequence per destination, acknowledgements,
// retransmission after a smoothed acknowledgement time), ordering, rate
// control (6,000 to 32,000 bytes a second), keep-alives, silence time-outs
// and round-trip probing, and hands member events to its listeners at the end
// of update.
//
// Time is what update is given: the session clock, the silence and resend
// timers and the rate allowance all advance by update's seconds, so a test
// drives them without waiting.
//
// Records, datagram buffers and pending members come from pools its creator
// owns (paLanSessionPools); queues hold pool indices, so the session fits a
// session pool block. Everything runs on the thread that calls update; the
// queues are guarded by locks all the same.
#include "engine/panet/lan/PANetSocketMemberInfo.h"
#include "engine/panet/lan/paLanProtocol.h"
#include "engine/panet/lan/paRoundtripStats.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/paLockedByteRing.h"
#include "engine/panet/socket/PANetSocket.h"
#include "platform/sys/lock.h"

#include <atomic>
#include <cstdint>

struct PFreeList;

// One reliable or unreliable message waiting to be sent (and, when reliable,
// acknowledged) to up to two members.
struct paLanSendRecord {
    struct Recipient {
        uint16_t member;
        uint16_t sequence; // 0xFFFF for unreliable messages
    };
    uint32_t pendingMask = 0; // bit per member still to acknowledge
    float resendTimer = 0.0f; // 0: due
    float age = 0.0f;         // since the first transmission
    uint32_t length = 0;
    int32_t delivery = 0; // ELanDelivery
    uint16_t recipientCount = 0;
    int32_t kind = 0; // ELanMessageKind
    uint32_t retransmissions = 0;
    bool sentThisPass = false;
    bool sentBefore = false;
    bool timedOut = false;
    Recipient recipients[2] = {};
    uint8_t payload[paLan::kMaxPayload] = {};
};

// One received message waiting for the application (or for its turn).
struct paLanReceiveRecord {
    uint8_t member = 0;
    uint32_t length = 0;
    uint16_t sequence = 0; // 0 for unreliable messages
    int32_t orderMode = 0; // ELanDelivery
    int32_t kind = 0;
    bool handedOut = false;
    bool inUse = false;
    uint8_t payload[paLan::kMaxPayload] = {};
};

// One outgoing datagram's worth of packets for a member.
struct paLanDatagramBuffer {
    int32_t length = 0;
    uint8_t bytes[paLan::kMaxDatagram] = {};
};

// The pools a session takes its records from; the creator owns them and
// keeps them while the session lives.
struct paLanSessionPools {
    // Blocks of at least kBufferBlockBytes.
    PFreeList* buffers = nullptr;
    // Send and receive records: blocks of at least kRecordBlockBytes.
    PFreeList* records = nullptr;
    // Blocks of at least kPendingBlockBytes.
    PFreeList* pendingMembers = nullptr;

    static constexpr int32_t kBufferBlockBytes = int32_t(sizeof(paLanDatagramBuffer));
    static constexpr int32_t kRecordBlockBytes = int32_t(
        sizeof(paLanSendRecord) > sizeof(paLanReceiveRecord) ? sizeof(paLanSendRecord) : sizeof(paLanReceiveRecord));
    static constexpr int32_t kPendingBlockBytes = int32_t(sizeof(PANetSocketPendingMember));
};

// A set of pools of the right block sizes, for whoever owns LAN sessions.
struct paLanPoolSet {
    static constexpr int32_t kDefaultBuffers = 96;
    // A full send queue and a full receive queue at once.
    static constexpr int32_t kDefaultRecords = 2048 + 1024 + 64;
    static constexpr int32_t kDefaultPendingMembers = 8;

    PFreeList* buffers = nullptr;
    PFreeList* records = nullptr;
    PFreeList* pendingMembers = nullptr;

    paLanPoolSet() = default;
    paLanPoolSet(const paLanPoolSet&) = delete;
    paLanPoolSet& operator=(const paLanPoolSet&) = delete;
    ~paLanPoolSet() { release(); }

    void init(int32_t bufferCount = kDefaultBuffers, int32_t recordCount = kDefaultRecords,
              int32_t pendingCount = kDefaultPendingMembers);
    void release();
    paLanSessionPools pools() const { return {buffers, records, pendingMembers}; }
};

class PANetSocketSession final : public PANetSession {
public:
    static constexpr int32_t kMaxMembers = 2;
    static constexpr int32_t kSendQueueCapacity = 2048;
    static constexpr int32_t kReceiveQueueCapacity = 1024;
    static constexpr int32_t kBufferQueueCapacity = 32;
    static constexpr int32_t kDatagramsPerUpdate = 256;
    static constexpr uint32_t kStartRate = 16000;
    static constexpr uint32_t kMinRate = 6000;
    static constexpr uint32_t kMaxRate = 32000;
    static constexpr float kDefaultKeepAliveTime = 15.0f;
    static constexpr float kKeepAliveInterval = 1.0f;
    static constexpr float kRejectMemory = 5.0f; // seconds a rejected address is answered at once
    static constexpr int32_t kSessionTypeClient = 1;
    static constexpr int32_t kSessionTypeHost = 2;

    // Member events of the event ring.
    enum EventType : int32_t { kEventMemberJoined = 0, kEventMemberLeft = 1, kEventControlLost = 2 };

    // Role none until one of the initialisers runs.
    explicit PANetSocketSession(const paLanSessionPools& pools);
    ~PANetSocketSession() override;

    // A host: takes over the bound socket (which is left invalid), role 2,
    // local member 0 present with the socket's address, the given member
    // data, no extra data and an empty user id; the session info holds the
    // description, no data, the socket's address and the same empty user id.
    void initialiseHost(PANetSocket& socket, int32_t version, uint32_t gameId, const void* description,
                        int32_t descriptionLength, const void* memberData, int32_t memberDataLength);
    // A client admitted as localMember (1): takes over the joiner's socket,
    // role 1; member 0 from the host's info (address included), the local
    // member from its own info with the socket's address; both present.
    void initialiseClient(PANetSocket& socket, int32_t version, uint32_t gameId, int32_t localMember,
                          const PANetSocketSessionInfo& info, const PANetSocketMemberInfo& host,
                          const PANetSocketMemberInfo& self);

    // PANetSession.
    bool receive(void* buffer, int32_t capacity, int32_t* length, int32_t* fromMember, bool* reliable) override;
    bool sendToMembers(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                       int32_t delivery) override;
    bool sendListenerMessage(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                             int32_t delivery) override;
    void flush() override;
    void setJoinState(bool joinable, int32_t ignored, int32_t rejectReason) override;
    bool isJoinable() override { return m_joinable; }
    void setTimeoutsEnabled(bool enabled) override;
    void setSessionInfo(const char* text, int32_t length) override;
    void setSessionData(const void* data, int32_t length) override;
    uint64_t getSessionId() override { return m_info.getSessionId(); }
    PANetSessionInfo* getSessionInfo() override { return &m_info; }
    void setMemberData(int32_t member, const void* data, int32_t length) override;
    bool isMember(int32_t member) override { return isPresent(member); }
    void disconnectFromAll() override;
    PANetSessionMemberInfo* getPendingMember() override;
    int32_t acceptPendingMember(PANetSessionMemberInfo* pending) override;
    void rejectPendingMember(PANetSessionMemberInfo* pending, int32_t reason) override;
    void update(float seconds) override;
    int32_t getMemberIds(int32_t* ids, int32_t capacity, bool includeLocal) override;
    int32_t getMemberCount() override;
    PANetSessionMemberInfo* getMember(int32_t member) override;
    int32_t getHostDeviceId() override { return 0; }
    int32_t getLocalDeviceId() override { return m_localMember; }
    int32_t getRole() override { return m_role; }
    void setLagProbing(int32_t member, bool enabled) override;
    float getLastRoundtripTime(int32_t member) override;
    void getRoundtripStats(int32_t member, float blend, float* mean, float* deviation) override;
    void resetRoundtripStats() override;
    void dumpFullSessionStats() override {}
    bool getStat(PANetSessionStat* out, int32_t statId) override;
    void startGame() override;
    void endGame() override {}
    int32_t getSessionType() override { return m_role == kRoleHost ? kSessionTypeHost : kSessionTypeClient; }

    // Queues a member event (all or nothing: an event that does not fit the
    // ring is lost). The creation task posts the host's joined event so.
    bool postEvent(int32_t type, int32_t member, int32_t reason);
    // Parses one datagram as if it arrived from `from` (the receive step's
    // own path; tests and the fuzz target feed it directly).
    void receiveDatagram(const uint8_t* data, int32_t size, const PANetSocketAddress& from);

    // Seconds of silence after which a member is dropped (15 by default).
    void setKeepAliveTime(float seconds) { m_keepAliveTime = seconds; }

    const PANetSocket& socket() const { return m_socket; }
    uint32_t gameId() const { return m_gameId; }
    int32_t protocolVersion() const { return m_version; }

private:
    struct Member {
        PANetSocketMemberInfo info;
        paRoundtripStats roundtrip;
        PANetSocketAddress address;
        uint8_t id = 255; // 255: free
        float silence = 0.0f;
        float lastPingTime = 0.0f;
        float previousRoundtrip = 0.0f;
        float lastRoundtrip = 0.0f;
        uint16_t nextSendSequence = 0;
        uint16_t nextExpectedSequence = 0;
        bool lagProbing = false;
    };
    // {messages, bytes} by delivery 0, 1, 2.
    struct TrafficTable {
        PANetSessionStat byDelivery[3];
    };
    class Dispatch;
    friend class Dispatch;
    friend class PANetSocketSessionTestPeer; // what only tests read and set

    bool isPresent(int32_t member) const;
    bool isValidId(int32_t member) const { return member >= 0 && member < kMaxMembers; }
    bool isLeaving(int32_t member) const;
    bool isHostClientLink(int32_t member) const;
    // The present member at that address, or -1.
    int32_t memberAt(const PANetSocketAddress& address) const;
    void setUpMember(int32_t member, const PANetSocketMemberInfo& info, const PANetSocketAddress& address);
    void resetCommon(int32_t role, int32_t version, uint32_t gameId, int32_t localMember);

    // Sending.
    bool queueMessage(int32_t kind, const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                      int32_t delivery);
    // Kind 3 from the host to every present member but itself and the one leaving.
    void announceLeft(int32_t member);
    void announceMember(int32_t member, int32_t to);
    void sendStep(float seconds);
    bool packPass();
    void finishPass();
    void acknowledge(int32_t member, uint16_t sequence);
    void flushBuffers();
    // Appends a control packet (pong, ack) to a member's buffer queue.
    void queuePacket(int32_t member, const uint8_t* bytes, int32_t size);
    // Sends one control packet at once.
    bool sendNow(const PANetSocketAddress& to, const uint8_t* bytes, int32_t size);
    void countTraffic(TrafficTable& table, int32_t delivery, uint32_t bytes);
    paLanSendRecord* sendRecord(int32_t index) const;
    void removeSendRecord(int32_t index);

    // Receiving.
    void receiveStep();
    void handleDatagram(const uint8_t* data, int32_t size, int32_t member, const PANetSocketAddress& from);
    void handleControl(uint8_t controlType, const paLanPacketView& packet, int32_t member,
                       const PANetSocketAddress& from);
    void handleJoinRequest(const paLanPacketView& packet, int32_t member, const PANetSocketAddress& from);
    void handleReliable(uint8_t type, int32_t member, uint16_t sequence, const uint8_t* payload, int32_t length);
    // Inserts in order; false when the queue is full. A duplicate is
    // discarded and still counts as queued.
    bool queueReceived(int32_t member, uint16_t sequence, int32_t orderMode, int32_t kind, const uint8_t* payload,
                       int32_t length);
    paLanReceiveRecord* receiveRecord(int32_t index) const;
    void removeReceiveRecord(int32_t index, bool giveBack);
    // Consumes an internal kind; false when the message should be ignored.
    void consumeInternal(const paLanReceiveRecord& record);
    void writeJoinAccept(int32_t member, uint8_t* out);

    // Membership.
    void dropMember(int32_t member, bool notify);
    void removeMember(int32_t member);
    void timeoutStep(float seconds);
    void deliverEvents();
    void shutDown();
    void releasePending(PANetSocketPendingMember* pending);
    bool unlinkPending(PANetSocketPendingMember* pending);

    paLanSessionPools m_pools;
    int32_t m_role = kRoleNone;
    uint32_t m_maxDatagram = paLan::kMaxDatagram;
    PANetSocket m_socket;
    bool m_joinable = true;
    int32_t m_rejectReason = 0;
    PANetSocketSessionInfo m_info;
    int32_t m_localMember = -1;
    uint32_t m_gameId = 0;
    int32_t m_version = paLan::kProtocolVersion;
    uint32_t m_presentMask = 0;
    uint32_t m_leavingMask = 0;
    Member m_members[kMaxMembers];
    PANetSocketPendingMember* m_pendingFirst = nullptr;
    // Pool indices of records and buffers, in order.
    uint16_t m_sendQueue[kSendQueueCapacity] = {};
    int32_t m_sendCount = 0;
    uint16_t m_receiveQueue[kReceiveQueueCapacity] = {};
    int32_t m_receiveCount = 0;
    uint16_t m_bufferQueues[kMaxMembers][kBufferQueueCapacity] = {};
    int32_t m_bufferCounts[kMaxMembers] = {};
    // 12-byte events {type, member, reason}: eight fit.
    static constexpr int32_t kEventBytes = 12;
    uint8_t m_eventStorage[100] = {};
    paLockedByteRing m_events;
    float m_keepAliveTimer = 0.0f;
    float m_clock = 0.0f;
    float m_smoothedAckTime = 0.5f;
    uint32_t m_rate = kStartRate;
    int32_t m_allowance = int32_t(kStartRate);
    bool m_timeoutsEnabled = true;
    float m_keepAliveTime = kDefaultKeepAliveTime;
    // Tables: first sends, receipts, later retransmissions, first retransmissions.
    TrafficTable m_firstSends;
    TrafficTable m_receipts;
    TrafficTable m_retransmissions;
    TrafficTable m_firstRetransmissions;
    PANetSocketAddress m_lastRejected;
    bool m_hasRejected = false;
    float m_lastRejectTime = 0.0f;
    std::atomic<int32_t> m_dispatchingListeners{0};
    std::atomic<int32_t> m_disconnecting{0};
    std::atomic<int32_t> m_shuttingDown{0};
    plat::CriticalSection m_pendingLock;
    plat::CriticalSection m_receiveLock;
    plat::CriticalSection m_sendLock;
    plat::CriticalSection m_admissionLock;
    plat::CriticalSection m_listenerLock;
};
