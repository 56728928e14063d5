// A player's collision shapes from a posed test skeleton: capsules and
// spheres between joints, their kinds, the bat at the attachment's joint and
// the pads at the legs, the user data, and the configuration read from Lua.
#include "engine/core/ids/CIdManager.h"
#include "engine/core/ids/CIdPool.h"
#include "engine/core/text/paPermanentNames.h"
#include "engine/physics/CPhysicsWorld.h"
#include "engine/sceneasset/frame/CHotSpotFilter.h"
#include "game/characters/records/CAttachmentInfo.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/physics/scene/CPhysicsEnum.h"
#include "game/physics/players/CPlayerCollision.h"
#include "tests/engine/physics/physics_test_support.h"
#include "tests/game/physics/physics_lua_fixture.h"
#include "tests/support/lua_key_orders.h"

#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using physicstest::LoadedSet;

collisionblob::Mesh slab()
{
    collisionblob::Mesh mesh;
    mesh.vertices = {{-0.05f, 0, 0}, {0.05f, 0, 0}, {0.05f, 0.5f, 0}, {-0.05f, 0.5f, 0}};
    mesh.triangles = {{0, 1, 2}, {0, 2, 3}};
    return mesh;
}

std::vector<uint8_t> padsBlob(std::vector<const char*> names)
{
    std::vector<collisionblob::Instance> instances;
    for (const char* name : names) {
        collisionblob::Instance i;
        i.name = name;
        instances.push_back(i);
    }
    return collisionblob::write({slab()}, instances);
}

void pose(CCharacterSkeleton& s, const char* name, vec3 at, float scale = 1.0f)
{
    const int32_t j = s.addJoint(name);
    float m[16] = {scale, 0, 0, 0, 0, scale, 0, 0, 0, 0, scale, 0, at.x, at.y, at.z, 1};
    s.setWorldMatrix(j, m);
}

vec3 rowOf(const float* m, int r) { return {m[r * 4], m[r * 4 + 1], m[r * 4 + 2]}; }

class PlayerCollisionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        world = std::make_unique<CPhysicsWorld>(64, CPhysicsEnum_Count, 4, 0.0f);
        collision = std::make_unique<CPlayerCollision>(world.get());
        pose(skeleton, "Hips", vec3(0, 1.0f, 0));
        pose(skeleton, "Neck", vec3(0, 1.5f, 0));
        pose(skeleton, "LeftLeg", vec3(-0.1f, 0.5f, 0));
        pose(skeleton, "RightLeg", vec3(0.1f, 0.5f, 0));
        pose(skeleton, "LeftFoot", vec3(-0.1f, 0.005f, 0));
        pose(skeleton, "LeftToeBase", vec3(-0.1f, 0.0f, 0));
        pose(skeleton, "RightHand", vec3(0.3f, 1.0f, 0.2f));
        ASSERT_TRUE(collision->addBodyPart("spine", CPlayerCollisionJoint_Hips, CPlayerCollisionJoint_Neck, 0.05f,
                                           CPhysicsEnum_BatterTorso));
        ASSERT_TRUE(collision->addBodyPart("toe", CPlayerCollisionJoint_LeftFoot, CPlayerCollisionJoint_LeftToeBase,
                                           0.04f, CPhysicsEnum_BatterTorso));
        collision->setBatSurface(0.4f, 0.6f, CPhysicsEnum_Bat);
        attachments.resize(size_t(CIdPool::totalSize(16, int32_t(sizeof(CAttachmentInfo)))) + 16);
        pool = ::new (alignedStorage()) CIdPool(16, int32_t(sizeof(CAttachmentInfo)));
        auto* a = ::new (pool->insert(5, &ids)) CAttachmentInfo();
        a->batJointName = paPermanentNames::idOf("RightHand");
    }
    void TearDown() override
    {
        collision.reset();
        EXPECT_EQ(world->staticCount(), 0);
        world.reset();
    }
    void* alignedStorage()
    {
        uintptr_t p = reinterpret_cast<uintptr_t>(attachments.data());
        return reinterpret_cast<void*>((p + 15) & ~uintptr_t(15));
    }
    paCollisionShape* shapeNamed(const char* name) const
    {
        for (int32_t i = 0; i < collision->shapeCount(); ++i)
            if ((collision->shape(i)->m_userData >> 16) == CPlayerCollision::partHash(name))
                return collision->shape(i);
        return nullptr;
    }

    physicstest::ShapePool shapes{64};
    std::unique_ptr<CPhysicsWorld> world;
    std::unique_ptr<CPlayerCollision> collision;
    CCharacterSkeleton skeleton;
    CIdManager ids;
    std::vector<uint8_t> attachments;
    CIdPool* pool = nullptr;
    LoadedSet bat{physicstest::oneMeshBlob(slab(), "bat")};
    LoadedSet pads{padsBlob({"pads_LH", "pads_RH"})};
};

TEST_F(PlayerCollisionTest, ACapsuleEndsAtItsJointsAndNearJointsGiveASphere)
{
    collision->update(5, &skeleton, true, true, nullptr, nullptr, nullptr);
    ASSERT_EQ(collision->shapeCount(), 2);
    const paCollisionShape* spine = shapeNamed("spine");
    ASSERT_NE(spine, nullptr);
    EXPECT_EQ(spine->m_shapeType, kShapeCapsule);
    EXPECT_NEAR(spine->capsule.length, 0.6f, 1e-6f);
    EXPECT_NEAR(spine->capsule.radius, 0.05f, 1e-6f);
    vec3 s0, s1;
    capsuleEnds(spine, spine->m_shapeToParent, &s0, &s1);
    EXPECT_NEAR(std::fmin(length3(s0 - vec3(0, 1.0f, 0)), length3(s1 - vec3(0, 1.0f, 0))), 0.0f, 1e-5f);
    EXPECT_NEAR(std::fmin(length3(s0 - vec3(0, 1.5f, 0)), length3(s1 - vec3(0, 1.5f, 0))), 0.0f, 1e-5f);
    const paCollisionShape* toe = shapeNamed("toe");
    ASSERT_NE(toe, nullptr);
    EXPECT_EQ(toe->m_shapeType, kShapeSphere) << "joints 5 mm apart";
    EXPECT_NEAR(toe->sphere.radius, 0.04f, 1e-6f);
    EXPECT_NEAR(toe->m_shapeToParent[13], 0.005f, 1e-6f) << "at the start joint";
    EXPECT_EQ(spine->m_friction, CPlayerCollision::kBodyFriction);
    EXPECT_EQ(spine->m_restitution, CPlayerCollision::kBodyRestitution);
    EXPECT_EQ(spine->m_collisionMask, 0u);
    EXPECT_EQ(world->staticCount(), 2);

    // A scaled start joint scales the radius; the rebuild replaces the shapes.
    pose(skeleton, "Hips", vec3(0, 1.0f, 0), 2.0f);
    collision->update(5, &skeleton, true, true, nullptr, nullptr, nullptr);
    EXPECT_EQ(world->staticCount(), 2);
    EXPECT_NEAR(shapeNamed("spine")->capsule.radius, 0.1f, 1e-6f);
    collision->update(5, nullptr, true, true, nullptr, nullptr, nullptr);
    EXPECT_EQ(collision->shapeCount(), 0) << "no skeleton, no shapes";
}

TEST_F(PlayerCollisionTest, KindsFollowIsFirstAndCollisionsOn)
{
    const struct {
        bool isFirst, collisionsOn;
        int32_t part, pad;
    } cases[] = {
        {true, true, CPhysicsEnum_BatterTorso, CPhysicsEnum_BatterTorso},
        {false, true, CPhysicsEnum_Player, CPhysicsEnum_Player},
        {true, false, CPhysicsEnum_PlayerNonCollision, CPhysicsEnum_BatterTorso},
        {false, false, CPhysicsEnum_PlayerNonCollision, CPhysicsEnum_Player},
    };
    for (const auto& c : cases) {
        collision->update(5, &skeleton, c.isFirst, c.collisionsOn, bat.set, pads.set, pool);
        ASSERT_EQ(collision->shapeCount(), 5);
        EXPECT_EQ(shapeNamed("spine")->m_collisionType, c.part) << c.isFirst << c.collisionsOn;
        EXPECT_EQ(shapeNamed("leftpad")->m_collisionType, c.pad) << c.isFirst << c.collisionsOn;
        EXPECT_EQ(shapeNamed("rightpad")->m_collisionType, c.pad) << c.isFirst << c.collisionsOn;
        EXPECT_EQ(shapeNamed("bat")->m_collisionType, CPhysicsEnum_Bat) << "the configured kind";
    }
}

TEST_F(PlayerCollisionTest, BatAndPadsSitAtTheirJointsWithTheirNames)
{
    EXPECT_EQ(CPlayerCollision::partHash("bat"), 0x70B7);
    EXPECT_EQ(CPlayerCollision::partHash("leftpad"), 0x51E7);
    EXPECT_EQ(CPlayerCollision::partHash("rightpad"), 0x8C37);
    EXPECT_EQ(CPlayerCollision::partHash("LeftPad"), 0x51E7) << "names are folded to lower case";
    collision->update(5, &skeleton, true, true, bat.set, pads.set, pool);
    const paCollisionShape* left = shapeNamed("leftpad");
    const paCollisionShape* batShape = shapeNamed("bat");
    ASSERT_TRUE(left && batShape && shapeNamed("rightpad"));
    EXPECT_EQ(left->m_userData, 5u | (0x51E7u << 16));
    EXPECT_EQ(left->m_shapeType, kShapePolySoup);
    EXPECT_FLOAT_EQ(left->m_shapeToParent[12], -0.1f);
    EXPECT_FLOAT_EQ(shapeNamed("rightpad")->m_shapeToParent[12], 0.1f);
    EXPECT_FLOAT_EQ(batShape->m_shapeToParent[14], 0.2f) << "at the attachment's bat joint";
    EXPECT_EQ(batShape->m_friction, 0.4f);
    EXPECT_EQ(batShape->m_restitution, 0.6f);
    float m[16];
    ASSERT_TRUE(collision->findShapeTransform(0x51E7, m));
    EXPECT_FLOAT_EQ(m[12], -0.1f);
    EXPECT_FALSE(collision->findShapeTransform(0x1234, m));
    EXPECT_STREQ(collision->findBodyPartName(0x51E7), "leftpad");
    EXPECT_STREQ(collision->findBodyPartName(CPlayerCollision::partHash("spine")), "spine");
    EXPECT_EQ(collision->findBodyPartName(0x1234), nullptr);

    // Another player without a bat joint: no bat.
    collision->update(6, &skeleton, true, true, bat.set, pads.set, pool);
    EXPECT_EQ(shapeNamed("bat"), nullptr);
    EXPECT_EQ(shapeNamed("leftpad")->m_userData & 0xFF, 6u);
}

TEST_F(PlayerCollisionTest, MissingJointsAndPadsLeaveOnlyWhatExists)
{
    LoadedSet leftOnly{padsBlob({"pad_L"})};
    CCharacterSkeleton bare;
    pose(bare, "Hips", vec3(0, 1, 0));
    pose(bare, "LeftLeg", vec3(-0.1f, 0.5f, 0));
    collision->update(5, &bare, true, true, nullptr, leftOnly.set, nullptr);
    ASSERT_EQ(collision->shapeCount(), 1) << "no Neck, no toe joints, no right pad";
    EXPECT_NE(shapeNamed("leftpad"), nullptr);
    // A right-only set on a skeleton without legs places nothing.
    LoadedSet rightOnly{padsBlob({"pad_RH"})};
    CCharacterSkeleton noLegs;
    pose(noLegs, "Hips", vec3(0, 1, 0));
    collision->update(5, &noLegs, true, true, nullptr, rightOnly.set, nullptr);
    EXPECT_EQ(collision->shapeCount(), 0);
}

TEST_F(PlayerCollisionTest, AStartJointAlongTheAxisStillGivesAnOrthonormalCapsule)
{
    // The start joint's first row points along the capsule (x).
    CCharacterSkeleton s;
    pose(s, "Hips", vec3(0, 1, 0));
    pose(s, "Neck", vec3(0.5f, 1, 0));
    collision->update(5, &s, true, true, nullptr, nullptr, nullptr);
    const paCollisionShape* spine = shapeNamed("spine");
    ASSERT_NE(spine, nullptr);
    const float* m = spine->m_shapeToParent;
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(length3(rowOf(m, r)), 1.0f, 1e-5f) << r;
        for (int q = r + 1; q < 3; ++q)
            EXPECT_NEAR(dot3(rowOf(m, r), rowOf(m, q)), 0.0f, 1e-5f) << r << q;
    }
    EXPECT_NEAR(m[8], 1.0f, 1e-6f) << "the axis";
}

// The body keeps each joint's world matrix from its last update, which is
// what the hot-spot view's body spots follow.
TEST_F(PlayerCollisionTest, JointMatricesFollowTheLastUpdate)
{
    float m[16];
    EXPECT_FALSE(collision->getJointMatrix(CPlayerCollisionJoint_Hips, m)) << "no update yet";
    collision->update(5, &skeleton, true, true, nullptr, nullptr, nullptr);
    ASSERT_TRUE(collision->getJointMatrix(CPlayerCollisionJoint_Hips, m));
    EXPECT_EQ(rowOf(m, 3).y, 1.0f);
    const int32_t refused[] = {CPlayerCollisionJoint_LeftArm, -1, CPlayerCollisionJoint_Count};
    for (int32_t joint : refused)
        EXPECT_FALSE(collision->getJointMatrix(joint, m)) << joint << ": not on the skeleton, or no joint";

    CHotSpotFilter spots;
    spots.setJointSource(collision.get());
    spots.addBatterBodyHotSpot(vec3(0, 1.2f, 0), CPlayerCollisionJoint_Hips, Time{}, 1.0f);
    ASSERT_EQ(spots.getSpotCount(), 1);
    EXPECT_NEAR(spots.getSpot(0).position[1], 0.2f, 1e-6f) << "in the joint's space";
    pose(skeleton, "Hips", vec3(1.0f, 1.0f, 0)); // the batter moves
    collision->update(5, &skeleton, true, true, nullptr, nullptr, nullptr);
    spots.update(Time::fromSeconds(0.25));
    float v[CHotSpotFilter::kCapacity][4];
    spots.spotVectors(v);
    EXPECT_FLOAT_EQ(v[0][0], 1.0f) << "the spot moved with the hips";
    EXPECT_FLOAT_EQ(v[0][1], 1.2f);

    collision->dispose();
    EXPECT_FALSE(collision->getJointMatrix(CPlayerCollisionJoint_Hips, m)) << "gone with the shapes";
    collision->update(5, nullptr, true, true, nullptr, nullptr, nullptr);
    EXPECT_FALSE(collision->getJointMatrix(CPlayerCollisionJoint_Hips, m)) << "no skeleton, no pose";
    spots.spotVectors(v);
    EXPECT_EQ(v[0][3], 0.0f) << "a body without a pose shows no spot";
}

using PlayerCollisionLua = physicstest::PhysicsLuaTest;

TEST_F(PlayerCollisionLua, TheHotSpotFilterTakesThePlayersCollisionBody)
{
    run(physicstest::kSpineCollisionLua);
    run(R"lua(
        scene = CPhysicsScene(CIdManager(), nil, nil)
        pc, skeleton = spineCollision(scene.physicsWorld)
        local f = frame()
        f.t = vec3(0, 1.5, 0)
        skeleton:setJointFrame("Neck", f)
        pc:update(3, skeleton, true, true, nil, nil, nil)
        spots = CHotSpotFilter()
    )lua");
    // A spot on the neck lands only while the filter has a posed body.
    const auto bodySpotAdded = [this] {
        run(R"lua(
            spots:clearSpots()
            spots:addBatterBodyHotSpot(vec3(0, 1.6, 0), CPlayerCollisionJoint.toInt(CPlayerCollisionJoint.Neck), Time(), 2)
        )lua");
        return global<CHotSpotFilter>("spots")->getSpotCount() == 1;
    };
    run("assert(spots.playerCollision == nil)");
    EXPECT_FALSE(bodySpotAdded()) << "no body: no spot";
    run(R"lua(
        spots.playerCollision = pc
        assert(spots.playerCollision == pc, "the same object back")
    )lua");
    EXPECT_TRUE(bodySpotAdded());
    run(R"lua(
        local ok, message = pcall(function() spots.playerCollision = skeleton end)
        assert(not ok, "a skeleton is no collision body")
        spots.playerCollision = nil
        assert(spots.playerCollision == nil)
    )lua");
    EXPECT_FALSE(bodySpotAdded());
    run("spots.playerCollision = pc");
    EXPECT_TRUE(bodySpotAdded());
    run("pc:dispose()");
    EXPECT_FALSE(bodySpotAdded()) << "a disposed body has no pose";
    run(R"lua(
        pc = nil
        collectgarbage()
        assert(spots.playerCollision == nil, "the collected body is let go")
    )lua");
    EXPECT_FALSE(bodySpotAdded());
    run("scene:dispose()");
}

TEST_F(PlayerCollisionLua, ReadConfigChecksTheTableAndFindsNames)
{
    run(R"lua(
        scene = CPhysicsScene(CIdManager(), nil, nil)
        pc = CPlayerCollision(scene.physicsWorld)
        local J = CPlayerCollisionJoint
        pc:readConfig({spine = {JointStart = J.Hips, JointEnd = J.Neck, MedianRadius = 0.1,
                                CollisionEnum = CPhysicsEnum.BatterTorso}},
                      {friction = 0.5, restitution = 0.4, collisionType = 12})
        assert(CPlayerCollisionJoint.Count == 19 and J.HatJoint ~= nil)
        assert(pc:findBodyPartName(0x51E7) == "leftpad" and pc:findBodyPartName(1) == nil)
        local many = {}
        for i = 1, 22 do
            many["part" .. i] = {JointStart = J.Hips, JointEnd = J.Neck, MedianRadius = 0.1, CollisionEnum = 7}
        end
        local ok, message = pcall(pc.readConfig, pc, many, {friction = 0, restitution = 0, collisionType = 12})
        assert(not ok and message:find("at most 21"), message)
        ok, message = pcall(pc.readConfig, pc, {arm = {JointStart = J.LeftArm, MedianRadius = 0.1,
                                                      CollisionEnum = 7}},
                            {friction = 0, restitution = 0, collisionType = 12})
        assert(not ok and message:find("JointEnd"), message)
        ok, message = pcall(pc.readConfig, pc, {}, {friction = 0, restitution = 0})
        assert(not ok and message:find("collisionType"), message)
        -- a refused table keeps the last one
        skeleton = CCharacterSkeleton()
        skeleton:addJoint("Hips")
        skeleton:addJoint("Neck")
        local f = frame()
        f.t = vec3(0, 1.5, 0)
        skeleton:setJointFrame("Neck", f)
        pc:update(3, skeleton, true, true, nil, nil, nil)
        ok, message = pcall(pc.update, pc, 3, skeleton, true, true, nil, nil, CIdManager())
        assert(not ok and message:find("CAttachmentInfo"), message)
        pc:dispose()
        assert(not pcall(skeleton.setJointFrame, skeleton, "Head", f))
        pc = nil
        collectgarbage()
        scene:dispose()
    )lua");
}

// The scene's dispose deletes the world a player collision was made with:
// the collision's next update is a Lua error, not a read of the freed world.
TEST_F(PlayerCollisionLua, AnUpdateAfterTheScenesDisposeIsALuaError)
{
    run(physicstest::kSpineCollisionLua);
    run(R"lua(
        scene = CPhysicsScene(CIdManager(), nil, nil)
        pc, skeleton = spineCollision(scene.physicsWorld)
        pc:update(3, skeleton, true, true, nil, nil, nil)
        scene:dispose()
        local ok, message = pcall(pc.update, pc, 3, skeleton, true, true, nil, nil, nil)
        assert(not ok and message:find("world was disposed", 1, true), message)
        pc:dispose()
        pc = nil
        collectgarbage()
    )lua");
}

} // namespace

namespace {

// The parts of pc as "name:start-end/radius" in their stored order.
std::string playerCollisionPartList(const CPlayerCollision& pc)
{
    std::string list;
    for (int32_t i = 0; i < pc.bodyPartCount(); ++i) {
        const CPlayerCollision::BodyPart& part = pc.bodyPart(i);
        list += std::string(paPermanentNames::textOf(part.name)) + ":" + std::to_string(part.jointStart) + "-" +
                std::to_string(part.jointEnd) + "/" + std::to_string(part.medianRadius) + " ";
    }
    return list;
}

// Two machines read the same configuration into equal parts (the order the
// world's tree takes its static shapes in), however their tables were built.
TEST_F(PlayerCollisionLua, ReadConfigKeepsThePartsInNameOrderWhateverTheTablesHistory)
{
    const char* const build = R"lua(
        local J = CPlayerCollisionJoint
        local names = {'spine', 'head', 'leftarm', 'rightarm', 'lefthand', 'righthand', 'leftleg', 'rightleg',
                       'hips', 'neck', 'leftfoot', 'rightfoot'}
        entries = {}
        for i, name in ipairs(names) do
            entries[i] = {name, {JointStart = J.Hips, JointEnd = J.Neck, MedianRadius = 0.01 * i, CollisionEnum = 7}}
        end
        scene = CPhysicsScene(CIdManager(), nil, nil)
        pc = CPlayerCollision(scene.physicsWorld)
    )lua";
    std::string raws[2], parts[2];
    for (int run = 0; run < 2; ++run) {
        if (run == 1) {
            TearDown();
            SetUp();
        }
        ASSERT_EQ(tvtest::runLua(L, tvtest::kLuaKeyOrderHelpers), "");
        ASSERT_EQ(tvtest::runLua(L, build), "");
        ASSERT_EQ(tvtest::runLua(L, run == 0 ? std::string("parts = keyOrderBuild(entries)")
                                             : "parts = keyOrderScrambled(entries, [[" + raws[0] + "]])"),
                  "");
        raws[run] = tvtest::evalLua(L, "keyOrderRaw(parts)");
        ASSERT_EQ(tvtest::runLua(L, "pc:readConfig(parts, {friction = 0.5, restitution = 0.4, collisionType = 12})"),
                  "");
        parts[run] = playerCollisionPartList(*global<CPlayerCollision>("pc"));
        ASSERT_EQ(tvtest::runLua(L, "pc:dispose() pc = nil collectgarbage() scene:dispose()"), "");
    }
    EXPECT_NE(raws[0], raws[1]) << "the raw walks should differ, or the test shows nothing";
    EXPECT_EQ(parts[0].rfind("head:", 0), 0u) << parts[0];
    EXPECT_EQ(parts[1], parts[0]);
}

} // namespace
