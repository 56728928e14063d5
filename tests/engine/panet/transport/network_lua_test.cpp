// The network's Lua class: scripts make networks, join them with loopback
// connections, step them and take messages by type name, with participant
// ids counted from 1; a script's bad id or untyped message is a Lua error.
#include "engine/core/time/paTime.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/transport/LoopbackConnection.h"
#include "tests/engine/panet/transport/network_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkLua, ScriptsStepTwoNetworksOverLoopback)
{
    nettest::Registry registry;
    tvtest::LuaState L([&](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_paGameSessionRegistration);
        luaRunClassRegistration(scope, g_LoopbackConnectionRegistration);
        luaRegisterCMarshaller(scope);
        luaRegisterTime(scope);
    });
    luaPushValue<CMarshaller*>(L, &registry.marshaller);
    lua_setglobal(L, "marshaller");
    ASSERT_EQ(tvtest::runLua(L, R"(
        local N, C = native.CNetwork, native.LoopbackConnection
        a, b = N(marshaller, 2, false), N(marshaller, 2, true)
        assert(a.participantId == 0 and a.error == nil)
        a:init(1) b:init(2)
        assert(a.participantId == 1 and b.participantId == 2 and a:initiated())
        ca, cb = C.create(1), C.create(2)
        C.bind(ca, cb)
        a:addConnection(ca) b:addConnection(cb)
        assert(a:machineCount() == 2, a:machineCount())
        -- The master's session time is its own clock, from its first update.
        local T = native.Time
        assert(a:isMaster() and not b:isMaster())
        a:update(0, T.FromSeconds(1)) a:update(0, T.FromSeconds(1.5))
        assert(a:sessionTime() == T.FromSeconds(0.5), tostring(a:sessionTime()))
        assert(a:hasClockSyncStarted() and not b:hasClockSyncStarted())
        a:syncTime()
        assert(a:getConnection(1) == nil)
        assert(a:getConnection(2) ~= nil)
        local ids = N.getConnectedMachines(a)
        assert(#ids == 2 and ids[1] == 1 and ids[2] == 2)
        local ok, err = pcall(a.init, a, 3)
        assert(not ok and err:find("participant id 3"), err)
        ok, err = pcall(N, marshaller, 3, false)
        assert(not ok and err:find("3 machine slots"), err)
        for _, bad in ipairs({{marshaller, 0}, {marshaller, 1e20}, {nil, 2}, {marshaller, "x"}}) do
            ok, err = pcall(N, bad[1], bad[2], false)
            assert(not ok, "a bad network argument is a Lua error")
        end
        local untyped = {}
        native.CMessage.init(untyped)
        ok, err = pcall(a.broadcast, a, untyped)
        assert(not ok, "a message without a type is refused")
        local m, from = N.receive(b, "netTestBlob")
        assert(m == nil and from == 0)
        a.inhibitFragments = true
        assert(a.inhibitFragments)
    )"),
              "");
    // A native sender; the script steps both and takes the message.
    lua_getglobal(L, "a");
    CNetwork* a = static_cast<CNetwork*>(luaToClassInstance(L, &g_CNetworkClassInfo, -1));
    lua_settop(L, 0);
    ASSERT_NE(a, nullptr);
    a->broadcastReliable(nettest::makeBlob(4, "hi", 5));
    EXPECT_EQ(tvtest::runLua(L, R"(
        local got, from
        for frame = 1, 300 do
            a:updateSend(1 / 60) b:updateSend(1 / 60)
            a:updateReceive(1 / 60, native.Time.FromSeconds(frame / 60))
            b:updateReceive(1 / 60, native.Time.FromSeconds(frame / 60))
            got, from = native.CNetwork.receive(b, "netTestBlob")
            if got then break end
        end
        assert(got ~= nil and from == 1, "the message arrives from participant 1")
        assert(b:sessionTime() == native.Time.FromSeconds(0), "machine 2's clock never ran")
        a:forceErrorState()
        assert(a.error == 0x10001)
        ca:dispose()
        assert(a:getConnection(2) == nil, "a disposed connection leaves its slot")
        a:deinit()
        assert(a.participantId == 0 and not a:initiated())
        cb:dispose()
        a, b = nil, nil
        collectgarbage() collectgarbage()
    )"),
              "");
}

// A connection a script reaches through its network is the same userdata as
// the one it made: disposing that one leaves no second value behind that
// still points at the connection.
TEST(NetworkLua, AConnectionHasOneUserdata)
{
    nettest::Registry registry;
    tvtest::LuaState L([&](paLuaTableScope& scope) {
        luaRunClassRegistration(scope, g_paGameSessionRegistration);
        luaRunClassRegistration(scope, g_LoopbackConnectionRegistration);
        luaRegisterCMarshaller(scope);
    });
    luaPushValue<CMarshaller*>(L, &registry.marshaller);
    lua_setglobal(L, "marshaller");
    EXPECT_EQ(tvtest::runLua(L, R"(
        local N, C = native.CNetwork, native.LoopbackConnection
        local network = N(marshaller, 2, false)
        network:init(1)
        local mine, theirs = C.create(1), C.create(2)
        C.bind(mine, theirs)
        network:addConnection(mine)
        local held = network:getConnection(2)
        mine:dispose()
        local ok, err = pcall(held.getRoundTripInfo, held, 0.5)
        assert(not ok and err:find("Connection"), tostring(err))
        assert(rawequal(held, mine), "one userdata for one connection")
        assert(network:getConnection(2) == nil)
        theirs:dispose()
        network:deinit()
        network = nil
        collectgarbage() collectgarbage()
    )"),
              "");
}

} // namespace
