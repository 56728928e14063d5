#pragma once
// The role stage's script, run after kReachStageScript (reach_lua_fixture.h):
// the role records of the 22 players (no backup lines; catch records stand
// in for the bonus-flag and base-cost pools), and the stage as the game's job
// recipes in `roleStages`: per fielder will-get-hit and backup, then the three
// side jobs one after another, then the selection. `roleRecipe(name)` finds a recipe;
// `runRoles()` runs the stage through runStage.
#include "tests/game/fielding/reach_lua_fixture.h"

namespace fieldingtest {

constexpr const char* kRolesStageScript = R"lua(
        rules:set("bowlerId", 5)
        rules:set("keeperId", 1)
        rules:set("strikerEnd", 1)
        ground.pitchLength = 20.12
        for _, T in ipairs({CPlayerBackupKnowledge, CCatchBallEntity}) do InitIdPoolType(T) end
        backups = CIdPool[CPlayerBackupKnowledge](32)
        flags = CIdPool[CCatchBallEntity](32)
        for id = 0, 21 do
            backups:insert(id, CPlayerBackupKnowledge(), m)
            flags:insert(id, CCatchBallEntity(), m)
        end
        hitOut = {}
        for id = 0, 21 do hitOut[id] = CPlayerWillGetHitKnowledge() end
        selectionConfig = CFielderSelectionKnowledgeConfig()
        selectionConfig.guardDistance = CRange(2, 6)
        selectionConfig.timeToDisableKeeperPriority = 1
        selectionConfig.becomeSupportAtInterceptDistance = 20
        ballConfig = CBallKnowledgeConfig()
        ballConfig.interceptStrafeDistance = 2
        lines = CBackupKnowledge()
        costs = CSidePair[CFielderCostKnowledge]()
        previous = CFielderSelectionKnowledge()
        selected = CFielderSelectionKnowledge()
        -- The stage as the game's recipes, over these globals.
        function positionOf(f) return positions:get(f.id) end
        roleStages = FieldingRecipes.roles(_G)
        function roleRecipe(name) return FieldingRecipes.find(roleStages, name) end
        function runRoles()
            local reach = stages
            stages = roleStages
            runStage()
            stages = reach
        end
)lua";

} // namespace fieldingtest
