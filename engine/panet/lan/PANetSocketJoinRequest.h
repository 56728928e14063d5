#pragma once
// The LAN join task: sends its JoinRequest to the host a finder found at
// once and then every 2.5 seconds, and waits for the host's answer. A
// JoinAccept completes it (success); a JoinReject, a request that cannot be
// sent or 20 seconds without an answer fail it. On success getResult makes
// the client session in a block of the session pool, handing it the task's
// socket.
//
// Time is what update is given: tests drive the resends and the time-out by
// the seconds they pass, without waiting.
#include "engine/panet/lan/PANetSocketMemberInfo.h"
#include "engine/panet/lan/PANetSocketSession.h"
#include "engine/panet/lan/paLanProtocol.h"
#include "engine/panet/session/PANetSessionTask.h"
#include "engine/panet/socket/PANetSocket.h"

#include <cstdint>

struct PFreeList;

class PANetSocketJoinRequest final : public PANetSessionTask {
public:
    static constexpr float kResendSeconds = 2.5f;
    static constexpr float kConnectTimeoutSeconds = 20.0f;
    static constexpr int32_t kNoMemberId = 255;

    // Idle. The session comes from sessionPool, its records from pools; both
    // outlive the task and the session it makes.
    PANetSocketJoinRequest(PFreeList* sessionPool, const paLanSessionPools& pools);
    // Closes the socket unless a session took it over.
    ~PANetSocketJoinRequest() override;

    // Binds port 1001 on the machine's LAN address and starts asking the host
    // of `result` (a LAN finder's result; anything else, or null, fails with
    // INTERNAL_ERROR) to admit a member with memberData and localUser. A
    // socket that cannot be bound fails with the socket error.
    void start(const PANetSessionInfo* result, const void* memberData, int32_t memberDataLength, uint32_t gameId,
               const UserId& localUser);

    void update(float seconds) override;
    ETaskStatus getStatus() override { return m_status; }
    CPANetErrorInfo getLastError() override { return m_error; }
    // Closes the socket and goes back to idle; true.
    bool cancel() override;
    // Once accepted: the client session, made once (null afterwards, and null
    // with NO_MEMORY as the error when the pool has no block).
    PANetSession* getResult() override;

    // The JoinReject's reason (3 when the request could not be sent).
    int32_t rejectReason() const { return m_rejectReason; }
    // The id the host gave, 255 until accepted.
    int32_t memberId() const { return m_memberId; }
    const PANetSocket& socket() const { return m_socket; }
    const PANetSocketSessionInfo& sessionInfo() const { return m_info; }

private:
    void fail(CPANetErrorInfo error);
    // One datagram from the host, if one waits.
    void receiveAnswer();

    PFreeList* m_sessionPool;      // lifetime: the creator's, outlives the task
    paLanSessionPools m_pools;     // lifetime: the creator's, outlive the session made
    ETaskStatus m_status = kTaskIdle;
    CPANetErrorInfo m_error;
    int32_t m_rejectReason = 0;
    int32_t m_memberId = kNoMemberId;
    int32_t m_version = paLan::kProtocolVersion;
    uint32_t m_gameId = 0;
    PANetSocketAddress m_hostAddress;
    PANetSocket m_socket;
    PANetSocketMemberInfo m_hostInfo;
    PANetSocketMemberInfo m_selfInfo;
    PANetSocketSessionInfo m_info;
    uint8_t m_request[paLan::kJoinRequestSize] = {};
    float m_resendTimer = 0.0f;
    float m_timeLeft = 0.0f;
    bool m_handedOver = false;
};
