// The physics scene natively: wickets built and reset, the scene written to
// and read from a state, the stumps' obstacle records, props, model
// matrices, and the process's order of tasks.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/physics/paCollisionShape.h"
#include "engine/physics/paRigidBody.h"
#include "engine/sceneasset/model/CModel.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/scene/CPhysicsObjectStateSerialisable.h"
#include "game/physics/scene/CPhysicsProcess.h"
#include "game/physics/scene/CPhysicsScene.h"
#include "game/physics/scene/CPhysicsState.h"
#include "game/physics/scene/CPhysicsTask.h"
#include "game/sim/objects/CObstacle.h"
#include "game/sim/prediction/CPositionInfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// The stump capsule used by most tests: 0.711 above the ground and 0.2 below it, so its full
// length is 0.911 and its centre stands at 0.4555 - 0.2 = 0.2555.
constexpr float kHeight = 0.711f, kDepth = 0.2f, kRadius = 0.018f;

// A fixed id pool in storage of its own.
struct Pool {
    // Declared before pool because members are initialised in this order and the pool is built
    // inside these bytes. The vector must not grow or be copied, or pool would point at storage
    // that is not this object's.
    std::vector<unsigned char> bytes;
    CIdPool* pool;
    Pool(int32_t capacity, int32_t elementSize)
        : bytes(size_t(CIdPool::totalSize(capacity, elementSize)) + 16),
          pool(new (alignUp(bytes.data())) CIdPool(capacity, elementSize))
    {
    }
    // Rounds up to a multiple of 16: an address ending in 0x09 becomes 0x18 after adding 15, then
    // 0x10 once the low bits are cleared. An aligned address stays put, and the shift is at most
    // 15, which the 16 spare bytes cover.
    static void* alignUp(unsigned char* p) { return reinterpret_cast<void*>((uintptr_t(p) + 15) & ~uintptr_t(15)); }
};

// A test calls make() itself, so it chooses the pools, and TearDown deletes whatever scene is
// left. Shapes a test makes on its own must be released before it ends, since the count is checked
// after the scene is gone.
class PhysicsScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before any make(), because building a scene already creates shapes, the ground
        // plane's among them.
        collisionShapesInitialise(64);
        // The scenes' rest poses must not fill the process-wide dictionaries
        // other tests read.
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    void TearDown() override
    {
        // The scene holds references to its shapes, so it has to go before the count is taken. A
        // test that never called make() leaves a null pointer here, which delete accepts.
        delete scene;
        EXPECT_EQ(collisionShapesInUse(), 0) << "shapes left alive";
        collisionShapesFinalise();
        // The same swap as in SetUp, now in reverse: the process gets its own poses back and those
        // of this test die with the fixture.
        knownPositions().swap(positions);
        knownOrientations().swap(orientations);
    }
    // Overwrites the scene pointer without deleting, so a test that wants a second scene deletes
    // the first one beforehand.
    void make(CIdPool* obstacles = nullptr, CIdPool* places = nullptr)
    {
        scene = new CPhysicsScene(&ids, obstacles, places);
    }
    // Stump ids run from 10: end 0 gets 10, 11, 12 and end 1 gets 13, 14, 15. The second component
    // of each vec2 is the world's z, not its y.
    void wicket(int32_t end, float z)
    {
        // k - 1 centres the row on x = 0, giving -0.1143, 0 and 0.1143.
        for (int32_t k = 0; k < 3; ++k)
            scene->createStump(uint8_t(10 + end * 3 + k), end, k, vec2(float(k - 1) * 0.1143f, z), nullptr, kHeight,
                               kDepth, kRadius, 0.3f, 0.5f);
        // The two bails lie at x = -0.055 and 0.055, one on each side of the middle stump.
        for (int32_t b = 0; b < 2; ++b)
            scene->createBail(end, b, vec2(float(b) * 0.11f - 0.055f, z), nullptr, kHeight + 0.01f, 0.008f, 0.11f,
                              0.02f, 0.3f);
    }

    // Given to each scene by address. It outlives them because TearDown deletes the scene before
    // the fixture's members are destroyed.
    CIdManager ids;
    CPhysicsScene* scene = nullptr;
    // Hold the process-wide dictionaries' contents while a test runs, not the poses of the test's
    // own scene.
    CPhysicsPoseDictionary positions, orientations;
};

TEST_F(PhysicsScene, ConstructionMakesTheWorldGroundAndProcess)
{
    make();
    const CPhysicsWorld* world = scene->getWorld();
    EXPECT_EQ(world->maxStatic(), 128);
    EXPECT_EQ(world->staticTypes(), 16);
    EXPECT_EQ(world->maxBodies(), 64);
    EXPECT_EQ(world->gravity().y, -9.8f);
    EXPECT_EQ(world->staticCount(), 1);
    // With a static count of one, this shows that the ground plane is the sole static shape of a
    // new scene.
    EXPECT_EQ(world->firstStatic(), scene->groundPlane());
    EXPECT_EQ(scene->groundPlane()->m_collisionType, CPhysicsEnum_Ground);
    CPhysicsSceneParams params;
    params.groundFriction = 0.6f;
    params.groundRestitution = 0.3f;
    // The plane exists already, so the new friction and restitution must reach the live shape and
    // not just shapes made later.
    scene->setParams(params);
    EXPECT_EQ(scene->groundPlane()->m_friction, 0.6f);
    EXPECT_EQ(scene->groundPlane()->m_restitution, 0.3f);
    EXPECT_EQ(scene->physicsProcess()->scene(), scene);
}

TEST_F(PhysicsScene, CreatingAStumpTwiceLeavesOneBody)
{
    make();
    // The same end and index both times: the second call has to take the first body out of the
    // world, or the count below would be 2.
    for (int i = 0; i < 2; ++i)
        scene->createStump(128, 1, 2, vec2(0.1f, 10.0f), nullptr, kHeight, kDepth, kRadius, 0.3f, 0.5f);
    EXPECT_EQ(scene->getWorld()->bodyCount(), 1);
    const paRigidBody* body = scene->getStump(1, 2)->rigidBody;
    EXPECT_EQ(body->m_shape->m_collisionType, CPhysicsEnum_Stump);
    EXPECT_EQ(body->m_shape->m_collisionMask, 1024u);
    // The capsule includes the buried part: 0.711 + 0.2 = 0.911.
    EXPECT_NEAR(body->m_shape->capsule.length, kHeight + kDepth, 1e-6f);
    EXPECT_FALSE(scene->getStump(1, 2)->isDislodged());
}

TEST_F(PhysicsScene, AfterAResetTheCentreOfMassIsATenthOfAMetreUp)
{
    make();
    // Heights and depths differ so that a centre of mass at the capsule's middle would fail. For
    // 1.2 and 0.45 the middle is at 0.825 - 0.45 = 0.375, yet 0.1 is expected.
    const struct {
        float height, depth, x, z;
    } cases[] = {{0.711f, 0.2f, 0.0f, -10.06f}, {0.5f, 0.0f, 0.11f, 10.06f}, {1.2f, 0.45f, -0.11f, 3.0f}};
    for (const auto& c : cases) {
        for (int32_t end = 0; end < 2; ++end) {
            scene->createStump(128, end, 1, vec2(c.x, c.z), nullptr, c.height, c.depth, kRadius, 0.3f, 0.5f);
            // Fetched anew on each pass, since createStump replaces the stump of the previous
            // case. resetStump works on the existing body, so the pointer still serves for the
            // checks after it.
            paRigidBody* body = scene->getStump(end, 1)->rigidBody;
            // The body is turned, moved, set in motion and half untethered first, so that a reset
            // which skipped one of these would show up below.
            bodySetPose(body, quat::fromAxisRot(vec3(1, 0, 0), 0.7f), vec3(3, 1, 2));
            bodySetLinearVelocity(body, vec3(1, 2, 3));
            scene->getStump(end, 1)->bottomTether->enabled = false;
            scene->resetStump(end, 1, vec2(c.x, c.z), c.height, c.depth);
            EXPECT_NEAR(body->m_worldCenterOfMass.y, 0.1f, 1e-5f) << c.height << " " << c.depth << " end " << end;
            EXPECT_NEAR(body->m_worldCenterOfMass.x, c.x, 1e-5f);
            EXPECT_NEAR(body->m_worldCenterOfMass.z, c.z, 1e-5f);
            EXPECT_EQ(body->m_linearVelocity.y, 0.0f);
            EXPECT_FALSE(scene->getStump(end, 1)->isDislodged());
        }
    }
}

TEST_F(PhysicsScene, TethersTravelThroughAStateAsOneBitAndADisplacement)
{
    make();
    // The first argument is a diameter: 0.072 gives the sphere a radius of 0.036.
    scene->createBallPhysicsObject(0.072f, 0.16f, 0.5f, 0.5f);
    EXPECT_EQ(scene->ballShape()->sphere.radius, 0.036f);
    CPhysicsState before;
    scene->writeToPhysicsState(&before);
    EXPECT_EQ(before.stumpConstraintsEnabled, 0u) << "no stump yet";
    for (float d : {before.stumpTopConstraintAllowableDisplacement[0][0], before.stumpTopConstraintAllowableDisplacement[1][2]})
        EXPECT_EQ(d, 0.0f);
    scene->readFromPhysicsState(before); // the missing stumps are left alone
    // The one body is the ball; reading a state creates no stumps.
    EXPECT_EQ(scene->getWorld()->bodyCount(), 1);

    wicket(0, -10.06f);
    wicket(1, 10.06f);
    CPhysicsStump* loose = scene->getStump(1, 0);
    // The two tethers are set apart on purpose: the state has a single bit per stump, so it cannot
    // tell which of them was holding.
    loose->topTether->enabled = false; // only the bottom tether holds
    loose->topTether->length = 0.2f;
    CPhysicsStump* out = scene->getStump(0, 2);
    out->topTether->enabled = false;
    out->bottomTether->enabled = false;
    CPhysicsState state;
    scene->writeToPhysicsState(&state);
    // The bit of a stump is end * 3 + index. Stump (0, 2) lost both tethers, so bit 2 is clear and
    // the value is 0x3B; stump (1, 0) is bit 3 and stays set because one tether still holds.
    EXPECT_EQ(state.stumpConstraintsEnabled, 0x3Fu & ~(1u << 2));
    // The top tether's length is written even though that tether is disabled.
    EXPECT_EQ(state.stumpTopConstraintAllowableDisplacement[1][0], 0.2f);
    EXPECT_EQ(state.ballState.ddy, -9.8f);
    EXPECT_EQ(state.findObjectState("bail11")->collisionMask, 0);

    // Changed from 0.2 so that the length found after the read can only have come from the state.
    state.stumpTopConstraintAllowableDisplacement[1][0] = 0.1f;
    scene->readFromPhysicsState(state);
    // A set bit switches both tethers on, including the top one that was off when the state was
    // written. A clear bit leaves the stump dislodged.
    EXPECT_TRUE(loose->topTether->enabled);
    EXPECT_TRUE(loose->bottomTether->enabled);
    EXPECT_EQ(loose->topTether->length, 0.1f);
    EXPECT_TRUE(out->isDislodged());
}

TEST_F(PhysicsScene, AWholeSceneComesBackFromItsState)
{
    make();
    scene->createBallPhysicsObject(0.072f, 0.16f, 0.5f, 0.5f);
    wicket(0, -10.06f);
    wicket(1, 10.06f);
    CPhysicsState saved;
    scene->writeToPhysicsState(&saved);
    // One stump from each end is disturbed, along with the ball and a bail, so the read has to
    // restore bodies of every kind in the scene.
    for (CPhysicsStump* s : {scene->getStump(0, 0), scene->getStump(1, 2)}) {
        bodySetPose(s->rigidBody, quat::fromAxisRot(vec3(0, 0, 1), 1.0f), vec3(1, 1, 1));
        bodySetLinearVelocity(s->rigidBody, vec3(0, 5, 0));
    }
    bodySetLinearVelocity(scene->ballRigidBody(), vec3(30, 0, 0));
    scene->getBail(1, 1)->rigidBody->m_gravityMult = 1.0f;
    scene->readFromPhysicsState(saved);
    CPhysicsState again;
    scene->writeToPhysicsState(&again);
    // Compares raw bytes, so padding and the sign of a zero count too: a field that came back as
    // -0.0 instead of 0.0 would fail, though the two are equal as floats.
    EXPECT_EQ(std::memcmp(&saved, &again, sizeof saved), 0);
}

TEST_F(PhysicsScene, StumpsAreObstaclesWithPoolsAndNothingWithoutThem)
{
    Pool obstacles(16, int32_t(sizeof(CObstacle)));
    Pool places(16, int32_t(sizeof(CPositionInfo)));
    make(obstacles.pool, places.pool);
    wicket(0, -10.06f);
    ASSERT_EQ(obstacles.pool->count, 3);
    for (int32_t k = 0; k < 3; ++k) {
        const CObstacle* o = static_cast<const CObstacle*>(obstacles.pool->find(uint8_t(10 + k)));
        ASSERT_NE(o, nullptr);
        // Only the middle stump has a radius to steer around; the outer two are recorded with
        // zero.
        EXPECT_EQ(o->avoidanceRadius, k == 1 ? 0.5f : 0.0f) << k;
        EXPECT_EQ(o->radius, kRadius);
        EXPECT_EQ(o->movablePriority, kMovablePriority_Stump);
        EXPECT_EQ(o->collidable, 0);
        const CPositionInfo* p = static_cast<const CPositionInfo*>(places.pool->find(uint8_t(10 + k)));
        // Places are two-dimensional, so their y is the world's z.
        EXPECT_EQ(p->position.y, -10.06f);
        EXPECT_EQ(p->facing.x, 1.0f);
    }
    scene->resetStump(0, 1, vec2(0, -10.06f), kHeight, kDepth);
    // Id 11 is the middle stump of end 0. Its record was not collidable after creation and becomes
    // so through the reset.
    EXPECT_EQ(static_cast<const CObstacle*>(obstacles.pool->find(11))->collidable, 1);
    // Disposing gives the records back while both pools still exist, which the two counts confirm
    // before the scene itself is deleted.
    scene->dispose();
    EXPECT_EQ(obstacles.pool->count, 0);
    EXPECT_EQ(places.pool->count, 0);

    // One pool alone records nothing.
    delete scene;
    // The first scene had to be deleted by now, as make() is about to overwrite its pointer and
    // its shapes would otherwise remain in the count TearDown checks.
    Pool alone(16, int32_t(sizeof(CObstacle)));
    make(alone.pool, nullptr);
    wicket(1, 10.06f);
    scene->resetStump(1, 1, vec2(0, 10.06f), kHeight, kDepth);
    EXPECT_EQ(alone.pool->count, 0);
    // End 1, index 1 gives 10 + 3 + 1 = 14.
    EXPECT_EQ(scene->getStump(1, 1)->id, 14) << "the stump keeps its id";
}

TEST_F(PhysicsScene, ModelsFollowTheirBodiesAndScaleWithoutMoving)
{
    make();
    CModel* model = new CModel();
    scene->createStump(128, 0, 1, vec2(0.0f, -10.0f), model, kHeight, kDepth, kRadius, 0.3f, 0.5f);
    CPhysicsStump* stump = scene->getStump(0, 1);
    // Points into the model's own matrix, so the later checks see what updatePosition writes
    // without fetching it again. Elements 12 to 14 are the translation and 8 to 10 the third axis.
    const float* m = model->getMatrix();
    // 0.911 / 2 - 0.2 = 0.2555, the height of the capsule's middle above the ground.
    EXPECT_NEAR(m[13], (kHeight + kDepth) * 0.5f - kDepth, 1e-6f) << "set when initialised";
    EXPECT_NEAR(m[9], 1.0f, 1e-6f) << "the capsule's axis is up";
    stump->modelScale = 2.0f;
    stump->updatePosition();
    // The scale of 2 multiplies the axes, so both unit entries double while z in the translation
    // remains -10.
    EXPECT_NEAR(m[9], 2.0f, 1e-6f);
    EXPECT_NEAR(m[0], 2.0f, 1e-6f);
    EXPECT_EQ(m[14], -10.0f) << "the translation is not scaled";
    model->setVisible(false);
    EXPECT_FALSE(model->isVisible());
    stump->model = nullptr; // a model without a manager stays ours
    model->destroy();
}

TEST_F(PhysicsScene, APropUnderAUsedNameReplacesTheEarlierOne)
{
    make();
    const frame at = frame::fromQuatPos(quat::identity(), vec3(5, 1, 5));
    // Both props share this shape. The test keeps its own reference until the end, so replacing
    // the first prop cannot free the shape while the second is being made from it.
    paCollisionShape* box = makeSphereShape(0.2f);
    box->m_collisionType = CPhysicsEnum_Prop;
    CPhysicsObject* first = scene->createPhysicsProp(paString::fromCString("helmet"), at, nullptr, box, 1.0f, vec3());
    CPhysicsObject* second = scene->createPhysicsProp(paString::fromCString("helmet"), at, nullptr, box, 2.0f, vec3());
    // From here on first is used for its address alone, since the second call has replaced it.
    EXPECT_NE(first, second);
    EXPECT_EQ(scene->getProp(paString::fromCString("helmet")), second);
    EXPECT_EQ(scene->getProp(paString::fromCString("cap")), nullptr);
    EXPECT_EQ(scene->propCount(), 1);
    EXPECT_EQ(scene->getWorld()->bodyCount(), 1) << "the earlier prop's body left the world";
    shapeDecRef(box);
}

TEST_F(PhysicsScene, ACollisionCapsuleTakesTheScaledFrame)
{
    frame f = frame::fromQuatPos(quat::identity(), vec3(0, 1, 0));
    // Only x is stretched, so the matrix's first element tells whether the scale was taken over;
    // element 13 is the translation's y.
    f.s = vec3(2, 1, 1);
    paCollisionShape* capsule = CPhysicsScene::createCollisionCapsule(f, 0.4f, 0.05f, CPhysicsEnum_BatterTorso);
    EXPECT_EQ(capsule->m_collisionType, CPhysicsEnum_BatterTorso);
    // The mask follows from the collision type passed in, as the call names no mask.
    EXPECT_EQ(capsule->m_collisionMask, 0x4004u);
    EXPECT_EQ(capsule->m_shapeToParent[0], 2.0f);
    EXPECT_EQ(capsule->m_shapeToParent[13], 1.0f);
    // The capsule belongs to the caller, with no scene to release it.
    shapeDecRef(capsule);
}

// A task that records its calls and takes a set number of steps.
struct RecordingTask final : CPhysicsTask {
    RecordingTask(std::string n, int32_t p, int32_t steps, std::vector<std::string>* l)
        : name(std::move(n)), left(steps), log(l)
    {
        priority = p;
    }
    // Grants as many steps as the constructor was given: with 2 the calls return true, true,
    // false. A count of 0 refuses at once, so the task is finished without a step.
    bool beginStep(CPhysicsScene*, float* dt) override
    {
        *dt = 0.5f;
        return left-- > 0;
    }
    // std::to_string prints six decimals, hence "0.500000" in the expected log.
    void step(CPhysicsScene*, float dt) override { log->push_back(name + " step " + std::to_string(dt)); }
    void endStep(CPhysicsScene*) override { log->push_back(name + " end"); }
    void finish(CPhysicsScene*) override { log->push_back(name + " finish"); }
    std::string name;
    int32_t left;
    // Shared by the tasks of one test, so the entries show how their calls interleave. It must
    // outlive them.
    std::vector<std::string>* log;
};

// The cast is valid only while each task in the list is a RecordingTask.
std::vector<std::string> order(const CPhysicsProcess& process)
{
    std::vector<std::string> names;
    for (CPhysicsTask* t = process.first(); t; t = CPhysicsProcess::next(t))
        names.push_back(static_cast<RecordingTask*>(t)->name);
    return names;
}

TEST(PhysicsProcess, TasksRunByPriorityEqualOnesInTheOrderAdded)
{
    std::vector<std::string> log;
    // Declared before the tasks, so they are destroyed first and leave a list that still exists. A
    // null scene will do because these tasks ignore it.
    CPhysicsProcess process(nullptr);
    process.update(); // nothing to run
    RecordingTask idle("idle", CPhysicsTask::PRIORITY_IDLE, 1, &log);
    RecordingTask high1("high1", CPhysicsTask::PRIORITY_HIGH, 0, &log);
    RecordingTask high2("high2", CPhysicsTask::PRIORITY_HIGH, 0, &log);
    RecordingTask critical("critical", CPhysicsTask::PRIORITY_CRITICAL, 2, &log);
    // The idle task goes in first and must still end up last, so priority outranks the order of
    // adding.
    for (RecordingTask* t : {&idle, &high1, &high2})
        process.addTask(t);
    EXPECT_EQ(order(process), (std::vector<std::string>{"high1", "high2", "idle"}));
    process.addTask(&critical);
    EXPECT_EQ(order(process), (std::vector<std::string>{"critical", "high1", "high2", "idle"}));
    process.addTask(&high1); // moved behind its equal, not listed twice
    EXPECT_EQ(order(process), (std::vector<std::string>{"critical", "high2", "high1", "idle"}));
    {
        RecordingTask gone("gone", CPhysicsTask::PRIORITY_CRITICAL, 0, &log);
        process.addTask(&gone);
    } // its destructor leaves the list
    EXPECT_EQ(order(process).size(), 4u);
    // Removing a task that is no longer listed does nothing, and the task can be added again
    // afterwards.
    CPhysicsProcess::removeTask(&idle);
    CPhysicsProcess::removeTask(&idle);
    process.addTask(&idle);
    process.update();
    // Each task runs to its end before the next starts: critical takes its two steps, the high
    // ones have none and log just a finish, and idle takes one. high2 precedes high1 because of
    // the re-adding above.
    EXPECT_EQ(log, (std::vector<std::string>{"critical step 0.500000", "critical end", "critical step 0.500000",
                                             "critical end", "critical finish", "high2 finish", "high1 finish",
                                             "idle step 0.500000", "idle end", "idle finish"}));
}

} // namespace
