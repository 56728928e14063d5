#include "engine/panet/lan/PANetSocketJoinRequest.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lan/paLanSessions.h"
#include "engine/panet/session/paPooledSession.h"
#include "engine/panet/socket/paWinsockError.h"

#include <cstring>

namespace {

uint32_t lanJoinRejectError(uint32_t reason)
{
    switch (reason) {
    case kLanRejectFull:
        return NET_JOIN_REJECTED_SESSION_FULL;
    case kLanRejectNat:
        return NET_JOIN_REJECTED_NAT_MISMATCH;
    default:
        return NET_JOIN_REJECTED_NOT_JOINABLE;
    }
}

// The smallest datagram taken: a header and a control sub-type and more.
constexpr uint32_t kLanJoinSmallestAnswer = 9;

} // namespace

PANetSocketJoinRequest::PANetSocketJoinRequest(PFreeList* sessionPool, const paLanSessionPools& pools)
    : m_sessionPool(sessionPool), m_pools(pools)
{
}

PANetSocketJoinRequest::~PANetSocketJoinRequest()
{
    m_socket.Finalise();
}

void PANetSocketJoinRequest::fail(CPANetErrorInfo error)
{
    m_error = error;
    m_status = kTaskError;
}

void PANetSocketJoinRequest::start(const PANetSessionInfo* result, const void* memberData, int32_t memberDataLength,
                                   uint32_t gameId, const UserId& localUser)
{
    const uint32_t bindAddress = lanBindAddress(paLan::kClientPort);
    // Only a LAN finder's result names a host address.
    const auto* found = dynamic_cast<const PANetSocketSessionInfo*>(result);
    if (!found) {
        fail(CPANetErrorInfo::FromErrorCode(NET_INTERNAL_ERROR));
        return;
    }
    m_hostAddress = found->hostAddress();
    if (!m_socket.Initialise(false, bindAddress, paLan::kClientPort, false, false)) {
        fail(lastSocketErrorInfo());
        return;
    }
    const PANetSocketAddress self = PANetSocketAddress::make(bindAddress, paLan::kClientPort);
    m_selfInfo.set(memberData, memberDataLength, nullptr, 0, &self, localUser);
    paLanJoinRequest request;
    request.version = paLan::kProtocolVersion;
    request.gameId = gameId;
    // The member record's data: zero-padded, empty when it was too long.
    std::memcpy(request.memberData, m_selfInfo.getData(), sizeof(request.memberData));
    request.userId = localUser;
    writeLanJoinRequest(m_request, sizeof(m_request), request);
    m_info.setDescription(found->description(), paLan::kDescriptionSize);
    m_info.setData(nullptr, 0);
    m_info.setHost(m_hostAddress, UserId());
    m_version = paLan::kProtocolVersion;
    m_gameId = gameId;
    m_status = kTaskBusy;
    m_resendTimer = 0.0f;
    m_timeLeft = kConnectTimeoutSeconds;
}

void PANetSocketJoinRequest::update(float seconds)
{
    if (m_status != kTaskBusy)
        return;
    if (!m_socket.IsValid()) {
        fail(CPANetErrorInfo::FromErrorCode(NET_INTERNAL_ERROR));
        return;
    }
    m_timeLeft -= seconds;
    if (m_timeLeft <= 0.0f) {
        fail(CPANetErrorInfo::FromErrorCode(NET_CONNECT_TIMEOUT));
        return;
    }
    if (m_resendTimer > 0.0f) {
        m_resendTimer -= seconds;
    } else {
        if (m_socket.SendTo(&m_hostAddress, m_request, sizeof(m_request)) < 0) {
            m_rejectReason = kLanRejectInvalid;
            fail(CPANetErrorInfo::FromErrorCode(NET_JOIN_REJECTED_NONEXISTENT_SESSION));
            return;
        }
        m_resendTimer += kResendSeconds;
    }
    receiveAnswer();
}

void PANetSocketJoinRequest::receiveAnswer()
{
    uint8_t buffer[paLan::kJoinAcceptSize];
    PANetSocketAddress from;
    uint32_t size = 0;
    if (!m_socket.ReceiveFrom(buffer, sizeof(buffer), &from, &size))
        return;
    // Only control packets from the host's address (any port) are answers.
    if (size < kLanJoinSmallestAnswer || from.address != m_hostAddress.address || buffer[4] != kLanPacketControl)
        return;
    paLanJoinAccept accept;
    uint32_t reason = 0;
    if (readLanJoinAccept(buffer, int32_t(size), &accept)) {
        // The host admits a client under an id of the session's members other
        // than its own; any other id fails this packet.
        if (accept.memberId == PANetSession::kHostMember || accept.memberId >= PANetSocketSession::kMaxMembers)
            return;
        m_memberId = accept.memberId;
        m_hostInfo.set(accept.hostData, paLan::kMemberDataSize, accept.hostExtra, paLan::kMemberExtraSize,
                       &m_hostAddress, accept.hostUserId);
        m_info.setDescription(accept.description, paLan::kDescriptionSize);
        m_info.setData(accept.sessionData, paLan::kSessionDataSize);
        m_info.setHost(m_hostAddress, accept.hostUserId);
        m_status = kTaskSuccess;
    } else if (readLanJoinReject(buffer, int32_t(size), &reason)) {
        m_rejectReason = int32_t(reason);
        fail(CPANetErrorInfo::FromErrorCode(lanJoinRejectError(reason)));
    }
}

bool PANetSocketJoinRequest::cancel()
{
    m_socket.Finalise();
    m_status = kTaskIdle;
    return true;
}

PANetSession* PANetSocketJoinRequest::getResult()
{
    if (m_status != kTaskSuccess || m_memberId == kNoMemberId || m_handedOver)
        return nullptr;
    PANetSocketSession* session = m_sessionPool ? makePooledSession<PANetSocketSession>(*m_sessionPool, m_pools) : nullptr;
    if (!session) {
        m_error = CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY);
        return nullptr;
    }
    session->initialiseClient(m_socket, m_version, m_gameId, m_memberId, m_info, m_hostInfo, m_selfInfo);
    m_handedOver = true;
    return session;
}
