// The ball's flight model: forces, the contact response with the ground and
// the other colliders, culling, bounce counting and the time-scale blend.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/math/random/paNoise3.h"
#include "engine/core/math/paQuat.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/flight/paBallFlight.h"
#include "game/physics/flight/paPitchEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kFlightR = 0.036f, kMass = 0.16f;

// A pitch with one uniform wear value and at most one crack answer.
struct FakePitch final : paPitchEnvironment {
    float decay = 0.0f;
    bool cracks = false;
    bool crackFound = false;
    paCrackHit crack;
    bool hasCracks() const override { return cracks; }
    float pitchDecayAt(const vec2&) const override { return decay; }
    bool queryCrack(const vec2&, paCrackHit* hit) const override
    {
        if (crackFound)
            *hit = crack;
        return crackFound;
    }
    paPitchEnvironment* clone() const override { return new FakePitch(*this); }
    void release() override { delete this; }
};

bool finite3(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

class BallFlight : public ::testing::Test {
protected:
    void SetUp() override
    {
        collisionShapesInitialise(64);
        scene = new CPhysicsScene(&ids);
        CPhysicsSceneParams& p = scene->paramsRecord();
        p.airMassDensity = 1.2f;
        p.ballDragCoefficient = 0.45f;
        p.pitchWidth = 3.0f;
        p.pitchLength = 20.0f;
        p.pitchFrictionPristine = 0.3f;
        p.pitchFrictionDegraded = 0.7f;
        p.pitchRestitutionPristine = 0.6f;
        p.pitchRestitutionDegraded = 0.4f;
        p.pitchMaxDegradation = 2.0f;
        scene->createBallPhysicsObject(2.0f * kFlightR, kMass, 0.5f, 0.5f);
        ball = scene->ballRigidBody();
        state.ballState.enableDrag = 1;
        state.ball().position = vec3(0.0f, 1.0f, 0.0f);
        other = makeSphereShape(0.1f);
    }
    void TearDown() override
    {
        shapeDecRef(other);
        delete scene;
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
    }

    void setBall(const vec3& position, const vec3& v, const vec3& w = vec3::Zero())
    {
        bodySetPose(ball, quat::identity(), position);
        bodySetLinearVelocity(ball, v);
        bodySetAngularVelocity(ball, w);
        state.ball().position = position;
        state.ball().linearVelocity = v;
    }
    // A contact of the ball (side A) with a shape below it at the ground point.
    uint32_t touch(paCollisionShape* shape, const vec3& normal = vec3(0.0f, 1.0f, 0.0f))
    {
        contact = {};
        contact.pointA = ball->m_bodyToWorldPosition - normal * kFlightR;
        contact.pointB = contact.pointA;
        contact.normal = normal;
        pair = {};
        pair.bodyA = ball;
        pair.shapeA = scene->ballShape();
        pair.shapeB = shape;
        pair.contact = &contact;
        pair.frictionA = pair.shapeA->m_friction;
        pair.restitutionA = pair.shapeA->m_restitution;
        pair.frictionB = shape->m_friction;
        pair.restitutionB = shape->m_restitution;
        context.scene = scene;
        context.disposalType = state.ballState.disposalType;
        context.environment = &pitch;
        return resolveBallContact(&context, &pair);
    }
    vec3 forces(const vec3& v, const vec3& w = vec3::Zero(), float dt = 1.0f / 120.0f, Time end = Time{1000})
    {
        setBall(vec3(0.0f, 1.0f, 0.0f), v, w);
        applyBallForces(scene, state, end, dt);
        return ball->m_linearVelocity;
    }

    CIdManager ids;
    CPhysicsScene* scene = nullptr;
    paRigidBody* ball = nullptr;
    paCollisionShape* other = nullptr;
    CPhysicsState state;
    FakePitch pitch;
    paToiContact contact{};
    paContactPair pair{};
    paBallContactContext context;
};

TEST_F(BallFlight, DragFollowsTheWindAndFadesItBelowFourMetresASecond)
{
    scene->paramsRecord().wind = vec3(12.0f, 0.0f, 0.0f);
    // At 3 m/s the ball feels a quarter of a 12 m/s wind: exactly its own pace, no drag.
    EXPECT_EQ(forces(vec3(3.0f, 0.0f, 0.0f)), vec3(3.0f, 0.0f, 0.0f));
    // Without the fade a 3 m/s ball in a 12 m/s wind would be pushed along.
    scene->paramsRecord().wind = vec3(0.0f, 0.0f, 0.0f);
    const vec3 slowed = forces(vec3(30.0f, 0.0f, 0.0f));
    const float k = 1.2f * 0.5f * 0.45f * 3.14159265f * kFlightR * kFlightR / kMass;
    EXPECT_NEAR(slowed.x, 30.0f - k * 900.0f / 120.0f, 1e-5f);
    EXPECT_EQ(slowed.y, 0.0f);

    state.ballState.enableDrag = 0;
    scene->paramsRecord().wind = vec3(12.0f, 0.0f, 0.0f);
    EXPECT_EQ(forces(vec3(30.0f, 0.0f, 0.0f)), vec3(30.0f, 0.0f, 0.0f)) << "neither drag nor wind";
}

TEST_F(BallFlight, ABallAtRestFeelsNoWind)
{
    scene->paramsRecord().wind = vec3(12.0f, 0.0f, -5.0f);
    EXPECT_EQ(forces(vec3::Zero()), vec3::Zero());
    EXPECT_EQ(forces(vec3(0.0005f, 0.0f, 0.0f)), vec3(0.0005f, 0.0f, 0.0f)) << "below the drag's least speed";
    // Just above it the fade gives nearly the whole wind, as before.
    const vec3 creeping = forces(vec3(0.002f, 0.0f, 0.0f));
    EXPECT_GT(creeping.x, 0.002f);
    EXPECT_LT(creeping.z, 0.0f);
}

TEST_F(BallFlight, MagnusLiftActsWithoutDragAndDampsItsVerticalPart)
{
    state.ballState.enableDrag = 0;
    state.ballState.magnusScale = 1.0f;
    const float g = 1.2f * 0.5f * 0.45f * 3.14159265f * kFlightR * kFlightR / kMass / 120.0f;
    // Spin about +z on a ball going +x lifts it (w x v points up), by a tenth.
    const vec3 lifted = forces(vec3(30.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, 50.0f));
    EXPECT_NEAR(lifted.y, g * 1500.0f * 0.1f, 1e-6f);
    const vec3 dipped = forces(vec3(30.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, -50.0f));
    EXPECT_NEAR(dipped.y, -g * 1500.0f * 0.15f, 1e-6f);
    // Sidespin about y bends the path sideways at full strength.
    const vec3 bent = forces(vec3(30.0f, 0.0f, 0.0f), vec3(0.0f, 50.0f, 0.0f));
    EXPECT_NEAR(bent.z, -g * 1500.0f, 1e-6f);
}

TEST_F(BallFlight, SwingGrowsFromItsStartSpeedToItsEndSpeed)
{
    state.ballState.enableDrag = 0;
    state.ballState.swingDirection = 1.0f;
    state.ballState.swingStartTime = Time{500};
    CPhysicsSceneParams& p = scene->paramsRecord();
    p.swingAmount = 2.4f;
    struct Case {
        const char* name;
        float start, end, speed;
        Time stepEnd;
        float expectedFraction;
    } cases[] = {
        {"above the end speed: full", 20.0f, 30.0f, 35.0f, Time{1000}, 1.0f},
        {"halfway", 20.0f, 30.0f, 25.0f, Time{1000}, 0.5f},
        {"below the start speed: none", 20.0f, 30.0f, 19.0f, Time{1000}, 0.0f},
        {"before the swing starts: none", 20.0f, 30.0f, 35.0f, Time{499}, 0.0f},
        {"equal speeds, at that speed: full", 25.0f, 25.0f, 25.0f, Time{1000}, 1.0f},
        {"equal speeds, below: none", 25.0f, 25.0f, 24.0f, Time{1000}, 0.0f},
    };
    for (const Case& c : cases) {
        p.swingStartSpeed = c.start;
        p.swingEndSpeed = c.end;
        const vec3 v = forces(vec3(0.0f, 0.0f, c.speed), vec3::Zero(), 0.5f, c.stepEnd);
        // Side direction (v_z, 0, -v_x) normalised: +x for a ball going +z.
        EXPECT_NEAR(v.x, c.expectedFraction * 2.4f * 0.5f, 1e-5f) << c.name;
        EXPECT_EQ(v.z, c.speed) << c.name;
    }
    // Straight down: no side to swing to, and no NaN.
    p.swingStartSpeed = 0.0f;
    p.swingEndSpeed = 10.0f;
    const vec3 down = forces(vec3(0.0f, -20.0f, 0.0f));
    EXPECT_EQ(down, vec3(0.0f, -20.0f, 0.0f));
}

TEST_F(BallFlight, SpinIsLimitedAndDampingFollowsHeightAndSpeed)
{
    CPhysicsSceneParams& p = scene->paramsRecord();
    p.ballMaxAngularSpeed = 10.0f;
    p.ballLinearDampingInAir = 0.9f;
    p.ballLinearDampingOnGround = 0.8f;
    p.ballLinearDampingAtLowSpeedOnGround = 0.7f;
    p.ballLinearDampingAtLowSpeedThreshold = 1.0f;
    forces(vec3(1.0f, 0.0f, 0.0f), vec3(30.0f, 40.0f, 0.0f));
    EXPECT_NEAR(length3(ball->m_angularVelocity), 10.0f, 1e-5f);
    EXPECT_NEAR(ball->m_angularVelocity.x / ball->m_angularVelocity.y, 0.75f, 1e-6f);
    EXPECT_EQ(ball->m_linearDamping, 0.9f) << "in the air";

    struct Case {
        float height, speed, damping;
    } cases[] = {{kFlightR + 0.0099f, 5.0f, 0.8f}, {kFlightR + 0.0099f, 0.5f, 0.7f}, {kFlightR + 0.0101f, 0.5f, 0.9f}};
    for (const Case& c : cases) {
        state.ball().position = vec3(0.0f, c.height, 0.0f);
        state.ball().linearVelocity = vec3(c.speed, 0.0f, 0.0f);
        applyBallForces(scene, state, Time{0}, 0.01f);
        EXPECT_EQ(ball->m_linearDamping, c.damping) << c.height << " " << c.speed;
    }
}

TEST_F(BallFlight, BouncesAreCountedAndTheSecondEndsSwingAndLift)
{
    struct Case {
        const char* name;
        int32_t countBefore;
        float vyBefore, vyAfter;
        bool onGround;
        int32_t countAfter;
    } cases[] = {
        {"resting on the pitch counts once", 0, 0.0f, 0.0f, true, 1},
        {"resting again does not count", 1, 0.0f, 0.0f, true, 1},
        {"down then up", 0, -5.0f, 3.0f, false, 1},
        {"down then level", 1, -5.0f, 0.0f, false, 2},
        {"still falling", 0, -5.0f, -4.0f, false, 0},
    };
    for (const Case& c : cases) {
        CPhysicsState s;
        s.time = Time{7777};
        s.ballState.bounceCount = c.countBefore;
        s.ballState.swingDirection = 1.0f;
        s.ballState.magnusScale = 0.5f;
        s.ball().linearVelocity = vec3(1.0f, c.vyAfter, 0.0f);
        countBallBounce(&s, vec3(1.0f, c.vyBefore, 0.0f), c.onGround);
        EXPECT_EQ(s.ballState.bounceCount, c.countAfter) << c.name;
        const bool counted = c.countAfter != c.countBefore;
        EXPECT_EQ(s.ballState.lastBounceTime.microseconds, counted ? 7777 : 0) << c.name;
        const bool plain = c.countAfter >= 2;
        EXPECT_EQ(s.ballState.swingDirection, plain ? 0.0f : 1.0f) << c.name;
        EXPECT_EQ(s.ballState.magnusScale, plain ? 0.0f : 0.5f) << c.name;
    }
}

TEST_F(BallFlight, ThePitchWearBlendsItsSurfaceUpToItsEdges)
{
    paCollisionShape* ground = scene->groundPlane();
    struct Case {
        const char* name;
        float x, z, decay;
        float friction, restitution;
    } cases[] = {
        {"pristine centre", 0.0f, 0.0f, 0.0f, 0.3f, 0.6f},
        {"half worn", 0.5f, 3.0f, 1.0f, 0.5f, 0.5f},
        {"worn beyond the maximum", 0.5f, 3.0f, 9.0f, 0.7f, 0.4f},
        {"worn at the side edge", 1.5f, 0.0f, 2.0f, 0.7f, 0.4f},
        {"worn at the end edge", -1.5f, -10.0f, 2.0f, 0.7f, 0.4f},
    };
    for (const Case& c : cases) {
        pitch.decay = c.decay;
        setBall(vec3(c.x, kFlightR, c.z), vec3(0.0f, -5.0f, 0.0f));
        EXPECT_EQ(touch(ground), paContactListener::kTakeContact);
        EXPECT_NEAR(pair.frictionB, c.friction, 1e-6f) << c.name;
        EXPECT_NEAR(pair.restitutionB, c.restitution, 1e-6f) << c.name;
        EXPECT_TRUE(context.flags & paBallFlags::kBounced) << c.name;
    }
    // Just outside the pitch the ground keeps its own values.
    ground->m_friction = 0.9f;
    ground->m_restitution = 0.2f;
    scene->paramsRecord().ballLinearDampingAtLowSpeedThreshold = 100.0f; // no bump
    setBall(vec3(1.5001f, kFlightR, 0.0f), vec3(0.0f, -5.0f, 0.0f));
    touch(ground);
    EXPECT_EQ(pair.frictionB, 0.9f);
    EXPECT_EQ(pair.restitutionB, 0.2f);
}

TEST_F(BallFlight, AnOutfieldBumpTiltsTheBounceUnlessItHasNoDirection)
{
    paCollisionShape* ground = scene->groundPlane();
    CPhysicsSceneParams& p = scene->paramsRecord();
    p.ballLinearDampingAtLowSpeedThreshold = 1.0f;
    p.groundSmoothness = 0.5f; // rough, so the tilt shows
    state.ballState.friction = 0.0f;
    scene->ballShape()->m_restitution = 0.5f;
    const vec3 at(20.3f, kFlightR, 7.7f);
    setBall(at, vec3(0.0f, -1.5f, 0.0f));
    touch(ground);
    EXPECT_EQ(pair.restitutionB, 1.0f);
    const vec3 raw(noise3Sample(4.0f * at.x, 0.0f, 4.0f * at.z), 0.5f, noise3Sample(4.0f * at.x, 0.0f, 4.0f * at.z + 50.0f));
    ASSERT_GT(std::fabs(raw.z), 0.01f) << "a point where the noise tilts the ground";
    EXPECT_GT(ball->m_linearVelocity.y, 0.0f) << "the bump threw the ball up";
    EXPECT_NE(ball->m_linearVelocity.z, 0.0f) << "and sideways";
    EXPECT_TRUE(finite3(ball->m_linearVelocity));

    // A smoothness of 0 at a lattice point gives a zero normal: no bump, no NaN.
    p.groundSmoothness = 0.0f;
    p.pitchWidth = 1.0f;
    setBall(vec3(1.0f, kFlightR, 0.0f), vec3(10.0f, -1.0f, 0.0f));
    ground->m_restitution = 0.25f;
    touch(ground);
    EXPECT_EQ(pair.restitutionB, 0.25f);
    EXPECT_EQ(ball->m_linearVelocity, vec3(10.0f, -1.0f, 0.0f));
}

TEST_F(BallFlight, ALandingOnTheSeamGripsLessAndKicksSideways)
{
    CPhysicsSceneParams& p = scene->paramsRecord();
    p.seamBounceFrictionScale = 0.5f;
    p.seamBounceBumpScale = 0.2f;
    paCollisionShape* ground = scene->groundPlane();
    // The seam axis (local x) turned upright-ish toward +x+z: nearly square to the normal.
    const quat seamUp = quat::fromAxisRot(vec3(0.0f, 1.0f, 0.0f), -0.7853982f);
    setBall(vec3(0.0f, kFlightR, 0.0f), vec3(0.0f, -6.0f, 20.0f));
    bodySetPose(ball, seamUp, vec3(0.0f, kFlightR, 0.0f));
    touch(ground);
    EXPECT_NEAR(pair.frictionA, scene->ballShape()->m_friction * 0.5f, 1e-6f);
    EXPECT_TRUE(context.flags & paBallFlags::kSeamBounced);
    // l = (-v_z, 0, v_x)/|.| = (-1, 0, 0); s = -(a_x, a_z) (cs is 0) = -(0.707, 0.707);
    // k = s.l * 6 * 0.2 = 0.849 along l.
    EXPECT_NEAR(ball->m_linearVelocity.x, -0.70710677f * 6.0f * 0.2f, 1e-5f);

    // Seam upright (local x along the normal): no seam effect.
    context.flags = 0;
    setBall(vec3(0.0f, kFlightR, 0.0f), vec3(0.0f, -6.0f, 20.0f));
    bodySetPose(ball, quat::fromAxisRot(vec3(0.0f, 0.0f, 1.0f), 1.5707964f), vec3(0.0f, kFlightR, 0.0f));
    touch(ground);
    EXPECT_FALSE(context.flags & paBallFlags::kSeamBounced);
    EXPECT_EQ(ball->m_linearVelocity.x, 0.0f);
}

TEST_F(BallFlight, ALandingOnACrackGripsAndKicksAwayFromIt)
{
    CPhysicsSceneParams& p = scene->paramsRecord();
    p.pitchCrackImpactForceScale = 0.01f; // small: the least kick decides
    paCollisionShape* ground = scene->groundPlane();
    pitch.cracks = true;
    pitch.crackFound = true;
    pitch.crack.from = vec2(-1.0f, 2.0f);
    pitch.crack.to = vec2(1.0f, 2.0f);
    pitch.crack.alpha = 1.0f;
    struct Case {
        const char* name;
        float offsetZ;
        bool grips;
    } cases[] = {{"within the radius", 0.02f, true}, {"beyond the radius", 0.05f, false}};
    for (const Case& c : cases) {
        context.flags = 0;
        pitch.crack.contactPos = vec2(0.3f, 2.0f + c.offsetZ);
        setBall(vec3(0.3f, kFlightR, 2.0f), vec3(0.0f, -8.0f, 0.0f));
        bodySetPose(ball, quat::fromAxisRot(vec3(0.0f, 0.0f, 1.0f), 1.5707964f), vec3(0.3f, kFlightR, 2.0f));
        touch(ground);
        EXPECT_EQ(pair.frictionB == 1.4f, c.grips) << c.name;
        EXPECT_TRUE(context.flags & paBallFlags::kHitCrack) << c.name;
        // Kicked along -z, away from the crack point, by the least kick.
        EXPECT_NEAR(ball->m_linearVelocity.z, -0.1f, 1e-6f) << c.name;
    }
    // A crack whose opening is negative only reports the impact.
    pitch.crack.alpha = -1.0f;
    context.flags = 0;
    setBall(vec3(0.3f, kFlightR, 2.0f), vec3(0.0f, -8.0f, 0.0f));
    bodySetPose(ball, quat::fromAxisRot(vec3(0.0f, 0.0f, 1.0f), 1.5707964f), vec3(0.3f, kFlightR, 2.0f));
    touch(ground);
    EXPECT_FALSE(context.flags & paBallFlags::kHitCrack);
    EXPECT_EQ(ball->m_linearVelocity.z, 0.0f);
}

TEST_F(BallFlight, SoftCollidersAndAThrownBallsWicketHalveItsPace)
{
    struct Case {
        const char* name;
        CPhysicsEnum kind;
        int32_t disposal;
        float normalSpeed;
        bool halves;
    } cases[] = {
        {"delivery into the stumps keeps its pace", CPhysicsEnum_Stump, paDisposalTypes::kBowl, 30.0f, false},
        {"throw into the stumps halves", CPhysicsEnum_Stump, 6, 30.0f, true},
        {"throw into a bail halves", CPhysicsEnum_Bail, 6, 30.0f, true},
        {"slow throw into the stumps keeps", CPhysicsEnum_Stump, 6, 2.0f, false},
        {"a player halves", CPhysicsEnum_Player, paDisposalTypes::kBowl, 10.0f, true},
        {"the rope halves", CPhysicsEnum_BoundaryRope, 6, 10.0f, true},
        {"the net halves", CPhysicsEnum_Net, 6, 10.0f, true},
        {"torso", CPhysicsEnum_BatterTorso, 4, 10.0f, true},
        {"hands", CPhysicsEnum_BatterHands, 4, 10.0f, true},
        {"a wall keeps", CPhysicsEnum_StadiumWall, 6, 10.0f, false},
        {"the bat keeps", CPhysicsEnum_Bat, 4, 10.0f, false},
    };
    for (const Case& c : cases) {
        other->m_collisionType = c.kind;
        state.ballState.disposalType = c.disposal;
        setBall(vec3(0.0f, 1.0f, 0.0f), vec3(c.normalSpeed, 0.0f, 5.0f), vec3(4.0f, 0.0f, 0.0f));
        touch(other, vec3(-1.0f, 0.0f, 0.0f));
        const float k = c.halves ? 0.5f : 1.0f;
        EXPECT_EQ(ball->m_linearVelocity, vec3(c.normalSpeed * k, 0.0f, 5.0f * k)) << c.name;
        EXPECT_EQ(ball->m_angularVelocity, vec3(4.0f * k, 0.0f, 0.0f)) << c.name;
    }
}

TEST_F(BallFlight, BoundariesAreCulledWhileTheBallStaysWithinFiftyMetres)
{
    const uint32_t mask = paPhysicsMasks::kSimulatedBall;
    struct Case {
        const char* name;
        vec3 position, velocity;
        float timeScale;
        bool culled;
    } cases[] = {
        {"near the pitch", vec3(10.0f, 1.0f, 0.0f), vec3(20.0f, 0.0f, 0.0f), 1.0f, true},
        {"heading out within a third of a second", vec3(40.0f, 1.0f, 0.0f), vec3(40.0f, 0.0f, 0.0f), 1.0f, false},
        {"slow motion keeps it inside", vec3(40.0f, 1.0f, 0.0f), vec3(40.0f, 0.0f, 0.0f), 0.25f, true},
        {"beyond 50 m", vec3(0.0f, 0.0f, 50.0f), vec3::Zero(), 1.0f, false},
    };
    for (const Case& c : cases) {
        setBall(c.position, c.velocity);
        state.timeScale = c.timeScale;
        const uint32_t culled = cullBallColliders(*scene, state, mask);
        EXPECT_EQ(culled, c.culled ? mask & ~0x38u : mask) << c.name;
    }
}

TEST_F(BallFlight, TheTimeScaleMovesToItsTargetAndStops)
{
    CPhysicsState s;
    s.timeScale = 1.0f;
    s.targetTimeScale = 0.25f;
    s.targetTimeScaleChangeRate = 2.0f;
    blendTimeScale(&s, 0.25f);
    EXPECT_EQ(s.timeScale, 0.5f);
    blendTimeScale(&s, 0.25f);
    EXPECT_EQ(s.timeScale, 0.25f) << "stops at the target";
    s.targetTimeScale = 1.0f;
    blendTimeScale(&s, 0.1f);
    EXPECT_NEAR(s.timeScale, 0.45f, 1e-6f);
}

TEST_F(BallFlight, ForcesNeverPutNaNIntoTheBall)
{
    CPhysicsSceneParams& p = scene->paramsRecord();
    p.swingStartSpeed = p.swingEndSpeed = 0.0f;
    p.swingAmount = 3.0f;
    state.ballState.swingDirection = -1.0f;
    state.ballState.magnusScale = 1.0f;
    for (const vec3& v : {vec3::Zero(), vec3(0.0f, -3.0f, 0.0f), vec3(0.0005f, 0.0f, 0.0f)}) {
        const vec3 out = forces(v, vec3(0.0f, 0.0f, 0.0f));
        EXPECT_TRUE(finite3(out)) << v.x << " " << v.y;
    }
}

} // namespace
