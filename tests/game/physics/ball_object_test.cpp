// The ball object's frame: who holds the ball decides how far the simulation
// runs and whether the ball flies or is carried; a new disposal state ends a
// freeze; resetTo keeps the ball above the ground; the tail of a trajectory
// is trimmed only for a prediction that was seeded.
#include "engine/core/files/paFileSystem.h"
#include "engine/core/files/paWin32FileSystem.h"
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/physics/paCollisionShape.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/ball/CBallPredictionTask.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/ball/paPhysicsEntity.h"
#include "game/physics/flight/paPhysicsStateRecorder.h"
#include "tests/support/temp_dir.h"
#include "tests/game/physics/test_pitch_params.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr float kObjectR = 0.036f;
constexpr int64_t kObjectT0 = 1000000;
const CGuid kDelivery{0x1001};

// A scripted holder: free until the catch, then player 5.
struct Holder {
    int64_t caughtAt = INT64_MAX;
    vec2 wear;

    paBallOwnership ownership() const
    {
        paBallOwnership o;
        o.entity = this;
        o.ownerIdAt = [](const void* e, Time t) {
            return t.microseconds >= static_cast<const Holder*>(e)->caughtAt ? uint8_t(5) : CBallObject::kNoOwner;
        };
        o.ownerIdChangeTimeAt = [](const void* e, Time t) {
            const int64_t at = static_cast<const Holder*>(e)->caughtAt;
            return Time{t.microseconds >= at ? at : 0};
        };
        o.degradation = [](const void* e) { return static_cast<const Holder*>(e)->wear; };
        return o;
    }
};

class BallObjectFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Native only: a state an earlier test closed must not be served.
        g_luaBridgeState = nullptr;
        currentLuaState = nullptr;
        collisionShapesInitialise(128);
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        scene = new CPhysicsScene(&ids);
        CPhysicsSceneParams p = tvtest::evenPitchParams();
        scene->setParams(p);
        scene->createBallPhysicsObject(2.0f * kObjectR, 0.16f, 0.5f, 0.5f);
        simulation = std::make_unique<CPhysicsSimulationTask>(120, &scene->params());
        prediction = std::make_unique<CBallPredictionTask>(240);
        lowRes = std::make_unique<CBallPredictionTask>(240);
        for (CPhysicsTask* t : {static_cast<CPhysicsTask*>(simulation.get()), static_cast<CPhysicsTask*>(prediction.get()),
                                static_cast<CPhysicsTask*>(lowRes.get())})
            scene->physicsProcess()->addTask(t);
        CBallObject::Settings s;
        s.simulation = simulation.get();
        s.prediction = prediction.get();
        s.lowResPrediction = lowRes.get();
        s.predictionCapacity = 1024;
        s.lowResPredictionCapacity = 256;
        s.lookAheadPerFrame = 0.1f;
        s.lowResLookAheadPerFrame = 0.2f;
        s.majorDiameter = 2.0f * kObjectR;
        ball.initialise(s);
    }
    void TearDown() override
    {
        for (CPhysicsTask* t : {static_cast<CPhysicsTask*>(simulation.get()), static_cast<CPhysicsTask*>(prediction.get()),
                                static_cast<CPhysicsTask*>(lowRes.get())})
            CPhysicsProcess::removeTask(t);
        simulation.reset();
        prediction.reset();
        lowRes.reset();
        delete scene;
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    // A ball released at kT0 from 2 m, moving down the pitch.
    void release(CGuid id = kDelivery, int64_t at = kObjectT0)
    {
        CPhysicsState s;
        scene->writeToPhysicsState(&s);
        s.time = Time{at};
        s.timeScale = s.targetTimeScale = 1.0f;
        s.ownerId = CBallObject::kNoOwner;
        s.ball().position = vec3(0.0f, 2.0f, -8.0f);
        s.ball().linearVelocity = vec3(0.0f, 0.0f, 20.0f);
        s.ballState.ddy = -9.8f;
        s.ballState.enableDrag = 1;
        s.ballState.friction = 0.5f;
        s.ballState.restitution = 0.8f;
        physics->addPhysicsState(id, s, CGuid());
    }
    void frame(int64_t now, const paBallOwnership* owner)
    {
        ball.kickJobs(*physics, owner, nullptr, Time{now});
        scene->physicsProcess()->update();
        ball.applyJobResults();
        ball.updatePosition(*physics, owner, Time{now});
        ball.advanceTail(Time{now});
    }

    CIdManager ids;
    CPhysicsScene* scene = nullptr;
    CPhysicsPoseDictionary positions, orientations;
    std::unique_ptr<CPhysicsSimulationTask> simulation;
    std::unique_ptr<CBallPredictionTask> prediction, lowRes;
    std::unique_ptr<CPhysicsEntity> physics = std::make_unique<CPhysicsEntity>();
    CBallObject ball;
};

TEST_F(BallObjectFrame, AFreeBallFliesAndBothPredictionsReachAhead)
{
    release();
    frame(kObjectT0 + 50000, nullptr);
    EXPECT_EQ(ball.simulationPhysicsStateId(), kDelivery);
    EXPECT_EQ(ball.predictionStateId(), kDelivery);
    EXPECT_EQ(simulation->targetTime().microseconds, kObjectT0 + 50000);
    EXPECT_EQ(prediction->targetHorizon().microseconds, kObjectT0 + 150000);
    EXPECT_EQ(lowRes->targetHorizon().microseconds, kObjectT0 + 250000);
    EXPECT_GT(ball.position().z, -8.0f + 0.5f) << "the ball moved with the simulation";
    EXPECT_GT(ball.velocity().z, 15.0f);
    // The next frame reaches a look-ahead beyond what the last one reached.
    const int64_t head = ball.trajectory()->headTime().microseconds;
    ball.kickJobs(*physics, nullptr, nullptr, Time{kObjectT0 + 60000});
    EXPECT_EQ(prediction->targetHorizon().microseconds, head + 100000);
}

TEST_F(BallObjectFrame, ACatchAdvancesTheSimulationOnlyToTheCatch)
{
    Holder holder;
    const paBallOwnership owner = holder.ownership();
    release();
    frame(kObjectT0 + 20000, &owner);
    holder.caughtAt = kObjectT0 + 30000;
    ball.kickJobs(*physics, &owner, nullptr, Time{kObjectT0 + 80000});
    EXPECT_EQ(simulation->targetTime().microseconds, kObjectT0 + 30000);
}

TEST_F(BallObjectFrame, ACarriedBallIsDrivenToTheHandAndPredictedThere)
{
    Holder holder;
    holder.caughtAt = 0;
    holder.wear = vec2(0.25f, 0.5f);
    const paBallOwnership owner = holder.ownership();
    release();
    ball.setTransform(vec3(0.0f, 2.0f, -8.0f), quat::identity());
    ball.kickJobs(*physics, &owner, nullptr, Time{kObjectT0});
    EXPECT_EQ(ball.physicsState().ball().position.z, -8.0f);
    // Shown half a metre from the simulated ball: it is steered there.
    ball.setTransform(vec3(0.5f, 2.0f, -8.0f), quat::identity());
    const Time now{kObjectT0 + 100000};
    ball.kickJobs(*physics, &owner, nullptr, now);
    const CPhysicsState& s = ball.physicsState();
    EXPECT_EQ(s.ownerId, 5);
    EXPECT_EQ(s.jointNameHash, 0u);
    EXPECT_NEAR(s.ball().linearVelocity.x, 0.5f / 0.1f, 1e-3f);
    EXPECT_EQ(s.ball().angularVelocity.x, 0.0f);
    for (CBallTrajectory* ring : {ball.trajectory(), ball.lowResTrajectory()}) {
        ASSERT_EQ(ring->sampleCount(), 1);
        EXPECT_EQ(ring->headTime().microseconds, s.time.microseconds);
    }
    EXPECT_EQ(prediction->targetHorizon().microseconds, s.time.microseconds);
    // Far from the hand, the simulated ball is put there at once.
    ball.setTransform(vec3(5.0f, 1.0f, 0.0f), quat::identity());
    ball.kickJobs(*physics, &owner, nullptr, now);
    EXPECT_EQ(ball.physicsState().ball().position.x, 5.0f);
    EXPECT_EQ(ball.physicsState().ball().linearVelocity.x, 0.0f);
    // A held ball stays where it is shown, wearing the active ball's wear.
    EXPECT_EQ(ball.updatePosition(*physics, &owner, now).x, 5.0f);
    EXPECT_EQ(ball.degradation().y, 0.5f);
    EXPECT_EQ(ball.visual().rightWorn(), 0.5f);
}

TEST_F(BallObjectFrame, DebugFlagsReachTheSimulationOnceThereIsAState)
{
    ball.setDebugRenderEnabled(true);
    frame(kObjectT0, nullptr);
    EXPECT_EQ(simulation->debugFlags(), 0u) << "nothing is simulated without a state";
    release();
    struct Case {
        bool world;
        bool ballOnly;
        uint32_t flags;
    };
    const Case cases[] = {{true, false, 1u}, {false, true, 2u}, {true, true, 3u}, {false, false, 0u}};
    int64_t now = kObjectT0;
    for (const Case& c : cases) {
        ball.setDebugRenderEnabled(c.world);
        ball.setDebugRenderBallOnlyEnabled(c.ballOnly);
        frame(now += 10000, nullptr);
        EXPECT_EQ(simulation->debugFlags(), c.flags) << c.world << c.ballOnly;
    }
}

TEST_F(BallObjectFrame, ResetToKeepsTheBallAboveTheGroundAndFreezesIt)
{
    struct Case {
        float height;
        float centre;
        bool onGround;
    };
    const Case cases[] = {{-1.0f, kObjectR, true}, {0.0f, kObjectR, true}, {kObjectR + 0.01f, kObjectR + 0.01f, true}, {1.0f, 1.0f, false}};
    for (const Case& c : cases) {
        ball.resetTo(vec2(1.0f, 2.0f), &c.height);
        EXPECT_EQ(ball.position().y, c.centre) << c.height;
        EXPECT_EQ(ball.position().z, 2.0f);
        EXPECT_EQ(ball.isOnGround(), c.onGround) << c.height;
        EXPECT_TRUE(ball.isFrozen());
    }
    ball.resetTo(vec2(1.0f, 2.0f), nullptr);
    EXPECT_EQ(ball.position().y, kObjectR);
}

TEST_F(BallObjectFrame, ANewDisposalStateClearsTheFreezeButAWipeDoesNot)
{
    release();
    frame(kObjectT0 + 20000, nullptr);
    ball.resetTo(vec2(0.0f, 0.0f), nullptr);
    frame(kObjectT0 + 30000, nullptr);
    EXPECT_TRUE(ball.isFrozen());
    EXPECT_EQ(ball.position().y, kObjectR) << "a frozen ball stays put";

    CPhysicsState wiped;
    scene->writeToPhysicsState(&wiped);
    wiped.time = Time{kObjectT0 + 35000};
    physics->onWipe(CGuid(0x2002), wiped);
    frame(kObjectT0 + 40000, nullptr);
    EXPECT_TRUE(ball.isFrozen()) << "the wipe's state is no disposal";

    release(CGuid(0x3003), kObjectT0 + 45000);
    frame(kObjectT0 + 50000, nullptr);
    EXPECT_FALSE(ball.isFrozen());
    EXPECT_EQ(ball.simulationPhysicsStateId(), CGuid(0x3003));
}

TEST_F(BallObjectFrame, TheTailIsTrimmedOnlyForASeededPrediction)
{
    Holder holder;
    holder.caughtAt = 0;
    const paBallOwnership owner = holder.ownership();
    release();
    // Carried from the start: both rings hold a sample, no prediction was seeded.
    ball.kickJobs(*physics, &owner, nullptr, Time{kObjectT0});
    ASSERT_EQ(ball.trajectory()->sampleCount(), 1);
    ASSERT_EQ(ball.predictionStateId().value, 0u);
    ball.advanceTail(Time{kObjectT0 + 5000000});
    EXPECT_EQ(ball.trajectory()->sampleCount(), 1);
    EXPECT_EQ(ball.lowResTrajectory()->sampleCount(), 1);

    // Seeded and flown: samples older than a second go.
    auto fresh = std::make_unique<CPhysicsEntity>();
    physics.swap(fresh);
    release(CGuid(0x4004));
    for (int64_t t = kObjectT0; t <= kObjectT0 + 1500000; t += 100000)
        frame(t, nullptr);
    EXPECT_GE(ball.trajectory()->tailTime().microseconds, kObjectT0 + 500000);
}

TEST_F(BallObjectFrame, TheLogHeadsEachSeedWithTheObjectsIdAndEndsLinesInCrLf)
{
    tvtest::TempDir dir;
    paFileSystem* files = paWin32FileSystem::create();
    files->setRoot((dir.path() + "/").c_str());
    ball.createPhysicsLog(files, "ball.log");
    release();
    frame(kObjectT0 + 20000, nullptr);
    ball.closePhysicsLog();
    delete files;

    const std::string text = tvtest::readText(dir / "ball.log");
    char header[64];
    std::snprintf(header, sizeof header, "paBallObject: %d   Physics state: ", int(ball.id()));
    const std::string rule(72, '!');
    ASSERT_EQ(text.rfind(rule + "\r\n" + header, 0), 0u) << text.substr(0, 200);
    const size_t end = text.find("\r\n", rule.size() + 2);
    EXPECT_EQ(text.compare(end + 2, rule.size() + 2, rule + "\r\n"), 0);
    EXPECT_GT(text.size(), end + 2 + rule.size() + 2) << "the simulation wrote under the header";
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    EXPECT_EQ(text.find('\n', 0), text.find("\r\n") + 1) << "every line feed follows a carriage return";

    // A log that cannot be opened writes nothing and harms nothing.
    paFileSystem* nowhere = paWin32FileSystem::create();
    nowhere->setRoot((dir.path() + "/missing/folder/").c_str());
    ball.createPhysicsLog(nowhere, "ball.log");
    release(CGuid(0x5005), kObjectT0 + 30000);
    frame(kObjectT0 + 40000, nullptr);
    ball.closePhysicsLog();
    delete nowhere;
}

} // namespace

namespace {

struct CountingRecorder final : paPhysicsStateRecorder {
    void recordPhysicsState(const CPhysicsState&) override {}
};
void freeCountingRecorder(paPhysicsStateRecorder* r) { delete static_cast<CountingRecorder*>(r); }

} // namespace

// The collector finalises a ball object and its simulation task in either
// order; whichever goes first, the other never reaches it.
TEST_F(BallObjectFrame, ATaskThatGoesFirstIsNotReachedByTheBallThatLentItARecorder)
{
    auto task = std::make_unique<CPhysicsSimulationTask>(120, &scene->params());
    scene->physicsProcess()->addTask(task.get());
    auto other = std::make_unique<CBallObject>();
    CBallObject::Settings s;
    s.simulation = task.get();
    s.majorDiameter = 2.0f * kObjectR;
    other->initialise(s);
    other->setReplayRecorder(new CountingRecorder, freeCountingRecorder);
    EXPECT_EQ(task->lender(), other.get());

    CPhysicsProcess::removeTask(task.get());
    task.reset();
    other.reset(); // would write into the freed task
}

TEST_F(BallObjectFrame, ASecondBallLendingToTheTaskKeepsItsRecorderWhenTheFirstGoes)
{
    auto first = std::make_unique<CBallObject>();
    CBallObject::Settings s;
    s.simulation = simulation.get();
    s.majorDiameter = 2.0f * kObjectR;
    first->initialise(s);
    first->setReplayRecorder(new CountingRecorder, freeCountingRecorder);
    EXPECT_EQ(simulation->lender(), first.get());

    ball.setReplayRecorder(new CountingRecorder, freeCountingRecorder);
    EXPECT_EQ(simulation->lender(), &ball) << "the ball that lends last holds the task";
    first.reset();
    EXPECT_EQ(simulation->lender(), &ball) << "the first ball's going leaves the second's recorder";
    ball.setReplayRecorder(nullptr, nullptr);
}
