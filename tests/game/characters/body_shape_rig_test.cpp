// The body-shape job over a skeleton loaded from a rig: its joints' world
// matrices live in the scene's transform cache, and the job run on the
// workers moves them exactly as it moves a natively built skeleton posed the
// same way, also after the cache has moved its slots.
#include "engine/asset/base/paAssetNotifier.h"
#include "engine/asset/paAssetManager.h"
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paMatrix.h"
#include "engine/scene/library/PSceneLibrary.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/CJointTable.h"
#include "game/characters/CProceduralJointSet.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/characters/bodyshape/CBodyShapeJob.h"
#include "game/characters/bodyshape/CBodyShapeModifierList.h"
#include "tests/game/characters/characters_lua_fixture.h"
#include "tests/support/fake_blob_source.h"
#include "tools/charpack/paRigWriter.h"

#include <lua.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tvtest {
namespace bodyshaperig {
namespace {

// The table comes from CJointTable::create, so it goes back through CJointTable::destroy and not
// through a plain delete.
struct TableDeleter {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};

// Joints in both kinds of skeleton. The rig itself holds one record fewer, as loading it adds the
// root.
constexpr int32_t kJoints = 8;
// Root - Spine - LeftArm (- ArmTwist) - LeftForeArm (- ForeTwist) - LeftHand
// - Finger, by joint index; the rig's joint 0 is its own root.
const char* const kNames[kJoints] = {"Root",        "Spine",     "LeftArm",  "ArmTwist",
                                     "LeftForeArm", "ForeTwist", "LeftHand", "Finger"};
// A parent stands before its children here, so addJoint can be given an index that already exists.
const int32_t kParents[kJoints] = {-1, 0, 1, 2, 2, 4, 4, 6};

// Rows 0 to 2 hold the joint's axes and elements 12 to 14 its position. Turning about z alone
// keeps the arm in its plane.
void pose(float m[16], float radians, const vec3& p)
{
    makeAxisAngleMatrix(m, vec3{0, 0, 1}, radians);
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
}

// The arm bent at the elbow in the plane z = 0, each bone's y along it.
void armPose(float bend, float (*w)[16])
{
    setIdentityMatrix(w[0]);
    pose(w[1], 0.1f, vec3{0, 1.2f, 0});
    // A quarter turn back lays the bone's y axis along +x, from the shoulder at x = 0.2 to the
    // elbow at x = 0.5.
    pose(w[2], -1.5707964f, vec3{0.2f, 1.5f, 0});
    std::memcpy(w[3], w[2], 64);
    // Halfway between shoulder and elbow, (0.2 + 0.5) / 2. The copied matrix already has the right
    // height and rotation.
    w[3][12] = 0.35f;
    pose(w[4], -1.5707964f + bend, vec3{0.5f, 1.5f, 0});
    // Row 1 is the forearm's y axis in world space, a unit vector from elbow to hand. With a bend
    // of 0.6 it is about (0.825, 0.565, 0).
    const vec3 fore = matrixRow(w[4], 1);
    std::memcpy(w[5], w[4], 64);
    w[5][12] = 0.5f + fore.x * 0.1f;
    w[5][13] = 1.5f + fore.y * 0.1f;
    // The forearm is 0.25 long. With a bend of 0.6 the hand lands near (0.706, 1.641, 0), and the
    // finger sits 0.05 further along the same line.
    const vec3 hand = vec3{0.5f, 1.5f, 0} + fore * 0.25f;
    pose(w[6], -1.5707964f + bend, hand);
    pose(w[7], -1.5707964f + bend, hand + fore * 0.05f);
}

// One character's job buffers over a skeleton.
struct Character {
    // Not owned: the fixture keeps the skeletons and clears the characters before them.
    CCharacterSkeleton* skeleton = nullptr;
    std::unique_ptr<CJointTable, TableDeleter> joints;
    std::unique_ptr<CBodyShapeModifierList> list = std::make_unique<CBodyShapeModifierList>();
    std::unique_ptr<CCricketHeadLookAtState> look;
    std::unique_ptr<CProceduralJointSet> springs = std::make_unique<CProceduralJointSet>();

    // Called before anything else uses the character, since the joint table and the look-at state
    // are both made from the skeleton.
    void attach(CCharacterSkeleton& s)
    {
        skeleton = &s;
        joints.reset(CJointTable::create(s, CJointTable::kCharacterCapacity));
        look = std::make_unique<CCricketHeadLookAtState>(&s);
    }
    // The pose written as the animation leaves it: straight into the world
    // matrices (a rig's cache slots keep the very bits).
    void setPose(const float (*w)[16])
    {
        // Null for a skeleton loaded from a rig, whose matrices lie in the transform cache. A
        // natively built one has them in one block, 8 joints of 64 bytes.
        float(*native)[16] = skeleton->matrices();
        if (native) {
            std::memcpy(native, w, kJoints * 64);
            return;
        }
        for (int32_t i = 0; i < kJoints; ++i) {
            PNode* node = skeleton->jointNode(i);
            // The slot is asked of the node at each write, because an update of the cache can move
            // it.
            node->getTransformCache()->setWorldMatrix(node->getTransformSlot(), w[i]);
        }
    }
    std::vector<float> world() const
    {
        // Sixteen floats a joint in index order, 128 in all. Both kinds of skeleton are read
        // through worldMatrix, so the results can be compared byte for byte.
        std::vector<float> out;
        for (int32_t i = 0; i < kJoints; ++i)
            out.insert(out.end(), skeleton->worldMatrix(i), skeleton->worldMatrix(i) + 16);
        return out;
    }
};

// One row of the test table: rules is Lua source for the modifier table, bend goes to armPose, and
// skeletonScale is copied into the modifier list.
struct Case {
    const char* name;
    const char* rules;
    float bend;
    float skeletonScale;
    bool ikTarget;
};

// A table of modifiers: an offset of a joint alone, a grown two-bone chain
// with joints between, height constraints, and a chain eased to an IK target.
const Case kCases[] = {
    {"offset", R"({ gut = { LeftArm = { worldtranslatey = {0.5, 0.5}, scalez = {2, 2} } } })", 0.6f, 2.0f, false},
    {"chain", R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"},
                   inbetweenjointsa = {"ArmTwist"}, inbetweenjointsb = {"ForeTwist"},
                   bonegrowtha = {0.1, 0.1}, bonegrowthb = {0.05, 0.05} } } })",
     0.6f, 1.0f, false},
    {"constraints", R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"},
                         verticaljointconstraint1 = "Finger", verticaljointconstraint1limit = 0.9,
                         verticaljointconstraint2 = "Spine", verticaljointconstraint2limit = -5 } } })",
     0.6f, 2.0f, false},
    {"ik target", R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"},
                       inbetweenjointsa = {"ArmTwist"}, worldtranslatex = {0, 0.2} } }, gut = { Spine = {} } })",
     1.1f, 1.0f, true},
};

class BodyShapeRigBinding : public CharactersLuaTest {
protected:
    void SetUp() override
    {
        CharactersLuaTest::SetUp();
        ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
        // create hands back a handle, and find turns it into the pointer that the skeletons load
        // into.
        database = PDatabase::find(PDatabase::create("characters", nullptr));
        ASSERT_NE(database, nullptr);
        // A node ahead of the joints, so that deleting it moves their slots.
        PResult result = kPOk;
        spare = asNode(database->createUnique(&PTypes::NODE, "spare", &result));
        ASSERT_NE(spare, nullptr);
        assets = new paAssetManager("Game", nullptr, nullptr, nullptr, &source, &notifier, nullptr);
        std::vector<paRigJoint> rig;
        for (int32_t i = 1; i < kJoints; ++i)
            rig.push_back(rigJoint(kNames[i], kParents[i] - 1, 0.0f, 0.1f, 0.0f));
        // The path is what load makes of the name "arm": the folder "rigs/" in front and ".rig"
        // behind. The loop above leaves out joint 0 and lowers the parents by one, so Finger's
        // parent 6 becomes record 5 and Spine's 0 becomes -1, the root.
        source.add("rigs/arm.rig", {writeRig(rig), {}, 0});
    }
    void TearDown() override
    {
        // Users go before what they use: characters point into skeletons, and skeletons hold nodes
        // of the database and a blob of the asset manager. The scene library goes down last.
        characters.clear();
        skeletons.clear();
        assets->unloadAll(true);
        delete assets;
        PDatabase::destroy(database->getHandle());
        PSceneLibrary::shutdown();
    }
    CCharacterSkeleton& nativeSkeleton()
    {
        skeletons.push_back(std::make_unique<CCharacterSkeleton>());
        CCharacterSkeleton& s = *skeletons.back();
        // The indices must come out as in kNames, because poses are written and compared by index.
        for (int32_t i = 0; i < kJoints; ++i)
            EXPECT_EQ(s.addJoint(kNames[i], kParents[i]), i);
        return s;
    }
    CCharacterSkeleton& rigSkeleton()
    {
        skeletons.push_back(std::make_unique<CCharacterSkeleton>());
        CCharacterSkeleton& s = *skeletons.back();
        EXPECT_TRUE(s.load(assets, database, "arm"));
        // load just starts the read. Once the blob has arrived, isLoaded builds the joints, so it
        // has to be asked before they are counted or looked up.
        assets->waitForAll(nullptr, nullptr);
        EXPECT_TRUE(s.isLoaded());
        EXPECT_EQ(s.jointCount(), kJoints);
        for (int32_t i = 0; i < kJoints; ++i)
            EXPECT_EQ(s.getJoint(kNames[i]), i);
        return s;
    }
    // A character over the skeleton with the case's modifiers built, its
    // table linked; "" or what failed.
    std::string build(Character& who, CCharacterSkeleton& s, const Case& c)
    {
        who.attach(s);
        float w[kJoints][16];
        armPose(c.bend, w);
        who.setPose(w);
        CCricketCharacterVisualConfigBodyShape sliders;
        // The rules of the cases use two groups, "gut" and "upper arms", and these are their
        // sliders. The same values go to the native and the rig character.
        sliders.gut = 255;
        sliders.upperArms = 255;
        const std::string set = std::string("rules = ") + c.rules;
        std::string error = runLua(L, set.c_str());
        if (error.empty())
            error = runProtected(L, [&] {
                lua_getglobal(L, "rules");
                // Index -1 is the rules table on top of the Lua stack. The joints are added to the
                // table first, as the list is then built against that same table; the pop leaves
                // the stack as it was found.
                addBodyShapeJoints(L, *who.joints, -1);
                who.list->build(L, s, *who.joints, -1, sliders, false);
                lua_pop(L, 1);
            });
        if (!error.empty())
            return error;
        // From here on a failing step returns its own text, so the caller's comparison with ""
        // prints which step it was.
        if (!who.joints->bindMatrices())
            return "no matrices bound";
        if (!who.joints->link())
            return "link";
        who.list->skeletonScale = c.skeletonScale;
        if (c.ikTarget && !who.list->setIkTarget(who.joints.get(), "LeftHand", "Spine", "Spine", nullptr,
                                                  vec3{0.3f, 0.5f, 0.4f}))
            return "no IK target";
        return "";
    }

    FakeBlobSource source;
    paAssetNotifier notifier{"AssetNotifier"};
    paAssetManager* assets = nullptr;
    PDatabase* database = nullptr;
    PNode* spare = nullptr;
    std::vector<std::unique_ptr<CCharacterSkeleton>> skeletons;
    std::vector<std::unique_ptr<Character>> characters;
};

// The parameter is the first value of both queue configurations, so the whole comparison runs once
// with 1 and once with 4.
class BodyShapeRig : public BodyShapeRigBinding, public ::testing::WithParamInterface<int> {};

// The native skeleton's job runs directly on the test's thread and gives the expected matrices;
// the rig's job goes through a queue. Modifier state is not reset between frames, so easing
// towards the IK target has to agree too.
TEST_P(BodyShapeRig, MovesTheCachesJointsAsTheNativeSkeletonsOnTheWorkers)
{
    constexpr int32_t caseCount = int32_t(sizeof kCases / sizeof kCases[0]);
    std::vector<Character*> native, rig;
    for (const Case& c : kCases) {
        characters.push_back(std::make_unique<Character>());
        // A raw pointer stays good while the vector grows, as growing moves the unique_ptr and not
        // the Character behind it.
        native.push_back(characters.back().get());
        ASSERT_EQ(build(*native.back(), nativeSkeleton(), c), "") << c.name;
        characters.push_back(std::make_unique<Character>());
        rig.push_back(characters.back().get());
        ASSERT_EQ(build(*rig.back(), rigSkeleton(), c), "") << c.name;
    }
    const CJobQueueConfig configs[2] = {{GetParam(), 0}, {GetParam(), 1}};
    CJobManager jobs(configs, 256, 64);
    PTransformCache* cache = rig[0]->skeleton->transformCache();
    ASSERT_NE(cache, nullptr);
    // Kept to show later that the slots really moved.
    const int32_t firstSlot = rig[0]->skeleton->jointNode(0)->getTransformSlot();
    for (int frame = 0; frame < 3; ++frame) {
        if (frame == 1) {
            // The scene's update after a node went: every joint's slot moves.
            delete spare;
            spare = nullptr;
            cache->updateAll();
            // Without a real move, the remaining frames would not test binding to new slots.
            ASSERT_NE(rig[0]->skeleton->jointNode(0)->getTransformSlot(), firstSlot);
        }
        std::vector<CJob*> kicked;
        for (int32_t i = 0; i < caseCount; ++i) {
            float w[kJoints][16];
            // The pose is written afresh each frame, so one frame's shaping does not pile up on
            // the last.
            armPose(kCases[i].bend, w);
            native[i]->setPose(w);
            rig[i]->setPose(w);
            runBodyShapeJob(*native[i]->joints, *native[i]->list, *native[i]->look, *native[i]->springs);
            // The table holds pointers to matrices. It is bound again before each job, since after
            // frame 1's update the old pointers would lead to slots the joints have left.
            ASSERT_TRUE(rig[i]->joints->bindMatrices()) << kCases[i].name;
            CJob* job = createBodyShapeJob(&jobs, rig[i]->joints.get(), rig[i]->list.get(), rig[i]->look.get(),
                                           rig[i]->springs.get());
            ASSERT_NE(job, nullptr);
            kicked.push_back(job);
        }
        // Pushed after all poses are written and all tables bound, so no worker runs while this
        // thread still writes matrices.
        for (CJob* job : kicked)
            jobs.getDefaultJobQueue(kBodyShapeJobQueue)->pushJob(job, 0);
        // Nothing else waits between the push and the reading of the matrices below, so the test
        // relies on deleteJob to return once its job is done.
        for (CJob* job : kicked)
            jobs.deleteJob(job);
        for (int32_t i = 0; i < caseCount; ++i) {
            const std::vector<float> a = native[i]->world(), b = rig[i]->world();
            float posed[kJoints][16];
            armPose(kCases[i].bend, posed);
            // Guards against an empty success: two skeletons that no job touched would be equal as
            // well.
            EXPECT_NE(std::memcmp(a.data(), posed, sizeof posed), 0) << kCases[i].name << ": the job moved nothing";
            // Bytes are compared, not values within a tolerance, so a difference in the last bit
            // of one float fails.
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
                << kCases[i].name << ", frame " << frame;
            EXPECT_EQ(native[i]->list->modifiers[0].ikTargetWeight, rig[i]->list->modifiers[0].ikTargetWeight)
                << kCases[i].name;
        }
    }
    // Index 3 is the "ik target" case. A weight above zero shows that the easing ran, as two
    // weights stuck at zero would pass the comparison above.
    EXPECT_GT(rig[3]->list->findByEndJoint("LeftHand")->ikTargetWeight, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Pools, BodyShapeRig, ::testing::Values(1, 4));

// Binding is all or nothing: with one node gone, bindMatrices fails and clears the pointers of the
// others too. In the first case joint 0 still has its node, yet its matrix reads as null.
TEST_F(BodyShapeRigBinding, NothingIsBoundOnceTheSkeletonOrAJointNodeWent)
{
    struct Gone {
        const char* what;
        std::function<void(CCharacterSkeleton&)> remove;
    };
    // Joint 7 is the finger, a leaf, so deleting its node takes no other joint's parent away.
    const Gone cases[] = {
        {"a joint's node", [](CCharacterSkeleton& s) { delete s.jointNode(7); }},
        {"the skeleton's joints", [](CCharacterSkeleton& s) { s.dispose(); }},
    };
    for (const Gone& g : cases) {
        Character who;
        ASSERT_EQ(build(who, rigSkeleton(), kCases[0]), "") << g.what;
        // Shows that the table was bound before the removal, so the null below is a change.
        ASSERT_NE(who.joints->jointMatrix(0), nullptr);
        g.remove(*who.skeleton);
        EXPECT_FALSE(who.joints->bindMatrices()) << g.what;
        EXPECT_EQ(who.joints->jointMatrix(0), nullptr) << g.what;
    }
}

} // namespace
} // namespace bodyshaperig
} // namespace tvtest
