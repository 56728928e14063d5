#pragma once
// One session: a small, host-centred group of members (the host is member
// 0) that exchange messages, admit or refuse newcomers and report joins and
// departures to listeners. Each transport implements this interface; the
// operations stay in this order (ORDER: session slots). Member ids are small
// integers (0 to 7 at most), 255 meaning none; an absent id answers null, 0
// or false and changes nothing.
//
// Sessions live in a block of the session connector's session pool
// (kPoolBlockBytes) and are destroyed in place when their call is closed.
// Membership changes are queued and handed to the listeners at the end of
// update, never from inside receive or a send.
//
// The session folder: this interface with its listener list
// (PANetSessionListenerList); members and join requests
// (PANetSessionMemberInfo, PANetSessionPendingMember); PANetSessionInfo;
// PANetSessionFinder; the session tasks (PANetSessionTask, the ready-made
// PANetFailedSessionTask); the listener base PANetSessionListener and the
// lost-session reason texts; sessions in pool blocks (paPooledSession.h); the
// byte rings member events queue in (paByteRing, paLockedByteRing for two
// threads); PANetSingleResultFinder, a finder holding one result chosen
// elsewhere, handed over once.
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/panet/session/PANetSessionListener.h"

#include <cstddef>
#include <cstdint>

class PANetSessionInfo;
class PANetSessionMemberInfo;

// One traffic counter of getStat.
struct PANetSessionStat {
    int32_t count = 0;
    int32_t bytes = 0;
};

class PANetSession {
public:
    // A pool block holds one session of any transport.
    static constexpr int32_t kPoolBlockBytes = 19880;
    static constexpr int32_t kNoMember = 255;
    static constexpr int32_t kHostMember = 0;
    // Callers of receive pass this much room: more than the longest payload.
    static constexpr int32_t kReceiveBufferBytes = 2048;

    enum Delivery : int32_t { kUnreliable = 0, kReliableInOrder = 1, kReliableOnArrival = 2 };
    enum Role : int32_t { kRoleNone = 0, kRoleClient = 1, kRoleHost = 2 };
    // Why a join request is refused.
    enum RejectReason : int32_t {
        kRejectNone = 0,
        kRejectFull = 1,
        kRejectStarted = 2,
        kRejectInvalid = 3,
        kRejectNat = 4,
    };
    // The stat ids of getStat are bit sets: 1 send, 2 receive, 4 retransmit,
    // 8 unique retransmit; 0x10 reliable, 0x20 unsequenced, 0x40 unreliable;
    // 0x80 throughput (with send or receive).
    enum StatId : int32_t {
        kStatSendReliable = 17,
        kStatReceiveReliable = 18,
        kStatRetransmitReliable = 20,
        kStatRetransmitUniqueReliable = 24,
        kStatSendUnsequenced = 33,
        kStatReceiveUnsequenced = 34,
        kStatRetransmitUnsequenced = 36,
        kStatRetransmitUniqueUnsequenced = 40,
        kStatSendUnreliable = 65,
        kStatReceiveUnreliable = 66,
        kStatSendThroughput = 129,
        kStatReceiveThroughput = 130,
    };
    // Sessions of a type above this carry voice chat.
    static constexpr int32_t kLastTypeWithoutVoice = 9;

    PANetSession() = default;
    PANetSession(const PANetSession&) = delete;
    PANetSession& operator=(const PANetSession&) = delete;
    // Unlinks every listener and ends the script's userdata of the session
    // (scripts see every transport's sessions as "CPANetSession": a
    // transport registers no Lua class of its own).
    virtual ~PANetSession();

    // 1: copies out the next deliverable application message (capacity of
    // kReceiveBufferBytes); internal messages met on the way are consumed.
    virtual bool receive(void* buffer, int32_t capacity, int32_t* length, int32_t* fromMember, bool* reliable) = 0;
    // 2: queues one message for the listed members (Delivery). False when data
    // is null, the count not positive, no listed id present, the message too
    // long or the send queue full.
    virtual bool sendToMembers(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                               int32_t delivery) = 0;
    // 3: as sendToMembers, but the receiver hands it to its listeners.
    virtual bool sendListenerMessage(const void* data, int32_t length, const int32_t* members,
                                     int32_t memberCount, int32_t delivery) = 0;
    // 4: transmits what is due now without advancing time.
    virtual void flush() = 0;
    // 5, 6: the listener list (always true). A listener is on one session's
    // list at most: adding it takes it off any other.
    virtual bool addListener(PANetSessionListener* listener);
    virtual void removeListener(PANetSessionListener* listener);
    // 7: host side; refused requests get the reason (kRejectFull, kRejectStarted).
    virtual void setJoinState(bool joinable, int32_t ignored, int32_t rejectReason) = 0;
    virtual bool isJoinable() = 0;                               // 8
    virtual void setTimeoutsEnabled(bool enabled) = 0;           // 9
    virtual void setSessionInfo(const char* text, int32_t length) = 0;   // 10
    virtual void setSessionData(const void* data, int32_t length) = 0;   // 11
    virtual uint64_t getSessionId() = 0;                                 // 12
    virtual PANetSessionInfo* getSessionInfo() = 0;                      // 13
    virtual void setMemberData(int32_t member, const void* data, int32_t length) = 0; // 14
    virtual bool isMember(int32_t member) = 0;                           // 15
    // 16: a client leaves the host; the host drops every other member.
    virtual void disconnectFromAll() = 0;
    // 17: the oldest join request awaiting a decision, or null.
    virtual PANetSessionMemberInfo* getPendingMember() = 0;
    // 18: admits it at the lowest free id; kNoMember when full or the accept
    // cannot be sent. The pending record is consumed either way.
    virtual int32_t acceptPendingMember(PANetSessionMemberInfo* pending) = 0;
    // 19: refuses it with a RejectReason and consumes it.
    virtual void rejectPendingMember(PANetSessionMemberInfo* pending, int32_t reason) = 0;
    // 20: receive, time-outs, send, then the queued events to the listeners.
    virtual void update(float seconds) = 0;
    // 21: present ids in ascending order, at most capacity of them.
    virtual int32_t getMemberIds(int32_t* ids, int32_t capacity, bool includeLocal) = 0;
    virtual int32_t getMemberCount() = 0;                                // 22
    virtual PANetSessionMemberInfo* getMember(int32_t member) = 0;       // 23
    virtual int32_t getHostDeviceId() = 0;                               // 24
    virtual void joinLocal(int32_t) {}                                   // 25
    virtual void leaveLocal(int32_t) {}                                  // 26
    virtual void reservedOperation27(int32_t) {}                         // 27
    virtual void reservedOperation28(int32_t) {}                         // 28
    virtual int32_t getLocalDeviceId() = 0;                              // 29
    virtual int32_t getRole() = 0;                                       // 30: Role
    virtual void setLagProbing(int32_t member, bool enabled) = 0;        // 31
    // 32: the last round trip in seconds; 0 when not probing or absent.
    virtual float getLastRoundtripTime(int32_t member) = 0;
    // 33: mean and deviation, the long-run values moved toward those of the
    // last samples by blend (0 long-run, 1 recent).
    virtual void getRoundtripStats(int32_t member, float blend, float* mean, float* deviation) = 0;
    virtual void resetRoundtripStats() = 0;                              // 34
    virtual bool reservedQuery35() { return false; }                     // 35
    virtual void* reservedQuery36() { return nullptr; }                  // 36
    virtual void dumpFullSessionStats() = 0;                             // 37
    virtual bool getStat(PANetSessionStat* out, int32_t statId) = 0;     // 38
    virtual void startGame() = 0;                                        // 39
    virtual void endGame() = 0;                                          // 40
    virtual void forceSessionFailure() {}                                // 41
    virtual int32_t getSessionType() = 0;                                // 42

    // True on the machine whose local id is the host's.
    bool isHost() { return getLocalDeviceId() == getHostDeviceId(); }

protected:
    // Implementations deliver their queued events through this list.
    PANetSessionListenerList& listeners() { return m_listeners; }

private:
    PANetSessionListenerList m_listeners;
};

PA_LUA_CLASS(PANetSession, g_CPANetSessionClassInfo);
extern int32_t g_CPANetSessionRegistration;
// "CPANetSession" (see the registration for the members).
void luaRegisterCPANetSession(paLuaTableScope& scope);
