/*
 * Prepares one Lua state in two steps, with the global table as the link between them. The
 * fixture's SetUp stores objects made in C++ as globals and loads the recipe module; the script
 * then adds the players, pools and settings and hands the whole table to FieldingRecipes.reach.
 * The script therefore has to run after SetUp, and a global renamed on either side is no longer
 * found under its old name. A later call to runStage turns the recipes into jobs, one inner list
 * at a time, and deletes them again before the next list starts.
 */
#pragma once
// The per-fielder ball stage's script state: the job manager's state
// (fielding_jobs_lua_fixture.h) with the synthetic player's motion set and
// units, the lofted ball's path and a selection whose primary is 0 and
// backup 1 as globals, and kReachStageScript, which builds the records of
// 22 players (side 1 fielding: ids 0 to 10) and the stage as a table of job
// recipes: `stages`, `reachRecipe(name)`, `build(job, recipe, fielder)`,
// `fielding` (position and id of each fielder) and `runStage()`. The
// recipes are the game's (game/over/fielding_recipes.lua, loaded by path
// as the global FieldingRecipes), over the script's globals.
#include "engine/animation/motion/CAnimUnits.h"
#include "engine/animation/motion/CMotionSet.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "tests/game/fielding/capability_fixture.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/game/fielding/fielding_jobs_lua_fixture.h"

namespace fieldingtest {

class ReachLuaTest : public FieldingJobsLuaTest {
protected:
    // The order matters: the base SetUp comes first because every later line works on L, and the
    // recipe module is loaded last. Each lua_setglobal pops the value pushed just before it, so
    // push and name have to stay in pairs.
    void SetUp() override
    {
        FieldingJobsLuaTest::SetUp();
        // The cast drops const because mover holds the motion set as a pointer to const. From here
        // the compiler no longer stops a write through this pointer, so scripts should treat
        // motions, and units below, as read-only.
        luaPushObjectPointer(L, &g_CMotionSetClassInfo, const_cast<CMotionSet*>(mover.motions));
        lua_setglobal(L, "motions");
        luaPushObjectPointer(L, &g_CAnimUnitsClassInfo, const_cast<CAnimUnits*>(mover.units));
        lua_setglobal(L, "units");
        const CBallKnowledge lofted = makeLoftedBallPath(kDriveStart);
        g_CBallKnowledgeClassInfo.push(L, &g_CBallKnowledgeClassInfo, &lofted);
        lua_setglobal(L, "path");
        // Scripts read the selection; the selection job writes it.
        CFielderSelectionKnowledge selection;
        // These numbers have to agree with the script, which puts id 0 at (0.5, 9) under the
        // lofted ball. Backup 1 gets the spread formula: x = 3 * 1 - 15 = -12 and y = 4 + 2 * 1 =
        // 6.
        selection.primaryFielder = 0;
        selection.backupFielder = 1;
        g_CFielderSelectionKnowledgeClassInfo.push(L, &g_CFielderSelectionKnowledgeClassInfo, &selection);
        lua_setglobal(L, "selection");
        // luaL_dofile returns 0 on success and otherwise leaves the error message on top of the
        // stack, which is what gets printed. A fatal failure in SetUp makes GoogleTest skip the
        // test body, so no test runs without the recipes. TV_GAME_SCRIPTS must be a string
        // literal, as it is joined to the path at compile time.
        ASSERT_EQ(luaL_dofile(L, TV_GAME_SCRIPTS "/game/over/fielding_recipes.lua"), 0) << lua_tostring(L, -1);
    }

    // A member rather than a local of SetUp, because the motions and units globals are pushed from
    // pointers it holds.
    CapabilityPlayer mover;
};

// Values the recipes may look up are globals; only helpers are local. Positions repeat every 11
// ids: 2 and 13 both stand at (-9, 8), while 0 is placed apart from 11. Lua lists count from 1 but
// ids and getJob from 0, hence at(i + 1) and getJob(n - 1). In runStage, pushSync and the notify
// job follow all of a stage's pushes and precede the deletions, and a recipe's after hook runs
// once per fielder after its job list is deleted. Only perFielder recipes have their after hook
// called.
constexpr const char* kReachStageScript = R"lua(
    queue = manager:getDefaultJobQueue(0)
    m = CIdManager()
    for id = 0, 21 do assert(m:allocateId(0) == id) end
    everyone = CIdList(m)
    local lists = {CIdList(m), CIdList(m)}
    for id = 0, 21 do
        everyone:insert(id)
        lists[id < 11 and 1 or 2]:insert(id)
    end
    sides = CSidePair[CIdList](m)
    sides:get(1):copy(lists[1])
    sides:get(2):copy(lists[2])
    local types = {CPositionInfo, CVelocityInfo, CPlayerCommittedCollect, CDerivedAttributes, CMovementAttributes,
                   CMovementStateContext, CPlayerBallPathKnowledge, CPlayerBallCollectDistanceKnowledge,
                   CPlayerBallInterceptionKnowledge, CPlayerBallWaitKnowledge}
    for _, T in ipairs(types) do InitIdPoolType(T) end
    positions = CIdPool[CPositionInfo](32)
    velocities = CIdPool[CVelocityInfo](32)
    committed = CIdPool[CPlayerCommittedCollect](32)
    derived = CIdPool[CDerivedAttributes](32)
    movement = CIdPool[CMovementAttributes](32)
    states = CIdPool[CMovementStateContext](32)
    paths = CIdPool[CPlayerBallPathKnowledge](32)
    collects = CIdPool[CPlayerBallCollectDistanceKnowledge](32)
    interceptions = CIdPool[CPlayerBallInterceptionKnowledge](32)
    waits = CIdPool[CPlayerBallWaitKnowledge](32)
    local attributes = CMovementAttributes()
    updateMovementAttributes(0.5, 0.5, 8, CMovementRangesConfig(), attributes)
    attributes.acceleration, attributes.acceleration_lowspeed = 4, 2
    attributes.lowspeed_acceleration_threshold = 3
    for id = 0, 21 do
        local p = CPositionInfo()
        -- the primary under the lofted ball, the others spread about
        p.position = id == 0 and vec2(0.5, 9) or vec2(3 * (id % 11) - 15, 4 + 2 * (id % 11))
        p.facing = vec2(0, 1)
        positions:insert(id, p, m)
        velocities:insert(id, CVelocityInfo(), m)
        committed:insert(id, CPlayerCommittedCollect(), m)
        local d = CDerivedAttributes()
        d.walk_speed, d.jog_speed, d.run_speed, d.sprint_speed = 1.5, 3, 5, 7
        d.player_reach, d.reach_height = 2, 2.5
        derived:insert(id, d, m)
        movement:insert(id, attributes, m)
        states:insert(id, CMovementStateContext(), m)
        paths:insert(id, CPlayerBallPathKnowledge(), m)
        collects:insert(id, CPlayerBallCollectDistanceKnowledge(), m)
        interceptions:insert(id, CPlayerBallInterceptionKnowledge(), m)
        waits:insert(id, CPlayerBallWaitKnowledge(), m)
    end
    config = CMovementConfig()
    config.strafeFacingCosa = -0.5
    config.turnrange_speed_bracket = vec4(2, 4, 6, 8)
    config.turnrate_speed_bracket = vec4(2, 4, 6, 8)
    config.strafe_min_distance_from_target, config.strafe_max_distance_from_target = 2, 4
    config.movement_distance_for_min_strafe_distance, config.movement_distance_for_max_strafe_distance = 20, 5
    clock = CTimeKnowledge()
    clock.time = Time.FromMicroseconds(10000000)
    clock.dt = 1 / 60
    ground = CBoundaryConfig()
    ground.boundaryLine = CEllipse(vec2(0, 0), 60, 65)
    info = CBallInfo()
    rules = CRuleDict()
    rules:set("fieldingSide", 1)
    rules:set("fieldingActive", true)
    collectOut = {}
    for id = 0, 21 do collectOut[id] = CPlayerBallCollectDistanceKnowledge() end
    teamCollects = CSidePair[CTeamBallCollectDistanceKnowledge]()
    teamWaits = CSidePair[CTeamBallWaitKnowledge]()

    -- The stage as the game's recipes (the headless over runs the same
    -- ones), over these globals.
    fielding = {}
    for i = 0, 10 do fielding[#fielding + 1] = {index = i, id = everyone:at(i + 1)} end
    stages = FieldingRecipes.reach(_G)
    build = FieldingRecipes.bind
    function reachRecipe(name) return FieldingRecipes.find(stages, name) end
    function runStage()
        for _, stage in ipairs(stages) do
            local made = {}
            for _, recipe in ipairs(stage) do
                if recipe.perFielder then
                    local list = manager:createJobList(#fielding, recipe.name)
                    for n, f in ipairs(fielding) do build(list:getJob(n - 1), recipe, f) end
                    list:push(queue, 3)
                    made[#made + 1] = {list = list, recipe = recipe}
                else
                    local job = manager:createJob()
                    build(job, recipe)
                    job:push(queue, 3)
                    made[#made + 1] = {job = job}
                end
            end
            queue:pushSync(3)
            manager:deleteJob(queue:pushNotifyJob(3))
            for _, it in ipairs(made) do
                if it.list then manager:deleteJobList(it.list) else manager:deleteJob(it.job) end
                if it.recipe and it.recipe.after then
                    for _, f in ipairs(fielding) do it.recipe.after(f) end
                end
            end
        end
    end
)lua";

} // namespace fieldingtest
