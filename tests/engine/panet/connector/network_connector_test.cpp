// The network connector: online while its platform object reports the
// network, offline when forced offline or without Steam; scripts make one,
// read the state as text and reach its platform object as "PANet", whose
// userdata ends with deinit.
#include "engine/luabind/paLuaBind.h"
#include "engine/panet/connector/CNetworkConnector.h"
#include "engine/panet/socket/PANetPlatform.h"
#include "platform/steam/steam.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

namespace {

// Checks how the connector derives its state from two things: the platform object that init
// creates and deinit removes, and the forced-offline switch laid over it. The first test walks
// through these from C++, including a second init that changes the platform type. The second does
// the same from Lua and also covers what happens to objects a script still holds after deinit.
TEST(NetSessionNetworkConnector, StateFollowsThePlatformAndTheForcedOffline)
{
    // Puts the Steam test double back to its starting state, so the later init with Steam does not
    // depend on tests that ran before.
    plat::steam::testing::reset();
    CNetworkConnector connector;
    EXPECT_EQ(connector.getCurrentState(), CINetworkConnector::kOffline) << "no platform object before init";
    connector.init(nullptr, nullptr, false);
    ASSERT_NE(connector.getNetwork(), nullptr);
    // The third argument of init picks the platform: false gives the local network, true gives
    // Steam.
    EXPECT_EQ(connector.getNetwork()->getPlatformType(), PANetPlatform::kTypeLocalNetwork);
    EXPECT_EQ(connector.lastState(), CINetworkConnector::kOnline);
    connector.setForcedOffline(true);
    EXPECT_EQ(connector.getCurrentState(), CINetworkConnector::kOffline);
    // Clearing the switch brings the state back without a new init, so forcing offline leaves the
    // platform object in place.
    connector.setForcedOffline(false);
    EXPECT_EQ(connector.getCurrentState(), CINetworkConnector::kOnline);

    // Steam that is not running leaves the machine offline.
    connector.init(nullptr, nullptr, true);
    // The second init came without a deinit, and the new platform object has replaced the local
    // one.
    EXPECT_EQ(connector.getNetwork()->getPlatformType(), PANetPlatform::kTypeSteam);
    EXPECT_EQ(connector.lastState(), CINetworkConnector::kOffline);
    connector.deinit();
    EXPECT_EQ(connector.getNetwork(), nullptr);
    EXPECT_EQ(connector.getServiceConnector(), nullptr);
}

TEST(NetSessionNetworkConnector, ScriptsMakeOneAndReadTheirNetwork)
{
    tvtest::LuaState L([](paLuaTableScope& scope) { luaRunClassRegistration(scope, g_CNetworkConnectorRegistration); });
    // The script keeps net past deinit to show that the userdata raises an error instead of
    // reaching a freed object. The disconnection simulation is set without any connector object,
    // so the script puts it back to false. The last init leaves the connector open when it is
    // collected, which covers cleanup without a deinit.
    EXPECT_EQ(tvtest::runLua(L, R"(
        local c = native.CNetworkConnector()
        assert(c:getCurrentState() == "offline")
        c:init(nil, nil, false)
        assert(c:getCurrentState() == "online")
        local net = c:getNetwork()
        assert(net:isNetworkAvailable() and net:isCableConnected())
        assert(c:getServiceConnector() == nil)
        c:update(0.016)
        c:deinit()
        assert(not pcall(net.isNetworkAvailable, net), "the platform object went with deinit")
        assert(c:getNetwork() == nil)
        assert(native.PANet.getDisconnectionSimulation() == false)
        native.PANet.setDisconnectionSimulation(true)
        assert(native.PANet.getDisconnectionSimulation() == true)
        native.PANet.setDisconnectionSimulation(false)
        c:init(nil, nil, false)
        c = nil
        collectgarbage() collectgarbage()
    )"),
              "");
}

} // namespace
