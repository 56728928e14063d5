/*
 * Exercises the socket wrapper over loopback: address text, a connected exchange, a peer's close
 * and listens that must be refused. The connected tests share a helper that holds the listener and
 * both ends, so one thread can play client and server. Listeners ask for port 0 and the chosen
 * port is read back with localPort, which avoids clashes over a fixed number.
 */
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// A listener on an ephemeral loopback port with one accepted connection.
struct Pair {
    plat::net::Socket listener, client, server;
    // One thread is enough because the kernel completes the handshake in the listen backlog, so
    // connect can return before accept is called.
    bool open()
    {
        return listener.listen("127.0.0.1", 0, 1) && client.connect("127.0.0.1", listener.localPort()) &&
               listener.accept(&server);
    }
};

TEST(PlatformSocket, AddressTextIsDottedLowestByteFirst)
{
    struct Case {
        uint32_t address;
        const char* text;
    };
    // The first octet sits in the lowest byte: 0x0200007F has 0x7F (127) lowest and 0x02 highest,
    // which gives 127.0.0.2.
    const Case cases[] = {
        {plat::net::kAnyAddress, "0.0.0.0"},
        {plat::net::ipv4(127, 0, 0, 2), "127.0.0.2"},
        {0x0200007Fu, "127.0.0.2"},
        {plat::net::kBroadcastAddress, "255.255.255.255"},
        {plat::net::ipv4(10, 200, 3, 255), "10.200.3.255"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(plat::net::ipv4Text(c.address).text, c.text) << std::hex << c.address;
}

TEST(PlatformSocket, CarriesBytesBothWays)
{
    Pair pair;
    ASSERT_TRUE(pair.open());
    EXPECT_NE(pair.listener.localPort(), 0);
    const char text[] = "hello";
    // Six bytes are the five letters and the terminator, so the receiver can compare the buffer as
    // a string.
    ASSERT_EQ(pair.client.send(text, 6), 6);
    const plat::net::Socket* sockets[2] = {&pair.listener, &pair.server};
    bool readable[2];
    ASSERT_EQ(plat::net::waitReadable(sockets, 2, 30000, readable), plat::net::SocketWaitResult::Ready);
    // The listener's only connection was already accepted, so nothing is pending on it.
    EXPECT_FALSE(readable[0]);
    EXPECT_TRUE(readable[1]);
    char out[16] = {};
    EXPECT_EQ(pair.server.receive(out, sizeof out), 6);
    EXPECT_STREQ(out, "hello");
    EXPECT_EQ(plat::net::waitReadable(sockets, 2, 0, readable), plat::net::SocketWaitResult::Timeout);
}

TEST(PlatformSocket, PeerCloseReadsAsZeroAndSendsFailWithoutSigpipe)
{
    Pair pair;
    ASSERT_TRUE(pair.open());
    pair.client.close();
    char out[4];
    EXPECT_EQ(pair.server.receive(out, sizeof out), 0);
    // The first send may still be taken; a later one meets the reset. With
    // SIGPIPE raised the process would end here.
    std::vector<uint8_t> block(65536, 7);
    // The loop stops at the first negative result, or after 64 blocks of 64 KiB, which is 4 MiB.
    int32_t result = 0;
    for (int i = 0; i < 64 && result >= 0; ++i)
        result = pair.server.send(block.data(), int32_t(block.size()));
    EXPECT_EQ(result, -1);
}

TEST(PlatformSocket, RefusesWhatItCannotOpen)
{
    plat::net::Socket socket;
    EXPECT_FALSE(socket.listen("not an address", 0, 1));
    EXPECT_FALSE(socket.isValid());
    EXPECT_FALSE(socket.listen("127.0.0.1.5", 0, 1));
    plat::net::Socket taken;
    ASSERT_TRUE(taken.listen("127.0.0.1", 0, 1));
    EXPECT_FALSE(socket.listen("127.0.0.1", taken.localPort(), 1)) << "the port is in use";
    const plat::net::Socket* none[1] = {&socket};
    bool readable[1];
    EXPECT_EQ(plat::net::waitReadable(none, 1, 0, readable), plat::net::SocketWaitResult::Failed);
}

} // namespace
