/*
 * Checks how a platform network object is chosen by type number, how the Steam one reports
 * availability, and how a local address is picked for a port. The Steam cases drive a process-wide
 * Steam state through its testing hooks, so their fixture resets it around each test. The address
 * cases switch the network layer to loopback mode and claim a port offset first, then occupy
 * addresses one by one with real sockets to move the answer along.
 */
#include "engine/panet/socket/PANetPlatform.h"
#include "engine/panet/socket/PANetSocket.h"
#include "engine/panet/socket/PANetSteamPlatform.h"
#include "engine/panet/socket/paLocalAddress.h"
#include "platform/net/loopback_policy.h"
#include "platform/steam/steam.h"

#include "tests/support/port_offset.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using plat::net::ipv4;

struct PlatformTypeRow {
    int type;
    bool made;
};

TEST(NetPlatform, FactoryMakesSteamForFiveAndLocalNetworkForZero)
{
    // The refused numbers include the direct neighbours of 0 and 5, so a range check in place of
    // exact matches would fail here.
    const PlatformTypeRow rows[] = {{0, true}, {5, true}, {1, false}, {4, false}, {6, false}, {-1, false}};
    for (const PlatformTypeRow& row : rows) {
        // The factory hands over ownership; a refused type gives null, which the smart pointer
        // accepts.
        std::unique_ptr<PANetPlatform> platform(createPlatformNetwork(row.type));
        ASSERT_EQ(platform != nullptr, row.made) << "type " << row.type;
        if (platform)
            EXPECT_EQ(platform->getPlatformType(), row.type);
    }
}

TEST(NetPlatform, LocalNetworkIsAlwaysThere)
{
    std::unique_ptr<PANetPlatform> platform(createPlatformNetwork(PANetPlatform::kTypeLocalNetwork));
    ASSERT_TRUE(platform);
    EXPECT_TRUE(platform->initialise(nullptr));
    EXPECT_TRUE(platform->isNetworkAvailable());
    EXPECT_TRUE(platform->isCableConnected());
    platform->shutdown();
    platform->shutdown(); // an unmatched release is harmless, and the destructor releases again
}

class NetPlatformSteam : public ::testing::Test {
protected:
    // Reset on both sides, so neither a started Steam nor a changed sign-in state leaks into or
    // out of a test.
    void SetUp() override { plat::steam::testing::reset(); }
    void TearDown() override { plat::steam::testing::reset(); }
};

TEST_F(NetPlatformSteam, MissingSteamFailsInitialiseAndReportsNoNetwork)
{
    PANetSteamPlatform platform;
    EXPECT_FALSE(platform.initialise(nullptr));
    EXPECT_TRUE(platform.isSteamMissing());
    // Steam starts only after initialise has failed, which separates a remembered failure from a
    // fresh query.
    ASSERT_TRUE(plat::steam::init());
    EXPECT_FALSE(platform.isNetworkAvailable()) << "missing at initialise stays missing";
    EXPECT_FALSE(platform.isCableConnected());
}

TEST_F(NetPlatformSteam, RunningSteamFollowsTheSignedInUser)
{
    ASSERT_TRUE(plat::steam::init());
    PANetSteamPlatform platform;
    EXPECT_TRUE(platform.initialise(nullptr));
    EXPECT_FALSE(platform.isSteamMissing());
    EXPECT_TRUE(platform.isNetworkAvailable());
    EXPECT_TRUE(platform.isCableConnected());
    // The sign-in state is asked for on each call: the same object changes its answer without
    // another initialise.
    plat::steam::testing::setLoggedOn(false);
    EXPECT_FALSE(platform.isNetworkAvailable());
    EXPECT_FALSE(platform.isCableConnected());
    PANetSteamPlatform signedOut;
    EXPECT_FALSE(signedOut.initialise(nullptr)) << "running but not signed in";
    EXPECT_FALSE(signedOut.isSteamMissing());
}

class NetPlatformLocalAddress : public ::testing::Test {
protected:
    void SetUp() override
    {
        plat::net::testing::setMode(plat::net::NetMode::Loopback);
        // Port 1000 is the LAN host's: keep apart from other test programs.
        ASSERT_NE(tvtest::claimPortOffset(), 0) << "no port offset was free";
    }
};

TEST_F(NetPlatformLocalAddress, PicksTheFirstPolicyAddressWhereThePortBinds)
{
    // Sixteen bytes hold the longest dotted address, 15 characters, plus the terminator.
    char text[16] = "untouched";
    ASSERT_TRUE(findLocalAddress(1000, text, sizeof text));
    EXPECT_STREQ(text, "127.0.0.2");
    ASSERT_TRUE(findLocalAddress(1000, text, sizeof text)) << "the probe let its port go";
    EXPECT_STREQ(text, "127.0.0.2");

    // Each address taken in turn moves the answer to the next.
    const char* expected[] = {"127.0.0.3", "127.0.0.4", "127.0.0.5"};
    // The sockets stay open until the test ends, so the taken addresses add up: after i = 0 holds
    // .2 the answer is .3, and after i = 2 holds .4 it is .5.
    PANetSocket held[4];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(held[i].Initialise(false, ipv4(127, 0, 0, uint8_t(2 + i)), 1000, false, false));
        ASSERT_TRUE(findLocalAddress(1000, text, sizeof text));
        EXPECT_STREQ(text, expected[i]);
    }
    ASSERT_TRUE(held[3].Initialise(false, ipv4(127, 0, 0, 5), 1000, false, false));
    strcpy(text, "untouched");
    EXPECT_FALSE(findLocalAddress(1000, text, sizeof text));
    EXPECT_STREQ(text, "untouched");
    EXPECT_TRUE(findLocalAddress(1001, text, sizeof text)) << "another port is free";
    EXPECT_STREQ(text, "127.0.0.2");
}

} // namespace
