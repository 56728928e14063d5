/*
 * Searches the local network for hosts of one game and keeps what they answer. start broadcasts a
 * request and opens the search window; update runs the window down by the seconds it is given and
 * passes a matching reply to store, which files it by sender address. Status, error and results
 * are plain members that callers poll between updates. update does nothing unless start has
 * succeeded.
 */
#include "engine/panet/lan/PANetSocketSessionFinder.h"

#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/panet/lan/paLanSessions.h"
#include "engine/panet/socket/paWinsockError.h"

PANetSocketSessionFinder::~PANetSocketSessionFinder()
{
    m_socket.Finalise();
}

void PANetSocketSessionFinder::fail(CPANetErrorInfo error)
{
    m_status = kError;
    m_error = error;
}

void PANetSocketSessionFinder::start(uint32_t gameId)
{
    const uint32_t bindAddress = lanBindAddress(paLan::kClientPort);
    m_gameId = gameId;
    paLanFindRequest request;
    request.version = paLan::kProtocolVersion;
    request.gameId = gameId;
    writeLanFindRequest(m_request, sizeof(m_request), request);
    m_destination = PANetSocketAddress::make(plat::net::kBroadcastAddress, paLan::kHostPort);
    if (!m_socket.Initialise(true, bindAddress, 0, false, false)) {
        fail(CPANetErrorInfo::FromErrorCode(NET_SOCKET_API_ERROR));
        return;
    }
    m_cycles = 0;
    if (m_socket.SendTo(&m_destination, m_request, sizeof(m_request)) < 0) {
        fail(lastSocketErrorInfo());
        return;
    }
    m_searchTimer = kSearchSeconds;
    m_status = kSearching;
}

void PANetSocketSessionFinder::update(float seconds)
{
    if (m_status != kSearching || !m_socket.IsValid())
        return;
    m_searchTimer -= seconds;
    if (m_searchTimer <= 0.0f) {
        ++m_cycles;
        m_searchTimer = 0.0f;
        // There is no return here, so the update that ends the window still reads one datagram;
        // later updates stop at the status test above.
        m_status = kIdle;
    }
    // One datagram an update; only a whole reply for our game counts (the
    // reply's version byte is not compared).
    uint8_t buffer[paLan::kFindReplySize];
    PANetSocketAddress from;
    uint32_t size = 0;
    if (!m_socket.ReceiveFrom(buffer, sizeof(buffer), &from, &size) || size != uint32_t(paLan::kFindReplySize))
        return;
    paLanFindReply reply;
    if (!readLanFindReply(buffer, int32_t(size), &reply) || reply.gameId != m_gameId)
        return;
    store(reply, from);
}

void PANetSocketSessionFinder::store(const paLanFindReply& reply, const PANetSocketAddress& from)
{
    int32_t slot = 0;
    while (slot < m_resultCount && m_results[slot].source != from.address)
        ++slot;
    if (slot == m_resultCount) {
        // With 32 results held, a 33rd address moves results 1..31 down to 0..30, the count drops
        // to 31 and the new reply takes slot 31. A refreshed result keeps its slot, so the one
        // dropped is the one whose first reply came earliest.
        if (m_resultCount == kMaxResults) {
            for (int32_t i = 1; i < kMaxResults; ++i) {
                m_results[i - 1].info.assign(m_results[i].info);
                m_results[i - 1].source = m_results[i].source;
            }
            --m_resultCount;
        }
        slot = m_resultCount++;
    }
    Result& result = m_results[slot];
    result.source = from.address;
    result.info.setDescription(reply.description, paLan::kDescriptionSize);
    result.info.setData(reply.sessionData, paLan::kSessionDataSize);
    result.info.setHost(from, reply.hostUserId);
}

PANetSessionInfo* PANetSocketSessionFinder::getSessionInfo(int32_t index)
{
    if (index < 0 || index >= m_resultCount)
        return nullptr;
    // A copy stays valid when store later shifts or overwrites the slots.
    return new PANetSocketSessionInfo(m_results[index].info);
}
