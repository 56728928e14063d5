#pragma once
// The reflex tests' small world: a reflex library filled natively, plane
// data built by hand, and straight ball paths whose samples sit at binary
// fractions, so that plane crossings fall exactly half way between two
// samples (and their times on whole microseconds).
#include "engine/core/jobs/paJob.h"
#include "engine/core/math/paQuat.h"
#include "engine/core/text/paPermanentNames.h"
#include "game/fielding/reflex/CReflexBestResult.h"
#include "game/fielding/reflex/CReflexPlaneJobData.h"
#include "game/fielding/reflex/CReflexService.h"
#include "game/fielding/reflex/paReflexJobs.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/players/delivery/CBallEntity.h"
#include "game/sim/ids/CGuid.h"
#include "game/sim/prediction/CPositionInfo.h"
#include "tests/game/fielding/capability_world.h"
#include "tests/game/fielding/fielding_fixture.h"
#include "tests/game/fielding/name_id.h"
#include "tests/game/physics/trajectory_ring.h"
#include "tests/support/fetch_padded.h"

#include <cstdint>
#include <memory>

namespace reflextest {

using fieldingtest::nameId;

constexpr int64_t kSampleMicroseconds = 10000;
constexpr float kStep = 0.125f; // metres per sample: 12.5 m/s
const CGuid kHitDisposal(0x00C0FFEE00000007ull);

// A ball from `from` moving by `step` per 10 ms sample, `samples` samples
// from `start`.
inline Ring straightRing(Time start, const vec3& from, const vec3& step, int32_t samples = 200)
{
    Ring ring(CBallTrajectory::create(256));
    ring->reset(-9.81f);
    for (int32_t k = 0; k < samples; ++k) {
        const vec3 p(from.x + step.x * float(k), from.y + step.y * float(k), from.z + step.z * float(k));
        ring->appendSample(Time{start.microseconds + kSampleMicroseconds * k}, p, quat::identity(), kHitDisposal, 0);
    }
    ring->publishPendingSample();
    return ring;
}

// A plane placed by hand: +z its front, x its left, y up, a wide disc, its
// earliest event 0.3 s after its start.
inline CReflexPlane& addPlane(CReflexPlaneJobData* data, const char* name, const vec3& origin)
{
    bool found = false;
    CReflexPlaneSlot& slot = data->planes.slotAt(data->planes.insert(nameId(name), &found));
    slot.plane = CReflexPlane();
    CReflexPlane& p = slot.plane;
    p.origin = origin;
    p.normal = vec3(0.0f, 0.0f, 1.0f);
    p.left = vec3(1.0f, 0.0f, 0.0f);
    p.up = vec3(0.0f, 1.0f, 0.0f);
    p.radius = 10.0f;
    p.priority = 3;
    p.earliestEventTime = 0.3f;
    return p;
}

// An animation of the library: the joint at `joint`, the animation starting
// at the origin facing +z.
inline void addAnimation(CReflexService* service, const char* plane, const char* name, const vec3& joint,
                         uint8_t eventFrame = 9)
{
    CReflexAnimationJobData* a = service->getReflexAnimation(service->createReflexAnimation());
    a->jointPosition = joint;
    a->originFacing = vec3(0.0f, 0.0f, 1.0f);
    a->animName = nameId(name);
    a->animUName = nameId(plane);
    a->eventFrame = eventFrame;
    a->throwBranchFrame = uint8_t(eventFrame + 4);
    a->turnBranchFrame = uint8_t(eventFrame + 6);
}

// The small library: six planes of five animations each, joints spread on
// a rough wall in front of the fielder (left planes to +x, right to -x).
constexpr int32_t kLibraryPlanes = 6;
constexpr int32_t kLibraryAttempts = 5;
inline const char* libraryPlane(int32_t p)
{
    static const char* const kNames[kLibraryPlanes] = {"DiveLeft", "DiveRight", "DiveForward", "TapOrStopBall",
                                                       "Slide", "Reflex"};
    return kNames[p];
}
inline void fillLibrary(CReflexService* service)
{
    for (int32_t p = 0; p < kLibraryPlanes; ++p) {
        CReflexAnimationPlaneJobData* s = service->createReflexPlane(nameId(libraryPlane(p)));
        s->requiredInputs = uint8_t(1u << p);
        s->discSizeMinRadius = 0.5f;
        s->discSizeRatio = 1.2f;
        s->discSizeBuffer = 0.3f;
        s->priority = p;
        s->disallowIfNotCaughtOnFull = p == 2;
        for (int32_t k = 0; k < kLibraryAttempts; ++k) {
            static const float kX[kLibraryAttempts] = {-0.5f, 0.45f, -0.15f, 0.5f, 0.05f};
            static const float kY[kLibraryAttempts] = {0.4f, 0.55f, 1.1f, 1.45f, 1.9f};
            const float side = p == 0 ? 0.7f : p == 1 ? -0.7f : 0.0f;
            const vec3 joint(side + kX[k], kY[k] + 0.1f * float(p), 0.7f + 0.05f * float((k * 7 + p) % 4));
            char name[32];
            snprintf(name, sizeof(name), "%s%d", libraryPlane(p), int(k));
            addAnimation(service, libraryPlane(p), name, joint, uint8_t(6 + 2 * k));
        }
    }
}

// Fielder id (0 to 10) beside the drive where the ball is 0.15 to 0.65 s
// after the stroke, up to 0.6 m off it and a metre towards it, facing it.
inline CPositionInfo fielderPlacement(const fieldingtest::Drive& drive, uint8_t id)
{
    const double s = 0.15 + 0.05 * double(id);
    const vec3 p = fieldingtest::drivePosition(drive, s);
    const vec3 q = fieldingtest::drivePosition(drive, s - 0.05);
    const vec2 back = normalize2(vec2(q.x - p.x, q.z - p.z));
    const float off = 0.3f * float(id % 5) - 0.6f;
    CPositionInfo placed;
    placed.set(vec2(p.x - back.y * off, p.z + back.x * off) + back * 1.0f, back);
    return placed;
}

// Eleven fielders (ids 0 to 10, the keeper 0) about the drive of
// fielding_fixture.h, facing back along it, every second one of scale 1.1;
// the reflex records of a step in the jobs' orders.
struct ReflexWorld {
    static constexpr int32_t kFielders = 11;

    CIdManager ids;
    CIdList everyone;
    CIdList allowed; // the fielders allowed reflexes: everyone
    fieldingtest::AlignedBytes pairBytes{int32_t(CSidePairBase::recordSize(CIdList::kFetchSize))};
    CSidePairBase* sides;
    fieldingtest::AlignedBytes rulesBytes{CRuleDict::kFetchSize};
    CRuleDict* rules;
    tvtest::FetchPadded<CBoundaryConfig> ground = fieldingtest::makeGround();
    CTimeKnowledge clock;
    CPositionInfo positions[kFielders];
    fieldingtest::AlignedBytes keeperWaits{16};
    fieldingtest::AlignedBytes testPlanes{16};
    Ring trajectory = fieldingtest::makeDriveRing(fieldingtest::kHighResCapacity, fieldingtest::kHighResCapacity);
    CPhysicsState physics;
    CBallInfo ball;
    CBallEntity entity{};
    std::unique_ptr<CReflexQueryResult> queries[kFielders];
    fieldingtest::CapabilityPool<CReflexBestResult> bests;
    std::unique_ptr<CReflexPlaneJobData> planes[2]; // scales 1 and 1.1
    std::unique_ptr<CReflexPlaneNaturalNeighbours> blenders[2];

    // The library fitted and triangulated by the service on `manager`.
    explicit ReflexWorld(CJobManager* manager)
    {
        sides = ::new (pairBytes.data()) CSidePairBase();
        sides->elementSize = CIdList::kFetchSize;
        ::new (sides->element(0)) CIdList();
        ::new (sides->element(1)) CIdList();
        rules = ::new (rulesBytes.data()) CRuleDict();
        rules->set("fieldingSide", CRuleValue::number(1));
        rules->set("keeperId", CRuleValue::number(0));
        static_cast<uint8_t*>(testPlanes.data())[0] = 1;
        ball.disposalType = 4; // hitbat
        ball.newestDisposalType = 4;
        ball.newestDisposalTime.value = fieldingtest::kDriveStart;
        ball.newestDisposalTime.present = 1;
        ball.disposalId = fieldingtest::kDriveDisposal;
        entity.record(fieldingtest::kDriveDisposal, fieldingtest::kDriveStart, 5, nullptr);
        const fieldingtest::Drive drive = fieldingtest::makeDrive();
        for (uint8_t id = 0; id < kFielders; ++id) {
            everyone.insertSorted(id, ids);
            allowed.insertSorted(id, ids);
            reinterpret_cast<CIdList*>(sides->element(0))->insertSorted(id, ids);
            positions[id] = fielderPlacement(drive, id);
            queries[id] = std::make_unique<CReflexQueryResult>();
            bests.add(id, ids);
        }
        CReflexService service(manager);
        fillLibrary(&service);
        const float scales[2] = {1.0f, 1.1f};
        service.createPlaneData(scales, 2, 20261215);
        for (int32_t k = 0; k < 2; ++k) {
            planes[k] = std::make_unique<CReflexPlaneJobData>(*service.getReflexPlane(scales[k]));
            blenders[k] = std::make_unique<CReflexPlaneNaturalNeighbours>(*service.getReflexPlaneDelaunay(scales[k]));
        }
    }
    // The clock s seconds after the stroke.
    void step(double s) { clock.time = fieldingtest::driveTime(s); }

    void bindKnowledge(CJob* job, int32_t index)
    {
        const uint8_t id = everyone.at(index);
        job->setTypeWithParam(paJobType::find(kReflexKnowledgeJobName), index);
        job->addInput(&ground, paFetchSizeOf<CBoundaryConfig>());
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(&allowed, CIdList::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize); // not read
        job->addInput(&clock, CTimeKnowledge::kFetchSize); // not read
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&positions[id], int32_t(sizeof(CPositionInfo)));
        job->addInput(keeperWaits.data(), 16);
        job->addInput(testPlanes.data(), 16);
        job->addInput(trajectory.get(), trajectory->getFetchSize());
        job->addInput(&physics, CPhysicsState::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(&entity, int32_t(sizeof(CBallEntity)));
        job->addInput(planes[id % 2].get(), CReflexPlaneJobData::kFetchSize);
        job->addOutput(queries[id].get(), CReflexQueryResult::kFetchSize);
    }
    void bindSelection(CJob* job, int32_t index)
    {
        const uint8_t id = everyone.at(index);
        job->setTypeWithParam(paJobType::find(kReflexSelectionJobName), index);
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(&allowed, CIdList::kFetchSize);
        job->addInput(queries[id].get(), CReflexQueryResult::kFetchSize);
        job->addInput(planes[id % 2].get(), CReflexPlaneJobData::kFetchSize);
        job->addInput(blenders[id % 2].get(), CReflexPlaneNaturalNeighbours::kFetchSize);
        job->addInput(&clock, CTimeKnowledge::kFetchSize);
        job->addInput(sides, int32_t(sides->recordSize()));
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addOutput(queries[id].get(), CReflexQueryResult::kFetchSize);
        job->addOutput(bests.find(id), CReflexBestResult::kFetchSize);
    }
    void bindSort(CJob* job)
    {
        job->setType(paJobType::find(kReflexSortJobName));
        job->addInput(&everyone, CIdList::kFetchSize);
        job->addInput(rules, CRuleDict::kFetchSize);
        job->addInput(&ball, CBallInfo::kFetchSize);
        job->addInput(bests.pool, bests.size());
        job->addOutput(bests.pool, bests.size());
    }
};

} // namespace reflextest
