// The LAN session's sending side: the send queue, rate control, the packer
// that builds each member's datagram, acknowledgements and the flush of the
// per-member buffer queues.
#include "engine/core/containers/PFreeList.h"
#include "engine/panet/lan/PANetSocketSession.h"

#include <cstring>
#include <new>

namespace {

// Queues outgoing LAN messages as pooled records, packs the due ones into one datagram per member
// on each pass, and hands those to per-member buffer queues that flushBuffers empties into the
// socket. A reliable record stays queued until acknowledge has cleared its last pendingMask bit,
// while an unreliable one gets a single try. Acknowledgements and timeouts also move m_rate, from
// which sendStep refills the byte allowance that packPass spends. The queue, sequence counters and
// rate are changed here under m_sendLock; packPass, finishPass and removeSendRecord take no lock
// themselves and rely on the caller holding it.
constexpr float kLanStaleAge = 0.5f;      // a reliable record unacknowledged this long is stale
constexpr int32_t kLanStaleToDrop = 3;    // stale records that make a pass drop unreliable messages
constexpr int32_t kLanExtraPasses = 8;    // packer passes after the first when packets did not fit
// Upper limit, in seconds, on the wait before a record is sent again.
constexpr float kLanMaxResend = 8.0f;
// This and the next value bound the smoothed acknowledgement time in seconds, so one odd sample
// cannot push the resend wait to an extreme.
constexpr float kLanMinAckTime = 0.5f;
constexpr float kLanMaxAckTime = 8.0f;

// truncate(rate x seconds), kept within int32 whatever the seconds.
int64_t lanBytesFor(uint32_t rate, float seconds)
{
    const double bytes = double(rate) * double(seconds);
    // Written as a negated comparison so that NaN, which fails every comparison, also lands here
    // instead of reaching the integer cast.
    if (!(bytes > -2147483648.0))
        return INT32_MIN;
    if (bytes > 2147483647.0)
        return INT32_MAX;
    return int64_t(bytes);
}

// A pool block's index as the queues keep it; -1 when the block is not the
// pool's or its index does not fit 16 bits.
int32_t lanPoolIndex(const PFreeList* pool, const void* block)
{
    // The queues store 16-bit indices, so a block with a higher index could not be found again and
    // is refused here.
    const int32_t index = pool->indexOf(block);
    return index >= 0 && index <= 0xFFFF ? index : -1;
}

} // namespace

// Takes a position in the send queue, not a pool index: the queue entry at that position holds the
// pool index.
paLanSendRecord* PANetSocketSession::sendRecord(int32_t index) const
{
    return static_cast<paLanSendRecord*>(m_pools.records->at(m_sendQueue[index]));
}

// Destroys the record, returns its block and closes the gap, which keeps the remaining records in
// the order they were queued. Later positions shift down by one, so a caller in a loop must walk
// backwards or stop after the call.
void PANetSocketSession::removeSendRecord(int32_t index)
{
    paLanSendRecord* record = sendRecord(index);
    record->~paLanSendRecord();
    m_pools.records->give(record);
    std::memmove(m_sendQueue + index, m_sendQueue + index + 1, size_t(m_sendCount - index - 1) * sizeof(uint16_t));
    --m_sendCount;
}

void PANetSocketSession::countTraffic(TrafficTable& table, int32_t delivery, uint32_t bytes)
{
    if (delivery < 0 || delivery > 2)
        return;
    table.byDelivery[delivery].count += 1;
    table.byDelivery[delivery].bytes += int32_t(bytes);
}

// Builds one record shared by all recipients and appends it to the send queue; nothing goes out
// until a later sendStep. The payload is copied, so the caller's buffer is free again on return.
// False means nothing was queued.
bool PANetSocketSession::queueMessage(int32_t kind, const void* data, int32_t length, const int32_t* members,
                                      int32_t memberCount, int32_t delivery)
{
    if (data == nullptr || members == nullptr || memberCount <= 0 || length < 0 || length > paLan::kMaxPayload ||
        delivery < kLanUnreliable || delivery > kLanReliableOnArrival || m_pools.records == nullptr)
        return false;
    bool anyPresent = false;
    // With no recipient present the call fails before a pool block is taken.
    for (int32_t i = 0; i < memberCount; ++i)
        anyPresent = anyPresent || isPresent(members[i]);
    if (!anyPresent)
        return false;
    void* block = m_pools.records->take();
    if (block == nullptr)
        return false;
    const int32_t index = lanPoolIndex(m_pools.records, block);
    if (index < 0) {
        m_pools.records->give(block);
        return false;
    }
    paLanSendRecord* record = new (block) paLanSendRecord();
    record->kind = kind;
    record->delivery = delivery;
    record->length = uint32_t(length);
    if (length > 0)
        std::memcpy(record->payload, data, size_t(length));

    bool full = false;
    {
        // The record is filled before this point to keep the locked part short. Sequence numbers
        // are assigned in the same locked section as the append, so the queue order and each
        // member's sequence order agree even with several sending threads.
        plat::ScopedLock lock(m_sendLock);
        if (m_sendCount >= kSendQueueCapacity) {
            full = true;
        } else {
            for (int32_t i = 0; i < memberCount; ++i) {
                const int32_t member = members[i];
                // A member listed twice has its bit set already and is skipped, so it uses up one
                // sequence number and one recipient entry.
                if (!isPresent(member) || (record->pendingMask & (1u << member)) != 0)
                    continue;
                record->pendingMask |= 1u << member;
                paLanSendRecord::Recipient& entry = record->recipients[record->recipientCount++];
                entry.member = uint16_t(member);
                if (delivery == kLanUnreliable) {
                    // A placeholder: unreliable packets carry no sequence on the wire and
                    // acknowledge passes over their records.
                    entry.sequence = 0xFFFF;
                } else {
                    entry.sequence = m_members[member].nextSendSequence;
                    // The counter wraps from 65535 to 0.
                    m_members[member].nextSendSequence = uint16_t(m_members[member].nextSendSequence + 1);
                }
            }
            m_sendQueue[m_sendCount++] = uint16_t(index);
        }
    }
    // Handled after the lock is released. No sequence number was used up on this path, so the
    // members' numbering has no gap.
    if (full) {
        record->~paLanSendRecord();
        m_pools.records->give(record);
        // A reliable message that cannot be queued can never arrive: the
        // session cannot keep its promise of order, so it ends.
        if (delivery != kLanUnreliable)
            disconnectFromAll();
        return false;
    }
    return true;
}

bool PANetSocketSession::sendToMembers(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                                       int32_t delivery)
{
    return queueMessage(kLanKindApplication, data, length, members, memberCount, delivery);
}

bool PANetSocketSession::sendListenerMessage(const void* data, int32_t length, const int32_t* members,
                                             int32_t memberCount, int32_t delivery)
{
    return queueMessage(kLanKindListenerMessage, data, length, members, memberCount, delivery);
}

// Tells every present member except the local one and the one that left, using a single ordered
// record with one entry per recipient.
void PANetSocketSession::announceLeft(int32_t member)
{
    int32_t to[kMaxMembers];
    int32_t count = 0;
    for (int32_t m = 0; m < kMaxMembers; ++m)
        if (isPresent(m) && m != m_localMember && m != member)
            to[count++] = m;
    if (count == 0)
        return;
    const uint8_t payload = uint8_t(member);
    queueMessage(kLanKindMemberLeft, &payload, paLan::kMemberLeftSize, to, count, kLanReliableOrdered);
}

// Sends one member's address, data and user id to a single recipient as an ordered message,
// serialised first because queueMessage takes plain bytes.
void PANetSocketSession::announceMember(int32_t member, int32_t to)
{
    const Member& record = m_members[member];
    paLanMemberAnnouncement body;
    body.memberId = uint8_t(member);
    std::memcpy(body.address, &record.address.address, 4);
    body.port = record.address.port;
    std::memcpy(body.memberData, record.info.getData(), paLan::kMemberDataSize);
    std::memcpy(body.memberExtra, record.info.extra(), paLan::kMemberExtraSize);
    body.userId = record.info.userId();
    uint8_t payload[paLan::kMemberAnnouncementSize];
    writeLanMemberAnnouncement(payload, sizeof(payload), body);
    queueMessage(kLanKindMemberAnnouncement, payload, sizeof(payload), &to, 1, kLanReliableOrdered);
}

// Packs with zero elapsed time, so no allowance is added and no timer moves, then sends the
// buffers. sendStep has released m_sendLock by the time flushBuffers runs, which matters because
// flushBuffers can reach queueMessage, and that takes the same lock.
void PANetSocketSession::flush()
{
    sendStep(0.0f);
    flushBuffers();
}

// Advances the timers, refills the allowance and runs the packer. The lock is held for the whole
// step, so no message is queued by another thread between passes.
void PANetSocketSession::sendStep(float seconds)
{
    plat::ScopedLock lock(m_sendLock);
    m_keepAliveTimer -= seconds;
    // Unused allowance is capped at a tenth of a second of traffic, so an idle period cannot build
    // up a large burst. At a rate of 10000, an allowance of 800 plus 50 ms (500) gives 1300, cut
    // to 1000.
    const int64_t cap = lanBytesFor(m_rate, 0.1f);
    int64_t allowance = int64_t(m_allowance) + lanBytesFor(m_rate, seconds);
    if (allowance > cap)
        allowance = cap;
    if (allowance < INT32_MIN)
        allowance = INT32_MIN;
    m_allowance = int32_t(allowance);
    for (int32_t i = 0; i < m_sendCount; ++i) {
        paLanSendRecord* record = sendRecord(i);
        record->age += seconds;
        if (record->resendTimer > 0.0f)
            record->resendTimer -= seconds;
        // Fires once per transmission: timedOut stays set until finishPass sees the record sent
        // again.
        if (record->resendTimer < 0.0f && record->sentBefore && !record->timedOut) {
            record->timedOut = true;
            if (record->retransmissions == 0) {
                // Only a record's first timeout slows the session, by half the distance above
                // kMinRate but at most 1000. At 5000 above the minimum the drop is 1000; at 600
                // above it is 300.
                const uint32_t drop = (m_rate - kMinRate) / 2 < 1000 ? (m_rate - kMinRate) / 2 : 1000;
                m_rate = m_rate - drop < kMinRate ? kMinRate : m_rate - drop;
            }
        }
    }
    // A pass builds at most one datagram per member, so reliable records that found no room ask
    // for another pass, up to nine in all.
    bool again = packPass();
    for (int32_t pass = 0; again && pass < kLanExtraPasses; ++pass)
        again = packPass();
}

// Fills one datagram per present member, control packets first, then reliable records, then
// unreliable ones with what is left. Returns true when a reliable record did not fit. The
// allowance is shared by all members in the pass, so earlier members draw on it first.
bool PANetSocketSession::packPass()
{
    // Each pass marks what it sends itself: a record an earlier pass of this
    // step sent must not count as retransmitted by a later one.
    for (int32_t i = 0; i < m_sendCount; ++i)
        sendRecord(i)->sentThisPass = false;
    bool notFit = false;
    bool budgetExhausted = false;
    bool dropUnreliable = false;
    int32_t stale = 0;
    int32_t allowance = m_allowance;
    for (int32_t member = 0; member < kMaxMembers; ++member) {
        if (!isPresent(member))
            continue;
        Member& target = m_members[member];
        uint8_t datagram[paLan::kMaxDatagram];
        int32_t used = 0;
        const int32_t room = int32_t(m_maxDatagram);
        // The timer is restarted only after the member loop, so every host-client link gets its
        // keep-alive in the same pass. Keep-alives and pings are not charged to the allowance.
        if (m_keepAliveTimer <= 0.0f && isHostClientLink(member))
            used += writeLanKeepAlive(datagram + used, room - used);
        if (target.lagProbing && member != m_localMember && m_clock - target.lastPingTime >= 1.0f) {
            const int32_t written = writeLanPing(datagram + used, room - used, paLanPing{double(m_clock)});
            if (written > 0) {
                used += written;
                // Moved only when the ping was really written, so one that found no room is tried
                // again on the next pass.
                target.lastPingTime = m_clock;
            }
        }
        for (int32_t i = 0; i < m_sendCount; ++i) {
            paLanSendRecord* record = sendRecord(i);
            if (record->delivery == kLanUnreliable)
                continue;
            if (record->sentBefore && record->age > kLanStaleAge)
                ++stale;
            // Reliable records need only an allowance that is not yet negative, so one may
            // overdraw it: with 10 left, a 500-byte packet goes out and leaves -490, which later
            // refills must pay back.
            if (allowance < 0) {
                budgetExhausted = true;
                continue;
            }
            if ((record->pendingMask & (1u << member)) == 0 || record->resendTimer > 0.0f)
                continue;
            for (int32_t e = 0; e < record->recipientCount; ++e) {
                if (record->recipients[e].member != member)
                    continue;
                const int32_t size = int32_t(record->length) + paLan::kReliableHeaderSize;
                if (size > room - used) {
                    // The scan goes on after a miss, so a smaller record further down the queue
                    // can still use the remaining room.
                    notFit = true;
                    continue;
                }
                used += writeLanReliable(datagram + used, room - used, lanReliableTypeFor(record->kind, record->delivery),
                                         uint8_t(m_localMember), record->recipients[e].sequence, record->payload,
                                         int32_t(record->length));
                allowance -= size;
                record->sentThisPass = true;
                if (!record->sentBefore)
                    countTraffic(m_firstSends, record->delivery, uint32_t(size));
                else if (record->retransmissions == 0)
                    countTraffic(m_firstRetransmissions, record->delivery, uint32_t(size));
                else
                    countTraffic(m_retransmissions, record->delivery, uint32_t(size));
            }
        }
        if (stale >= kLanStaleToDrop)
            dropUnreliable = true;
        for (int32_t i = 0; i < m_sendCount; ++i) {
            paLanSendRecord* record = sendRecord(i);
            if (record->delivery != kLanUnreliable || record->sentBefore)
                continue;
            for (int32_t e = 0; e < record->recipientCount; ++e) {
                if (record->recipients[e].member != member)
                    continue;
                const int32_t size = int32_t(record->length) + paLan::kUnreliableHeaderSize;
                // Marked before the checks below, so finishPass removes the record whether it was
                // written or dropped. Unlike reliable records, these must fit the remaining
                // allowance in full.
                record->sentThisPass = true;
                if (dropUnreliable || budgetExhausted || size > allowance || size > room - used)
                    continue;
                used += writeLanUnreliable(datagram + used, room - used, uint8_t(m_localMember), record->payload,
                                           int32_t(record->length));
                allowance -= size;
                countTraffic(m_firstSends, kLanUnreliable, uint32_t(size));
            }
        }
        if (used == 0)
            continue;
        if (member == m_localMember) {
            // The local member's packets go straight to the receiving side, since flushBuffers
            // skips the local member.
            handleDatagram(datagram, used, member, target.address);
        } else {
            queuePacket(member, datagram, used);
        }
    }
    m_allowance = allowance;
    finishPass();
    if (m_keepAliveTimer <= 0.0f)
        m_keepAliveTimer = kKeepAliveInterval;
    return notFit;
}

// Settles each record after a pass: unreliable ones that had their try are removed, and reliable
// ones get their send state and resend timer updated.
void PANetSocketSession::finishPass()
{
    // Runs from the end so that a removal shifts only records already visited.
    for (int32_t i = m_sendCount - 1; i >= 0; --i) {
        paLanSendRecord* record = sendRecord(i);
        if (record->delivery == kLanUnreliable) {
            if (record->sentThisPass)
                removeSendRecord(i);
            continue;
        }
        if (record->sentThisPass) {
            if (record->sentBefore) {
                ++record->retransmissions;
            } else {
                record->sentBefore = true;
                // Age restarts at the first transmission and is left alone by later ones, so
                // acknowledge measures the time since the first send without the wait in the
                // queue.
                record->age = 0.0f;
            }
            record->timedOut = false;
        }
        if (record->resendTimer <= 0.0f) {
            if (record->sentThisPass) {
                const float resend = m_smoothedAckTime * 1.2f;
                // Waits 1.2 times the smoothed acknowledgement time: 0.5 gives 0.6 seconds, while
                // 7 gives 8.4, cut to 8.
                record->resendTimer = resend < kLanMaxResend ? resend : kLanMaxResend;
            } else if (record->resendTimer < 0.0f) {
                // An overdue record that was not sent is held at exactly 0, which packPass still
                // treats as due.
                record->resendTimer = 0.0f;
            }
        }
    }
}

// Clears the member's bit on the reliable record carrying this sequence number. A repeated
// acknowledgement finds the bit already clear and changes nothing.
void PANetSocketSession::acknowledge(int32_t member, uint16_t sequence)
{
    if (!isValidId(member))
        return;
    plat::ScopedLock lock(m_sendLock);
    for (int32_t i = 0; i < m_sendCount; ++i) {
        paLanSendRecord* record = sendRecord(i);
        if (record->delivery == kLanUnreliable || (record->pendingMask & (1u << member)) == 0)
            continue;
        bool matches = false;
        for (int32_t e = 0; e < record->recipientCount; ++e)
            matches = matches || (record->recipients[e].member == member && record->recipients[e].sequence == sequence);
        if (!matches)
            continue;
        record->pendingMask &= ~(1u << member);
        if (record->pendingMask == 0) {
            // Sampled when the last recipient has answered, so the slowest member sets the value.
            // Each sample moves the average by a thirtieth of the difference: from 1.0, an age of
            // 4.0 gives 1.1.
            float smoothed = m_smoothedAckTime + (record->age - m_smoothedAckTime) / 30.0f;
            smoothed = smoothed < kLanMinAckTime ? kLanMinAckTime : smoothed;
            m_smoothedAckTime = smoothed > kLanMaxAckTime ? kLanMaxAckTime : smoothed;
            if (record->retransmissions == 0) {
                // A record that needed no retransmission raises the rate by a twenty-fifth of its
                // distance above kMinRate, and by at least 1 so that it can climb from the minimum
                // itself. At 5000 above, the step is 200.
                const uint32_t step = (m_rate - kMinRate) / 25 > 1 ? (m_rate - kMinRate) / 25 : 1;
                m_rate = m_rate + step > kMaxRate ? kMaxRate : m_rate + step;
            }
            removeSendRecord(i);
        }
        // Stops at the first match, which also makes the removal inside this forward loop
        // harmless.
        return;
    }
}

// Copies a finished datagram into the member's buffer queue. When the queue or pool is full it is
// dropped without notice; the reliable records in it are already marked as sent and go out again
// when their resend timer runs out.
void PANetSocketSession::queuePacket(int32_t member, const uint8_t* bytes, int32_t size)
{
    if (!isValidId(member) || m_pools.buffers == nullptr || size <= 0 || size > paLan::kMaxDatagram ||
        m_bufferCounts[member] >= kBufferQueueCapacity)
        return;
    void* block = m_pools.buffers->take();
    if (block == nullptr)
        return;
    const int32_t index = lanPoolIndex(m_pools.buffers, block);
    if (index < 0) {
        m_pools.buffers->give(block);
        return;
    }
    paLanDatagramBuffer* buffer = new (block) paLanDatagramBuffer();
    buffer->length = size;
    std::memcpy(buffer->bytes, bytes, size_t(size));
    m_bufferQueues[member][m_bufferCounts[member]++] = uint16_t(index);
}

// Sends at once, bypassing the buffer queues and the rate allowance.
bool PANetSocketSession::sendNow(const PANetSocketAddress& to, const uint8_t* bytes, int32_t size)
{
    if (!m_socket.IsValid())
        return false;
    return m_socket.SendTo(&to, bytes, uint32_t(size)) > 0;
}

// Sends the queued buffers of each remote member in order, joining as many whole buffers as fit
// into one datagram. With a limit of 1000, buffers of 400, 500 and 300 go out as 900 and 300.
void PANetSocketSession::flushBuffers()
{
    for (int32_t member = 0; member < kMaxMembers; ++member) {
        if (!isPresent(member) || member == m_localMember)
            continue;
        uint16_t* queue = m_bufferQueues[member];
        int32_t& count = m_bufferCounts[member];
        int32_t sent = 0; // buffers whose datagram went out
        bool failed = false;
        while (sent < count && m_socket.IsValid()) {
            uint8_t datagram[paLan::kMaxDatagram];
            int32_t used = 0;
            int32_t end = sent;
            while (end < count) {
                const auto* buffer = static_cast<const paLanDatagramBuffer*>(m_pools.buffers->at(queue[end]));
                if (used + buffer->length > int32_t(m_maxDatagram))
                    break;
                std::memcpy(datagram + used, buffer->bytes, size_t(buffer->length));
                used += buffer->length;
                ++end;
            }
            if (end == sent)
                break; // cannot happen: every buffer fits a datagram alone
            if (m_socket.SendTo(&m_members[member].address, datagram, uint32_t(used)) <= 0) {
                // A full socket buffer is no failure: the unsent buffers stay queued. Other errors
                // mark the member as failed.
                failed = !PANetSocket::IsWouldBlock();
                break;
            }
            // Blocks are returned only after the send succeeded, so a blocked send loses nothing.
            for (int32_t i = sent; i < end; ++i)
                m_pools.buffers->give(m_pools.buffers->at(queue[i]));
            sent = end;
        }
        std::memmove(queue, queue + sent, size_t(count - sent) * sizeof(uint16_t));
        count -= sent;
        if (failed) {
            // The host removes an unreachable member and tells the others; in other roles only the
            // queued buffers are discarded.
            if (m_role == kRoleHost) {
                dropMember(member, false);
                announceLeft(member);
            }
            for (int32_t i = 0; i < count; ++i)
                m_pools.buffers->give(m_pools.buffers->at(queue[i]));
            count = 0;
        } else if (count > 0) {
            // Leaves the whole loop, so members after this one also wait for the next flush.
            return; // would block: the rest waits for the next flush
        }
    }
}
