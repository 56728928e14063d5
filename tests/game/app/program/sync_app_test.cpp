// The application with the developer sync client against a fake sync server
// on loopback: start-up connects and beats, the leak check's result is the
// shutdown's exit code and travels in the goodbye; "B" in the option's value
// brings the bandwidth monitor to the network; scripts' debug commands go
// over the client's command connection.
#include "engine/panet/lockstep/packages/CPackageManager.h"
#include "engine/panet/lockstep/paGameSession.h"
#include "engine/panet/service/CNetworkService.h"
#include "engine/panet/service/CSessionController.h"
#include "engine/panet/service/DebugCommandHandler.h"
#include "engine/panet/sync/CQvSyncClient.h"
#include "engine/panet/transport/CNetwork.h"
#include "engine/panet/transport/analytics/CBandwidthMonitor.h"
#include "tests/engine/panet/sync/fake_sync_server.h"
#include "tests/game/app/program/app_init_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tvtest::FakeSyncServer;
using tvtest::SyncBodyReader;

class LeakCheckApp : public apptest::AppInitFixture {
protected:
    int32_t goodbyeCode()
    {
        if (!server.waitForType(2))
            return 12345;
        const auto bye = server.messagesOfType(2).at(0);
        SyncBodyReader in{bye.body};
        in.u32();
        return int32_t(in.u32());
    }
    // The application's start-up with a test run and the sync client.
    void start(const char* configuration)
    {
        ASSERT_TRUE(server.ok());
        syncControlPort = server.port(FakeSyncServer::kControl);
        initApp({{"testconfig", configuration}, {"qvsync", ""}, {"qvsyncip", "127.0.0.1"}});
        ASSERT_NE(app->getSyncClient(), nullptr);
        ASSERT_TRUE(app->getSyncClient()->isConnected());
        EXPECT_TRUE(server.waitForType(35)) << "start-up beats once";
    }

    FakeSyncServer server;
};

TEST_F(LeakCheckApp, LeaksAboveTheAllowanceEndWithMinusTwo)
{
    server.statsBytes = 6145;
    server.statsCount = 1;
    start("mp");
    EXPECT_EQ(app->shutdown(), -2);
    EXPECT_EQ(goodbyeCode(), -2);
    // The statistics asked for run from the start checkpoint to the end.
    const auto asked = server.messagesOfType(42);
    ASSERT_EQ(asked.size(), 1u);
    SyncBodyReader in{asked[0].body};
    in.u32();
    in.u16();
    EXPECT_EQ(in.u16(), 0xFFFF);
    EXPECT_FALSE(server.messagesOfType(49).empty()) << "the leaks are reported";
}

TEST_F(LeakCheckApp, LeaksWithinTheAllowanceEndWithZero)
{
    server.statsBytes = 6144;
    server.statsCount = 4;
    start("mp");
    EXPECT_EQ(app->shutdown(), 0);
    EXPECT_EQ(goodbyeCode(), 0);
}

// Only an upper-case "B" in the value of "qvsync" makes the monitor, which
// the network service hands to its controller's network and package manager.
class BandwidthMonitorApp : public apptest::AppInitFixture {};

TEST_F(BandwidthMonitorApp, AnUpperCaseBInTheOptionMakesTheMonitorTheNetworkReportsTo)
{
    struct Case {
        const char* value;
        bool made;
    };
    for (const Case c : {Case{"B", true}, Case{"xBy", true}, Case{"b", false}, Case{"", false}}) {
        FakeSyncServer server;
        ASSERT_TRUE(server.ok());
        syncControlPort = server.port(FakeSyncServer::kControl);
        ASSERT_TRUE(initApp({{"qvsync", c.value}, {"qvsyncip", "127.0.0.1"}})) << c.value;
        CBandwidthMonitor* monitor = peer().getBandwidthMonitor();
        EXPECT_EQ(monitor != nullptr, c.made) << '"' << c.value << '"';
        ASSERT_NE(peer().getNetworkService(), nullptr);
        CNetwork& network = *peer().getNetworkService()->getSessionController()->network();
        EXPECT_EQ(network.bandwidthMonitor(), monitor) << c.value;
        EXPECT_EQ(static_cast<paGameSession&>(network.session()).packageManager().bandwidthMonitor(), monitor);
        if (monitor)
            EXPECT_EQ(monitor->sink(), app->getSyncClient()->getBandwidthSink());
        app->shutdown();
        app.reset();
    }
}

// With the sync client the application makes a debug command handler over
// its command connection.
TEST_F(LeakCheckApp, TheDebugCommandHandlerUsesTheClientsCommands)
{
    server.statsCount = 0;
    start("mp");
    DebugCommandHandler* handler = app->getDebugCommandHandler();
    ASSERT_NE(handler, nullptr);
    ASSERT_TRUE(server.sendCommandText(300, 2, "hello", true, false));
    bool taken = false;
    std::string text;
    ASSERT_TRUE(tvtest::waitUntil([&] {
        app->getSyncClient()->pumpCommands();
        text = handler->consumeDebugCommand(&taken);
        return taken;
    }));
    EXPECT_EQ(text, "hello");
    EXPECT_TRUE(handler->isConsumedCommandSilent());
    EXPECT_EQ(app->shutdown(), 0);
    EXPECT_EQ(app->getDebugCommandHandler(), nullptr);
}

} // namespace
