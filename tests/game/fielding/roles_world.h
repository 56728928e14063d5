/*
 * Holds all the records of the role stage in one object and hands their addresses to jobs, so the
 * same bindings serve a run on this thread and a run through the job manager. Data flows one way
 * through a step: the per-fielder jobs fill the backup records, the side jobs turn these and the
 * reach world's records into cost lists, and the selection reads the lists to write the chosen
 * roles. The reach stage must have run for the step first. Jobs keep pointers into the world, so
 * it has to outlive them.
 */
#pragma once
// The role stage's records over the reach world (reach_world.h): the
// selection configuration, the side pairs of cost lists, each fielder's
// will-get-hit and backup knowledge, the backup lines, the bonus-flag and
// base-cost pools the selection reads, and the previous and new selection.
// Binders for the seven role kernels and the stage in the scripts' order.
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/roles/CFielderCostKnowledge.h"
#include "game/fielding/roles/CPlayerBackupKnowledge.h"
#include "game/fielding/roles/paFielderSelectionJob.h"
#include "game/fielding/roles/paFieldingCostJobs.h"
#include "game/players/plays/CBackupKnowledge.h"
#include "tests/game/fielding/reach_world.h"

namespace fieldingtest {

// A record whose first byte is the raised-bonus flag, and one whose first
// float is a base cost.
struct RolesBonusFlag {
    // Zero means not raised, so the selection sees no raised bonus until a test sets a flag. The
    // reserved bytes bring the record to 16, as in the base-cost record.
    uint8_t flag = 0;
    uint8_t reserved[15] = {};
};
struct RolesBaseCost {
    float cost = 0.0f;
    uint8_t reserved[12] = {};
};

// The reach world is a virtual base, so that a world of the whole step
// holds one beside the other stages' records.
struct RolesWorld : virtual ReachWorld {
    CFielderSelectionKnowledgeConfig config;
    CBallKnowledgeConfig ballConfig;
    CBackupKnowledge backupLines;
    // The three side jobs each read and write this whole pair, which is why they cannot share a
    // batch.
    ReachSidePair<CFielderCostKnowledge> costs;
    CapabilityPool<CPlayerWillGetHitKnowledge> willGetHit;
    CapabilityPool<CPlayerBackupKnowledge> backups;
    CapabilityPool<RolesBonusFlag> bonusFlags;
    CapabilityPool<RolesBaseCost> baseCosts;
    // Kept apart from the new selection so that the job can read the last step's roles while it
    // writes this step's.
    CFielderSelectionKnowledge previous;
    CFielderSelectionKnowledge selected;

    // As ReachWorld is a virtual base, the most derived class constructs it: a world that derives
    // from this one must pass perSide to ReachWorld itself, and the initializer here is then
    // ignored.
    explicit RolesWorld(int32_t perSide = 11) : ReachWorld(perSide)
    {
        rules->set("bowlerId", CRuleValue::number(5));
        rules->set("keeperId", CRuleValue::number(1));
        ballConfig.interceptStrafeDistance = 2.0f;
        config.timeToBackupLineWeight = 1.0f;
        config.timeToBackupInnerWeight = 0.5f;
        config.keeperToStrikerEndStumpGuardBonus = 2.0f;
        config.bowlerToNonStrikerEndStumpGuardBonus = 2.0f;
        config.bowlerPrimaryFielderPenalty = 1.0f;
        config.bowlerSecondaryFielderPenalty = 0.5f;
        config.keeperPrimaryFielderPenalty = 2.0f;
        config.keeperSecondaryFielderPenalty = 1.0f;
        config.timeToDisableKeeperPriority = 1.0f;
        config.guardDistance = CRange(2.0f, 6.0f);
        config.guardThrowRange = CRange(10.0f, 30.0f);
        config.becomeSupportAtInterceptDistance = 20.0f;
        config.stopSupportingAfter = 10.0f;
        // The two lines mirror each other across y = 0, from 14 to 30 and from -14 to -30. Each
        // counts only with its present flag set.
        backupLines.strikerEndBackup = CBackupSegment{vec2(0.0f, 14.0f), vec2(0.0f, 30.0f)};
        backupLines.strikerEndBackupPresent = 1;
        backupLines.nonStrikerEndBackup = CBackupSegment{vec2(0.0f, -14.0f), vec2(0.0f, -30.0f)};
        backupLines.nonStrikerEndBackupPresent = 1;
        for (int32_t i = 0; i < everyone.count; ++i) {
            const uint8_t id = everyone.ids[i];
            // Dereferenced without a check, so the reach world must already have added a derived
            // record for every id in the list.
            derived.find(id)->height = 1.8f;
            willGetHit.add(id, ids);
            backups.add(id, ids);
            bonusFlags.add(id, ids);
            baseCosts.add(id, ids);
        }
    }

    void bindWillGetHit(CJob* job, int32_t index)
    {
        job->setType(&g_playerWillGetHitKnowledgeJobType);
        job->addParam(index);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(derived.pool, derived.size());
        // An index past the end still goes to the job as its parameter, but the pointers fall back
        // to the first fielder. With 22 fielders, index 30 binds the records of ids[0], so find is
        // never asked for an id that is not in the list.
        const uint8_t id = index < everyone.count ? everyone.ids[index] : everyone.ids[0];
        job->addInput(positions.find(id), int32_t(sizeof(CPositionInfo)));
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&ballConfig, CBallKnowledgeConfig::kFetchSize);
        job->addOutput(willGetHit.find(id), CPlayerWillGetHitKnowledge::kFetchSize);
    }
    void bindPlayerBackup(CJob* job, int32_t index)
    {
        job->setType(&g_playerBackupKnowledgeJobType);
        job->addParam(index);
        // The pool's address travels as a parameter word and the pool is named again as the alias
        // input at the end; there is no addOutput. Jobs for different fielders thus share one pool
        // within a batch, told apart by index.
        job->addParam(reinterpret_cast<paJobWord>(backups.pool));
        job->addInput(&config, CFielderSelectionKnowledgeConfig::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(&mover.config, CMovementConfig::kFetchSize);
        job->addInput(&backupLines, CBackupKnowledge::kFetchSize);
        bindRoleMovement(job);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addIdPoolAliasInput(backups.pool);
    }
    // Position, velocity, movement attributes, movement state, motions, units.
    void bindRoleMovement(CJob* job)
    {
        // Adds six inputs in a row, so the place of the call in a binder fixes the position of
        // every input after it.
        job->addInput(positions.pool, positions.size());
        job->addInput(velocities.pool, velocities.size());
        job->addInput(movement.pool, movement.size());
        job->addInput(states.pool, states.size());
        job->addInput(motionBytes.data(), int32_t(mover.motions->getFetchSize()));
        job->addInput(unitBytes.data(), int32_t(mover.units->getFetchSize()));
    }
    void bindTeamFielder(CJob* job)
    {
        job->setType(&g_teamFielderKnowledgeJobType);
        job->addInput(&config, CFielderSelectionKnowledgeConfig::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(teamWaits.pair, teamWaits.size());
        job->addInput(committed.pool, committed.size());
        // Listed by hand and not through bindRoleMovement, because this job takes the derived
        // records between velocities and movement, and the states only after the ball's path.
        job->addInput(positions.pool, positions.size());
        job->addInput(velocities.pool, velocities.size());
        job->addInput(derived.pool, derived.size());
        job->addInput(movement.pool, movement.size());
        job->addInput(motionBytes.data(), int32_t(mover.motions->getFetchSize()));
        job->addInput(unitBytes.data(), int32_t(mover.units->getFetchSize()));
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(states.pool, states.size());
        // Bound as input and output alike, so lists that belong to the other side jobs can carry
        // through this one.
        job->addInput(costs.pair, costs.size());
        job->addOutput(costs.pair, costs.size());
    }
    void bindStumpGuards(CJob* job)
    {
        job->setType(&g_teamStumpGuardKnowledgeJobType);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&config, CFielderSelectionKnowledgeConfig::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(&mover.config, CMovementConfig::kFetchSize);
        bindRoleMovement(job);
        job->addInput(derived.pool, derived.size());
        job->addInput(costs.pair, costs.size());
        job->addOutput(costs.pair, costs.size());
    }
    void bindTeamBackups(CJob* job)
    {
        job->setType(&g_teamBackupKnowledgeJobType);
        job->addInput(&config, CFielderSelectionKnowledgeConfig::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(positions.pool, positions.size());
        // Makes this job depend on the backup job of every fielder; run earlier, it would cost the
        // last step's backup records.
        job->addInput(backups.pool, backups.size());
        job->addInput(costs.pair, costs.size());
        job->addOutput(costs.pair, costs.size());
    }
    void bindSelection(CJob* job)
    {
        job->setType(&g_fielderSelectionJobType);
        job->addInput(&config, CFielderSelectionKnowledgeConfig::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(bonusFlags.pool, bonusFlags.size());
        job->addInput(baseCosts.pool, baseCosts.size());
        // Input only: the selection reads the finished cost lists and writes nothing but its own
        // record.
        job->addInput(costs.pair, costs.size());
        job->addInput(&previous, CFielderSelectionKnowledge::kFetchSize);
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(teamWaits.pair, teamWaits.size());
        job->addInput(committed.pool, committed.size());
        job->addInput(positions.pool, positions.size());
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addOutput(&selected, CFielderSelectionKnowledge::kFetchSize);
    }

    // The three side jobs in order, then the selection.
    void runSideJobs()
    {
        // Each run finishes before the next starts. Two side jobs at once could overwrite each
        // other's lists in the shared pair, and a selection started early would read lists not yet
        // filled.
        run([&](CJob* j) { bindTeamFielder(j); });
        run([&](CJob* j) { bindStumpGuards(j); });
        run([&](CJob* j) { bindTeamBackups(j); });
        run([&](CJob* j) { bindSelection(j); });
    }
    // The role stage on this thread: per fielder, then the side, then the
    // selection, whose result becomes the next step's previous record.
    void runRoles()
    {
        // The order of the two jobs within the loop is free, as neither binds the other's output,
        // but all backup jobs must be done before the side jobs.
        for (int32_t i = 0; i < everyone.count; ++i) {
            run([&](CJob* j) { bindWillGetHit(j, i); });
            run([&](CJob* j) { bindPlayerBackup(j, i); });
        }
        runSideJobs();
        // Comes last so that the selection above still saw the former step's roles. Callers that
        // bind the jobs themselves, or call runSideJobs alone, have to make this copy too, or
        // every step would compare with the same old record.
        previous = selected;
    }
};

} // namespace fieldingtest
