// The online services the application makes for achievements, rich
// presence and cloud storage: made at start-up, updated in the frame unless
// "noonline" is set, kept away from Steam's stats with "nosignin", and the
// cloud title data's name published without an object.
#include "game/app/program/detail/CApplication.h"
#include "game/online/steam/CAchievements.h"
#include "game/online/steam/CRichPresenceController.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/game/app/program/app_init_support.h"
#include "tests/game/app/program/app_test_peer.h"
#include "tests/support/thread_sleeps.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace {

namespace steam = plat::steam;
using apptest::OptionList;

class OnlineLifecycle : public apptest::AppInitFixture {
protected:
    void SetUp() override
    {
        apptest::AppInitFixture::SetUp();
        steam::testing::reset();
        ASSERT_TRUE(steam::init());
    }
    void TearDown() override
    {
        apptest::AppInitFixture::TearDown();
        steam::testing::reset();
    }
    void start(const OptionList& given)
    {
        options = std::make_unique<paCommandLine>();
        ASSERT_TRUE(initApp(given));
    }
    // Ticks until start-up has finished (the frame then runs whole).
    void completeStartUp()
    {
        ASSERT_TRUE(tvtest::waitUntil([&] {
            app->tick(&keys);
            return !peer().isInitThreadRunning();
        })) << "start-up never completed";
        for (int i = 0; i < 3; ++i)
            app->tick(&keys);
    }
    tvtest::ThreadSleeps rests{[](uint64_t) { plat::yieldThread(); }};
    paKeyEventBuffer keys;
};

} // namespace

TEST_F(OnlineLifecycle, TheServicesAreMadeAndUpdatedInTheFrame)
{
    start({{"initforceexit", "9"}});
    completeStartUp();
    ASSERT_NE(peer().getAchievements(), nullptr);
    ASSERT_NE(peer().getSteamAchievements(), nullptr);
    ASSERT_NE(peer().getRichPresence(), nullptr);
    EXPECT_TRUE(peer().getSteamAchievements()->isReceived()) << "the stats arrive through the frame's callbacks";
    EXPECT_TRUE(peer().getAchievements()->monitor().getState(0).has(SignInState::kSignedInOnline))
        << "the achievement service's sign-in monitor runs in the frame";
}

TEST_F(OnlineLifecycle, NoOnlineSkipsTheFrameUpdates)
{
    // An unusable answer: only the frame's poll would ask again.
    steam::testing::setStatsResult(3);
    start({{"noonline", ""}, {"initforceexit", "9"}});
    completeStartUp();
    ASSERT_NE(peer().getAchievements(), nullptr);
    EXPECT_FALSE(peer().getAchievements()->monitor().getState(0).has(SignInState::kSignedInOnline))
        << "the monitor advanced";
    EXPECT_FALSE(peer().getSteamAchievements()->isReceived());
    EXPECT_FALSE(peer().getSteamAchievements()->isRequested()) << "polled although \"noonline\"";
    EXPECT_EQ(steam::testing::statsCalls(), 1) << "only start asked";
}

TEST_F(OnlineLifecycle, NoSignInMakesNoStatsCall)
{
    start({{"nosignin", ""}});
    EXPECT_EQ(steam::testing::statsCalls(), 0);
    EXPECT_FALSE(peer().getAchievements()->monitor().isWatching());
}
