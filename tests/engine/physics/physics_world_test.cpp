/*
 * Drives the physics world through whole steps and calls the contact solver, friction basis,
 * tether and time-of-impact list directly, checking each against numbers worked out by hand. World
 * tests build a scene that holds the shape pool, the world, a ground plane and a listener;
 * stepping the world sends contacts to the listener, whose answer decides whether they are solved.
 * Tests own what they create: a body leaves the world before it is destroyed, and a creator's
 * shape reference is dropped once another holder has its own. The pool must outlive every world
 * and shape, since it counts the shapes left when it ends.
 */
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paTextSink.h"
#include "tests/engine/physics/physics_test_support.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using physicstest::ShapePool;

// The step in seconds for the integrator. The tests advance their clock by the same 8333 in whole
// microseconds, so contact times and motion keep to one scale without float drift in the clock.
constexpr float kStep = 8333.0f / 1000000.0f;

// Copies what it is told about each contact and gives one fixed answer to all of them. The body
// and shape pointers are kept without a reference, so a test may compare them only while it knows
// the objects are alive.
struct RecordingListener final : paContactListener {
    struct Seen {
        int64_t timeUs;
        vec3 normal;
        paRigidBody* bodyB;
        paCollisionShape* shapeB;
        // Measured from A's point to B's point along the normal, so it is positive for overlap and
        // negative for a gap.
        float depth;
    };
    std::vector<Seen> contacts;
    // Returned for every contact. The default has the contact solved; 0 leaves it unresolved, as
    // the stall test needs.
    uint32_t answer = kTakeContact;
    int32_t solved = 0;

    uint32_t onContact(paContactPair* pair, int64_t* timeUs) override
    {
        // The time and the normal are copied by value here, so later changes to the pair do not
        // alter the record.
        contacts.push_back({*timeUs, pair->contact->normal, pair->bodyB, pair->shapeB,
                            dot3(pair->contact->pointB - pair->contact->pointA, pair->contact->normal)});
        return answer;
    }
    void afterSolve(paRigidBody*, paRigidBody*, paCollisionShape*, paCollisionShape*, float*, float*,
                    int64_t*) override
    {
        // Counts solved contacts only: one that was answered with 0 appears in the contacts but
        // not here.
        ++solved;
    }
};

// The scene's world: 128 static shapes in 16 categories, 64 bodies, a third
// of a second of look-ahead, the ground plane first (category 2, mask 0).
struct Scene {
    // Declared first so that it is destroyed last: the world must let go of its static shapes
    // before the pool checks that none is left.
    ShapePool pool;
    CPhysicsWorld world{128, 16, 64, 1.0f / 3.0f};
    // A borrowed pointer. After the constructor only the world's reference keeps the plane alive.
    paCollisionShape* ground;
    RecordingListener listener;

    Scene()
    {
        ground = makePlaneShape(vec3(0, 1, 0));
        ground->m_collisionType = 2;
        // With 1 on the ground, the product of the two restitutions is simply the ball's own.
        ground->m_restitution = 1.0f;
        world.addStaticShape(ground);
        // Drops the creator's reference; adding the shape gave the world one of its own.
        shapeDecRef(ground);
        world.setContactListener(&listener);
    }

    // A ball of category 1 that meets the ground's category.
    paRigidBody* ball(const vec3& position, float restitution = 0.5f, uint32_t mask = 1u << 2)
    {
        // The radius, so a ball resting on the ground has its centre at y = 0.036.
        paCollisionShape* shape = makeSphereShape(0.036f);
        shape->m_collisionType = 1;
        // The mask holds one bit per category: the default 1 << 2 = 4 names category 2, the
        // ground.
        shape->m_collisionMask = mask;
        shape->m_restitution = restitution;
        paRigidBody* body = createRigidBody(&world, shape, 0.16f, 1.0f / 0.16f, quat::identity(), position);
        shapeDecRef(shape);
        // A damping of 1 leaves velocity untouched, which the hand-worked speeds depend on.
        body->m_linearDamping = 1.0f;
        body->m_angularDamping = 1.0f;
        world.addRigidBody(body);
        return body;
    }

    // Removal comes first so that the world no longer lists the body when its storage goes back.
    // Each test calls this for its bodies before the scene ends, which also gives up the body's
    // hold on its shape.
    void destroy(paRigidBody* body)
    {
        world.removeRigidBody(body);
        destroyRigidBody(&world, body);
    }
};

TEST(PhysicsWorld, DropTest)
{
    // The centre falls 2 - 0.036 = 1.964 m. In continuous time that takes sqrt(2 x 1.964 / 9.8) =
    // 0.63310 s. Stepping adds gravity before moving, so it runs slightly ahead: 75 steps cover
    // 1.93943 m by 0.624975 s, and the last 0.02457 m at 6.206 m/s take 0.00396 s, giving 0.62893
    // s.
    Scene scene;
    paRigidBody* ball = scene.ball(vec3(0, 2, 0));
    int64_t t = 0;
    float impact = 0, rebound = 0;
    while (scene.listener.contacts.empty() && t < 2000000) {
        // Read before the step, because the step both adds gravity and bounces the ball;
        // afterwards the speed at impact can no longer be read from the body.
        const float before = ball->m_linearVelocity.y;
        scene.world.stepAllBodies(t, kStep);
        t += 8333;
        if (!scene.listener.contacts.empty()) {
            // Rebuilds the impact speed: gravity is added once, in full, at the start of the step.
            // That is 0.0817 m/s, far more than the tolerance below, so adding it twice or not at
            // all would fail.
            impact = before - 9.8f * kStep;
            rebound = ball->m_linearVelocity.y;
        }
    }
    ASSERT_EQ(scene.listener.contacts.size(), 1u);
    const double first = double(scene.listener.contacts[0].timeUs) / 1e6;
    EXPECT_NEAR(first, 0.62893, 5e-6);
    EXPECT_LE(std::fabs(first - 0.63310), 0.5 * kStep) << "within half a step of the analytic time";
    EXPECT_NEAR(impact, -6.206f, 1e-3f);
    // Half of 6.206, since the restitutions are 0.5 and 1. The ball gets no second share of
    // gravity for the rest of the step.
    EXPECT_NEAR(rebound, 3.103f, 1e-3f);
    EXPECT_EQ(scene.listener.contacts[0].shapeB, scene.ground);
    EXPECT_EQ(scene.listener.solved, 1);

    // Bounces die away; the ball never sinks into the ground.
    for (int i = 0; i < 1200; ++i, t += 8333) {
        scene.world.stepAllBodies(t, kStep);
        // 1200 steps are about ten seconds. The centre may dip at most 0.1 mm below its resting
        // height.
        ASSERT_GE(ball->m_bodyToWorldPosition.y, 0.036f - 1e-4f) << "step " << i;
    }
    // The bound leaves room for one step's gravity, 0.0817 m/s, which a ball lying on the ground
    // picks up again each step.
    EXPECT_LT(std::fabs(ball->m_linearVelocity.y), 0.1f);
    // At rest with no velocity: no contact is gathered and the pose stays.
    ball->m_gravityMult = 0.0f;
    // Gravity is switched off first, otherwise the next step would give the ball a speed toward
    // the ground and so a contact.
    bodySetLinearVelocity(ball, vec3::Zero());
    const vec3 rest = ball->m_bodyToWorldPosition;
    scene.listener.contacts.clear();
    scene.world.stepAllBodies(t, kStep);
    EXPECT_TRUE(scene.listener.contacts.empty());
    // An exact comparison: a resting body must not drift even by a rounding error.
    EXPECT_TRUE(ball->m_bodyToWorldPosition == rest);
    scene.destroy(ball);
}

// A contact nobody resolves keeps the body hitting at time 0: after four
// stalled sub-steps it finishes its step ignoring contacts.
TEST(PhysicsWorld, StalledBodyStopsCollidingForTheStep)
{
    Scene scene;
    scene.listener.answer = 0;
    // The centre stands exactly one radius above the plane, so the ball touches from the start and
    // the first hit falls at time 0.
    paRigidBody* ball = scene.ball(vec3(0, 0.036f, 0));
    ball->m_gravityMult = 0.0f;
    bodySetLinearVelocity(ball, vec3(0, -1.2f, 0));
    scene.world.stepAllBodies(0, kStep);
    // One contact is reported for each stalled sub-step and none once the body ignores contacts.
    EXPECT_EQ(scene.listener.contacts.size(), size_t(CPhysicsWorld::kStallLimit));
    EXPECT_EQ(scene.listener.solved, 0);
    // 1.2 m/s for one step is 0.01 m, so the centre ends near 0.026: the stalled sub-steps use up
    // none of the step's time.
    EXPECT_NEAR(ball->m_bodyToWorldPosition.y, 0.036f - 1.2f * kStep, 1e-6f) << "the whole step, through the ground";
    scene.destroy(ball);
}

TEST(PhysicsWorld, MaskRules)
{
    Scene scene;
    // Mask 0: no static tree is walked, so the ground is never met.
    paRigidBody* blind = scene.ball(vec3(0, 0.5f, 0), 0.5f, 0);
    blind->m_gravityMult = 0.0f;
    // In one step this covers 0.833 m, from 0.5 down to about -0.333, so the ground would be met
    // within the step if its tree were walked.
    bodySetLinearVelocity(blind, vec3(0, -100.0f, 0));
    scene.world.stepAllBodies(0, kStep);
    EXPECT_EQ(scene.world.staticWalks(), 0);
    EXPECT_TRUE(scene.listener.contacts.empty());
    EXPECT_LT(blind->m_bodyToWorldPosition.y, 0.0f) << "through the ground";

    // ... but a body whose mask names its category meets it.
    bodySetPosition(blind, vec3(0, 5, -0.5f));
    // The ball and pole start 0.6 m apart with radii of 0.036 and 0.1, leaving a gap of 0.464 m,
    // which 100 m/s closes in 4.64 ms, inside the step.
    bodySetLinearVelocity(blind, vec3(0, 0, 100.0f));
    paCollisionShape* post = makeCapsuleShape(2.0f, 0.1f);
    post->m_restitution = 1.0f;
    post->m_collisionType = 3;
    // Names category 1, the ball's. The ball's own mask is still 0, so this shows that one side's
    // mask is enough for two bodies to meet.
    post->m_collisionMask = 1u << 1;
    float upright[16];
    // A quarter turn about x, which lays the shape's z axis along the world's vertical; the body
    // itself is not rotated.
    makeAxisAngleMatrix(upright, vec3(1, 0, 0), 1.5707964f);
    std::memcpy(post->m_shapeToParent, upright, sizeof upright);
    // A mass and an inverse mass of 0 make the pole immovable: the solver can change only the
    // ball.
    paRigidBody* pole = createRigidBody(&scene.world, post, 0.0f, 0.0f, quat::identity(), vec3(0, 5, 0.1f));
    shapeDecRef(post);
    pole->m_gravityMult = 0.0f;
    scene.world.addRigidBody(pole);
    scene.world.stepAllBodies(0, kStep);
    // One contact, not two: the pair is not reported again from the pole's side.
    ASSERT_EQ(scene.listener.contacts.size(), 1u);
    EXPECT_EQ(scene.listener.contacts[0].bodyB, pole);
    EXPECT_LT(blind->m_linearVelocity.z, 0.0f) << "bounced back off the immovable pole";

    // A ball whose mask names the ground's category walks that tree.
    paRigidBody* seeing = scene.ball(vec3(3, 1, 0));
    scene.world.stepAllBodies(0, kStep);
    // The ball is still about a metre above the ground, so this counts a walk of the tree, not a
    // contact.
    EXPECT_GE(scene.world.staticWalks(), 1);
    scene.destroy(seeing);
    scene.destroy(pole);
    scene.destroy(blind);
}

TEST(PhysicsWorld, StaticShapesAndReferences)
{
    Scene scene;
    paCollisionShape* wall = makePlaneShape(vec3(1, 0, 0));
    wall->m_collisionType = 4;
    // Never added: removing only unlinks, every reference stays.
    scene.world.removeStaticShape(wall);
    EXPECT_EQ(wall->m_refCount, 1);
    scene.world.addStaticShape(wall);
    // One reference is the creator's, the other the world's.
    EXPECT_EQ(wall->m_refCount, 2);
    EXPECT_EQ(scene.world.staticCount(), 2);
    // Each category has its own tree; a root of -1 means that it is empty, as the check after the
    // removal shows.
    EXPECT_GE(scene.world.staticTree(4).root, 0);
    scene.world.removeStaticShape(wall);
    EXPECT_EQ(wall->m_refCount, 1);
    EXPECT_EQ(scene.world.staticTree(4).root, -1);
    // The creator's last reference. Without this the pool would find a shape left alive at the end
    // of the scene.
    shapeDecRef(wall);
}

TEST(PhysicsWorld, DumpOmitsPointers)
{
    struct Lines : paTextSink {
        std::vector<std::string> lines;
        // Copies the text into a string, so the caller may reuse its buffer for the next line.
        void writeLine(const char* text) override { lines.emplace_back(text); }
    } sink;
    Scene scene;
    paRigidBody* ball = scene.ball(vec3(0, 2, 0));
    scene.world.dumpBodies(&sink, "#");
    // Stops the test here if the dump is short, so the indexing below stays in range.
    ASSERT_GE(sink.lines.size(), 25u);
    EXPECT_EQ(sink.lines[0], "# paRigidBody");
    EXPECT_EQ(sink.lines[2], "#   m_bodyToWorldPosition: [0 2 0]");
    // Whether a world is set is printed in place of its address, so dumps of equal bodies compare
    // equal between runs.
    EXPECT_EQ(sink.lines[5], "#   m_world: true");
    EXPECT_EQ(sink.lines[6], "#   m_shape:");
    EXPECT_EQ(sink.lines[7], "#    paCollisionShape");
    // A nested object's title stands one space past the field that holds it and its own fields two
    // more: 1, 3, 4 and 6 spaces here.
    EXPECT_EQ(sink.lines[8], "#      m_shapeType: Sphere");
    scene.destroy(ball);
}

// ---- The solver on one contact ----------------------------------------------------

struct SolverCase {
    const char* name;
    float restitutionA, restitutionB;
    float approach;   // the ball's velocity along the normal (negative: approaching)
    float depth;      // overlap along the normal
    bool immovable;   // the ball's inverse mass is 0
    float slide;      // tangential velocity
    float friction;   // of each shape
    float expectedNormalVelocity;
    float expectedPush; // how far the ball moved out
    float expectedSlide;
};

TEST(PhysicsSolver, OneContact)
{
    // The bounce is the approach speed times both restitutions: 2 x 0.99 = 1.98, 0.6 x 0.5 = 0.3,
    // and 20 x 0.5 = 10 cut to 7.5. Exactly 0.5 m/s does not bounce. For the push, K along the
    // normal is the inverse mass 2, so 0.05 / 2 times 2 moves the ball the full 0.05. The clamped
    // friction impulse of 0.125 takes 0.125 x 2 = 0.25 m/s off the slide. The slow slide needs
    // only 0.01 / 7, which takes away 2/7 of its speed.
    const SolverCase cases[] = {
        {"restitution product clamped to 0.99", 1.0f, 1.0f, -2.0f, 0.0f, false, 0, 0, 1.98f, 0, 0},
        {"no bounce at 0.5 m/s", 0.5f, 1.0f, -0.5f, 0.0f, false, 0, 0, 0.0f, 0, 0},
        {"bounce just above 0.5 m/s", 0.5f, 1.0f, -0.6f, 0.0f, false, 0, 0, 0.3f, 0, 0},
        {"boost limited to 7.5 m/s", 0.5f, 1.0f, -20.0f, 0.0f, false, 0, 0, 7.5f, 0, 0},
        {"deep contact pushed out by depth / K", 0.0f, 1.0f, -1.0f, 0.05f, false, 0, 0, 0.0f, 0.05f, 0},
        {"shallow contact not pushed", 0.0f, 1.0f, -1.0f, 0.02f, false, 0, 0, 0.0f, 0.0f, 0},
        {"immovable: nothing changes", 0.5f, 1.0f, -3.0f, 0.05f, true, 1.0f, 0.5f, -3.0f, 0.0f, 1.0f},
        {"zero friction keeps the slide", 0.0f, 1.0f, -1.0f, 0.0f, false, 3.0f, 0.0f, 0.0f, 0, 3.0f},
        // jn = 0.5, so each tangent takes at most 0.5 x 0.5 x 0.5 = 0.125.
        {"box friction takes fA fB jn", 0.0f, 1.0f, -1.0f, 0.0f, false, 3.0f, 0.5f, 0.0f, 0, 3.0f - 0.125f * 2.0f},
        // Below the clamp: the impulse that stops the contact point, which
        // also spins the ball (K along the tangent is 2 + 5 for its inertia).
        {"friction stops a slow slide's contact point", 0.0f, 1.0f, -1.0f, 0.0f, false, 0.01f, 0.5f, 0.0f, 0,
         0.01f * 5.0f / 7.0f},
    };
    for (const SolverCase& c : cases) {
        // A fresh pool and world for each case, so nothing carries over. The body is never added
        // to the world, which only supplies its storage.
        ShapePool pool;
        CPhysicsWorld world(4, 4, 4, 0.0f);
        paCollisionShape* shape = makeSphereShape(0.5f);
        shape->m_restitution = c.restitutionA;
        shape->m_friction = c.friction;
        paCollisionShape* ground = makePlaneShape(vec3(0, 1, 0));
        ground->m_restitution = c.restitutionB;
        ground->m_friction = c.friction;
        // Mass 0.5: inverse mass 2.
        paRigidBody* body =
            createRigidBody(&world, shape, c.immovable ? 0.0f : 0.5f, c.immovable ? 0.0f : 2.0f, quat::identity(),
                            vec3(0, 0.5f - c.depth, 0));
        body->m_linearVelocity = vec3(c.slide, c.approach, 0);
        paToiContact contact{};
        // The ball's lowest point, (0.5 - depth) - 0.5 = -depth, with B's point on the plane, so B
        // minus A along the normal gives the depth.
        contact.pointA = vec3(0, -c.depth, 0);
        contact.pointB = vec3(0, 0, 0);
        contact.normal = vec3(0, 1, 0);
        contact.shapeB = ground;
        // Cleared first, so body B stays null: the ground is a shape without a body and is marked
        // immovable below.
        paContactPair pair{};
        pair.bodyA = body;
        pair.shapeA = shape;
        pair.shapeB = ground;
        pair.contact = &contact;
        pair.immovableA = c.immovable;
        pair.immovableB = true;
        // The pair carries its own friction and restitution, so a hand-made pair must copy them
        // from the shapes.
        pair.frictionA = shape->m_friction;
        pair.frictionB = ground->m_friction;
        pair.restitutionA = shape->m_restitution;
        pair.restitutionB = ground->m_restitution;
        bool resolved;
        solveContacts(&pair, 1, &resolved);
        // The immovable case must report this too: resolved means dealt with, not that something
        // moved.
        EXPECT_TRUE(resolved) << c.name;
        EXPECT_NEAR(body->m_linearVelocity.y, c.expectedNormalVelocity, 1e-5f) << c.name;
        EXPECT_NEAR(body->m_bodyToWorldPosition.y - (0.5f - c.depth), c.expectedPush, 1e-5f) << c.name;
        EXPECT_NEAR(body->m_linearVelocity.x, c.expectedSlide, 1e-5f) << c.name;
        // The body goes first, without a removal because it was never added; then the creator's
        // two references, before the pool counts at the end of the pass.
        destroyRigidBody(&world, body);
        shapeDecRef(shape);
        shapeDecRef(ground);
    }
}

// The normal's z picks one of two formulas for the first tangent; in each case listed the second
// tangent is n x t1. The signs matter as well as the directions.
TEST(PhysicsSolver, TangentBasisSwitchesAboveTheDiagonal)
{
    struct Case {
        vec3 n;
        vec3 t1, t2;
    };
    const float h = 0.70710677f;
    const Case cases[] = {
        // Exactly 0.70710677 is not above it: the second basis.
        {{0, h, h}, {-1, 0, 0}, {0, -h, h}},
        {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        vec3 t1, t2;
        frictionTangents(c.n, &t1, &t2);
        EXPECT_NEAR(t1.x, c.t1.x, 1e-6f);
        EXPECT_NEAR(t1.y, c.t1.y, 1e-6f);
        EXPECT_NEAR(t1.z, c.t1.z, 1e-6f);
        EXPECT_NEAR(t2.x, c.t2.x, 1e-6f);
        EXPECT_NEAR(t2.y, c.t2.y, 1e-6f);
        EXPECT_NEAR(t2.z, c.t2.z, 1e-6f);
        EXPECT_NEAR(dot3(t1, c.n), 0.0f, 1e-6f);
        EXPECT_NEAR(dot3(t2, c.n), 0.0f, 1e-6f);
    }
    vec3 t1, t2;
    frictionTangents(vec3(0, 0.7f, 0.71414284f), &t1, &t2);
    // This unit normal has z = 0.714, just over the limit. The other basis would give t1.x = -1.
    EXPECT_EQ(t1.x, 0.0f) << "above the diagonal: the first basis";
}

TEST(PhysicsTether, HoldsAPointWithinItsLength)
{
    ShapePool pool;
    CPhysicsWorld world(4, 4, 4, 0.0f);
    world.setGravity(vec3::Zero());
    paCollisionShape* shape = makeSphereShape(0.1f);
    paRigidBody* body = createRigidBody(&world, shape, 1.0f, 1.0f, quat::identity(), vec3(0, 0, 0));
    shapeDecRef(shape);
    body->m_linearDamping = 1.0f;
    body->m_angularDamping = 1.0f;
    world.addRigidBody(body);
    // Ties the body's centre to the world's origin with 0.5 m of slack. Free flight at 3 m/s
    // covers 0.025 m a step, so the ball reaches the limit after 20 of the 60 steps and would end
    // 1.5 m out without the tether.
    paTether* tether = createTether(body, vec3::Zero(), vec3(0, 0, 0), 0.5f);
    bodySetLinearVelocity(body, vec3(3, 0, 0));
    int64_t t = 0;
    for (int i = 0; i < 60; ++i, t += 8333) {
        world.stepAllBodies(t, kStep);
        ASSERT_LE(length3(body->m_bodyToWorldPosition), 0.5f + 0.02f) << "step " << i;
    }
    // The tether refers to the body, so it goes first.
    destroyTether(tether);
    world.removeRigidBody(body);
    destroyRigidBody(&world, body);
}

} // namespace

namespace {

// The time-of-impact list keeps the contacts of the earliest time only, and
// of one time the first 16 in gather order.
TEST(PhysicsToiList, EarliestTimeOnly)
{
    // The x of the points serves only as a label by which the checks tell contacts apart.
    auto contact = [](float time, float x) {
        paToiContact c{};
        c.pointA = vec3(x, 0, 0);
        c.pointB = vec3(x, 0.05f, 0); // overlapping by more than 0.02, so kept
        c.normal = vec3(0, 1, 0);
        c.time = time;
        return c;
    };
    paToiList list;
    list.offer(nullptr, contact(0.5f, 1));
    list.offer(nullptr, contact(0.5f, 2));
    list.offer(nullptr, contact(0.7f, 3)); // later: dropped
    ASSERT_EQ(list.count, 2);
    list.offer(nullptr, contact(0.2f, 4)); // earlier: replaces both
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].pointA.x, 4);
    for (int i = 0; i < 20; ++i)
        list.offer(nullptr, contact(0.2f, float(10 + i)));
    ASSERT_EQ(list.count, paToiList::kCapacity);
    // The contact labelled 4 and those labelled 10 to 24 fill the sixteen places; 25 to 29 find
    // the list full and are dropped.
    EXPECT_EQ(list.entries[15].pointA.x, 24) << "the first sixteen of one time stay";
    // Neither approaching nor deeper than 0.02: not a contact at all.
    paToiContact resting = contact(0.0f, 9);
    // A depth of exactly 0.02 with no approach speed: the limit itself does not count as deeper.
    resting.pointB = vec3(9, 0.02f, 0);
    paToiList other;
    other.offer(nullptr, resting);
    EXPECT_EQ(other.count, 0);
}

} // namespace

namespace {

// Native callers that break the world's contracts stop with a named message.
TEST(PhysicsWorldDeathTest, Contracts)
{
    // Each death statement runs in a child process, so the pool and world made here vanish with it
    // and need no clean-up.
    auto world = [] {
        collisionShapesInitialise(8);
        return new CPhysicsWorld(2, 4, 2, 0.0f);
    };
    EXPECT_DEATH(CPhysicsWorld(2, 4, 65, 0.0f), "1 to 64 bodies");
    // Four categories are numbered 0 to 3, so 4 is the first one outside.
    EXPECT_DEATH(
        {
            CPhysicsWorld* w = world();
            paCollisionShape* plane = makePlaneShape(vec3(0, 1, 0));
            plane->m_collisionType = 4;
            w->addStaticShape(plane);
        },
        "category 4 lies outside");
    EXPECT_DEATH(
        {
            CPhysicsWorld* w = world();
            paCollisionShape* plane = makePlaneShape(vec3(0, 1, 0));
            w->addStaticShape(plane);
            w->addStaticShape(plane);
        },
        "in a world already");
    // The pool holds two bodies and the third creation must stop. Creation alone takes a place;
    // none of these bodies is added to the world.
    EXPECT_DEATH(
        {
            CPhysicsWorld* w = world();
            paCollisionShape* ball = makeSphereShape(1);
            for (int i = 0; i < 3; ++i)
                createRigidBody(w, ball, 1, 1, quat::identity(), vec3());
        },
        "body pool \"paRigidBody\" is full");
}

} // namespace

namespace {

// One body steps alone: it meets any other body, whatever their speeds, and
// nothing else moves.
TEST(PhysicsWorld, StepOneBodyMeetsAnyOtherBody)
{
    Scene scene;
    paRigidBody* ball = scene.ball(vec3(0, 5, -0.5f), 0.5f, 1u << 3);
    ball->m_gravityMult = 0.0f;
    // The ball covers 0.25 m in the step but the gap is 0.5 - 0.136 = 0.364 m. Only with the
    // pole's 40 m/s added, 0.583 m of closing, do they meet, so the other body's velocity counts
    // even though it is not moved.
    bodySetLinearVelocity(ball, vec3(0, 0, 30.0f));
    paCollisionShape* post = makeCapsuleShape(2.0f, 0.1f);
    post->m_collisionType = 3;
    post->m_restitution = 1.0f;
    float upright[16];
    makeAxisAngleMatrix(upright, vec3(1, 0, 0), 1.5707964f);
    std::memcpy(post->m_shapeToParent, upright, sizeof upright);
    // Faster than the ball and coming at it: the slower body tests it too
    // when it steps alone.
    paRigidBody* pole = createRigidBody(&scene.world, post, 0.0f, 0.0f, quat::identity(), vec3(0, 5, 0.0f));
    shapeDecRef(post);
    pole->m_gravityMult = 0.0f;
    bodySetLinearVelocity(pole, vec3(0, 0, -40.0f));
    scene.world.addRigidBody(pole);
    scene.world.stepOneBody(ball, 0, kStep);
    ASSERT_EQ(scene.listener.contacts.size(), 1u);
    EXPECT_EQ(scene.listener.contacts[0].bodyB, pole);
    EXPECT_TRUE(pole->m_bodyToWorldPosition == vec3(0, 5, 0.0f)) << "the other body stays put";
    scene.destroy(pole);
    scene.destroy(ball);
}

} // namespace
