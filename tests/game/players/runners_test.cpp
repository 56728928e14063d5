#include "game/players/running/detail/CBatterMovementCommand.h"
#include "game/players/running/detail/CBattersTable.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/players/running/CStumpsEntity.h"
#include "tests/game/players/field_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct SwitchCase {
    int32_t striker, nonStriker;
    bool switched;
};

class RunnersSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(RunnersSwitch, FollowsTheCompletedRuns)
{
    CRunnersEntity r;
    r.strikerCount = GetParam().striker;
    r.nonStrikerCount = GetParam().nonStriker;
    EXPECT_EQ(r.switchStriker(), GetParam().switched) << GetParam().striker << " and " << GetParam().nonStriker;
}

INSTANTIATE_TEST_SUITE_P(Table, RunnersSwitch,
                         ::testing::Values(SwitchCase{3, 2, false}, SwitchCase{3, 3, true}, SwitchCase{2, 3, false},
                                           SwitchCase{1, 1, true}, SwitchCase{0, 0, false},
                                           SwitchCase{-1, 5, false}));

TEST(RunnersBoundary, AnOverthrowLocksTheCountAndABoundaryKeepsIt)
{
    CRunnersEntity r;
    r.strikerCount = 1;
    r.nonStrikerCount = 1;
    r.nonStrikerState = kRunnerState_Approaching;
    r.lockCountForBoundaryOverThrows();
    EXPECT_TRUE(r.isLocked);
    EXPECT_EQ(r.lockedCount, 1.5f);
    r.resetBoundaryRuns();
    EXPECT_EQ(r.strikerCount, 1);
    EXPECT_EQ(r.nonStrikerCount, 1);

    // Nobody running: the completed runs alone, locked again.
    r.nonStrikerState = kRunnerState_AtCrease;
    r.strikerCount = 3;
    r.lockCountForBoundaryOverThrows();
    EXPECT_EQ(r.lockedCount, 1.0f);

    CRunnersEntity boundary;
    boundary.strikerCount = 2;
    boundary.nonStrikerCount = 2;
    boundary.resetBoundaryRuns();
    EXPECT_EQ(boundary.strikerCount, 0);
    EXPECT_EQ(boundary.nonStrikerCount, 0);
    EXPECT_TRUE(boundary.isLocked);
    boundary.strikerCount = 1;
    boundary.resetBoundaryRuns(); // locked: nothing
    EXPECT_EQ(boundary.strikerCount, 1);
}

TEST(RunnersRecords, NewAndResetRecordsAreTheSameBytes)
{
    CRunnersEntity used;
    used.strikerCount = 4;
    used.strikerShouldWait = true;
    used.strikerStateTime = Time{123};
    used.lockCountForBoundaryOverThrows();
    used.disableStrikerSwitching();
    used.reset();
    const CRunnersEntity fresh;
    EXPECT_EQ(std::memcmp(&used, &fresh, sizeof fresh), 0);
    // The sentinel: -2^62 microseconds, high word 0xc0000000, low word 0.
    uint64_t bits;
    std::memcpy(&bits, &fresh.nonStrikerLastWaitStepTime, sizeof bits);
    EXPECT_EQ(bits, 0xc000000000000000ull);
    EXPECT_EQ(fresh.strikerCrease, kStump_StrikerEnd);
    EXPECT_EQ(fresh.nonStrikerLastCrease, kStump_NonStrikerEnd);

    const unsigned char zeros[sizeof(CBattersTable)] = {};
    const CBattersTable tables;
    EXPECT_EQ(std::memcmp(&tables, zeros, sizeof tables), 0);
    const CBatterMovementCommand command;
    EXPECT_EQ(std::memcmp(&command, zeros, sizeof command), 0);
    const CRunnersIntention intention;
    EXPECT_EQ(std::memcmp(&intention, zeros, sizeof intention), 0);
}

using RunnersLua = playertest::FieldLuaTest;

TEST_F(RunnersLua, ScriptsKeepTheRunnersRecords)
{
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local r = CRunnersEntity()
        assert(CRunnersEntity.getFetchSize() == 96)
        assert(r.strikerState == CRunnerState.AtCrease and r.strikerCrease == CStump.StrikerEnd)
        assert(r.nonStrikerCrease == CStump.NonStrikerEnd and not r.isLocked and r.lockedCount == 0)
        r.strikerCount, r.nonStrikerCount = 1, 1
        r.strikerState = CRunnerState.Approaching
        r.strikerStateTime = Time.FromSeconds(3)
        r:lockCountForBoundaryOverThrows()
        assert(r.isLocked and r.lockedCount == 1.5)
        expectError(function() r.isLocked = false end)
        expectError(function() r.strikerState = CStump.None end, "CRunnerState")
        local other = CRunnersEntity()
        other:copy(r)
        assert(other.lockedCount == 1.5 and near(Time.ToSeconds(other.strikerStateTime), 3))
        r:disableStrikerSwitching()
        assert(r.strikerSwitchingDisabled)
        r:reset()
        assert(not r.strikerSwitchingDisabled and r.strikerState == CRunnerState.AtCrease)
        assert(r.strikerStateTime == other.strikerLastWaitStepTime)   -- both the sentinel

        local i = CRunnersIntention()
        i.desiredRuns = 2
        i.desiredRuns = 1
        assert(i.desiredRuns == 1 and i.desiredRunsHighWatermark == 2)
        expectError(function() i.desiredRunsHighWatermark = 5 end)
        i.runnerDecision = RunnerDecision.SlideToSafety
        i.sprint = true
        assert(RunnerDecision.Count == 6 and i.runnerDecision == RunnerDecision.SlideToSafety)
        i:reset()
        assert(i.desiredRunsHighWatermark == 0 and i.runnerDecision == RunnerDecision.NoDecision and not i.sprint)

        local s = CStumpsEntity()
        assert(CStumpsEntity.getFetchSize() == 3)
        s:setStumpsHit(CStump.StrikerEnd)
        assert(s:getStrikerEndState() and not s:getNonStrikerEndState())
        for _, bad in ipairs({7, CStump.Count, "StrikerEnd", CRunnerState.Leaving}) do
            expectError(function() s:setStumpsHit(bad) end)
        end
        assert(not s:getNonStrikerEndState())
        s:reset()
        assert(not s:getStrikerEndState())

        local t = CBattersTable()
        assert(t.striker.id == nil or t.striker.id == 0)
        t.striker.id = 4
        t.striker.state = CRunnerState.Leaving
        t.nonStriker.newCrease = CStump.StrikerEnd
        t.approachThreshold = 0.5
        assert(t.striker.id == 4 and t.striker.state == CRunnerState.Leaving)
        assert(t.nonStriker.newCrease == CStump.StrikerEnd and t.approachThreshold == 0.5)
        t.striker.id = nil
        assert(t.striker.id == nil)

        local c = CBatterMovementCommand()
        assert(c.speed == 0 and c.guid == nil and c.targetPosition.x == 0)
        expectError(function() c.speed = 3 end)
        c:reset()
    )lua"),
              "");
}

TEST_F(RunnersLua, StumpsAreMarkedInTheirOwnByte)
{
    ASSERT_EQ(tvtest::runLua(L, "stumps = CStumpsEntity(); stumps:setStumpsHit(CStump.StrikerEnd)"), "");
    lua_getglobal(L, "stumps");
    const CStumpsEntity* s = static_cast<const CStumpsEntity*>(luaToClassInstance(L, &g_CStumpsEntityClassInfo, -1));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->hit[0], 0);
    EXPECT_EQ(s->hit[1], 1);
    EXPECT_EQ(s->hit[2], 0);
    lua_settop(L, 0);
    ASSERT_EQ(tvtest::runLua(L, "stumps:setStumpsHit(CStump.None)"), "");
    lua_getglobal(L, "stumps");
    s = static_cast<const CStumpsEntity*>(luaToClassInstance(L, &g_CStumpsEntityClassInfo, -1));
    EXPECT_EQ(s->hit[0], 1);
    lua_settop(L, 0);
}

} // namespace
