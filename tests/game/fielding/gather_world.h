/*
 * Sets up one fixed scene in its constructor and binds the three per-step gather jobs to it, so
 * tests can run or check them without the game around them. A test calls step to set the clock,
 * then runs the data, interception and selection jobs in that order, because they pass a fielder's
 * result along in his gather record. The bind functions store raw pointers into the scene, which
 * must therefore outlive the jobs. They add parameters and inputs in a fixed order that the jobs
 * rely on by position.
 */
#pragma once
// The gather jobs' world: the capability world's two sides, a slow ground
// ball rolling from the pitch towards fielder 2 (the primary fielder; 5 the
// backup, not told to support), the fixture's library built for scale 1,
// and one CPlayerGatherKnowledge pool the three per-step jobs fill in turn.
#include "engine/core/math/paQuat.h"
#include "game/fielding/ball/CBallInfo.h"
#include "game/fielding/ball/CBallKnowledge.h"
#include "game/fielding/ball/CBallKnowledgeConfig.h"
#include "game/fielding/gather/CPlayerGatherKnowledge.h"
#include "game/fielding/gather/paGatherKnowledgeJobs.h"
#include "game/fielding/gather/paGatherSelection.h"
#include "game/fielding/input/CFieldingInputEntity.h"
#include "game/fielding/knowledge/CFielderSelectionKnowledge.h"
#include "game/fielding/knowledge/CTimeKnowledge.h"
#include "game/players/delivery/CTrainingEntity.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/sim/objects/CGamerControlState.h"
#include "tests/game/fielding/capability_world.h"
#include "tests/game/fielding/gather_fixture.h"

#include <memory>

namespace gathertest {

// The ring comes from CBallTrajectory::create, so it has to go back through destroy and not
// through a plain delete.
struct GatherRingFree {
    void operator()(CBallTrajectory* r) const { CBallTrajectory::destroy(r); }
};

struct GatherWorld {
    static constexpr uint8_t kPrimary = 2;
    static constexpr uint8_t kBackup = 5;

    fieldingtest::CapabilityWorld world;
    // Room for 1024 samples; the constructor appends 801, so none of them pushes out an older one.
    std::unique_ptr<CBallTrajectory, GatherRingFree> ring{CBallTrajectory::create(1024)};
    std::unique_ptr<CBallKnowledge> ball = std::make_unique<CBallKnowledge>();
    CBallInfo ballInfo;
    CBallTrajectoryKnowledge rings;
    CFielderSelectionKnowledge selection;
    CTrainingEntity training;
    CTimeKnowledge clock;
    CGamerControlState gamer;
    CFieldingInputEntity inputs;
    std::unique_ptr<CGatherUnitJobData> units = std::make_unique<CGatherUnitJobData>();
    fieldingtest::CapabilityPool<CPlayerGatherKnowledge> gathers;

    GatherWorld()
    {
        world.rules->set("fieldingSide", CRuleValue::number(1));
        world.boundary.boundaryLine = CEllipse(vec2(0.0f, 0.0f), 70.0f, 75.0f);
        world.boundary.fenceLine = CEllipse(vec2(0.0f, 0.0f), 75.0f, 80.0f);
        world.boundary.closeInfieldDistance = 8.0f;
        world.boundary.infieldDistance = 27.0f;
        // Towards fielder 2 at (-9, 25), 5 m/s, one sample every 10 ms for 8 s.
        const vec2 target = world.positions.find(kPrimary)->position;
        // The ball starts at the origin, so the fielder's position is also its direction;
        // normalising it makes the distance below a length in metres.
        const vec2 dir = normalize2(target);
        ring->reset(0.0f);
        // Sample i lies 0.05 * i metres along the line at i * 10 ms. The last, i = 800, is 40 m
        // out at 8 s. The fielder stands about 26.6 m from the origin, so the ball passes his
        // starting place after some 5.3 s, well before the samples end.
        for (int32_t i = 0; i <= 800; ++i) {
            const float s = 0.01f * float(i) * 5.0f;
            ring->appendSample(Time{int64_t(i) * 10000}, vec3(dir.x * s, 0.05f, dir.y * s), quat::identity(), CGuid(9),
                               0);
        }
        ring->publishPendingSample();
        rings.isValid = 1;
        ballInfo.hasBounced = 1;
        selection.primaryFielder = kPrimary;
        selection.backupFielder = kBackup;
        // A local service is enough, because it only holds the library while the unit data is
        // built from it. The build is called directly, so neither a job manager nor a sampler is
        // needed.
        CGatherService service(nullptr);
        fillLibrary(&service, fixtureAnimations());
        units->scale = 1.0f;
        buildGatherUnitJobData(service.animations().getData(), service.getAnimationCount(), service.units(),
                               units.get());
        // Everyone gets a record, not just the two fielders used, so the pool matches the list
        // that the data job indexes.
        for (int32_t i = 0; i < world.everyone.count; ++i)
            gathers.add(world.everyone.ids[i], world.ids);
    }

    // Steps are 100 ms apart, so steps 0, 1 and 2 are at 0, 0.1 and 0.2 s. Only the clock moves;
    // players and ball samples stay as the constructor left them.
    void step(int32_t s) { clock.time = Time{int64_t(s) * 100000}; }

    // Takes the position in world.everyone, unlike the other two binders, which take an id. The
    // job is given the whole gather pool, as a parameter and as an alias input, and no output is
    // bound: it finds the fielder's record in the pool and fills it there.
    void bindData(CJob* job, int32_t index)
    {
        job->addParam(index);
        job->addParam(reinterpret_cast<paJobWord>(gathers.pool));
        job->addInput(world.rules, CRuleDict::kFetchSize);
        job->addInput(&training, CTrainingEntity::kFetchSize);
        job->addInput(&world.everyone, CIdList::kFetchSize);
        job->addInput(world.sides, int32_t(world.sides->recordSize()));
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(ring.get(), ring->getFetchSize());
        job->addInput(ball.get(), CBallKnowledge::kFetchSize);
        job->addInput(&selection, CFielderSelectionKnowledge::kFetchSize);
        job->addIdPoolAliasInput(gathers.pool);
        job->addInput(units.get(), CGatherUnitJobData::kFetchSize);
    }
    // The fielder's gather record is bound as input and output alike, since the job adds its
    // results to what the data job stored there. The other per-player inputs are looked up by the
    // same id, so the id must be present in each of those pools.
    void bindInterception(CJob* job, uint8_t id)
    {
        job->addParam(id);
        job->addParam(10000000); // factor 1
        CPlayerGatherKnowledge* k = gathers.find(id);
        job->addInput(&world.boundary, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&world.mover.config, CMovementConfig::kFetchSize);
        job->addInput(world.rules, CRuleDict::kFetchSize);
        job->addInput(&world.everyone, CIdList::kFetchSize);
        job->addInput(world.sides, int32_t(world.sides->recordSize()));
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(ring.get(), ring->getFetchSize());
        job->addInput(world.positions.find(id), int32_t(sizeof(CPositionInfo)));
        job->addInput(world.velocities.find(id), paFetchSizeOf<CVelocityInfo>());
        job->addInput(world.movement.find(id), CMovementAttributes::kFetchSize);
        job->addInput(world.states.find(id), int32_t(sizeof(CMovementStateContext)));
        job->addInput(k, CPlayerGatherKnowledge::kFetchSize);
        // Motions and units are passed as flat byte copies kept by the world, with the sizes
        // reported by the objects they were made from.
        job->addInput(world.motionBytes.data(), int32_t(world.mover.motions->getFetchSize()));
        job->addInput(world.unitBytes.data(), int32_t(world.mover.units->getFetchSize()));
        job->addInput(units.get(), CGatherUnitJobData::kFetchSize);
        job->addOutput(k, CPlayerGatherKnowledge::kFetchSize);
    }
    // Last of the three: it reads the interception results from the gather record and writes the
    // choice back into the same record. It takes no movement data, but adds what the priorities
    // depend on: the gamer's control state, his inputs and the ball's state.
    void bindSelection(CJob* job, uint8_t id)
    {
        job->addParam(id);
        CPlayerGatherKnowledge* k = gathers.find(id);
        job->addInput(&world.boundary, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&gamer, CGamerControlState::kFetchSize);
        job->addInput(&inputs, CFieldingInputEntity::kFetchSize);
        job->addInput(&world.everyone, CIdList::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&ballInfo, CBallInfo::kFetchSize);
        job->addInput(ring.get(), ring->getFetchSize());
        job->addInput(&rings, CBallTrajectoryKnowledge::kFetchSize);
        job->addInput(world.rules, CRuleDict::kFetchSize);
        job->addInput(world.positions.find(id), int32_t(sizeof(CPositionInfo)));
        job->addInput(world.velocities.find(id), paFetchSizeOf<CVelocityInfo>());
        job->addInput(&world.team, CTeamRunningKnowledge::kFetchSize);
        job->addInput(units.get(), CGatherUnitJobData::kFetchSize);
        job->addInput(k, CPlayerGatherKnowledge::kFetchSize);
        job->addOutput(k, CPlayerGatherKnowledge::kFetchSize);
    }
};

} // namespace gathertest
