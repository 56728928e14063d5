// Ball predictions: the prediction task's seeding, steps and samples, which
// colliders its masks let deflect the ball, the stump flag, the immovable
// world around the ball, agreement with the simulation task; the prediction
// handle's completion, submit while busy and destruction; and the physics
// entity's history of disposal states.
#include "engine/core/ids/CIdManager.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "game/physics/ball/CBallPrediction.h"
#include "game/physics/ball/CBallPredictionTask.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "tests/game/physics/trajectory_ring.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsObject.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/ball/paPhysicsEntity.h"
#include "tests/game/physics/test_pitch_params.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr float kPredictionR = 0.036f;
constexpr int64_t kPredictionT0 = 1000000;
constexpr int64_t kStep240 = 4166;


class Prediction : public ::testing::Test {
protected:
    void SetUp() override
    {
        collisionShapesInitialise(128);
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        scene = new CPhysicsScene(&ids);
        CPhysicsSceneParams p = tvtest::evenPitchParams();
        p.minimumStumpDislodgementImpactSpeed = 5.0f;
        p.maximumStumpDislodgementImpactAngle = 30.0f;
        scene->setParams(p);
        scene->createBallPhysicsObject(2.0f * kPredictionR, 0.16f, 0.5f, 0.5f);
    }
    void TearDown() override
    {
        ring.reset();
        for (paCollisionShape* s : statics) {
            scene->getWorld()->removeStaticShape(s);
            shapeDecRef(s);
        }
        delete scene;
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    void wicket(int32_t end, float z)
    {
        for (int32_t k = 0; k < 3; ++k)
            scene->createStump(128, end, k, vec2(float(k - 1) * 0.1143f, z), nullptr, 0.711f, 0.2f, 0.018f, 0.3f, 0.5f);
        for (int32_t b = 0; b < 2; ++b)
            scene->createBail(end, b, vec2(float(b) * 0.11f - 0.055f, z), nullptr, 0.721f, 0.008f, 0.11f, 0.02f, 0.3f);
    }
    // A wall across the field at z facing -z, of the given kind.
    void wall(CPhysicsEnum kind, float z)
    {
        paCollisionShape* s = makePlaneShape(vec3(0.0f, 0.0f, -1.0f));
        s->m_collisionType = kind;
        s->m_collisionMask = 0;
        s->m_friction = 0.3f;
        s->m_restitution = 0.5f;
        s->m_shapeToParent[14] = z;
        scene->getWorld()->addStaticShape(s);
        statics.push_back(s);
    }
    CPhysicsState seed(const vec3& position, const vec3& velocity, float ddy = -9.8f)
    {
        CPhysicsState s;
        scene->writeToPhysicsState(&s);
        s.time = Time{kPredictionT0};
        s.ball().position = position;
        s.ball().linearVelocity = velocity;
        s.ballState.ddy = ddy;
        s.ballState.enableDrag = 1;
        s.ballState.friction = 0.5f;
        s.ballState.restitution = 0.8f;
        s.ballState.disposalType = 3; // a bowled ball keeps its pace into the wicket
        return s;
    }
    // Seeds a fresh task at 240 Hz and runs it through the scene's process.
    void predict(CBallPredictionTask& task, const CPhysicsState& s, int64_t horizon, uint32_t mask)
    {
        task.initPhysicsState(s, CGuid(99), ring.get(), nullptr, mask);
        task.setTargetHorizon(Time{horizon});
        scene->physicsProcess()->addTask(&task);
        scene->physicsProcess()->update();
        CPhysicsProcess::removeTask(&task);
    }
    vec3 newest() const
    {
        vec3 p;
        EXPECT_TRUE(ring->sampleAt(ring->headIndex() - 1, &p));
        return p;
    }

    CIdManager ids;
    CPhysicsScene* scene = nullptr;
    std::vector<paCollisionShape*> statics;
    Ring ring{CBallTrajectory::create(1024)};
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(Prediction, AHorizonAtTheSeedTakesNoStepAndOneMicrosecondMoreTakesOne)
{
    CBallPredictionTask task(240);
    EXPECT_EQ(task.stepLength(), kStep240);
    predict(task, seed(vec3(0, 2, 0), vec3(0, 0, 10)), kPredictionT0, CBallPredictionTask::DEFAULT_PREDICTION_MASK);
    EXPECT_EQ(ring->sampleCount(), 0);
    task.setTargetHorizon(Time{kPredictionT0 + 1});
    scene->physicsProcess()->addTask(&task);
    scene->physicsProcess()->update();
    ASSERT_EQ(ring->sampleCount(), 2);
    EXPECT_EQ(ring->timeForIndex(0).microseconds, kPredictionT0);
    EXPECT_EQ(ring->timeForIndex(1).microseconds, kPredictionT0 + kStep240);
    EXPECT_EQ(task.simulatedTime().microseconds, kPredictionT0 + kStep240);
    CGuid id;
    ASSERT_TRUE(ring->disposalIdAt(Time{kPredictionT0}, &id));
    EXPECT_EQ(id.value, 99u);
}

struct MaskRow {
    const char* name;
    CPhysicsEnum kind;
    uint32_t mask;
    bool bounces;
};

class PredictionMasks : public Prediction, public ::testing::WithParamInterface<MaskRow> {};

TEST_P(PredictionMasks, OnlyKindsInTheMaskDeflectTheBall)
{
    const MaskRow row = GetParam();
    // Far from the pitch, so the boundaries are not culled.
    wall(row.kind, 62.0f);
    CBallPredictionTask task(240);
    predict(task, seed(vec3(0, 1, 60), vec3(0, 0, 20), 0.0f), kPredictionT0 + 300000, row.mask);
    const vec3 end = newest();
    if (row.bounces)
        EXPECT_LT(end.z, 62.0f) << row.name;
    else
        EXPECT_GT(end.z, 64.0f) << row.name;
    // Whatever happened, the ring's times keep rising.
    for (int32_t i = ring->tailIndex() + 1; i < ring->headIndex(); ++i)
        EXPECT_LT(ring->timeForIndex(i - 1).microseconds, ring->timeForIndex(i).microseconds);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PredictionMasks,
    ::testing::Values(MaskRow{"cheap rope", CPhysicsEnum_BoundaryRope, CBallPredictionTask::CHEAP_PREDICTION_MASK, false},
                      MaskRow{"cheap screen", CPhysicsEnum_SightScreen, CBallPredictionTask::CHEAP_PREDICTION_MASK, false},
                      MaskRow{"default rope", CPhysicsEnum_BoundaryRope, CBallPredictionTask::DEFAULT_PREDICTION_MASK, true},
                      MaskRow{"default screen", CPhysicsEnum_SightScreen, CBallPredictionTask::DEFAULT_PREDICTION_MASK, true},
                      MaskRow{"default wall", CPhysicsEnum_StadiumWall, CBallPredictionTask::DEFAULT_PREDICTION_MASK, true}),
    [](const ::testing::TestParamInfo<MaskRow>& info) {
        std::string n = info.param.name;
        for (char& c : n)
            if (c == ' ')
                c = '_';
        return n;
    });

TEST_F(Prediction, ATouchedStumpFlagsLaterSamplesAndMovesNothing)
{
    wicket(0, 10.0f);
    CPhysicsState s = seed(vec3(0, 0.3f, 8.0f), vec3(0, 0, 10), 0.0f);
    s.ballState.enableDrag = 0;
    const CPhysicsObjectState stumpBefore = *s.findObjectState(CPhysicsState::kBodyNames[1]);
    CBallPredictionTask task(240);
    predict(task, s, kPredictionT0 + 400000, CBallPredictionTask::DEFAULT_PREDICTION_MASK);
    EXPECT_GT(newest().z, 11.0f) << "deflected by a stump outside the mask";
    int32_t firstFlagged = -1;
    for (int32_t i = ring->tailIndex(); i < ring->headIndex(); ++i) {
        uint32_t f = 0;
        ASSERT_TRUE(ring->flagsAt(ring->timeForIndex(i), &f));
        const bool hit = (f & CBallTrajectory::FLAG_HIT_STUMP_OR_BAIL) != 0;
        if (hit && firstFlagged < 0)
            firstFlagged = i;
        if (firstFlagged >= 0)
            EXPECT_TRUE(hit) << "sample " << i << " lost the flag";
    }
    ASSERT_GT(firstFlagged, 0) << "the stump was never touched";
    vec3 p;
    ASSERT_TRUE(ring->sampleAt(firstFlagged, &p));
    EXPECT_NEAR(p.z, 10.0f - 0.018f - kPredictionR, 0.05f) << "flagged away from the stump";
    // No other body moved: not in the scene, not in the task's state.
    CPhysicsState after;
    scene->writeToPhysicsState(&after);
    for (int32_t k = 1; k < CPhysicsState::kNamedSlots; ++k) {
        const CPhysicsObjectState* a = after.findObjectState(CPhysicsState::kBodyNames[k]);
        const CPhysicsObjectState* b = s.findObjectState(CPhysicsState::kBodyNames[k]);
        const CPhysicsObjectState* t = task.physicsState().findObjectState(CPhysicsState::kBodyNames[k]);
        ASSERT_TRUE(a && b && t);
        EXPECT_EQ(a->position.x, b->position.x) << CPhysicsState::kBodyNames[k];
        EXPECT_EQ(a->position.y, b->position.y) << CPhysicsState::kBodyNames[k];
        EXPECT_EQ(a->position.z, b->position.z) << CPhysicsState::kBodyNames[k];
        EXPECT_EQ(t->position.z, b->position.z) << CPhysicsState::kBodyNames[k];
    }
    EXPECT_EQ(stumpBefore.position.z, after.findObjectState(CPhysicsState::kBodyNames[1])->position.z);

    // With the stumps in the mask the same ball is stopped by them.
    CBallPredictionTask extended(240);
    predict(extended, s, kPredictionT0 + 400000,
            CBallPredictionTask::DEFAULT_PREDICTION_MASK | CBallPredictionTask::EXTENDED_PREDICTION_MASK);
    EXPECT_LT(newest().z, 10.0f);
}

TEST_F(Prediction, ReseedingKeepsTheSamplesBeforeTheSeed)
{
    CBallPredictionTask task(240);
    const CPhysicsState s = seed(vec3(0, 2, 0), vec3(0, 0, 10));
    predict(task, s, kPredictionT0 + 10 * kStep240, CBallPredictionTask::DEFAULT_PREDICTION_MASK);
    ASSERT_EQ(ring->sampleCount(), 11);
    CPhysicsState again = task.physicsState();
    again.time = Time{kPredictionT0 + 4 * kStep240 + 1}; // the sample at 4 steps is 1 µs before it
    task.initPhysicsState(again, CGuid(99), ring.get(), nullptr, CBallPredictionTask::DEFAULT_PREDICTION_MASK);
    EXPECT_EQ(ring->sampleCount(), 4) << "samples from the seed less 1 µs go";
    EXPECT_EQ(ring->timeForIndex(3).microseconds, kPredictionT0 + 3 * kStep240);
    task.setTargetHorizon(Time{again.time.microseconds + 1});
    scene->physicsProcess()->addTask(&task);
    scene->physicsProcess()->update();
    EXPECT_EQ(ring->sampleCount(), 6);
    EXPECT_EQ(ring->timeForIndex(4).microseconds, again.time.microseconds);
}

TEST_F(Prediction, AFullRingStopsTheTask)
{
    ring.reset(CBallTrajectory::create(8));
    CBallPredictionTask task(240);
    predict(task, seed(vec3(0, 2, 0), vec3(0, 0, 10)), kPredictionT0 + 1000000, CBallPredictionTask::CHEAP_PREDICTION_MASK);
    EXPECT_TRUE(ring->isFull());
    EXPECT_EQ(task.simulatedTime().microseconds, kPredictionT0 + 7 * kStep240);
}

// Over the ground alone a prediction is the simulation, step for step.
TEST_F(Prediction, SamplesEqualTheSimulationsCommittedPositions)
{
    const CPhysicsState s = seed(vec3(0, 1.5f, 0), vec3(0.5f, 2.0f, 18.0f));
    constexpr int kSteps = 360;
    CPhysicsSimulationTask sim(240, &scene->params());
    sim.initPhysicsState(s, nullptr);
    scene->physicsProcess()->addTask(&sim);
    std::vector<vec3> committed;
    for (int k = 1; k <= kSteps; ++k) {
        sim.advanceToTime(Time{kPredictionT0 + k * kStep240});
        scene->physicsProcess()->update();
        committed.push_back(sim.committedState().ball().position);
    }
    CPhysicsProcess::removeTask(&sim);
    ASSERT_LT(committed.back().y, 0.2f) << "the ball should have bounced and settled low";

    CBallPrediction::simulateImmediate(scene, 240, s, Time{kPredictionT0 + kSteps * kStep240}, nullptr, false, ring.get(), false);
    int compared = 0;
    for (int32_t i = ring->tailIndex(); i < ring->headIndex(); ++i) {
        const int64_t t = ring->timeForIndex(i).microseconds - kPredictionT0;
        if (t <= 0 || t % kStep240 != 0)
            continue; // the seed, or a contact's own sample
        vec3 p;
        ASSERT_TRUE(ring->sampleAt(i, &p));
        const vec3& q = committed[size_t(t / kStep240 - 1)];
        ASSERT_EQ(p.x, q.x) << "step " << t / kStep240;
        ASSERT_EQ(p.y, q.y) << "step " << t / kStep240;
        ASSERT_EQ(p.z, q.z) << "step " << t / kStep240;
        ++compared;
    }
    // A step sample gives way only to a contact less than 1 ms after it.
    EXPECT_GT(compared, kSteps - 20);
}

// ---- the prediction handle -------------------------------------------------------------------

TEST_F(Prediction, HandleCompletesAtTheHorizonOrAFullRing)
{
    CBallPrediction prediction;
    EXPECT_FALSE(prediction.isDone());
    EXPECT_FALSE(prediction.isBusy());
    CPhysicsProcess* process = scene->physicsProcess();
    const CPhysicsState s = seed(vec3(0, 2, 0), vec3(0, 0, 10));

    // A horizon not after the state's time: done at the first check.
    prediction.submit(process, 240, s, Time{kPredictionT0}, nullptr, true, ring.get(), false, CPhysicsTask::PRIORITY_HIGH);
    EXPECT_EQ(process->first(), prediction.task());
    EXPECT_TRUE(prediction.isDone());
    EXPECT_FALSE(prediction.isBusy());
    EXPECT_EQ(process->first(), nullptr) << "the task stayed in the process";

    prediction.submit(process, 240, s, Time{kPredictionT0 + 20 * kStep240}, nullptr, true, ring.get(), false, 0);
    EXPECT_TRUE(prediction.isBusy());
    EXPECT_FALSE(prediction.isDone());
    process->update();
    EXPECT_FALSE(prediction.isBusy());
    EXPECT_TRUE(prediction.isDone());
    EXPECT_EQ(ring->sampleCount(), 21);

    Ring small(CBallTrajectory::create(4));
    prediction.submit(process, 240, s, Time{kPredictionT0 + 1000000}, nullptr, true, small.get(), false, 0);
    process->update();
    EXPECT_TRUE(prediction.isDone()) << "a full ring ends the prediction";
    EXPECT_TRUE(small->isFull());
}

TEST_F(Prediction, SubmitWhileBusyReplacesTheRunningTask)
{
    CBallPrediction prediction;
    CPhysicsProcess* process = scene->physicsProcess();
    const CPhysicsState s = seed(vec3(0, 2, 0), vec3(0, 0, 10));
    Ring first(CBallTrajectory::create(64));
    prediction.submit(process, 240, s, Time{kPredictionT0 + 1000000}, nullptr, true, first.get(), false, 0);
    process->update();
    const int32_t filled = first->sampleCount();
    prediction.submit(process, 240, s, Time{kPredictionT0 + 1000000}, nullptr, true, ring.get(), false, 0);
    ASSERT_NE(process->first(), nullptr);
    EXPECT_EQ(CPhysicsProcess::next(process->first()), nullptr) << "the earlier task is still stepping";
    process->update();
    EXPECT_EQ(first->sampleCount(), filled) << "the earlier ring is still written";
    EXPECT_GT(ring->sampleCount(), 0);
    {
        CBallPrediction going;
        going.submit(process, 240, s, Time{kPredictionT0 + 1000000}, nullptr, true, first.get(), false, 0);
    }
    ASSERT_NE(process->first(), nullptr);
    EXPECT_EQ(CPhysicsProcess::next(process->first()), nullptr) << "a destroyed handle left its task";
}

TEST_F(Prediction, SimulateImmediateFillsToTheHorizon)
{
    const CPhysicsState s = seed(vec3(0, 2, 0), vec3(0, 0, 10));
    CBallPrediction::simulateImmediate(scene, 120, s, Time{kPredictionT0 + 100000}, nullptr, true, ring.get(), false);
    ASSERT_EQ(ring->sampleCount(), 14);
    // No partial step: the last ends after the horizon.
    EXPECT_EQ(ring->headTime().microseconds, kPredictionT0 + 13 * 8333);
    EXPECT_FALSE(ring->hasPendingSample());
    // Full before the horizon: full when it returns.
    Ring small(CBallTrajectory::create(4));
    CBallPrediction::simulateImmediate(scene, 120, s, Time{kPredictionT0 + 100000}, nullptr, true, small.get(), false);
    EXPECT_TRUE(small->isFull());
}

// ---- the physics entity ---------------------------------------------------------------------

CPhysicsState stateAt(int64_t t)
{
    CPhysicsState s;
    s.time = Time{t};
    s.ball().position = vec3(float(t), 0.0f, 0.0f);
    return s;
}

// Disposal n of machine 1, predicted by participant p (63: confirmed).
CGuid disposal(uint64_t n, uint32_t predictor = 63) { return CGuid::make(1, predictor, 255, n); }

struct EntityRow {
    const char* name;
    std::vector<std::pair<uint64_t, int64_t>> adds; // disposal, time
    std::vector<int64_t> held;                      // the times held afterwards, in slot order
};

class PhysicsEntityHistory : public ::testing::TestWithParam<EntityRow> {};

TEST_P(PhysicsEntityHistory, KeepsTheRightStates)
{
    const EntityRow& row = GetParam();
    auto entity = std::make_unique<CPhysicsEntity>();
    for (const auto& [id, t] : row.adds)
        entity->addPhysicsState(disposal(id), stateAt(t), CGuid(id + 1000));
    std::vector<int64_t> held;
    for (int32_t i = 0; i < CPhysicsEntity::kSlots; ++i)
        if (!entity->stateIds[i].isZero())
            held.push_back(entity->states[i].time.microseconds);
    EXPECT_EQ(held, row.held) << row.name;
}

std::vector<std::pair<uint64_t, int64_t>> increasing(int n)
{
    std::vector<std::pair<uint64_t, int64_t>> adds;
    for (int i = 0; i < n; ++i)
        adds.push_back({uint64_t(i + 1), int64_t(10 * (i + 1))});
    return adds;
}
std::vector<int64_t> timesAfterOverflow()
{
    std::vector<int64_t> held;
    held.push_back(250); // the 25th took the earliest's slot
    for (int i = 1; i < 24; ++i)
        held.push_back(10 * (i + 1));
    return held;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhysicsEntityHistory,
    ::testing::Values(EntityRow{"a new disposal discards the later states", {{1, 10}, {2, 20}, {3, 30}, {4, 15}}, {10, 15}},
                      EntityRow{"a held disposal keeps its earlier state", {{1, 10}, {2, 20}, {1, 30}}, {10, 20}},
                      EntityRow{"the same time replaces it and what follows", {{1, 10}, {2, 20}, {1, 10}}, {10}},
                      EntityRow{"an earlier time replaces it", {{1, 10}, {2, 20}, {1, 5}}, {5}},
                      EntityRow{"a full history loses its earliest", increasing(25), timesAfterOverflow()}));

TEST(PhysicsEntity, PredictedAndConfirmedIdsAreOneDisposal)
{
    auto entity = std::make_unique<CPhysicsEntity>();
    entity->addPhysicsState(disposal(7, 5), stateAt(100), CGuid());
    EXPECT_TRUE(entity->hasDisposal(disposal(7, 63)));
    EXPECT_FALSE(entity->hasDisposal(disposal(8, 5)));
    // The confirmed twin at a later time is the held disposal: ignored.
    entity->addPhysicsState(disposal(7, 63), stateAt(150), CGuid());
    EXPECT_EQ(entity->getPhysicsStateId(Time{1000}).value, disposal(7, 5).value);
}

TEST(PhysicsEntity, TheEarlierHeldDisposalStopsThePassAfterItFreedLaterSlots)
{
    auto entity = std::make_unique<CPhysicsEntity>();
    entity->stateIds[3] = disposal(2); // B at 10
    entity->states[3] = stateAt(10);
    entity->stateIds[5] = disposal(1); // A at 5
    entity->states[5] = stateAt(5);
    entity->addPhysicsState(disposal(1), stateAt(8), CGuid());
    EXPECT_TRUE(entity->stateIds[3].isZero());
    EXPECT_EQ(entity->stateIds[5].value, disposal(1).value);
    EXPECT_EQ(entity->states[5].time.microseconds, 5);
    for (int32_t i = 0; i < CPhysicsEntity::kSlots; ++i)
        if (i != 5)
            EXPECT_TRUE(entity->stateIds[i].isZero()) << i;
}

TEST(PhysicsEntity, GoverningStateAndWipe)
{
    auto entity = std::make_unique<CPhysicsEntity>();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(entity.get());
    for (size_t i = 0; i < sizeof(CPhysicsEntity); ++i)
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    EXPECT_EQ(entity->getPhysicsState(Time{100}), nullptr);
    entity->addPhysicsState(disposal(1), stateAt(10), CGuid());
    entity->addPhysicsState(disposal(2), stateAt(20), CGuid(55));
    EXPECT_EQ(entity->getPhysicsState(Time{9}), nullptr) << "before every state";
    EXPECT_EQ(entity->getPhysicsState(Time{20})->time.microseconds, 20) << "at a state's own time";
    EXPECT_EQ(entity->getPhysicsState(Time{19})->time.microseconds, 10);
    EXPECT_EQ(entity->getPhysicsStateId(Time{25}).value, disposal(2).value);
    EXPECT_EQ(entity->secondaryIds[1].value, 55u);
    entity->onWipe(disposal(9), stateAt(30));
    int32_t used = 0;
    for (int32_t i = 0; i < CPhysicsEntity::kSlots; ++i)
        used += !entity->stateIds[i].isZero();
    EXPECT_EQ(used, 1);
    EXPECT_EQ(entity->wipeId.value, disposal(9).value);
    EXPECT_TRUE(entity->secondaryIds[0].isZero());
    EXPECT_EQ(entity->getPhysicsStateId(Time{30}).value, disposal(9).value);
    EXPECT_EQ(entity->getPhysicsStateId(Time{1000000}).value, disposal(9).value);
    EXPECT_TRUE(entity->getPhysicsStateId(Time{29}).isZero());
}

} // namespace
