/*
 * Carries one game session over Steam's peer-to-peer channels, with slot 0 as the host that
 * admits, announces and drops members. Outgoing messages wait in one send list, shared by their
 * recipients, until they are sent or acknowledged; incoming ones wait in a sorted list until
 * receive hands them out in sequence. A call to update reads the channels, ages silent members,
 * sends a round and then tells listeners of joins and departures from a ring of events. A dropped
 * member normally keeps its slot, marked in m_leaving, until its event is delivered. An initialise
 * method must set the role before packets are read.
 */
#include "engine/panet/steam/PANetSteamSession.h"

#include "engine/core/containers/PFreeList.h"
#include "engine/core/malloc/paMemory.h"
#include "engine/panet/steam/paSteamProtocol.h"

#include <cstdio>
#include <cstring>
#include <new>

using namespace steamwire;
namespace steam = plat::steam;

namespace {

static_assert(sizeof(PANetSessionPendingMember) <= 96, "a join request fits a block of the pending pool");

// takeBlock asks the packet pool for nothing larger than this; a bigger request goes to the heap
// whatever the pool's element size is.
constexpr int32_t kPacketBlockBytes = 1292;

// 0xFFFF: the sequence entry of an unreliable message.
constexpr uint16_t kNoSequence = 0xFFFF;

// s unwrapped against the expected sequence e: a sequence below e lies
// beyond the wrap.
uint32_t unwrapped(uint16_t s, uint16_t e) { return s < e ? uint32_t(s) + 65536u : uint32_t(s); }

} // namespace

PANetSteamSession::PANetSteamSession(PFreeList* packetPool, PFreeList* pendingPool)
    : m_packetPool(packetPool), m_pendingPool(pendingPool),
      m_chatListener(this, &PANetSteamSession::onLobbyChatUpdate, steam::kLobbyChatUpdate),
      m_dataListener(this, &PANetSteamSession::onLobbyDataUpdate, steam::kLobbyDataUpdate),
      m_requestListener(this, &PANetSteamSession::onSessionRequest, steam::kP2PSessionRequest),
      m_failListener(this, &PANetSteamSession::onConnectFail, steam::kP2PSessionConnectFail)
{
}

PANetSteamSession::~PANetSteamSession()
{
    // shutDown sets the role to none once it completes, so a session that was closed earlier does
    // not go through it again here.
    if (m_role != kRoleNone)
        shutDown();
    // A shut-down refused during dispatch still leaves nothing behind.
    freeQueues();
    discardPending();
}

// ---- Set-up

void PANetSteamSession::initialiseAsHost(uint64_t lobbyId, const void* info, int32_t infoLength, const void* member,
                                         int32_t memberLength)
{
    // Without a Steam user the local id is 0 and set-up still goes through.
    steam::User* user = steam::user();
    const steam::SteamId self = user ? user->steamId() : 0;
    m_role = kRoleHost;
    m_localMember = kHostMember;
    // The lobby id is stored as the session id; later calls that publish lobby data, check lobby
    // membership or leave the lobby read it back from m_info.
    m_info.set(info, infoLength, lobbyId, UserId::forLocalUser(0, true));
    m_members[0].reset();
    m_members[0].info.setPlatformId(self);
    m_members[0].info.setData(member, memberLength);
    // Bit m of m_present and of m_leaving stands for slot m, so 1 here means that the host's slot
    // is the one taken.
    m_present = 1;
    m_leaving = 0;
    m_hostSteamId = self;
    m_events.reset();
    m_timeoutsEnabled = true;
    m_joinable = 1;
}

// Sets up a client that the host has already admitted. memberId indexes m_members directly, so it
// must be a valid slot other than 0, and hostMember must hold kMemberBytes bytes. The other
// members are not known yet: they arrive as kKindJoined messages, which receive turns into slots
// and events.
void PANetSteamSession::initialiseAsClient(steam::SteamId hostId, const PANetSessionInfo& info, int32_t memberId,
                                           const uint8_t* hostMember, const void* own, int32_t ownLength)
{
    steam::User* user = steam::user();
    const steam::SteamId self = user ? user->steamId() : 0;
    m_role = kRoleClient;
    m_localMember = memberId;
    m_info.copyFrom(info);
    m_members[0].reset();
    m_members[0].info.setPlatformId(hostId);
    m_members[0].info.setData(hostMember, kMemberBytes);
    m_members[memberId].reset();
    m_members[memberId].info.setPlatformId(self);
    m_members[memberId].info.setData(own, ownLength);
    // The host's bit plus our own: with memberId 3 this is 1 | 8 = 9.
    m_present = uint8_t(1u | (1u << memberId));
    m_leaving = 0;
    m_hostSteamId = hostId;
    m_events.reset();
    m_timeoutsEnabled = true;
    m_joinable = 1;
}

// Puts off telling listeners until deliverEvents runs at the end of update, so that a join or
// departure noticed while packets are read or sent does not call listeners from inside those
// loops.
void PANetSteamSession::queueEvent(int32_t type, int32_t member, int32_t value)
{
    // The ring holds eight events; one that does not fit is lost.
    if (m_events.capacity() - m_events.usedBytes() < sizeof(Event))
        return;
    // The event travels through the ring as raw bytes, so Event has to stay trivially copyable and
    // deliverEvents has to read the same size.
    const Event event{type, member, value};
    m_events.write(&event, sizeof event);
}

// Sets where the reliable numbering with one member starts. Both ends must agree: the peer's
// nextSend has to match our nextExpected, otherwise its messages either wait for a number that
// does not come or are acknowledged as old and dropped.
void PANetSteamSession::setSequences(int32_t member, uint16_t nextSend, uint16_t nextExpected)
{
    if (member < 0 || member >= kMembers)
        return;
    m_members[member].nextSend = nextSend;
    m_members[member].nextExpected = nextExpected;
}

// A member on the way out still counts as present, so it is found here until removeMember clears
// its slot; callers that must ignore it check isLeaving themselves. -1 means the id belongs to no
// member.
int32_t PANetSteamSession::memberOf(steam::SteamId id) const
{
    for (int32_t m = 0; m < kMembers; ++m)
        if (isPresent(m) && steamIdOf(m) == id)
            return m;
    return -1;
}

// ---- Blocks

void* PANetSteamSession::takeBlock(size_t bytes, bool* pooled)
{
    // The pool is used when the request fits its elements; if it does not fit, or take yields
    // null, the heap serves instead. The flag in pooled has to be kept with the block, because
    // giveBlock relies on it to return the memory to where it came from.
    void* block = nullptr;
    if (m_packetPool && bytes <= size_t(kPacketBlockBytes) && m_packetPool->elementSize >= int32_t(bytes))
        block = m_packetPool->take();
    *pooled = block != nullptr;
    return block ? block : paAlloc(int32_t(bytes));
}

void PANetSteamSession::giveBlock(void* block, bool pooled)
{
    if (pooled)
        m_packetPool->give(block);
    else
        paFree(block);
}

// ---- Sending

bool PANetSteamSession::queueMessage(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                                     bool reliable, uint32_t kind)
{
    // A length of 0 is allowed and sends a message with an empty payload.
    if (!data || !members || memberCount <= 0 || length < 0 || length > kMaxPayloadBytes)
        return false;
    // A message to oneself does not travel.
    uint32_t bits = 0;
    // Gathering recipients in a bit mask also removes duplicates: the list {1, 3, 3} gives bits 2
    // | 8 = 10 and later two destinations, so a member named twice uses up one sequence number,
    // not two.
    for (int32_t i = 0; i < memberCount; ++i)
        if (isPresent(members[i]) && members[i] != m_localMember)
            bits |= 1u << members[i];
    // With nobody left to send to, nothing is queued and the caller gets false, just as for a
    // refused message.
    if (bits == 0)
        return false;
    bool pooled = false;
    // One block holds the payload once for all its recipients; memberBits tells who is still
    // outstanding and destinations holds each one's own sequence number.
    void* memory = takeBlock(sizeof(SendBlock) + size_t(length), &pooled);
    if (!memory)
        return false;
    SendBlock* block = ::new (memory) SendBlock();
    block->reliable = reliable;
    block->pooled = pooled;
    block->kind = kind;
    block->length = uint32_t(length);
    // sendToMember holds back blocks whose resend is above 0, so 0 makes a new block due in the
    // next round.
    block->resend = 0;
    memcpy(block->payload(), data, size_t(length));
    bool full = false;
    {
        // Numbers are given out under the same lock that appends the block, so queue order and
        // sequence order agree for each member. The limit is checked first: a refused message must
        // not use up a number, or the receiver would wait for a gap that is never filled.
        plat::ScopedLock lock(m_sendLock);
        if (m_sendCount >= kSendQueueLimit) {
            full = true;
        } else {
            for (int32_t m = 0; m < kMembers; ++m) {
                if (!(bits & (1u << m)))
                    continue;
                block->memberBits |= 1u << m;
                uint16_t sequence = kNoSequence;
                if (reliable)
                    sequence = m_members[m].nextSend++;
                block->destinations[block->destinationCount++] = {uint16_t(m), sequence};
            }
            if (m_sendLast)
                m_sendLast->next = block;
            else
                m_sendFirst = block;
            m_sendLast = block;
            ++m_sendCount;
        }
    }
    // Handled after the lock is released, because disconnectFromAll can lead to removeMember,
    // which takes m_sendLock itself.
    if (full) {
        giveBlock(block, pooled);
        // Reliable delivery can no longer be kept: the session ends.
        if (reliable)
            disconnectFromAll();
        return false;
    }
    return true;
}

bool PANetSteamSession::queueToOne(const void* data, int32_t length, int32_t member, uint32_t kind)
{
    return queueMessage(data, length, &member, 1, true, kind);
}

bool PANetSteamSession::sendToMembers(const void* data, int32_t length, const int32_t* members, int32_t memberCount,
                                      int32_t delivery)
{
    // Any delivery value other than kUnreliable is treated as reliable and ordered by sequence.
    return queueMessage(data, length, members, memberCount, delivery != kUnreliable, kKindApplication);
}

bool PANetSteamSession::sendListenerMessage(const void* data, int32_t length, const int32_t* members,
                                            int32_t memberCount, int32_t delivery)
{
    (void)delivery; // listener messages always travel reliably
    return queueMessage(data, length, members, memberCount, true, kKindListener);
}

void PANetSteamSession::flush()
{
    // Sends what is due without waiting for the next update. Timers do not advance here, so a
    // reliable block still waiting for its resend time is not repeated.
    sendRound();
}

void PANetSteamSession::sendRound()
{
    // Decided once for the whole round, so that the members reached in it share one heartbeat
    // period; update counts the timer down.
    const bool heartbeats = m_heartbeat <= 0;
    if (heartbeats)
        m_heartbeat = kHeartbeatSeconds;
    for (int32_t m = 0; m < kMembers; ++m)
        if (isPresent(m))
            sendToMember(m, heartbeats);
    // update keeps subtracting time from blocks that were not sent, so a negative remainder is
    // brought back to 0, which still means due.
    plat::ScopedLock lock(m_sendLock);
    int32_t index = 0;
    for (SendBlock* b = m_sendFirst; b; b = b->next, ++index)
        if (index >= kInFlightPerMember || b->resend < 0)
            b->resend = 0;
}

// Sends one member its heartbeat, its lag probe and its due blocks, then pushes out whatever Steam
// has buffered for it. The walk over the queue holds m_sendLock; the final push comes after it,
// since a failure there drops the member and queues messages to the others.
void PANetSteamSession::sendToMember(int32_t m, bool heartbeats)
{
    steam::Networking* net = steam::networking();
    if (!net)
        return;
    const steam::SteamId to = steamIdOf(m);
    // Heartbeats run between the host and each client, not between two clients. checkSilence times
    // out the same pairs, so the two conditions have to change together.
    if (heartbeats && m != m_localMember && (m_localMember == kHostMember || m == kHostMember)) {
        uint8_t beat[kHeaderBytes];
        put32(beat, kMagic);
        beat[4] = kHeartbeat;
        put16(beat + 5, kHeaderBytes);
        net->sendP2PPacket(to, beat, kHeaderBytes, steam::kUnreliable, kSession);
    }
    Member& member = m_members[m];
    // The first byte 1 marks a question and 0 an answer; the next four bytes carry the asker's
    // clock, which the answer echoes. A new probe overwrites lastProbe, so a late answer to the
    // previous one no longer matches and is ignored.
    if (member.probing && m != m_localMember && m_clock - member.lastProbe >= kProbeSeconds) {
        uint8_t probe[kProbeBytes] = {1};
        putFloat(probe + 1, m_clock);
        putFloat(probe + 5, 0.0f);
        net->sendP2PPacket(to, probe, kProbeBytes, steam::kUnreliable, kProbe);
        member.lastProbe = m_clock;
        member.probeOutstanding = true;
    }
    {
        plat::ScopedLock lock(m_sendLock);
        int32_t counted = 0;
        SendBlock* previous = nullptr;
        SendBlock* b = m_sendFirst;
        while (b) {
            // Taken before the block is handled, because an unreliable block may be given back
            // further down.
            SendBlock* next = b->next;
            if (!(b->memberBits & (1u << m))) {
                previous = b;
                b = next;
                continue;
            }
            // Counts the blocks outstanding for this member, not the position in the queue, so one
            // member's backlog does not use up another's window. Unreliable blocks count too, but
            // the window does not hold them back.
            ++counted;
            if (b->resend > 0 || (b->reliable && counted > kInFlightPerMember)) {
                previous = b;
                b = next;
                continue;
            }
            uint16_t sequence = kNoSequence;
            for (int32_t i = 0; i < b->destinationCount; ++i)
                if (b->destinations[i].member == m)
                    sequence = b->destinations[i].sequence;
            // The copy below has no check of its own: it relies on queueMessage's limit, so
            // kMaxPayloadBytes plus the longer header must stay within kMaxPacketBytes.
            uint8_t packet[kMaxPacketBytes];
            const int32_t header = b->reliable ? kReliableHeaderBytes : kHeaderBytes;
            const int32_t length = header + int32_t(b->length);
            put32(packet, kMagic);
            packet[4] = b->reliable ? typeOfKind(b->kind) : uint8_t(steamwire::kUnreliable);
            // The size field covers header and payload together; parseSessionPacket steps from
            // message to message by it.
            put16(packet + 5, uint16_t(length));
            if (b->reliable)
                put16(packet + 7, sequence);
            memcpy(packet + header, b->payload(), b->length);
            if (!b->reliable) {
                net->sendP2PPacket(to, packet, uint32_t(length), steam::kUnreliable, kSession);
                // An unreliable message gets one attempt per member whether or not Steam took it,
                // so its bit goes at once and the block is freed with the last bit.
                b->memberBits &= ~(1u << m);
                if (b->memberBits == 0) {
                    if (previous)
                        previous->next = next;
                    else
                        m_sendFirst = next;
                    if (m_sendLast == b)
                        m_sendLast = previous;
                    --m_sendCount;
                    // previous stays where it is, since the block after it has just been unlinked.
                    giveBlock(b, b->pooled);
                    b = next;
                    continue;
                }
            } else if (net->sendP2PPacket(to, packet, uint32_t(length), steam::kReliableWithBuffering, kSession)) {
                // A reliable block stays queued after sending and is freed by acknowledge. If
                // Steam refuses the packet, resend is left alone and the next round tries again.
                b->resend = kResendSeconds;
                member.buffered = true;
            }
            previous = b;
            b = next;
        }
    }
    // Buffered packets, acknowledgements included, may sit in Steam until a plain reliable send
    // follows. The empty packet serves as that send, and the receiving side skips packets of
    // length 0. If it fails, the host treats the member as lost; a client does not act on it.
    if (member.buffered && m != m_localMember) {
        member.buffered = false;
        if (!net->sendP2PPacket(to, nullptr, 0, steam::kReliable, kSession) && m_role == kRoleHost) {
            dropMember(m, false);
            announceDeparture(m);
        }
    }
}

// ---- Receiving

void PANetSteamSession::update(float seconds)
{
    // The order matters. Reading first lets acknowledgements free blocks and fresh packets reset
    // the silence timers before anyone is timed out; resend times are lowered before the round
    // that tests them; events go last, so joins and departures noticed in this update reach
    // listeners within it.
    m_clock += seconds;
    m_heartbeat -= seconds;
    receivePackets();
    if (m_timeoutsEnabled)
        checkSilence(seconds);
    {
        plat::ScopedLock lock(m_sendLock);
        for (SendBlock* b = m_sendFirst; b; b = b->next)
            b->resend -= seconds;
    }
    sendRound();
    deliverEvents();
}

// Empties the channels in turn, the session channel up to a limit, with one buffer reused for
// every packet. What must outlive the next read is therefore copied out, as queueReceived and the
// pending member do.
void PANetSteamSession::receivePackets()
{
    steam::Networking* net = steam::networking();
    if (!net || m_role == kRoleNone)
        return;
    uint8_t packet[kMaxPacketBytes];
    uint32_t length = 0;
    steam::SteamId from = 0;

    // A query is answered for members and strangers alike, by host or client. The reply holds the
    // host's Steam id in bytes 0 to 7, the lobby id in 8 to 15 and the session's description from
    // 16 on.
    while (net->readP2PPacket(packet, sizeof packet, &length, &from, kQuery)) {
        uint8_t reply[kQueryReplyBytes] = {};
        put64(reply, m_hostSteamId);
        put64(reply + 8, m_info.getSessionId());
        memcpy(reply + 16, m_info.getData(), size_t(m_info.getDataSize()));
        net->sendP2PPacket(from, reply, sizeof reply, steam::kUnreliable, kQueryReply);
        // A member's link stays up.
        if (memberOf(from) < 0)
            net->closeP2PSessionWithUser(from);
        net->closeP2PChannelWithUser(from, kQuery);
    }

    while (net->readP2PPacket(packet, sizeof packet, &length, &from, kJoinRequest)) {
        // A request from someone who already has a slot is ignored, and so is one from a member
        // still on the way out, since memberOf finds it until its slot is cleared.
        if (m_role != kRoleHost || memberOf(from) >= 0)
            continue;
        // The waiting list is also changed by acceptPendingMember, rejectPendingMember and
        // discardPending, so it is touched under this lock.
        plat::ScopedLock lock(m_admissionLock);
        int32_t reason = m_rejectReason;
        PANetSessionPendingMember* pending = nullptr;
        if (m_joinable) {
            // At most eight requests wait: a flood from outside is refused.
            void* block = nullptr;
            if (m_pendingCount < kPendingLimit)
                block = m_pendingPool ? m_pendingPool->take() : paAlloc(int32_t(sizeof(PANetSessionPendingMember)));
            if (block) {
                pending = ::new (block) PANetSessionPendingMember();
                // A longer packet is cut to the member record's size. The sender's identity comes
                // from Steam, on the next line, and not from the packet's contents.
                pending->setData(packet, int32_t(length < uint32_t(kMemberBytes) ? length : kMemberBytes));
                pending->setPlatformId(from);
                // Appending at the tail keeps requests in order of arrival.
                PANetSessionPendingMember** tail = &m_pendingFirst;
                while (*tail)
                    tail = &(*tail)->nextPending;
                *tail = pending;
                ++m_pendingCount;
            } else {
                reason = kRejectFull;
            }
        }
        // A refusal goes out at once, with the title's reason when joining is closed or
        // kRejectFull when no block could be had. A request that was queued gets its answer later,
        // from acceptPendingMember or rejectPendingMember.
        if (!pending) {
            uint8_t reject[kJoinRejectBytes];
            put32(reject, uint32_t(reason));
            net->sendP2PPacket(from, reject, sizeof reject, steam::kUnreliable, kJoinReject);
        }
        net->closeP2PChannelWithUser(from, kJoinRequest);
    }

    while (net->readP2PPacket(packet, sizeof packet, &length, &from, kAck)) {
        const int32_t m = memberOf(from);
        // Acknowledgements from strangers, cut short or without the magic number are skipped
        // before any field after it is read.
        if (m < 0 || length < uint32_t(kAckBytes) || get32(packet) != kMagic)
            continue;
        acknowledge(m, get16(packet + 4));
        m_members[m].silence = 0;
    }

    while (net->readP2PPacket(packet, sizeof packet, &length, &from, kProbe)) {
        const int32_t m = memberOf(from);
        if (m >= 0)
            handleProbe(m, packet, length);
    }

    // The packet's contents are not looked at: its arrival from a member is the notice. A member
    // already leaving is skipped, so its departure is not announced twice.
    while (net->readP2PPacket(packet, sizeof packet, &length, &from, kDisconnect)) {
        const int32_t m = memberOf(from);
        if (m < 0 || m == m_localMember || isLeaving(m))
            continue;
        dropMember(m, false);
        if (m_role == kRoleHost)
            announceDeparture(m);
    }

    // Caps the messages parsed in one update so that a busy peer cannot hold up the frame; the
    // rest stay with Steam until the next call. Empty packets and those of leaving members do not
    // count towards the cap.
    int32_t parsed = 0;
    while (parsed < kPacketsPerUpdate && net->readP2PPacket(packet, sizeof packet, &length, &from, kSession)) {
        if (length == 0)
            continue;
        const int32_t m = memberOf(from);
        if (m >= 0 && isLeaving(m))
            continue;
        parseSessionPacket(from, packet, int32_t(length));
        ++parsed;
    }
}

// Walks through the messages packed into one packet and returns how many were well formed. Two
// messages of 20 and 30 bytes in a 50-byte packet are read at offsets 0 and 20. The first
// malformed one ends the walk, while those before it stand. Messages from strangers are counted
// but not acted on.
int32_t PANetSteamSession::parseSessionPacket(steam::SteamId from, const uint8_t* bytes, int32_t length)
{
    const int32_t m = memberOf(from);
    int32_t offset = 0;
    int32_t total = 0;
    int32_t messages = 0;
    while (bytes && length - offset >= kHeaderBytes) {
        const uint8_t* message = bytes + offset;
        const uint8_t type = message[4];
        const int32_t size = get16(message + 5);
        // A size below the header's is refused because a size of 0 would leave offset unchanged
        // and the loop would not end; a size beyond the remaining bytes would read past the
        // packet.
        if (get32(message) != kMagic || type == 0 || type > 8 || size < kHeaderBytes || size > length - offset)
            break;
        total += size;
        if (total > kMaxPacketBytes)
            break;
        ++messages;
        if (m >= 0 && m != m_localMember) {
            if (type == kHeartbeat) {
                m_members[m].silence = 0;
            } else if (type == steamwire::kUnreliable) {
                bool duplicate = false;
                // The result is not used: an unreliable message that finds the queue full is
                // simply lost.
                queueReceived(m, kNoSequence, false, kKindApplication, message + kHeaderBytes, size - kHeaderBytes,
                              &duplicate);
                m_members[m].silence = 0;
            } else if (type >= kReliableApplication && size >= kReliableHeaderBytes) {
                receiveReliably(m, get16(message + 7), kindOfType(type), message + kReliableHeaderBytes,
                                size - kReliableHeaderBytes);
            }
        }
        offset += size;
    }
    return messages;
}

void PANetSteamSession::receiveReliably(int32_t m, uint16_t sequence, uint32_t kind, const uint8_t* payload,
                                        int32_t length)
{
    Member& member = m_members[m];
    member.silence = 0;
    // Handed out already: the sender missed the acknowledgement.
    if (uint16_t(sequence - member.nextExpected) > 0x7FFF) {
        // The 16-bit difference tells old from new across the wrap. With nextExpected 5, sequence
        // 3 gives 65534, above 0x7FFF, so it is old and acknowledged again. With nextExpected
        // 65534, sequence 1 gives 3, so it is ahead and goes on to the queue.
        sendAcknowledgement(m, sequence);
        return;
    }
    bool duplicate = false;
    // A message that found no room is not acknowledged, so the sender keeps it and sends it again
    // later. One that is already waiting is acknowledged again, as the first acknowledgement may
    // not have arrived.
    if (queueReceived(m, sequence, true, kind, payload, length, &duplicate) || duplicate)
        sendAcknowledgement(m, sequence);
}

// Keeps the receive list sorted: reliable blocks first, by member and then by sequence, followed
// by the unreliable ones. The walk stops at the link where the new block belongs, so insertion
// needs no special case for an empty list or for its head.
bool PANetSteamSession::queueReceived(int32_t m, uint16_t sequence, bool reliable, uint32_t kind,
                                      const uint8_t* payload, int32_t length, bool* duplicate)
{
    *duplicate = false;
    plat::ScopedLock lock(m_receiveLock);
    ReceiveBlock** at = &m_receiveFirst;
    if (reliable) {
        // Comparing unwrapped numbers keeps order over the wrap: with 65534 expected, sequence
        // 65535 stays 65535 while 1 becomes 65537 and sorts after it.
        const uint32_t key = unwrapped(sequence, m_members[m].nextExpected);
        for (; *at && (*at)->reliable; at = &(*at)->next) {
            ReceiveBlock* b = *at;
            if (b->member < uint32_t(m))
                continue;
            if (b->member > uint32_t(m))
                break;
            const uint32_t other = unwrapped(b->sequence, m_members[m].nextExpected);
            if (other == key) {
                *duplicate = true;
                return false;
            }
            if (other > key)
                break;
        }
    } else {
        // Unreliable blocks go newest first, after the reliable ones.
        while (*at && (*at)->reliable)
            at = &(*at)->next;
    }
    // Checked after the search, so a repeat is still reported as a duplicate, and acknowledged,
    // when the queue is full.
    if (m_receiveCount >= kReceiveQueueLimit)
        return false;
    bool pooled = false;
    void* memory = takeBlock(sizeof(ReceiveBlock) + size_t(length), &pooled);
    if (!memory)
        return false;
    ReceiveBlock* block = ::new (memory) ReceiveBlock();
    block->member = uint32_t(m);
    block->length = uint32_t(length);
    block->sequence = sequence;
    block->reliable = reliable;
    block->pooled = pooled;
    block->kind = kind;
    if (length > 0)
        memcpy(block->payload(), payload, size_t(length));
    block->next = *at;
    *at = block;
    ++m_receiveCount;
    return true;
}

// Hands out one application message per call. Membership and listener messages met on the way are
// dealt with here and not returned, so joins, departures and listener messages depend on the
// caller calling this regularly, until it returns false.
bool PANetSteamSession::receive(void* buffer, int32_t capacity, int32_t* length, int32_t* fromMember, bool* reliable)
{
    plat::ScopedLock lock(m_receiveLock);
    ReceiveBlock** at = &m_receiveFirst;
    while (*at) {
        ReceiveBlock* b = *at;
        const int32_t m = int32_t(b->member);
        const bool gone = !isPresent(m);
        // A reliable block waits for its turn, an unreliable one does not. With 4 expected and 4,
        // 5 and 7 queued, calls return 4 and then 5, while 7 stays until 6 has arrived and been
        // handed out.
        const bool due = !b->reliable || b->sequence == m_members[m].nextExpected;
        if (!gone && !due) {
            at = &b->next;
            continue;
        }
        *at = b->next;
        --m_receiveCount;
        if (gone) {
            giveBlock(b, b->pooled);
            continue;
        }
        // The number moves on for internal kinds too, since they share one sequence with the
        // application's messages.
        if (b->reliable)
            ++m_members[m].nextExpected;
        if (!b->reliable || b->kind == kKindApplication) {
            const int32_t n = int32_t(b->length);
            // A message larger than capacity, or any message when buffer is null, is taken off the
            // queue and lost and the search goes on, so the buffer has to hold the largest payload
            // the peers send.
            const bool fits = buffer && n <= capacity;
            if (fits && n > 0)
                memcpy(buffer, b->payload(), size_t(n));
            if (length)
                *length = fits ? n : 0;
            if (fromMember)
                *fromMember = m;
            if (reliable)
                *reliable = b->reliable;
            giveBlock(b, b->pooled);
            if (fits)
                return true;
            continue;
        }
        const uint8_t* p = b->payload();
        // Membership news is the host's to give.
        if (b->kind == kKindJoined && m == kHostMember && b->length == uint32_t(kJoinedBytes)) {
            // The layout is the one announceMember writes: slot in byte 0, Steam id in bytes 1 to
            // 8, member record from byte 9.
            const int32_t id = p[0];
            if (id < kMembers && id != m_localMember) {
                if (!isPresent(id)) {
                    m_members[id].reset();
                    m_members[id].info.setPlatformId(get64(p + 1));
                    m_members[id].info.setData(p + 9, kMemberBytes);
                    m_present |= uint8_t(1u << id);
                }
                // Queued even if the slot was already filled. The host describes itself to a
                // newcomer as well, and this is how the client's listeners hear of it although
                // initialiseAsClient has set its slot.
                queueEvent(kEventJoined, id);
            }
        } else if (b->kind == kKindLeft && m == kHostMember && b->length >= 1u) {
            // The host cannot be removed by such a message, and neither can we; a lost host is
            // noticed by other means, such as checkSilence.
            const int32_t id = p[0];
            if (id > kHostMember && id < kMembers && id != m_localMember)
                dropMember(id, false);
        } else if (b->kind == kKindListener) {
            // Listeners run with the receive lock and the listener lock held, and p points into a
            // block that is given back right afterwards, so they must copy whatever they want to
            // keep.
            plat::ScopedLock listenersLock(m_listenerLock);
            listeners().notify([&](PANetSessionListener* l) { l->onListenerMessage(p, int32_t(b->length), m); });
        }
        giveBlock(b, b->pooled);
        // The list may have changed under a listener: start again.
        at = &m_receiveFirst;
    }
    return false;
}

// Sent with buffering, so that several acknowledgements can travel together; the flag makes
// sendToMember push them out. A failed send is not repeated here: the peer sends its message again
// and receiveReliably answers it again.
void PANetSteamSession::sendAcknowledgement(int32_t m, uint16_t sequence)
{
    steam::Networking* net = steam::networking();
    if (!net)
        return;
    uint8_t ack[kAckBytes];
    put32(ack, kMagic);
    put16(ack + 4, sequence);
    if (net->sendP2PPacket(steamIdOf(m), ack, sizeof ack, steam::kReliableWithBuffering, kAck))
        m_members[m].buffered = true;
}

// Clears one member's claim on the block that carried this sequence to it and frees the block when
// nobody is left. A block for members 1 and 2 has bits 6; the answer from 1 leaves 4, the one from
// 2 leaves 0. A repeated acknowledgement normally finds no match and changes nothing.
void PANetSteamSession::acknowledge(int32_t m, uint16_t sequence)
{
    plat::ScopedLock lock(m_sendLock);
    SendBlock* previous = nullptr;
    for (SendBlock* b = m_sendFirst; b; previous = b, b = b->next) {
        if (!(b->memberBits & (1u << m)))
            continue;
        bool match = false;
        for (int32_t i = 0; i < b->destinationCount; ++i)
            match = match || (b->destinations[i].member == m && b->destinations[i].sequence == sequence);
        if (!match)
            continue;
        b->memberBits &= ~(1u << m);
        if (b->memberBits == 0) {
            if (previous)
                previous->next = b->next;
            else
                m_sendFirst = b->next;
            if (m_sendLast == b)
                m_sendLast = previous;
            --m_sendCount;
            giveBlock(b, b->pooled);
        }
        return;
    }
}

void PANetSteamSession::handleProbe(int32_t m, const uint8_t* packet, uint32_t length)
{
    if (length < uint32_t(kProbeBytes))
        return;
    Member& member = m_members[m];
    // A question is answered whether or not we probe this member ourselves. The asker's time goes
    // back byte for byte, which is why the exact float comparison below works.
    if (packet[0] != 0) {
        uint8_t reply[kProbeBytes] = {0};
        memcpy(reply + 1, packet + 1, 4);
        putFloat(reply + 5, m_clock);
        if (steam::Networking* net = steam::networking())
            net->sendP2PPacket(steamIdOf(m), reply, sizeof reply, steam::kUnreliable, kProbe);
        return;
    }
    // Only the answer to the probe in flight counts.
    if (!member.probeOutstanding || getFloat(packet + 1) != member.lastProbe)
        return;
    member.probeOutstanding = false;
    member.previousRoundtrip = member.lastRoundtrip;
    // Measured on our own clock alone, so the two machines' clocks need not agree: a probe sent at
    // 12.00 and answered at 12.08 gives 0.08 seconds. m_clock moves once per update, so the result
    // is no finer than a frame.
    member.lastRoundtrip = m_clock - member.lastProbe;
    member.stats.add(double(member.lastRoundtrip));
}

// Adds up the time since a member was last heard from; receiving session messages or
// acknowledgements sets it back to 0, probes do not. The host watches every client, a client
// watches the host alone.
void PANetSteamSession::checkSilence(float seconds)
{
    for (int32_t m = 0; m < kMembers; ++m) {
        if (!isPresent(m) || m == m_localMember || isLeaving(m))
            continue;
        if (m_localMember != kHostMember && m != kHostMember)
            continue;
        Member& member = m_members[m];
        if (member.silence > kSilenceSeconds) {
            dropMember(m, false);
            if (m_role == kRoleHost)
                announceDeparture(m);
        } else {
            member.silence += seconds;
        }
    }
}

// ---- Membership

void PANetSteamSession::setJoinState(bool joinable, int32_t, int32_t rejectReason)
{
    // Affects requests that arrive from now on; those already waiting stay in the list. The reason
    // is stored when joining closes and sent with each refusal while it stays closed.
    m_joinable = joinable ? 1 : 0;
    if (!joinable)
        m_rejectReason = rejectReason;
}

// Admits one waiting request and returns its slot, or kNoMember if it is not in the list, no slot
// is free, we are not the host or Steam refuses the packet. Once found, the request is destroyed
// whatever the outcome, so the caller must not use pending afterwards.
int32_t PANetSteamSession::acceptPendingMember(PANetSessionMemberInfo* pending)
{
    plat::ScopedLock lock(m_admissionLock);
    PANetSessionPendingMember** link = &m_pendingFirst;
    while (*link && *link != pending)
        link = &(*link)->nextPending;
    // Up to here pending was compared but not dereferenced, so a pointer to a request that is no
    // longer in the list ends here without being read.
    if (!pending || !*link)
        return kNoMember;
    PANetSessionPendingMember* request = *link;
    *link = request->nextPending;
    --m_pendingCount;

    int32_t id = kNoMember;
    // Takes the lowest free slot: with 0, 1 and 3 in use the newcomer gets 2. A leaving member
    // still holds its slot, so that slot is not given away before its departure has been
    // delivered.
    for (int32_t m = 1; m < kMembers && id == kNoMember; ++m)
        if (!isPresent(m))
            id = m;
    steam::Networking* net = steam::networking();
    if (id != kNoMember && net && m_role == kRoleHost) {
        uint8_t accept[kJoinAcceptBytes] = {};
        accept[0] = uint8_t(id);
        memcpy(accept + kAcceptInfoOffset, m_info.getData(), size_t(m_info.getDataSize()));
        memcpy(accept + kAcceptHostMemberOffset, m_members[0].info.getData(), kMemberBytes);
        put64(accept + kAcceptHostIdOffset, m_hostSteamId);
        put64(accept + kAcceptLobbyOffset, m_info.getSessionId());
        // The slot is filled once Steam has taken the acceptance; otherwise it stays free and the
        // others hear nothing.
        if (net->sendP2PPacket(request->platformId(), accept, sizeof accept, steam::kReliable, kJoinAccept)) {
            m_members[id].reset();
            m_members[id].info.setData(request->getData(), kMemberBytes);
            m_members[id].info.setPlatformId(request->platformId());
            m_present |= uint8_t(1u << id);
            m_leaving &= uint8_t(~(1u << id));
            // Has to follow the change to m_present, since queueMessage leaves out recipients that
            // are not present.
            announceMember(id);
            queueEvent(kEventJoined, id);
        } else {
            id = kNoMember;
        }
    } else {
        id = kNoMember;
    }
    // Built by placement new, so the destructor is called by hand before the memory goes back.
    // m_pendingPool decides where to, as it did when the block was taken, and so must not change
    // while requests wait.
    request->~PANetSessionPendingMember();
    if (m_pendingPool)
        m_pendingPool->give(request);
    else
        paFree(request);
    return id;
}

// Takes the request out of the list, sends the reason once, unreliably, and destroys it; pending
// is invalid afterwards. Without a networking service the request still goes, unanswered.
void PANetSteamSession::rejectPendingMember(PANetSessionMemberInfo* pending, int32_t reason)
{
    plat::ScopedLock lock(m_admissionLock);
    PANetSessionPendingMember** link = &m_pendingFirst;
    while (*link && *link != pending)
        link = &(*link)->nextPending;
    if (!pending || !*link)
        return;
    PANetSessionPendingMember* request = *link;
    *link = request->nextPending;
    --m_pendingCount;
    uint8_t reject[kJoinRejectBytes];
    put32(reject, uint32_t(reason));
    if (steam::Networking* net = steam::networking())
        net->sendP2PPacket(request->platformId(), reject, sizeof reject, steam::kUnreliable, kJoinReject);
    request->~PANetSessionPendingMember();
    if (m_pendingPool)
        m_pendingPool->give(request);
    else
        paFree(request);
}

// Frees the waiting requests without answering them; used when the session ends.
void PANetSteamSession::discardPending()
{
    plat::ScopedLock lock(m_admissionLock);
    while (PANetSessionPendingMember* request = m_pendingFirst) {
        m_pendingFirst = request->nextPending;
        request->~PANetSessionPendingMember();
        if (m_pendingPool)
            m_pendingPool->give(request);
        else
            paFree(request);
    }
    m_pendingCount = 0;
}

// Works in both directions: the others learn of n, then n learns of everyone else, the host
// included. With 0 and 1 present and 2 joining, 1 is told of 2, and 2 is told of 0 and 1. The
// buffer can be reused because queueMessage copies it.
void PANetSteamSession::announceMember(int32_t n)
{
    uint8_t about[kJoinedBytes];
    auto describe = [&](int32_t j) {
        about[0] = uint8_t(j);
        put64(about + 1, steamIdOf(j));
        memcpy(about + 9, m_members[j].info.getData(), kMemberBytes);
    };
    describe(n);
    for (int32_t m = 0; m < kMembers; ++m)
        if (isPresent(m) && m != m_localMember && m != n)
            queueToOne(about, kJoinedBytes, m, kKindJoined);
    for (int32_t j = 0; j < kMembers; ++j) {
        if (!isPresent(j) || j == n)
            continue;
        describe(j);
        queueToOne(about, kJoinedBytes, n, kKindJoined);
    }
}

void PANetSteamSession::announceDeparture(int32_t n)
{
    // The message is the slot number alone. Members that are leaving themselves are passed over.
    const uint8_t about = uint8_t(n);
    for (int32_t m = 0; m < kMembers; ++m)
        if (isPresent(m) && m != m_localMember && m != n && !isLeaving(m))
            queueToOne(&about, 1, m, kKindLeft);
}

// Begins a departure: marks the member as leaving, closes its link and queues the event. The slot
// stays filled until deliverEvents has told the listeners, so they can still look the member up.
// During shut-down the event would not be delivered, so the slot is cleared at once.
void PANetSteamSession::dropMember(int32_t m, bool notify)
{
    int32_t idle = 0;
    // A call made while another is still at work returns without effect.
    if (!m_dropping.compare_exchange_strong(idle, 1))
        return;
    if (isPresent(m)) {
        m_leaving |= uint8_t(1u << m);
        if (steam::Networking* net = steam::networking()) {
            if (notify) {
                const uint8_t notice = 0;
                net->sendP2PPacket(steamIdOf(m), &notice, 1, steam::kUnreliableNoDelay, kDisconnect);
            }
            net->closeP2PSessionWithUser(steamIdOf(m));
        }
        if (m_shuttingDown.load())
            removeMember(m);
        else
            queueEvent(kEventLeft, m);
    }
    m_dropping.store(0);
}

void PANetSteamSession::disconnectFromAll()
{
    if (m_role == kRoleClient) {
        // A client's way out is through the host, which then announces the departure to the
        // others.
        dropMember(kHostMember, true);
        return;
    }
    for (int32_t m = 0; m < kMembers; ++m)
        if (m != m_localMember && isPresent(m))
            dropMember(m, true);
}

// Clears the slot and takes the member out of both queues, so that the next player to get this
// slot neither receives nor appears to have sent anything left over. A block that still has other
// recipients loses one bit and stays.
void PANetSteamSession::removeMember(int32_t m)
{
    m_present &= uint8_t(~(1u << m));
    m_leaving &= uint8_t(~(1u << m));
    {
        plat::ScopedLock lock(m_receiveLock);
        ReceiveBlock** at = &m_receiveFirst;
        while (ReceiveBlock* b = *at) {
            if (b->member == uint32_t(m)) {
                *at = b->next;
                --m_receiveCount;
                giveBlock(b, b->pooled);
            } else {
                at = &b->next;
            }
        }
    }
    plat::ScopedLock lock(m_sendLock);
    SendBlock* previous = nullptr;
    SendBlock* b = m_sendFirst;
    while (b) {
        SendBlock* next = b->next;
        b->memberBits &= ~(1u << m);
        if (b->memberBits == 0) {
            if (previous)
                previous->next = next;
            else
                m_sendFirst = next;
            if (m_sendLast == b)
                m_sendLast = previous;
            --m_sendCount;
            giveBlock(b, b->pooled);
        } else {
            previous = b;
        }
        b = next;
    }
}

// Fills ids in ascending slot order, up to capacity, and returns how many were written; a null ids
// gives 0. Members on the way out are included.
int32_t PANetSteamSession::getMemberIds(int32_t* ids, int32_t capacity, bool includeLocal)
{
    int32_t n = 0;
    for (int32_t m = 0; m < kMembers && n < capacity; ++m)
        if (isPresent(m) && (includeLocal || m != m_localMember) && ids)
            ids[n++] = m;
    return n;
}

int32_t PANetSteamSession::getMemberCount()
{
    // Counts leaving members as well, unlike the number setPlayersData publishes.
    return __builtin_popcount(m_present);
}

PANetSessionMemberInfo* PANetSteamSession::getMember(int32_t member)
{
    // Points into the slot itself, so what it shows changes once the slot is cleared and filled
    // again.
    return isPresent(member) ? &m_members[member].info : nullptr;
}

void PANetSteamSession::setPlayersData()
{
    if (m_role != kRoleHost)
        return;
    steam::Matchmaking* mm = steam::matchmaking();
    if (!mm)
        return;
    // Members on their way out no longer count.
    char text[16];
    // With slots 0, 1 and 2 present and 2 leaving, 7 & ~4 is 3, which has two bits set, so "2" is
    // published.
    snprintf(text, sizeof text, "%d", __builtin_popcount(uint8_t(m_present & ~m_leaving)));
    mm->setLobbyData(m_info.getSessionId(), "players", text);
}

void PANetSteamSession::deliverEvents()
{
    // While this is set, shutDown stops early, so a listener that calls it cannot have the
    // listeners and members cleared away under this loop.
    m_dispatching.store(1);
    Event event;
    while (m_events.usedBytes() >= sizeof event && m_events.read(&event, sizeof event) == sizeof event) {
        if (event.member < 0 || event.member >= kMembers)
            continue;
        if (event.type == kEventJoined) {
            setPlayersData();
            plat::ScopedLock lock(m_listenerLock);
            listeners().notify([&](PANetSessionListener* l) { l->onMemberJoined(this, event.member); });
        } else if (event.type == kEventLeft) {
            setPlayersData();
            {
                plat::ScopedLock lock(m_listenerLock);
                listeners().notify([&](PANetSessionListener* l) { l->onMemberLeft(this, event.member); });
            }
            // Comes after the listeners have run, because it empties the slot they may still want
            // to read.
            removeMember(event.member);
        } else if (event.type == kEventControlLost) {
            plat::ScopedLock lock(m_admissionLock);
            listeners().notify([&](PANetSessionListener* l) { l->onSessionControlLost(this, event.value); });
        }
    }
    m_dispatching.store(0);
}

// ---- Probes, info, play

void PANetSteamSession::setLagProbing(int32_t member, bool enabled)
{
    if (member >= 0 && member < kMembers)
        m_members[member].probing = enabled;
}

float PANetSteamSession::getLastRoundtripTime(int32_t member)
{
    // With probing off the last measurement is hidden and 0 is returned, so 0 does not mean a fast
    // link.
    if (member < 0 || member >= kMembers || !m_members[member].probing)
        return 0;
    return m_members[member].lastRoundtrip;
}

void PANetSteamSession::getRoundtripStats(int32_t member, float blend, float* mean, float* deviation)
{
    // An unknown member gives zeros. Either output may be null on both paths.
    if (member < 0 || member >= kMembers) {
        if (mean)
            *mean = 0;
        if (deviation)
            *deviation = 0;
        return;
    }
    float m = 0;
    float d = 0;
    m_members[member].stats.get(blend, &m, &d);
    if (mean)
        *mean = m;
    if (deviation)
        *deviation = d;
}

void PANetSteamSession::resetRoundtripStats()
{
    for (Member& member : m_members)
        member.stats.reset();
}

void PANetSteamSession::setSessionInfo(const char* text, int32_t length)
{
    // Replaces the description but keeps the lobby and host ids that were there.
    m_info.set(text, length, m_info.getSessionId(), m_info.getHostId());
    steam::Matchmaking* mm = steam::matchmaking();
    if (!mm || !text)
        return;
    // One byte longer than the largest description and zero-filled, so the text passed to Steam is
    // terminated even when the description takes up its full size.
    char value[PANetSteamSessionInfo::kDataBytes + 1] = {};
    memcpy(value, m_info.getData(), size_t(m_info.getDataSize()));
    mm->setLobbyData(m_info.getSessionId(), "sessionInfo", value);
}

void PANetSteamSession::startGame()
{
    // "connect" is the rich presence entry through which Steam lets friends join a player;
    // shutDown makes the same write for a host.
    if (steam::Friends* f = steam::friends())
        f->setRichPresence("connect", "");
}

// ---- Steam's events

void PANetSteamSession::onLobbyChatUpdate(const steam::LobbyChatUpdate& update)
{
    if (update.lobby != m_info.getSessionId())
        return;
    // Entering the lobby does not make anyone a session member, since slots are given out by
    // acceptPendingMember; hence only the ways of leaving are looked at.
    constexpr uint32_t kGone = steam::kChatLeft | steam::kChatDisconnected | steam::kChatKicked | steam::kChatBanned;
    if (!(update.stateChange & kGone))
        return;
    const int32_t m = memberOf(update.changedUser);
    if (m >= 0 && m != m_localMember)
        dropMember(m, false);
}

void PANetSteamSession::onSessionRequest(const steam::P2PSessionRequest& request)
{
    steam::Networking* net = steam::networking();
    steam::Matchmaking* mm = steam::matchmaking();
    if (!net)
        return;
    // Only those who entered the lobby, or may still ask to join, get a link.
    const bool hostingOpen = m_role == kRoleHost && m_joinable;
    // Without the matchmaking service nobody counts as a lobby member, and the other two
    // conditions decide alone.
    const bool lobbyMember = mm && mm->isLobbyMember(m_info.getSessionId(), request.remote);
    if (hostingOpen || lobbyMember || memberOf(request.remote) >= 0)
        net->acceptP2PSessionWithUser(request.remote);
}

void PANetSteamSession::onConnectFail(const steam::P2PSessionConnectFail& fail)
{
    // Steam reports the failed user by id, who may have no slot; -1 and our own slot are passed
    // over.
    const int32_t m = memberOf(fail.remote);
    if (m >= 0 && m != m_localMember)
        dropMember(m, false);
}

// ---- Shut-down

void PANetSteamSession::freeQueues()
{
    {
        // The send lock is released before the receive lock is taken, so the two are not held
        // together here.
        plat::ScopedLock lock(m_sendLock);
        while (SendBlock* b = m_sendFirst) {
            m_sendFirst = b->next;
            giveBlock(b, b->pooled);
        }
        m_sendLast = nullptr;
        m_sendCount = 0;
    }
    plat::ScopedLock lock(m_receiveLock);
    while (ReceiveBlock* b = m_receiveFirst) {
        m_receiveFirst = b->next;
        giveBlock(b, b->pooled);
    }
    m_receiveCount = 0;
}

// Leaves the lobby first, then disconnects, empties the queues and clears the listeners. Listeners
// get no departure events from this, as members are removed directly and the ring is reset.
void PANetSteamSession::shutDown()
{
    plat::ScopedLock guard(m_shutdownLock);
    if (steam::Matchmaking* mm = steam::matchmaking())
        mm->leaveLobby(m_info.getSessionId());
    int32_t idle = 0;
    // Refused while events are being delivered or another shut-down is running. The role then
    // stays set, so a later call or the destructor can still finish the work.
    if (m_dispatching.load() || !m_shuttingDown.compare_exchange_strong(idle, 1))
        return;
    // m_shuttingDown is set by now, which makes dropMember remove members at once. The role must
    // still be valid here, because disconnectFromAll chooses by it whom to drop; that is why it is
    // reset near the end.
    disconnectFromAll();
    if (m_role == kRoleHost) {
        m_present &= uint8_t(~1u);
        m_leaving &= uint8_t(~1u);
        if (steam::Friends* f = steam::friends())
            f->setRichPresence("connect", "");
    }
    freeQueues();
    discardPending();
    {
        plat::ScopedLock lock(m_listenerLock);
        listeners().clear();
    }
    m_events.reset();
    m_role = kRoleNone;
    m_shuttingDown.store(0);
}
