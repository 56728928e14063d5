#pragma once
// The role stage's script, run after kReachStageScript (reach_lua_fixture.h):
// the role records of the 22 players (no backup lines; catch records stand
// in for the bonus-flag and base-cost pools), and the stage as job recipes in
// `roleStages`: per fielder will-get-hit and backup, then the three side
// jobs one after another, then the selection. `roleRecipe(name)` finds a recipe;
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
        roleStages = {
            {
                {name = "paPlayerWillGetHitKnowledge_job_", perFielder = true,
                 params = function(f) return {f.index} end,
                 inputs = function(f) return {clock, everyone, everyone, derived, positions:get(f.id), path,
                                              ballConfig} end,
                 outputs = function(f) return {hitOut[f.id]} end},
                {name = "paPlayerBackupKnowledge_job_", perFielder = true, alias = backups,
                 params = function(f) return {f.index, backups} end,
                 inputs = function() return {selectionConfig, everyone, config, lines, positions, velocities,
                                             movement, states, motions, units, ground, rules} end},
            },
            {{name = "paTeamFielderKnowledge_job_",
              inputs = function() return {selectionConfig, clock, rules, sides, teamWaits, committed, positions,
                                          velocities, derived, movement, motions, units, path, states, costs} end,
              outputs = function() return {costs} end}},
            {{name = "paTeamStumpGuardKnowledge_job_",
              inputs = function() return {ground, selectionConfig, rules, sides, config, positions, velocities,
                                          movement, states, motions, units, derived, costs} end,
              outputs = function() return {costs} end}},
            {{name = "paTeamBackupKnowledge_job_",
              inputs = function() return {selectionConfig, rules, sides, positions, backups, costs} end,
              outputs = function() return {costs} end}},
            {{name = "paFielderSelection_job_",
              inputs = function() return {selectionConfig, clock, rules, info, flags, flags, costs, previous, path,
                                          teamWaits, committed, positions, ground} end,
              outputs = function() return {selected} end}},
        }
        function roleRecipe(name)
            for _, stage in ipairs(roleStages) do
                for _, recipe in ipairs(stage) do
                    if recipe.name == name then return recipe end
                end
            end
        end
        function runRoles()
            local reach = stages
            stages = roleStages
            runStage()
            stages = reach
        end
)lua";

} // namespace fieldingtest
