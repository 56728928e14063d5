/*
 * Runs the engine socket against real loopback sockets, covering datagrams, broadcast, streams,
 * moves and failures. Log and assert callbacks write into one global record, which the fixture
 * clears before each test and a test may clear again midway to isolate a step. The assert callback
 * returns, so a call that breaks a precondition carries on, and the tests check both the report
 * and the final result. Ports are mostly left to the system and read back afterwards, and waits go
 * through poll with a time limit.
 */
#include "engine/panet/socket/PANetSocket.h"

#include "platform/net/loopback_policy.h"
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using plat::net::ipv4;

// Distinct loopback addresses let two sockets share a port number and let a receiver tell which
// socket sent a datagram.
constexpr uint32_t kSocketAddress2 = ipv4(127, 0, 0, 2);
constexpr uint32_t kSocketAddress3 = ipv4(127, 0, 0, 3);
constexpr uint32_t kSocketAddress4 = ipv4(127, 0, 0, 4);

// What the callbacks were told, for the socket tests of this file.
struct SocketReports {
    std::vector<std::string> logs;
    std::vector<std::string> asserts;
    // Matches a part of a line, since messages also carry error codes and ports that differ
    // between runs.
    bool logged(const char* part) const
    {
        for (const std::string& line : logs)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }
};
// Global because the callbacks are plain function pointers with no argument for a context. Sockets
// under watch all report here, so a test watches just those whose messages it checks.
SocketReports g_socketReports;

void recordSocketLog(const char*, int, const char* format, ...)
{
    char text[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 511 characters and stay terminated.
    vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    g_socketReports.logs.push_back(text);
}

void recordSocketAssert(const char*, int, int64_t, const char* expression) { g_socketReports.asserts.push_back(expression); }

class SocketTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::net::testing::setMode(plat::net::NetMode::Loopback);
        g_socketReports = SocketReports{};
    }
    static void watch(PANetSocket* socket)
    {
        socket->setLogCallback(&recordSocketLog);
        socket->setAssertCallback(&recordSocketAssert);
    }
    // Waits (bounded) until the datagram socket has something to read.
    static bool readableWithin(const PANetSocket& socket)
    {
        pollfd entry{socket.handle(), POLLIN, 0};
        // The limit is 30 seconds. Poll also answers 1 for an error or a hang-up, so true means
        // that a receive will not wait, not that data has come; the reset test relies on this.
        return poll(&entry, 1, 30000) == 1;
    }
};

TEST_F(SocketTest, PeerToPeerModeIsRefusedWithoutASocket)
{
    PANetSocket socket;
    watch(&socket);
    // The fourth argument asks for the peer-to-peer mode. The refusal has to leave the object
    // without a handle.
    EXPECT_FALSE(socket.Initialise(false, kSocketAddress2, 0, true, false));
    EXPECT_FALSE(socket.IsValid());
    EXPECT_TRUE(g_socketReports.logged("UDPP2P is only valid for PS3"));
}

TEST_F(SocketTest, EphemeralPortIsReportedInHostOrder)
{
    PANetSocket socket;
    ASSERT_TRUE(socket.Initialise(false, kSocketAddress2, 0, false, false));
    PANetSocketAddress bound;
    ASSERT_TRUE(socket.GetLocalAddress(&bound));
    sockaddr_in system;
    socklen_t size = sizeof system;
    ASSERT_EQ(getsockname(socket.handle(), reinterpret_cast<sockaddr*>(&system), &size), 0);
    EXPECT_NE(bound.port, 0);
    // The system reports its port in network order, so it is swapped first and then mapped through
    // the port policy, the numbering GetLocalAddress answers in.
    EXPECT_EQ(bound.port, plat::net::policyPort(ntohs(system.sin_port)));
    EXPECT_EQ(bound.address, kSocketAddress2);
    EXPECT_EQ(bound.family, PANetSocketAddress::kFamilyIPv4);
}

TEST_F(SocketTest, OversizeSendIsReportedAndStillAttempted)
{
    PANetSocket sender, receiver;
    watch(&sender);
    ASSERT_TRUE(receiver.Initialise(false, kSocketAddress3, 0, false, false));
    ASSERT_TRUE(sender.Initialise(false, kSocketAddress2, 0, false, false));
    PANetSocketAddress destination;
    ASSERT_TRUE(receiver.GetLocalAddress(&destination));
    // One byte over the 1264-byte limit, the smallest size that triggers the report.
    std::vector<uint8_t> data(1265, 0x5A);
    EXPECT_EQ(sender.SendTo(&destination, data.data(), 1265), 1265);
    ASSERT_EQ(g_socketReports.asserts.size(), 1u);
    EXPECT_EQ(g_socketReports.asserts[0], "m_isStreamSocket || dataSize <= GetMaxPacketSize()");
    EXPECT_TRUE(g_socketReports.logged("1265 bytes, sending more than 1264 bytes(GetMaxPacketSize())"));
    EXPECT_EQ(sender.sentCount, 1u);
    EXPECT_EQ(sender.sentBytes, 1265u);
    ASSERT_TRUE(readableWithin(receiver));
    // Roomier than the datagram on purpose: a buffer of 1264 bytes would cut it and hide whether
    // the whole send arrived.
    std::vector<uint8_t> got(2000);
    PANetSocketAddress from;
    uint32_t size = 0;
    ASSERT_TRUE(receiver.ReceiveFrom(got.data(), uint32_t(got.size()), &from, &size));
    EXPECT_EQ(size, 1265u) << "the send went out whole";
    EXPECT_EQ(receiver.receivedCount, 1u);
    EXPECT_EQ(receiver.receivedBytes, 1265u);
    PANetSocketAddress senderAddress;
    ASSERT_TRUE(sender.GetLocalAddress(&senderAddress));
    EXPECT_TRUE(from == senderAddress);
}

TEST_F(SocketTest, EmptyNonBlockingReceiveIsTrueWithSizeZero)
{
    PANetSocket socket;
    ASSERT_TRUE(socket.Initialise(false, kSocketAddress2, 0, false, false));
    uint8_t buffer[16];
    PANetSocketAddress from;
    // A value no receive here could produce, so the zero below proves that the size was written.
    uint32_t size = 99;
    EXPECT_TRUE(socket.ReceiveFrom(buffer, sizeof buffer, &from, &size));
    EXPECT_EQ(size, 0u);
    // The query is static and takes no socket, so it has to follow the receive directly, before
    // another call can change the error state.
    EXPECT_TRUE(PANetSocket::IsWouldBlock());
    EXPECT_EQ(socket.receivedCount, 0u);
}

TEST_F(SocketTest, ReceiveFromAResetConnectionIsFalse)
{
    plat::net::Socket listener, accepted;
    ASSERT_TRUE(listener.listen("127.0.0.2", 0, 1));
    PANetSocket client;
    ASSERT_TRUE(client.Initialise(false, kSocketAddress3, 0, false, true));
    const PANetSocketAddress server = PANetSocketAddress::make(kSocketAddress2, listener.localPort());
    ASSERT_TRUE(client.Connect(&server));
    ASSERT_TRUE(listener.accept(&accepted));
    // Closing with a zero linger time resets the connection.
    const linger abort{1, 0};
    // The option has to be set before the close. An ordinary close would end the stream in order,
    // and the client would see end of data, not an error.
    ASSERT_EQ(setsockopt(accepted.handle(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
    accepted.close();
    ASSERT_TRUE(readableWithin(client));
    uint8_t buffer[16];
    PANetSocketAddress from;
    uint32_t size = 99;
    EXPECT_FALSE(client.ReceiveFrom(buffer, sizeof buffer, &from, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_FALSE(PANetSocket::IsWouldBlock());
}

TEST_F(SocketTest, BroadcastReachesDatagramSocketsOnTwoAddresses)
{
    PANetSocket on2, on3, finder;
    ASSERT_TRUE(on2.Initialise(false, kSocketAddress2, 0, false, false));
    PANetSocketAddress port;
    ASSERT_TRUE(on2.GetLocalAddress(&port));
    // One broadcast goes to one port, so both listeners need the same number. The first takes
    // whatever the system offers, and the second asks for it on another address.
    ASSERT_TRUE(on3.Initialise(false, kSocketAddress3, port.port, false, false)) << "the port .2 got is free on .3";
    // The first argument grants broadcast permission; the quiet socket below passes false and is
    // refused the same send.
    ASSERT_TRUE(finder.Initialise(true, kSocketAddress4, 0, false, false));
    const PANetSocketAddress everyone = PANetSocketAddress::make(plat::net::kBroadcastAddress, port.port);
    ASSERT_EQ(finder.SendTo(&everyone, "find", 4), 4);
    EXPECT_EQ(finder.sentCount, 1u) << "one send, however many copies";
    for (PANetSocket* listener : {&on2, &on3}) {
        ASSERT_TRUE(readableWithin(*listener));
        // Zeroed and longer than the 4 bytes expected, so the text is terminated for the string
        // comparison.
        char text[8] = {};
        PANetSocketAddress from;
        uint32_t size = 0;
        ASSERT_TRUE(listener->ReceiveFrom(text, sizeof text, &from, &size));
        EXPECT_EQ(size, 4u);
        EXPECT_STREQ(text, "find");
        EXPECT_EQ(from.address, kSocketAddress4);
    }
    PANetSocket quiet;
    watch(&quiet);
    ASSERT_TRUE(quiet.Initialise(false, kSocketAddress4, 0, false, false));
    EXPECT_LT(quiet.SendTo(&everyone, "find", 4), 0) << "no broadcast permission";
    EXPECT_TRUE(g_socketReports.logged("PANetSocket::SendTo 255.255.255.255"));
}

TEST_F(SocketTest, TakeOverMovesTheSocketAndClearsTheOld)
{
    PANetSocket first, peer;
    ASSERT_TRUE(first.Initialise(false, kSocketAddress2, 0, false, false));
    ASSERT_TRUE(peer.Initialise(false, kSocketAddress3, 0, false, false));
    PANetSocketAddress destination;
    ASSERT_TRUE(peer.GetLocalAddress(&destination));
    ASSERT_EQ(first.SendTo(&destination, "abc", 3), 3);
    // Read before the move, because the source gives up its handle and its counters.
    const int handle = first.handle();
    PANetSocket second(std::move(first));
    EXPECT_FALSE(first.IsValid());
    EXPECT_EQ(first.sentCount, 0u);
    EXPECT_EQ(first.sentBytes, 0u);
    EXPECT_EQ(second.handle(), handle);
    EXPECT_EQ(second.sentCount, 1u);
    EXPECT_EQ(second.sentBytes, 3u);
    EXPECT_EQ(second.SendTo(&destination, "de", 2), 2) << "the new owner sends on the socket";
    PANetSocket third;
    // Assignment moves ownership as construction does: the handle is the same one throughout, and
    // just one object holds it at a time.
    third = std::move(second);
    EXPECT_EQ(third.handle(), handle);
    EXPECT_FALSE(second.IsValid());
}

TEST_F(SocketTest, FinaliseOfAnInvalidSocketOnlyLogs)
{
    PANetSocket socket;
    watch(&socket);
    socket.Finalise();
    EXPECT_FALSE(socket.IsValid());
    EXPECT_TRUE(g_socketReports.asserts.empty());
    // Exactly one line: with no socket open, finalising logs its entry and reports no failed
    // close.
    ASSERT_EQ(g_socketReports.logs.size(), 1u);
    EXPECT_EQ(g_socketReports.logs[0], "PANetSocket::Finalise()");
}

TEST_F(SocketTest, FailuresAreReportedNotFatal)
{
    PANetSocket holder, socket;
    watch(&socket);
    ASSERT_TRUE(holder.Initialise(false, kSocketAddress2, 0, false, false));
    PANetSocketAddress taken;
    ASSERT_TRUE(holder.GetLocalAddress(&taken));
    // The holder still has this address and port, so the bind has to fail; the socket stays
    // unopened for the calls that follow.
    EXPECT_FALSE(socket.Initialise(false, kSocketAddress2, taken.port, false, false));
    EXPECT_TRUE(g_socketReports.logged("PANetSocket::Initialise: bind failed, err = 0x"));
    EXPECT_TRUE(g_socketReports.logged("bindAddress was 127.0.0.2:"));
    EXPECT_FALSE(socket.IsValid());

    g_socketReports = SocketReports{};
    uint8_t byte = 1;
    // Breaks three preconditions in one call. The list compared below shows that each is reported,
    // in this order, before the call answers a negative value.
    EXPECT_LT(socket.SendTo(nullptr, &byte, 0), 0);
    const std::vector<std::string> expected = {"IsValid()", "inDestAddress", "dataSize > 0"};
    EXPECT_EQ(g_socketReports.asserts, expected);
    uint32_t size = 1;
    EXPECT_FALSE(socket.ReceiveFrom(&byte, 1, nullptr, &size)) << "nowhere to put the source";
    EXPECT_FALSE(socket.GetLocalAddress(nullptr));

    ASSERT_TRUE(socket.Initialise(false, kSocketAddress3, 0, false, false));
    // Cleared so that the comparison below sees only what the second initialise reports.
    g_socketReports = SocketReports{};
    EXPECT_TRUE(socket.Initialise(false, kSocketAddress4, 0, false, false)) << "a second initialise replaces the socket";
    // Initialising an open socket is reported as an assert, yet it goes through: the bound address
    // changes from .3 to .4.
    EXPECT_EQ(g_socketReports.asserts, std::vector<std::string>{"!IsValid()"});
    PANetSocketAddress bound;
    ASSERT_TRUE(socket.GetLocalAddress(&bound));
    EXPECT_EQ(bound.address, kSocketAddress4);
}

// A stream socket connected to a listener of the platform layer.
struct SocketStreamPair {
    plat::net::Socket listener, server;
    PANetSocket client;
    // The order matters: the listener must be up before its port can be read and connected to. The
    // system completes the connection before accept is called, so one thread can do both ends.
    // False means some step failed, and the pair is not usable.
    bool open()
    {
        if (!listener.listen("127.0.0.2", 0, 1) || !client.Initialise(false, kSocketAddress3, 0, false, true))
            return false;
        const PANetSocketAddress address = PANetSocketAddress::make(kSocketAddress2, listener.localPort());
        return client.Connect(&address) && listener.accept(&server);
    }
};

TEST_F(SocketTest, StreamReceivesExactlyWhatWasAskedAcrossSends)
{
    SocketStreamPair pair;
    ASSERT_TRUE(pair.open());
    EXPECT_TRUE(pair.client.isStreamSocket());
    EXPECT_TRUE(pair.client.SetNoDelay(true));
    uint8_t buffer[32] = {};
    // The size goes both ways: the bytes wanted on entry, the bytes received on return. It has to
    // be set again before each call.
    uint32_t size = 10;
    EXPECT_FALSE(pair.client.ReceiveIfReadable(buffer, sizeof buffer, &size)) << "nothing waits yet";
    ASSERT_EQ(pair.server.send("hello", 5), 5);
    ASSERT_EQ(pair.server.send("world!!", 7), 7);
    size = 10;
    // A stream has no message borders. Of the 5 + 7 bytes sent, this takes 10, all of the first
    // send and 5 of the second, and leaves the two exclamation marks.
    ASSERT_TRUE(pair.client.Receive(buffer, sizeof buffer, &size));
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 10), "helloworld");
    // Asks for more than the buffer capacity passed in. The smaller number wins, so the call ends
    // with the 2 bytes left and does not wait for 50.
    size = 50;
    ASSERT_TRUE(pair.client.Receive(buffer, 2, &size)) << "the capacity bounds the read";
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(pair.client.receivedBytes, 12u);

    ASSERT_EQ(pair.client.Send("ok", 2), 2);
    char reply[4] = {};
    ASSERT_EQ(pair.server.receive(reply, 2), 2);
    EXPECT_STREQ(reply, "ok");
    EXPECT_EQ(pair.client.sentCount, 1u);
}

TEST_F(SocketTest, StreamReadEndsWithTheMissingCountWhenThePeerCloses)
{
    SocketStreamPair pair;
    ASSERT_TRUE(pair.open());
    ASSERT_EQ(pair.server.send("abc", 3), 3);
    // The close is what ends the read below; with the connection open it would keep waiting for
    // the other 5 bytes.
    pair.server.close();
    uint8_t buffer[16];
    uint32_t size = 8;
    EXPECT_FALSE(pair.client.Receive(buffer, sizeof buffer, &size));
    // On a failed read the size holds what is still missing, 8 - 3 = 5, not what arrived. The
    // received counter still includes the 3 bytes.
    EXPECT_EQ(size, 5u) << "three of eight bytes came";
    EXPECT_EQ(pair.client.receivedBytes, 3u);
}

TEST_F(SocketTest, ReceiveIfReadableReadsWhatWaits)
{
    SocketStreamPair pair;
    ASSERT_TRUE(pair.open());
    ASSERT_EQ(pair.server.send("1234", 4), 4);
    pollfd entry{pair.client.handle(), POLLIN, 0};
    // ReceiveIfReadable does not wait for data, so the test waits first; otherwise a slow delivery
    // could make it answer false.
    ASSERT_EQ(poll(&entry, 1, 30000), 1);
    uint8_t buffer[8];
    uint32_t size = 4;
    EXPECT_TRUE(pair.client.ReceiveIfReadable(buffer, sizeof buffer, &size));
    EXPECT_EQ(size, 4u);
    PANetSocket closed;
    watch(&closed);
    EXPECT_FALSE(closed.ReceiveIfReadable(buffer, sizeof buffer, &size));
    // The first assert does not end the call: it goes on to the select, which fails on the invalid
    // handle and gives the second. Only the start of that text is compared, as an error number
    // follows.
    ASSERT_EQ(g_socketReports.asserts.size(), 2u);
    EXPECT_EQ(g_socketReports.asserts[0], "IsValid()");
    EXPECT_EQ(g_socketReports.asserts[1].rfind("ERROR: SocketSelect failed with error 0x", 0), 0u);
}

TEST_F(SocketTest, AddressRecordsCompareAddressAndPortAndFormat)
{
    PANetSocketAddress a = PANetSocketAddress::make(ipv4(10, 1, 2, 3), 1000);
    PANetSocketAddress b = a;
    b.family = 0;
    // Changing the padding as well shows that equality is decided by fields, not by comparing the
    // whole record in memory.
    b.zero[3] = 9;
    EXPECT_TRUE(a == b) << "family and padding are not compared";
    b.port = 1001;
    EXPECT_FALSE(a == b);
    EXPECT_STREQ(formatSocketAddress(a), "10.1.2.3:1000");
}

} // namespace
