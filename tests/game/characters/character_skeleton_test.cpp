// The character skeleton loaded from a rig: joints as scene nodes of a
// database, parented as the rig says; lookups without regard to case; the
// root's scale and heading; dispose; rigs whose bytes do not hold together.
#include "engine/asset/CBlobAsset.h"
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/math/paMatrix.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "game/characters/CCharacterSkeleton.h"
#include "tests/support/fake_blob_source.h"
#include "tools/charpack/paRigWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::FakeBlobSource;

constexpr float kPi = 3.14159265358979f;

// hips (1 m up) - spine - head; hips - thigh_l
std::vector<paRigJoint> smallRig()
{
    // Parents count records, not joints: 0 means Hips, which becomes joint 1 behind the added
    // root. Positions are relative to the parent, so Head ends up at a height of 1.0 + 0.5 + 0.3 =
    // 1.8.
    return {rigJoint("Hips", -1, 0.0f, 1.0f, 0.0f), rigJoint("Spine", 0, 0.0f, 0.5f, 0.0f),
            rigJoint("Head", 1, 0.0f, 0.3f, 0.1f), rigJoint("Thigh_L", 0, 0.2f, -0.1f, 0.0f)};
}

class CharSkeleton : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        database = PDatabase::find(PDatabase::create("characters", nullptr));
        ASSERT_NE(database, nullptr);
        manager = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
    }
    void TearDown() override
    {
        // Skeletons go first, while the database that holds their nodes and the manager that holds
        // their blobs still exist.
        skeletons.clear();
        manager->unloadAll(true);
        delete manager;
        PDatabase::destroy(database->getHandle());
        PSceneLibrary::shutdown();
    }
    // polls is handed to the fake source to hold the blob back; with 0 it is not held back. The
    // name must match the one later given to load, without folder or extension.
    void addRig(const std::string& name, std::vector<uint8_t> bytes, int polls = 0)
    {
        source.add("rigs/" + name + ".rig", {std::move(bytes), {}, polls});
    }
    CCharacterSkeleton& skeleton()
    {
        // Held by pointer, so a reference handed out earlier stays good when a later skeleton
        // makes the vector grow.
        skeletons.push_back(std::make_unique<CCharacterSkeleton>());
        return *skeletons.back();
    }
    // The skeleton of the rig once its blob has arrived.
    CCharacterSkeleton& loaded(const std::string& name)
    {
        CCharacterSkeleton& s = skeleton();
        EXPECT_TRUE(s.load(manager, database, name.c_str()));
        // Two steps are needed: waitForAll brings the blob in, and the isLoaded below then builds
        // the joints from it.
        manager->waitForAll(nullptr, nullptr);
        EXPECT_TRUE(s.isLoaded());
        return s;
    }
    // Matrices hold the translation in their last row, elements 12 to 14.
    static vec3 translation(const float* m) { return {m[12], m[13], m[14]}; }

    FakeBlobSource source;
    paAssetNotifier notifier{"AssetNotifier"};
    paAssetManager* manager = nullptr;
    PDatabase* database = nullptr;
    std::vector<std::unique_ptr<CCharacterSkeleton>> skeletons;
};

TEST_F(CharSkeleton, JointsAreSceneNodesParentedAsTheRigSays)
{
    addRig("batter", writeRig(smallRig()));
    CCharacterSkeleton& s = loaded("batter");
    // Four records and the root that loading puts in front as joint 0.
    ASSERT_EQ(s.jointCount(), 5);
    EXPECT_STREQ(s.jointName(0), "root");
    const char* names[] = {"root", "Hips", "Spine", "Head", "Thigh_L"};
    for (int32_t i = 0; i < 5; ++i) {
        ASSERT_NE(s.jointNode(i), nullptr) << i;
        EXPECT_STREQ(s.jointNode(i)->getNickname(), names[i]);
        EXPECT_EQ(s.jointNode(i)->getDatabase(), database);
    }
    // The record's parent is -1, which hangs Hips under the added root.
    EXPECT_EQ(s.getJointNode("Hips")->getParent(), s.getRootJoint());
    EXPECT_EQ(s.getJointNode("Spine")->getParent(), s.getJointNode("Hips"));
    EXPECT_EQ(s.getJointNode("Head")->getParent(), s.getJointNode("Spine"));
    EXPECT_EQ(s.getJointNode("Thigh_L")->getParent(), s.getJointNode("Hips"));
    EXPECT_EQ(s.parent(s.getJoint("Thigh_L")), s.getJoint("Hips"));
    // World matrices follow the local ones down the chain.
    const vec3 head = translation(s.worldMatrix(s.getJoint("Head")));
    EXPECT_FLOAT_EQ(head.y, 1.8f);
    EXPECT_FLOAT_EQ(head.z, 0.1f);
    // The box spans the joint positions: x runs from the joints at 0 to Thigh_L at 0.2, y from the
    // root at 0 to Head at 1.8.
    EXPECT_EQ(s.getBoundsMin().x, 0.0f);
    EXPECT_FLOAT_EQ(s.getBoundsMin().y, 0.0f);
    EXPECT_FLOAT_EQ(s.getBoundsMax().x, 0.2f);
    EXPECT_FLOAT_EQ(s.getBoundsMax().y, 1.8f);
    // Three rows of four floats. The rig sets no adjustment for this joint, so identity is
    // expected, while an unknown name gives null.
    const float* a = s.getAdjustmentMatrix("head");
    ASSERT_NE(a, nullptr);
    const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(memcmp(a, identity, sizeof identity), 0);
    EXPECT_EQ(s.getAdjustmentMatrix("Tail"), nullptr);
    // After loading, a single reference to the blob is left, so dispose can free the asset.
    EXPECT_EQ(s.blob()->getRefCount(), 1);
}

TEST_F(CharSkeleton, NamesMatchWithoutRegardToCase)
{
    addRig("batter", writeRig(smallRig()));
    CCharacterSkeleton& s = loaded("batter");
    EXPECT_EQ(s.getJointNode("root"), s.getRootJoint());
    EXPECT_EQ(s.getJointNode("ROOT"), s.getRootJoint());
    EXPECT_EQ(s.getJointNode("thigh_l"), s.getJointNode("THIGH_L"));
    // Index 3 counts the root: root 0, Hips 1, Spine 2, Head 3.
    EXPECT_EQ(s.getJoint("hEaD"), 3);
    EXPECT_EQ(s.getJointNode("Tail"), nullptr);
    EXPECT_EQ(s.getJoint("Tail"), -1);
}

// Names that differ in case alone collide. The records become joints 1 and 2, and the lookup
// answers with 2.
TEST_F(CharSkeleton, ARepeatedNameFindsTheLaterJoint)
{
    addRig("twice", writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("hips", -1, 0, 2, 0)}));
    CCharacterSkeleton& s = loaded("twice");
    EXPECT_EQ(s.getJoint("HIPS"), 2);
}

TEST_F(CharSkeleton, ParentsThatAreNoEarlierJointHangUnderTheRoot)
{
    struct Case {
        int32_t parent;
        const char* why;
    };
    // Odd is record 1, so record 0 is the one parent it could have. Taking just earlier records
    // rules out cycles and means a parent's node exists before its child's.
    const Case cases[] = {
        {-1, "directly under the root"},
        {-7, "any negative value"},
        {1, "itself: a cycle"},
        {2, "a later record: a possible cycle"},
        {40, "no such record"},
    };
    int rig = 0;
    for (const Case& c : cases) {
        // A fresh name for each case, so that no case gets the rig of an earlier one.
        const std::string name = "parents" + std::to_string(rig++);
        addRig(name, writeRig({rigJoint("Hips", -1, 0, 1, 0), rigJoint("Odd", c.parent, 0, 0, 0),
                               rigJoint("Late", 0, 0, 0, 0)}));
        CCharacterSkeleton& s = loaded(name);
        ASSERT_EQ(s.jointCount(), 4) << c.why;
        EXPECT_EQ(s.getJointNode("Odd")->getParent(), s.getRootJoint()) << c.why;
        EXPECT_EQ(s.parent(s.getJoint("Odd")), 0) << c.why;
        // One bad parent does not spoil its neighbours: Late names record 0 and still hangs under
        // Hips.
        EXPECT_EQ(s.getJointNode("Late")->getParent(), s.getJointNode("Hips")) << c.why;
    }
}

TEST_F(CharSkeleton, IsLoadedWaitsForTheBlobAndBuildsOnce)
{
    // Three polls keep the blob pending, so the first isLoaded below is asked before the bytes are
    // there.
    addRig("slow", writeRig(smallRig()), 3);
    CCharacterSkeleton& s = skeleton();
    const int32_t objectsBefore = database->objectCount();
    ASSERT_TRUE(s.load(manager, database, "slow"));
    EXPECT_FALSE(s.isLoaded());
    EXPECT_EQ(s.jointCount(), 0);
    // While the blob is on its way, no nodes may appear in the database.
    EXPECT_EQ(database->objectCount(), objectsBefore);
    manager->waitForAll(nullptr, nullptr);
    ASSERT_TRUE(s.isLoaded());
    const int32_t objectsLoaded = database->objectCount();
    // One node for the root and four for the records.
    EXPECT_EQ(objectsLoaded, objectsBefore + 5);
    PNode* head = s.getJointNode("Head");
    // isLoaded may be asked again and again. Building on each call would add five nodes a time and
    // change the pointer taken for Head.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(s.isLoaded());
    EXPECT_EQ(database->objectCount(), objectsLoaded);
    EXPECT_EQ(s.jointCount(), 5);
    EXPECT_EQ(s.getJointNode("Head"), head);
    // One rig a skeleton: a second load, or joints added by hand, are refused.
    EXPECT_FALSE(s.load(manager, database, "slow"));
    EXPECT_EQ(s.addJoint("Extra", 0), -1);
}

// An empty rig is a valid one, not a failed load: the root exists without any record.
TEST_F(CharSkeleton, ARigWithoutRecordsHasOnlyTheRoot)
{
    addRig("empty", writeRig({}));
    CCharacterSkeleton& s = loaded("empty");
    ASSERT_EQ(s.jointCount(), 1);
    EXPECT_EQ(s.getJointNode("root"), s.getRootJoint());
    EXPECT_NE(s.getRootJoint(), nullptr);
}

// A root with a rotation about (1, 2, 3), scales (2, 0.5, 3) and a translation.
void scaledPose(float m[16])
{
    makeAxisAngleMatrix(m, normalize3({1.0f, 2.0f, 3.0f}), 0.7f);
    for (int32_t k = 0; k < 3; ++k) {
        // Rows are the local axes, so multiplying a whole row scales along that axis and its
        // length becomes the scale: 2 for x, 0.5 for y, 3 for z.
        m[k] *= 2.0f;
        m[4 + k] *= 0.5f;
        m[8 + k] *= 3.0f;
    }
    m[12] = 4.0f;
    m[13] = -5.0f;
    m[14] = 6.0f;
}

TEST_F(CharSkeleton, ScaleOneKeepsTheRootsRotationAndPosition)
{
    addRig("batter", writeRig(smallRig()));
    CCharacterSkeleton& fromRig = loaded("batter");
    // A skeleton built by hand goes through the same checks, so both ways of storing a joint's
    // matrix must give the same behaviour.
    CCharacterSkeleton& byHand = skeleton();
    byHand.addJoint("Root");
    for (CCharacterSkeleton* s : {&fromRig, &byHand}) {
        float pose[16];
        scaledPose(pose);
        s->setWorldMatrix(0, pose);
        const vec3 before = s->scale();
        EXPECT_NEAR(before.x, 2.0f, 1e-5f);
        EXPECT_NEAR(before.y, 0.5f, 1e-5f);
        EXPECT_NEAR(before.z, 3.0f, 1e-5f);
        // The scale is set outright, not multiplied in: the rows of length 2, 0.5 and 3 all come
        // back to length 1.
        s->setScale({1.0f, 1.0f, 1.0f});
        const float* m = s->worldMatrix(0);
        float rotation[16];
        makeAxisAngleMatrix(rotation, normalize3({1.0f, 2.0f, 3.0f}), 0.7f);
        // The first twelve elements are the three axis rows, compared with the rotation as it was
        // before any scaling.
        for (int32_t k = 0; k < 12; ++k)
            EXPECT_NEAR(m[k], rotation[k], 1e-6f) << k;
        // Compared exactly, since setting the scale must not touch the translation.
        EXPECT_EQ(translation(m).x, 4.0f);
        EXPECT_EQ(translation(m).y, -5.0f);
        EXPECT_EQ(translation(m).z, 6.0f);
        const vec3 after = s->scale();
        EXPECT_NEAR(after.x, 1.0f, 1e-6f);
        EXPECT_NEAR(after.z, 1.0f, 1e-6f);
    }
    // Children follow the root once the cache brings them up to date.
    fromRig.transformCache()->updateAll();
    // Hips lies at (0, 1, 0) under the root, so its world position is the root's plus one times
    // the root's row 1; for x that is 4 + m[4]. Before updateAll the child's matrix may still be
    // the old one.
    EXPECT_NEAR(translation(fromRig.worldMatrix(fromRig.getJoint("Hips"))).x,
                4.0f + fromRig.worldMatrix(0)[4], 1e-5f);
}

TEST_F(CharSkeleton, YRotationReadsBackAsSetOverAWholeTurn)
{
    addRig("batter", writeRig(smallRig()));
    CCharacterSkeleton& fromRig = loaded("batter");
    CCharacterSkeleton& byHand = skeleton();
    byHand.addJoint("Root");
    for (CCharacterSkeleton* s : {&fromRig, &byHand}) {
        float pose[16];
        scaledPose(pose);
        s->setWorldMatrix(0, pose);
        // Steps of one degree. -180 is left out because it is the same heading as 180.
        for (int i = -179; i <= 180; ++i) {
            const float angle = kPi * float(i) / 180.0f;
            s->setYRotation(angle);
            const float back = s->yRotation();
            // pi and -pi are one heading.
            const float difference = std::remainder(back - angle, 2.0f * kPi);
            // The remainder folds whole turns away: an angle of pi read back as -pi differs by -2
            // pi, which becomes 0.
            ASSERT_NEAR(difference, 0.0f, 2e-6f) << angle;
            const float* m = s->worldMatrix(0);
            // Turning must keep the scale set by scaledPose, although all three rows are written
            // anew.
            ASSERT_NEAR(s->scale().x, 2.0f, 1e-5f);
            ASSERT_NEAR(s->scale().y, 0.5f, 1e-5f);
            ASSERT_NEAR(s->scale().z, 3.0f, 1e-5f);
            ASSERT_EQ(m[13], -5.0f);
            // The starting pose is tilted. A pure heading keeps the x axis level, so its y
            // component must be exactly zero after the first call.
            ASSERT_EQ(m[1], 0.0f);
        }
        s->setYRotation(kPi);
        // At half a turn either sign is a right answer, so the size alone is compared.
        EXPECT_NEAR(std::fabs(s->yRotation()), kPi, 2e-6f);
    }
}

TEST_F(CharSkeleton, DisposeGivesEverythingBackAndTwiceIsHarmless)
{
    addRig("batter", writeRig(smallRig()));
    // Counted before loading, so the check after dispose covers the root's node as well as those
    // of the records.
    const int32_t objectsBefore = database->objectCount();
    CCharacterSkeleton& s = loaded("batter");
    ASSERT_EQ(manager->getAssetCount(), 1);
    s.dispose();
    EXPECT_TRUE(s.isDisposed());
    EXPECT_EQ(s.jointCount(), 0);
    EXPECT_EQ(s.getJointNode("Head"), nullptr);
    EXPECT_EQ(s.blob(), nullptr);
    EXPECT_EQ(database->objectCount(), objectsBefore);
    EXPECT_EQ(manager->getAssetCount(), 0);
    // The second call finds no nodes and no blob to release and must leave the skeleton in the
    // same state.
    s.dispose();
    EXPECT_TRUE(s.isDisposed());
    // Disposal is final: the skeleton does not take another rig, not even one that loaded before.
    EXPECT_FALSE(s.load(manager, database, "batter"));
}

// The joints live in a database of their own here, which is destroyed while the skeleton still
// refers to them. Lookups must then give null, and the calls after that must work without nodes.
TEST_F(CharSkeleton, AScriptThatDestroysTheDatabaseLeavesNoDanglingJoints)
{
    addRig("batter", writeRig(smallRig()));
    const uint32_t other = PDatabase::create("other", nullptr);
    CCharacterSkeleton& s = skeleton();
    ASSERT_TRUE(s.load(manager, PDatabase::find(other), "batter"));
    manager->waitForAll(nullptr, nullptr);
    ASSERT_TRUE(s.isLoaded());
    ASSERT_NE(s.getJointNode("Head"), nullptr);
    PDatabase::destroy(other);
    EXPECT_EQ(s.getJointNode("Head"), nullptr);
    // Joint 2 is Spine, which stood at a height of 1.5. With its node gone, worldMatrix still
    // returns a matrix that can be read, with a height of 0.
    EXPECT_EQ(s.worldMatrix(2)[13], 0.0f);
    // Neither turning nor disposing may assume that the root's node still exists.
    s.setYRotation(1.0f);
    s.dispose();
}

TEST_F(CharSkeleton, CapsulesNameTheirJointsAndNothingForAMissingName)
{
    addRig("batter", writeRig(smallRig()));
    CCharacterSkeleton& s = loaded("batter");
    ASSERT_TRUE(s.addCapsule("hips", "Head", 0.25f));
    // A name that is not found does not refuse the capsule: it is added, and the missing end is
    // stored as handle 0.
    ASSERT_TRUE(s.addCapsule("Spine", "Tail", 0.1f));
    ASSERT_EQ(s.capsuleCount(), 2);
    // Ends are kept as node handles and not as pointers or joint indices. "hips" was found without
    // regard to case.
    EXPECT_EQ(s.capsule(0).from, s.getJointNode("Hips")->getHandle());
    EXPECT_EQ(s.capsule(0).to, s.getJointNode("Head")->getHandle());
    EXPECT_EQ(s.capsule(0).radius, 0.25f);
    EXPECT_EQ(s.capsule(1).to, 0u);
    s.clearCapsules();
    EXPECT_EQ(s.capsuleCount(), 0);
}

TEST_F(CharSkeleton, RigBytesThatDoNotHoldTogetherFailTheirOwnLoad)
{
    // Writes the number lowest byte first; 5 becomes 05 00 00 00.
    auto putInt32 = [](std::vector<uint8_t>& b, size_t at, int32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + size_t(k)] = uint8_t(uint32_t(v) >> (8 * k));
    };
    struct Case {
        const char* why;
        std::function<void(std::vector<uint8_t>&)> spoil;
    };
    // The spoiled numbers are the records' offset at byte 8 and their count at byte 12. smallRig
    // has four records, so a count of 5 asks for one too many. The huge count is 2 to the power
    // 30: times a record size divisible by four, it wraps to 0 in 32 bits, so a size check done in
    // 32 bits would let it through.
    const Case cases[] = {
        {"shorter than the header", [](std::vector<uint8_t>& b) { b.resize(10); }},
        {"empty", [](std::vector<uint8_t>& b) { b.clear(); }},
        {"a negative count", [&](std::vector<uint8_t>& b) { putInt32(b, 12, -1); }},
        {"a huge count", [&](std::vector<uint8_t>& b) { putInt32(b, 12, 0x40000000); }},
        {"one record more than the file", [&](std::vector<uint8_t>& b) { putInt32(b, 12, 5); }},
        {"records cut short", [](std::vector<uint8_t>& b) { b.resize(b.size() - 10); }},
        {"an offset past the end", [&](std::vector<uint8_t>& b) { putInt32(b, 8, 1000); }},
        {"an offset before the file", [&](std::vector<uint8_t>& b) { putInt32(b, 8, -100); }},
        {"no offset with records", [&](std::vector<uint8_t>& b) { putInt32(b, 8, 0); }},
        {"a name without terminator", [](std::vector<uint8_t>& b) { memset(&b[16 + 100], 'x', 32); }},
    };
    int rig = 0;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = writeRig(smallRig());
        c.spoil(bytes);
        const std::string name = "bad" + std::to_string(rig++);
        addRig(name, bytes);
        const int32_t objectsBefore = database->objectCount();
        CCharacterSkeleton& s = skeleton();
        // load succeeds even for bad bytes, because it just starts the read. The fault shows when
        // isLoaded looks at the bytes.
        ASSERT_TRUE(s.load(manager, database, name.c_str())) << c.why;
        manager->waitForAll(nullptr, nullptr);
        EXPECT_FALSE(s.isLoaded()) << c.why;
        // Asked twice on purpose: a failed build must stay failed and not pass as loaded on the
        // next call.
        EXPECT_FALSE(s.isLoaded()) << c.why;
        EXPECT_EQ(s.jointCount(), 0) << c.why;
        // The rig has to be refused as a whole, with no nodes left behind from the records that
        // were still good.
        EXPECT_EQ(database->objectCount(), objectsBefore) << c.why;
        s.dispose();
    }
    // A rig the packages do not hold, and a read that fails.
    source.add("rigs/broken.rig", {writeRig(smallRig()), {}, 1, kBlobCancelled});
    // "missing" was not added to the source, while "broken" has good bytes but ends its read as
    // cancelled. Both look the same to the caller: load returns true and isLoaded stays false.
    for (const char* name : {"missing", "broken"}) {
        CCharacterSkeleton& s = skeleton();
        ASSERT_TRUE(s.load(manager, database, name)) << name;
        manager->waitForAll(nullptr, nullptr);
        EXPECT_FALSE(s.isLoaded()) << name;
        EXPECT_EQ(s.jointCount(), 0) << name;
    }
}

TEST_F(CharSkeleton, ANameTooLongForThePathIsRefused)
{
    CCharacterSkeleton& s = skeleton();
    // Unlike a missing rig, this is refused by load itself: 300 letters do not fit the path, so no
    // blob is asked for and blob() stays null.
    EXPECT_FALSE(s.load(manager, database, std::string(300, 'r').c_str()));
    EXPECT_EQ(s.blob(), nullptr);
}

} // namespace
