#include "platform/net/loopback_policy.h"
#include "platform/net/socket.h"

#include "tests/support/port_offset.h"
#include "tests/support/spawn_self.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using plat::net::Addr4;
using plat::net::ipv4;
using plat::net::NetError;
using plat::net::Socket;
using plat::net::SocketKind;

// By convention here .2 and .3 receive, .4 sends, and .5 stays without a listener where broadcasts
// are tested.
constexpr uint32_t kPolicyAddress2 = ipv4(127, 0, 0, 2);
constexpr uint32_t kPolicyAddress3 = ipv4(127, 0, 0, 3);
constexpr uint32_t kPolicyAddress4 = ipv4(127, 0, 0, 4);
constexpr uint32_t kPolicyAddress5 = ipv4(127, 0, 0, 5);

// Port 0 lets the system choose, and the caller then learns the port from localPort().
bool openDatagram(Socket* socket, uint32_t address, uint16_t port)
{
    return socket->open(SocketKind::Datagram) && socket->bind(Addr4{address, port});
}

// A sender on 127.0.0.4 with broadcast permission.
bool openBroadcaster(Socket* socket) { return openDatagram(socket, kPolicyAddress4, 0) && socket->setBroadcast(true); }

// Waits (bounded) for one datagram and reads it.
int32_t receiveWithin(Socket* socket, void* buffer, int32_t capacity, Addr4* from)
{
    const Socket* list[1] = {socket};
    bool readable[1];
    // A result of -1 can come from this wait or from recvFrom. The refusal test needs a pending
    // delivery error to count as readable, so that recvFrom is reached and sets lastError().
    if (plat::net::waitReadable(list, 1, 30000, readable) != plat::net::SocketWaitResult::Ready)
        return -1;
    return socket->recvFrom(buffer, capacity, from);
}

bool nothingWaits(Socket* socket)
{
    const Socket* list[1] = {socket};
    bool readable[1];
    // The zero timeout makes this a poll. Only Timeout counts as empty, so a failed wait is not
    // mistaken for silence.
    return plat::net::waitReadable(list, 1, 0, readable) == plat::net::SocketWaitResult::Timeout;
}

// Two datagram sockets on 127.0.0.2 and .3 at one port, and nobody on .4/.5.
struct PolicyListeners {
    Socket on2, on3;
    uint16_t port = 0;
    bool open()
    {
        // The port .2 was given may be taken on .3 by someone else; try a few.
        for (int attempt = 0; attempt < 16; ++attempt) {
            // The order matters: on2 must be bound before it has a port to report, and a port of 0
            // must not reach on3, which would then get an unrelated one. Each new attempt asks for
            // a fresh port on .2.
            if (openDatagram(&on2, kPolicyAddress2, 0) && (port = on2.localPort()) != 0 && openDatagram(&on3, kPolicyAddress3, port))
                return on2.setNonBlocking(true) && on3.setNonBlocking(true);
        }
        return false;
    }
};

class SocketLoopback : public ::testing::Test {
protected:
    void SetUp() override { plat::net::testing::setMode(plat::net::NetMode::Loopback); }
    void TearDown() override
    {
        // The filter test registers a pointer to one of its locals, so the filter must be gone
        // before a later test sends.
        plat::net::testing::setDatagramFilter(nullptr, nullptr);
        plat::net::testing::setMode(plat::net::NetMode::Loopback);
    }
};

TEST_F(SocketLoopback, LocalAddressesAreTheFourPolicyAddresses)
{
    uint32_t addresses[8];
    // There is room for eight, so a result of 4 is the full count and not a cut-off list.
    ASSERT_EQ(plat::net::localAddresses(addresses, 8), 4);
    EXPECT_EQ(addresses[0], kPolicyAddress2);
    EXPECT_EQ(addresses[1], kPolicyAddress3);
    EXPECT_EQ(addresses[2], kPolicyAddress4);
    EXPECT_EQ(addresses[3], kPolicyAddress5);
    EXPECT_EQ(plat::net::localAddresses(addresses, 2), 2) << "the capacity bounds the list";
}

TEST_F(SocketLoopback, BroadcastIsFannedOutToEachPolicyAddress)
{
    PolicyListeners listeners;
    ASSERT_TRUE(listeners.open());
    Socket sender;
    ASSERT_TRUE(openBroadcaster(&sender));
    // The result is the payload length, 4, and not the sum over the copies. It succeeds although
    // nobody listens on .5.
    ASSERT_EQ(sender.sendTo(Addr4{plat::net::kBroadcastAddress, listeners.port}, "ping", 4), 4);
    for (Socket* listener : {&listeners.on2, &listeners.on3}) {
        // The zeroed buffer ends the four received bytes with a null, which the string comparison
        // needs.
        char text[8] = {};
        Addr4 from;
        ASSERT_EQ(receiveWithin(listener, text, sizeof text, &from), 4);
        EXPECT_STREQ(text, "ping");
        EXPECT_EQ(from.address, kPolicyAddress4) << "a unicast copy from the sender's own address";
        EXPECT_EQ(from.port, sender.localPort());
        EXPECT_TRUE(nothingWaits(listener)) << "one copy per address";
    }
}

TEST_F(SocketLoopback, BroadcastNeedsPermission)
{
    PolicyListeners listeners;
    ASSERT_TRUE(listeners.open());
    Socket sender;
    ASSERT_TRUE(openDatagram(&sender, kPolicyAddress4, 0));
    EXPECT_EQ(sender.sendTo(Addr4{plat::net::kBroadcastAddress, listeners.port}, "x", 1), -1);
    EXPECT_EQ(plat::net::lastError().kind, NetError::Access);
    EXPECT_TRUE(nothingWaits(&listeners.on2));
}

TEST_F(SocketLoopback, NothingLeavesLoopback)
{
    Socket datagram;
    ASSERT_TRUE(openDatagram(&datagram, kPolicyAddress2, 0));
    // With broadcast permission granted, the failures below come from the address policy and not
    // from a missing permission.
    ASSERT_TRUE(datagram.setBroadcast(true));
    EXPECT_EQ(datagram.sendTo(Addr4{ipv4(192, 0, 2, 1), 4000}, "x", 1), -1);
    EXPECT_EQ(plat::net::lastError().kind, NetError::Unreachable);
    EXPECT_EQ(datagram.sendTo(Addr4{ipv4(10, 255, 255, 255), 4000}, "x", 1), -1) << "a subnet broadcast is no exception";
    Socket stream;
    ASSERT_TRUE(stream.open(SocketKind::Stream));
    EXPECT_FALSE(stream.connect(Addr4{ipv4(192, 0, 2, 1), 80}));
    EXPECT_EQ(plat::net::lastError().kind, NetError::Unreachable);
    // This overload takes the address as text and must meet the same rule. After the failed
    // attempts the socket is no longer valid.
    EXPECT_FALSE(stream.connect("198.51.100.7", 80));
    EXPECT_FALSE(stream.isValid());
    EXPECT_TRUE(plat::net::mayReach(ipv4(127, 9, 9, 9)));
}

TEST_F(SocketLoopback, SystemModeListsNoPolicyAddresses)
{
    plat::net::testing::setMode(plat::net::NetMode::System);
    uint32_t addresses[16];
    // The count depends on the machine, so it is not checked. With no addresses the loop simply
    // does not run.
    const int32_t count = plat::net::localAddresses(addresses, 16);
    // The mask reads the first octet from the low byte, where a loopback address holds 127.
    for (int32_t i = 0; i < count; ++i)
        EXPECT_NE(addresses[i] & 0xFFu, 127u) << "loopback interfaces are not local network addresses";
    EXPECT_TRUE(plat::net::mayReach(ipv4(192, 0, 2, 1)));
}

TEST_F(SocketLoopback, PortOffsetMovesLowPortsOnlyAndReportsThemBack)
{
    // The claim changes the offset for the whole process, and the fixture does not undo it.
    const uint16_t offset = tvtest::claimPortOffset();
    ASSERT_NE(offset, 0) << "no port offset was free";
    EXPECT_EQ(plat::net::systemPort(1000), offset + 1000);
    EXPECT_EQ(plat::net::systemPort(0), 0) << "port 0 still asks for an ephemeral port";
    EXPECT_EQ(plat::net::systemPort(1024), 1024);
    // Only ports inside the moved range are translated back: offset + 1001 becomes 1001, while
    // 40000 lies outside it and stays.
    EXPECT_EQ(plat::net::policyPort(uint16_t(offset + 1001)), 1001);
    EXPECT_EQ(plat::net::policyPort(40000), 40000);
    // A refused offset must leave the claimed one in force.
    EXPECT_FALSE(plat::net::setPortOffset(64512));
    EXPECT_EQ(plat::net::portOffset(), offset);

    Socket host, client;
    ASSERT_TRUE(openDatagram(&host, kPolicyAddress2, 1000));
    ASSERT_TRUE(openDatagram(&client, kPolicyAddress3, 1001));
    EXPECT_EQ(host.localPort(), 1000);
    Socket clash;
    ASSERT_TRUE(clash.open(SocketKind::Datagram));
    // offset + 1000 is not a low port, so it is not moved again and lands on the very port that
    // host got by asking for 1000.
    EXPECT_FALSE(clash.bind(Addr4{kPolicyAddress2, uint16_t(offset + 1000)})) << "the system port is the moved one";
    EXPECT_EQ(plat::net::lastError().kind, NetError::AddrInUse);

    ASSERT_EQ(client.sendTo(Addr4{kPolicyAddress2, 1000}, "join", 4), 4);
    char text[8] = {};
    Addr4 from;
    ASSERT_EQ(receiveWithin(&host, text, sizeof text, &from), 4);
    EXPECT_EQ(from.address, kPolicyAddress3);
    EXPECT_EQ(from.port, 1001) << "the sender's port as the policy names it";
}

// Where the LAN's port 1000 meets the system for each mode and offset given:
// loopback moves it by default, so that a user without privileges can
// bind it; the system mode keeps the real port; a given offset decides.
struct PolicyDefaultOffsetCase {
    const char* name;
    plat::net::NetMode mode;
    const char* offsetText; // TV_NET_PORT_OFFSET, or null for unset
    uint16_t systemPort;
};

// The default loopback offset is 1024, so 1000 becomes 2024; a given 5000 makes it 6000. Empty,
// non-numeric and too large texts fall back to the default, whereas "0" is a valid offset that
// moves nothing.
const PolicyDefaultOffsetCase kPolicyDefaultOffsetCases[] = {
    {"LoopbackUnset", plat::net::NetMode::Loopback, nullptr, 2024},
    {"LoopbackEmpty", plat::net::NetMode::Loopback, "", 2024},
    {"LoopbackNotANumber", plat::net::NetMode::Loopback, "12ab", 2024},
    {"LoopbackTooLarge", plat::net::NetMode::Loopback, "64512", 2024},
    {"LoopbackZeroKeepsTheRealPort", plat::net::NetMode::Loopback, "0", 1000},
    {"LoopbackGiven", plat::net::NetMode::Loopback, "5000", 6000},
    {"SystemUnsetKeepsTheRealPort", plat::net::NetMode::System, nullptr, 1000},
    {"SystemGiven", plat::net::NetMode::System, "5000", 6000},
};

class SocketPolicyDefaultOffset : public ::testing::TestWithParam<PolicyDefaultOffsetCase> {
protected:
    void SetUp() override
    {
        // The value is copied into a string because the pointer from getenv may not survive the
        // setenv in the test. The flag keeps an unset variable apart from an empty one.
        const char* before = getenv("TV_NET_PORT_OFFSET");
        m_hadOffset = before != nullptr;
        m_offsetBefore = before ? before : "";
    }
    void TearDown() override
    {
        if (m_hadOffset)
            setenv("TV_NET_PORT_OFFSET", m_offsetBefore.c_str(), 1);
        else
            unsetenv("TV_NET_PORT_OFFSET");
        // The offset is remembered between calls, so it is read again once the variable is
        // restored; otherwise the last case's offset would stay in force.
        plat::net::testing::rereadPortOffset();
        plat::net::testing::setMode(plat::net::NetMode::Loopback);
    }

private:
    bool m_hadOffset = false;
    std::string m_offsetBefore;
};

TEST_P(SocketPolicyDefaultOffset, MovesTheLanPortOnlyWhereNoPeerExpectsIt)
{
    const PolicyDefaultOffsetCase& c = GetParam();
    if (c.offsetText)
        setenv("TV_NET_PORT_OFFSET", c.offsetText, 1);
    else
        unsetenv("TV_NET_PORT_OFFSET");
    // This must follow the change to the environment, or the case would run with the offset of the
    // one before.
    plat::net::testing::rereadPortOffset();
    plat::net::testing::setMode(c.mode);
    EXPECT_EQ(plat::net::systemPort(1000), c.systemPort);
    EXPECT_EQ(plat::net::policyPort(c.systemPort), 1000) << "reported back as the LAN's port";
    EXPECT_EQ(plat::net::systemPort(1024), 1024) << "ports from 1024 on never move";
}

INSTANTIATE_TEST_SUITE_P(Cases, SocketPolicyDefaultOffset, ::testing::ValuesIn(kPolicyDefaultOffsetCases),
                         [](const ::testing::TestParamInfo<PolicyDefaultOffsetCase>& info) {
                             // The name becomes part of the test's name, so each must be unique
                             // and hold only letters, digits or underscores.
                             return std::string(info.param.name);
                         });

// Run by the next test in a child process: the claim it makes is the
// parent's offset, else two processes of one test would not meet.
TEST(SocketPortOffsetChild, DISABLED_AdoptsTheParentsClaim)
{
    // The DISABLED_ prefix keeps this test out of ordinary runs, where the variable is not set and
    // the assertion below would fail.
    const char* expected = getenv("TV_SOCKET_CHILD_OFFSET");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(tvtest::claimPortOffset(), uint16_t(strtoul(expected, nullptr, 10)));
    EXPECT_EQ(plat::net::portOffset(), uint16_t(strtoul(expected, nullptr, 10)));
}

TEST(SocketPortOffset, AChildProcessAdoptsTheClaimedOffset)
{
    const uint16_t offset = tvtest::claimPortOffset();
    ASSERT_NE(offset, 0) << "no port offset was free";
    const tvtest::TempDir dir("port_offset_child");
    const pid_t child = tvtest::spawnSelf("SocketPortOffsetChild.DISABLED_AdoptsTheParentsClaim", "TV_SOCKET_CHILD_",
                                          {"TV_SOCKET_CHILD_OFFSET=" + std::to_string(offset)}, dir / "child.log");
    ASSERT_GT(child, 0) << "the child did not start";
    int status = 0;
    // WNOHANG makes each waitpid a poll. The call that returns the child's id also reaps it and
    // fills status, so a child that ended must not be waited for again.
    const bool ended = tvtest::waitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
    if (!ended) {
        // A child that overran is killed and then reaped with a blocking wait, so that it does not
        // outlive the test.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    ASSERT_TRUE(ended) << "the child did not end";
    std::stringstream log;
    log << std::ifstream(dir / "child.log").rdbuf();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << log.str();
    // Exit code 0 is not enough, since a run whose filter matches no test can also end with 0. The
    // summary line shows that the child's test really ran.
    EXPECT_NE(log.str().find("[  PASSED  ] 1 test"), std::string::npos) << log.str();
}

// Filter that refuses one destination: pass gets the object back through the context pointer,
// counts each question, including the refused one, and returns false to drop the datagram.
struct DropOneAddress {
    uint32_t dropped;
    int32_t asked = 0;
    static bool pass(void* context, uint32_t address, uint16_t, int32_t)
    {
        DropOneAddress* self = static_cast<DropOneAddress*>(context);
        ++self->asked;
        return address != self->dropped;
    }
};

TEST_F(SocketLoopback, DatagramFilterDropsWhileTheSenderSeesSuccess)
{
    PolicyListeners listeners;
    ASSERT_TRUE(listeners.open());
    Socket sender;
    ASSERT_TRUE(openBroadcaster(&sender));
    DropOneAddress filter{kPolicyAddress2};
    // The filter keeps a plain pointer to the local object, which must therefore outlive every
    // send made while it is set.
    plat::net::testing::setDatagramFilter(&DropOneAddress::pass, &filter);
    EXPECT_EQ(sender.sendTo(Addr4{plat::net::kBroadcastAddress, listeners.port}, "x", 1), 1);
    // All four policy addresses are asked about, including .4 and .5 where no listener was opened.
    EXPECT_EQ(filter.asked, 4) << "asked once per destination";
    char byte;
    Addr4 from;
    // Arrival on .3 shows that the broadcast did go out, so silence on .2 is the filter's doing.
    EXPECT_EQ(receiveWithin(&listeners.on3, &byte, 1, &from), 1);
    EXPECT_TRUE(nothingWaits(&listeners.on2));
}

// A datagram to a port where nothing is bound is refused; with delivery
// errors on, the sender's next receive fails naming the refused destination
// as the policy names it (the low port, not the moved one), once; datagrams
// still come in with their senders after it.
TEST_F(SocketLoopback, RefusedDatagramFailsTheNextReceiveNamingItsDestination)
{
    // Ports 1002 and 1003 are low ports. With an offset in force the system ports differ from
    // them, so the checks on from show which of the two is reported.
    ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free";
    Socket sender;
    ASSERT_TRUE(openDatagram(&sender, kPolicyAddress4, 1002));
    ASSERT_TRUE(sender.setNonBlocking(true));
    ASSERT_TRUE(sender.setDeliveryErrors(true));
    ASSERT_EQ(sender.sendTo(Addr4{kPolicyAddress5, 1003}, "x", 1), 1);
    char byte;
    // The odd starting value shows whether the failed receive really writes the address.
    Addr4 from{1, 1};
    EXPECT_EQ(receiveWithin(&sender, &byte, 1, &from), -1);
    EXPECT_EQ(plat::net::lastError().kind, NetError::ConnRefused);
    EXPECT_EQ(from.address, kPolicyAddress5);
    EXPECT_EQ(from.port, 1003);

    // Set again so that the zeros expected below must come from recvFrom and not from an earlier
    // call.
    from = Addr4{1, 1};
    EXPECT_EQ(sender.recvFrom(&byte, 1, &from), -1);
    EXPECT_EQ(plat::net::lastError().kind, NetError::WouldBlock) << "the refusal is told once";
    EXPECT_EQ(from.address, 0u);
    EXPECT_EQ(from.port, 0);

    Socket peer;
    ASSERT_TRUE(openDatagram(&peer, kPolicyAddress3, 0));
    ASSERT_EQ(peer.sendTo(Addr4{kPolicyAddress4, 1002}, "y", 1), 1);
    EXPECT_EQ(receiveWithin(&sender, &byte, 1, &from), 1);
    EXPECT_EQ(byte, 'y');
    EXPECT_EQ(from.address, kPolicyAddress3);
    EXPECT_EQ(from.port, peer.localPort());
}

TEST_F(SocketLoopback, EmptyNonBlockingReceiveWouldBlock)
{
    Socket socket;
    ASSERT_TRUE(openDatagram(&socket, kPolicyAddress5, 0));
    ASSERT_TRUE(socket.setNonBlocking(true));
    char byte;
    Addr4 from;
    EXPECT_EQ(socket.recvFrom(&byte, 1, &from), -1);
    EXPECT_EQ(plat::net::lastError().kind, NetError::WouldBlock);
    // A closed socket reports Invalid and not WouldBlock, so a caller that retries on WouldBlock
    // does not loop on it forever.
    socket.close();
    EXPECT_EQ(socket.recvFrom(&byte, 1, &from), -1);
    EXPECT_EQ(plat::net::lastError().kind, NetError::Invalid);
}

} // namespace
