// A connection through a connector's session: its three sends map to the
// session's deliveries 0, 2 and 1 for its one member; a reliable send that
// fails (or finds no session) leaves NO_MEMORY; received packets queue up to
// 1024.
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/connector/CSessionConnector.h"
#include "engine/panet/connector/CSessionMatchingInfo.h"
#include "engine/panet/connector/PANetConnection.h"
#include "tests/engine/panet/connector/fake_session.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Exercises a connection that reaches its session through the connector and the session's id. The
// fixture hosts a fake session and marks member 1 as present, so the sends have a receiver. The
// tests read the fake's list of sent packets, then take away the session and even the connector to
// see the connection cope. Packets are plain heap buffers, so each test also follows who must
// destroy them.
class PANetConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        id = connector->hostLanSession(nullptr, 0, CSessionMatchingInfo());
        connector->update(0.016f);
        session()->setPresent(1, true);
    }
    sessiontest::FakeSession* session() const
    {
        // Looks the session up afresh on each call, because a pointer kept from before a disposal
        // would dangle. The result is null once the call is gone or its session has been closed.
        const PANetSessionCall* call = connector->findSession(id);
        return call ? static_cast<sessiontest::FakeSession*>(call->session) : nullptr;
    }
    static paMessageBuffer* packet(const char* text)
    {
        // The length leaves out the terminating zero, so "abc" becomes 3 bytes. The caller owns
        // the buffer until a queue accepts it.
        return paMessageBuffer::makeForReading(text, int32_t(std::strlen(text)));
    }

    sessiontest::InstantSleeps sleeps;
    sessiontest::FakeSessionOperations lan;
    std::unique_ptr<CSessionConnector> connector = std::make_unique<CSessionConnector>(&lan);
    int32_t id = -1;
};

TEST_F(PANetConnectionTest, SendsMapToTheSessionsDeliveries)
{
    // The connection addresses member 1 of the session, while 5 is the remote participant's id, a
    // separate number that is only read back here.
    PANetConnection connection(connector.get(), id, 1, 5);
    paMessageBuffer* message = packet("abc");
    const struct {
        int32_t (PANetConnection::*send)(const paMessageBuffer&);
        int32_t delivery;
    } rows[] = {{&PANetConnection::sendUnreliable, 0},
                {&PANetConnection::sendUnsequenced, 2},
                {&PANetConnection::sendReliable, 1}};
    for (const auto& row : rows) {
        // A send that goes through returns the number of bytes, 3 for "abc".
        EXPECT_EQ((connection.*row.send)(*message), 3);
        ASSERT_FALSE(session()->sent.empty());
        EXPECT_EQ(session()->sent.back().delivery, row.delivery);
        EXPECT_EQ(session()->sent.back().members, std::vector<int32_t>{1});
        EXPECT_EQ(session()->sent.back().bytes, (std::vector<uint8_t>{'a', 'b', 'c'}));
    }
    EXPECT_EQ(connection.getLastError().errorCode, NET_SUCCESS);
    EXPECT_EQ(connection.remoteParticipantId(), 5);
    // Both outputs start at -1, so a call that left them untouched would be noticed.
    double mean = -1;
    double deviation = -1;
    connection.getRoundTripInfo(0.5f, &mean, &deviation);
    EXPECT_FLOAT_EQ(float(mean), 0.6f);
    EXPECT_FLOAT_EQ(float(deviation), 0.02f);

    // Refused unreliable and unsequenced sends leave no error; a refused
    // reliable one does.
    session()->refuseSends = true;
    EXPECT_EQ(connection.sendUnreliable(*message), 0);
    EXPECT_EQ(connection.sendUnsequenced(*message), 0);
    // This check has to come before the reliable send, which sets the error.
    EXPECT_EQ(connection.getLastError().errorCode, NET_SUCCESS);
    EXPECT_EQ(connection.sendReliable(*message), 0);
    EXPECT_EQ(connection.getLastError().errorCode, NET_NO_MEMORY);
    // Sending does not take the message over: the same buffer served all the sends above and is
    // still the test's to destroy.
    paMessageBuffer::destroy(message);
}

TEST_F(PANetConnectionTest, NoSessionSendsNothing)
{
    PANetConnection connection(connector.get(), id, 1, 5);
    connector->disposeSession(id);
    // After one update the call is closing and its session pointer is already null, so the
    // connection finds nothing to send through.
    connector->update(0.016f);
    paMessageBuffer* message = packet("x");
    EXPECT_EQ(connection.sendUnreliable(*message), 0);
    EXPECT_EQ(connection.getLastError().errorCode, NET_SUCCESS);
    double mean = -1;
    double deviation = -1;
    connection.getRoundTripInfo(1.0f, &mean, &deviation);
    // Without a session the outputs are still written, as zeros, and do not keep the -1 they
    // started with.
    EXPECT_EQ(mean, 0.0);
    EXPECT_EQ(deviation, 0.0);
    // The connection was built with a raw pointer to this connector and outlives it. The reliable
    // send must still return 0 and record its error, without reaching the destroyed object.
    connector.reset();
    EXPECT_EQ(connection.sendReliable(*message), 0);
    EXPECT_EQ(connection.getLastError().errorCode, NET_NO_MEMORY);
    paMessageBuffer::destroy(message);
}

TEST_F(PANetConnectionTest, ReceiveQueueHoldsAtMost1024InOrder)
{
    auto connection = std::make_unique<PANetConnection>(connector.get(), id, 1, 5);
    // Only the first packet has a different text, so taking one out shows whether the queue gives
    // back the oldest. Accepted packets belong to the queue.
    for (int32_t i = 0; i < PANetConnection::kReceiveCapacity; ++i)
        ASSERT_TRUE(connection->enqueueReceived(packet(i == 0 ? "first" : "later"))) << i;
    paMessageBuffer* extra = packet("extra");
    // A refused packet stays with the caller, which is why the test destroys it itself.
    EXPECT_FALSE(connection->enqueueReceived(extra));
    paMessageBuffer::destroy(extra);
    // Receiving hands the packet's ownership to the caller and frees one place: 1024 less 1 leaves
    // the 1023 checked below.
    paMessageBuffer* first = connection->receive();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->contentLength(), 5);
    EXPECT_EQ(std::memcmp(first->data(), "first", 5), 0);
    paMessageBuffer::destroy(first);
    EXPECT_EQ(connection->receivedCount(), 1023);
    connection.reset(); // destroys the 1023 still queued (the sanitizer sees a leak otherwise)
}

TEST_F(PANetConnectionTest, ScriptsEnqueueBytes)
{
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_PANetConnectionRegistration); });
    PANetConnection connection(connector.get(), id, 1, 5);
    // The userdata refers to an object on the stack. The connection is declared after the Lua
    // state, so it is destroyed first, while the state can still be told of its end.
    luaPushValue<PANetConnection*>(L, &connection);
    lua_setglobal(L, "connection");
    // The C++ id 5 reads as 6 in scripts. A table in place of the string raises an error and adds
    // nothing that the C++ side would have to free.
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(connection.remoteParticipantId == 6, "counted from 1 in scripts")
        assert(connection:enqueueReceived("hello") == true)
        local ok = pcall(connection.enqueueReceived, connection, {})
        assert(not ok, "a packet is a string of bytes")
    )"),
              "");
    // The script's string arrives as a buffer of its own that the test now owns, with 5 bytes for
    // "hello".
    paMessageBuffer* got = connection.receive();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->contentLength(), 5);
    paMessageBuffer::destroy(got);
}

// A script that kept a connection its owner destroyed gets a Lua error,
// never the freed connection.
TEST_F(PANetConnectionTest, AScriptsConnectionEndsWithIt)
{
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_PANetConnectionRegistration); });
    auto connection = std::make_unique<PANetConnection>(connector.get(), id, 1, 5);
    luaPushValue<PANetConnection*>(L, connection.get());
    lua_setglobal(L, "connection");
    // The Lua global still holds the userdata when the connection goes. Both a method call and a
    // plain property read must then fail, since they reach the object by different routes.
    connection.reset();
    EXPECT_EQ(tvtest::runLua(L, R"(
        assert(not pcall(connection.enqueueReceived, connection, "late"), "a destroyed connection is gone")
        assert(not pcall(function() return connection.remoteParticipantId end))
    )"),
              "");
}

} // namespace
