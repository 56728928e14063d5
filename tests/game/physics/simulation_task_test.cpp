// The physics simulation task: its fixed steps with a published, never
// committed partial step, its log, the drag it applies, and the collision
// events and stump behaviour of its contact listener.
#include "engine/core/ids/CIdManager.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "engine/physics/paTextSink.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsObject.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/ball/CPhysicsSimulationTask.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/flight/paPhysicsStateRecorder.h"
#include "game/physics/flight/paPitchEnvironment.h"
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/game/physics/test_pitch_params.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr float kTaskR = 0.036f;
constexpr int64_t kTaskT0 = 1000000;

struct TaskLines final : paTextSink {
    std::vector<std::string> lines;
    void writeLine(const char* text) override { lines.emplace_back(text); }
    int count(const std::string& prefix) const
    {
        int n = 0;
        for (const std::string& l : lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

struct Recorder final : paPhysicsStateRecorder {
    std::vector<int64_t> times;
    void recordPhysicsState(const CPhysicsState& s) override { times.push_back(s.time.microseconds); }
};

class SimulationTask : public ::testing::Test {
protected:
    void SetUp() override
    {
        collisionShapesInitialise(128);
        // The wickets' rest poses must not fill the dictionaries other tests read.
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        scene = new CPhysicsScene(&ids);
        CPhysicsSceneParams p = tvtest::evenPitchParams();
        p.minimumStumpDislodgementImpactSpeed = 5.0f;
        p.maximumStumpDislodgementImpactAngle = 30.0f;
        scene->setParams(p);
        scene->createBallPhysicsObject(2.0f * kTaskR, 0.16f, 0.5f, 0.5f);
        task = new CPhysicsSimulationTask(120, &scene->params());
        scene->physicsProcess()->addTask(task);
    }
    void TearDown() override
    {
        delete task;
        for (paCollisionShape* s : extra)
            shapeDecRef(s);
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
    // A seed: the scene as it stands, with the ball put where asked.
    CPhysicsState seed(const vec3& position, const vec3& velocity, float ddy = -9.8f)
    {
        CPhysicsState s;
        scene->writeToPhysicsState(&s);
        s.time = Time{kTaskT0};
        s.ball().position = position;
        s.ball().linearVelocity = velocity;
        s.ballState.ddy = ddy;
        s.ballState.enableDrag = 1;
        s.ballState.friction = 0.5f;
        s.ballState.restitution = 0.8f;
        s.ballState.disposalType = 3;
        return s;
    }
    void runTo(int64_t target)
    {
        task->advanceToTime(Time{target});
        scene->physicsProcess()->update();
    }
    int groundEvents()
    {
        int n = 0;
        for (int32_t i = 0; i < task->listener().eventCount(); ++i)
            n += task->listener().event(i).colliderType == CPhysicsEnum_Ground;
        return n;
    }

    CIdManager ids;
    CPhysicsScene* scene = nullptr;
    CPhysicsSimulationTask* task = nullptr;
    std::vector<paCollisionShape*> extra;
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(SimulationTask, FullStepsAreCommittedAndTheLastPartialOneOnlyPublished)
{
    TaskLines log;
    task->setLogSink(&log);
    EXPECT_EQ(task->stepLength(), 8333);
    task->initPhysicsState(seed(vec3(0.0f, 2.0f, 0.0f), vec3(0.0f, 0.0f, 30.0f), 0.0f), nullptr);
    runTo(kTaskT0 + 20000);
    EXPECT_EQ(log.count("Stepped to "), 2);
    EXPECT_EQ(log.count("Stepped to 1008333"), 1);
    EXPECT_EQ(log.count("Stepped to 1016666"), 1);
    EXPECT_EQ(task->committedState().time.microseconds, kTaskT0 + 16666);
    EXPECT_EQ(task->physicsState().time.microseconds, kTaskT0 + 20000) << "the partial step of 3334 is published";
    EXPECT_NEAR(task->physicsState().ball().position.z, 0.6f, 0.01f);
    EXPECT_EQ(log.count("First step starting at 1000000"), 1);
    EXPECT_EQ(log.count(std::string(84, '-')), 1);

    runTo(kTaskT0 + 20000); // the target the result reached: no step
    EXPECT_EQ(log.count("Stepped to "), 2);
    runTo(kTaskT0 + 30000); // again from the second full step, not the partial one
    EXPECT_EQ(log.count("Stepped to 1024999"), 1);
    EXPECT_EQ(log.count("Stepped to "), 3);
    EXPECT_EQ(task->physicsState().time.microseconds, kTaskT0 + 30000);
    EXPECT_EQ(log.count("First step starting at"), 1);

    // A restart logs its first step again, but only when that step is full.
    task->initPhysicsState(seed(vec3(0.0f, 2.0f, 0.0f), vec3::Zero(), 0.0f), nullptr);
    runTo(kTaskT0 + 1000);
    runTo(kTaskT0 + 20000);
    EXPECT_EQ(log.count("First step starting at"), 1);
    task->initPhysicsState(seed(vec3(0.0f, 2.0f, 0.0f), vec3::Zero(), 0.0f), nullptr);
    runTo(kTaskT0 + 20000);
    EXPECT_EQ(log.count("First step starting at"), 2);
}

TEST_F(SimulationTask, DragMatchesTheClosedForm)
{
    // 140 km/h with no gravity and no wind: v(t) = v0 / (1 + k v0 t), x(t) = ln(1 + k v0 t) / k.
    const float v0 = 140.0f / 3.6f;
    task->initPhysicsState(seed(vec3(0.0f, 2.0f, 0.0f), vec3(0.0f, 0.0f, v0), 0.0f), nullptr);
    double crossing = -1.0, speedThere = 0.0;
    float lastZ = 0.0f, lastV = v0;
    int64_t lastT = kTaskT0;
    for (int64_t t = kTaskT0 + 8333; t <= kTaskT0 + 8333 * 80 && crossing < 0.0; t += 8333) {
        runTo(t);
        const CPhysicsState& s = task->physicsState();
        const float z = s.ball().position.z;
        if (z >= 17.7f) {
            const double f = (17.7 - lastZ) / double(z - lastZ);
            crossing = (double(lastT - kTaskT0) + f * double(t - lastT)) / 1e6;
            speedThere = lastV + f * (s.ball().linearVelocity.z - lastV);
        }
        lastZ = z;
        lastV = s.ball().linearVelocity.z;
        lastT = t;
    }
    const double k = 1.2 * 0.5 * 0.45 * 3.14159265358979 * 0.036 * 0.036 / 0.16;
    const double closedTime = (std::exp(k * 17.7) - 1.0) / (k * v0);
    const double closedSpeed = v0 / (1.0 + k * v0 * closedTime);
    ASSERT_GT(crossing, 0.0);
    EXPECT_NEAR(crossing, closedTime, closedTime * 0.005);
    EXPECT_NEAR(speedThere, closedSpeed, closedSpeed * 0.005);
    EXPECT_NEAR(crossing, 0.4846, 0.0006) << "the step's known lag";
}

TEST_F(SimulationTask, ARollingBallGivesOneGroundEventAndEachNewBounceAnother)
{
    task->initPhysicsState(seed(vec3(0.0f, kTaskR, 0.0f), vec3(0.0f, 0.0f, 3.0f)), nullptr);
    for (int i = 1; i <= 40; ++i)
        runTo(kTaskT0 + i * 8333);
    EXPECT_EQ(groundEvents(), 1);
    EXPECT_EQ(task->physicsState().ballState.bounceCount, 1) << "resting on the pitch counts once";

    task->resetEvents();
    task->initPhysicsState(seed(vec3(0.0f, 0.5f, 0.0f), vec3(0.0f, 0.0f, 1.0f)), nullptr);
    int bounces = 0;
    for (int i = 1; i <= 120 && bounces < 2; ++i) {
        runTo(kTaskT0 + i * 8333);
        bounces = task->physicsState().ballState.bounceCount;
    }
    ASSERT_EQ(bounces, 2);
    EXPECT_EQ(groundEvents(), 2);
    EXPECT_EQ(task->listener().event(0).priorBounceCountForDisposal, 0);
    EXPECT_EQ(task->listener().event(1).priorBounceCountForDisposal, 1);
    EXPECT_LT(task->listener().event(0).collisionTime.microseconds, task->listener().event(1).collisionTime.microseconds);
}

TEST_F(SimulationTask, ABallLyingOnTheGroundIsNotBlownAlong)
{
    scene->paramsRecord().wind = vec3(10.0f, 0.0f, 6.0f);
    task->initPhysicsState(seed(vec3(0.0f, kTaskR, 0.0f), vec3::Zero()), nullptr);
    for (int i = 1; i <= 240; ++i)
        runTo(kTaskT0 + i * 8333);
    const CPhysicsState& s = task->physicsState();
    EXPECT_LT(std::fabs(s.ball().position.x) + std::fabs(s.ball().position.z), 1e-4f)
        << s.ball().position.x << ", " << s.ball().position.z << " after two seconds of wind";
}

TEST_F(SimulationTask, AFastSpinningDeliveryNeverEndsAStepInsideTheGround)
{
    // About 28 m/s onto the pitch with about 70 rad/s of spin each way: the
    // spin must not turn the landing into a separation at the contact.
    const struct {
        const char* name;
        vec3 spin;
    } cases[] = {{"top spin", vec3(70.0f, 0.0f, 0.0f)},
                 {"back spin", vec3(-70.0f, 0.0f, 0.0f)},
                 {"side spin", vec3(0.0f, 0.0f, 70.0f)},
                 {"spin about the vertical", vec3(0.0f, 70.0f, 0.0f)}};
    for (const auto& c : cases) {
        for (int32_t offset = 0; offset < 8; ++offset) {
            SCOPED_TRACE(std::string(c.name) + " at drop " + std::to_string(offset));
            // Landing at eight points of a step.
            CPhysicsState s = seed(vec3(0.0f, kTaskR + 0.3f + 0.006f * float(offset), 0.0f), vec3(0.0f, -6.0f, 27.5f));
            s.ball().angularVelocity = c.spin;
            task->resetEvents();
            task->initPhysicsState(s, nullptr);
            float lowest = 1.0f;
            bool bounced = false;
            for (int i = 1; i <= 30; ++i) {
                runTo(kTaskT0 + i * 8333);
                const CPhysicsObjectState& ball = task->physicsState().ball();
                lowest = std::fmin(lowest, ball.position.y - kTaskR);
                bounced = bounced || ball.linearVelocity.y > 0.0f;
            }
            EXPECT_GT(lowest, -0.001f) << "a step ended inside the ground";
            EXPECT_TRUE(bounced);
        }
    }
}

// The bits of every published ball state along a run, FNV-1a over them.
uint64_t simulationTaskBallBits(const CPhysicsObjectState& ball, uint64_t h)
{
    const vec3 parts[3] = {ball.position, ball.linearVelocity, ball.angularVelocity};
    for (const vec3& v : parts) {
        const float f[3] = {v.x, v.y, v.z};
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(f);
        for (size_t i = 0; i < sizeof f; ++i)
            h = (h ^ bytes[i]) * 0x100000001B3ull;
    }
    return h;
}

TEST_F(SimulationTask, SlowAndSpinlessBouncesKeepTheirBits)
{
    // Pinned before contacts were judged at their own moment: runs whose
    // contacts were never dropped wrongly must not change by a bit.
    wicket(1, 10.0f);
    const struct {
        const char* name;
        vec3 position, velocity, spin;
        uint64_t bits;
    } cases[] = {
        {"a spinless delivery", vec3(0.0f, 1.0f, 0.0f), vec3(0.0f, -6.0f, 27.5f), vec3::Zero(), 0xAF171B57F6E5C180ull},
        {"a spinless delivery toward the stumps", vec3(0.0f, 0.6f, 4.0f), vec3(0.0f, -2.0f, 25.0f), vec3::Zero(), 0x2D378EBA72722C27ull},
        {"a slow spinning bounce", vec3(0.0f, 0.5f, 0.0f), vec3(0.5f, -1.0f, 3.0f), vec3(20.0f, 5.0f, -10.0f), 0xB86DABD47887AC57ull},
        {"a slow spinless drop", vec3(0.0f, 1.5f, 0.0f), vec3(0.0f, 0.0f, 0.5f), vec3::Zero(), 0x039E61E476F291C7ull},
        {"a rolling ball", vec3(0.0f, kTaskR, 0.0f), vec3(0.0f, 0.0f, 3.0f), vec3(3.0f / kTaskR, 0.0f, 0.0f), 0xA7E802FAD7AB73CAull},
    };
    for (const auto& c : cases) {
        CPhysicsState s = seed(c.position, c.velocity);
        s.ball().angularVelocity = c.spin;
        task->resetEvents();
        task->initPhysicsState(s, nullptr);
        uint64_t bits = 0xCBF29CE484222325ull;
        for (int i = 1; i <= 90; ++i) {
            runTo(kTaskT0 + i * 8333);
            bits = simulationTaskBallBits(task->physicsState().ball(), bits);
        }
        EXPECT_EQ(bits, c.bits) << c.name << std::hex << " 0x" << bits;
    }
}

TEST_F(SimulationTask, AContactOfAPartialStepGivesNoEventUntilACommittedStepHasIt)
{
    Recorder recorder;
    task->setReplayRecorder(&recorder);
    // Falling 5 m/s from 2 cm above the ground: the contact comes within 4 ms.
    task->initPhysicsState(seed(vec3(0.0f, kTaskR + 0.02f, 0.0f), vec3(0.0f, -5.0f, 0.0f)), nullptr);
    EXPECT_EQ(recorder.times, std::vector<int64_t>{kTaskT0});
    runTo(kTaskT0 + 6000);
    EXPECT_EQ(task->listener().eventCount(), 0);
    EXPECT_EQ(task->physicsState().ballState.bounceCount, 1) << "the published state has the bounce";
    EXPECT_EQ(task->committedState().ballState.bounceCount, 0);
    runTo(kTaskT0 + 8333);
    ASSERT_EQ(task->listener().eventCount(), 1);
    const CCollisionEvent& e = task->listener().event(0);
    EXPECT_EQ(e.colliderType, CPhysicsEnum_Ground);
    EXPECT_GT(e.collisionTime.microseconds, kTaskT0);
    EXPECT_LT(e.collisionTime.microseconds, kTaskT0 + 6000);
    // The committed step and the event's moment are recorded for the replay.
    EXPECT_EQ(recorder.times, (std::vector<int64_t>{kTaskT0, e.collisionTime.microseconds, kTaskT0 + 8333}));
}

TEST_F(SimulationTask, EventsStopAtSixteenUnreadAndAreTakenOldestFirst)
{
    CSimulationContactListener& l = task->listener();
    CPhysicsState s = seed(vec3(0.0f, 1.0f, 0.0f), vec3(10.0f, 0.0f, 0.0f), 0.0f);
    paToiContact contact{};
    contact.normal = vec3(-1.0f, 0.0f, 0.0f);
    for (int i = 0; i < 20; ++i) {
        paCollisionShape* net = makeSphereShape(0.1f);
        net->m_collisionType = CPhysicsEnum_Net;
        net->m_userData = uint32_t(i);
        extra.push_back(net);
        s.time = Time{kTaskT0 + i * 8333};
        l.resetForStep(&s, Time{s.time.microseconds + 8333}, scene);
        paContactPair pair{};
        pair.bodyA = scene->ballRigidBody();
        pair.shapeA = scene->ballShape();
        pair.shapeB = net;
        pair.contact = &contact;
        int64_t when = s.time.microseconds + 100;
        l.onContact(&pair, &when);
        l.afterStep(&s, true);
    }
    EXPECT_EQ(l.eventCount(), 16);
    CCollisionEvent first;
    ASSERT_TRUE(l.takeEvent(&first));
    EXPECT_EQ(first.colliderId, 0);
    EXPECT_EQ(first.colliderType, CPhysicsEnum_Net);
    EXPECT_EQ(first.collisionTime.microseconds, kTaskT0 + 100);
    EXPECT_EQ(l.eventCount(), 15);
    EXPECT_EQ(l.event(0).colliderId, 1);
}

TEST_F(SimulationTask, ASquareHardHitKnocksTheMiddleStumpOutAndTiesBothBails)
{
    wicket(1, 10.0f);
    CSimulationContactListener& l = task->listener();
    CPhysicsStump* middle = scene->getStump(1, 1);
    paRigidBody* ball = scene->ballRigidBody();
    struct Case {
        const char* name;
        vec3 velocity;
        uint8_t enableDrag;
        bool knocked;
    } cases[] = {
        {"square at 30 m/s", vec3(0.0f, 0.0f, 30.0f), 1, true},
        {"a glance", vec3(28.0f, 0.0f, 4.0f), 1, false},
        {"without drag no stump falls", vec3(0.0f, 0.0f, 30.0f), 0, false},
    };
    for (const Case& c : cases) {
        middle->topTether->enabled = middle->bottomTether->enabled = true;
        middle->topTether->length = 0.0f;
        bodySetLinearVelocity(middle->rigidBody, vec3::Zero());
        CPhysicsState s = seed(vec3(0.0f, 0.3f, 10.0f - 0.018f - kTaskR), c.velocity);
        s.ballState.enableDrag = c.enableDrag;
        bodySetLinearVelocity(ball, c.velocity);
        l.resetForStep(&s, Time{kTaskT0 + 8333}, scene);
        paToiContact contact{};
        contact.pointA = vec3(0.0f, 0.3f, 10.0f - 0.018f);
        contact.pointB = contact.pointA;
        contact.normal = vec3(0.0f, 0.0f, -1.0f); // from the stump toward the ball
        paContactPair pair{};
        pair.bodyA = ball;
        pair.shapeA = scene->ballShape();
        pair.bodyB = middle->rigidBody;
        pair.shapeB = middle->shape;
        pair.contact = &contact;
        int64_t when = kTaskT0 + 100;
        l.onContact(&pair, &when);
        EXPECT_EQ(middle->isDislodged(), c.knocked) << c.name;
        EXPECT_EQ(middle->rigidBody->m_linearVelocity.y, c.knocked ? 2.0f : 0.0f) << c.name;
        EXPECT_EQ(middle->shape->m_collisionMask, c.knocked ? 0xC04u : 0xC00u) << c.name;
        EXPECT_EQ(l.bailPairCount(), 2) << c.name;
        for (int32_t b = 0; b < 2; ++b)
            EXPECT_EQ(scene->getBail(1, b)->shape->m_collisionMask, 0xC04u) << c.name;
        if (!c.knocked) {
            EXPECT_GT(middle->topTether->length, 0.0f) << c.name;
            EXPECT_LE(middle->topTether->length, 0.3f) << c.name;
        }
        l.afterStep(&s, false);
        EXPECT_EQ(l.bailPairCount(), 0);
    }
}

TEST_F(SimulationTask, TheReplayOfAnEventsMomentRaisesNothing)
{
    // The step's contact is with a net; the world re-run to its moment has
    // the ball resting on the ground, which must neither count as support
    // nor become an event.
    CSimulationContactListener& l = task->listener();
    CPhysicsState s = seed(vec3(0.0f, kTaskR, 0.0f), vec3(0.0f, -1.0f, 0.0f));
    paCollisionShape* net = makeSphereShape(0.1f);
    net->m_collisionType = CPhysicsEnum_Net;
    extra.push_back(net);
    l.resetForStep(&s, Time{kTaskT0 + 8333}, scene);
    paToiContact contact{};
    contact.normal = vec3(-1.0f, 0.0f, 0.0f);
    paContactPair pair{};
    pair.bodyA = scene->ballRigidBody();
    pair.shapeA = scene->ballShape();
    pair.shapeB = net;
    pair.contact = &contact;
    int64_t when = kTaskT0 + 8000;
    l.onContact(&pair, &when);
    ASSERT_FALSE(l.isOnGround());
    scene->getWorld()->setContactListener(&l);
    l.afterStep(&s, true);
    EXPECT_FALSE(l.replaying());
    EXPECT_FALSE(l.isOnGround());
    EXPECT_EQ(l.eventCount(), 1);
    EXPECT_EQ(l.activeContactCount(), 1);
}

TEST_F(SimulationTask, AStepKeepsFourCrackImpactsOldestFirst)
{
    CSimulationContactListener& l = task->listener();
    CPhysicsState s = seed(vec3(0.0f, 1.0f, 0.0f), vec3::Zero());
    l.resetForStep(&s, Time{kTaskT0 + 8333}, scene);
    for (int i = 0; i < 6; ++i) {
        paCrackHit hit;
        hit.crackOffset = i;
        l.reportCrackImpact(hit, float(i) * 0.5f);
    }
    EXPECT_EQ(l.crackImpactCount(), 4);
    CPitchCrackImpactEvent e;
    ASSERT_TRUE(l.takeCrackImpact(&e));
    EXPECT_EQ(e.crackOffset, 0);
    ASSERT_TRUE(l.takeCrackImpact(&e));
    EXPECT_EQ(e.crackOffset, 1);
    EXPECT_EQ(e.impactStrength, 0.5f);
    l.resetForStep(&s, Time{kTaskT0 + 16666}, scene);
    EXPECT_EQ(l.crackImpactCount(), 0) << "a step's impacts go with it";
}

TEST_F(SimulationTask, AStandingStumpRocksButNeitherSpinsNorFlies)
{
    wicket(0, -10.0f);
    CSimulationContactListener& l = task->listener();
    CPhysicsState s = seed(vec3(0.0f, 1.0f, 0.0f), vec3::Zero());
    l.resetForStep(&s, Time{kTaskT0 + 8333}, scene);
    CPhysicsStump* stump = scene->getStump(0, 0);
    paRigidBody* body = stump->rigidBody;
    bodySetAngularVelocity(body, vec3(6.0f, 9.0f, 8.0f));
    bodySetLinearVelocity(body, vec3(0.0f, 4.0f, 3.0f));
    l.afterSolve(scene->ballRigidBody(), body, scene->ballShape(), stump->shape, nullptr, nullptr, nullptr);
    EXPECT_EQ(body->m_angularVelocity.y, 0.0f);
    EXPECT_NEAR(length3(body->m_angularVelocity), 5.0f, 1e-5f);
    EXPECT_NEAR(body->m_angularVelocity.x / body->m_angularVelocity.z, 0.75f, 1e-6f);
    EXPECT_NEAR(length3(body->m_linearVelocity), 3.0f, 1e-5f);

    // Once free it flies, its spin about its third axis held to 15 rad/s.
    stump->bottomTether->enabled = stump->topTether->enabled = false;
    const vec3 axis = body->m_bodyToWorldOrientation.rotate(vec3(0.0f, 0.0f, 1.0f));
    bodySetAngularVelocity(body, axis * 40.0f);
    bodySetLinearVelocity(body, vec3(0.0f, 9.0f, 0.0f));
    l.afterSolve(scene->ballRigidBody(), body, scene->ballShape(), stump->shape, nullptr, nullptr, nullptr);
    EXPECT_NEAR(dot3(body->m_angularVelocity, axis), 15.0f, 1e-4f);
    EXPECT_EQ(body->m_linearVelocity, vec3(0.0f, 9.0f, 0.0f));
}

class SimulationTaskScript : public physicstest::PhysicsLuaTest {};

TEST_F(SimulationTaskScript, AFrameRateErrorNamesItsCaller)
{
    const struct {
        const char* code;
        const char* message;
    } cases[] = {
        {"CPhysicsSimulationTask(0, CPhysicsSceneParams())",
         "CPhysicsSimulationTask: the frame rate must be above 0 and at most 1000000 (got 0)"},
        {"CBallPredictionTask(-1)", "CBallPredictionTask: the frame rate must be above 0 and at most 1000000 (got -1)"},
    };
    for (const auto& c : cases) {
        const std::string e = error(c.code);
        EXPECT_NE(e.find(c.message), std::string::npos) << c.code << " gave: " << e;
    }
}

TEST_F(SimulationTaskScript, FrameRatesThatGiveNoStepAreRefused)
{
    for (const char* rate : {"0", "-1", "1000001", "0/0", "1/0"}) {
        const std::string e = error(std::string("CPhysicsSimulationTask(") + rate + ", CPhysicsSceneParams())");
        EXPECT_NE(e.find("frame rate"), std::string::npos) << rate << ": " << e;
    }
    run(R"(
        local task = CPhysicsSimulationTask(1000000, CPhysicsSceneParams())
        assert(task.priority == CPhysicsTask.PRIORITY_IDLE)
        local t = CPhysicsSimulationTask(120, CPhysicsSceneParams())
        local s = CPhysicsState()
        s.time = Time.FromSeconds(2)
        t:initPhysicsState(s)
        assert(t.physicsState.time == Time.FromSeconds(2))
        t:advanceToTime(Time.FromSeconds(3))
        t:resetEvents()
        assert(t:getPhysicsState().time == Time.FromSeconds(2))
        local e = CCollisionEvent()
        assert(e.colliderId == nil and e.subId == 0 and e.colliderType == CPhysicsEnum.Invalid)
    )");
    EXPECT_NE(error("CPhysicsSimulationTask(120, CPhysicsSceneParams()):initPhysicsState(CPhysicsState(), 3)").find("paPitchEnvironment"),
              std::string::npos);
}

} // namespace
