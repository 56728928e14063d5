// The LAN session's receiving side: the receive step, the dispatch of each
// datagram's packets, join requests, the ordered receive queue and what
// receive hands the application.
#include "engine/core/containers/PFreeList.h"
#include "engine/panet/lan/PANetSocketSession.h"

#include <cstring>
#include <new>

// Hands a datagram's packets to the session with the member they came from
// (-1 for a source that is no present member) and the source address.
class PANetSocketSession::Dispatch final : public paLanPacketSink {
public:
    Dispatch(PANetSocketSession& session, int32_t member, const PANetSocketAddress& from)
        : m_session(session), m_member(member), m_from(from)
    {
    }

    void onLanControl(uint8_t controlType, const paLanPacketView& packet) override
    {
        // Control packets are passed on even when the member is -1, because find and join requests
        // come from addresses that are not members yet. The handlers that need a member test for
        // it themselves.
        m_session.handleControl(controlType, packet, m_member, m_from);
    }
    void onLanKeepAlive() override
    {
        if (m_member >= 0)
            m_session.m_members[m_member].silence = 0.0f;
    }
    void onLanUnreliable(uint8_t, const uint8_t* payload, int32_t length) override
    {
        if (m_member < 0)
            return;
        // The result is ignored: an unreliable message that finds no room is simply lost, but it
        // still proves the sender alive, so the silence timer restarts either way.
        m_session.queueReceived(m_member, 0, kLanUnreliable, kLanKindApplication, payload, length);
        m_session.m_members[m_member].silence = 0.0f;
    }
    void onLanReliable(uint8_t type, uint8_t, uint16_t sequence, const uint8_t* payload, int32_t length) override
    {
        if (m_member >= 0)
            m_session.handleReliable(type, m_member, sequence, payload, length);
    }
    void onLanAck(uint16_t sequence) override
    {
        if (m_member < 0)
            return;
        m_session.acknowledge(m_member, sequence);
        m_session.m_members[m_member].silence = 0.0f;
    }

private:
    PANetSocketSession& m_session;
    int32_t m_member;
    // Only a reference is kept, so a Dispatch must not outlive the address it was built with;
    // handleDatagram builds one for a single walk.
    const PANetSocketAddress& m_from;
};

void PANetSocketSession::receiveDatagram(const uint8_t* data, int32_t size, const PANetSocketAddress& from)
{
    handleDatagram(data, size, memberAt(from), from);
}

void PANetSocketSession::handleDatagram(const uint8_t* data, int32_t size, int32_t member,
                                        const PANetSocketAddress& from)
{
    Dispatch dispatch(*this, member, from);
    walkLanDatagram(data, size, dispatch);
}

// Drains the socket until a read fails or yields nothing, with a cap so that a flood of datagrams
// cannot hold up one update for ever. What is left over waits for the next update.
void PANetSocketSession::receiveStep()
{
    for (int32_t i = 0; i < kDatagramsPerUpdate && m_socket.IsValid(); ++i) {
        uint8_t datagram[paLan::kMaxDatagram];
        PANetSocketAddress from;
        uint32_t size = 0;
        if (!m_socket.ReceiveFrom(datagram, sizeof(datagram), &from, &size)) {
            // A failed read can still name a peer. If that address belongs to a present member,
            // the member is dropped, and a host tells the remaining members; member 0 is the host
            // itself and is not announced.
            const int32_t member = memberAt(from);
            if (member >= 0) {
                dropMember(member, false);
                if (m_role == kRoleHost && member != 0)
                    announceLeft(member);
            }
            return;
        }
        if (size == 0)
            return;
        const int32_t member = memberAt(from);
        if (member >= 0 && isLeaving(member))
            return;
        handleDatagram(datagram, int32_t(size), member, from);
    }
}

void PANetSocketSession::handleControl(uint8_t controlType, const paLanPacketView& packet, int32_t member,
                                       const PANetSocketAddress& from)
{
    switch (controlType) {
    case kLanControlFindRequest: {
        paLanFindRequest request;
        if (m_role != kRoleHost || !readLanFindRequest(packet.bytes, packet.length, &request) ||
            request.version != m_version)
            return;
        // The request's game id is not compared: a finder filters replies.
        paLanFindReply reply;
        reply.version = uint8_t(m_version);
        reply.gameId = m_gameId;
        reply.hostUserId = m_info.hostUserId();
        std::memcpy(reply.description, m_info.description(), sizeof(reply.description));
        std::memcpy(reply.sessionData, m_info.sessionData(), sizeof(reply.sessionData));
        uint8_t out[paLan::kFindReplySize];
        writeLanFindReply(out, sizeof(out), reply);
        // Sent directly and not through a member's buffer queue, because the asking address need
        // not belong to a member.
        sendNow(from, out, sizeof(out));
        return;
    }
    case kLanControlJoinRequest:
        handleJoinRequest(packet, member, from);
        return;
    case kLanControlDisconnect:
        // The leaving test keeps a repeated disconnect from dropping and announcing the same
        // member twice.
        if (member >= 0 && readLanDisconnect(packet.bytes, packet.length) && !isLeaving(member) &&
            member != m_localMember) {
            dropMember(member, false);
            if (m_role == kRoleHost)
                announceLeft(member);
        }
        return;
    case kLanControlPing: {
        paLanPing ping;
        if (member < 0 || !readLanPing(packet.bytes, packet.length, &ping))
            return;
        uint8_t out[paLan::kPongSize];
        // The ping's clock goes back unchanged, since the sender recognises its own ping by that
        // exact value.
        writeLanPong(out, sizeof(out), paLanPong{ping.clock, double(m_clock)});
        queuePacket(member, out, sizeof(out));
        return;
    }
    case kLanControlPong: {
        paLanPong pong;
        if (member < 0 || !readLanPong(packet.bytes, packet.length, &pong))
            return;
        Member& record = m_members[member];
        // Widening a float to double is exact, so an unchanged echo compares equal. A pong that
        // answers an earlier ping carries another clock value and is ignored, which keeps it from
        // being measured against the wrong start time.
        if (pong.echoedClock != double(record.lastPingTime))
            return;
        // Both times are session clock values: a ping stamped 12.00 and answered at 12.05 gives
        // 0.05 seconds. The clock moves only with update, so the result is no finer than the
        // update step.
        const float roundtrip = m_clock - record.lastPingTime;
        record.previousRoundtrip = record.lastRoundtrip;
        record.lastRoundtrip = roundtrip;
        record.roundtrip.add(double(roundtrip));
        return;
    }
    default:
        return; // replies and answers are the finder's and the join task's
    }
}

// Sorts a valid request into one of four cases, tested in this order: already pending (ignored),
// already admitted (accept sent again), refused (reject sent at once), or new (added to the
// pending list for the application to decide). A request with another version or game id gets no
// answer.
void PANetSocketSession::handleJoinRequest(const paLanPacketView& packet, int32_t member,
                                           const PANetSocketAddress& from)
{
    paLanJoinRequest request;
    if (m_role != kRoleHost || !readLanJoinRequest(packet.bytes, packet.length, &request) ||
        request.version != m_version || request.gameId != m_gameId)
        return;
    // Held to the end of the method, so that the search for a duplicate and the append see the
    // same list.
    plat::ScopedLock lock(m_pendingLock);
    for (const PANetSocketPendingMember* p = m_pendingFirst; p; p = p->next)
        if (p->address() == from)
            return;
    if (member >= 0 && member != m_localMember) {
        // An admitted member that did not hear its accept asks again.
        uint8_t out[paLan::kJoinAcceptSize];
        writeJoinAccept(member, out);
        sendNow(from, out, sizeof(out));
        return;
    }
    // With kRejectMemory at 5, an address rejected at clock 10 is refused again at once at 14. At
    // 15 the difference is no longer below 5, so a joinable session queues the request as new.
    if (!m_joinable || (m_hasRejected && m_lastRejected == from && m_clock - m_lastRejectTime < kRejectMemory)) {
        uint8_t out[paLan::kJoinRejectSize];
        writeLanJoinReject(out, sizeof(out), uint32_t(m_rejectReason));
        sendNow(from, out, sizeof(out));
        return;
    }
    if (m_pools.pendingMembers == nullptr)
        return;
    void* block = m_pools.pendingMembers->take();
    // With the pool used up the request is dropped without an answer, and the joiner gets in only
    // by asking again.
    if (block == nullptr)
        return;
    auto* pending = new (block) PANetSocketPendingMember();
    pending->set(request.memberData, paLan::kMemberDataSize, request.memberExtra, paLan::kMemberExtraSize, &from,
                 request.userId);
    // Walking the links themselves makes the empty list an ordinary case and appends at the end,
    // so pending members stay in order of arrival.
    PANetSocketPendingMember** tail = &m_pendingFirst;
    while (*tail)
        tail = &(*tail)->next;
    *tail = pending;
}

// Fills an accept from the local member's record and the session info as they are now, so a
// repeated accept carries current data. The buffer must hold kJoinAcceptSize bytes.
void PANetSocketSession::writeJoinAccept(int32_t member, uint8_t* out)
{
    const Member& host = m_members[m_localMember];
    paLanJoinAccept accept;
    accept.memberId = uint8_t(member);
    std::memcpy(accept.hostData, host.info.getData(), sizeof(accept.hostData));
    std::memcpy(accept.hostExtra, host.info.extra(), sizeof(accept.hostExtra));
    std::memcpy(accept.description, m_info.description(), sizeof(accept.description));
    std::memcpy(accept.sessionData, m_info.sessionData(), sizeof(accept.sessionData));
    accept.hostUserId = m_info.hostUserId();
    writeLanJoinAccept(out, paLan::kJoinAcceptSize, accept);
}

// Acknowledges a reliable message only once it is queued or known to be old. An old sequence is
// acknowledged again without being queued, since the sender may have missed the first
// acknowledgement and would otherwise keep resending.
void PANetSocketSession::handleReliable(uint8_t type, int32_t member, uint16_t sequence, const uint8_t* payload,
                                        int32_t length)
{
    Member& record = m_members[member];
    record.silence = 0.0f;
    int32_t kind = 0;
    int32_t orderMode = 0;
    if (!lanKindOfReliableType(type, &kind, &orderMode))
        return;
    bool acknowledgeIt = true;
    if (lanSequenceIsNew(sequence, record.nextExpectedSequence))
        acknowledgeIt = queueReceived(member, sequence, orderMode, kind, payload, length);
    if (!acknowledgeIt)
        return; // the receive queue is full: the sender sends it again
    // A message from the local member needs no packet: its send record is acknowledged directly.
    if (member == m_localMember) {
        acknowledge(member, sequence);
        return;
    }
    uint8_t ack[paLan::kAckSize];
    writeLanAck(ack, sizeof(ack), sequence);
    queuePacket(member, ack, sizeof(ack));
}

paLanReceiveRecord* PANetSocketSession::receiveRecord(int32_t index) const
{
    // The argument is a position in the receive queue; the value stored there is the pool index.
    return static_cast<paLanReceiveRecord*>(m_pools.records->at(m_receiveQueue[index]));
}

void PANetSocketSession::removeReceiveRecord(int32_t index, bool giveBack)
{
    // Fetched before the shift, because afterwards this position names the following record.
    // Callers that remove while scanning therefore must not advance their index.
    paLanReceiveRecord* record = receiveRecord(index);
    std::memmove(m_receiveQueue + index, m_receiveQueue + index + 1,
                 size_t(m_receiveCount - index - 1) * sizeof(uint16_t));
    --m_receiveCount;
    if (giveBack) {
        record->~paLanReceiveRecord();
        m_pools.records->give(record);
    }
}

// The result decides whether handleReliable acknowledges: true means the message is held, false
// (bad length, full queue or empty pool) leaves it to be sent again.
bool PANetSocketSession::queueReceived(int32_t member, uint16_t sequence, int32_t orderMode, int32_t kind,
                                       const uint8_t* payload, int32_t length)
{
    if (length < 0 || length > paLan::kMaxPayload || m_pools.records == nullptr)
        return false;
    plat::ScopedLock lock(m_receiveLock);
    if (m_receiveCount >= kReceiveQueueCapacity)
        return false;
    // Reliable records sort by member, then by sequence counted from the
    // member's next expected one (a sequence below it has wrapped).
    const uint16_t expected = m_members[member].nextExpectedSequence;
    // With 65534 expected, sequence 65535 keeps its value while sequence 1 becomes 65537 and sorts
    // after it. The sequence part stays below 2^17, so the member, shifted by 20 bits, always
    // outweighs it and members never interleave.
    const auto key = [expected](int32_t m, uint16_t s) {
        return (int64_t(m) << 20) + int64_t(s) + (s < expected ? 65536 : 0);
    };
    int32_t at = m_receiveCount;
    if (orderMode == kLanUnreliable) {
        for (int32_t i = 0; i < m_receiveCount; ++i)
            if (receiveRecord(i)->orderMode == kLanUnreliable) {
                at = i;
                break;
            }
    } else {
        const int64_t mine = key(member, sequence);
        for (int32_t i = 0; i < m_receiveCount; ++i) {
            const paLanReceiveRecord* other = receiveRecord(i);
            // Unreliable records carry no real sequence, so they take no part in the ordering.
            if (other->orderMode == kLanUnreliable)
                continue;
            // The key above holds only this sender's expected sequence; a record from another
            // member must be measured against its own.
            const uint16_t otherExpected = m_members[other->member].nextExpectedSequence;
            const int64_t theirs = (int64_t(other->member) << 20) + int64_t(other->sequence) +
                                   (other->sequence < otherExpected ? 65536 : 0);
            if (theirs == mine)
                return true; // already queued: acknowledged again, kept once
            if (theirs > mine) {
                at = i;
                break;
            }
        }
    }
    void* block = m_pools.records->take();
    if (block == nullptr)
        return false;
    const int32_t index = m_pools.records->indexOf(block);
    // The queue stores 16-bit pool indices, so a block beyond that range cannot be referred to and
    // goes back.
    if (index < 0 || index > 0xFFFF) {
        m_pools.records->give(block);
        return false;
    }
    auto* record = new (block) paLanReceiveRecord();
    record->member = uint8_t(member);
    record->length = uint32_t(length);
    record->sequence = orderMode == kLanUnreliable ? 0 : sequence;
    record->orderMode = orderMode;
    record->kind = kind;
    if (length > 0)
        std::memcpy(record->payload, payload, size_t(length));
    std::memmove(m_receiveQueue + at + 1, m_receiveQueue + at, size_t(m_receiveCount - at) * sizeof(uint16_t));
    m_receiveQueue[at] = uint16_t(index);
    ++m_receiveCount;
    // Reached only for stored messages, so duplicates and refused messages are not counted as
    // received.
    countTraffic(m_receipts, orderMode, uint32_t(length));
    return true;
}

// Hands out at most one application message a call. A call that meets a deliverable internal
// message first consumes that one and returns false, so false does not prove the queue empty.
bool PANetSocketSession::receive(void* buffer, int32_t capacity, int32_t* length, int32_t* fromMember,
                                 bool* reliable)
{
    if (m_pools.records == nullptr)
        return false;
    paLanReceiveRecord taken; // an internal message, handled outside the lock
    bool haveInternal = false;
    {
        plat::ScopedLock lock(m_receiveLock);
        int32_t i = 0;
        while (i < m_receiveCount) {
            paLanReceiveRecord* record = receiveRecord(i);
            if (!isPresent(record->member)) {
                // Messages from a member that has since gone are discarded here. The next record
                // moves into position i, so i stays.
                removeReceiveRecord(i, true);
                continue;
            }
            Member& sender = m_members[record->member];
            bool deliver = false;
            if (record->orderMode == kLanUnreliable) {
                deliver = true;
            } else if (record->orderMode == kLanReliableOrdered) {
                // A gap holds back what follows: with 7 expected and 8 and 9 queued, neither is
                // delivered until 7 arrives, and then they go out in the order 7, 8, 9.
                deliver = record->sequence == sender.nextExpectedSequence;
            } else if (!record->handedOut) {
                // Delivered at first sight even when earlier sequences are missing, but the record
                // stays queued so that the expected sequence can pass it in order and
                // queueReceived can still recognise a duplicate. With 5 expected, message 6 is
                // handed out at once; when 5 has been consumed, a scan removes 6 and expects 7.
                record->handedOut = true;
                record->inUse = true;
                deliver = true;
            } else if (!record->inUse && record->sequence == sender.nextExpectedSequence) {
                // Handed out on arrival earlier; now its turn in order has come.
                sender.nextExpectedSequence = uint16_t(sender.nextExpectedSequence + 1);
                removeReceiveRecord(i, true);
                continue;
            }
            if (!deliver) {
                ++i;
                continue;
            }
            if (record->kind == kLanKindApplication) {
                // A message longer than the buffer is cut to capacity and its remainder is not
                // offered again; the reported length is the copied one.
                const int32_t copied = int32_t(record->length) < capacity ? int32_t(record->length) : capacity;
                if (buffer && copied > 0)
                    std::memcpy(buffer, record->payload, size_t(copied));
                if (length)
                    *length = copied > 0 ? copied : 0;
                if (fromMember)
                    *fromMember = record->member;
                if (reliable)
                    *reliable = record->orderMode != kLanUnreliable;
            } else {
                // Copied whole, because the record's block may go back to the pool below before
                // consumeInternal reads it.
                taken = *record;
                haveInternal = true;
            }
            // Read now, because removeReceiveRecord below may destroy the record.
            const bool application = record->kind == kLanKindApplication;
            if (record->orderMode == kLanReliableOnArrival) {
                record->inUse = false; // copied out; removed when its turn comes
            } else {
                if (record->orderMode == kLanReliableOrdered)
                    sender.nextExpectedSequence = uint16_t(sender.nextExpectedSequence + 1);
                removeReceiveRecord(i, true);
            }
            if (application)
                return true;
            break;
        }
    }
    if (haveInternal)
        consumeInternal(taken);
    return false;
}

void PANetSocketSession::consumeInternal(const paLanReceiveRecord& record)
{
    const int32_t from = record.member;
    switch (record.kind) {
    case kLanKindMemberAnnouncement: {
        paLanMemberAnnouncement body;
        // Only member 0, the host, may announce members, and the id is range-checked because it is
        // used to index m_members.
        if (from != 0 || !readLanMemberAnnouncement(record.payload, int32_t(record.length), &body) ||
            !isValidId(body.memberId))
            return;
        if (!isPresent(body.memberId)) {
            PANetSocketAddress address;
            std::memcpy(&address.address, body.address, 4);
            address.port = body.port;
            PANetSocketMemberInfo info;
            info.set(body.memberData, paLan::kMemberDataSize, body.memberExtra, paLan::kMemberExtraSize, &address,
                     body.userId);
            setUpMember(body.memberId, info, address);
        }
        // Posted for a member that was already present too; only the set-up above is skipped for
        // it.
        postEvent(kEventMemberJoined, body.memberId, 0);
        return;
    }
    case kLanKindMemberLeft:
        // The length is tested before the first payload byte is read, and the local member is
        // never dropped by this message.
        if (from == 0 && record.length == uint32_t(paLan::kMemberLeftSize) && isValidId(record.payload[0]) &&
            record.payload[0] != m_localMember)
            dropMember(record.payload[0], false);
        return;
    case kLanKindListenerMessage: {
        // The count is above zero for as long as listeners run, so each raise needs its matching
        // decrement. The payload they are given belongs to the caller's copy and is valid only
        // during the call.
        m_dispatchingListeners.fetch_add(1);
        plat::ScopedLock lock(m_listenerLock);
        listeners().notify([&](PANetSessionListener* listener) {
            listener->onListenerMessage(record.payload, int32_t(record.length), from);
        });
        m_dispatchingListeners.fetch_sub(1);
        return;
    }
    case kLanKindMemberData: {
        paLanMemberDataUpdate body;
        if (!readLanMemberDataUpdate(record.payload, int32_t(record.length), &body) || !isPresent(body.memberId))
            return;
        m_members[body.memberId].info.setData(body.memberData, paLan::kMemberDataSize);
        if (m_role != kRoleHost)
            return;
        int32_t to[kMaxMembers];
        int32_t count = 0;
        // The host passes the change on to everyone but itself, the sender and the member it
        // concerns. With two members, a change sent by client 1 leaves nobody, the count stays 0
        // and nothing is queued.
        for (int32_t m = 0; m < kMaxMembers; ++m)
            if (isPresent(m) && m != m_localMember && m != from && m != body.memberId)
                to[count++] = m;
        if (count > 0)
            queueMessage(kLanKindMemberData, record.payload, int32_t(record.length), to, count, kLanReliableOrdered);
        return;
    }
    default:
        return;
    }
}
