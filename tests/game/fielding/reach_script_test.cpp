// A script runs the per-fielder ball stage as a match script does: a table
// of job recipes (name, parameters, inputs, per fielder or single) run stage
// by stage with a wait between them, each per-fielder kind as one job list;
// then it fills the primary fielder's CInterceptInfo and turns it into catch
// points. The records' Lua forms are read back on the way.
#include "tests/game/fielding/reach_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

// Adds nothing to the base, which supplies the Lua state L; the class exists so that these tests
// form a suite of their own.
class ReachScript : public fieldingtest::ReachLuaTest {};


// The records count from 0 and Lua from 1, and the checks pin down which form a script sees. Band
// 4, the sprint band, goes in as 4 but comes back as interceptSpeedIndex 3, while startIndex,
// endIndex and waitIndex are expected 1-based.
TEST_F(ReachScript, TheStageRunsFromATableAndGivesCatchPoints)
{
    // Both chunks run in the same state L. The second calls runStage and reads paths, collects and
    // waits by name, so ASSERT ends the test here if the stage script does not load.
    ASSERT_EQ(tvtest::runLua(L, fieldingtest::kReachStageScript), "");
    // A band outside 1 to 4 is met in three ways: getWithinBoundsSegment gives an empty list,
    // getDistanceInterceptInfo gives nil, and updatePlayerWaitInfo raises an error. The expected
    // reach starts one node inside a segment that spans more than one step: 3 to 9 gives 4, but 3
    // to 4 gives 3. The 1e38 limit separates a time that was never worked out (walk, x) from a
    // real one (sprint, w). infoOf0 has to be filled by updatePlayerCollectInfo before
    // getBestCatch, and by updatePlayerWaitInfo before getBestIntercept.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        runStage()
        -- Path knowledge: one distance per node, the primary 0.5 m off the line.
        local closest = paths:get(0).closestDistances
        assert(#closest == path.length, #closest)
        assert(math.abs(closest[7] - 0.5) < 1e-4, closest[7])

        -- The primary's collect distances reach the ball in its initial arc.
        local collect = collects:get(0)
        assert(#collect.distances == path.length)
        local arc = collect.initialArcSegments
        assert(#arc == 2 and #arc[2] >= 1, "a sprint initial-arc segment")
        assert(arc[2][1].startIndex >= 1, "1-based")
        assert(#collect.withinBoundsSegments == 4)
        assert(#collect:getWithinBoundsSegment(4) >= 1 and #collect:getWithinBoundsSegment(5) == 0)
        local reach = collect:getDistanceInterceptInfo(path, 4, "w", Time.FromMicroseconds(10000000))
        local first = collect:getWithinBoundsSegment(4)[1]
        assert(reach and reach.endIndex == first.endIndex, "1-based, as the segments")
        assert(reach.startIndex == (first.endIndex - first.startIndex > 1 and first.startIndex + 1 or first.startIndex))
        assert(reach.startPosition.z >= 0 and reach.endTime >= reach.startTime)
        assert(collect:getDistanceInterceptInfo(path, 0, "w", Time.FromMicroseconds(0)) == nil)
        assert(#collects:get(2).distances == 0, "neither primary nor backup")

        -- A live ball: run and sprint times, never walk.
        local times = interceptions:get(0).interceptions
        assert(#times == path.length and times[1].x > 1e38 and times[1].w < 1e38)
        assert(#interceptions:get(12).interceptions == 0, "the batting side")

        -- The primary's catch points.
        local infoOf0 = CInterceptInfo()
        collect:updatePlayerCollectInfo(path, infoOf0, 4)
        local catch = infoOf0:getBestCatch(positions:get(0).position, path)
        assert(catch, "a catch point")
        assert(catch.caughtOnFull and catch.interceptSpeedIndex == 3, tostring(catch.interceptSpeedIndex))
        waits:get(0):updatePlayerWaitInfo(path, infoOf0, 4)
        local intercept = infoOf0:getBestIntercept(positions:get(0).position, path)
        assert(intercept, "an intercept point")
        expectError(function() waits:get(0):updatePlayerWaitInfo(path, infoOf0, 5) end, "the band must be 1 to 4")
        expectError(function() waits:get(0):updatePlayerWaitInfo(path, infoOf0, 0) end, "the band must be 1 to 4")
        assert(#waits:get(0).waits == path.length and #waits:get(0).waitSegments == 4)

        -- The side's lists: the primary first in the sprint lists.
        local sprint = teamWaits:get(1).sprintWaits
        assert(#sprint >= 1 and sprint[1].waitIndex >= 1)
        local collectsOfSide = teamCollects:get(1).withinBoundsSprintCollects
        assert(#collectsOfSide >= 1 and collectsOfSide[1].id == 0, tostring(collectsOfSide[1] and collectsOfSide[1].id))
        assert(#teamWaits:get(2).sprintWaits == 0 and #teamWaits:get(1).walkWaits == 0)
        assert(CPlayerBallWait().id == nil and CPlayerBallCollect().index == 0)
        assert(config:getFaceBallDistance(vec2(0, 0), vec2(0, 25)) == 2)
    )lua"),
              "");
}

} // namespace
