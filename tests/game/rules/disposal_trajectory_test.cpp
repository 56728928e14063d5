// Flying a disposal again from a history entry: a delivery regenerated on the
// pitch stored with it matches the prediction made at the time bit for bit;
// ignoring the environment flies it on the pristine pitch with no ball
// friction; the batting form always flies on the pristine pitch.
#include "engine/core/ids/CIdManager.h"
#include "engine/luabind/paLuaBridgeState.h"
#include "engine/luabind/paLuaClassInfo.h"
#include "engine/physics/paCollisionShape.h"
#include "game/physics/ball/CBallObject.h"
#include "game/physics/ball/CBallPrediction.h"
#include "game/physics/flight/CBallTrajectory.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/rules/history/detail/CBallDisposalHistoryEntry.h"
#include "game/rules/history/detail/CBowlingDisposalHistory.h"
#include "game/rules/pitch/CPhysicsEnvironmentState.h"
#include "tests/game/physics/physics_lua_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float kR = 0.036f;
constexpr int64_t kT0 = 1000000;
constexpr int64_t kHorizon = kT0 + 1200000;

struct RingDeleter {
    void operator()(CBallTrajectory* r) const { CBallTrajectory::destroy(r); }
};
using Ring = std::unique_ptr<CBallTrajectory, RingDeleter>;

std::vector<CBallTrajectorySample> samplesOf(const CBallTrajectory& ring)
{
    std::vector<CBallTrajectorySample> out;
    for (int32_t i = ring.tailIndex(); i < ring.headIndex(); ++i) {
        CBallTrajectorySample s;
        EXPECT_TRUE(ring.readSample(i, &s));
        out.push_back(s);
    }
    return out;
}

// Equal to the bit: times, position bits, packed orientation and flags.
bool sameSamples(const std::vector<CBallTrajectorySample>& a, const std::vector<CBallTrajectorySample>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].time.microseconds != b[i].time.microseconds || a[i].orientation != b[i].orientation ||
            a[i].flags != b[i].flags || std::memcmp(&a[i].position, &b[i].position, sizeof(vec3)) != 0)
            return false;
    }
    return true;
}

class DisposalTrajectory : public ::testing::Test {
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
        CPhysicsSceneParams p;
        p.airMassDensity = 1.2f;
        p.ballDragCoefficient = 0.45f;
        p.pitchWidth = 3.0f;
        p.pitchLength = 20.0f;
        // A worn pitch grips and bounces differently from a fresh one.
        p.pitchFrictionPristine = 0.3f;
        p.pitchFrictionDegraded = 0.9f;
        p.pitchRestitutionPristine = 0.8f;
        p.pitchRestitutionDegraded = 0.4f;
        p.pitchMaxDegradation = 1.0f;
        p.groundFriction = 0.3f;
        p.groundRestitution = 0.8f;
        p.minimumStumpDislodgementImpactSpeed = 5.0f;
        p.maximumStumpDislodgementImpactAngle = 30.0f;
        scene->setParams(p);
        scene->createBallPhysicsObject(2.0f * kR, 0.16f, 0.5f, 0.5f);
        scene->writeToPhysicsState(&ball.physicsState());

        CPhysicsState& s = delivery;
        scene->writeToPhysicsState(&s);
        s.time = Time{kT0};
        s.timeScale = s.targetTimeScale = 1.0f;
        s.ball().position = vec3(0.0f, 2.0f, -8.0f);
        s.ball().linearVelocity = vec3(0.3f, -1.0f, 18.0f);
        s.ball().angularVelocity = vec3(0.0f, 0.0f, 40.0f);
        s.ballState.ddy = -9.8f;
        s.ballState.enableDrag = 1;
        s.ballState.friction = 0.5f;
        s.ballState.restitution = 0.8f;
        s.ballState.disposalType = 3;

        worn.resize(vec2(1.5f, 10.0f));
        worn.fill(1.0f);

        entry.ballPhysicsObject.copyFrom(s.ball());
        entry.ballParams.copyFrom(s.ballState);
        entry.time = s.time;
        entry.endTime = Time{kHorizon};
        entry.timeScale = s.timeScale;
        entry.targetTimeScale = s.targetTimeScale;
        entry.targetTimeScaleChangeRate = s.targetTimeScaleChangeRate;
        entry.id = 7;
        entry.pitchDecayState = worn;
    }
    void TearDown() override
    {
        delete scene;
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    // The prediction of a state on an environment, run to its horizon.
    std::vector<CBallTrajectorySample> predicted(const CPhysicsState& s, const paPitchEnvironment* environment)
    {
        Ring ring(CBallTrajectory::create(1024));
        CBallPrediction prediction;
        prediction.submit(scene->physicsProcess(), 240, s, Time{kHorizon}, environment, false, ring.get(), false, 0);
        scene->physicsProcess()->update();
        EXPECT_TRUE(prediction.isDone());
        return samplesOf(*ring);
    }
    template <class E>
    std::vector<CBallTrajectorySample> regenerated(const E& e, bool ignoreEnvironment)
    {
        Ring ring(CBallTrajectory::create(1024));
        CBallPrediction prediction;
        e.generateTrajectory(240, &prediction, ring.get(), scene->physicsProcess(), ball, nullptr, false,
                             ignoreEnvironment, false, 0);
        scene->physicsProcess()->update();
        EXPECT_TRUE(prediction.isDone());
        return samplesOf(*ring);
    }

    CIdManager ids;
    CPhysicsScene* scene = nullptr;
    CPhysicsPoseDictionary positions, orientations;
    CBallObject ball;
    CPhysicsState delivery;
    CPitchDecayState worn;
    CBallDisposalWithDegradationHistoryEntry entry;
};

TEST_F(DisposalTrajectory, ADeliveryFliesAgainOnItsStoredPitchBitForBit)
{
    const CPhysicsEnvironmentState atRelease(nullptr, worn, CPitchCracksState());
    const std::vector<CBallTrajectorySample> original = predicted(delivery, &atRelease);
    ASSERT_GT(original.size(), 100u);
    bool bounced = false;
    for (const CBallTrajectorySample& s : original)
        bounced = bounced || (s.flags & CBallTrajectory::FLAG_HAS_BOUNCED) != 0;
    ASSERT_TRUE(bounced) << "the delivery must pitch for the wear to matter";

    // Through the history, which copies the entry into its ring.
    auto history = std::make_unique<CBowlingDisposalHistory>();
    history->pushHead(entry);
    EXPECT_TRUE(sameSamples(regenerated(*history->findById(7), false), original));

    const CPhysicsEnvironmentState pristine;
    EXPECT_FALSE(sameSamples(predicted(delivery, &pristine), original)) << "the wear makes no difference";
}

TEST_F(DisposalTrajectory, IgnoringTheEnvironmentFliesWithoutFrictionOnAPristinePitch)
{
    CPhysicsState frictionless = delivery;
    frictionless.ballState.friction = 0.0f;
    const CPhysicsEnvironmentState pristine;
    const std::vector<CBallTrajectorySample> expected = predicted(frictionless, &pristine);
    const std::vector<CBallTrajectorySample> ignoring = regenerated(entry, true);
    EXPECT_TRUE(sameSamples(ignoring, expected));
    EXPECT_FALSE(sameSamples(ignoring, regenerated(entry, false)));
    EXPECT_FALSE(sameSamples(ignoring, predicted(delivery, &pristine))) << "the ball's friction was kept";
}

TEST_F(DisposalTrajectory, ABattingEntryFliesOnThePristinePitchWithItsOwnFriction)
{
    const CPhysicsEnvironmentState pristine;
    const CBallDisposalHistoryEntry& batting = entry;
    EXPECT_TRUE(sameSamples(regenerated(batting, true), predicted(delivery, &pristine)));
    EXPECT_TRUE(sameSamples(regenerated(batting, false), predicted(delivery, &pristine)));
}

class DisposalTrajectoryScript : public physicstest::PhysicsLuaTest {
protected:
    void SetUp() override
    {
        PhysicsLuaTest::SetUp();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
        run(R"lua(
            scene = CPhysicsScene(CIdManager())
            createBallPhysicsObject(scene, {majorDiameter = 0.072, minorDiameter = 0.07, mass = 0.16,
                                            friction = 0.6, restitution = 0.5})
            ball = CBallObject()
            entry = CBallDisposalWithDegradationHistoryEntry()
            entry.time = Time.FromSeconds(1)
            entry.endTime = Time.FromSeconds(2)
            entry.timeScale, entry.targetTimeScale = 1, 1
            entry.ballPhysicsObject.position = vec3(0, 2, -8)
            entry.ballPhysicsObject.velocity = vec3(0, 1, 25)
            entry.ballParams.ddy = -9.8
            history = CBowlingDisposalHistory()
            history:pushHead(entry)
        )lua");
    }
    void TearDown() override
    {
        run("scene:dispose() scene = nil collectgarbage() collectgarbage()");
        PhysicsLuaTest::TearDown();
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(DisposalTrajectoryScript, AHeldEntryFliesAgainAndThePredictionKeepsItsRing)
{
    run(R"lua(
        local prediction = CBallPrediction()
        local ring = CBallTrajectory(0, 1024)
        local held = setmetatable({ring}, {__mode = "v"})
        history.head:generateTrajectory(240, prediction, ring, scene.physicsProcess, ball, nil, false, false, false,
                                        CPhysicsTask.PRIORITY_HIGH)
        ring = nil
        collectgarbage()
        collectgarbage()
        assert(held[1], "the ring went while the prediction was busy")
        assert(prediction.isBusy)
        scene.physicsProcess:update()
        assert(prediction.isDone)
        ring = held[1]
        assert(ring:getTailTime() == Time.FromSeconds(1))
        assert(Time.ToSeconds(ring:getHeadTime()) >= 2)
        assert(ring:getPos3At(Time.FromSeconds(1)).z == -8)
    )lua");
}

TEST_F(DisposalTrajectoryScript, BadArgumentsAreLuaErrors)
{
    struct Case {
        const char* call;
        const char* message;
    };
    const Case cases[] = {
        {"entry:generateTrajectory(0, CBallPrediction(), CBallTrajectory(0, 16), scene.physicsProcess, ball)",
         "frame rate"},
        {"entry:generateTrajectory(240, nil, CBallTrajectory(0, 16), scene.physicsProcess, ball)", "CBallPrediction"},
        {"entry:generateTrajectory(240, CBallPrediction(), CBallTrajectory(0, 16), scene.physicsProcess, nil)",
         "CBallObject"},
        {"CBallDisposalHistoryEntry():generateTrajectory(240, CBallPrediction(), CBallTrajectory(0, 16), "
         "scene.physicsProcess, ball, 5)",
         "CPitchCracksShape"},
    };
    for (const Case& c : cases) {
        const std::string message = error(c.call);
        EXPECT_NE(message.find(c.message), std::string::npos) << c.call << ": " << message;
    }
}

} // namespace
