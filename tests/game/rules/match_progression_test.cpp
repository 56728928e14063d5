// The match progression: the over and innings life cycle, batting order with
// follow-on and super over, the new ball, fielders off the field and the
// bowling restriction that follows, powerplays, and the saved record.
#include "engine/core/serial/CDataBuffer.h"
#include "engine/core/serial/paKeyedBlob.h"
#include "engine/luabind/paLuaBind.h"
#include "game/rules/format/CMatchProgressionEntity.h"
#include "game/rules/format/CMatchType.h"
#include "tests/support/lua_run.h"
#include "tests/support/lua_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(MatchProgression, NewInningsAfterReset)
{
    CMatchProgressionEntity p;
    p.firstBattingSide = 2;
    p.beginNewInnings(80, 2);
    EXPECT_EQ(p.currentInnings, 1);
    EXPECT_EQ(p.newBallAvailableAfterOver(1), 80);
    EXPECT_EQ(p.newBallAvailableAfterOver(2), 80);
    EXPECT_FALSE(p.overInProgress());
    EXPECT_EQ(p.determineCurrentBattingSide(), 2);
    EXPECT_EQ(p.day, 1);
    EXPECT_EQ(p.currentSession, 1);
}

struct SideCase {
    int32_t inningsPerSide;
    int32_t innings;
    bool followOn;
    int32_t side;
};

class MatchProgressionSides : public ::testing::TestWithParam<SideCase> {};

TEST_P(MatchProgressionSides, BattingSideOfTheInnings)
{
    const SideCase c = GetParam();
    CMatchProgressionEntity p;
    p.firstBattingSide = 1;
    p.followOnHasBeenEnforced = c.followOn;
    for (int32_t i = 0; i < c.innings; ++i)
        p.beginNewInnings(80, c.inningsPerSide);
    EXPECT_EQ(p.determineCurrentBattingSide(), c.side);
}

INSTANTIATE_TEST_SUITE_P(Innings, MatchProgressionSides,
                         ::testing::Values(SideCase{2, 1, false, 1}, SideCase{2, 2, false, 2}, SideCase{2, 3, false, 1},
                                           SideCase{2, 4, false, 2}, SideCase{2, 3, true, 2}, SideCase{2, 4, true, 1},
                                           // a one-innings match's innings 3 is a super over: the
                                           // side that batted second bats first
                                           SideCase{1, 3, false, 2}, SideCase{1, 4, false, 1}));

TEST(MatchProgression, SuperOverIsSetByTheThirdInningsOfAOneInningsMatch)
{
    CMatchProgressionEntity p;
    p.beginNewInnings(80, 1);
    p.beginNewInnings(80, 1);
    EXPECT_FALSE(p.superOverActive);
    p.beginNewInnings(80, 1);
    EXPECT_TRUE(p.superOverActive);
    EXPECT_TRUE(p.getIsCurrentInningsTheFinalInnings(1) == false);
    p.beginNewInnings(80, 1);
    EXPECT_TRUE(p.getIsCurrentInningsTheFinalInnings(1));
}

TEST(MatchProgression, LegalBallsNeverBelowZeroButCompletedMayBe)
{
    CMatchProgressionEntity p;
    p.beginNewOver();
    p.widesThisOver = 2;
    p.noBallsThisOver = 1;
    p.totalBallsThisOver = 1;
    EXPECT_EQ(p.getLegalBallsThisOver(), 0);
    EXPECT_EQ(p.getLegalBallsCompletedThisOver(), -3);
}

TEST(MatchProgression, NewBallNeverAgainOrAfterMoreOvers)
{
    CMatchProgressionEntity p;
    p.beginNewInnings(80, 2);
    p.acceptNewBall(1, 0);
    EXPECT_EQ(p.newBallAvailableAfterOver(1), CMatchProgressionEntity::kNeverAgain);
    p.oversCompleted = 85;
    p.flagNewBallAccept = 1;
    p.acceptNewBall(2, 80);
    EXPECT_EQ(p.newBallAvailableAfterOver(2), 165);
    EXPECT_FALSE(p.flagNewBallAccept);
    p.oversCompleted = 165;
    p.beginNewOver();
    EXPECT_TRUE(p.newBallAvailableToAccept(2));
    EXPECT_FALSE(p.newBallAvailableToAccept(1));
    p.totalBallsThisOver = 1;
    EXPECT_FALSE(p.newBallAvailableToAccept(2)) << "only at the start of an over";
}

struct AbsenceCase {
    const char* why;
    int32_t leftAt;
    int32_t backAt;
    int32_t mayBowlFrom; // the first over at which he is not restricted
};

class MatchProgressionAbsence : public ::testing::TestWithParam<AbsenceCase> {};

TEST_P(MatchProgressionAbsence, RestrictionFollowsTheOversOff)
{
    const AbsenceCase c = GetParam();
    CMatchProgressionEntity p;
    p.oversCompleted = c.leftAt;
    ASSERT_TRUE(p.setRetiredFielder(7));
    EXPECT_TRUE(p.isFielderRetired(7)) << c.why;
    EXPECT_TRUE(p.isAnyFielderRetired());
    p.oversCompleted = c.backAt;
    p.clearRetiredFielder(7);
    EXPECT_FALSE(p.isFielderRetired(7));
    p.oversCompleted = c.mayBowlFrom - 1;
    if (c.mayBowlFrom - 1 >= c.backAt)
        EXPECT_TRUE(p.isFielderBowlerRestricted(7)) << c.why;
    p.oversCompleted = c.mayBowlFrom;
    EXPECT_FALSE(p.isFielderBowlerRestricted(7)) << c.why;
}

INSTANTIATE_TEST_SUITE_P(Overs, MatchProgressionAbsence,
                         ::testing::Values(AbsenceCase{"off for 4 overs bowls at once", 10, 14, 14},
                                           AbsenceCase{"off for 7 overs from over 20 waits until 34", 20, 27, 34},
                                           AbsenceCase{"off during the first over counts", 0, 7, 14},
                                           AbsenceCase{"exactly 5 overs is no restriction", 3, 8, 8}));

TEST(MatchProgression, OnlyOneFielderIsOffAtATime)
{
    CMatchProgressionEntity p;
    p.oversCompleted = 2;
    ASSERT_TRUE(p.setRetiredFielder(3));
    p.oversCompleted = 10;
    ASSERT_TRUE(p.setRetiredFielder(4));
    EXPECT_FALSE(p.isFielderRetired(3));
    EXPECT_TRUE(p.isFielderRetired(4));
    EXPECT_TRUE(p.isFielderBowlerRestricted(3)) << "8 overs off: restricted until 18";
}

TEST(MatchProgression, FielderWhoLeavesAgainWhileRestrictedIsOff)
{
    CMatchProgressionEntity p;
    p.oversCompleted = 20;
    p.setRetiredFielder(5);
    p.oversCompleted = 27;
    p.clearRetiredFielder(5); // may bowl from 34
    p.oversCompleted = 29;
    p.setRetiredFielder(5);
    EXPECT_TRUE(p.isFielderRetired(5));
    p.oversCompleted = 40;
    p.clearRetiredFielder(5);
    EXPECT_TRUE(p.isFielderBowlerRestricted(5)) << "11 overs off from 29: until 51";
    p.oversCompleted = 51;
    EXPECT_FALSE(p.isFielderBowlerRestricted(5));
}

TEST(MatchProgression, TwelfthFielderIsRefused)
{
    CMatchProgressionEntity p;
    for (int32_t f = 1; f <= 11; ++f)
        ASSERT_TRUE(p.setRetiredFielder(f));
    const CMatchProgressionEntity before = p;
    EXPECT_FALSE(p.setRetiredFielder(12));
    EXPECT_EQ(memcmp(&before, &p, sizeof p), 0);
    EXPECT_TRUE(p.setRetiredFielder(11)) << "a listed fielder still can";
}

TEST(MatchProgression, OverLifeCycle)
{
    CMatchProgressionEntity p;
    p.beginNewInnings(80, 2);
    p.beginNewOver();
    EXPECT_TRUE(p.startingNewOver());
    p.incrementWicketsTaken();
    p.widesThisOver = 2;
    p.endOver();
    EXPECT_EQ(p.oversSinceLastWicket, 1);
    EXPECT_EQ(p.oversCompleted, 1);
    EXPECT_EQ(p.widesThisOver, 0);
    EXPECT_TRUE(p.getOverHasEnded());
    p.beginNewDay();
    EXPECT_EQ(p.day, 2);
    EXPECT_EQ(p.oversCompletedToday, 0);
}

TEST(MatchProgression, SkipToInningsEndLeavesOneLegalBall)
{
    CMatchType type;
    CMatchProgressionEntity p;
    p.beginNewInnings(80, 2);
    p.beginNewOver();
    p.widesThisOver = 1;
    p.skipToInningsEnd(type);
    EXPECT_EQ(p.oversCompleted, type.getMaxOversForInnings(0, 0));
    EXPECT_EQ(p.totalBallsThisOver, type.ballsPerOver + 1 - 1);
    EXPECT_EQ(p.getLegalBallsThisOver(), type.ballsPerOver - 1);
}

TEST(MatchProgression, TrainingReset)
{
    CMatchProgressionEntity p;
    p.wicketsTaken = 4;
    p.resetForTraining();
    EXPECT_EQ(p.oversCompleted, 1);
    EXPECT_EQ(p.currentInnings, 1);
    EXPECT_EQ(p.wicketsTaken, 0);
    EXPECT_EQ(p.totalBallsThisOver, -1);
}

TEST(MatchProgression, SaveKeepsTheSavedFieldsOnly)
{
    CMatchProgressionEntity p;
    p.beginNewInnings(80, 2);
    p.beginNewOver();
    p.oversCompleted = 12;
    p.setRetiredFielder(9);
    p.activatePowerPlay(2, 30);
    p.queuedState = EQueuedState_BigWheel;
    p.pitchMapShownThisOver = 1;
    p.minutesLostToWeatherToday = 17;
    EXPECT_EQ(CMatchProgressionEntity::getSaveSize(), 6 + 31 * 12 + 210);
    CDataBuffer buffer(CMatchProgressionEntity::getSaveSize());
    p.save(&buffer, 0);
    CMatchProgressionEntity back;
    ASSERT_TRUE(back.load(&buffer, 0));
    EXPECT_EQ(back.queuedState, EQueuedState_None);
    EXPECT_EQ(back.pitchMapShownThisOver, 0);
    back.queuedState = p.queuedState;
    back.pitchMapShownThisOver = p.pitchMapShownThisOver;
    EXPECT_EQ(memcmp(&back, &p, sizeof p), 0);
    EXPECT_TRUE(back.isFielderRetired(9));
}

TEST(MatchProgression, DamagedRestrictionsListMarksTheLoadCorrupt)
{
    struct Case {
        const char* why;
        int32_t count, capacity, reserved;
    };
    const Case cases[] = {{"count above 11", 12, 11, 0}, {"negative count", -1, 11, 0},
                          {"capacity not 11", 3, 12, 0}, {"reserved word set", 3, 11, 5}};
    for (const Case& c : cases) {
        CMatchProgressionEntity p;
        CDataBuffer buffer(CMatchProgressionEntity::getSaveSize());
        p.save(&buffer, 0);
        paKeyedBlob schema;
        const int32_t base = schema.readHeader(&buffer, 0);
        CBowlerRestrictions bad;
        bad.count = c.count;
        bad.capacity = c.capacity;
        bad.reserved[1] = c.reserved;
        schema.writeField(&buffer, base, "bowlerRestrictions", &bad, int32_t(sizeof bad));
        CMatchProgressionEntity back;
        back.setRetiredFielder(4);
        EXPECT_FALSE(back.load(&buffer, 0)) << c.why;
        EXPECT_TRUE(back.bowlerRestrictions.isSound()) << c.why;
        EXPECT_TRUE(back.isFielderRetired(4)) << c.why << ": the list stays as it was";
    }
}

class MatchProgressionScript : public tvtest::LuaStateTest {
protected:
    void registerClasses(paLuaTableScope& scope) override
    {
        luaRegisterCMatchProgressionEntity(scope);
    }
};

TEST_F(MatchProgressionScript, PowerplaysAreOneToFourAndTheTwelfthFielderIsAnError)
{
    EXPECT_EQ(tvtest::runLua(L, R"(
        local p = native.CMatchProgressionEntity()
        p:activatePowerPlay(4, 12)
        assert(p:getPowerPlayActivatedOver(4) == 12 and p:isPowerplayQueued())
        for f = 1, 11 do p:setRetiredFielder(f) end
    )"),
              "");
    for (const char* code : {"p:activatePowerPlay(0, 1)", "p:activatePowerPlay(5, 1)", "p:getPowerPlayActivatedOver(5)"}) {
        const std::string error = tvtest::runLua(L, std::string("local p = native.CMatchProgressionEntity() ") + code);
        EXPECT_NE(error.find("a powerplay is 1 to 4"), std::string::npos) << code << ": " << error;
    }
    const std::string error = tvtest::runLua(L, R"(
        local p = native.CMatchProgressionEntity()
        for f = 1, 12 do p:setRetiredFielder(f) end
    )");
    EXPECT_NE(error.find("would be the 12th"), std::string::npos) << error;
}

} // namespace
