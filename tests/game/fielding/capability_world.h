/*
 * Builds a complete, repeatable set of job inputs and outputs, and offers two ways to run kernels
 * on them. The constructor fills every record by formula from the player's number, step() moves
 * the players on, and the bind methods attach the records to a job in the order its kernel
 * expects. Jobs share the pools: the attribute update writes what the movement job reads, whose
 * output the stumps job reads, so they must run in that order. runCapabilityKernel calls one
 * kernel directly, while FieldingJobBatch sends jobs through a manager's queue and waits for them.
 */
#pragma once
// The records of the capability jobs (the attribute update's too) for two sides of eleven (ids 0 to 10
// and 20 to 30), in 16-byte aligned storage of their fetch sizes, with the
// synthetic player's movement data (capability_fixture.h) for everyone. The
// striker is 3 and the non-striker 24 (both listed on side 0's and side 1's
// lists as batters would be). Each step moves the players about.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "game/fielding/capability/CRunningKnowledge.h"
#include "game/fielding/capability/paCapabilityJobs.h"
#include "game/players/attributes/CAttributes.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/modifiers/CGlobalAttributeModifiers.h"
#include "game/players/modifiers/CPlayerAttributeModifiers.h"
#include "game/players/modifiers/CTeamAttributeModifiers.h"
#include "game/players/update/CPlayerAttributeModifiersConfig.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/plays/CTimeToReachStumpsKnowledge.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/players/running/CStump.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "tests/game/fielding/aligned_pool.h"
#include "tests/game/fielding/capability_fixture.h"
#include "tests/support/fetch_padded.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>
#include <memory>
#include <new>
#include <vector>

namespace fieldingtest {

// The pointers sides, ranges and rules lead into this object's own byte arrays, so a world is used
// where it was built; a copy would still point into the first one.
struct CapabilityWorld {
    CIdManager ids;
    CapabilityPlayer mover; // the movement data everyone shares
    AlignedBytes pairBytes{int32_t(CSidePairBase::recordSize(CIdList::kFetchSize))};
    CSidePairBase* sides;
    CIdList everyone;
    CapabilityPool<CAttributes> current;
    CapabilityPool<CDerivedAttributes> derived;
    CapabilityPool<CMovementAttributes> movement;
    CapabilityPool<CPositionInfo> positions;
    CapabilityPool<CVelocityInfo> velocities;
    CapabilityPool<CMovementStateContext> states;
    CapabilityPool<CRunningKnowledge> running;
    CapabilityPool<CTimeToReachStumpsKnowledge> stumps;
    AlignedBytes rangesBytes{CMovementRangesConfig::kFetchSize};
    CMovementRangesConfig* ranges;
    AlignedBytes rulesBytes{CRuleDict::kFetchSize};
    CRuleDict* rules;
    tvtest::FetchPadded<CBoundaryConfig> boundary;
    CRunnersEntity runners;
    CRunnersIntention intention;
    CTeamRunningKnowledge team{};
    CTeamRunningKnowledge teamOut{};
    // Aligned copies of the mover's two blobs, and the ones the jobs read. A test can damage them
    // without touching the mover's own. Their sizes come from mover, which is declared earlier and
    // so is already built.
    AlignedBytes unitBytes, motionBytes;
    // The attribute update's records: the current and derived pools it
    // writes are the ones the other jobs read.
    CapabilityPool<CPlayerAttributeModifiers> modifiers;
    CapabilityPool<CAttributes> base;
    CTeamAttributeModifiers teamModifiers;
    CGlobalAttributeModifiers globalModifiers;
    CPlayerAttributeModifiersConfig attributeConfig;

    CapabilityWorld()
        : unitBytes(int32_t(mover.units->getFetchSize())), motionBytes(int32_t(mover.motions->getFetchSize()))
    {
        attributeConfig.speedConfig = CSpeedConfig{9.0f, 7.0f, 5.0f, 6.0f, 3.0f, 1.5f, 0.6f, 1.2f, {0.9f, 0.8f, 0.5f}};
        attributeConfig.reachConfig = CReachConfig{1.6f, 2.1f, 1.1f, 1.5f, 0.4f, 0.6f, 1.04f, 1.3f};
        // The pair and its two lists are constructed in place in the byte array, which owns the
        // memory; nothing here is to be deleted.
        sides = ::new (pairBytes.data()) CSidePairBase();
        sides->elementSize = CIdList::kFetchSize;
        ::new (sides->element(0)) CIdList();
        ::new (sides->element(1)) CIdList();
        // The two ends differ for every quantity, and no two quantities share a lower end: k = 0
        // gives (1, 2) and k = 2 gives (3, 8). A mixed-up index or end therefore changes the
        // result.
        ranges = ::new (rangesBytes.data()) CMovementRangesConfig();
        for (int32_t k = 0; k < paMovementQuantities::kCount; ++k)
            ranges->ranges[k] = vec2(1.0f + float(k), 2.0f + 3.0f * float(k));
        rules = ::new (rulesBytes.data()) CRuleDict();
        rules->set("strikerEnd", CRuleValue::number(1));
        rules->set("strikerId", CRuleValue::number(3));
        rules->set("nonStrikerId", CRuleValue::number(24));
        rules->set("fieldingActive", CRuleValue::boolean(true));
        // Half of this length is how far the stumps stand from the origin, so the tests expect
        // them at z = 10 and z = -10.
        boundary.pitchLength = 20.0f;
        boundary.creaseLength = 1.2f;
        runners.strikerState = kRunnerState_Leaving;
        runners.nonStrikerState = kRunnerState_Approaching;
        intention.desiredRuns = 2;
        memcpy(unitBytes.data(), mover.unitBytes.data(), size_t(mover.units->getFetchSize()));
        memcpy(motionBytes.data(), mover.motionBytes.data(), size_t(mover.motions->getFetchSize()));
        // Numbers 0 to 10 keep their value as id and 11 to 21 become 20 to 30, so the ids have a
        // gap and an id is not the same as its index in the list: id 24 is at index 15.
        for (uint8_t n = 0; n < 22; ++n) {
            const uint8_t id = uint8_t(n < 11 ? n : n + 9);
            reinterpret_cast<CIdList*>(sides->element(n < 11 ? 0 : 1))->insertSorted(id, ids);
            everyone.insertSorted(id, ids);
            CAttributes* a = current.add(id, ids);
            // Acceleration rises from 0 to 1 over the 22 players while agility falls from 1 to 0,
            // so the first and last players sit at opposite ends of both.
            a->values[kAttribute_acceleration] = float(n) / 21.0f;
            a->values[kAttribute_agility] = 1.0f - float(n) / 21.0f;
            CDerivedAttributes* d = derived.add(id, ids);
            // The speeds keep their order for everyone: sprint runs from 7 to 9.73, run from 5 to
            // 7.1, jog from 3 to 4.05, and walk is 1.5 throughout.
            d->sprint_speed = 7.0f + 0.13f * float(n);
            d->run_speed = 5.0f + 0.1f * float(n);
            d->jog_speed = 3.0f + 0.05f * float(n);
            d->walk_speed = 1.5f;
            *movement.add(id, ids) = mover.attributes;
            // The players stand on a slanting line from (-11, 30) to (10, -22.5). Nobody starts on
            // the stumps at (0, 10) or (0, -10), so each has a direction to run in.
            positions.add(id, ids)->set(vec2(float(n) - 11.0f, 30.0f - 2.5f * float(n)), vec2(0.0f, 1.0f));
            velocities.add(id, ids)->velocity = vec2(0.0f, 0.5f * float(n % 4));
            states.add(id, ids);
            running.add(id, ids);
            stumps.add(id, ids);
            CPlayerAttributeModifiers* m = modifiers.add(id, ids);
            m->confidence = float(n % 5) / 4.0f;
            m->stamina = 1.0f - float(n) / 40.0f;
            m->side = n < 11 ? 1 : 2;
            m->movementPenaltyIndex = 3;
            m->armPenaltyIndex = 3;
            CAttributes* b = base.add(id, ids);
            // The remainder spreads the base values between 0 and 1, differing by player and
            // attribute without a random generator.
            for (int32_t k = 0; k < kAttributeCount; ++k)
                b->values[k] = float((n * 7 + k * 5) % 23) / 22.0f;
        }
    }

    // Moves everyone for step s.
    void step(int32_t s)
    {
        // The moves depend only on the step and the list index, so two runs making the same calls
        // get the same records. Positions build up from step to step, while velocities are set
        // anew: at step 0 the first player moves -0.6 in x and gets the velocity (-0.8, 0).
        for (int32_t i = 0; i < everyone.count; ++i) {
            const uint8_t id = everyone.ids[i];
            CPositionInfo* p = positions.find(id);
            p->position = vec2(p->position.x + 0.31f * float((s + i) % 5) - 0.6f, p->position.y - 0.17f * float(s % 3));
            velocities.find(id)->velocity = vec2(0.2f * float((s * 7 + i) % 9) - 0.8f, 0.45f * float((s + i) % 6));
        }
    }

    // The current and derived pools are bound as inputs and again as outputs, so the job updates
    // them in place.
    void bindAttributes(CJob* job)
    {
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(modifiers.pool, modifiers.size());
        job->addInput(&teamModifiers, teamModifiers.getFetchSize());
        job->addInput(&globalModifiers, globalModifiers.getFetchSize());
        job->addInput(base.pool, base.size());
        job->addInput(&attributeConfig, CPlayerAttributeModifiersConfig::kFetchSize);
        job->addInput(current.pool, current.size());
        job->addInput(derived.pool, derived.size());
        job->addOutput(current.pool, current.size());
        job->addOutput(derived.pool, derived.size());
    }
    // The tests address these by position: input 3 is the ranges and output 0 the movement pool.
    // That pool is also the previous one, input 4, so by default the update is in place.
    void bindMovement(CJob* job)
    {
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(current.pool, current.size());
        job->addInput(derived.pool, derived.size());
        job->addInput(ranges, CMovementRangesConfig::kFetchSize);
        job->addInput(movement.pool, movement.size());
        job->addOutput(movement.pool, movement.size());
    }
    // One job handles one index of the everyone list. No output is bound: the kernel gets the
    // pool's address as a parameter and writes its own record there, which lets many such jobs
    // share the pool at once.
    void bindRunning(CJob* job, int32_t index)
    {
        job->addParam(index);
        job->addParam(reinterpret_cast<paJobWord>(running.pool));
        job->addInput(&boundary, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(positions.pool, positions.size());
        job->addInput(velocities.pool, velocities.size());
        job->addInput(derived.pool, derived.size());
        job->addInput(&runners, CRunnersEntity::kFetchSize);
        job->addInput(&intention, CRunnersIntention::kFetchSize);
        job->addIdPoolAliasInput(running.pool);
    }
    // The previous record and the result are kept apart; a caller that wants to carry on copies
    // teamOut to team after the job.
    void bindTeam(CJob* job)
    {
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(running.pool, running.size());
        job->addInput(&team, CTeamRunningKnowledge::kFetchSize);
        job->addOutput(&teamOut, CTeamRunningKnowledge::kFetchSize);
    }
    // Works like bindRunning, with a single index and the pool's address as parameters. The tests
    // count on the order: input 2 is the configuration, 8 the motion set and 9 the animation
    // units.
    void bindStumps(CJob* job, int32_t index)
    {
        job->addParam(index);
        job->addParam(reinterpret_cast<paJobWord>(stumps.pool));
        job->addInput(&boundary, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(&mover.config, CMovementConfig::kFetchSize);
        job->addInput(positions.pool, positions.size());
        job->addInput(velocities.pool, velocities.size());
        job->addInput(derived.pool, derived.size());
        job->addInput(movement.pool, movement.size());
        job->addInput(states.pool, states.size());
        job->addInput(motionBytes.data(), int32_t(mover.motions->getFetchSize()));
        job->addInput(unitBytes.data(), int32_t(mover.units->getFetchSize()));
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addIdPoolAliasInput(stumps.pool);
    }
};

// Jobs made on one manager and run together: pushed on queue 0 (tags 0 to
// 3 in turn), each waited for with a deadline and given back. A job that
// never ran fails the test and is kept.
struct FieldingJobBatch {
    CJobManager& manager;
    std::vector<CJob*> jobs;

    // A new job of the type (none: the binder sets it).
    CJob* add(const paJobType* type = nullptr)
    {
        // The job is only recorded here. The caller binds its records afterwards, and nothing
        // starts before run().
        CJob* job = manager.createJob();
        if (type)
            job->setType(type);
        jobs.push_back(job);
        return job;
    }

    // Pushes the whole batch before waiting, so its jobs may run at the same time and in any
    // order; jobs that depend on each other belong in separate batches. After a false result the
    // batch must not be run again, because the list still names jobs already given back.
    bool run()
    {
        for (size_t i = 0; i < jobs.size(); ++i)
            manager.getDefaultJobQueue(0)->pushJob(jobs[i], int32_t(i % 4));
        for (CJob* job : jobs) {
            const bool done = tvtest::waitUntil([&] { return job->getState() == CJob::kDone; });
            EXPECT_TRUE(done) << "a job never ran";
            if (!done)
                return false;
            manager.deleteJob(job);
        }
        // The pointers now refer to jobs given back, so the list is emptied before the next batch.
        jobs.clear();
        return true;
    }
};

// Appends a record's bytes, for comparing runs.
inline void appendBytes(std::vector<uint8_t>* bytes, const void* p, int32_t n)
{
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
}

// Binds a fresh record to the type and runs its kernel on this thread.
template <class Bind>
void runCapabilityKernel(const paJobType& type, Bind bind)
{
    // There is no manager, queue or push check here, so the results are ready on return. The
    // binder runs after the type is set and may replace a buffer it has just bound.
    CJob job;
    job.reset();
    job.setType(&type);
    bind(&job);
    job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
}

} // namespace fieldingtest
