// The bandwidth report channel against a fake sync server on loopback: the
// open request on the main connection, the categories and entry messages
// byte for byte, sends in pieces, and a channel that cannot open staying
// disabled instead of stopping the program.
#include "engine/panet/sync/detail/paSyncBandwidthChannel.h"
#include "engine/panet/sync/detail/paSyncConnection.h"
#include "engine/panet/sync/detail/paSyncMessageWriter.h"
#include "platform/net/socket.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Low byte first, so 0x1001 goes out as 01 10. The expected bytes are built by hand here,
// independently of the message writer under test.
void putU16(Bytes& out, uint16_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
// The same order over four bytes: 0x01020304 becomes 04 03 02 01.
void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}
// A two-byte length and then the characters with no terminator, so "ping" is 04 00 followed by
// four letters.
void putString(Bytes& out, const std::string& text)
{
    putU16(out, uint16_t(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}
// A whole frame as the server reads it: length, header, body.
Bytes frame(uint16_t type, uint8_t replyExpected, const Bytes& body)
{
    Bytes out;
    // The prefix leaves out its own four bytes; 9 is the header of type (2), flags and version
    // (2), reply flag (1) and body size (4). A four-byte body gives a prefix of 13 and 17 bytes in
    // all.
    putU32(out, uint32_t(9 + body.size()));
    putU16(out, type);
    putU16(out, 0x1001); // flags 1 in bits 12-15, version 1
    out.push_back(replyExpected);
    putU32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
// A reply as the server sends it: header and body, no length prefix.
Bytes reply(const Bytes& body)
{
    Bytes out;
    // The reply carries the same type number as the open request.
    putU16(out, 59);
    putU16(out, 0x1001);
    out.push_back(0);
    putU32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes addressReply(const std::string& address)
{
    Bytes body;
    // These four bytes come before the address and need not match the request's number:
    // openChannel() expects success with this fixed value.
    putU32(body, 0xDEADBEEF);
    putString(body, address);
    return reply(body);
}

// The sync client's main connection, in memory: what was sent, and a
// scripted reply read back.
class FakeMainConnection : public paSyncConnection {
public:
    bool send(const void* data, int32_t size) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        sent.insert(sent.end(), bytes, bytes + size);
        return true;
    }
    bool receive(void* buffer, int32_t size) override
    {
        // All or nothing: asking for more than is left fails and consumes nothing, so an empty
        // replyBytes behaves like a server that never answers.
        if (failReceive || size > int32_t(replyBytes.size() - readAt))
            return false;
        memcpy(buffer, replyBytes.data() + readAt, size_t(size));
        readAt += size_t(size);
        return true;
    }
    Bytes sent;
    Bytes replyBytes;
    size_t readAt = 0;
    bool failReceive = false;
};

// A fake sync server: listens on loopback and takes the channel's connection.
class FakeServer {
public:
    // Port 0 lets the system pick a free port, which port() then reports, so parallel test runs do
    // not collide.
    bool listen() { return m_listener.listen("127.0.0.1", 0, 4); }
    uint16_t port() const { return m_listener.localPort(); }
    bool accept()
    {
        // Waiting first bounds the test by the deadline; accept is reached only once a connection
        // is there to take.
        const plat::net::Socket* sockets[1] = {&m_listener};
        bool readable[1];
        return plat::net::waitReadable(sockets, 1, uint32_t(tvtest::kDeadline.count()), readable) ==
                   plat::net::SocketWaitResult::Ready &&
               m_listener.accept(&m_client);
    }
    // A zero timeout only looks, leaving the connection unaccepted, so the refusal test can ask
    // again after each case.
    bool hasPendingConnection()
    {
        const plat::net::Socket* sockets[1] = {&m_listener};
        bool readable[1];
        return plat::net::waitReadable(sockets, 1, 0, readable) == plat::net::SocketWaitResult::Ready;
    }
    // Exactly n bytes, or what came before the deadline.
    Bytes read(size_t n)
    {
        Bytes out(n);
        size_t got = 0;
        const plat::net::Socket* sockets[1] = {&m_client};
        bool readable[1];
        // TCP may hand a message over in fragments, so this loops until n bytes are in. The
        // deadline applies to each wait and starts again after every fragment.
        while (got < n) {
            if (plat::net::waitReadable(sockets, 1, uint32_t(tvtest::kDeadline.count()), readable) !=
                plat::net::SocketWaitResult::Ready)
                break;
            const int32_t r = m_client.receive(out.data() + got, int32_t(n - got));
            if (r <= 0)
                break;
            got += size_t(r);
        }
        // Trimming to what arrived makes a short read fail the caller's comparison instead of
        // being padded with zeros.
        out.resize(got);
        return out;
    }
    // Looks only at what has arrived by now, so callers first read everything they expect.
    bool nothingWaiting()
    {
        const plat::net::Socket* sockets[1] = {&m_client};
        bool readable[1];
        return plat::net::waitReadable(sockets, 1, 0, readable) == plat::net::SocketWaitResult::Timeout;
    }

private:
    plat::net::Socket m_listener;
    plat::net::Socket m_client;
};

paString name(const char* text)
{
    return paString::fromCString(text);
}

// The channel is declared last and therefore destroyed first, while the main connection it was
// opened with still exists.
class BandwidthChannel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Opens the channel with the server's loopback address in the reply.
    void openChannel()
    {
        // The reply has to be in place before open(), which sends its request and reads the answer
        // in the same call. The listener's backlog completes the TCP connect, so accepting
        // afterwards on the same thread is enough.
        main.replyBytes = addressReply("127.0.0.1:" + std::to_string(server.port()));
        ASSERT_TRUE(channel.initSocket());
        ASSERT_TRUE(channel.open("127.0.0.1", 77, &main));
        ASSERT_TRUE(channel.isOpen());
        ASSERT_TRUE(server.accept());
    }

    FakeServer server;
    FakeMainConnection main;
    paSyncBandwidthChannel channel;
};

TEST_F(BandwidthChannel, OpenRequestByteForByte)
{
    openChannel();
    // 17 is 4 bytes of length, 9 of header and 4 of body, which puts the request number at offset
    // 13.
    ASSERT_EQ(main.sent.size(), 17u);
    const uint32_t number = uint32_t(main.sent[13]) | uint32_t(main.sent[14]) << 8 | uint32_t(main.sent[15]) << 16 |
                            uint32_t(main.sent[16]) << 24;
    Bytes body;
    putU32(body, number);
    EXPECT_EQ(main.sent, frame(59, 1, body));
    // The number came from the counter all sync requests share.
    EXPECT_EQ(nextSyncRequestNumber(), number + 1);
    // Any byte left behind would be taken for the start of the next reply on the shared main
    // connection.
    EXPECT_EQ(main.readAt, main.replyBytes.size());
    // Both locks were let go.
    ASSERT_TRUE(main.sendLock.tryEnter());
    ASSERT_TRUE(main.receiveLock.tryEnter());
    main.receiveLock.leave();
    main.sendLock.leave();
}

TEST_F(BandwidthChannel, CategoriesAndEntriesByteForByte)
{
    openChannel();
    const paBandwidthCategory records[] = {{name("Packets"), 3, true}, {name("Voice"), 7, false}};
    channel.publishCategories(records, 2);
    // The body is a count, then for each category its id, its name and one flag byte.
    Bytes categories{2};
    categories.push_back(3);
    putString(categories, "Packets");
    categories.push_back(1);
    categories.push_back(7);
    putString(categories, "Voice");
    categories.push_back(0);
    const Bytes expectedCategories = frame(60, 0, categories);
    EXPECT_EQ(server.read(expectedCategories.size()), expectedCategories);

    // The entry carries the id published for the name, here 7, and not the name itself. The first
    // argument follows the id as four bytes, then come the text and the value.
    channel.reportEntry(0, name("Voice"), "ping", 0x01020304);
    Bytes entry{7};
    putU32(entry, 0);
    putString(entry, "ping");
    putU32(entry, 0x01020304);
    const Bytes expectedEntry = frame(61, 0, entry);
    EXPECT_EQ(server.read(expectedEntry.size()), expectedEntry);
    EXPECT_TRUE(server.nothingWaiting());
}

TEST_F(BandwidthChannel, RepublishedNameTakesTheNewIdAndUnknownNamesSendNothing)
{
    openChannel();
    // Voice is published as 7 and then as 9; the later id must win in the lookup and in the entry
    // sent below.
    const paBandwidthCategory first[] = {{name("Voice"), 7, true}};
    const paBandwidthCategory again[] = {{name("Voice"), 9, true}, {name("Chat"), 2, false}};
    channel.publishCategories(first, 1);
    channel.publishCategories(again, 2);
    uint8_t id = 0;
    ASSERT_TRUE(channel.findCategoryId(name("Voice"), &id));
    EXPECT_EQ(id, 9);
    EXPECT_FALSE(channel.findCategoryId(name("Never"), &id));

    // Collects all three expected frames for one comparison, so a frame sent for the unknown name
    // would show up between them.
    Bytes expected;
    {
        Bytes body{1, 7};
        putString(body, "Voice");
        body.push_back(1);
        const Bytes f = frame(60, 0, body);
        expected.insert(expected.end(), f.begin(), f.end());
    }
    {
        Bytes body{2, 9};
        putString(body, "Voice");
        body.push_back(1);
        body.push_back(2);
        putString(body, "Chat");
        body.push_back(0);
        const Bytes f = frame(60, 0, body);
        expected.insert(expected.end(), f.begin(), f.end());
    }
    channel.reportEntry(5, name("Never"), "lost", 6); // never published: nothing goes
    channel.reportEntry(0, name("Voice"), "", 12);
    Bytes entry{9};
    putU32(entry, 0);
    // Empty text still takes up its two length bytes, 00 00.
    putString(entry, "");
    putU32(entry, 12);
    const Bytes f = frame(61, 0, entry);
    expected.insert(expected.end(), f.begin(), f.end());
    EXPECT_EQ(server.read(expected.size()), expected);
    EXPECT_TRUE(server.nothingWaiting());
}

TEST_F(BandwidthChannel, LongMessagesArriveWhole)
{
    openChannel();
    std::vector<paBandwidthCategory> records;
    Bytes body{40};
    for (int i = 0; i < 40; ++i) {
        // Names are 40 or 41 characters long, so a record takes 44 or 45 bytes and the body comes
        // to 1 + 10 * 44 + 30 * 45 = 1791.
        const std::string text = "category-" + std::to_string(i) + std::string(30, char('a' + i % 26));
        records.push_back({name(text.c_str()), uint8_t(i), i % 2 == 0});
        body.push_back(uint8_t(i));
        putString(body, text);
        body.push_back(i % 2 == 0);
    }
    // With its 13 bytes in front the frame is 1804 bytes, which needs four pieces: three of 512
    // and one of 268.
    ASSERT_GT(body.size(), 3u * 512);
    channel.publishCategories(records.data(), int32_t(records.size()));
    const Bytes expected = frame(60, 0, body);
    EXPECT_EQ(server.read(expected.size()), expected);
}

TEST(BandwidthChannelPieces, SendsInPiecesOfAtMost512Bytes)
{
    struct Recorder {
        std::vector<int32_t> pieces;
        Bytes bytes;
        int32_t failAt = -1;
    };
    // The callback captures nothing; its state comes in through the context pointer.
    auto record = [](void* context, const void* data, int32_t size) -> int32_t {
        auto* r = static_cast<Recorder*>(context);
        // failAt counts the pieces already taken, so 1 lets the first through and fails the
        // second, while -1 never matches.
        if (int32_t(r->pieces.size()) == r->failAt)
            return -1;
        r->pieces.push_back(size);
        r->bytes.insert(r->bytes.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        return size;
    };
    Bytes data(1300);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7);
    Recorder whole;
    EXPECT_TRUE(syncSendInPieces(data.data(), int32_t(data.size()), record, &whole));
    // 1300 splits into 512 + 512 + 276.
    EXPECT_EQ(whole.pieces, (std::vector<int32_t>{512, 512, 276}));
    EXPECT_EQ(whole.bytes, data);
    // A failed piece drops the rest of the message.
    Recorder broken;
    broken.failAt = 1;
    EXPECT_FALSE(syncSendInPieces(data.data(), int32_t(data.size()), record, &broken));
    EXPECT_EQ(broken.pieces, (std::vector<int32_t>{512}));
    Recorder empty;
    // Nothing to send counts as success, and the callback is never called.
    EXPECT_TRUE(syncSendInPieces(data.data(), 0, record, &empty));
    EXPECT_TRUE(empty.pieces.empty());
}

TEST(BandwidthChannelPieces, EmptyMessageIsLengthAndHeader)
{
    // With no body the frame is still 13 bytes: a prefix of 9 and a body size of 0.
    paSyncMessageWriter writer(35, 1, false);
    Bytes bytes(size_t(writer.getFrameSize()));
    writer.copyFrame(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(bytes, frame(35, 0, {}));
    // Text over 65535 bytes keeps its first 65535.
    paSyncMessageWriter big(60, 1, false);
    const std::string text(70000, 'x');
    big.writeString(text.c_str());
    // The length must be clamped along with the text: merely truncating 70000 to 16 bits would
    // announce 4464 characters.
    EXPECT_EQ(big.getBodySize(), 2 + 65535);
    Bytes b(size_t(big.getFrameSize()));
    big.copyFrame(b.data(), int32_t(b.size()));
    // Offset 13 is where the body begins, after 4 bytes of prefix and 9 of header, so these two
    // bytes are the string's length.
    EXPECT_EQ(b[13], 0xFF);
    EXPECT_EQ(b[14], 0xFF);
}

// Replies the channel must not connect through: each leaves it disabled,
// logged, and the program running.
TEST_F(BandwidthChannel, RefusesRepliesItCannotTrust)
{
    // Using the live server's port means that a channel which ignored the host in the reply and
    // connected to the sync host would be caught as a pending connection.
    const std::string port = std::to_string(server.port());
    struct Case {
        std::string why;
        Bytes reply;
    };
    Bytes shortBody;
    putU32(shortBody, 1);
    Bytes cutString;
    putU32(cutString, 1);
    // Announces 40 characters but supplies one.
    putU16(cutString, 40);
    cutString.push_back('1');
    const Case cases[] = {
        {"another host", addressReply("10.1.2.3:" + port)},
        {"another loopback host", addressReply("127.0.0.2:" + port)},
        {"no port", addressReply("127.0.0.1")},
        {"port 0", addressReply("127.0.0.1:0")},
        {"port beyond 16 bits", addressReply("127.0.0.1:99999")},
        {"no string", reply(shortBody)},
        {"string cut short", reply(cutString)},
        {"no reply at all", {}},
    };
    for (const Case& c : cases) {
        // Each case gets a new connection and channel, so a refusal cannot carry over into the
        // next one.
        FakeMainConnection connection;
        connection.replyBytes = c.reply;
        paSyncBandwidthChannel refused;
        ASSERT_TRUE(refused.initSocket());
        EXPECT_FALSE(refused.open("127.0.0.1", 0, &connection)) << c.why;
        EXPECT_FALSE(refused.isOpen()) << c.why;
        const paBandwidthCategory records[] = {{name("Voice"), 1, true}};
        // Both calls must be harmless on a channel that never opened.
        refused.publishCategories(records, 1);
        refused.reportEntry(0, name("Voice"), "x", 1);
        EXPECT_FALSE(server.hasPendingConnection()) << c.why;
    }
    FakeMainConnection connection;
    paSyncBandwidthChannel noHost;
    EXPECT_FALSE(noHost.open("", 0, &connection));
    EXPECT_FALSE(noHost.open("127.0.0.1", 0, nullptr));
    // Without a host or a connection open() gives up before it writes anything, so no unanswered
    // request is left on the main connection.
    EXPECT_TRUE(connection.sent.empty());
}

TEST(BandwidthChannelReply, ReadsTheEndpointOnTheSyncHostOnly)
{
    constexpr uint32_t kHost = 0x0100007F; // 127.0.0.1, lowest byte first
    // declared overrides the length prefix: 9 for the five characters of ":7001" claims four bytes
    // that are not there. The default of -1 writes the real length.
    auto body = [](const std::string& text, int declared = -1) {
        Bytes out;
        putU32(out, 5);
        putU16(out, uint16_t(declared < 0 ? int(text.size()) : declared));
        out.insert(out.end(), text.begin(), text.end());
        return out;
    };
    struct Case {
        const char* why;
        Bytes body;
        bool cut;
        bool accepted;
        uint16_t port;
    };
    // An empty or unparsable host stands for the sync host, while a valid address has to equal it.
    // cut tells the reader that its buffer truncated the body, which makes an overlong length
    // acceptable. In the long host case 58 spaces and ":70019" make 64 characters, so the 63 that
    // are read end in ":7001".
    const Case cases[] = {
        {"the sync host", body("127.0.0.1:7001"), false, true, 7001},
        {"an empty host", body(":7001"), false, true, 7001},
        {"a host that is no address", body("server:7001"), false, true, 7001},
        {"the highest port", body("127.0.0.1:65535"), false, true, 65535},
        {"another host", body("10.0.0.1:7001"), false, false, 0},
        {"no colon", body("127.0.0.1"), false, false, 0},
        {"no digits after the colon", body("127.0.0.1:x"), false, false, 0},
        {"port 65536", body("127.0.0.1:65536"), false, false, 0},
        {"a string running past the body", body(":7001", 9), false, false, 0},
        {"the same, where the body was cut by the buffer", body(":7001", 9), true, true, 7001},
        // Only 63 characters are read: the port's last digits fall outside.
        {"a long host", body(std::string(58, ' ') + ":70019"), false, true, 7001},
        {"no string at all", Bytes{1, 2, 3, 4, 5}, false, false, 0},
    };
    for (const Case& c : cases) {
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_EQ(paSyncBandwidthChannel::readEndpoint(c.body.data(), int32_t(c.body.size()), c.cut, kHost, &address,
                                                       &port),
                  c.accepted)
            << c.why;
        // The outputs are checked only on success; after a refusal callers must not rely on them.
        if (c.accepted) {
            EXPECT_EQ(address, kHost) << c.why;
            EXPECT_EQ(port, c.port) << c.why;
        }
    }
    uint32_t address = 0;
    uint16_t port = 0;
    const Bytes good = body(":7001");
    // The endpoint itself is good, but with a sync host address of 0 there is nothing to match it
    // against, so it is refused.
    EXPECT_FALSE(paSyncBandwidthChannel::readEndpoint(good.data(), int32_t(good.size()), false, 0, &address, &port))
        << "no sync host";
}

TEST_F(BandwidthChannel, EmptyHostInTheReplyMeansTheSyncHost)
{
    main.replyBytes = addressReply(":" + std::to_string(server.port()));
    // open() is called here without initSocket() before it, so that call is optional.
    ASSERT_TRUE(channel.open("127.0.0.1", 0, &main));
    ASSERT_TRUE(server.accept());
}

TEST_F(BandwidthChannel, ALongReplyIsReadWholeAndItsAddressCut)
{
    // 63 characters of address are kept: the port comes first, so it survives.
    Bytes body;
    putU32(body, 0);
    // The 400 spaces push the reply well past 256 bytes while the port stays within the first few
    // characters.
    putString(body, ":" + std::to_string(server.port()) + std::string(400, ' '));
    main.replyBytes = reply(body);
    ASSERT_TRUE(channel.open("127.0.0.1", 0, &main));
    // The whole reply was taken off the main connection, beyond 256 bytes too.
    EXPECT_EQ(main.readAt, main.replyBytes.size());
    ASSERT_TRUE(server.accept());
}

TEST_F(BandwidthChannel, ConnectFailureDisablesTheChannel)
{
    // Listening and closing again yields a port that was free a moment ago and has no listener, so
    // the connect is refused.
    plat::net::Socket closed;
    ASSERT_TRUE(closed.listen("127.0.0.1", 0, 1));
    const uint16_t deadPort = closed.localPort();
    closed.close();
    main.replyBytes = addressReply("127.0.0.1:" + std::to_string(deadPort));
    EXPECT_FALSE(channel.open("127.0.0.1", 0, &main));
    EXPECT_FALSE(channel.isOpen());
    const paBandwidthCategory records[] = {{name("Voice"), 1, true}};
    channel.publishCategories(records, 1);
    channel.reportEntry(0, name("Voice"), "x", 1);
    // Closing a channel that never opened is allowed and leaves it closed.
    channel.close();
    EXPECT_FALSE(channel.isOpen());
}

TEST_F(BandwidthChannel, ConcurrentEntriesArriveWholeAndInOrderPerThread)
{
    openChannel();
    const paBandwidthCategory records[] = {{name("A"), 1, true}, {name("B"), 2, true}, {name("C"), 3, true},
                                           {name("D"), 4, true}};
    channel.publishCategories(records, 4);
    Bytes categories{4};
    for (int i = 0; i < 4; ++i) {
        categories.push_back(uint8_t(i + 1));
        putString(categories, std::string(1, char('A' + i)));
        categories.push_back(1);
    }
    // Taking the categories off first leaves the stream starting exactly at an entry, which the
    // fixed stride below depends on.
    ASSERT_EQ(server.read(frame(60, 0, categories).size()), frame(60, 0, categories));

    constexpr int kThreads = 4;
    constexpr int kEach = 200;
    const std::string text(300, 't'); // each entry spans a piece boundary sometimes
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread reports under its own name, so thread t shows up in the stream as id t +
            // 1.
            const paString category = name(std::string(1, char('A' + t)).c_str());
            for (int i = 0; i < kEach; ++i)
                channel.reportEntry(0, category, text.c_str(), uint32_t(i));
        });
    // Read while they write, so that no sender blocks on a full socket.
    const size_t entryBytes = frame(61, 0, Bytes(1 + 4 + 2 + text.size() + 4)).size();
    const Bytes all = server.read(entryBytes * kThreads * kEach);
    // Joined before the size assertion, because a failing ASSERT returns at once and destroying a
    // thread that is still joinable terminates the program.
    for (std::thread& thread : threads)
        thread.join();
    ASSERT_EQ(all.size(), entryBytes * kThreads * kEach);
    // The value expected next from each thread. Threads may interleave in any order, but the
    // values of one thread must count up without gaps.
    int next[kThreads] = {};
    for (size_t at = 0; at < all.size(); at += entryBytes) {
        const uint8_t thisId = all[at + 13];
        // The id indexes next below, so it is range checked first; a frame torn by another sender
        // would usually fail here or in the comparison.
        ASSERT_GE(thisId, 1);
        ASSERT_LE(thisId, kThreads);
        Bytes body{thisId};
        putU32(body, 0);
        putString(body, text);
        putU32(body, uint32_t(next[thisId - 1]++));
        ASSERT_EQ(Bytes(all.begin() + long(at), all.begin() + long(at + entryBytes)), frame(61, 0, body)) << at;
    }
    for (int count : next)
        EXPECT_EQ(count, kEach);
}

} // namespace
