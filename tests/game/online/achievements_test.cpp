// Achievements: one request for the user's stats, unlocks performed once
// each and kept in the stand-in's stats.txt, progress only below the
// maximum, only controller 0 earning anything, and "nosignin" keeping every
// stats call away from Steam.
#include "engine/luabind/paLuaBind.h"
#include "game/online/steam/CAchievements.h"
#include "platform/steam/callbacks.h"
#include "platform/steam/services.h"
#include "platform/steam/steam.h"
#include "tests/game/online/online_test_support.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

namespace steam = plat::steam;

class Achievements : public onlinetest::SteamTest {
protected:
    void SetUp() override
    {
        onlinetest::SteamTest::SetUp();
        steam::testing::setFolder(folder.path().c_str());
    }
    // Starts the achievements and delivers the stats' answer.
    void startAndReceive(CSteamAchievements& a)
    {
        // start only sends the request; its answer waits until runCallbacks delivers it. With a
        // usable result the object is received on return, and with an unusable one it is neither
        // requested nor received.
        a.start(false);
        steam::runCallbacks();
    }
    // Reads the file anew on each call, so a test sees what has been written up to that moment.
    // The directory name is the user's id as 16 hex digits with leading zeros. With nothing stored
    // the result is an empty string, which the early unlock test relies on.
    std::string statsFile() const
    {
        char id[32];
        snprintf(id, sizeof id, "%016llx", (unsigned long long)steam::user()->steamId());
        return tvtest::readText(folder / (std::string("users/") + id + "/stats.txt"));
    }
    tvtest::TempDir folder{"tv_achievements"};
};

} // namespace

TEST_F(Achievements, StatsAreRequestedAtStartAndReceivedOnce)
{
    CSteamAchievements a;
    a.start(false);
    EXPECT_TRUE(a.isRequested());
    EXPECT_FALSE(a.isReceived());
    steam::runCallbacks();
    EXPECT_FALSE(a.isRequested());
    EXPECT_TRUE(a.isReceived());
    // Counted after the answer has arrived, so the comparison below sees only the calls that poll
    // itself adds.
    const int calls = steam::testing::statsCalls();
    a.poll();
    EXPECT_EQ(steam::testing::statsCalls(), calls) << "received stats are not asked for again";
}

// An unusable answer sends poll back to Steam; "no stats yet" is usable.
TEST_F(Achievements, AnUnusableAnswerIsAskedAgainByPoll)
{
    // Results 1 and 2 end the asking. After 3 or 0 both flags are false, and that is the state in
    // which poll sends a new request.
    const struct {
        int32_t result;
        bool received;
    } cases[] = {{1, true}, {2, true}, {3, false}, {0, false}};
    for (const auto& c : cases) {
        steam::testing::setStatsResult(c.result);
        CSteamAchievements a;
        startAndReceive(a);
        EXPECT_EQ(a.isReceived(), c.received) << "result " << c.result;
        EXPECT_FALSE(a.isRequested());
        a.poll();
        EXPECT_EQ(a.isRequested(), !c.received) << "result " << c.result;
        // Delivers the answer to the second request while this case's object is still alive, so
        // that it is not left queued for the next case.
        steam::runCallbacks();
    }
}

TEST_F(Achievements, AnswersForAnotherGameAreIgnored)
{
    CSteamAchievements a;
    a.start(false);
    steam::runCallbacks(); // the real answer
    // Created after the real answer was delivered and never started, so the foreign answers queued
    // below are all that could mark it as received.
    CSteamAchievements b;
    const uint64_t appId = steam::utils()->appId();
    // The second id equals the app id in its low 32 bits. For an app id of 10 the two values are
    // 11 and 4294967306, and a comparison cut to 32 bits would take the latter for 10.
    for (uint64_t gameId : {appId + 1, appId | (uint64_t(1) << 32)}) {
        // The result is 1 and the user is the right one, which leaves the game id as the sole
        // reason to ignore the answer.
        const steam::UserStatsReceived other{gameId, 1, 0, steam::user()->steamId()};
        steam::queueCallback(steam::kUserStatsReceived, &other, sizeof other);
    }
    steam::runCallbacks();
    EXPECT_FALSE(b.isReceived()) << "another game's stats were taken";
    EXPECT_TRUE(a.isReceived());
}

TEST_F(Achievements, WhileLoggedOffNothingIsRequestedUntilLoggedOn)
{
    steam::testing::setLoggedOn(false);
    CSteamAchievements a;
    a.start(false);
    // While logged off, neither start nor poll reaches Steam, and the request is not lost: the
    // first poll after logging on sends it, without a second start.
    a.poll();
    EXPECT_FALSE(a.isRequested());
    EXPECT_EQ(steam::testing::statsCalls(), 0);
    steam::testing::setLoggedOn(true);
    a.poll();
    EXPECT_TRUE(a.isRequested());
    steam::runCallbacks();
    EXPECT_TRUE(a.isReceived());
}

TEST_F(Achievements, AnUnlockIsPerformedOnceAndLandsInStatsTxt)
{
    CSteamAchievements steamAchievements;
    startAndReceive(steamAchievements);
    // The service works through a pointer to the achievements object, which is declared first and
    // therefore outlives it. The second argument is the no-sign-in switch, the same one that start
    // takes.
    CLuaAchievementService service(&steamAchievements, false);
    service.update(0.016f);
    service.unlock("FIRST_CENTURY", 0);
    service.unlock("FIRST_CENTURY", 0);
    EXPECT_EQ(steam::testing::achievementSets("FIRST_CENTURY"), 1);
    // The blank after the 1 is part of the searched text, so a stored value such as 10 would not
    // match.
    EXPECT_NE(statsFile().find("FIRST_CENTURY=1 "), std::string::npos) << statsFile();
    // A new session reads the file back: still achieved, not set again.
    CSteamAchievements again;
    startAndReceive(again);
    // Called without the service in between, so what holds back a second set does not depend on
    // CLuaAchievementService.
    again.unlock("FIRST_CENTURY");
    EXPECT_EQ(steam::testing::achievementSets("FIRST_CENTURY"), 1);
}

TEST_F(Achievements, AnUnlockBeforeTheStatsArriveDoesNothing)
{
    CSteamAchievements a;
    // The object is requested but not received here. An unlock in that state is dropped: nothing
    // is set and no file is written.
    a.start(false); // the answer is not delivered yet
    a.unlock("EARLY");
    EXPECT_EQ(steam::testing::achievementSets("EARLY"), 0);
    EXPECT_EQ(statsFile(), "");
}

TEST_F(Achievements, ProgressIsShownOnlyBelowTheMaximum)
{
    CSteamAchievements steamAchievements;
    startAndReceive(steamAchievements);
    CLuaAchievementService service(&steamAchievements, false);
    service.updateProgress("FIFTY_WINS", 0, 50, 50);
    EXPECT_STREQ(steam::testing::lastAchievementProgress(), "");
    service.updateProgress("FIFTY_WINS", 0, 60, 50);
    EXPECT_STREQ(steam::testing::lastAchievementProgress(), "");
    service.updateProgress("FIFTY_WINS", 0, 49, 50);
    EXPECT_STREQ(steam::testing::lastAchievementProgress(), "FIFTY_WINS 49/50");
}

TEST_F(Achievements, OnlyControllerZeroEarns)
{
    CSteamAchievements steamAchievements;
    startAndReceive(steamAchievements);
    CLuaAchievementService service(&steamAchievements, false);
    EXPECT_TRUE(service.isAllowed(0));
    for (int32_t controller : {1, 2, 3}) {
        EXPECT_FALSE(service.isAllowed(controller));
        service.unlock("GUEST", controller);
        // Progress 1 of 2 is below the maximum and would be shown for controller 0, so the
        // controller index alone holds it back.
        service.updateProgress("GUEST", controller, 1, 2);
    }
    EXPECT_EQ(steam::testing::achievementSets("GUEST"), 0);
    EXPECT_STREQ(steam::testing::lastAchievementProgress(), "");
}

TEST_F(Achievements, NoSignInMakesNoStatsCall)
{
    CSteamAchievements steamAchievements;
    steamAchievements.start(true);
    CLuaAchievementService service(&steamAchievements, true);
    // Ten frames of 0.1 add up to one second, in which the service's update, poll and the
    // callbacks all get repeated chances to make a stats call.
    for (int frame = 0; frame < 10; ++frame) {
        service.update(0.1f);
        steamAchievements.poll();
        steam::runCallbacks();
    }
    // Unlock and progress are also tried directly on the Steam object, because it has to refuse by
    // itself and not rely on the service in front of it.
    steamAchievements.unlock("NOPE");
    steamAchievements.indicateProgress("NOPE", 1, 2);
    service.unlock("NOPE", 0);
    EXPECT_EQ(steam::testing::statsCalls(), 0);
    EXPECT_FALSE(service.monitor().isWatching());
}

// The stand-in's stats.txt is anybody's to edit: lines that do not read are
// skipped, the rest kept.
TEST_F(Achievements, AnEditedStatsFileReadsWhatItCan)
{
    char id[32];
    snprintf(id, sizeof id, "%016llx", (unsigned long long)steam::user()->steamId());
    // Written before the start, so the file is in place when the stats are asked for. Between GOOD
    // and OTHER stand a line with no name, one with no value, one with the value 7 and one with a
    // 5000-character name. OTHER=0 is listed but not achieved, so its unlock is still performed.
    tvtest::writeText(folder / (std::string("users/") + id + "/stats.txt"),
                      "GOOD=1 100\n=1\nNOVALUE=\nBAD=7\n" + std::string(5000, 'x') + "=1\r\nOTHER=0\n");
    CSteamAchievements a;
    startAndReceive(a);
    a.unlock("GOOD");
    EXPECT_EQ(steam::testing::achievementSets("GOOD"), 0) << "already achieved in the file";
    a.unlock("OTHER");
    EXPECT_EQ(steam::testing::achievementSets("OTHER"), 1);
}

namespace {

class AchievementsLua : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRunClassRegistration(scope, g_CLuaAchievementServiceRegistration);
    }
    void SetUp() override
    {
        steam::testing::reset();
        steam::init();
        tvtest::LuaStateTest::SetUp();
        steamAchievements = std::make_unique<CSteamAchievements>();
        // The stats are received before the service is handed to Lua, since an unlock made earlier
        // would be dropped without an error.
        steamAchievements->start(false);
        steam::runCallbacks();
        service = std::make_unique<CLuaAchievementService>(steamAchievements.get(), false);
        luaPushValue<CLuaAchievementService*>(L, service.get());
        lua_setglobal(L, "achievements");
    }
    void TearDown() override
    {
        tvtest::LuaStateTest::TearDown();
        service.reset();
        steamAchievements.reset();
        steam::testing::reset();
    }
    std::unique_ptr<CSteamAchievements> steamAchievements;
    std::unique_ptr<CLuaAchievementService> service;
};

} // namespace

// Controller indices are 1-based for scripts; bad arguments are Lua errors.
TEST_F(AchievementsLua, ScriptsUnlockForTheFirstControllerOnly)
{
    // Scripts pass the controller last. 2 becomes index 1 and earns nothing, while 1 becomes index
    // 0, so the three unlocks perform one set. The progress of -5 is raised to 0, which is why the
    // last text shown is "STEPS 0/4".
    EXPECT_EQ(tvtest::runLua(L, R"(
        achievements:unlock("SCRIPTED", 0, 2)
        achievements:unlock("SCRIPTED", 0, 1)
        achievements:unlock("SCRIPTED", 0, 1)
        achievements:updateProgress("STEPS", 0, 1, 3, 4)
        achievements:updateProgress("STEPS", 0, 1, -5, 4)
        assert(achievements:hasErrorOccurred() == false and achievements:wasSizeError() == false)
        assert(achievements:getRequiredSpace() == 0)
        assert(not achievements:getLastError().isError)
        assert(not pcall(achievements.unlock, achievements, nil, 0, 1))
        assert(not pcall(achievements.updateProgress, achievements, "STEPS", 0, 1, "x", 4))
    )"), "");
    EXPECT_EQ(steam::testing::achievementSets("SCRIPTED"), 1);
    EXPECT_STREQ(steam::testing::lastAchievementProgress(), "STEPS 0/4");
}
