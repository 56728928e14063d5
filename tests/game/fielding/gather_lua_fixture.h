/*
 * Lets a Lua script run the gather jobs from start to end on a known flight. The C++ part places
 * the ring and the sampler class among the script's globals; the two script strings then build on
 * globals left by earlier ones, so their order matters. The library script leaves unitData, which
 * the stage script hands to its jobs. Each fielder's record then passes through layout,
 * interception and selection, each step working on what the one before stored. The ring belongs to
 * the C++ side and has to outlive the script state's use of it.
 */
#pragma once
// The gather stage's script state: the per-fielder ball stage's state
// (reach_lua_fixture.h) with a slow ground ball rolling from the pitch
// towards fielder 0 as the global `ring`, and a joint sampler class for the
// footprints, "TestJointSampler" (every animation's frames give one grounded
// point at (0.3, 0.4) and one joint at 1 m). kGatherLibraryScript builds a
// small library of two units in a CGatherService `service` and runs the
// start-up; kGatherStageScript (after kReachStageScript and the library)
// makes the gather records and the stage as job recipes: `gatherStages`,
// `gatherRecipe(name)` and `runGather()`, for the primary fielder 0 and the
// backup 1.
#include "engine/core/math/paQuat.h"
#include "engine/luabind/paLuaBind.h"
#include "game/fielding/gather/CGatherService.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "tests/game/fielding/reach_lua_fixture.h"

#include <memory>

namespace fieldingtest {

class GatherTestSampler : public CJointSampler {
public:
    void sampleJoints(CJobManager*, uint32_t, int32_t fromFrame, int32_t toFrame, const uint32_t*, int32_t,
                      paJointVisitor visit, void* context) const override
    {
        // toFrame is not included, so a span from frame 6 to 9 gives three frames and six visits,
        // and equal ends give none. The points are the same for each frame, which makes the
        // expected footprint independent of the frame range.
        for (int32_t frame = fromFrame; frame < toFrame; ++frame) {
            visit(context, vec3(0.3f, 0.0f, 0.4f));
            visit(context, vec3(0.0f, 1.0f, 0.0f));
        }
    }
};

} // namespace fieldingtest

// Stands outside the namespace and names the class in full. It has to come before
// installGatherGlobals, which registers the class with Lua.
PA_LUA_CLASS(fieldingtest::GatherTestSampler, g_GatherTestSamplerClassInfo);
// Inline, so that several test files can include this header and still share one definition of the
// class info.
inline paLuaClassInfo g_GatherTestSamplerClassInfo;

namespace fieldingtest {

// Returns the ring through destroy, the counterpart of the create call in installGatherGlobals.
struct GatherTestRingFree {
    void operator()(CBallTrajectory* r) const { CBallTrajectory::destroy(r); }
};

using GatherTestRing = std::unique_ptr<CBallTrajectory, GatherTestRingFree>;

// The ring (from (0, -2) towards fielder 0 at (0.5, 9), 3 m/s, every 10 ms
// for 6 s from 10 s) as the global `ring`, and the class "TestJointSampler".
inline GatherTestRing installGatherGlobals(lua_State* L)
{
    // 601 samples fit the 1024 asked for. The caller gets ownership through the return value,
    // while Lua receives just a pointer, so dropping the result would leave the global pointing at
    // a destroyed ring.
    GatherTestRing ring(CBallTrajectory::create(1024));
    ring->reset(0.0f);
    const vec2 from(0.0f, -2.0f);
    // The direction has length 1, so s below is a distance in metres along the path.
    const vec2 dir = normalize2(vec2(0.5f, 9.0f) - from);
    for (int32_t i = 0; i <= 600; ++i) {
        // 3 m/s over 10 ms is 0.03 m for each sample. The fielder is about 11.01 m from the start,
        // so the ball reaches him near sample 367, about 3.67 s in, and rolls on to 18 m.
        const float s = 0.03f * float(i);
        // Time starts at 10,000,000 microseconds, the same number that the interception recipe
        // passes as its second parameter. Moving one without the other would put the jobs outside
        // the flight.
        ring->appendSample(Time{10000000 + int64_t(i) * 10000}, vec3(from.x + dir.x * s, 0.05f, from.y + dir.y * s),
                           quat::identity(), CGuid(9), 0);
    }
    ring->publishPendingSample();
    luaPushObjectPointer(L, &g_CBallTrajectoryClassInfo, ring.get());
    // Gives the view the ring's fetch size while the object is still on top of the stack; the next
    // call takes it off to make it a global.
    luaSetViewRoom(L, -1, ring->getFetchSize());
    lua_setglobal(L, "ring");
    // The globals table is the scope for the class, so scripts can write TestJointSampler()
    // without a prefix. The inner braces end the scope before the function returns.
    lua_getglobal(L, "_G");
    {
        paLuaTableScope scope(L);
        luaBeginClass<GatherTestSampler, CJointSampler>(scope, "TestJointSampler").ownedConstructor<>();
    }
    return ring;
}

// Adds the ring and the sampler to the state that ReachLuaTest prepares. The scripts are not run
// here, so a test has to run the ones it needs, in order.
class GatherLuaTest : public ReachLuaTest {
protected:
    void SetUp() override
    {
        // The base comes first because it provides the Lua state that the globals are written to.
        ReachLuaTest::SetUp();
        ring = installGatherGlobals(L);
    }
    void TearDown() override
    {
        // The base is torn down first, since the state's global still points at the ring, and the
        // ring is freed after that.
        ReachLuaTest::TearDown();
        ring.reset();
    }

    // Holds the ring for the length of a test, as the script side has no ownership of it.
    GatherTestRing ring;
};

// Two units of the "Scoop" kind at angles 10 and -20 (the first with two
// animations at 0.1 and 0.4 m), one "Dive" at 45 whose unit is disallowed
// while the ball is dead; built for scales 1 and 1.1 with the sampler.
constexpr const char* kGatherLibraryScript = R"lua(
    service = CGatherService(manager)
    service:initialise()
    local scoop = service:createAnimationUnit("Scoop")
    scoop.minBallSpeed = 0.5
    scoop.maximumDistanceToStart = 1
    scoop.rotationMethod = CGatherRotationMethod.RotateNone
    local dive = service:createAnimationUnit("Dive")
    dive.minBallSpeed = 0.5
    dive.disallowIfBallDead = true
    dive.isDive = true
    dive.priorities = {[CGatherState.Chasing] = 2, [CGatherState.Approaching] = 2}
    local function animation(unit, name, angle, height, frame)
        local index, a = service:createAnimation()
        a.animUName, a.animName = unit, name
        a.rotationAngle = angle
        a.jointPosition = vec3(0, height, 0.6)
        a.originFacing = vec3(0, 0, 1)
        a.inSpeed = 3
        a.eventFrame, a.endFrame = frame, frame + 3
        return index
    end
    animation("Scoop", "scoop_low", 10.5, 0.1, 6)
    animation("Scoop", "scoop_high", 10.2, 0.4, 6)
    animation("Scoop", "scoop_back", -20, 0.1, 9)
    animation("Dive", "dive", 45, 0.2, 12)
    InitIdPoolType(CScaleInfo)
    scaleIds = CIdManager()
    scales = CIdPool[CScaleInfo](4)
    for id, s in ipairs({1.0, 1.1}) do
        scaleIds:allocateId(0)
        local info = CScaleInfo()
        info.scale = s
        scales:insert(id - 1, info, scaleIds)
    end
    service:beginCreateAnimUnitData(scales, 7, {hand_l = 1, foot_r = 2})
    sampler = TestJointSampler()
    repeat until service:updateCreateAnimUnitData(sampler)
    service:endCreateAnimUnitData()
    unitData = service:getAnimUnitData(1.0)
)lua";

// The layout jobs write through the alias of the gathers pool, so they need no copy. The other two
// stages take a copy of the fielder's record, give it to the job as both input and output, and
// store it back after the wait; without putBack the next stage would read old data. The stages
// must keep their order. buildGather adds parameters, inputs, alias, tail and outputs in that
// sequence, so a change to a recipe's lists shifts what the job receives. velocity is defined
// after the recipes, which works because they call it only when a job is built.
constexpr const char* kGatherStageScript = R"lua(
    rules:set("strikerEnd", 1)
    InitIdPoolType(CPlayerGatherKnowledge)
    gathers = CIdPool[CPlayerGatherKnowledge](32)
    for id = 0, 21 do gathers:insert(id, CPlayerGatherKnowledge(), m) end
    training = CTrainingEntity()
    noPath = CBallKnowledge()
    gamerState = CGamerControlState()
    fieldingInputs = CFieldingInputEntity()
    ringKnowledge = CBallTrajectoryKnowledge()
    ringKnowledge.isValid = true
    teamRunning = CTeamRunningKnowledge()
    -- a copy of each fielder's record per job that writes it, stored back after the wait
    gatherOut = {}
    local function takeOut(f) gatherOut[f.id] = gathers:get(f.id) end
    local function putBack(f) gathers:set(f.id, gatherOut[f.id]) end
    gatherFielders = {{index = 0, id = 0}, {index = 1, id = 1}}
    gatherStages = {
        {{name = "paGatherData_job_", perFielder = true, alias = gathers,
          params = function(f) return {f.index, gathers} end,
          inputs = function() return {rules, training, everyone, sides, clock, ring, noPath, selection} end,
          tail = function() return {unitData} end}},
        {{name = "paGatherInterception_job_", perFielder = true, before = takeOut, after = putBack,
          params = function(f) return {f.id, 10000000} end,
          inputs = function(f) return {ground, config, rules, everyone, sides, clock, ring, positions:get(f.id),
                                       velocity(f), movement:get(f.id), states:get(f.id), gatherOut[f.id],
                                       motions, units, unitData} end,
          outputs = function(f) return {gatherOut[f.id]} end}},
        {{name = "paGatherSelection_job_", perFielder = true, before = takeOut, after = putBack,
          params = function(f) return {f.id} end,
          inputs = function(f) return {ground, gamerState, fieldingInputs, everyone, clock, info, ring, ringKnowledge,
                                       rules, positions:get(f.id), velocity(f), teamRunning, unitData,
                                       gatherOut[f.id]} end,
          outputs = function(f) return {gatherOut[f.id]} end}},
    }
    -- A copy of the fielder's velocity record, at its fetch size.
    function velocity(f) return {velocities:get(f.id)} end
    function buildGather(job, recipe, f)
        if recipe.before then recipe.before(f) end
        job:bind(recipe.name)
        for _, word in ipairs(recipe.params(f)) do job:addParam(word) end
        for _, input in ipairs(recipe.inputs(f)) do
            if type(input) == "table" then job:addInput(input[1], input[2]) else job:addInput(input) end
        end
        if recipe.alias then job:addIdPoolAliasInput(recipe.alias) end
        if recipe.tail then job:addInputs(recipe.tail(f)) end
        if recipe.outputs then job:addOutputs(recipe.outputs(f)) end
    end
    function gatherRecipe(name)
        for _, stage in ipairs(gatherStages) do
            if stage[1].name == name then return stage[1] end
        end
    end
    -- One step: each stage's jobs for both fielders, pushed and waited for in turn.
    function runGather()
        for _, stage in ipairs(gatherStages) do
            local recipe = stage[1]
            local list = manager:createJobList(#gatherFielders, recipe.name)
            for n, f in ipairs(gatherFielders) do buildGather(list:getJob(n - 1), recipe, f) end
            list:push(queue, 4)
            queue:pushSync(4)
            manager:deleteJob(queue:pushNotifyJob(4))
            manager:deleteJobList(list)
            if recipe.after then
                for _, f in ipairs(gatherFielders) do recipe.after(f) end
            end
        end
    end
)lua";

} // namespace fieldingtest
