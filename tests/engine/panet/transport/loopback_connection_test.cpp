// Loopback connections: simulated latency, jitter and late "losses"; every
// packet arrives exactly once, in-order packets keep their order and no
// reliable packet overtakes an in-order one sent before it; full lists refuse
// instead of overflowing. Time is the update step the test gives.
#include "engine/core/math/random/paRandom.h"
#include "engine/core/tasks/CPANetErrorInfo.h"
#include "engine/core/tasks/paNetErrorCodes.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/codec/paMessageBuffer.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "engine/panet/transport/paSequenceNumbers.h"
#include "tests/engine/panet/transport/loopback_connection_test_peer.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum Mode : uint8_t { kUnreliable = 0, kUnsequenced = 1, kInOrder = 2 };

struct Packet {
    uint32_t index;
    uint8_t mode;
};

// Sends one 5-byte packet {index, mode} with the mode's operation.
int32_t sendPacket(LoopbackConnection& from, uint32_t index, uint8_t mode)
{
    paMessageBuffer* buffer = paMessageBuffer::makeForWriting();
    buffer->stream().serialiseBytes(&index, sizeof index);
    buffer->stream().serialiseBytes(&mode, sizeof mode);
    int32_t sent = 0;
    switch (mode) {
    case kUnreliable: sent = from.sendUnreliable(*buffer); break;
    case kUnsequenced: sent = from.sendUnsequenced(*buffer); break;
    default: sent = from.sendReliable(*buffer); break;
    }
    paMessageBuffer::destroy(buffer);
    return sent;
}

// Takes every received packet, in order.
std::vector<Packet> receiveAll(LoopbackConnection& at)
{
    std::vector<Packet> packets;
    while (paMessageBuffer* buffer = at.receive()) {
        EXPECT_EQ(buffer->contentLength(), 5);
        Packet p{};
        memcpy(&p.index, buffer->data(), 4);
        p.mode = buffer->data()[4];
        packets.push_back(p);
        paMessageBuffer::destroy(buffer);
    }
    return packets;
}

struct Deleter {
    void operator()(LoopbackConnection* c) const { delete c; }
};
using Connection = std::unique_ptr<LoopbackConnection, Deleter>;
Connection make(int32_t id) { return Connection(new LoopbackConnection(id)); }

// Checks one direction's arrivals: exactly once each, in-order packets in
// order, reliable ones never before an earlier in-order one.
struct ArrivalCheck {
    std::vector<uint8_t> modes;      // by index, as sent
    std::vector<int32_t> inOrderBefore; // in-order packets sent before each index
    std::vector<int32_t> arrivals;   // by index
    int32_t inOrderArrived = 0;
    int32_t overtaken = 0; // unreliable packets that arrived before an earlier one
    uint32_t highestArrived = 0;
    bool anyArrived = false;

    void sent(uint32_t index, uint8_t mode)
    {
        ASSERT_EQ(index, modes.size());
        int32_t before = inOrderBefore.empty() ? 0 : inOrderBefore.back() + (modes.back() == kInOrder ? 1 : 0);
        modes.push_back(mode);
        inOrderBefore.push_back(before);
        arrivals.push_back(0);
    }

    void arrived(const Packet& p)
    {
        ASSERT_LT(p.index, modes.size());
        EXPECT_EQ(p.mode, modes[p.index]);
        ++arrivals[p.index];
        if (p.mode != kUnreliable) {
            EXPECT_GE(inOrderArrived, inOrderBefore[p.index]) << "reliable packet " << p.index << " overtook";
        }
        if (p.mode == kInOrder) {
            EXPECT_EQ(inOrderArrived, inOrderBefore[p.index]) << "in-order packet " << p.index << " out of order";
            ++inOrderArrived;
        }
        if (anyArrived && p.index < highestArrived && p.mode == kUnreliable)
            ++overtaken;
        if (!anyArrived || p.index > highestArrived)
            highestArrived = p.index;
        anyArrived = true;
    }
};

TEST(LoopbackConnection, OrderingUnderJitter)
{
    Connection a = make(0);
    Connection b = make(1);
    LoopbackConnection::bind(a.get(), b.get());
    EXPECT_EQ(a->remoteParticipantId(), 1);
    EXPECT_EQ(b->remoteParticipantId(), 0);

    constexpr uint32_t kPackets = 10000;
    constexpr float kStep = 1.0f / 60.0f;
    Random modes(20240611);
    ArrivalCheck toB;
    ArrivalCheck toA;
    uint32_t sentToB = 0;
    uint32_t sentToA = 0;
    int32_t steps = 0;
    // Five packets each way per step; the losses add at most 1.5 s.
    const int32_t kMaxSteps = int32_t(kPackets / 5) + 600;
    const LoopbackConnectionTestPeer peerA(*a), peerB(*b);
    while ((sentToB < kPackets || sentToA < kPackets || peerA.inFlightCount() > 0 || peerB.inFlightCount() > 0) &&
           steps < kMaxSteps) {
        for (int32_t i = 0; i < 5; ++i) {
            if (sentToB < kPackets) {
                const uint8_t mode = uint8_t(modes.nextIntBelow(3));
                toB.sent(sentToB, mode);
                ASSERT_EQ(sendPacket(*a, sentToB++, mode), 5);
            }
            if (sentToA < kPackets) {
                const uint8_t mode = uint8_t(modes.nextIntBelow(3));
                toA.sent(sentToA, mode);
                ASSERT_EQ(sendPacket(*b, sentToA++, mode), 5);
            }
        }
        a->update(kStep);
        b->update(kStep);
        for (const Packet& p : receiveAll(*b))
            toB.arrived(p);
        for (const Packet& p : receiveAll(*a))
            toA.arrived(p);
        ++steps;
    }
    ASSERT_LT(steps, kMaxSteps) << "packets still in flight";
    for (ArrivalCheck* check : {&toB, &toA}) {
        for (uint32_t i = 0; i < kPackets; ++i)
            ASSERT_EQ(check->arrivals[i], 1) << "packet " << i;
        EXPECT_GT(check->overtaken, 0) << "jitter should let some unreliable packets overtake";
    }
    EXPECT_EQ(a->getLastError(), CPANetErrorInfo::FromErrorCode(NET_SUCCESS));
}

// Timings without disturbances, on exact binary fractions: a packet arrives
// once the steps add up to the latency, and a late in-order packet holds back
// every reliable packet sent after it, not the unreliable ones.
TEST(LoopbackConnection, ReliablePacketsWaitBehindALateInOrderOne)
{
    Connection a = make(0);
    Connection b = make(1);
    LoopbackConnection::bind(a.get(), b.get());
    a->modifyJitterSettings(0, 0, 0);
    a->modifyLatency(0.125f);
    a->modifyPacketLoss(1, 0.5f, 0.5f); // the first packet is half a second late
    sendPacket(*a, 0, kInOrder);
    a->modifyPacketLoss(0, 0, 0);
    sendPacket(*a, 1, kUnsequenced);
    sendPacket(*a, 2, kUnreliable);
    sendPacket(*a, 3, kInOrder);
    sendPacket(*a, 4, kUnreliable);

    struct Step {
        float dt;
        std::vector<uint32_t> arrive;
    } steps[] = {
        {0.0625f, {}},
        {0.0625f, {2, 4}}, // 0.125 s: only the unreliable packets may pass
        {0.25f, {}},
        {0.25f, {0, 1, 3}}, // 0.625 s: the late one, then what waited for it, in order
        {1.0f, {}},
    };
    for (const Step& step : steps) {
        b->update(step.dt);
        std::vector<uint32_t> arrived;
        for (const Packet& p : receiveAll(*b))
            arrived.push_back(p.index);
        EXPECT_EQ(arrived, step.arrive) << "after a step of " << step.dt;
    }
    EXPECT_EQ(LoopbackConnectionTestPeer(*b).inFlightCount(), 0);
}

TEST(LoopbackConnection, FullListsRefuseInsteadOfOverflowing)
{
    Connection a = make(0);
    Connection b = make(1);
    LoopbackConnection::bind(a.get(), b.get());
    a->modifyJitterSettings(0, 0, 0);
    a->modifyPacketLoss(0, 0, 0);
    uint32_t index = 0;
    for (; index < uint32_t(LoopbackConnection::kInFlightCapacity); ++index)
        ASSERT_EQ(sendPacket(*a, index, index % 2 ? kInOrder : kUnreliable), 5) << index;
    EXPECT_EQ(sendPacket(*a, index, kUnreliable), 0);
    EXPECT_EQ(sendPacket(*a, index, kUnsequenced), 0);
    EXPECT_EQ(a->getLastError(), CPANetErrorInfo::FromErrorCode(NET_SUCCESS));
    EXPECT_EQ(sendPacket(*a, index, kInOrder), 0);
    EXPECT_EQ(a->getLastError(), CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY));

    // The receive queue takes 1024; the rest wait in flight, in order.
    b->update(1.0f);
    const LoopbackConnectionTestPeer peerB(*b);
    EXPECT_EQ(peerB.receivedCount(), LoopbackConnection::kReceiveCapacity);
    EXPECT_EQ(peerB.inFlightCount(), LoopbackConnection::kInFlightCapacity - LoopbackConnection::kReceiveCapacity);
    std::vector<Packet> packets = receiveAll(*b);
    b->update(0);
    for (const Packet& p : receiveAll(*b))
        packets.push_back(p);
    ASSERT_EQ(packets.size(), size_t(LoopbackConnection::kInFlightCapacity));
    for (uint32_t i = 0; i < packets.size(); ++i)
        EXPECT_EQ(packets[i].index, i);
    EXPECT_EQ(LoopbackConnectionTestPeer(*b).inFlightCount(), 0);
}

TEST(LoopbackConnection, UnboundLoopsToItselfAndALostPeerRefuses)
{
    Connection a = make(3);
    EXPECT_EQ(a->peer(), a.get());
    EXPECT_EQ(a->remoteParticipantId(), 3);
    double mean = -1, deviation = -1;
    a->getRoundTripInfo(0.5f, &mean, &deviation);
    EXPECT_EQ(mean, 0);
    EXPECT_EQ(deviation, 0);
    ASSERT_EQ(sendPacket(*a, 7, kInOrder), 5);
    a->update(0);
    std::vector<Packet> packets = receiveAll(*a);
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].index, 7u);

    Connection b = make(4);
    LoopbackConnection::bind(a.get(), b.get());
    a->getRoundTripInfo(0.5f, &mean, &deviation);
    EXPECT_FLOAT_EQ(float(mean), LoopbackConnection::kDefaultLatency);
    ASSERT_EQ(sendPacket(*a, 8, kInOrder), 5); // in flight at b when b goes
    b.reset();
    EXPECT_EQ(a->peer(), nullptr);
    EXPECT_EQ(sendPacket(*a, 9, kUnreliable), 0);
    EXPECT_EQ(a->getLastError(), CPANetErrorInfo::FromErrorCode(NET_SUCCESS));
    EXPECT_EQ(sendPacket(*a, 9, kInOrder), 0);
    EXPECT_EQ(a->getLastError(), CPANetErrorInfo::FromErrorCode(NET_NO_MEMORY));

    // Binding again leaves the old partner without a peer.
    Connection c = make(5);
    Connection d = make(6);
    LoopbackConnection::bind(c.get(), d.get());
    LoopbackConnection::bind(c.get(), a.get());
    EXPECT_EQ(d->peer(), nullptr);
    EXPECT_EQ(a->peer(), c.get());
    EXPECT_EQ(a->remoteParticipantId(), 5);
}

TEST(LoopbackConnection, ScriptsCreateBindAndDispose)
{
    tvtest::LuaState L([&](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_LoopbackConnectionRegistration);
        luaRegisterSequenceNumbers(scope);
    });
    EXPECT_EQ(tvtest::runLua(L, R"(
        local L = native.LoopbackConnection
        local a, b = L.create(1), L.create(2)
        local mean, deviation = a:getRoundTripInfo(0.5)
        assert(mean == 0 and deviation == 0)
        L.bind(a, b)
        mean, deviation = b:getRoundTripInfo(0.5)
        assert(math.abs(mean - 0.06) < 1e-6 and deviation == 0, mean)
        a:modifyLatency(0.25)
        a:modifyJitterSettings(0.5, 0, 0.1)
        a:modifyPacketLoss(0, 0, 0)
        assert(a:getRoundTripInfo(1) == 0.25)
        assert(b:getRoundTripInfo(1) ~= 0.25)
        assert(a == a and a ~= b)
        local sequence = native.makeSequenceNumber(native.maxSequenceNumber(), 1)
        assert(sequence == 0x7FFF)
        assert(native.compareSequenceNumbers(sequence, native.makeSequenceNumber(0, 1)))
        assert(not native.compareSequenceNumbers(native.makeSequenceNumber(0, 1), sequence))
        a:dispose()
        local ok, err = pcall(a.modifyLatency, a, 1)
        assert(not ok and err:find("LoopbackConnection"), err)
        assert(b:getRoundTripInfo(0) > 0)
        ok, err = pcall(L.bind, b, nil)
        assert(not ok, "bind needs two connections")
        b:dispose()
        first, second = L.create(1), L.create(2)
        L.bind(first, second)
    )"),
              "");
    // Scripts count participants from 1.
    lua_getglobal(L, "second");
    const LoopbackConnection* second =
        static_cast<LoopbackConnection*>(luaToClassInstance(L, &g_LoopbackConnectionClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->localParticipantId(), 1);
    EXPECT_EQ(second->remoteParticipantId(), 0);
    EXPECT_EQ(tvtest::runLua(L, "first:dispose() second:dispose()"), "");
}

} // namespace
