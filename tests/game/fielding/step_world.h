#pragma once
// The fielding side's whole knowledge and decision step over one world:
// the reach and role worlds' records (11 fielders, ids 0 to 10, side 1; the
// two batters 40 and 41) with the ball, return, gather, interception and
// flowchart stages' records beside them, and two umpires (60 and 61). The
// ball is a ground ball driven from the striker's end past fielder 2, who
// is given the primary role by the selection job. The stages follow the
// order of a step, each a list of jobs that run together, with the
// scripts' part between them (copies from one stage's records into the
// next's) as glue. The reflex library is the reflex tests' small one (six
// planes of five animations) fitted for scale 1.
#include "engine/core/ids/CIdSet.h"
#include "engine/core/ids/paIdPoolMerge.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/ball/CInterceptInfo.h"
#include "game/fielding/batting/CPlayerFieldingPosition.h"
#include "game/fielding/behaviour/CGamerContext.h"
#include "game/fielding/behaviour/CUmpireFlowchart.h"
#include "game/fielding/conditions/CPlayerFlowchart.h"
#include "game/fielding/conditions/CPopulateFlowchartFlagsProcess.h"
#include "game/fielding/conditions/paPlayerPopulateFlowchartJob.h"
#include "game/fielding/gather/CGatherService.h"
#include "game/fielding/gather/CGatherUnitJobData.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/gather/paGatherKnowledgeJobs.h"
#include "game/fielding/gather/paGatherSelection.h"
#include "game/fielding/input/CFieldingInputEntity.h"
#include "game/fielding/interception/CPlayerInterceptionKnowledge.h"
#include "game/fielding/interception/CSetCatchName.h"
#include "game/fielding/interception/paInterceptionJobs.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"
#include "game/fielding/reflex/CReflexService.h"
#include "game/fielding/reflex/paReflexJobs.h"
#include "game/fielding/roles/CFieldingEventRecords.h"
#include "game/fielding/reflex/CReflexQueryResult.h"
#include "game/physics/flight/CBallConfig.h"
#include "game/physics/scene/CPhysicsSceneParams.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/players/delivery/CBattingEntity.h"
#include "game/players/delivery/CBowlingEntity.h"
#include "game/players/delivery/CTrainingEntity.h"
#include "game/players/running/CRunnersEntity.h"
#include "game/players/running/CRunnersIntention.h"
#include "game/players/running/CStumpsEntity.h"
#include "game/rules/umpiring/CAppealEntity.h"
#include "game/sim/actions/CFlowchart.h"
#include "game/sim/objects/CGamerControlState.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/game/fielding/flowchart_world.h"
#include "tests/game/fielding/gather_fixture.h"
#include "tests/game/fielding/reflex_world.h"
#include "tests/game/fielding/returns_jobs_world.h"
#include "tests/game/fielding/roles_world.h"

#include <functional>
#include <memory>
#include <vector>

namespace fieldingtest {

// A record that begins with an umpire's end.
struct StepUmpireEnd {
    int32_t end = 0;
    uint8_t reserved[12] = {};
};

// One stage: jobs that may run together, then what the scripts do before
// the next stage.
struct StepStage {
    std::vector<CJob*> jobs;
    std::function<void()> glue;
};

struct StepWorld : RolesWorld, ReturnsWorld {
    static constexpr int32_t kFielders = 11;
    static constexpr uint8_t kPrimary = 2;
    static constexpr uint8_t kUmpires[2] = {60, 61};

    // The ball: one 1,024-sample ring of the ground ball for every reader.
    Ring ring{CBallTrajectory::create(1024)};
    BallJobRecords ballJobs;
    CBallConfig ballSize;
    // Gathers: the fixture's library for scale 1, the primary's and the
    // backup's records.
    std::unique_ptr<CGatherUnitJobData> units = std::make_unique<CGatherUnitJobData>();
    CapabilityPool<CPlayerGatherKnowledge> gathers;
    CTrainingEntity training;
    CGamerControlState gamerControl;
    CFieldingInputEntity fieldingInputs;
    CTeamRunningKnowledge team{};
    // Reflexes: the library's planes and triangulations for scale 1, the
    // ball's disposals, and the two flag records the knowledge job reads.
    std::unique_ptr<CReflexPlaneJobData> reflexPlanes;
    std::unique_ptr<CReflexPlaneNaturalNeighbours> reflexBlenders;
    CBallEntity ballEntity{};
    AlignedBytes keeperWaits{16};
    AlignedBytes testPlanes{16};
    // Interception: each fielder's reflex results and (empty) intercept records.
    CapabilityPool<CReflexQueryResult> reflexQueries;
    CapabilityPool<CReflexBestResult> reflexBests;
    CapabilityPool<CInterceptInfo> intercepts;
    CapabilityPool<CPlayerInterceptionKnowledge> attempts;
    CIdList fielders;
    CSetCatchName setCatchName;
    // The flowcharts' records.
    CPlayerFlowchartConfig flowchartConfig;
    CRunnersEntity runners;
    CStumpsEntity stumpsHit;
    CEncourageEntity encourage;
    CRunnersIntention intention;
    CapabilityPool<CPlayerFieldingPosition> places;
    CapabilityPool<CTimeKnowledge> inputTimes;
    CIdSet sets[6];
    CBowlingEntity bowling;
    CBattingEntity batting;
    CAppealEntity appeal;
    CCatchBallEntity catches;
    CapabilityPool<CFlowchartMask> playerMasks;
    CIdList umpires;
    CapabilityPool<StepUmpireEnd> umpireEnds;
    CapabilityPool<CFlowchartMask> umpireMasks;
    CapabilityPool<CFlowchartMask> masks; // the merge of both
    CapabilityPool<CGamerContext> contexts;
    CIdSet stayInCurrent, preferCurrent, obeyGracePeriod;
    // The decisions: a player's and an umpire's flowchart, and each one's
    // choice (a permanent name id) by id.
    bool driven;
    Drive drive = makeDrive();
    CFlowchart playerChart{};
    CFlowchart umpireChart{};
    uint32_t choices[128] = {};

    // The ball runs along the ground at `speed` m/s, slowing, aimed `wide`
    // metres to fielder 2's right; or, `driven`, it is the fixture's drive
    // (fielding_fixture.h) with fielders 2 to 5 placed along it as the
    // reflex tests place them.
    explicit StepWorld(float speed = 12.0f, float wide = 0.0f, bool driven = false)
        : ReachWorld(kFielders, 2), driven(driven)
    {
        // Ball, rules and roles; fielder 0 stands off the pitch, out of the
        // ball's way.
        positions.find(0)->position = vec2(-25.0f, -30.0f);
        rules->set("strikerId", CRuleValue::number(40));
        rules->set("nonStrikerId", CRuleValue::number(41));
        ball.disposalId = kDriveDisposal;
        ball.disposalType = paDisposalTypes::kHitBat;
        ball.disposedById = 40;
        ball.hasBounced = 1;
        ballSize.majorDiameter = 0.072f;
        ballJobs.rings.isLowResValid = 0;
        const vec2 target = positions.find(kPrimary)->position;
        const vec2 from(0.0f, kPitchLength * 0.5f);
        const vec2 straight = normalize2(target - from);
        const vec2 dir = normalize2(target + vec2(straight.y, -straight.x) * wide - from);
        ring->reset(0.0f);
        // A full ring, so the path job samples it at high accuracy.
        for (int32_t i = 0; i < 1024; ++i) {
            const float s = 0.01f * float(i) * speed * (1.0f - 0.0004f * float(i));
            ring->appendSample(Time{kDriveStart.microseconds + int64_t(i) * 10000},
                               vec3(from.x + dir.x * s, 0.05f, from.y + dir.y * s), quat::identity(), kDriveDisposal,
                               CBallTrajectory::FLAG_HAS_BOUNCED);
        }
        ring->publishPendingSample();
        if (driven) {
            ring = makeDriveRing(1024, 1024);
            ball.hasBounced = 0;
            for (uint8_t id = 2; id <= 5; ++id)
                *positions.find(id) = reflextest::fielderPlacement(drive, id);
        }
        // The gather library.
        CGatherService service(nullptr);
        gathertest::fillLibrary(&service, gathertest::fixtureAnimations());
        units->scale = 1.0f;
        buildGatherUnitJobData(service.animations().getData(), service.getAnimationCount(), service.units(),
                               units.get());
        // The reflex library, fitted on a job manager of its own.
        {
            paJobType::registerAll();
            const CJobQueueConfig configs[2] = {{1, 0}, {1, 1}};
            CJobManager jobs(configs, 64, 64);
            CReflexService service(&jobs);
            reflextest::fillLibrary(&service);
            const float scale = 1.0f;
            service.createPlaneData(&scale, 1, 20261215);
            reflexPlanes = std::make_unique<CReflexPlaneJobData>(*service.getReflexPlane(scale));
            reflexBlenders = std::make_unique<CReflexPlaneNaturalNeighbours>(*service.getReflexPlaneDelaunay(scale));
        }
        static_cast<uint8_t*>(testPlanes.data())[0] = 1;
        ball.newestDisposalType = paDisposalTypes::kHitBat;
        ball.newestDisposalTime = {kDriveStart, 1};
        ballEntity.record(kDriveDisposal, kDriveStart, 5, nullptr);
        // Per player.
        flowchartConfig.ballSpeedLow = 1.0f;
        flowchartConfig.ballSpeedFast = 20.0f;
        flowchartConfig.manualSlideTime = 0.3f;
        flowchartConfig.gamerAutoReturnTime = 3.0f;
        for (int32_t i = 0; i < everyone.count; ++i) {
            const uint8_t id = everyone.ids[i];
            places.add(id, ids)->position = FieldingPosition(i % int32_t(FieldingPositionCount));
            inputTimes.add(id, ids);
            playerMasks.add(id, ids);
            masks.add(id, ids);
            contexts.add(id, ids);
            if (id < kFielders) {
                fielders.insertSorted(id, ids);
                gathers.add(id, ids);
                reflexQueries.add(id, ids);
                reflexBests.add(id, ids);
                intercepts.add(id, ids);
                attempts.add(id, ids);
            }
        }
        for (int32_t u = 0; u < 2; ++u) {
            umpires.insertSorted(kUmpires[u], ids);
            umpireEnds.add(kUmpires[u], ids)->end = u == 0 ? 1 : -1;
            umpireMasks.add(kUmpires[u], ids);
        }
        buildCharts();
    }

    // The test behaviour table's flowcharts, as scripts build them from
    // fillIndexMap (1-based numbers).
    static uint32_t stepName(const char* text) { return paPermanentNames::idOf(text); }
    void chartRule(CFlowchart& chart, const char* name, std::initializer_list<const char*> conditions,
                   const char* const* names, int32_t count)
    {
        const int32_t p = chart.addPredicate(stepName(name));
        for (const char* c : conditions)
            for (int32_t bit = 0; bit < count; ++bit)
                if (strcmp(names[bit], c) == 0)
                    chart.setCondition(p, bit + 1, true);
    }
    void buildCharts()
    {
        const char* const* player = CPlayerFlowchart::kConditionNames;
        const int32_t n = CPlayerFlowchart::kConditionCount;
        chartRule(playerChart, "Gather", {"isPrimaryFielder", "hasAutoGatherResult"}, player, n);
        chartRule(playerChart, "Chase", {"isPrimaryFielder"}, player, n);
        chartRule(playerChart, "Guard", {"isStumpGuard"}, player, n);
        chartRule(playerChart, "Backup", {"isBackupFielder"}, player, n);
        chartRule(playerChart, "Backup", {"isSupportFielder"}, player, n);
        chartRule(playerChart, "Backup", {"isStumpBackup"}, player, n);
        chartRule(playerChart, "Bat", {"isBatter"}, player, n);
        chartRule(playerChart, "Watch", {}, player, n);
        const char* const* umpire = CUmpireFlowchart::kConditionNames;
        chartRule(umpireChart, "SquareLeg", {"isSquareLegUmpire"}, umpire, CUmpireFlowchart::kConditionCount);
        chartRule(umpireChart, "BowlersEnd", {"isBowlersEndUmpire"}, umpire, CUmpireFlowchart::kConditionCount);
    }

    // Step s: the clock, where the ball has got to, the fielders' drift.
    void step(int32_t s)
    {
        clock.time = Time{kDriveStart.microseconds + int64_t(s) * 16667};
        clock.dt = 1.0f / 60.0f;
        vec3 p;
        ring->pos3At(clock.time, &p);
        ball.position = vec2(p.x, p.z);
        ball.height = p.y;
        vec2 v;
        ring->groundVelocityAt(clock.time, &v);
        ball.groundVelocity = v;
        if (driven) {
            const double t = double(s) / 60.0;
            const int32_t bounces = t > drive.bounceTimes[1] ? 2 : t > drive.bounceTimes[0] ? 1 : 0;
            ball.hasBounced = bounces > 0 ? 1 : 0;
            ballJobs.physics.ballState.bounceCount = bounces;
        }
        for (int32_t i = 0; i < fielders.count; ++i) {
            CPositionInfo* at = positions.find(fielders.ids[i]);
            at->position = vec2(at->position.x + 0.01f * float((s + i) % 5) - 0.02f, at->position.y);
        }
    }

    // --- binders of the stages this world adds -------------------------
    int32_t everyoneIndex(uint8_t id) const
    {
        int32_t at = -1;
        everyone.indexOf(id, &at);
        return at;
    }
    void bindGatherData(CJob* job, uint8_t id)
    {
        job->setType(paJobType::find(kGatherDataJobName));
        job->addParam(everyoneIndex(id));
        job->addParam(reinterpret_cast<paJobWord>(gathers.pool));
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&training, CTrainingEntity::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(ring.get(), ring->getFetchSize());
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&selection, CFielderSelectionKnowledge::kFetchSize);
        job->addIdPoolAliasInput(gathers.pool);
        job->addInput(units.get(), CGatherUnitJobData::kFetchSize);
    }
    void bindGatherInterception(CJob* job, uint8_t id)
    {
        job->setType(paJobType::find(kGatherInterceptionJobName));
        job->addParam(id);
        job->addParam(10000000); // factor 1
        CPlayerGatherKnowledge* k = gathers.find(id);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&mover.config, CMovementConfig::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(ring.get(), ring->getFetchSize());
        job->addInput(positions.find(id), int32_t(sizeof(CPositionInfo)));
        job->addInput(velocities.find(id), paFetchSizeOf<CVelocityInfo>());
        job->addInput(movement.find(id), CMovementAttributes::kFetchSize);
        job->addInput(states.find(id), int32_t(sizeof(CMovementStateContext)));
        job->addInput(k, CPlayerGatherKnowledge::kFetchSize);
        job->addInput(motionBytes.data(), int32_t(mover.motions->getFetchSize()));
        job->addInput(unitBytes.data(), int32_t(mover.units->getFetchSize()));
        job->addInput(units.get(), CGatherUnitJobData::kFetchSize);
        job->addOutput(k, CPlayerGatherKnowledge::kFetchSize);
    }
    void bindGatherSelection(CJob* job, uint8_t id)
    {
        job->setType(paJobType::find(kGatherSelectionJobName));
        job->addParam(id);
        CPlayerGatherKnowledge* k = gathers.find(id);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&gamerControl, CGamerControlState::kFetchSize);
        job->addInput(&fieldingInputs, CFieldingInputEntity::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(ring.get(), ring->getFetchSize());
        job->addInput(&ballJobs.rings, CBallTrajectoryKnowledge::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(positions.find(id), int32_t(sizeof(CPositionInfo)));
        job->addInput(velocities.find(id), paFetchSizeOf<CVelocityInfo>());
        job->addInput(&team, CTeamRunningKnowledge::kFetchSize);
        job->addInput(units.get(), CGatherUnitJobData::kFetchSize);
        job->addInput(k, CPlayerGatherKnowledge::kFetchSize);
        job->addOutput(k, CPlayerGatherKnowledge::kFetchSize);
    }
    void bindReflexKnowledge(CJob* job, int32_t index)
    {
        const uint8_t id = fielders.ids[index];
        job->setTypeWithParam(paJobType::find(kReflexKnowledgeJobName), index);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize); // not read
        job->addInput(&clock, CTimeKnowledge::kFetchSize); // not read
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(positions.find(id), int32_t(sizeof(CPositionInfo)));
        job->addInput(keeperWaits.data(), 16);
        job->addInput(testPlanes.data(), 16);
        job->addInput(ring.get(), ring->getFetchSize());
        job->addInput(&ballJobs.physics, CPhysicsState::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(&ballEntity, int32_t(sizeof(CBallEntity)));
        job->addInput(reflexPlanes.get(), CReflexPlaneJobData::kFetchSize);
        job->addOutput(reflexQueries.find(id), CReflexQueryResult::kFetchSize);
    }
    void bindReflexSelection(CJob* job, int32_t index)
    {
        const uint8_t id = fielders.ids[index];
        job->setTypeWithParam(paJobType::find(kReflexSelectionJobName), index);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(reflexQueries.find(id), CReflexQueryResult::kFetchSize);
        job->addInput(reflexPlanes.get(), CReflexPlaneJobData::kFetchSize);
        job->addInput(reflexBlenders.get(), CReflexPlaneNaturalNeighbours::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addOutput(reflexQueries.find(id), CReflexQueryResult::kFetchSize);
        job->addOutput(reflexBests.find(id), CReflexBestResult::kFetchSize);
    }
    void bindReflexSort(CJob* job)
    {
        job->setType(paJobType::find(kReflexSortJobName));
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(reflexBests.pool, reflexBests.size());
        job->addOutput(reflexBests.pool, reflexBests.size());
    }
    void bindInterceptionKnowledge(CJob* job, int32_t index)
    {
        const uint8_t id = fielders.ids[index];
        job->setType(&g_interceptionKnowledgeJobType);
        job->addParam(index);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(positions.find(id), paFetchSizeOf<CPositionInfo>());
        job->addInput(gathers.find(id), CPlayerGatherKnowledge::kFetchSize);
        job->addInput(reflexQueries.find(id), CReflexQueryResult::kFetchSize);
        job->addInput(reflexBests.find(id), CReflexBestResult::kFetchSize);
        job->addInput(intercepts.find(id), CInterceptInfo::kFetchSize);
        job->addInput(&path, CBallKnowledge::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(&setCatchName, CSetCatchName::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(attempts.find(id), CPlayerInterceptionKnowledge::kFetchSize);
        job->addOutput(attempts.find(id), CPlayerInterceptionKnowledge::kFetchSize);
    }
    void bindArbitration(CJob* job)
    {
        job->setType(&g_interceptionArbitrationJobType);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&fielders, CIdList::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(attempts.pool, attempts.size());
        job->addOutput(attempts.pool, attempts.size());
    }
    void bindPlayerFlowchart(CJob* job)
    {
        bindFlowchartJob(job, {&clock,          &flowchartConfig, &ballSize,         &ground,     sides,
                               &ball,           &stumps,          rules,             &runners,    &stumpsHit,
                               &encourage,      &intention,       positions.pool,    velocities.pool,
                               places.pool,     inputTimes.pool,  sets,              willGetHit.pool,
                               &bowling,        &batting,         &appeal,           &catches,
                               {teamCollects.pair, teamWaits.pair}, &path,          &selection,  playerMasks.pool});
    }
    void bindUmpireFlowchart(CJob* job)
    {
        job->setType(paJobType::find(kUmpirePopulateFlowchartJobName));
        job->addInput(&umpires, CIdList::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(umpireEnds.pool, umpireEnds.size());
        job->addInput(umpireEnds.pool, umpireEnds.size());
        job->addInput(umpireMasks.pool, umpireMasks.size());
        job->addOutput(umpireMasks.pool, umpireMasks.size());
    }

    // --- the scripts' part ----------------------------------------------
    void beforeBall()
    {
        ballJobs.clock = clock;
        ballJobs.ball = ball;
        ballJobs.rules = *rules;
        ballJobs.ground = ground;
        if (!driven)
            ballJobs.physics.ballState.bounceCount = 1;
        ballJobs.stumps = stumps;
    }
    void afterBall()
    {
        path = ballJobs.path;
        stumps = ballJobs.stumps;
    }
    void afterSelection()
    {
        previous = selected;
        selection = selected;
    }
    // The merge, the flags process and each player's and umpire's choice.
    void decide()
    {
        void* data[4] = {&ids, masks.pool, playerMasks.pool, umpireMasks.pool};
        const int32_t sizes[4] = {CIdManager::kFetchSize, masks.size(), playerMasks.size(), umpireMasks.size()};
        void* out[1] = {masks.pool};
        const int32_t outSizes[1] = {masks.size()};
        idPoolMergeKernel(data, sizes, 4, out, outSizes, 1);
        const CPopulateFlowchartFlagsProcess::Inputs in{masks.pool,     gathers.pool,  attempts.pool,
                                                        collects.pool,  waits.pool,    contexts.pool,
                                                        &stayInCurrent, &preferCurrent, &obeyGracePeriod};
        CPopulateFlowchartFlagsProcess::populate(in, everyone);
        for (int32_t i = 0; i < everyone.count; ++i)
            choices[everyone.ids[i]] = playerChart.evaluate(*masks.find(everyone.ids[i]), 0);
        for (int32_t i = 0; i < umpires.count; ++i)
            choices[umpires.ids[i]] = umpireChart.evaluate(*masks.find(umpires.ids[i]), 0);
    }
    std::string choiceOf(uint8_t id) const { return choices[id] ? paPermanentNames::textOf(choices[id]) : "none"; }

    // The step's stages, each job made by `make` and bound once: the records
    // stay where they are, so every step pushes the same jobs. `make` is
    // called stage by stage, in order, so a caller may hand out each stage's
    // jobs from a list of its own.
    std::vector<StepStage> buildStages(const std::function<CJob*()>& make)
    {
        std::vector<StepStage> stages;
        stages.reserve(32); // the stages are referred to while later ones are added
        auto stage = [&](std::function<void()> glue = nullptr) -> StepStage& {
            stages.push_back(StepStage{{}, std::move(glue)});
            return stages.back();
        };
        auto add = [&](StepStage& s, const std::function<void(CJob*)>& bind) {
            CJob* job = make();
            bind(job);
            s.jobs.push_back(job);
        };
        // The ball's path and stump crossings.
        StepStage& ballStage = stage([this] { afterBall(); });
        CJob* pathJob = make();
        CJob* stumpJob = make();
        ballJobs.bind(*ring, *ring, pathJob, stumpJob, true);
        ballStage.jobs = {pathJob, stumpJob};
        // Each fielder's reach, then the waits, then the side's lists.
        StepStage& reach = stage();
        for (int32_t i = 0; i < fielders.count; ++i) {
            add(reach, [&](CJob* j) { bindPath(j, i); });
            add(reach, [&](CJob* j) { bindCollect(j, fielders.ids[i]); });
            add(reach, [&](CJob* j) { bindInterception(j, i); });
        }
        StepStage& waitStage = stage();
        for (int32_t i = 0; i < fielders.count; ++i)
            add(waitStage, [&](CJob* j) { bindWait(j, i); });
        StepStage& lists = stage();
        add(lists, [&](CJob* j) { bindTeamCollects(j); });
        add(lists, [&](CJob* j) { bindTeamWaits(j); });
        // Roles: each fielder's, then the side's three lists in turn, then
        // the selection.
        StepStage& perFielder = stage();
        for (int32_t i = 0; i < fielders.count; ++i) {
            add(perFielder, [&](CJob* j) { bindWillGetHit(j, i); });
            add(perFielder, [&](CJob* j) { bindPlayerBackup(j, i); });
        }
        add(stage(), [&](CJob* j) { bindTeamFielder(j); });
        add(stage(), [&](CJob* j) { bindStumpGuards(j); });
        add(stage(), [&](CJob* j) { bindTeamBackups(j); });
        add(stage([this] { afterSelection(); }), [&](CJob* j) { bindSelection(j); });
        // Returns and the score.
        StepStage& returns = stage();
        add(returns, [&](CJob* j) { bindScore(j, *ring); });
        add(returns, [&](CJob* j) { bindReturn(j); });
        // The gathers, in three steps: bound for every fielder, since the
        // data job works only for the primary and the backup that the
        // selection names this step and empties the others' records.
        StepStage& gatherData = stage();
        for (int32_t i = 0; i < fielders.count; ++i)
            add(gatherData, [&](CJob* j) { bindGatherData(j, fielders.ids[i]); });
        StepStage& gatherReach = stage();
        for (int32_t i = 0; i < fielders.count; ++i)
            add(gatherReach, [&](CJob* j) { bindGatherInterception(j, fielders.ids[i]); });
        StepStage& gatherChoice = stage();
        for (int32_t i = 0; i < fielders.count; ++i)
            add(gatherChoice, [&](CJob* j) { bindGatherSelection(j, fielders.ids[i]); });
        // Each fielder's reflexes, then the side's ranking.
        StepStage& reflexQuery = stage();
        for (int32_t i = 0; i < fielders.count; ++i)
            add(reflexQuery, [&](CJob* j) { bindReflexKnowledge(j, i); });
        StepStage& reflexChoice = stage();
        for (int32_t i = 0; i < fielders.count; ++i)
            add(reflexChoice, [&](CJob* j) { bindReflexSelection(j, i); });
        add(stage(), [&](CJob* j) { bindReflexSort(j); });
        // Interception knowledge per fielder, then the side's arbitration.
        StepStage& knowledge = stage();
        for (int32_t i = 0; i < fielders.count; ++i)
            add(knowledge, [&](CJob* j) { bindInterceptionKnowledge(j, i); });
        add(stage(), [&](CJob* j) { bindArbitration(j); });
        // The flowcharts, then the merge, the flags and the choices.
        StepStage& charts = stage([this] { decide(); });
        add(charts, [&](CJob* j) { bindPlayerFlowchart(j); });
        add(charts, [&](CJob* j) { bindUmpireFlowchart(j); });
        return stages;
    }

    // What the step knows and chose, for comparing runs.
    void appendStep(std::vector<uint8_t>* bytes)
    {
        appendBytes(bytes, &path, CBallKnowledge::kFetchSize);
        appendBytes(bytes, &stumps, CBallStumpKnowledge::kFetchSize);
        for (auto* pool : {paths.pool, collects.pool, interceptions.pool, waits.pool})
            appendBytes(bytes, pool, pool->getTotalSize());
        appendBytes(bytes, teamCollects.pair, teamCollects.size());
        appendBytes(bytes, teamWaits.pair, teamWaits.size());
        appendBytes(bytes, costs.pair, costs.size());
        appendBytes(bytes, willGetHit.pool, willGetHit.size());
        appendBytes(bytes, backups.pool, backups.size());
        appendBytes(bytes, &selected, CFielderSelectionKnowledge::kFetchSize);
        appendBytes(bytes, &score, paFetchSizeOf<CScorePredictionKnowledge>());
        appendBytes(bytes, gathers.pool, gathers.size());
        appendBytes(bytes, reflexQueries.pool, reflexQueries.size());
        appendBytes(bytes, reflexBests.pool, reflexBests.size());
        appendBytes(bytes, attempts.pool, attempts.size());
        appendBytes(bytes, masks.pool, masks.size());
        appendBytes(bytes, choices, int32_t(sizeof choices));
    }
};

// Runs a job's kernel on this thread.
inline void runStepJobInline(CJob* job) { job->entry(job, job->inputs, job->inputCount, job->outputs, job->outputCount); }

} // namespace fieldingtest
