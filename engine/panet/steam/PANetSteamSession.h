#pragma once
// The Steam session: a host (member 0) and up to seven clients in a star,
// exchanging messages as Steam peer-to-peer packets on nine channels (join
// request, accept and reject, session query and reply, acknowledgement, lag
// probe, session messages, disconnect notice; paSteamProtocol.h). Steam's
// own reliable send types are not trusted to deliver: reliable messages carry
// a sequence per destination, are acknowledged on their own channel and
// resent every half second until acknowledged, at most 64 in flight per
// member. Receivers hand them out in sequence order, once.
//
// Time is what update is given: the session clock, heartbeat, resend and
// silence timers all advance by update's seconds, so tests drive them
// without waiting. Message blocks come from the connector's packet pool (the
// heap when it is empty); join requests from its pending pool, at most eight
// waiting per session. Everything runs on the main thread; the queues are
// guarded by locks all the same.
//
// Peers are not trusted: member ids read from packets are checked, member
// announcements are taken from the host only, and peer-to-peer sessions are
// accepted only from lobby members or while hosting and joinable.
#include "engine/panet/lan/paRoundtripStats.h"
#include "engine/panet/session/PANetSession.h"
#include "engine/panet/session/PANetSessionMemberInfo.h"
#include "engine/panet/session/paLockedByteRing.h"
#include "engine/panet/steam/PANetSteamSessionInfo.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/sys/lock.h"

#include <atomic>
#include <cstdint>

struct PFreeList;

class PANetSteamSession final : public PANetSession {
public:
    static constexpr int32_t kMaxPacketBytes = 1264;
    static constexpr int32_t kMaxPayloadBytes = kMaxPacketBytes - 9;
    static constexpr int32_t kMembers = 8;
    static constexpr int32_t kSendQueueLimit = 2048;
    static constexpr int32_t kReceiveQueueLimit = 1024;
    static constexpr int32_t kInFlightPerMember = 64;
    static constexpr int32_t kPendingLimit = 8;
    static constexpr int32_t kPacketsPerUpdate = 256;
    static constexpr float kHeartbeatSeconds = 1.0f;
    static constexpr float kResendSeconds = 0.5f;
    static constexpr float kSilenceSeconds = 15.0f;
    static constexpr float kProbeSeconds = 5.0f;
    static constexpr int32_t kSessionType = 12;
    // Event types of the ring.
    enum EventType : int32_t { kEventJoined = 0, kEventLeft = 1, kEventControlLost = 2 };

    // packetPool: message blocks; pendingPool: join requests (either may be
    // null: the heap then).
    PANetSteamSession(PFreeList* packetPool, PFreeList* pendingPool);
    ~PANetSteamSession() override;

    void initialiseAsHost(uint64_t lobbyId, const void* info, int32_t infoLength, const void* member,
                          int32_t memberLength);
    // hostMember: the 64 bytes of the join accept.
    void initialiseAsClient(plat::steam::SteamId hostId, const PANetSessionInfo& info, int32_t memberId,
                            const uint8_t* hostMember, const void* own, int32_t ownLength);
    void queueEvent(int32_t type, int32_t member, int32_t value = 0);

    bool receive(void* buffer, int32_t capacity, int32_t* length, int32_t* fromMember, bool* reliable) override;
    bool sendToMembers(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                       int32_t delivery) override;
    bool sendListenerMessage(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                             int32_t delivery) override;
    void flush() override;
    void setJoinState(bool joinable, int32_t ignored, int32_t rejectReason) override;
    bool isJoinable() override { return m_joinable != 0; }
    void setTimeoutsEnabled(bool enabled) override { m_timeoutsEnabled = enabled; }
    void setSessionInfo(const char* text, int32_t length) override;
    void setSessionData(const void*, int32_t) override {}
    uint64_t getSessionId() override { return m_info.getSessionId(); }
    PANetSessionInfo* getSessionInfo() override { return &m_info; }
    void setMemberData(int32_t, const void*, int32_t) override {}
    bool isMember(int32_t member) override { return isPresent(member); }
    void disconnectFromAll() override;
    PANetSessionMemberInfo* getPendingMember() override { return m_pendingFirst; }
    int32_t acceptPendingMember(PANetSessionMemberInfo* pending) override;
    void rejectPendingMember(PANetSessionMemberInfo* pending, int32_t reason) override;
    void update(float seconds) override;
    int32_t getMemberIds(int32_t* ids, int32_t capacity, bool includeLocal) override;
    int32_t getMemberCount() override;
    PANetSessionMemberInfo* getMember(int32_t member) override;
    int32_t getHostDeviceId() override { return kHostMember; }
    int32_t getLocalDeviceId() override { return m_localMember; }
    int32_t getRole() override { return m_role; }
    void setLagProbing(int32_t member, bool enabled) override;
    float getLastRoundtripTime(int32_t member) override;
    void getRoundtripStats(int32_t member, float blend, float* mean, float* deviation) override;
    void resetRoundtripStats() override;
    void dumpFullSessionStats() override {}
    bool getStat(PANetSessionStat*, int32_t) override { return false; }
    void startGame() override;
    void endGame() override {}
    int32_t getSessionType() override { return kSessionType; }

    // Parses one channel-7 packet from that sender; the number of messages
    // taken (parsing stops at the first malformed one).
    int32_t parseSessionPacket(plat::steam::SteamId from, const uint8_t* bytes, int32_t length);
    void shutDown();

    // For tests and diagnostics.
    float sessionClock() const { return m_clock; }
    int32_t sendQueueCount() const { return m_sendCount; }
    int32_t receiveQueueCount() const { return m_receiveCount; }
    int32_t pendingCount() const { return m_pendingCount; }
    uint16_t nextExpected(int32_t member) const { return m_members[member & 7].nextExpected; }
    uint16_t nextToSend(int32_t member) const { return m_members[member & 7].nextSend; }
    void setSequences(int32_t member, uint16_t nextSend, uint16_t nextExpected);
    float lastProbeTime(int32_t member) const { return m_members[member & 7].lastProbe; }
    plat::steam::SteamId hostSteamId() const { return m_hostSteamId; }
    int32_t memberOf(plat::steam::SteamId id) const;

private:
    struct Member {
        PANetSessionMemberInfo info;
        paRoundtripStats stats;
        float silence = 0;
        float lastProbe = 0;
        float previousRoundtrip = 0;
        float lastRoundtrip = 0;
        uint16_t nextSend = 0;
        uint16_t nextExpected = 0;
        bool probing = false;
        bool probeOutstanding = false;
        bool buffered = false;
        // A fresh record: no data, no link state.
        void reset()
        {
            info.setData(nullptr, 0);
            info.setPlatformId(0);
            stats.reset();
            silence = lastProbe = previousRoundtrip = lastRoundtrip = 0;
            nextSend = nextExpected = 0;
            probing = probeOutstanding = buffered = false;
        }
    };
    struct Destination {
        uint16_t member;
        uint16_t sequence;
    };
    struct SendBlock {
        SendBlock* next;
        uint32_t memberBits;
        float resend;
        uint32_t length;
        uint16_t destinationCount;
        uint32_t kind;
        bool reliable;
        bool pooled;
        Destination destinations[kMembers];
        uint8_t* payload() { return reinterpret_cast<uint8_t*>(this + 1); }
    };
    struct ReceiveBlock {
        ReceiveBlock* next;
        uint32_t member;
        uint32_t length;
        uint16_t sequence;
        bool reliable;
        bool pooled;
        uint32_t kind;
        uint8_t* payload() { return reinterpret_cast<uint8_t*>(this + 1); }
    };
    struct Event {
        int32_t type;
        int32_t member;
        int32_t value;
    };

    void* takeBlock(size_t bytes, bool* pooled);
    void giveBlock(void* block, bool pooled);
    bool isPresent(int32_t member) const { return member >= 0 && member < kMembers && (m_present >> member) & 1; }
    bool isLeaving(int32_t member) const { return member >= 0 && member < kMembers && (m_leaving >> member) & 1; }
    plat::steam::SteamId steamIdOf(int32_t member) const { return m_members[member].info.platformId(); }
    bool queueMessage(const void* data, int32_t length, const int32_t* members, int32_t memberCount, bool reliable,
                      uint32_t kind);
    bool queueToOne(const void* data, int32_t length, int32_t member, uint32_t kind);
    void receivePackets();
    void receiveReliably(int32_t member, uint16_t sequence, uint32_t kind, const uint8_t* payload, int32_t length);
    bool queueReceived(int32_t member, uint16_t sequence, bool reliable, uint32_t kind, const uint8_t* payload,
                       int32_t length, bool* duplicate);
    void acknowledge(int32_t member, uint16_t sequence);
    void sendAcknowledgement(int32_t member, uint16_t sequence);
    void handleProbe(int32_t member, const uint8_t* packet, uint32_t length);
    void checkSilence(float seconds);
    void sendRound();
    void sendToMember(int32_t member, bool heartbeats);
    void deliverEvents();
    void dropMember(int32_t member, bool notify);
    void announceDeparture(int32_t member);
    void announceMember(int32_t member);
    void removeMember(int32_t member);
    void freeQueues();
    void discardPending();
    void setPlayersData();

    void onLobbyChatUpdate(const plat::steam::LobbyChatUpdate& update);
    void onLobbyDataUpdate(const plat::steam::LobbyDataUpdate&) {}
    void onSessionRequest(const plat::steam::P2PSessionRequest& request);
    void onConnectFail(const plat::steam::P2PSessionConnectFail& fail);

    PFreeList* m_packetPool;  // lifetime: the connector's, which outlives its sessions
    PFreeList* m_pendingPool; // lifetime: the connector's, which outlives its sessions
    int32_t m_role = kRoleNone;
    uint8_t m_joinable = 0;
    int32_t m_rejectReason = kRejectNone;
    PANetSteamSessionInfo m_info;
    plat::steam::SteamId m_hostSteamId = 0;
    int32_t m_localMember = kNoMember;
    uint8_t m_present = 0;
    uint8_t m_leaving = 0;
    Member m_members[kMembers];
    PANetSessionPendingMember* m_pendingFirst = nullptr; // lifetime: owned records, oldest first
    int32_t m_pendingCount = 0;
    SendBlock* m_sendFirst = nullptr;       // lifetime: owned blocks
    SendBlock* m_sendLast = nullptr;        // lifetime: the list's last owned block
    int32_t m_sendCount = 0;
    ReceiveBlock* m_receiveFirst = nullptr; // lifetime: owned blocks
    int32_t m_receiveCount = 0;
    uint8_t m_eventStorage[100] = {};
    paLockedByteRing m_events{m_eventStorage, sizeof m_eventStorage};
    bool m_timeoutsEnabled = false;
    float m_heartbeat = 0;
    float m_clock = 0;
    plat::CriticalSection m_listenerLock{8000};
    plat::CriticalSection m_receiveLock{8000};
    plat::CriticalSection m_sendLock{8000};
    plat::CriticalSection m_admissionLock{8000};
    plat::CriticalSection m_shutdownLock{8000};
    std::atomic<int32_t> m_dispatching{0};
    std::atomic<int32_t> m_dropping{0};
    std::atomic<int32_t> m_shuttingDown{0};
    plat::steam::CallbackListener<PANetSteamSession, plat::steam::LobbyChatUpdate> m_chatListener;
    plat::steam::CallbackListener<PANetSteamSession, plat::steam::LobbyDataUpdate> m_dataListener;
    plat::steam::CallbackListener<PANetSteamSession, plat::steam::P2PSessionRequest> m_requestListener;
    plat::steam::CallbackListener<PANetSteamSession, plat::steam::P2PSessionConnectFail> m_failListener;
};
