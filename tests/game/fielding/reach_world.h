/*
 * Builds the input records of the ball jobs, binds them to jobs and can run the whole stage on one
 * thread. The constructor fills the lists, rules and pools, and flightStep then sets the clock,
 * ball and fielders for one step. A bind method attaches these shared records to a job, which
 * either run calls directly or a test gives to a job manager. Path, collect and interception jobs
 * come first, the waits read the interceptions, and the side's lists read the fielders' results.
 * Jobs hold addresses inside this object, so it must outlive them.
 */
#pragma once
// The records of the per-fielder ball jobs and the side's lists: two sides
// (ids 0 up and 40 up, `perSide` each, at most 20) with the synthetic
// player's movement data (capability_fixture.h), a ball path, the step
// clock, the rules of a live ball with side 1 fielding, a selection whose
// primary is 0 and backup 1, and the pools every job reads and writes. The
// fielders of side 0 stand round the pitch; tests move them as they need.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/jobs/paJob.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/control/CPlayerCommittedCollect.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/reach/CTeamBallKnowledge.h"
#include "game/fielding/reach/paPlayerBallJobs.h"
#include "game/fielding/reach/paTeamBallJobs.h"
#include "game/players/attributes/CDerivedAttributes.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/rules/format/CRuleDict.h"
#include "game/sim/ids/CSide.h"
#include "tests/game/fielding/capability_world.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/support/fetch_padded.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace fieldingtest {

// A side pair of T in 16-byte aligned storage, both elements constructed.
template <class T>
struct ReachSidePair {
    // One buffer for the pair and both its elements, because a job takes the whole pair as a
    // single address and size.
    AlignedBytes bytes{int32_t(CSidePairBase::recordSize(T::kFetchSize))};
    CSidePairBase* pair;
    ReachSidePair()
    {
        // pair points into bytes, so it is valid only as long as this object's own storage.
        pair = ::new (bytes.data()) CSidePairBase();
        // element() and size() are given no element size and depend on this field, so it is set
        // before the first element is placed.
        pair->elementSize = T::kFetchSize;
        ::new (pair->element(0)) T();
        ::new (pair->element(1)) T();
    }
    // s is 0 or 1; the rules and the Lua side number the same two sides 1 and 2.
    T& side(int32_t s) { return *reinterpret_cast<T*>(pair->element(s)); }
    int32_t size() const { return int32_t(pair->recordSize()); }
};

struct ReachWorld {
    CIdManager ids;
    // Has to stay declared before unitBytes and motionBytes: members are initialised in
    // declaration order, and the constructor sizes those two buffers from mover.
    CapabilityPlayer mover;
    AlignedBytes pairBytes{int32_t(CSidePairBase::recordSize(CIdList::kFetchSize))};
    CSidePairBase* sides;
    CIdList everyone;
    CapabilityPool<CPositionInfo> positions;
    CapabilityPool<CVelocityInfo> velocities;
    CapabilityPool<CPlayerCommittedCollect> committed;
    CapabilityPool<CDerivedAttributes> derived;
    CapabilityPool<CMovementAttributes> movement;
    CapabilityPool<CMovementStateContext> states;
    CapabilityPool<CPlayerBallPathKnowledge> paths;
    CapabilityPool<CPlayerBallCollectDistanceKnowledge> collects;
    CapabilityPool<CPlayerBallInterceptionKnowledge> interceptions;
    CapabilityPool<CPlayerBallWaitKnowledge> waits;
    AlignedBytes rulesBytes{CRuleDict::kFetchSize};
    CRuleDict* rules;
    AlignedBytes unitBytes, motionBytes;
    tvtest::FetchPadded<CBoundaryConfig> ground = makeGround();
    CTimeKnowledge clock;
    CBallInfo ball;
    CBallKnowledge path;
    CFielderSelectionKnowledge selection;
    ReachSidePair<CTeamBallCollectDistanceKnowledge> teamCollects;
    ReachSidePair<CTeamBallWaitKnowledge> teamWaits;
    // Job parameters are whole numbers, so the factor travels in fixed point; 5000000 would stand
    // for 0.5.
    uint32_t collectFactor = 10000000; // x 1e-7: 1

    // batters: the second side's players, perSide when negative.
    explicit ReachWorld(int32_t perSide = 11, int32_t batters = -1)
        : unitBytes(int32_t(mover.units->getFetchSize())), motionBytes(int32_t(mover.motions->getFetchSize()))
    {
        sides = ::new (pairBytes.data()) CSidePairBase();
        sides->elementSize = CIdList::kFetchSize;
        ::new (sides->element(0)) CIdList();
        ::new (sides->element(1)) CIdList();
        rules = ::new (rulesBytes.data()) CRuleDict();
        // Sides are numbered from 1 in the rules, so this names element 0 of the pair, the players
        // with ids from 0 up.
        rules->set("fieldingSide", CRuleValue::number(1));
        rules->set("fieldingActive", CRuleValue::boolean(true));
        rules->set("strikerEnd", CRuleValue::number(1));
        // The jobs read these copies and not mover's own bytes. Both buffers were sized with the
        // same getFetchSize calls, so the copies fit exactly.
        memcpy(unitBytes.data(), mover.unitBytes.data(), size_t(mover.units->getFetchSize()));
        memcpy(motionBytes.data(), mover.motionBytes.data(), size_t(mover.motions->getFetchSize()));
        // The clock and the path below start at the same moment, so node times and the step's time
        // agree before the first flightStep.
        clock.time = kDriveStart;
        clock.dt = 1.0f / 60.0f;
        selection.primaryFielder = 0;
        selection.backupFielder = 1;
        path = makeGroundBallPath(kDriveStart);
        // Player n of side s gets id s * 40 + n, so player 3 of the second side is 43. With the
        // defaults everyone holds 22 ids, 0 to 10 and 40 to 50; batters = 0 leaves the second side
        // empty. The lists must already be constructed here, as addFielder inserts into them.
        for (int32_t s = 0; s < 2; ++s)
            for (int32_t n = 0; n < (s == 1 && batters >= 0 ? batters : perSide); ++n)
                addFielder(uint8_t(s * 40 + n), s, n);
    }

    // Enters the id in its side's list and in everyone, then gives it a record in each pool. The
    // jobs look a listed player up in several pools, so a new per-player pool needs its add here
    // too.
    void addFielder(uint8_t id, int32_t side, int32_t n)
    {
        reinterpret_cast<CIdList*>(sides->element(side))->insertSorted(id, ids);
        everyone.insertSorted(id, ids);
        // Players with the same n share a radius but stand one radian apart by side, so the sides
        // do not overlap. Player 0 of side 0 stands at (0, 8); player 2 has angle 1.14 and radius
        // 13, about (11.8, 5.4).
        const float angle = 0.57f * float(n) + float(side);
        const float radius = 8.0f + 2.5f * float(n);
        positions.add(id, ids)->set(vec2(radius * std::sin(angle), radius * std::cos(angle)), vec2(0.0f, 1.0f));
        velocities.add(id, ids)->velocity = vec2(0.0f, 0.0f);
        committed.add(id, ids);
        CDerivedAttributes* d = derived.add(id, ids);
        // The speeds rise with n so that fielders get different times, and keep the order walk,
        // jog, run, sprint: for n = 10 they are 1.5, 3.5, 6.0 and 8.3.
        d->walk_speed = 1.5f;
        d->jog_speed = 3.0f + 0.05f * float(n);
        d->run_speed = 5.0f + 0.1f * float(n);
        d->sprint_speed = 7.0f + 0.13f * float(n);
        d->player_reach = 1.0f;
        d->reach_height = 2.2f;
        *movement.add(id, ids) = mover.attributes;
        states.add(id, ids);
        paths.add(id, ids);
        collects.add(id, ids);
        interceptions.add(id, ids);
        waits.add(id, ids);
    }
    // Step s of a flight: a ground ball of `nodes` nodes from where it has
    // got to by then, within the field up to the boundary; the fielders
    // drift; every fifth step the ball is dead and every seventh fielder 3
    // holds it.
    void flightStep(int32_t s, int32_t nodes = fieldingtest::kGroundBallNodes)
    {
        // Time is worked out from s and not added up, so step 3 is 50001 microseconds after the
        // start whatever ran before. The fielders' drift does add up, so two runs match only if
        // they play the same steps in the same order.
        clock.time = Time{kDriveStart.microseconds + int64_t(s) * 16667};
        // The path is made anew each step, so the shift below is applied once and does not pile
        // up.
        path = makeGroundBallPath(clock.time, nodes);
        // 10 m/s at 60 steps a second: at step 30 each node is moved 5 m along x.
        const float travelled = 10.0f * float(s) / 60.0f;
        // Ends as the last node within bounds, and stays -1 when no node is. With nodes 0 to 24
        // inside, endIndex becomes 24, so the end is inclusive.
        int32_t inside = -1;
        for (int32_t i = 0; i < path.count; ++i) {
            path.nodes[i].position.x += travelled;
            if (ground.isInBounds(path.nodes[i].ground()))
                inside = i;
        }
        path.currentToBoundarySegment.endIndex = inside;
        // Set on each step, true or false, so a dead ball does not carry over. Steps 4, 9 and 14
        // are dead; step 34 is the first that is both dead and held.
        rules->set("ballIsDead", CRuleValue::boolean(s % 5 == 4));
        ball.ownerId = s % 7 == 6 ? 3 : kNoId;
        for (int32_t i = 0; i < everyone.count; ++i) {
            CPositionInfo* p = positions.find(everyone.ids[i]);
            // Over five steps the x moves are -0.1, -0.05, 0, 0.05 and 0.1 in some rotation and
            // cancel out, while y loses 0.09 every three steps. At s = 2 the player at index 1
            // moves by +0.05 in x and -0.06 in y.
            p->position = vec2(p->position.x + 0.05f * float((s + i) % 5) - 0.1f, p->position.y - 0.03f * float(s % 3));
        }
    }

    CIdList& side(int32_t s) { return *reinterpret_cast<CIdList*>(sides->element(s)); }
    // The id must already have been added, since the found record is written without a check.
    void place(uint8_t id, vec2 p) { positions.find(id)->position = p; }

    // index is a place in everyone, not a player id. No output is declared: the pool's address
    // goes in as a parameter and the job fills its player's slot there, so jobs for different
    // players can share the pool in one batch.
    void bindPath(CJob* job, int32_t index)
    {
        job->setType(&g_playerBallPathKnowledgeJobType);
        job->addParam(index);
        job->addParam(reinterpret_cast<paJobWord>(paths.pool));
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(positions.pool, positions.size());
        job->addIdPoolAliasInput(paths.pool);
    }
    // Inputs reach the kernel as a list in the order they were added, so this block of eight must
    // keep its order and its place right after the movement config. It fills inputs 5 to 12 of the
    // collect job and 6 to 13 of the interception job, counted from 0.
    void bindMovementPools(CJob* job)
    {
        job->addInput(positions.pool, positions.size());
        job->addInput(velocities.pool, velocities.size());
        job->addInput(committed.pool, committed.size());
        job->addInput(derived.pool, derived.size());
        job->addInput(movement.pool, movement.size());
        job->addInput(states.pool, states.size());
        job->addInput(motionBytes.data(), int32_t(mover.motions->getFetchSize()));
        job->addInput(unitBytes.data(), int32_t(mover.units->getFetchSize()));
    }
    // Into the fielder's slot of the collect pool, or into `into`'s.
    void bindCollect(CJob* job, paJobWord id, uint8_t into = kNoId)
    {
        // Unlike the other per-fielder jobs this one takes the player's id, so callers pass
        // everyone.ids[i] and not i.
        job->setType(&g_playerBallCollectDistanceKnowledgeJobType);
        job->addParam(id);
        job->addParam(paJobWord(collectFactor));
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(&mover.config, CMovementConfig::kFetchSize);
        bindMovementPools(job);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&selection, CFielderSelectionKnowledge::kFetchSize);
        // With id 0 and into 5, player 0 is computed but slot 5 is written, which keeps his own
        // record for comparison. The slot must exist in the pool.
        job->addOutput(collects.find(into != kNoId ? into : uint8_t(id)), CPlayerBallCollectDistanceKnowledge::kFetchSize);
    }
    void bindInterception(CJob* job, int32_t index)
    {
        job->setType(&g_playerBallInterceptionKnowledgeJobType);
        job->addParam(index);
        job->addParam(reinterpret_cast<paJobWord>(interceptions.pool));
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(&mover.config, CMovementConfig::kFetchSize);
        bindMovementPools(job);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addIdPoolAliasInput(interceptions.pool);
    }
    // Reads the interception pool, so the interception jobs must have finished before this one
    // starts.
    void bindWait(CJob* job, int32_t index)
    {
        job->setType(&g_playerBallWaitKnowledgeJobType);
        job->addParam(index);
        job->addParam(reinterpret_cast<paJobWord>(waits.pool));
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(interceptions.pool, interceptions.size());
        job->addIdPoolAliasInput(waits.pool);
    }
    // The pair is both input and output, at the same address. It needs the path and collect
    // records of the listed players, but not the waits.
    void bindTeamCollects(CJob* job)
    {
        job->setType(&g_teamBallCollectDistanceKnowledgeJobType);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(paths.pool, paths.size());
        job->addInput(collects.pool, collects.size());
        job->addInput(teamCollects.pair, teamCollects.size());
        job->addOutput(teamCollects.pair, teamCollects.size());
    }
    // Reads both the interceptions and the waits, so it belongs after the last wait job.
    void bindTeamWaits(CJob* job)
    {
        job->setType(&g_teamBallWaitKnowledgeJobType);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(interceptions.pool, interceptions.size());
        job->addInput(waits.pool, waits.size());
        job->addInput(teamWaits.pair, teamWaits.size());
        job->addOutput(teamWaits.pair, teamWaits.size());
    }

    // Runs a kernel on this thread.
    template <class Bind>
    void run(Bind bind)
    {
        // Nothing is queued here: the kernel set by the bind's setType is called at once. No
        // dependency is tracked, so the order of the calls to run is what makes the inputs ready.
        CJob job;
        job.reset();
        bind(&job);
        job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
    }
    // The whole stage on this thread, every listed player of both sides.
    void runStage()
    {
        for (int32_t i = 0; i < everyone.count; ++i) {
            run([&](CJob* j) { bindPath(j, i); });
            run([&](CJob* j) { bindCollect(j, everyone.ids[i]); });
            run([&](CJob* j) { bindInterception(j, i); });
        }
        // A loop of its own, so that every interception is written before the first wait reads the
        // pool, as when a batch is waited for on the workers.
        for (int32_t i = 0; i < everyone.count; ++i)
            run([&](CJob* j) { bindWait(j, i); });
        run([&](CJob* j) { bindTeamCollects(j); });
        run([&](CJob* j) { bindTeamWaits(j); });
    }
};

} // namespace fieldingtest
