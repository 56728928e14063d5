// The LAN session: set-up, membership, member events, join admission and
// the session interface's queries. Sending and receiving are in
// PANetSocketSessionSend.cpp and PANetSocketSessionReceive.cpp.
#include "engine/panet/lan/PANetSocketSession.h"

#include "engine/core/containers/PFreeList.h"

#include <cstring>
#include <new>

void paLanPoolSet::init(int32_t bufferCount, int32_t recordCount, int32_t pendingCount)
{
    release();
    buffers = new PFreeList();
    records = new PFreeList();
    pendingMembers = new PFreeList();
    // The queues keep 16-bit indices.
    bufferCount = bufferCount > 0x10000 ? 0x10000 : bufferCount;
    recordCount = recordCount > 0x10000 ? 0x10000 : recordCount;
    buffers->elementSize = paLanSessionPools::kBufferBlockBytes;
    buffers->init(bufferCount, "LanDatagramBufferPool");
    records->elementSize = paLanSessionPools::kRecordBlockBytes;
    records->init(recordCount, "LanRecordPool");
    pendingMembers->elementSize = paLanSessionPools::kPendingBlockBytes;
    pendingMembers->init(pendingCount, "LanPendingMemberPool");
}

void paLanPoolSet::release()
{
    for (PFreeList** pool : {&buffers, &records, &pendingMembers}) {
        if (*pool == nullptr)
            continue;
        (*pool)->release();
        delete *pool;
        *pool = nullptr;
    }
}

PANetSocketSession::PANetSocketSession(const paLanSessionPools& pools)
    : m_pools(pools), m_events(m_eventStorage, sizeof(m_eventStorage))
{
}

PANetSocketSession::~PANetSocketSession()
{
    if (m_role != kRoleNone)
        shutDown();
    m_socket.Finalise();
}

void PANetSocketSession::resetCommon(int32_t role, int32_t version, uint32_t gameId, int32_t localMember)
{
    m_role = role;
    m_version = version;
    m_gameId = gameId;
    m_localMember = localMember;
    m_presentMask = 0;
    m_leavingMask = 0;
    m_keepAliveTimer = 0.0f;
    m_clock = 0.0f;
    m_timeoutsEnabled = true;
    m_joinable = true;
    m_rejectReason = 0;
    m_events.reset();
}

void PANetSocketSession::initialiseHost(PANetSocket& socket, int32_t version, uint32_t gameId,
                                        const void* description, int32_t descriptionLength, const void* memberData,
                                        int32_t memberDataLength)
{
    resetCommon(kRoleHost, version, gameId, 0);
    m_socket = static_cast<PANetSocket&&>(socket);
    // A receive error then names the member that can no longer be reached.
    if (m_socket.IsValid())
        m_socket.setDeliveryErrors(true);
    PANetSocketAddress local;
    if (!m_socket.IsValid() || !m_socket.GetLocalAddress(&local))
        local = PANetSocketAddress();
    const UserId none;
    m_info.setDescription(description, descriptionLength);
    m_info.setData(nullptr, 0);
    m_info.setHost(local, none);
    PANetSocketMemberInfo host;
    host.set(memberData, memberDataLength, nullptr, 0, &local, none);
    setUpMember(0, host, local);
}

void PANetSocketSession::initialiseClient(PANetSocket& socket, int32_t version, uint32_t gameId, int32_t localMember,
                                          const PANetSocketSessionInfo& info, const PANetSocketMemberInfo& host,
                                          const PANetSocketMemberInfo& self)
{
    resetCommon(kRoleClient, version, gameId, localMember);
    m_socket = static_cast<PANetSocket&&>(socket);
    if (m_socket.IsValid())
        m_socket.setDeliveryErrors(true);
    m_info.assign(info);
    setUpMember(0, host, host.address());
    if (isValidId(localMember) && localMember != 0) {
        PANetSocketAddress local = self.address();
        if (m_socket.IsValid())
            m_socket.GetLocalAddress(&local);
        setUpMember(localMember, self, local);
    }
}

bool PANetSocketSession::isPresent(int32_t member) const
{
    return isValidId(member) && (m_presentMask & (1u << member)) != 0;
}

bool PANetSocketSession::isLeaving(int32_t member) const
{
    return isValidId(member) && (m_leavingMask & (1u << member)) != 0;
}

bool PANetSocketSession::isHostClientLink(int32_t member) const
{
    if (member == m_localMember)
        return false;
    return m_role == kRoleHost || (m_role == kRoleClient && member == 0);
}

int32_t PANetSocketSession::memberAt(const PANetSocketAddress& address) const
{
    for (int32_t m = 0; m < kMaxMembers; ++m)
        if (isPresent(m) && m_members[m].address == address)
            return m;
    return -1;
}

void PANetSocketSession::setUpMember(int32_t member, const PANetSocketMemberInfo& info,
                                     const PANetSocketAddress& address)
{
    if (!isValidId(member))
        return;
    Member& record = m_members[member];
    record.info.assign(info);
    record.roundtrip.reset();
    record.address = address;
    record.id = uint8_t(member);
    record.silence = 0.0f;
    record.lastPingTime = 0.0f;
    record.previousRoundtrip = 0.0f;
    record.lastRoundtrip = 0.0f;
    record.nextSendSequence = 0;
    record.nextExpectedSequence = 0;
    record.lagProbing = false;
    m_presentMask |= 1u << member;
    m_leavingMask &= ~(1u << member);
}

void PANetSocketSession::setJoinState(bool joinable, int32_t, int32_t rejectReason)
{
    m_joinable = joinable;
    m_rejectReason = rejectReason;
    if (joinable)
        return;
    while (PANetSessionMemberInfo* pending = getPendingMember())
        rejectPendingMember(pending, rejectReason);
}

void PANetSocketSession::setTimeoutsEnabled(bool enabled)
{
    m_timeoutsEnabled = enabled;
    if (!enabled)
        return;
    for (int32_t m = 0; m < kMaxMembers; ++m)
        if (isPresent(m))
            m_members[m].silence = 0.0f;
}

void PANetSocketSession::setSessionInfo(const char* text, int32_t length)
{
    m_info.setDescription(text, length);
}

void PANetSocketSession::setSessionData(const void* data, int32_t length)
{
    m_info.setData(data, length);
}

void PANetSocketSession::setMemberData(int32_t member, const void* data, int32_t length)
{
    if (!isPresent(member))
        return;
    Member& record = m_members[member];
    record.info.setData(data, length);
    paLanMemberDataUpdate body;
    body.memberId = uint8_t(member);
    std::memcpy(body.memberData, record.info.getData(), sizeof(body.memberData));
    std::memcpy(body.memberExtra, record.info.extra(), sizeof(body.memberExtra));
    uint8_t payload[paLan::kMemberDataUpdateSize];
    writeLanMemberDataUpdate(payload, sizeof(payload), body);
    int32_t to[kMaxMembers];
    int32_t count = 0;
    if (m_role == kRoleHost) {
        for (int32_t m = 0; m < kMaxMembers; ++m)
            if (isPresent(m) && m != m_localMember && m != member)
                to[count++] = m;
    } else if (isPresent(0)) {
        to[count++] = 0;
    }
    if (count > 0)
        queueMessage(kLanKindMemberData, payload, sizeof(payload), to, count, kLanReliableOrdered);
}

void PANetSocketSession::disconnectFromAll()
{
    if (m_role == kRoleClient) {
        if (isPresent(0))
            dropMember(0, true);
        return;
    }
    for (int32_t m = 0; m < kMaxMembers; ++m)
        if (isPresent(m) && m != m_localMember)
            dropMember(m, true);
}

PANetSessionMemberInfo* PANetSocketSession::getPendingMember()
{
    plat::ScopedLock lock(m_pendingLock);
    return m_pendingFirst;
}

bool PANetSocketSession::unlinkPending(PANetSocketPendingMember* pending)
{
    plat::ScopedLock lock(m_pendingLock);
    for (PANetSocketPendingMember** link = &m_pendingFirst; *link; link = &(*link)->next) {
        if (*link == pending) {
            *link = pending->next;
            pending->next = nullptr;
            return true;
        }
    }
    return false;
}

void PANetSocketSession::releasePending(PANetSocketPendingMember* pending)
{
    pending->~PANetSocketPendingMember();
    m_pools.pendingMembers->give(pending);
}

// The pending record on this session's list that info is, or null.
static PANetSocketPendingMember* lanFindPending(PANetSocketPendingMember* first, PANetSessionMemberInfo* info)
{
    for (PANetSocketPendingMember* p = first; p; p = p->next)
        if (static_cast<PANetSessionMemberInfo*>(p) == info)
            return p;
    return nullptr;
}

int32_t PANetSocketSession::acceptPendingMember(PANetSessionMemberInfo* info)
{
    plat::ScopedLock admission(m_admissionLock);
    PANetSocketPendingMember* pending = nullptr;
    {
        plat::ScopedLock lock(m_pendingLock);
        pending = lanFindPending(m_pendingFirst, info);
        if (pending == nullptr)
            return kNoMember;
        unlinkPending(pending);
    }
    int32_t given = kNoMember;
    const int32_t member = 1;
    if (m_role == kRoleHost && !isPresent(member)) {
        uint8_t accept[paLan::kJoinAcceptSize];
        writeJoinAccept(member, accept);
        if (sendNow(pending->address(), accept, sizeof(accept))) {
            setUpMember(member, *pending, pending->address());
            for (int32_t m = 0; m < kMaxMembers; ++m) {
                if (!isPresent(m) || m == member)
                    continue;
                if (m != m_localMember)
                    announceMember(member, m);
                announceMember(m, member);
            }
            postEvent(kEventMemberJoined, member, 0);
            given = member;
        }
    }
    releasePending(pending);
    return given;
}

void PANetSocketSession::rejectPendingMember(PANetSessionMemberInfo* info, int32_t reason)
{
    PANetSocketPendingMember* pending = nullptr;
    {
        plat::ScopedLock lock(m_pendingLock);
        pending = lanFindPending(m_pendingFirst, info);
        if (pending == nullptr)
            return;
        unlinkPending(pending);
    }
    uint8_t reject[paLan::kJoinRejectSize];
    writeLanJoinReject(reject, sizeof(reject), uint32_t(reason));
    sendNow(pending->address(), reject, sizeof(reject));
    m_lastRejected = pending->address();
    m_hasRejected = true;
    m_lastRejectTime = m_clock;
    releasePending(pending);
}

void PANetSocketSession::update(float seconds)
{
    if (m_role == kRoleNone)
        return;
    m_clock += seconds;
    if (m_socket.IsValid())
        receiveStep();
    if (m_timeoutsEnabled)
        timeoutStep(seconds);
    sendStep(seconds);
    flushBuffers();
    deliverEvents();
}

void PANetSocketSession::timeoutStep(float seconds)
{
    for (int32_t m = 0; m < kMaxMembers; ++m) {
        if (!isPresent(m) || !isHostClientLink(m) || isLeaving(m))
            continue;
        Member& record = m_members[m];
        if (record.silence > m_keepAliveTime) {
            dropMember(m, false);
            if (m_role == kRoleHost)
                announceLeft(m);
        } else {
            record.silence += seconds;
        }
    }
}

int32_t PANetSocketSession::getMemberIds(int32_t* ids, int32_t capacity, bool includeLocal)
{
    int32_t count = 0;
    for (int32_t m = 0; m < kMaxMembers && count < capacity; ++m)
        if (isPresent(m) && (includeLocal || m != m_localMember))
            ids[count++] = m;
    return count;
}

int32_t PANetSocketSession::getMemberCount()
{
    int32_t count = 0;
    for (int32_t m = 0; m < kMaxMembers; ++m)
        count += isPresent(m) ? 1 : 0;
    return count;
}

PANetSessionMemberInfo* PANetSocketSession::getMember(int32_t member)
{
    return isPresent(member) ? &m_members[member].info : nullptr;
}

void PANetSocketSession::setLagProbing(int32_t member, bool enabled)
{
    if (isPresent(member))
        m_members[member].lagProbing = enabled;
}

float PANetSocketSession::getLastRoundtripTime(int32_t member)
{
    return isPresent(member) && m_members[member].lagProbing ? m_members[member].lastRoundtrip : 0.0f;
}

void PANetSocketSession::getRoundtripStats(int32_t member, float blend, float* mean, float* deviation)
{
    if (!isPresent(member))
        return;
    m_members[member].roundtrip.get(blend, mean, deviation);
}

void PANetSocketSession::resetRoundtripStats()
{
    for (Member& member : m_members)
        member.roundtrip.reset();
}

bool PANetSocketSession::getStat(PANetSessionStat* out, int32_t statId)
{
    if (out == nullptr)
        return false;
    if (statId == kStatSendThroughput || statId == kStatReceiveThroughput) {
        const bool send = statId == kStatSendThroughput;
        out->count = int32_t(send ? m_socket.sentCount : m_socket.receivedCount);
        out->bytes = int32_t(send ? m_socket.sentBytes : m_socket.receivedBytes);
        return true;
    }
    const TrafficTable* table = nullptr;
    switch (statId & 0x0F) {
    case 1:
        table = &m_firstSends;
        break;
    case 2:
        table = &m_receipts;
        break;
    case 4:
        table = &m_retransmissions;
        break;
    case 8:
        table = &m_firstRetransmissions;
        break;
    default:
        return false;
    }
    int32_t delivery = -1;
    switch (statId & ~0x0F) {
    case 0x10:
        delivery = kLanReliableOrdered;
        break;
    case 0x20:
        delivery = kLanReliableOnArrival;
        break;
    case 0x40:
        delivery = kLanUnreliable;
        break;
    default:
        return false;
    }
    *out = table->byDelivery[delivery];
    return true;
}

void PANetSocketSession::startGame()
{
    m_firstSends = TrafficTable();
    m_receipts = TrafficTable();
    m_retransmissions = TrafficTable();
    m_firstRetransmissions = TrafficTable();
    m_socket.sentCount = 0;
    m_socket.sentBytes = 0;
    m_socket.receivedCount = 0;
    m_socket.receivedBytes = 0;
}

bool PANetSocketSession::postEvent(int32_t type, int32_t member, int32_t reason)
{
    uint8_t event[kEventBytes];
    std::memcpy(event, &type, 4);
    std::memcpy(event + 4, &member, 4);
    std::memcpy(event + 8, &reason, 4);
    plat::ScopedLock lock(m_listenerLock);
    // All or nothing: a cut event would misalign every later one.
    if (m_events.capacity() - m_events.usedBytes() < uint32_t(kEventBytes))
        return false;
    return m_events.write(event, kEventBytes) == uint32_t(kEventBytes);
}

void PANetSocketSession::deliverEvents()
{
    uint8_t event[kEventBytes];
    while (m_events.read(event, kEventBytes) == uint32_t(kEventBytes)) {
        int32_t type;
        int32_t member;
        int32_t reason;
        std::memcpy(&type, event, 4);
        std::memcpy(&member, event + 4, 4);
        std::memcpy(&reason, event + 8, 4);
        m_dispatchingListeners.fetch_add(1);
        switch (type) {
        case kEventMemberJoined:
            listeners().notify([&](PANetSessionListener* l) { l->onMemberJoined(this, member); });
            break;
        case kEventMemberLeft:
            listeners().notify([&](PANetSessionListener* l) { l->onMemberLeft(this, member); });
            removeMember(member);
            break;
        case kEventControlLost: {
            plat::ScopedLock admission(m_admissionLock);
            listeners().notify([&](PANetSessionListener* l) { l->onSessionControlLost(this, reason); });
            break;
        }
        default:
            break;
        }
        m_dispatchingListeners.fetch_sub(1);
    }
}

void PANetSocketSession::dropMember(int32_t member, bool notify)
{
    if (!isPresent(member) || isLeaving(member))
        return;
    int32_t idle = 0;
    if (!m_disconnecting.compare_exchange_strong(idle, 1))
        return;
    m_leavingMask |= 1u << member;
    if (notify && m_socket.IsValid()) {
        uint8_t out[paLan::kDisconnectSize];
        writeLanDisconnect(out, sizeof(out));
        sendNow(m_members[member].address, out, sizeof(out));
    }
    if (m_shuttingDown.load() != 0)
        removeMember(member);
    else
        postEvent(kEventMemberLeft, member, 0);
    m_disconnecting.store(0);
}

void PANetSocketSession::removeMember(int32_t member)
{
    if (!isValidId(member))
        return;
    m_presentMask &= ~(1u << member);
    m_leavingMask &= ~(1u << member);
    m_members[member].id = 255;
    if (m_pools.buffers != nullptr) {
        for (int32_t i = 0; i < m_bufferCounts[member]; ++i)
            m_pools.buffers->give(m_pools.buffers->at(m_bufferQueues[member][i]));
    }
    m_bufferCounts[member] = 0;
    if (m_pools.records == nullptr)
        return;
    {
        plat::ScopedLock lock(m_receiveLock);
        for (int32_t i = m_receiveCount - 1; i >= 0; --i)
            if (receiveRecord(i)->member == member)
                removeReceiveRecord(i, true);
    }
    plat::ScopedLock lock(m_sendLock);
    for (int32_t i = m_sendCount - 1; i >= 0; --i) {
        paLanSendRecord* record = sendRecord(i);
        record->pendingMask &= ~(1u << member);
        if (record->pendingMask == 0)
            removeSendRecord(i);
    }
}

void PANetSocketSession::shutDown()
{
    if (m_dispatchingListeners.load() != 0)
        return;
    postEvent(kEventControlLost, 0, kSessionFinalising);
    deliverEvents();
    int32_t idle = 0;
    if (!m_shuttingDown.compare_exchange_strong(idle, 1))
        return;
    disconnectFromAll();
    m_socket.Finalise();
    if (m_role == kRoleHost)
        m_presentMask &= ~(1u << m_localMember);
    for (int32_t m = 0; m < kMaxMembers; ++m) {
        if (m_pools.buffers != nullptr)
            for (int32_t i = 0; i < m_bufferCounts[m]; ++i)
                m_pools.buffers->give(m_pools.buffers->at(m_bufferQueues[m][i]));
        m_bufferCounts[m] = 0;
    }
    if (m_pools.records != nullptr) {
        while (m_sendCount > 0)
            removeSendRecord(m_sendCount - 1);
        while (m_receiveCount > 0)
            removeReceiveRecord(m_receiveCount - 1, true);
    }
    while (m_pendingFirst != nullptr) {
        PANetSocketPendingMember* pending = m_pendingFirst;
        m_pendingFirst = pending->next;
        releasePending(pending);
    }
    listeners().clear();
    m_events.reset();
    m_role = kRoleNone;
    m_shuttingDown.store(0);
}

static_assert(sizeof(PANetSocketSession) <= PANetSession::kPoolBlockBytes, "a LAN session fits a session pool block");
