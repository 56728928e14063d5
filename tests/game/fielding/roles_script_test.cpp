// Scripts and the role records: a script runs the role stage after the reach
// stage (per-fielder will-get-hit and backup jobs, the three side jobs in
// order, the selection) and reads the roles; the records' Lua forms (cost
// lists, the selection configuration, side collects, catch, drop and the
// fielding event records) read back as set.
#include "tests/game/fielding/roles_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the reach fixture, which supplies the Lua state L; the subclass only gives these
// tests a suite name of their own.
class RolesScript : public fieldingtest::ReachLuaTest {};

// Runs both stages once on one Lua state and checks how the records relate: the cost lists come
// out sorted, the selection takes its primary fielder from the head of one, and no fielder holds
// two of the four roles. No particular fielder is named, so moving the players in the reach script
// need not break it.
TEST_F(RolesScript, TheRoleStageRunsAfterTheReachStageAndGivesTheRoles)
{
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReachStageScript), "");
    // Has to follow the reach script, because it uses globals such as rules, ground, positions and
    // m without creating them. ASSERT ends the test if either script fails, since the checks below
    // would then run on globals that are not there.
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kRolesStageScript), "");
    // The guard's y is worked out from the setup: half the pitch length, 20.12 / 2 = 10.06, plus
    // 2, the near end of guardDistance, gives 12.06. Only side 1 has cost entries, 11 for each
    // role list, while side 2 stays empty. The backup lines are left at their defaults, so
    // strikerEndBackups has no entries and both stump backups read as nil. The primary fielder
    // equals the first list entry because the pools standing in for bonus flags and base costs
    // hold only zeroed records, which leave the sorted order as it is.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        runStage()
        runRoles()
        local side = costs:get(1)
        assert(#side.primaryFielders == 11 and #side.secondaryFielders == 11)
        assert(#side.strikerEndStumpGuards == 11 and #side.nonStrikerEndStumpGuards == 11)
        assert(#side.strikerEndBackups == 0, "no backup lines")
        for i = 2, 11 do assert(side.primaryFielders[i - 1].cost <= side.primaryFielders[i].cost) end
        assert(#costs:get(2).primaryFielders == 0)
        assert(selected.active and not selected.keepersBall)
        assert(selected.primaryFielder == side.primaryFielders[1].id, tostring(selected.primaryFielder))
        local roles = {selected.primaryFielder, selected.backupFielder, selected.strikerEndStumpGuard,
                       selected.nonStrikerEndStumpGuard}
        local seen = {}
        for _, id in ipairs(roles) do
            assert(id ~= nil and not seen[id], "four distinct fielders")
            seen[id] = true
        end
        assert(selected.strikerEndStumpBackup == nil and selected.nonStrikerEndStumpBackup == nil)
        assert(selected.ballFieldedPosition ~= nil)
        assert(type(selected.backupShouldSupport) == "boolean")
        assert(backups:get(0).strikerEndBackup == nil)
        local guard = backups:get(0).strikerEndGuard
        assert(math.abs(guard.position.y - (10.06 + 2)) < 1e-4, guard.position.y)
        assert(hitOut[0].hitTime ~= nil and type(hitOut[0].willGetHit) == "boolean")
        assert(CPlayerWillGetHitKnowledge.getFetchSize() == 16)
        assert(CPlayerWillGetHitKnowledge().hitTime == Time.FromMicroseconds(-1))
    )lua"),
              "");
}

// Needs neither stage script: each record is built from its Lua constructor alone, so the defaults
// seen here are those of the types themselves.
TEST_F(RolesScript, RecordsReadBackAsSet)
{
    // An id of 128 reads as nil in Lua, though tostring still prints 128, and assigning nil clears
    // an id again. Catch and drop records differ in that they start with playerId 0, which is a
    // real player and not nil. Each copy is therefore tested with values unlike the defaults, such
    // as 7 and 1.25, so that a copy that did nothing would be noticed. The last line checks only
    // that clear can be called on an idle command.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        -- the side collect's text
        local k = CTeamFieldingKnowledge()
        assert(#k.withinBoundsCollects == 0)
        assert(tostring(CPlayerCollect()) == "128(false): 0.00 (-1->-1)", tostring(CPlayerCollect()))

        -- the configuration's tables through getAssignmentBonus
        local c = CFielderSelectionKnowledgeConfig()
        assert(c:getAssignmentBonus(EFieldingPosition.PrimaryFielder, false) == 1.5)
        assert(c:getAssignmentBonus(EFieldingPosition.PrimaryFielder, true) == 3)
        assert(c:getAssignmentBonus(EFieldingPosition.None, true) == 0)
        c.stopSupportingAfter = 4
        assert(c.stopSupportingAfter == 4)
        assert(c.guardDistance.min == 0 and c.guardDistance.max == 0)
        assert(CFielderCostKnowledge.getFetchSize() == 864)

        -- catch and drop: zero on construction and reset, copy keeps every field
        local catch = CCatchBallEntity()
        assert(catch.playerId == 0 and catch.result == ECatchResult.None and catch.timeInPossession == 0)
        catch.playerId, catch.timeInPossession = 7, 1.25
        catch.catchBallTime = Time.FromMicroseconds(123)
        catch.result = ECatchResult.CaughtAndDisposed
        local other = CCatchBallEntity()
        other:copy(catch)
        assert(other.playerId == 7 and other.timeInPossession == 1.25)
        assert(other.catchBallTime == Time.FromMicroseconds(123) and other.result == ECatchResult.CaughtAndDisposed)
        other:reset()
        assert(other.playerId == 0 and other.catchBallTime == Time.FromMicroseconds(0))
        catch.playerId = nil
        assert(catch.playerId == nil)
        local drop = CDropBallEntity()
        assert(drop.playerId == 0 and drop.disposalId == nil and drop.droppedOnFull == false)
        drop.playerId, drop.randomSeed, drop.droppedOnFull = 3, -9, true
        drop.dropTime = Time.FromMicroseconds(77)
        local drop2 = CDropBallEntity()
        drop2:copy(drop)
        assert(drop2.playerId == 3 and drop2.randomSeed == -9 and drop2.droppedOnFull)
        assert(drop2.dropTime == Time.FromMicroseconds(77))
        drop2:reset()
        assert(drop2.playerId == 0 and not drop2.droppedOnFull and drop2.randomSeed == 0)

        -- the event records' defaults
        assert(CPlayerAppeal().appealTime == Time.LargeNegativeTime())
        local miss = CPlayerCommittedMiss()
        for _, f in ipairs({"startTime", "missTime", "endTime"}) do assert(miss[f] == Time.LargeNegativeTime()) end
        miss.missTime = Time.FromMicroseconds(5)
        miss:reset()
        assert(miss.missTime == Time.LargeNegativeTime())
        local start = CBehaviourStartInfo(vec2(1, 2), vec2(0, 1))
        assert(start.m_position.x == 1 and start.m_facing.y == 1 and CBehaviourStartInfo.getFetchSize() == 16)
        local encourage = CEncourageEntity()
        assert(encourage.dotBallId == nil and encourage.goodReturnId == nil)
        encourage.dotBallId = 4
        encourage.goodReturnId = 6
        local e2 = CEncourageEntity()
        e2:copy(encourage)
        assert(e2.dotBallId == 4 and e2.goodReturnId == 6)
        e2.dotBallId = nil
        assert(e2.dotBallId == nil)
        e2:reset()
        assert(e2.goodReturnId == nil)
        local over = COverthrowEntity()
        assert(over.chosenOne == nil and over.disposalId == nil and COverthrowEntity.getFetchSize() == 16)
        over.chosenOne = 2
        local o2 = COverthrowEntity()
        o2:copy(over)
        assert(o2.chosenOne == 2)
        o2:clear()
        assert(o2.chosenOne == nil)
        CIdleAnimationCommand():clear()
    )lua"),
              "");
}

} // namespace
