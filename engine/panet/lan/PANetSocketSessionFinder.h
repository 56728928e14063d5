#pragma once
// The LAN finder: one FindRequest broadcast to the hosts' port, then a
// 4-second window in which it reads at most one FindReply per update. Each
// reply for its game id is kept by the sender's IPv4 address (a later reply
// from the same address refreshes it); at most 32 are kept, the oldest going
// first. Results stay readable after the window ends and after a failure.
#include "engine/panet/lan/PANetSocketMemberInfo.h"
#include "engine/panet/lan/paLanProtocol.h"
#include "engine/panet/session/PANetSessionFinder.h"
#include "engine/panet/socket/PANetSocket.h"

#include <cstdint>

class PANetSocketSessionFinder final : public PANetSessionFinder {
public:
    static constexpr int32_t kMaxResults = 32;
    static constexpr float kSearchSeconds = 4.0f;

    // Idle, with no results and no socket.
    PANetSocketSessionFinder() = default;
    ~PANetSocketSessionFinder() override;

    // Binds a broadcast socket on the machine's LAN address (any address when
    // none is found) and sends the FindRequest for gameId. Searching on
    // success; error on failure (SOCKET_API_ERROR when the socket cannot be
    // made, the socket error when the request cannot be sent).
    void start(uint32_t gameId);

    void update(float seconds) override;
    int32_t sessionCount() override { return m_resultCount; }
    // A copy of the result (a PANetSocketSessionInfo) the caller owns; null
    // outside 0..sessionCount-1.
    PANetSessionInfo* getSessionInfo(int32_t index) override;
    int32_t getStatus() override { return m_status; }
    CPANetErrorInfo getError() override { return m_error; }
    int32_t searchCycleCount() override { return m_cycles; }

    const PANetSocket& socket() const { return m_socket; }

private:
    struct Result {
        PANetSocketSessionInfo info;
        uint32_t source = 0; // the replying host's IPv4 address
    };

    void fail(CPANetErrorInfo error);
    void store(const paLanFindReply& reply, const PANetSocketAddress& from);

    int32_t m_status = kIdle;
    CPANetErrorInfo m_error;
    float m_searchTimer = 0.0f;
    Result m_results[kMaxResults];
    int32_t m_resultCount = 0;
    PANetSocket m_socket;
    uint8_t m_request[paLan::kFindRequestSize] = {};
    PANetSocketAddress m_destination;
    int32_t m_cycles = 0;
    uint32_t m_gameId = 0;
};
