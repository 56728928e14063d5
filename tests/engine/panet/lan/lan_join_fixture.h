#pragma once
// For the LAN finder and join tests: the program's own port offset (they bind
// the fixed LAN ports), a socket standing in for a host or any other peer,
// and the pools a joined session takes its block and records from.
#include "engine/core/containers/PFreeList.h"
#include "engine/panet/lan/PANetSocketSession.h"
#include "engine/panet/lan/paLanProtocol.h"
#include "engine/panet/socket/PANetSocket.h"
#include "engine/panet/session/paPooledSession.h"
#include "tests/engine/panet/lan/lan_session_fixture.h"
#include "tests/support/port_offset.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace lanjointest {

// The address the probe picks first under the loopback policy.
inline uint32_t lanJoinFirstAddress() { return lantest::lanTestIp(127, 0, 0, 2); }

// A datagram socket at address:port that a test reads and writes by hand.
class LanFakePeer {
public:
    bool open(uint32_t address, uint16_t port) { return m_socket.Initialise(false, address, port, false, false); }
    PANetSocketAddress address()
    {
        PANetSocketAddress local;
        m_socket.GetLocalAddress(&local);
        return local;
    }
    // Waits for one datagram; false when none came before the deadline.
    bool receive(std::vector<uint8_t>* bytes, PANetSocketAddress* from)
    {
        uint8_t buffer[2048];
        uint32_t size = 0;
        const bool got = tvtest::waitUntil([&] { return m_socket.ReceiveFrom(buffer, sizeof(buffer), from, &size) && size > 0; });
        if (got)
            bytes->assign(buffer, buffer + size);
        return got;
    }
    // A datagram now, when one waits.
    bool poll(std::vector<uint8_t>* bytes, PANetSocketAddress* from)
    {
        uint8_t buffer[2048];
        uint32_t size = 0;
        if (!m_socket.ReceiveFrom(buffer, sizeof(buffer), from, &size) || size == 0)
            return false;
        bytes->assign(buffer, buffer + size);
        return true;
    }
    void send(const PANetSocketAddress& to, const uint8_t* data, int32_t size)
    {
        ASSERT_EQ(m_socket.SendTo(&to, data, uint32_t(size)), size);
    }
    void close() { m_socket.Finalise(); }

private:
    PANetSocket m_socket;
};

inline std::vector<uint8_t> lanJoinAcceptBytes(uint8_t memberId, const char* hostData, const char* description)
{
    paLanJoinAccept accept;
    accept.memberId = memberId;
    std::memcpy(accept.hostData, hostData, std::strlen(hostData));
    std::memcpy(accept.description, description, std::strlen(description));
    accept.hostUserId = UserId::fromPlatformId(0x1234);
    std::vector<uint8_t> out(paLan::kJoinAcceptSize);
    writeLanJoinAccept(out.data(), int32_t(out.size()), accept);
    return out;
}

inline std::vector<uint8_t> lanJoinRejectBytes(uint32_t reason)
{
    std::vector<uint8_t> out(paLan::kJoinRejectSize);
    writeLanJoinReject(out.data(), int32_t(out.size()), reason);
    return out;
}

// The pools of a test that makes sessions: one session block, small LAN pools.
class LanJoinPools {
public:
    LanJoinPools()
    {
        sessionPool.elementSize = PANetSession::kPoolBlockBytes;
        sessionPool.init(1, "LanJoinTestSessions");
        lan.init(16, 64, 4);
    }
    ~LanJoinPools() { sessionPool.release(); }

    PFreeList sessionPool;
    paLanPoolSet lan;
};

// Claims the program's port offset once: the finder and join tests bind the
// LAN ports 1000 and 1001 (offset), which another test program may use too.
class LanPortsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free"; }
};

} // namespace lanjointest
