-- The fielding side's reach and role stages as job recipes, for whoever
-- runs them: the headless over (game.over.over_fielding) and the fielding
-- tests, which load this file by path into a state without the game's
-- modules. Plain Lua: it names no engine class, only the job kinds and
-- the records it is handed.
--
--     local stages = FieldingRecipes.reach(records)  -- each fielder's reach, his waits, the side's lists
--     local roles = FieldingRecipes.roles(records)   -- will-get-hit and backup, the side's three cost
--                                                    -- lists one after another, the selection
--     FieldingRecipes.bind(job, recipe, fielder)     -- binds one job of a recipe (fielder nil: a single job)
--     FieldingRecipes.find(stages, name)             -- the recipe of a job kind, or nil
--
-- A stage is a list of recipes whose jobs may run together; the next stage
-- reads what it wrote. A recipe: `name` (the job kind), `perFielder` (one
-- job per fielder, run as one list; else a single job), `params(f)`,
-- `inputs(f)`, `alias` (a per-fielder job that writes a pool takes that
-- pool's header alone as its last input), `outputs(f)`, `after(f)` (run
-- for each fielder once the stage is done) and `extra(f)` (inputs after the
-- alias). A fielder f is {index (his place in the players' list, from 0),
-- id}.
--
-- The records are read from `r` when a job is bound, so a record replaced
-- before then is the one bound. The reach stages read: clock, path, info,
-- everyone, sides, config (the movement configuration), positions,
-- velocities, committed, derived, movement, states, motions, units, rules,
-- selection, ground, paths, collects, collectOut (per id, the collect job's
-- own record, stored in collects by the next stage), interceptions, waits,
-- teamCollects, teamWaits. The role stages besides: positionOf(f) (his
-- position record), ballConfig, hitOut (per id), selectionConfig, lines
-- (the backup lines), backups, costs, previous, selected, flags (the catch
-- records that stand for the raised-bonus flags and base costs).

FieldingRecipes = {}

-- The fielding side: the first eleven of the player list, one per-fielder
-- job each.
local kFielders = 11

function FieldingRecipes.reach(r)
    return {
        {
            {name = "paPlayerBallPathKnowledge_job_", perFielder = true, alias = r.paths,
             params = function(f) return {f.index, r.paths} end,
             inputs = function() return {r.path, r.everyone, r.positions} end},
            {name = "paPlayerBallCollectDistanceKnowledge_job_", perFielder = true,
             params = function(f) return {f.id, 10000000} end,
             inputs = function() return {r.clock, r.path, r.info, r.everyone, r.config, r.positions, r.velocities,
                                         r.committed, r.derived, r.movement, r.states, r.motions, r.units, r.rules,
                                         r.selection} end,
             -- a record of its own (a pool hands scripts copies), stored in the pool by the next stage
             outputs = function(f) return {r.collectOut[f.id]} end},
            {name = "paPlayerBallInterceptionKnowledge_job_", perFielder = true, alias = r.interceptions,
             params = function(f) return {f.index, r.interceptions} end,
             inputs = function() return {r.clock, r.path, r.info, r.everyone, r.sides, r.config, r.positions,
                                         r.velocities, r.committed, r.derived, r.movement, r.states, r.motions,
                                         r.units, r.rules} end},
        },
        {
            {name = "paPlayerBallWaitKnowledge_job_", perFielder = true, alias = r.waits,
             params = function(f) return {f.index, r.waits} end,
             inputs = function() return {r.clock, r.ground, r.path, r.rules, r.everyone, r.sides, r.interceptions} end},
            -- The fielders' collect records into their pool on the workers,
            -- before the side's collect list reads it (the wait jobs beside
            -- it read none of them).
            {name = "paIdPoolStore_job_",
             inputs = function()
                 local list = {r.everyone}
                 for i = 1, kFielders do list[i + 1] = r.collectOut[r.everyone:at(i)] end
                 return list
             end,
             outputs = function() return {r.collects} end},
        },
        {
            {name = "paTeamBallCollectDistanceKnowledge_job_",
             inputs = function() return {r.clock, r.sides, r.paths, r.collects, r.teamCollects} end,
             outputs = function() return {r.teamCollects} end},
            {name = "paTeamBallWaitKnowledge_job_",
             inputs = function() return {r.clock, r.sides, r.interceptions, r.waits, r.teamWaits} end,
             outputs = function() return {r.teamWaits} end},
        },
    }
end

function FieldingRecipes.roles(r)
    return {
        {
            {name = "paPlayerWillGetHitKnowledge_job_", perFielder = true,
             params = function(f) return {f.index} end,
             inputs = function(f) return {r.clock, r.everyone, r.everyone, r.derived, r.positionOf(f), r.path,
                                          r.ballConfig} end,
             outputs = function(f) return {r.hitOut[f.id]} end},
            {name = "paPlayerBackupKnowledge_job_", perFielder = true, alias = r.backups,
             params = function(f) return {f.index, r.backups} end,
             inputs = function() return {r.selectionConfig, r.everyone, r.config, r.lines, r.positions, r.velocities,
                                         r.movement, r.states, r.motions, r.units, r.ground, r.rules} end},
        },
        {{name = "paTeamFielderKnowledge_job_",
          inputs = function() return {r.selectionConfig, r.clock, r.rules, r.sides, r.teamWaits, r.committed,
                                      r.positions, r.velocities, r.derived, r.movement, r.motions, r.units, r.path,
                                      r.states, r.costs} end,
          outputs = function() return {r.costs} end}},
        {{name = "paTeamStumpGuardKnowledge_job_",
          inputs = function() return {r.ground, r.selectionConfig, r.rules, r.sides, r.config, r.positions,
                                      r.velocities, r.movement, r.states, r.motions, r.units, r.derived, r.costs} end,
          outputs = function() return {r.costs} end}},
        {{name = "paTeamBackupKnowledge_job_",
          inputs = function() return {r.selectionConfig, r.rules, r.sides, r.positions, r.backups, r.costs} end,
          outputs = function() return {r.costs} end}},
        -- The catch records (all clear) stand for the raised-bonus flags and
        -- base costs the selection reads first in a player's record: none
        -- raised, no base cost.
        {{name = "paFielderSelection_job_",
          inputs = function() return {r.selectionConfig, r.clock, r.rules, r.info, r.flags, r.flags, r.costs,
                                      r.previous, r.path, r.teamWaits, r.committed, r.positions, r.ground} end,
          outputs = function() return {r.selected} end}},
    }
end

function FieldingRecipes.bind(job, recipe, f)
    job:bind(recipe.name)
    for _, word in ipairs(recipe.params and recipe.params(f) or {}) do job:addParam(word) end
    job:addInputs(recipe.inputs(f))
    if recipe.alias then job:addIdPoolAliasInput(recipe.alias) end
    if recipe.extra then job:addInputs(recipe.extra(f)) end
    if recipe.outputs then job:addOutputs(recipe.outputs(f)) end
end

function FieldingRecipes.find(stages, name)
    for _, stage in ipairs(stages) do
        for _, recipe in ipairs(stage) do
            if recipe.name == name then return recipe end
        end
    end
end
