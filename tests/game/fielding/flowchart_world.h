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

#include <new>

namespace fieldingtest {

struct FlowchartWorld {
    static constexpr uint8_t kMe = 1;
    static constexpr uint8_t kOther = 5;
    static constexpr uint8_t kNoMask = 3;
    static constexpr uint8_t kUnlisted = 9;

    CIdManager ids;
    CTimeKnowledge clock;
    CPlayerFlowchartConfig config;
    CBallConfig ballConfig;
    CBoundaryConfig ground;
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
        clock.time = Time{10000000};
        config.gamerAutoReturnTime = 3.0f;
        config.manualSlideTime = 0.5f;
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
        sides->elementSize = CIdList::kFetchSize;
        auto* home = ::new (sides->element(0)) CIdList(&ids);
        auto* away = ::new (sides->element(1)) CIdList(&ids);
        home->insertSorted(kMe);
        home->insertSorted(kNoMask);
        away->insertSorted(kOther);
        unread = ::new (unreadBytes.data()) CSidePairBase();
        unread->elementSize = 16;
        rules = ::new (rulesBytes.data()) CRuleDict();
        info.position = vec2(0.0f, 40.0f);
        info.groundVelocity = vec2(0.0f, 5.0f);
        runners.strikerState = kRunnerState_Leaving;
        for (uint8_t id : {kMe, kOther}) {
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
        masks.find(kUnlisted)->bits[1] = 0xabcdu;
    }

    // The job's 32 inputs in order, then its output.
    void bindJob(CJob* job)
    {
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&config, CPlayerFlowchartConfig::kFetchSize);
        job->addInput(&ballConfig, int32_t(sizeof ballConfig));
        job->addInput(&ground, CBoundaryConfig::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(&info, CBallInfo::kFetchSize);
        job->addInput(&crossings, CBallStumpKnowledge::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&runners, CRunnersEntity::kFetchSize);
        job->addInput(&stumpsHit, CStumpsEntity::kFetchSize);
        job->addInput(&encourage, CEncourageEntity::kFetchSize);
        job->addInput(&intention, CRunnersIntention::kFetchSize);
        job->addInput(positions.pool, positions.size());
        job->addInput(velocities.pool, velocities.size());
        job->addInput(places.pool, places.size());
        job->addInput(inputTimes.pool, inputTimes.size());
        for (CIdSet& set : sets)
            job->addInput(&set, CIdSet::kFetchSize);
        job->addInput(willGetHit.pool, willGetHit.size());
        job->addInput(&bowling, CBowlingEntity::kFetchSize);
        job->addInput(&batting, int32_t(sizeof batting));
        job->addInput(&appeal, CAppealEntity::kFetchSize);
        job->addInput(&catches, CCatchBallEntity::kFetchSize);
        job->addInput(unread, int32_t(unread->recordSize()));
        job->addInput(unread, int32_t(unread->recordSize()));
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&selection, CFielderSelectionKnowledge::kFetchSize);
        job->addInput(masks.pool, masks.size());
        job->addOutput(masks.pool, masks.size());
    }

    // The job's kernel on this thread, then the process over both sides'
    // players, as a step runs them.
    void populate()
    {
        CJob job;
        job.reset();
        job.setType(&g_playerPopulateFlowchartJobType);
        bindJob(&job);
        job.entry(&job, job.inputs, job.inputCount, job.outputs, job.outputCount);
        CIdList players(&ids);
        for (uint8_t id : {kMe, kNoMask, kOther})
            players.insertSorted(id);
        const CPopulateFlowchartFlagsProcess::Inputs in{masks.pool,     gather.pool,   interception.pool,
                                                        collect.pool,   waits.pool,    contexts.pool,
                                                        &stayInCurrent, &preferCurrent, &obeyGracePeriod};
        CPopulateFlowchartFlagsProcess::populate(in, players);
    }
};

} // namespace fieldingtest
