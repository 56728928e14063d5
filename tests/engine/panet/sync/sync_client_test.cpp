// The sync client against
// a fake sync server on loopback (set-up, heartbeat, goodbye, allocation
// event batches, commands, memory-tracker requests, refused addresses) and
// the remote file system over the client's file connection.
#include "engine/core/files/paFileSystem.h"
#include "engine/panet/sync/CQvSyncClient.h"
#include "engine/panet/sync/paRemoteFileSystem.h"
#include "tests/engine/panet/sync/fake_sync_server.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvtest::FakeSyncServer;
using tvtest::SyncBodyReader;
using tvtest::SyncBytes;

// The server is up before the test body runs, but the client is made by connect(), so a test can
// first change what the server will answer. The client is destroyed in TearDown, while the server
// member still exists to take its goodbye.
class SyncClient : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()); }
    void TearDown() override
    {
        // Null when a test never connected or has already destroyed the client itself.
        if (client)
            CQvSyncClient::destroy(client, 0);
    }
    void connect()
    {
        client = CQvSyncClient::create("127.0.0.1", server.port(FakeSyncServer::kControl), "korvane", "sync/dir",
                                       "id7");
        // Checks just that there is an object: create also returns one when the set-up fails, so
        // tests look at isConnected() separately.
        ASSERT_NE(client, nullptr);
    }

    FakeSyncServer server;
    CQvSyncClient* client = nullptr;
};

TEST_F(SyncClient, HandshakeHeartbeatAndGoodbye)
{
    connect();
    ASSERT_TRUE(client->isConnected());
    EXPECT_EQ(client->getSessionId(), server.sessionId);
    // Polled, because the server accepts on its own threads and may set the flag after create has
    // returned.
    EXPECT_TRUE(tvtest::waitUntil([&] { return server.accepted(FakeSyncServer::kFile); }));
    // An empty host in the command address is the control connection's.
    EXPECT_TRUE(tvtest::waitUntil([&] { return server.accepted(FakeSyncServer::kCommand); }));
    EXPECT_TRUE(tvtest::waitUntil([&] { return server.accepted(FakeSyncServer::kBandwidth); }));

    std::vector<uint16_t> order;
    for (const auto& m : server.messages())
        order.push_back(m.type);
    // Exactly one of each, in this order: session, then file, command and bandwidth addresses.
    EXPECT_EQ(order, (std::vector<uint16_t>{1, 56, 55, 59}));
    const auto hello = server.messagesOfType(1).at(0);
    // Version 2 in the low 12 bits, the flag above.
    EXPECT_EQ(hello.versionWord, 0x1002);
    SyncBodyReader in{hello.body};
    const uint32_t first = in.u32();
    EXPECT_GT(first, 0u);
    EXPECT_EQ(in.string(), "korvane");
    EXPECT_EQ(in.string(), "sync/dir");
    EXPECT_EQ(in.string(), "id7");
    // Request numbers grow across the connections' requests.
    EXPECT_GT(SyncBodyReader{server.messagesOfType(56).at(0).body}.u32(), first);

    client->beat();
    // The heartbeat asks for no reply, so beat() can return before the server has read it.
    ASSERT_TRUE(server.waitForType(35));
    const auto beat = server.messagesOfType(35).at(0);
    // Nine is the header alone: with no reply expected there is no request number in the body
    // either.
    EXPECT_EQ(beat.frameLength, 9u);
    EXPECT_EQ(beat.replyExpected, 0);

    CQvSyncClient::destroy(client, -2);
    // Keeps TearDown from destroying it a second time.
    client = nullptr;
    ASSERT_TRUE(server.waitForType(2));
    const auto bye = server.messagesOfType(2).at(0);
    EXPECT_EQ(bye.versionWord, 0x1003);
    SyncBodyReader b{bye.body};
    b.u32();
    // The code given to destroy follows the request number and comes back through the cast:
    // 0xFFFFFFFE is -2.
    EXPECT_EQ(int32_t(b.u32()), -2);
}

// A server-named address on another host is never connected to, even one
// where something listens.
TEST(SyncClientTrust, RefusesAnAddressOnAnotherHost)
{
    FakeSyncServer server("127.0.0.2");
    ASSERT_TRUE(server.ok());
    // The port is known once the server is constructed, and the address must be in place before
    // create asks for it.
    server.fileAddress = "127.0.0.2:" + std::to_string(server.port(FakeSyncServer::kFile));
    CQvSyncClient* client =
        CQvSyncClient::create("127.0.0.1", server.port(FakeSyncServer::kControl), "korvane", "", "");
    EXPECT_FALSE(client->isConnected());
    EXPECT_FALSE(server.accepted(FakeSyncServer::kFile));
    // The set-up stops at the refused file address: type 55 would have been the next request.
    EXPECT_TRUE(server.messagesOfType(55).empty());
    // An unconnected client answers nothing and sends nothing.
    EXPECT_EQ(client->openFile("a", 3, 1), 0u);
    client->beat();
    EXPECT_TRUE(server.messagesOfType(35).empty());
    CQvSyncClient::destroy(client, 0);
    EXPECT_TRUE(server.messagesOfType(2).empty());
}

TEST_F(SyncClient, SessionIdZeroLeavesItUnconnected)
{
    server.sessionId = 0;
    connect();
    EXPECT_FALSE(client->isConnected());
    // Session id 0 ends the set-up after the first answer, so no address is asked for.
    EXPECT_TRUE(server.messagesOfType(56).empty());
}

// Gives the fields distinct values, so that two swapped on the wire would show. The stack entries
// are absolute addresses above the module base, while the message is expected to carry them as
// offsets from it.
paAllocationEvent allocation(uint32_t sequence, uint64_t base)
{
    paAllocationEvent e;
    e.kind = paAllocationEvent::kAllocation;
    e.frame = 9;
    e.heapName = "lua";
    e.sequence = sequence;
    e.address = 0x7F0000001000ull + sequence;
    e.size = 48;
    e.checkpoint = 0xC003; // two high bits are not the checkpoint's
    e.blockClass = paAllocationEvent::kPage;
    e.line = 77;
    e.file = "a.cpp";
    e.tag = nullptr;
    e.stackDepth = 2;
    e.stack[0] = base + 0x10;
    e.stack[1] = base + 0x2000;
    return e;
}

// Steps over the request number and the final flag to reach the count.
uint32_t eventCount(const FakeSyncServer::Message& m)
{
    SyncBodyReader in{m.body};
    in.u32();
    in.u8();
    return in.u32();
}

TEST_F(SyncClient, AllocationEventsGoInBatches)
{
    connect();
    ASSERT_TRUE(client->isConnected());
    const uint64_t base = 0x555500000000ull;
    // Must come before the flushes, since the stack offsets are worked out from this base.
    client->setModuleBase(base);
    std::vector<paAllocationEvent> events;
    for (uint32_t i = 0; i < 5; ++i)
        events.push_back(allocation(i, base));
    paAllocationEvent freed;
    freed.kind = paAllocationEvent::kFree;
    freed.frame = 10;
    freed.address = 0x1234;
    freed.checkpoint = 3;
    // The freed block is the sixth event, at index 5; the last flush below starts at index 4 and
    // so sends one allocation and this.
    events.push_back(freed);

    std::vector<uint8_t> scratch(256 * 1024);
    client->flushEvents(1, events.data(), scratch.data(), int32_t(scratch.size()), false);
    client->flushEvents(5, events.data(), scratch.data(), int32_t(scratch.size()), false);
    // Without scratch: one message per event.
    client->flushEvents(2, events.data() + 4, nullptr, 0, false);
    ASSERT_TRUE(server.waitForType(41, 5));
    const auto batches = server.messagesOfType(41);
    std::vector<uint32_t> counts;
    for (const auto& m : batches)
        counts.push_back(eventCount(m));
    // The first flush gives the 1, the five events go as 2 and 3, and the two without scratch as 1
    // and 1.
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 2, 3, 1, 1}));

    // Reads the single event of the first flush field by field in wire order; the last check shows
    // that nothing follows the stack.
    SyncBodyReader a{batches[0].body};
    a.u32();
    EXPECT_EQ(a.u8(), 0); // not final
    a.u32();
    EXPECT_EQ(a.u8(), 0);
    EXPECT_EQ(a.u32(), 9u);
    EXPECT_EQ(a.string(), "lua");
    EXPECT_EQ(a.u32(), 0u);
    EXPECT_EQ(a.u64(), 0x7F0000001000ull);
    EXPECT_EQ(a.u32(), 48u);
    // 0xC003 without its two high bits is 3.
    EXPECT_EQ(a.u16(), 3);
    EXPECT_EQ(a.u8(), 1);
    EXPECT_EQ(a.u16(), 77);
    EXPECT_EQ(a.string(), "a.cpp");
    // The null tag arrives as an empty string.
    EXPECT_EQ(a.string(), "");
    EXPECT_EQ(a.u16(), 2);
    // The 64-bit stack addresses are sent as 32-bit offsets: base + 0x10 becomes 0x10.
    EXPECT_EQ(a.u32(), 0x10u);
    EXPECT_EQ(a.u32(), 0x2000u);
    EXPECT_EQ(a.at, batches[0].body.size());

    // A freed block has a shorter form, with no heap name, size or file.
    SyncBodyReader f{batches[4].body};
    f.u32();
    f.u8();
    f.u32();
    EXPECT_EQ(f.u8(), 1);
    EXPECT_EQ(f.u32(), 10u);
    EXPECT_EQ(f.u64(), 0x1234u);
    EXPECT_EQ(f.u16(), 3);
    EXPECT_EQ(f.u16(), 0);
    EXPECT_EQ(f.at, batches[4].body.size());
}

TEST_F(SyncClient, CommandsQueueInArrivalOrder)
{
    connect();
    ASSERT_TRUE(client->isConnected());
    ASSERT_TRUE(server.sendCommandText(300, 2, "first", true, false));
    ASSERT_TRUE(server.sendCommandText(301, 1, "second", true, true)); // version 1 carries no flags
    ASSERT_TRUE(server.sendCommandText(302, 2, "third", false, true));
    std::vector<paSyncCommand> got;
    // The three frames may arrive over several pumps, so each round takes whatever is queued and
    // adds it to got, which lives outside the wait.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        client->pumpCommands();
        paSyncCommand c;
        while (client->popCommand(&c))
            got.push_back(c);
        return got.size() >= 3;
    }));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_FALSE(client->hasCommand());
    EXPECT_TRUE(got[0].text.equals("first"));
    EXPECT_EQ(got[0].type, 300u);
    EXPECT_EQ(got[0].silent, 1);
    EXPECT_EQ(got[0].secondFlag, 0);
    EXPECT_TRUE(got[1].text.equals("second"));
    // The flags were passed as true, but a version 1 frame has no place for them, so both read as
    // 0.
    EXPECT_EQ(got[1].silent, 0);
    EXPECT_EQ(got[1].secondFlag, 0);
    EXPECT_TRUE(got[2].text.equals("third"));
    EXPECT_EQ(got[2].silent, 0);
    EXPECT_EQ(got[2].secondFlag, 1);

    client->replyToCommand("done");
    client->sendToOtherInstances("go", true, false, true);
    ASSERT_TRUE(server.waitForType(57));
    const auto reply = server.messagesOfType(54).at(0);
    EXPECT_EQ(reply.connection, FakeSyncServer::kCommand);
    // The text is the first field: this message has no request number before it.
    EXPECT_EQ(SyncBodyReader{reply.body}.string(), "done");
    // Length 2, the text, then the three flags in the order of the arguments.
    EXPECT_EQ(server.messagesOfType(57).at(0).body, (SyncBytes{2, 0, 'g', 'o', 1, 0, 1}));
}

// A command whose length is beyond any command closes that connection and
// queues nothing; the program goes on.
TEST_F(SyncClient, OversizedCommandIsRefused)
{
    connect();
    ASSERT_TRUE(client->isConnected());
    ASSERT_TRUE(server.sendCommand(300, 2, SyncBytes(70000, 'x')));
    // The refusal happens while pumping, so the wait has to pump as well as look at the
    // connection.
    ASSERT_TRUE(tvtest::waitUntil([&] {
        client->pumpCommands();
        return !client->commandConnectionUsable();
    }));
    EXPECT_FALSE(client->hasCommand());
}

TEST_F(SyncClient, MemoryTrackerRequests)
{
    // Set before connecting, because the control thread reads these fields without a lock.
    server.statsCount = 1;
    server.statsBytes = 6145;
    server.leakText = std::string(300, 'L');
    connect();
    ASSERT_TRUE(client->isConnected());
    uint32_t count = 0;
    // The server sends the count first and the bytes second; the bytes are returned and the count
    // goes through the pointer.
    EXPECT_EQ(client->checkpointStats(1, 0xFFFF, &count), 6145u);
    EXPECT_EQ(count, 1u);
    // A report longer than the reply buffer is cut, and the connection's
    // next reply still pairs with its request.
    char text[260];
    client->leakReport("global", 1, 0xFFFF, 0x1000, 4096, text, int32_t(sizeof text));
    // Of the 300 letters, 258 fit the 260-byte buffer: two less than its size.
    EXPECT_EQ(std::string(text), std::string(258, 'L'));
    uint32_t second = 0;
    // The fake server's fixed answer is 7 and then 4242; the second number is the return value.
    EXPECT_EQ(client->tagAllocationSum("tag", "x", &second), 4242u);
    EXPECT_EQ(second, 7u);
    EXPECT_EQ(client->queryValue44(41), 42u);
    EXPECT_EQ(client->queryValue46(1), 2u);
    client->enumerateNames();
    // Two names and then the empty one that ends the walk.
    EXPECT_EQ(server.messagesOfType(51).size(), 3u);
    // Repeats the first request after all the others, to show that replies still match their
    // requests.
    EXPECT_EQ(client->checkpointStats(1, 2, &count), 6145u);
    EXPECT_TRUE(client->announceDebugger("127.0.0.1", "127.0.0.1", "dbg", 9000));
}

// Adds two stored files and a file system that works through the fixture's client. The file system
// borrows the client, so it is deleted before the base TearDown destroys it.
class RemoteFileSystem : public SyncClient {
protected:
    void SetUp() override
    {
        SyncClient::SetUp();
        server.setFile("data/a.txt", "hello remote files");
        server.setFile("data/b.txt", "b");
        connect();
        // A failure here leaves fs null, which TearDown can still delete.
        ASSERT_TRUE(client->isConnected());
        fs = new paRemoteFileSystem(client);
    }
    void TearDown() override
    {
        delete fs;
        SyncClient::TearDown();
    }
    // Gives the disposition and the byte after it from the latest open request, skipping the
    // request number and the path. It needs at least one open to have been sent.
    std::pair<uint8_t, uint8_t> lastOpen()
    {
        const auto opens = server.messagesOfType(15);
        SyncBodyReader in{opens.back().body};
        in.u32();
        in.string();
        const uint8_t disposition = in.u8();
        return {disposition, in.u8()};
    }
    paRemoteFileSystem* fs = nullptr;
};

TEST_F(RemoteFileSystem, ReadsThroughTheServer)
{
    paFile* file = fs->open("data/a.txt", 0, paFileSystem::kModeRead);
    ASSERT_NE(file, nullptr);
    // Reading uses disposition 3, which does not create the file.
    EXPECT_EQ(lastOpen(), (std::pair<uint8_t, uint8_t>{3, 1}));
    EXPECT_EQ(file->size(), 18);
    char buffer[64] = {};
    EXPECT_EQ(file->read(buffer, 5), 5u);
    EXPECT_EQ(std::string(buffer), "hello");
    EXPECT_EQ(file->tell(), 5);
    EXPECT_FALSE(file->isEOF());
    EXPECT_TRUE(file->seek(6, paFileSystem::kSeekBegin));
    // From position 6 of 18 bytes there are 12 left, although 64 are asked for.
    EXPECT_EQ(file->read(buffer, 64), 12u);
    EXPECT_EQ(std::string(buffer, 12), "remote files");
    EXPECT_TRUE(file->isEOF());
    // Position 100 is past the end, so the server refuses and the seek fails.
    EXPECT_FALSE(file->seek(100, paFileSystem::kSeekBegin));
    EXPECT_TRUE(paFile::close(file));
    EXPECT_TRUE(server.waitForType(16));
    // The server answers handle 0 for an unknown path, which must come back as null and not as a
    // file.
    EXPECT_EQ(fs->open("data/missing.txt", 0, paFileSystem::kModeRead), nullptr);
}

TEST_F(RemoteFileSystem, WritesCreateWithDispositionFour)
{
    paFile* file = fs->open("out/new.bin", 1, paFileSystem::kModeWrite);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(lastOpen(), (std::pair<uint8_t, uint8_t>{4, 3}));
    // More than one 32768-byte buffer of the message writer; the content is then compared whole on
    // the server's side.
    std::string big(40000, 'w');
    EXPECT_EQ(file->write(big.data(), uint32_t(big.size())), 40000u);
    EXPECT_TRUE(paFile::close(file));
    EXPECT_EQ(server.fileContent("out/new.bin"), big);
}

TEST_F(RemoteFileSystem, SearchesAndTimes)
{
    paFindData data;
    // Starts as a non-null value that is never followed, so the check below proves that a failed
    // findFirst clears it.
    paFindHandle* holder = reinterpret_cast<paFindHandle*>(1);
    EXPECT_FALSE(fs->findFirst("nothing/*", &data, &holder));
    EXPECT_EQ(holder, nullptr);
    ASSERT_TRUE(fs->findFirst("data/*", &data, &holder));
    ASSERT_NE(holder, nullptr);
    EXPECT_STREQ(data.name, "data/a.txt");
    // 2^32 plus the two matches: both halves of the time must arrive.
    EXPECT_EQ(data.lastWriteTime, 0x100000002ull);
    ASSERT_TRUE(fs->findNext(&data, holder));
    EXPECT_STREQ(data.name, "data/b.txt");
    EXPECT_FALSE(fs->findNext(&data, holder));
    fs->findClose(holder);
    EXPECT_TRUE(server.waitForType(25));

    // The low halves are 0 and 0xFFFFFFFF, so comparing those alone would give the opposite order.
    EXPECT_EQ(fs->compareFileTime(1ull << 32, (1ull << 32) - 1), 1);
    EXPECT_EQ(fs->compareFileTime((1ull << 32) - 1, 1ull << 32), -1);
    EXPECT_EQ(fs->compareFileTime(5, 5), 0);
}

TEST_F(RemoteFileSystem, ExistsSendsTheRootedPathUnchanged)
{
    fs->setRoot("root\\x");
    EXPECT_FALSE(fs->exists("data\\a/b.txt"));
    const auto asked = server.messagesOfType(22);
    ASSERT_EQ(asked.size(), 1u);
    SyncBodyReader in{asked[0].body};
    in.u32();
    // Root and name are joined with '/', and the backslashes in both stay as they are.
    EXPECT_EQ(in.string(), "root\\x/data\\a/b.txt");
    // With an empty root the name goes out alone, with no '/' before it, and so matches the stored
    // file.
    fs->setRoot("");
    EXPECT_TRUE(fs->exists("data/a.txt"));
}

} // namespace
