// The debugger host's transport: the greeting, the framing of requests
// (through the receive ring and over a real loopback socket), the checks on
// the peer's framing, the send buffer and the listening address.
#include "engine/luabind/debugger/ReceiveMessageBuffer.h"
#include "engine/luabind/debugger/SendMessageBuffer.h"
#include "platform/sys/clock.h"
#include "tests/engine/luabind/debugger/client.h"
#include "tests/support/lua_host.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using tvtest::DebuggerClient;
using tvtest::HostMessage;
using tvtest::request;
using tvtest::WireBytes;

constexpr int32_t kRun = 2, kAddBreakpoint = 4, kRemoveBreakpoint = 5, kExCommand = 22;

WireBytes removeBreakpoint(int32_t id) { return request(kRemoveBreakpoint, WireBytes().i32(id)); }

// A message of unknown id that fills `length` bytes of the stream: moves the
// ring's read position to where a case needs it.
WireBytes filler(int32_t length) { return request(23, WireBytes().fill(size_t(length - 8))); }

WireBytes concat(std::initializer_list<WireBytes> parts)
{
    WireBytes out;
    for (const WireBytes& part : parts)
        out.append(part);
    return out;
}

// The stream split at the given offsets, as separate reads would deliver it.
std::vector<WireBytes> splitAt(const WireBytes& stream, std::initializer_list<size_t> cuts)
{
    std::vector<WireBytes> pieces;
    size_t from = 0;
    for (size_t cut : cuts) {
        WireBytes piece;
        piece.bytes.assign(stream.bytes.begin() + long(from), stream.bytes.begin() + long(cut));
        pieces.push_back(piece);
        from = cut;
    }
    WireBytes rest;
    rest.bytes.assign(stream.bytes.begin() + long(from), stream.bytes.end());
    pieces.push_back(rest);
    return pieces;
}

struct Reply {
    int32_t id;
    std::vector<int32_t> ints;
};

struct FramingCase {
    const char* name;
    std::vector<WireBytes> pieces;
    std::vector<Reply> replies; // what the host answers, in order
    bool drops;                 // the host drops the client after the replies
    // A breakpoint that must be set afterwards: chunk name and line (empty: none).
    const char* breakpointChunk;
    int32_t breakpointLine;
};

const char kPath[] = "scripts/App/Main.lua";
const char kChunk[] = "@scripts\\app\\main.lua";

std::vector<FramingCase> framingCases()
{
    const WireBytes addMain = request(kAddBreakpoint, WireBytes().i32(7).str(kPath).i32(12));
    const WireBytes removeThree = removeBreakpoint(3);
    return {
        {"a length word alone waits for the rest", splitAt(removeThree, {4}), {{11, {3}}}, false, nullptr, 0},
        {"a message in single bytes", splitAt(removeThree, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), {{11, {3}}}, false, nullptr, 0},
        {"two messages in one read", {concat({removeBreakpoint(1), removeBreakpoint(2)})}, {{11, {1}}, {11, {2}}}, false, nullptr, 0},
        {"a message wrapping the ring's end", {filler(4088), removeThree}, {{11, {3}}}, false, nullptr, 0},
        {"a length word split by the ring's end", {filler(4094), removeThree}, {{11, {3}}}, false, nullptr, 0},
        {"a string split by the ring's end", {filler(4068), addMain}, {{10, {7, 1}}}, false, kChunk, 12},
        {"a string without its terminator",
         {request(kAddBreakpoint, WireBytes().i32(8).str(kPath, false).i32(5))}, {{10, {8, 1}}}, false, kChunk, 5},
        {"an empty string", {request(kAddBreakpoint, WireBytes().i32(9).i32(0).i32(5))}, {{10, {9, 1}}}, false, "@", 5},
        {"unknown ids are skipped by their length",
         {concat({request(23, WireBytes().i32(1).i32(2)), request(-1), request(1000, WireBytes().fill(100)), removeThree})},
         {{11, {3}}}, false, nullptr, 0},
        {"a command with bytes after it", {concat({request(kExCommand, WireBytes().str("reload").fill(40)), removeThree})},
         {{11, {3}}}, false, nullptr, 0},
        // Framing the host refuses: the client is dropped, nothing is read past it.
        {"a length below the header", {concat({WireBytes().i32(4).i32(5), removeThree})}, {}, true, nullptr, 0},
        {"a negative length", {WireBytes().i32(-8).i32(5)}, {}, true, nullptr, 0},
        {"a length above the ring", {concat({WireBytes().i32(4100).i32(5), removeThree})}, {}, true, nullptr, 0},
        {"a field missing from the payload", {concat({request(kRemoveBreakpoint), removeThree})}, {}, true, nullptr, 0},
        {"a string longer than its destination",
         {request(kAddBreakpoint, WireBytes().i32(1).str(std::string(300, 'a')).i32(3))}, {}, true, nullptr, 0},
        {"a string length past the payload", {request(kAddBreakpoint, WireBytes().i32(1).i32(1000).i32(3))}, {}, true, nullptr, 0},
        {"a negative string length", {request(kAddBreakpoint, WireBytes().i32(1).i32(-5).i32(3))}, {}, true, nullptr, 0},
        {"a string length past the ring", {request(kExCommand, WireBytes().i32(0x7fffffff))}, {}, true, nullptr, 0},
    };
}

void expectReplies(const FramingCase& c, std::vector<HostMessage> messages)
{
    ASSERT_EQ(messages.size(), c.replies.size()) << c.name;
    for (size_t i = 0; i < c.replies.size(); ++i) {
        EXPECT_EQ(messages[i].id, c.replies[i].id) << c.name;
        for (int32_t expected : c.replies[i].ints)
            EXPECT_EQ(messages[i].i32(), expected) << c.name;
    }
}

class DebuggerFixture : public tvtest::LuaHostFixture {
protected:
    void SetUp() override { createHost({}); }
    void TearDown() override
    {
        stopPolling();
        if (server) {
            server->shutdown();
            delete server;
        }
        LuaHostFixture::TearDown();
    }

    void startPolling()
    {
        pollThread = std::thread([this] {
            while (!stop.load())
                server->poll(5);
        });
    }
    void stopPolling()
    {
        client.close();
        stop = true;
        if (pollThread.joinable())
            pollThread.join();
    }

    // Connects a client and takes the greeting and the folder; the first
    // connection of the process then sends the first "Run".
    void greet(bool firstConnection)
    {
        ASSERT_TRUE(client.connect(server->getPort()));
        HostMessage message;
        ASSERT_TRUE(client.read(&message));
        ASSERT_EQ(message.id, 0);
        EXPECT_EQ(message.i32(), 18);
        EXPECT_EQ(message.i32(), 4);
        EXPECT_EQ(message.i32(), 8);
        ASSERT_TRUE(client.read(&message));
        ASSERT_EQ(message.id, 14);
        EXPECT_EQ(message.str(), server->getName());
        if (firstConnection) {
            ASSERT_TRUE(client.send(request(kRun, WireBytes().i32(LuaDebugger::ExecutionMode_Go))));
        }
    }

    LuaDebuggerServer* server = nullptr;
    DebuggerClient client;
    std::thread pollThread;
    std::atomic<bool> stop{false};
};

using DebuggerTransport = DebuggerFixture;
using DebuggerFraming = DebuggerFixture;

TEST_F(DebuggerTransport, GreetsAndNamesTheFolder)
{
    server = new LuaDebuggerServer("/home/dev/tervalon");
    server->init(L, 0);
    ASSERT_TRUE(server->isListening());
    startPolling();
    greet(true);
    // A second client waits in the queue while the first is connected.
    DebuggerClient second;
    ASSERT_TRUE(second.connect(server->getPort()));
    EXPECT_TRUE(second.staysQuiet(std::chrono::milliseconds(100)));
    // Once the first has gone, the second is taken.
    client.close();
    HostMessage message;
    ASSERT_TRUE(second.read(&message));
    EXPECT_EQ(message.id, 0);
    ASSERT_TRUE(second.read(&message));
    EXPECT_EQ(message.id, 14);
    second.close();
}

// The listening socket as /proc/net/tcp shows it: the local address of every
// listener on the port.
std::vector<std::string> listenersOnPort(uint16_t port)
{
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::vector<std::string> addresses;
    char portText[8];
    snprintf(portText, sizeof portText, ":%04X", port);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        fields >> slot >> local >> remote >> state;
        if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, portText) == 0)
            addresses.push_back(local.substr(0, local.size() - 5));
    }
    return addresses;
}

TEST_F(DebuggerTransport, ListensOnLoopbackOnly)
{
    server = new LuaDebuggerServer("folder");
    server->init(L, 0);
    ASSERT_TRUE(server->isListening());
    EXPECT_STREQ(server->getListenAddress(), "127.0.0.1");
    // 127.0.0.1 as the kernel prints it: the address's bytes as a host-order word.
    EXPECT_EQ(listenersOnPort(server->getPort()), std::vector<std::string>{"0100007F"});
}

TEST_F(DebuggerTransport, WithoutAListenerPollFailsAndNothingWaits)
{
    server = new LuaDebuggerServer("folder", "not an address");
    server->init(L, 0);
    EXPECT_FALSE(server->isListening());
    EXPECT_FALSE(server->poll(0));
    // With nothing to poll, start-up's wait gives up at once (not after its limit).
    server->waitForConnection(1e9);
    EXPECT_FALSE(server->isConnected());
}

// A frame's poll that takes a debugger which then says nothing: the poll
// comes back, the scripts run, and the debugger is attached all the same.
TEST_F(DebuggerTransport, ASilentDebuggerDoesNotHoldTheFrame)
{
    server = new LuaDebuggerServer("folder");
    server->init(L, 0);
    ASSERT_TRUE(client.connect(server->getPort()));
    std::atomic<bool> framesDone{false};
    std::thread frames([this, &framesDone] {
        // The frames go on until the debugger is taken, and one more after it.
        tvtest::waitUntil([this] {
            server->poll(5);
            return server->isConnected();
        });
        server->poll(0);
        framesDone = true;
    });
    const bool returned = tvtest::waitUntil([&] { return framesDone.load(); });
    if (!returned)
        client.close(); // a poll held by the debugger ends when it goes
    frames.join();
    ASSERT_TRUE(returned) << "a frame's poll waited for the debugger's first Run";
    LuaDebugger* debugger = server->getComms()->getDebugger();
    EXPECT_TRUE(server->isConnected());
    EXPECT_TRUE(debugger->isConnected());
    EXPECT_EQ(debugger->getMode(), LuaDebugger::ExecutionMode_None);
    EXPECT_TRUE(run("ranBeforeRun = 1", "@scripts\\app\\early.lua")) << "scripts run before the first Run";
    EXPECT_EQ(global("ranBeforeRun"), 1);
    HostMessage message;
    ASSERT_TRUE(client.read(&message));
    EXPECT_EQ(message.id, 0);
    ASSERT_TRUE(client.read(&message));
    EXPECT_EQ(message.id, 14);
    // The first Run, sent later, is taken by a later frame.
    ASSERT_TRUE(client.send(request(kRun, WireBytes().i32(LuaDebugger::ExecutionMode_Go))));
    EXPECT_TRUE(tvtest::waitUntil([&] {
        server->poll(5);
        return debugger->getMode() == LuaDebugger::ExecutionMode_Go;
    }));
}

// A clock that moves on a second every time it is read.
std::atomic<int64_t> g_transportTicks{0};
int64_t transportClock() { return g_transportTicks.fetch_add(plat::kPerfFrequency); }

// Start-up waits for the first Run, but not for longer than its limit: a
// debugger that connects and says nothing is kept, and start-up goes on.
TEST_F(DebuggerTransport, StartUpWaitsForTheFirstRunUpToItsLimit)
{
    server = new LuaDebuggerServer("folder");
    server->init(L, 0);
    ASSERT_TRUE(client.connect(server->getPort()));
    std::atomic<bool> waited{false};
    plat::setPerfCounter(transportClock);
    const int64_t before = g_transportTicks.load();
    std::thread startUp([this, &waited] {
        server->waitForConnection(5);
        waited = true;
    });
    const bool returned = tvtest::waitUntil([&] { return waited.load(); });
    if (!returned)
        client.close();
    startUp.join();
    const int64_t ticks = g_transportTicks.load() - before;
    plat::setPerfCounter(nullptr);
    ASSERT_TRUE(returned) << "the wait for the first Run has no limit";
    EXPECT_GE(ticks, 5 * plat::kPerfFrequency) << "it waited the whole time";
    EXPECT_LE(ticks, 8 * plat::kPerfFrequency) << "and no longer";
    EXPECT_TRUE(server->isConnected()) << "the silent debugger stays attached";
    EXPECT_EQ(server->getComms()->getDebugger()->getMode(), LuaDebugger::ExecutionMode_None);
}

class RefusingServer : public tvtest::RecordingServer {
public:
    bool attachHook(lua_State*, LuaHookFn, int, int) override { return false; }
};

TEST_F(DebuggerTransport, AttachFailureIsReportedAndNothingIsDispatched)
{
    RefusingServer refusing;
    refusing.createComms(L);
    LuaDebuggerComms* comms = refusing.getComms();
    EXPECT_FALSE(comms->onConnect());
    const WireBytes remove = removeBreakpoint(4);
    comms->receive(remove.bytes.data(), int32_t(remove.bytes.size()));
    std::vector<HostMessage> messages = refusing.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, 1);
    EXPECT_EQ(messages[0].str().rfind("The lua debugger cannot attach to the main virtual machine.", 0), 0u);
    refusing.shutdown();
}

// Every case through the ring as the pieces arrive, without a socket.
TEST_F(DebuggerFraming, CasesThroughTheRing)
{
    for (const FramingCase& c : framingCases()) {
        tvtest::RecordingServer recorder;
        recorder.createComms(L);
        LuaDebuggerComms* comms = recorder.getComms();
        comms->getDebugger()->setMode(LuaDebugger::ExecutionMode_Go);
        ASSERT_TRUE(comms->onConnect()) << c.name;
        recorder.written.clear();
        for (const WireBytes& piece : c.pieces) {
            int32_t taken = 0;
            while (taken < int32_t(piece.bytes.size()) && !comms->getDebugger()->isShutdown())
                taken += comms->receive(piece.bytes.data() + taken, int32_t(piece.bytes.size()) - taken);
        }
        expectReplies(c, recorder.messages());
        EXPECT_EQ(recorder.disconnects, c.drops ? 1 : 0) << c.name;
        EXPECT_EQ(comms->getDebugger()->isShutdown(), c.drops) << c.name;
        if (c.breakpointChunk) {
            const char* interned = comms->getDebugger()->internChunkName(c.breakpointChunk);
            EXPECT_GT(comms->getDebugger()->findBreakpoint(interned, c.breakpointLine), 0) << c.name;
        }
        EXPECT_EQ(lua_gettop(L), 0) << c.name;
        recorder.shutdown();
    }
}

// The same cases over a real socket, one connection each, however the
// system joins or splits the pieces.
TEST_F(DebuggerFraming, CasesOverLoopback)
{
    server = new LuaDebuggerServer("folder");
    server->init(L, 0);
    ASSERT_TRUE(server->isListening());
    startPolling();
    bool first = true;
    for (const FramingCase& c : framingCases()) {
        SCOPED_TRACE(c.name);
        greet(first);
        first = false;
        for (const WireBytes& piece : c.pieces)
            ASSERT_TRUE(client.send(piece));
        for (const Reply& reply : c.replies) {
            HostMessage message;
            ASSERT_TRUE(client.read(&message));
            EXPECT_EQ(message.id, reply.id);
            for (int32_t expected : reply.ints)
                EXPECT_EQ(message.i32(), expected);
        }
        if (c.drops) {
            EXPECT_TRUE(client.waitClosed()) << "the host kept a client that broke the framing";
        }
        client.close();
    }
}

// ---- The buffers ------------------------------------------------------------------------

TEST(DebuggerFramingBuffers, RingReadsValuesAcrossItsEnd)
{
    ReceiveMessageBuffer ring(16);
    const uint8_t first[12] = {};
    ASSERT_EQ(ring.write(first, 12), 12);
    ring.skip(12);
    // A number from position 12 wraps after 4 of its 8 bytes; a string's
    // text from position 4 is whole; the next from 12 wraps.
    WireBytes bytes;
    const double number = -1234.5625;
    bytes.bytes.resize(8);
    memcpy(bytes.bytes.data(), &number, 8);
    ASSERT_EQ(ring.write(bytes.bytes.data(), 8), 8);
    EXPECT_EQ(ring.readNumber(), number);
    EXPECT_EQ(ring.getReadPosition(), 4);

    WireBytes text = WireBytes().str("abcdefg"); // 4 + 8 bytes: 4..16
    ASSERT_EQ(ring.write(text.bytes.data(), int32_t(text.bytes.size())), 12);
    char out[16];
    ASSERT_TRUE(ring.readString(out, sizeof out));
    EXPECT_STREQ(out, "abcdefg");
    EXPECT_EQ(ring.getReadPosition(), 0);

    ASSERT_EQ(ring.write(first, 12), 12);
    ring.skip(12);
    WireBytes split = WireBytes().str("xyz1234"); // length at 12, text wraps to 0..8
    ASSERT_EQ(ring.write(split.bytes.data(), int32_t(split.bytes.size())), 12);
    lua_State* L = luaL_newstate();
    ASSERT_TRUE(ring.readLuaString(L));
    EXPECT_STREQ(lua_tostring(L, -1), "xyz1234");
    EXPECT_EQ(lua_objlen(L, -1), 7u);
    lua_close(L);
    EXPECT_EQ(ring.getReadAvail(), 0);
    EXPECT_EQ(ring.getWriteAvail(), 16);
}

TEST(DebuggerFramingBuffers, RingTakesNoMoreThanItsRoom)
{
    ReceiveMessageBuffer ring(16);
    const uint8_t bytes[20] = {};
    EXPECT_EQ(ring.write(bytes, 20), 16);
    EXPECT_EQ(ring.write(bytes, 4), 0);
    EXPECT_EQ(ring.getWriteAvail(), 0);
}

TEST(DebuggerFramingBuffers, StringReadsAreBoundedByTheirDestination)
{
    struct Case {
        const char* name;
        WireBytes bytes;
        int32_t destination;
        bool ok;
        const char* text;
    };
    const Case cases[] = {
        {"fits with its terminator", WireBytes().str("abc"), 4, true, "abc"},
        {"fits without a terminator", WireBytes().str("abc", false), 4, true, "abc"},
        {"one too long without a terminator", WireBytes().str("abcd", false), 4, false, ""},
        {"too long", WireBytes().str("abcdefgh"), 4, false, ""},
        {"empty", WireBytes().i32(0), 4, true, ""},
    };
    for (const Case& c : cases) {
        ReceiveMessageBuffer ring(64);
        ring.write(c.bytes.bytes.data(), int32_t(c.bytes.bytes.size()));
        ring.beginPayload(int32_t(c.bytes.bytes.size()));
        char out[8];
        memset(out, 'z', sizeof out);
        EXPECT_EQ(ring.readString(out, c.destination), c.ok) << c.name;
        EXPECT_STREQ(out, c.text) << c.name;
        EXPECT_EQ(out[c.destination], 'z') << c.name << ": wrote past the destination";
        EXPECT_EQ(ring.endPayload(), c.ok) << c.name;
        EXPECT_EQ(ring.getReadAvail(), 0) << c.name << ": the payload was not consumed";
    }
}

TEST(DebuggerFramingBuffers, SendBufferPadsAndFailsOnlyTheReplyThatDoesNotFit)
{
    SendMessageBuffer out(64);
    out.beginMessage(4);
    out.writeString("abcde"); // 4 + 6 bytes, padded to 8
    EXPECT_EQ(out.endMessage(), 20);
    out.beginMessage(2);
    out.writeString(nullptr);
    out.writeShort(1);
    EXPECT_EQ(out.endMessage(), 36) << "a lone short is padded to 4";
    out.beginMessage(15);
    out.writeString(std::string(40, 'x').c_str());
    EXPECT_EQ(out.endMessage(), -1);
    EXPECT_EQ(out.getSize(), 36) << "the reply that did not fit is taken back whole";

    std::vector<uint8_t> bytes(out.getData(), out.getData() + out.getSize());
    std::vector<HostMessage> messages;
    ASSERT_TRUE(tvtest::splitMessages(bytes, &messages));
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].str(), "abcde");
    EXPECT_EQ(messages[1].i32(), 0) << "a null text is the length 0 alone";
}

} // namespace
