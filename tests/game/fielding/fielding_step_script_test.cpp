// The decision end of the whole fielding step as scripts run it: the step's
// knowledge stages (step_world.h) fill the combined condition masks, and a
// script's behaviour table, whose flowcharts are built from
// CPlayerFlowchart.fillIndexMap and CUmpireFlowchart.fillIndexMap, picks
// every player's and umpire's controller through CBehaviourTableSelectProcess
// and CControllerSelectProcess: the same choices the flowcharts make natively.
#include "engine/core/ids/CIdPool.h"
#include "engine/luabind/paLuaClass.h"
#include "tests/game/fielding/behaviour_lua_fixture.h"
#include "tests/game/fielding/step_world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using fieldingtest::StepWorld;

// Builds a script-side copy of the decision stage and checks it against the native choices over
// ten steps. The script sets up id pools, behaviour tables and flowcharts once and leaves the ones
// needed later as globals, so they live on between calls into the Lua state. For each step the
// test runs the native stages inline, copies the resulting condition masks into the script's pool,
// calls decide() and compares each chosen name with the world's own. The script must therefore run
// before its mask pool is looked up, and the masks must be copied before decide().
const char* const kStepBehaviourScript = R"lua(
    for _, T in ipairs({CPermanentName, CBehaviourTableHandle, CGamerContext, CFlowchartMask}) do
        InitIdPoolType(T)
    end
    ids = CIdManager()
    for _ = 0, 61 do ids:allocateId(0) end
    players, umpires, everyone = CIdList(ids), CIdList(ids), CIdList(ids)
    for _, id in ipairs({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 40, 41}) do players:insert(id) everyone:insert(id) end
    for _, id in ipairs({60, 61}) do umpires:insert(id) everyone:insert(id) end
    local function pool(T) return CIdPool[T](32) end
    behaviours, wanted, handles, masks, contexts =
        pool(CPermanentName), pool(CPermanentName), pool(CBehaviourTableHandle), pool(CFlowchartMask),
        pool(CGamerContext)
    for _, id in everyone:iter() do
        behaviours:insert(id, CPermanentName(id < 60 and "Field" or "Umpire"), ids)
        handles:insert(id, CBehaviourTableHandle(), ids)
        masks:insert(id, CFlowchartMask(), ids)
        contexts:insert(id, CGamerContext(), ids)
    end
    local tables, flowcharts = CBehaviourTablePool(3), CFlowchartPool(2)
    local ai, human, umpire = tables:alloc(), tables:alloc(), tables:alloc()
    -- The test behaviour table: each predicate's conditions by name.
    local function chart(map, rules)
        local c = flowcharts:alloc()
        for _, rule in ipairs(rules) do
            local p = c:addPredicate(rule[1])
            for i = 2, #rule do c:setCondition(p, map[rule[i]], true) end
        end
        return c
    end
    local player, umpireMap = {}, {}
    CPlayerFlowchart.fillIndexMap(player)
    CUmpireFlowchart.fillIndexMap(umpireMap)
    ai:insertFlowchart("Field", chart(player, {{"Gather", "isPrimaryFielder", "hasAutoGatherResult"},
        {"Chase", "isPrimaryFielder"}, {"Guard", "isStumpGuard"}, {"Backup", "isBackupFielder"},
        {"Backup", "isSupportFielder"}, {"Backup", "isStumpBackup"}, {"Bat", "isBatter"}, {"Watch"}}))
    human:insertController("Field", "Watch")
    umpire:insertFlowchart("Umpire", chart(umpireMap, {{"SquareLeg", "isSquareLegUmpire"},
        {"BowlersEnd", "isBowlersEndUmpire"}}))
    tableSelect = CBehaviourTableSelectProcess(ids)
    tableSelect.umpireTable, tableSelect.humanTable, tableSelect.aiTable = umpire, human, ai
    tableSelect.gamerContextPool, tableSelect.behaviourTableHandlePool = contexts, handles
    tableSelect.behaviourTablePool = tables
    choose = CControllerSelectProcess(ids)
    choose.behaviourTableHandlePool, choose.flowchartConditionInstancePool = handles, masks
    choose.behaviourNamePool, choose.behaviourTablePool = behaviours, tables
    choose.flowchartPool, choose.controllerNamePool = flowcharts, wanted
    function decide()
        tableSelect:update(players, umpires)
        choose:update(everyone, ids, state)
    end
)lua";

class FieldingStepScript : public behaviourtest::BehaviourLuaTest {};

TEST_F(FieldingStepScript, AScriptsBehaviourTableChoosesAsTheFlowchartsDo)
{
    // Rule order matters in the player chart: a primary fielder with a gather result meets the
    // conditions of both Gather and Chase, and must get Gather, which is listed first. Watch comes
    // last with no conditions, so it takes whoever is left.
    ASSERT_EQ(tvtest::runLua(L, kStepBehaviourScript), "");
    lua_getglobal(L, "masks");
    CIdPool* masks = static_cast<CIdPool*>(luaToClassInstance(L, luaUserdataClass(L, -1), -1));
    // Clearing the stack leaves the pointer usable, because the global "masks" still refers to the
    // pool and keeps it from being collected.
    lua_settop(L, 0);
    ASSERT_NE(masks, nullptr);

    paJobType::registerAll();
    auto world = std::make_unique<StepWorld>();
    // Owns the jobs for the whole test, as the stages keep plain pointers to them. Growing the
    // vector moves the unique_ptrs, not the jobs, so pointers already handed out stay valid.
    std::vector<std::unique_ptr<CJob>> owned;
    std::vector<fieldingtest::StepStage> stages = world->buildStages([&] {
        owned.push_back(std::make_unique<CJob>());
        owned.back()->reset();
        return owned.back().get();
    });
    int32_t gathers = 0;
    for (int32_t s = 0; s < 10; ++s) {
        world->step(s);
        world->beforeBall();
        // A stage's jobs all finish before its glue runs, and the glue before the next stage
        // starts; a stage may have no glue.
        for (fieldingtest::StepStage& stage : stages) {
            for (CJob* job : stage.jobs)
                fieldingtest::runStepJobInline(job);
            if (stage.glue)
                stage.glue();
        }
        // The combined masks, as the merge and the flags process left them.
        for (int32_t i = 0; i < masks->count; ++i) {
            // Both pools are looked up by id, not by position, so their insertion orders need not
            // match. The world must hold a mask for each of the script's 15 ids: fielders 0 to 10,
            // batters 40 and 41, umpires 60 and 61.
            const uint8_t id = masks->positionToId()[i];
            memcpy(masks->find(id), world->masks.find(id), sizeof(CFlowchartMask));
        }
        // Inside decide() the table selection goes first, because the controller selection works
        // from the same handle pool. An assert is used since names left over from an earlier step
        // would make the comparisons below meaningless.
        ASSERT_EQ(tvtest::runLua(L, "decide()"), "");
        for (int32_t i = 0; i < masks->count; ++i) {
            const uint8_t id = masks->positionToId()[i];
            // Compared as text, the name the script's process wrote against the name the world
            // gives for the same id.
            EXPECT_EQ(tvtest::evalLua(L, "wanted:get(" + std::to_string(id) + ").name"), world->choiceOf(id))
                << "step " << s << ", player " << int(id);
        }
        gathers += world->choiceOf(StepWorld::kPrimary) == "Gather" ? 1 : 0;
    }
    // Agreement alone could hold with the primary fielder chasing throughout; a count of 10 shows
    // that the two-condition Gather rule was met at every step.
    EXPECT_EQ(gathers, 10) << "the slow ball offers fielder 2 a gather";
}

} // namespace
