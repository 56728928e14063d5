// The exchange's Lua classes: a script's barrier consults its ready function
// only until it arrives, counts participant ids from 1 and ends with
// dispose; a script's large data transfer refuses calls out of order with a
// Lua error and carries messages between two networks.
#include "engine/luabind/paLuaBind.h"
#include "engine/luabind/paLuaValueTypes.h"
#include "engine/panet/exchange/CBarrier.h"
#include "engine/panet/exchange/CLargeDataSerialiser.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "tests/engine/panet/exchange/exchange_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// A Lua state with the exchange's classes, networks and loopback
// connections, and the global "marshaller".
struct ExchangeLua {
    // Declared before L because members are destroyed in reverse order: the Lua state goes first,
    // while the marshaller that its global points at still exists.
    exchangetest::Registry registry;
    // The scripts reach what is registered here through the table native. A class that is not
    // registered is nil there, so a script that uses a new class needs its registration added to
    // this list.
    tvtest::LuaState L{[](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_paGameSessionRegistration);
        luaRunClassRegistration(scope, g_LoopbackConnectionRegistration);
        luaRunClassRegistration(scope, g_CBarrierRegistration);
        luaRunClassRegistration(scope, g_CLargeDataSerialiserRegistration);
        luaRegisterCMarshaller(scope);
        luaRegisterTime(scope);
    }};
    ExchangeLua()
    {
        // The address of a member is pushed, so the global is good only while this ExchangeLua
        // lives. The scripts hand it to the networks and serialisers they make, which thus share
        // one set of message types with the native code.
        luaPushValue<CMarshaller*>(L, &registry.marshaller);
        lua_setglobal(L, "marshaller");
    }
};

// A network with a single participant is enough: its own arrival settles the release time at once.
// No step runs between creation and arrival, so that time is exactly the creation time plus 2 s.
// The wait takes about 120 steps of 1/60 s, and the loop's 200 leave room to spare.
TEST(BarrierLua, ReadyFunctionRunsUntilArrivalAndTheBarrierPassesAtItsDeadline)
{
    ExchangeLua lua;
    lua_State* L = lua.L;
    // The first step puts the clock at 10 s plus 1/60 s before the barrier is made. The call
    // counter shows when the function is consulted: 1 after the refusal, 2 after the arrival, and
    // still 2 after a further update. Later updates pass no function, which is accepted, while the
    // number 5 raises an error. Participant 1 has data; 0 and 2 give nil.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local T = native.Time
        local network = native.CNetwork(marshaller, 1, false)
        network:init(1)
        local frame = 0
        local function step()
            frame = frame + 1
            network:update(1 / 60, T.FromSeconds(10 + frame / 60))
        end
        step()
        local value = native.CBarrierData.create(native.LargeInt.FromNumber(77))
        assert(value:getSequenceNumber() == native.LargeInt.FromNumber(77))
        assert(native.CBarrierData.create():getSequenceNumber() == native.LargeInt.FromNumber(0))
        local created = network:sessionTime()
        local barrier = native.CBarrier.create(network, T.FromSeconds(2), value)
        assert(barrier.barrierId == 1 and barrier.barrierReleaseTime == nil)
        local calls, ready = 0, false
        local function isReady() calls = calls + 1 return ready end
        assert(not barrier:update(isReady) and calls == 1 and not barrier.readyToArrive)
        ready = true
        assert(not barrier:update(isReady) and calls == 2 and barrier.readyToArrive)
        assert(barrier.barrierReleaseTime == created + T.FromSeconds(2))
        assert(not barrier:update(isReady) and calls == 2, "arrived: the function is not asked again")
        local passed = false
        for _ = 1, 200 do
            step()
            passed = barrier:update()
            if passed then break end
            assert(network:sessionTime() < barrier.barrierReleaseTime)
        end
        assert(passed and barrier.barrierComplete and network:sessionTime() >= barrier.barrierReleaseTime)
        assert(barrier:getBarrierData(1):getSequenceNumber() == native.LargeInt.FromNumber(77))
        assert(barrier:getBarrierData(2) == nil and barrier:getBarrierData(0) == nil)
        local ok, err = pcall(barrier.update, barrier, 5)
        assert(not ok and err:find("function or nil"), err)
        barrier:dispose()
        ok, err = pcall(barrier.update, barrier)
        assert(not ok, "a disposed barrier is dead")

        -- A ready function that disposes its own barrier.
        local doomed = native.CBarrier.create(network, T.FromSeconds(0), value)
        ok, err = pcall(doomed.update, doomed, function() doomed:dispose() return true end)
        assert(not ok, "the barrier ended while its ready function ran")

        local cold = native.CNetwork(marshaller, 1, false)
        ok, err = pcall(native.CBarrier.create, cold, T.FromSeconds(0), value)
        assert(not ok and err:find("init"), err)
    )"),
              "");
}

// The work is split into two scripts around a native step, since the messages are made in C++.
// Networks, connections and serialisers are therefore Lua globals, which outlive the first script;
// its locals, such as T, have to be declared again in the second.
TEST(LargeDataLua, CallsOutOfOrderAreLuaErrorsAndMessagesCrossBetweenNetworks)
{
    ExchangeLua lua;
    lua_State* L = lua.L;
    // An ASSERT, because the rest needs the globals this script leaves behind. It ends with the
    // sender between beginSerialise and endSerialise, the only stretch in which messages can be
    // added, and with the receiver already reading.
    ASSERT_EQ(tvtest::runLua(L, R"(
        local N, C, T = native.CNetwork, native.LoopbackConnection, native.Time
        a, b = N(marshaller, 2, false), N(marshaller, 2, false)
        a:init(1) b:init(2)
        ca, cb = C.create(1), C.create(2)
        C.bind(ca, cb)
        a:addConnection(ca) b:addConnection(cb)
        sender = native.CLargeDataSerialiser(a, marshaller)
        receiver = native.CLargeDataSerialiser(b, marshaller)
        assert(sender.sendSize == 0 and sender.bytesSent == 0 and not sender:isSendComplete())
        local ok, err = pcall(sender.endSerialise, sender)
        assert(not ok and err:find("beginSerialise"), err)
        sender:beginSerialise()
        ok, err = pcall(sender.beginSerialise, sender)
        assert(not ok and err:find("already"), err)
        receiver:beginRead()
        assert(receiver:isReading())
    )"),
              "");
    // The messages are native; the script carries them.
    lua_getglobal(L, "sender");
    // The global keeps the Lua object reachable, so this pointer stays good after the stack is
    // cleared, until the second script sets sender to nil.
    auto* sender = static_cast<CLargeDataSerialiser*>(luaToClassInstance(L, &g_CLargeDataSerialiserClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(sender, nullptr);
    // Two blobs of 1,500 bytes make a block of more than 3,000 bytes, which needs at least three
    // fragments of 1,024.
    for (int32_t tag : {4, 9})
        ASSERT_TRUE(sender->serialise(nettest::makeBlob(1500, "lua", tag)));
    // Each frame updates the serialisers, sends, moves the clocks and then receives; 600 frames
    // are 10 s of network time, ample for a few fragments 50 ms apart. A third receive gives nil
    // and false because both messages were taken. The sender is updated once more after deinit, as
    // it still refers to its network. Two collections are run because Lua calls finalisers in one
    // cycle and frees those objects in a later one.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local T = native.Time
        sender:endSerialise()
        assert(sender.sendSize > 3000)
        for frame = 1, 600 do
            sender:update(1 / 60) receiver:update(1 / 60)
            a:updateSend(1 / 60) b:updateSend(1 / 60)
            a:update(1 / 60, T.FromSeconds(frame / 60)) b:update(1 / 60, T.FromSeconds(frame / 60))
            a:updateReceive(1 / 60, T.FromSeconds(frame / 60))
            b:updateReceive(1 / 60, T.FromSeconds(frame / 60))
            if sender:isSendComplete() and receiver:isReadComplete() then break end
        end
        assert(sender:isSendComplete() and receiver:isReadComplete(),
               string.format("sent %d of %d, received %d of %d, errors %s %s", sender.bytesSent, sender.sendSize,
                             receiver.bytesReceived, receiver.receiveSize, tostring(a.error), tostring(b.error)))
        assert(receiver.receiveSize == sender.sendSize and receiver.bytesReceived == sender.bytesSent)
        local first, ok1 = receiver:receive()
        local second, ok2 = receiver:receive()
        local none, ok3 = receiver:receive()
        assert(first ~= nil and ok1 and second ~= nil and ok2 and none == nil and not ok3)
        receiver:endRead()
        assert(not receiver:isReading() and receiver:isReadComplete())
        a:deinit() b:deinit()
        ca:dispose() cb:dispose()
        local ok, err = pcall(sender.update, sender, 0)
        assert(ok, "a network that was deinit is still there")
        a = nil
        sender = nil receiver = nil
        collectgarbage() collectgarbage()
    )"),
              "");
}

} // namespace
