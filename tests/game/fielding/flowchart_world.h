/*
 * Builds in C++ a full set of records for the flowchart job and for the process that follows it,
 * and runs the two in that order. The constructor of the world fills the baseline, a case changes
 * the fields it cares about, and `populate()` then binds the records, calls the job's kernel
 * directly and passes the same mask pool on to the process. Binding is a free function over a
 * struct of plain pointers, so a world that stores its records differently can use it too. The
 * order of that struct's fields matters, because it is filled by position.
 */
#pragma once
// The records of the player flowchart's job and process for a handful of
// players: kMe (side 1, with every per-player record), kOther (side 2),
// kNoMask (listed on side 1 without a mask) and kUnlisted (a mask, on no
// list). The baseline is a quiet field: nobody bats or holds the ball, which
// rolls at 5 m/s along +z inside the rope towards kMe; the runners are
// leaving their creases.
#include "engine/core/ids/CIdList.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdSet.h"
#include "engine/core/jobs/paJob.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallStumpKnowledge.h"
#include "game/fielding/batting/CPlayerFieldingPosition.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "game/fielding/conditions/CPlayerFlowchart.h"
#include "game/fielding/conditions/CPopulateFlowchartFlagsProcess.h"
#include "game/fielding/conditions/paPlayerPopulateFlowchartJob.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/fielding/reach/CPlayerBallKnowledge.h"
#include "game/fielding/roles/CFieldingEventRecords.h"
#include "game/fielding/roles/CPlayerBackupKnowledge.h"
#include "game/physics/flight/CBallConfig.h"
#include "game/players/delivery/CBattingEntity.h"
#include "game/players/delivery/CBowlingEntity.h"
#include "game/players/field/CBoundaryConfig.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/players/running/CStumpsEntity.h"
#include "game/rules/format/CRuleDict.h"
#include "game/rules/umpiring/CAppealEntity.h"
#include "game/sim/ids/CSide.h"
#include "game/sim/objects/CGamer.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/fielding/aligned_pool.h"
#include "tests/support/fetch_padded.h"

#include <new>

namespace fieldingtest {

// The 32 inputs of "paPlayerPopulateFlowchart_job_" and its mask pool,
// wherever a test world keeps them.
struct FlowchartJobRecords {
    // The fields are filled by position from a braced list in `bindJob`. Several neighbours share
    // a type, such as the pools from `positions` to `inputTimes`, so swapping two of them would
    // still compile and bind the wrong records.
    CTimeKnowledge* clock;
    CPlayerFlowchartConfig* config;
    CBallConfig* ballConfig;
    CBoundaryConfig* ground;
    CSidePairBase* sides;
    CBallInfo* info;
    CBallStumpKnowledge* crossings;
    CRuleDict* rules;
    CRunnersEntity* runners;
    CStumpsEntity* stumpsHit;
    CEncourageEntity* encourage;
    CRunnersIntention* intention;
    CIdPool* positions;
    CIdPool* velocities;
    CIdPool* places;
    CIdPool* inputTimes;
    // Points at the first of six sets lying side by side; the binding loop indexes from 0 to 5.
    CIdSet* sets; // six
    CIdPool* willGetHit;
    CBowlingEntity* bowling;
    CBattingEntity* batting;
    CAppealEntity* appeal;
    CCatchBallEntity* catches;
    // Two separate inputs of the job. The world below passes one record for both.
    CSidePairBase* unread[2];
    CBallKnowledge* path;
    CFielderSelectionKnowledge* selection;
    CIdPool* masks;
};

// The job bound to them in order, the mask pool its output too.
inline void bindFlowchartJob(CJob* job, const FlowchartJobRecords& r)
{
    // The order of the calls gives each input its index, so a call added or moved here shifts
    // every input after it.
    job->setType(&g_playerPopulateFlowchartJobType);
    job->addInput(r.clock, CTimeKnowledge::kFetchSize);
    job->addInput(r.config, CPlayerFlowchartConfig::kFetchSize);
    job->addInput(r.ballConfig, int32_t(sizeof(CBallConfig)));
    job->addInput(r.ground, paFetchSizeOf<CBoundaryConfig>());
    // The pair is asked for its own size, since the element size is a field of the record and not
    // part of the type.
    job->addInput(r.sides, int32_t(r.sides->recordSize()));
    job->addInput(r.info, CBallInfo::kFetchSize);
    job->addInput(r.crossings, CBallStumpKnowledge::kFetchSize);
    job->addInput(r.rules, CRuleDict::kFetchSize);
    job->addInput(r.runners, CRunnersEntity::kFetchSize);
    job->addInput(r.stumpsHit, CStumpsEntity::kFetchSize);
    job->addInput(r.encourage, CEncourageEntity::kFetchSize);
    job->addInput(r.intention, CRunnersIntention::kFetchSize);
    // These four take inputs 12 to 15. A pool's size depends on how it was made, so it comes from
    // the pool itself and not from a constant.
    for (CIdPool* pool : {r.positions, r.velocities, r.places, r.inputTimes})
        job->addInput(pool, pool->getTotalSize());
    // Inputs 16 to 21, each set bound on its own.
    for (int32_t s = 0; s < 6; ++s)
        job->addInput(&r.sets[s], CIdSet::kFetchSize);
    job->addInput(r.willGetHit, r.willGetHit->getTotalSize());
    job->addInput(r.bowling, CBowlingEntity::kFetchSize);
    job->addInput(r.batting, int32_t(sizeof(CBattingEntity)));
    job->addInput(r.appeal, CAppealEntity::kFetchSize);
    job->addInput(r.catches, CCatchBallEntity::kFetchSize);
    for (CSidePairBase* pair : r.unread)
        job->addInput(pair, int32_t(pair->recordSize()));
    job->addInput(r.path, CBallKnowledge::kFetchSize);
    job->addInput(r.selection, CFielderSelectionKnowledge::kFetchSize);
    job->addInput(r.masks, r.masks->getTotalSize());
    // The same pool is the last input, number 31, and the only output, so the masks are changed in
    // place.
    job->addOutput(r.masks, r.masks->getTotalSize());
}

// `sides`, `rules` and `unread` point into byte buffers that are members of the same world, so
// they must not be used after it is gone.
struct FlowchartWorld {
    static constexpr uint8_t kMe = 1;
    static constexpr uint8_t kOther = 5;
    static constexpr uint8_t kNoMask = 3;
    static constexpr uint8_t kUnlisted = 9;

    CIdManager ids;
    CTimeKnowledge clock;
    CPlayerFlowchartConfig config;
    CBallConfig ballConfig;
    tvtest::FetchPadded<CBoundaryConfig> ground;
    // Room for a pair whose elements are each the fetch size of a `CIdList`. The base pair does
    // not know its element type, so the constructor places the two lists in it by hand.
    AlignedBytes sideBytes{int32_t(CSidePairBase::recordSize(CIdList::kFetchSize))};
    CSidePairBase* sides;
    CBallInfo info;
    CBallStumpKnowledge crossings;
    AlignedBytes rulesBytes{CRuleDict::kFetchSize};
    CRuleDict* rules;
    CRunnersEntity runners;
    CStumpsEntity stumpsHit;
    CEncourageEntity encourage;
    CRunnersIntention intention;
    CapabilityPool<CPositionInfo> positions;
    CapabilityPool<CVelocityInfo> velocities;
    CapabilityPool<CPlayerFieldingPosition> places;
    CapabilityPool<CTimeKnowledge> inputTimes;
    CIdSet sets[6]; // encourage, celebrate, flinch, disappoint, appeal, reset
    CapabilityPool<CPlayerWillGetHitKnowledge> willGetHit;
    CBowlingEntity bowling;
    CBattingEntity batting;
    CAppealEntity appeal;
    CCatchBallEntity catches;
    AlignedBytes unreadBytes{int32_t(CSidePairBase::recordSize(16))};
    CSidePairBase* unread;
    CBallKnowledge path;
    CFielderSelectionKnowledge selection;
    CapabilityPool<CFlowchartMask> masks;
    // The process's.
    CapabilityPool<CPlayerInterceptionKnowledge> interception;
    CapabilityPool<CPlayerGatherKnowledge> gather;
    CapabilityPool<CPlayerBallCollectDistanceKnowledge> collect;
    CapabilityPool<CPlayerBallWaitKnowledge> waits;
    CapabilityPool<CGamerContext> contexts;
    CIdSet stayInCurrent, preferCurrent, obeyGracePeriod;
    CGamer gamer; // controls nobody until a case gives him to kMe's context

    FlowchartWorld()
    {
        // Ten seconds in microseconds, which leaves room for a case to put times before now.
        clock.time = Time{10000000};
        config.gamerAutoReturnTime = 3.0f;
        config.manualSlideTime = 0.5f;
        // The ball's 5 m/s lies between the low and the fast limit, 2 and 20, so the baseline is
        // at neither extreme.
        config.ballSpeedLow = 2.0f;
        config.ballSpeedFast = 20.0f;
        ballConfig.majorDiameter = 0.072f;
        ground.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 60.0f, 65.0f);
        ground.fenceLine = CEllipse(vec2(0.0f, 0.0f), 70.0f, 75.0f);
        ground.pitchLength = 20.0f;
        ground.closeInfieldDistance = 15.0f;
        ground.stumpRadius = 0.02f;
        ground.stumpWidth = 0.23f;
        ground.stumpHeight = 0.71f;
        ground.bailRadius = 0.01f;
        sides = ::new (sideBytes.data()) CSidePairBase();
        // Set before `element()` is called, because the place of the second list depends on it.
        sides->elementSize = CIdList::kFetchSize;
        auto* home = ::new (sides->element(0)) CIdList();
        auto* away = ::new (sides->element(1)) CIdList();
        // Side 1 becomes 1, 3 and side 2 holds 5. Player 9 is put on neither list.
        home->insertSorted(kMe, ids);
        home->insertSorted(kNoMask, ids);
        away->insertSorted(kOther, ids);
        unread = ::new (unreadBytes.data()) CSidePairBase();
        unread->elementSize = 16;
        rules = ::new (rulesBytes.data()) CRuleDict();
        // The ball is at z = 40 and kMe stands at (0, 50), so at 5 m/s it would need two seconds
        // to cover the 10 metres if it kept its speed.
        info.position = vec2(0.0f, 40.0f);
        info.groundVelocity = vec2(0.0f, 5.0f);
        runners.strikerState = kRunnerState_Leaving;
        // kNoMask is left out here and in the mask loop below, so he has no record in any pool
        // although side 1 lists him.
        for (uint8_t id : {kMe, kOther}) {
            // The x is the id less one: kMe stands at 0, straight in the ball's path, and kOther
            // at 4. The second vector points back along -z, towards the ball.
            positions.add(id, ids)->set(vec2(float(id) - 1.0f, 50.0f), vec2(0.0f, -1.0f));
            velocities.add(id, ids)->velocity = vec2(3.0f, 0.0f);
            places.add(id, ids)->position = FP_Cover;
            inputTimes.add(id, ids);
            willGetHit.add(id, ids);
            interception.add(id, ids);
            gather.add(id, ids);
            collect.add(id, ids);
            waits.add(id, ids);
            contexts.add(id, ids);
        }
        for (uint8_t id : {kMe, kOther, kUnlisted})
            masks.add(id, ids);
        // A recognisable pattern, so that a case can tell whether the mask of a player on no list
        // was written to.
        masks.find(kUnlisted)->bits[1] = 0xabcdu;
    }

    void bindJob(CJob* job)
    {
        bindFlowchartJob(job, {&clock,         &config,      &ballConfig,    &ground,     sides,
                               &info,          &crossings,   rules,          &runners,    &stumpsHit,
                               &encourage,     &intention,   positions.pool, velocities.pool,
                               places.pool,    inputTimes.pool, sets,        willGetHit.pool,
                               &bowling,       &batting,     &appeal,        &catches,    {unread, unread},
                               &path,          &selection,   masks.pool});
    }

    // The job's kernel on this thread, then the process over both sides'
    // players, as a step runs them.
    void populate()
    {
        // The job must be reset before it is bound, since binding sets its type and adds its
        // inputs and outputs.
        CJob job;
        job.reset();
        bindJob(&job);
        job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
        CIdList players;
        // kNoMask is among them on purpose: the process also has to cope with a player who has no
        // records. kUnlisted is not.
        for (uint8_t id : {kMe, kNoMask, kOther})
            players.insertSorted(id, ids);
        // Filled by position: `gather` comes before `interception` here, the reverse of their
        // order in the world.
        const CPopulateFlowchartFlagsProcess::Inputs in{masks.pool,     gather.pool,   interception.pool,
                                                        collect.pool,   waits.pool,    contexts.pool,
                                                        &stayInCurrent, &preferCurrent, &obeyGracePeriod};
        CPopulateFlowchartFlagsProcess::populate(in, players);
    }
};

} // namespace fieldingtest
