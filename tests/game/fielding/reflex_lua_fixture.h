/*
 * Prepares a Lua state in which a script can run the reflex jobs. The C++ side stores the drive's
 * ring and the fielders' placements as globals, and the functions of the script string read them
 * later, so SetUp has to finish before a step runs. Running the script builds the library and the
 * records and defines functions, but starts no step. In a step the knowledge jobs fill the query
 * results, the selection jobs read them and write one best result per fielder, and a single sort
 * job then ranks those results in the pool.
 */
#pragma once
// The reflex stage's script state: the job manager's state with the drive's
// trajectory ring as `trajectory` and eleven fielders' placements beside it
// as `rPositions[0..10]`, and kReflexStageScript, which builds the small
// reflex library from the script (six planes of five animations), fits it
// for the fielders' two scales and defines `runReflexStep()`: the knowledge
// and selection jobs of every fielder as two job lists, then the side's
// sort, the records in `rQueries[id]` and the pool `rBests`.
#include "tests/game/fielding/fielding_jobs_lua_fixture.h"
#include "tests/game/fielding/reflex_world.h"

namespace fieldingtest {

// The globals kReflexStageScript needs: `trajectory` (a view of the ring,
// which the caller keeps) and `rPositions`.
inline void pushReflexWorld(lua_State* L, CBallTrajectory* ring)
{
    luaPushObjectPointer(L, &g_CBallTrajectoryClassInfo, ring);
    // The room is taken from this ring and has to be set while the view is still on top of the
    // stack, because lua_setglobal pops it.
    luaSetViewRoom(L, -1, ring->getFetchSize());
    lua_setglobal(L, "trajectory");
    const Drive drive = makeDrive();
    // Fielder ids start at 0, a key outside a Lua table's array part, so the eleven entries are
    // reserved as hash slots.
    lua_createtable(L, 0, 11);
    for (uint8_t id = 0; id < 11; ++id) {
        const CPositionInfo placed = reflextest::fielderPlacement(drive, id);
        g_CPositionInfoClassInfo.push(L, &g_CPositionInfoClassInfo, &placed);
        // Pops the record and leaves the table on top again, which the next turn and the closing
        // lua_setglobal rely on.
        lua_rawseti(L, -2, id);
    }
    lua_setglobal(L, "rPositions");
}

// A test of this class starts with both globals set but without the library: it still has to run
// kReflexStageScript itself or derive from a fixture that does.
class ReflexLuaTest : public FieldingJobsLuaTest {
protected:
    void SetUp() override
    {
        // The base goes first because pushReflexWorld already needs its Lua state L.
        FieldingJobsLuaTest::SetUp();
        pushReflexWorld(L, ring.get());
    }

    // A member rather than a local of SetUp, since `trajectory` is a view into it and is read
    // whenever a step runs.
    Ring ring = makeDriveRing(kHighResCapacity, kHighResCapacity);
};

constexpr const char* kReflexStageScript = R"lua(
    queue = manager:getDefaultJobQueue(0)
    rm = CIdManager()
    for id = 0, 21 do assert(rm:allocateId(0) == id) end
    rEveryone = CIdList(rm)
    for id = 0, 10 do rEveryone:insert(id) end
    rSides = CSidePair[CIdList](rm)
    rSides:get(1):copy(rEveryone)

    -- The library: six planes of five animations.
    reflexService = CReflexService(manager)
    reflexPlanes = {"DiveLeft", "DiveRight", "DiveForward", "TapOrStopBall", "Slide", "Reflex"}
    for p, name in ipairs(reflexPlanes) do
        local s = reflexService:createReflexPlane(name)
        s.requiredInputs = {[name] = true}
        s.discSizeMinRadius, s.discSizeRatio, s.discSizeBuffer = 0.5, 1.2, 0.3
        s.priority = p - 1
        s.disallowIfNotCaughtOnFull = p == 3
        local side = p == 1 and 0.7 or p == 2 and -0.7 or 0
        local xs, ys = {-0.5, 0.45, -0.15, 0.5, 0.05}, {0.4, 0.55, 1.1, 1.45, 1.9}
        for k = 0, 4 do
            local index, a = reflexService:createReflexAnimation()
            assert(index == (p - 1) * 5 + k)
            a.jointPosition = vec3(side + xs[k + 1], ys[k + 1] + 0.1 * (p - 1), 0.7 + 0.05 * ((k * 7 + p - 1) % 4))
            a.originFacing = vec3(0, 0, 1)
            a.animName = name .. k
            a.animUName = name
            a.eventFrame = 6 + 2 * k
            a.throwBranchFrame, a.turnBranchFrame = 10 + 2 * k, 12 + 2 * k
        end
    end
    InitIdPoolType(CScaleInfo)
    rScales = CIdPool[CScaleInfo](32)
    function scaleOf(id) return id % 2 == 0 and 1 or 1.1 end
    for id = 0, 10 do
        local s = CScaleInfo()
        s.scale = scaleOf(id)
        rScales:insert(id, s, rm)
    end
    reflexService:createPlaneData(rScales, 20261215)

    -- A step's records.
    rClock = CTimeKnowledge()
    rClock.time = Time.FromMicroseconds(10000000)
    rRules = CRuleDict()
    rRules:set("fieldingSide", 1)
    rRules:set("keeperId", 0)
    rGround = CBoundaryConfig()
    rKeeperWaits = CTimeKnowledge()
    rTestPlanes = CTimeKnowledge()
    rTestPlanes.time = Time.FromMicroseconds(1) -- its first byte set
    rPhysics = CPhysicsState()
    rBall = CBallInfo()
    rBall.disposalType = "hitbat"
    rBall.newestDisposalType = "hitbat"
    rBall.newestDisposalTime = Time.FromMicroseconds(10000000)
    rEntity = CBallEntity()
    InitIdPoolType(CReflexBestResult)
    rBests = CIdPool[CReflexBestResult](32)
    rQueries, rBestOut = {}, {}
    for id = 0, 10 do
        rQueries[id] = CReflexQueryResult()
        rBestOut[id] = CReflexBestResult()
        rBests:insert(id, CReflexBestResult(), rm)
    end
    function knowledgeInputs(id)
        return {rGround, rClock, rEveryone, rEveryone, rClock, rClock, rRules, rPositions[id], rKeeperWaits,
                rTestPlanes, trajectory, rPhysics, rBall, rEntity, reflexService:getReflexPlane(scaleOf(id))}
    end
    function selectionInputs(id)
        return {rEveryone, rEveryone, rQueries[id], reflexService:getReflexPlane(scaleOf(id)),
                reflexService:getReflexPlaneDelaunay(scaleOf(id)), rClock, rSides, rRules}
    end
    local function runList(name, bind)
        local list = manager:createJobList(11, name)
        for i = 0, 10 do bind(list:getJob(i), i) end
        list:push(queue, 3)
        queue:pushSync(3)
        manager:deleteJob(queue:pushNotifyJob(3))
        manager:deleteJobList(list)
    end
    function runReflexStep()
        runList("paReflexKnowledge_job_", function(job, i)
            job:bind("paReflexKnowledge_job_")
            job:addParam(i)
            job:addInputs(knowledgeInputs(i))
            job:addOutput(rQueries[i])
        end)
        runList("paPlayerReflexSelection_job_", function(job, i)
            job:bind("paPlayerReflexSelection_job_")
            job:addParam(i)
            job:addInputs(selectionInputs(i))
            job:addOutputs({rQueries[i], rBestOut[i]})
        end)
        for id = 0, 10 do rBests:set(id, rBestOut[id]) end
        local sort = manager:createJob()
        sort:bind("paReflexSort_job_")
        sort:addInputs({rEveryone, rRules, rBall, rBests})
        sort:addOutput(rBests)
        sort:push(queue, 3)
        sort:waitJob()
        manager:deleteJob(sort)
    end
)lua";

} // namespace fieldingtest
