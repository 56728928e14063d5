// A script runs the ball's two jobs as a match script does: creates them by
// name, binds records sized by getFetchSize, pushes, waits and reads the path
// and the stump crossings back.
#include "game/physics/flight/CBallTrajectory.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/game/fielding/fielding_jobs_lua_fixture.h"

#include <gtest/gtest.h>

namespace {

// Runs the path job and the stump job from Lua against trajectory rings made natively. SetUp
// publishes views of the two rings and the disposal id as globals. The script copies the views
// into rings of its own and binds ten records to the path job and seven to the stump job. The
// result records are bound twice, as last input and as output 0. It waits for both jobs before
// deleting them, and only then reads the results.
class BallJobsScript : public fieldingtest::FieldingJobsLuaTest {
protected:
    void SetUp() override
    {
        // The pushes below use the inherited Lua state, so the base fixture is set up first.
        FieldingJobsLuaTest::SetUp();
        // Views of rings the test made, with the bytes it made them with.
        luaPushObjectPointer(L, &g_CBallTrajectoryClassInfo, drive.highRes.get());
        // Index -1 is the view just pushed, so its room has to be set before lua_setglobal pops it
        // off the stack.
        luaSetViewRoom(L, -1, drive.highRes->getFetchSize());
        lua_setglobal(L, "driveHigh");
        luaPushObjectPointer(L, &g_CBallTrajectoryClassInfo, drive.lowRes.get());
        luaSetViewRoom(L, -1, drive.lowRes->getFetchSize());
        lua_setglobal(L, "driveLow");
        // The script gives this id to the ball and later expects the same id on the finished path.
        g_CGuidClassInfo.push(L, &g_CGuidClassInfo, &fieldingtest::kDriveDisposal);
        lua_setglobal(L, "drive");
    }

    // The globals are views of this memory, not copies, so the rings are a member that is still
    // there when the test body runs the script.
    fieldingtest::DriveRings drive = fieldingtest::makeDriveRings();
};

TEST_F(BallJobsScript, BothJobsByNameAndThePathReadBack)
{
    // A failed assert in the script comes back as text, so the empty string means that each one
    // held. Segment indices are shifted for Lua: the arc that starts at native node 0 reads as
    // startIndex 1, which matches nodes[1].
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local queue = manager:getDefaultJobQueue(0)
        local config = CBallKnowledgeConfig()
        config.minimumDistancePerPathNode = 1
        config.maximumTimePerPathNode = 0.1
        config.stationaryThreshold = 0.1
        config.verySlowThreshold = 1
        config.veryFastThreshold = 20
        config.heldTime = 0.25
        config.minChestHeight = 0.5
        config.maxChestHeight = 1.8
        local field = CBoundaryConfig()
        field.boundaryLine = CEllipse(vec2(0, 0), 60, 65)
        field.pitchLength = 20.12
        local clock = CTimeKnowledge()
        clock.time = Time.FromMicroseconds(10000000)
        local info = CBallInfo()
        info.disposalId = drive
        info.position = vec2(0, 9)
        info.height = 1
        local rules = CRuleDict()
        rules:set("strikerEnd", 1)
        local rings = CBallTrajectoryKnowledge()
        rings.isValid = true
        local high = CBallTrajectory(nil, 256)
        high:copy(driveHigh)
        local low = CBallTrajectory(nil, 64)
        low:copy(driveLow)
        local physics = CPhysicsState()
        local path = CBallKnowledge()
        local stumps = CBallStumpKnowledge()

        local pathJob = manager:createJob()
        pathJob:bind("paBallKnowledge_job_")
        for _, record in ipairs({config, field, clock, info, rules, rings, high, low, physics, path}) do
            assert(pathJob:addInput(record) >= 0)
        end
        assert(pathJob:addOutput(path) == 0)
        local stumpJob = manager:createJob()
        stumpJob:bind("paBallStumpKnowledge_job_")
        stumpJob:addInputs({field, clock, rules, info, rings, high, stumps})
        stumpJob:addOutput(stumps)
        pathJob:push(queue, 1)
        stumpJob:push(queue, 1)
        pathJob:waitJob()
        stumpJob:waitJob()
        manager:deleteJob(pathJob)
        manager:deleteJob(stumpJob)

        assert(path.length > 10 and path.isHighAccuracy and path.disposalId == drive)
        assert(path:getCompleteForAiPurposes(drive))
        local nodes = path.path
        assert(#nodes == path.length and nodes[1].position.x == 0 and nodes[1].position.y == 1)
        assert(path.initialArcSegment.startIndex == 1, "1-based")
        local crossing = path.positionWhileCrossingBoundary
        assert(crossing.x > 59)
        local last = path.lastNode
        assert(Time.ToMicroseconds(last.time) == Time.ToMicroseconds(high:getHeadTime()))
        -- The drive starts at z = 9 going away from z = 10.06 and never
        -- reaches -10.06: both closest samples lie at its start.
        assert(Time.ToMicroseconds(stumps.strikerEndClosestTime) >= 10000000)
        assert(stumps.strikerEndClosestPosition.z > 8)
    )lua"),
              "");
}

} // namespace
