// The body-shape job on an arm chain: the no-op before link, skinning
// offsets, height constraints, the IK weight's ease, bones in line, a chain
// that must stay as animated, and many characters' jobs on the workers
// giving a serial run's matrices.
#include "engine/core/jobs/paJob.h"
#include "engine/core/jobs/paJobManager.h"
#include "engine/core/math/paMatrix.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CCricketHeadLookAtState.h"
#include "game/characters/CJointTable.h"
#include "game/characters/CProceduralJointSet.h"
#include "game/characters/appearance/CCricketCharacterVisualConfig.h"
#include "game/characters/bodyshape/CBodyShapeJob.h"
#include "game/characters/bodyshape/CBodyShapeModifierList.h"
#include "tests/game/characters/characters_lua_fixture.h"

#include <lua.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace tvtest {
namespace {

// Runs the body-shape job on small hand-posed skeletons and checks the joint matrices it writes. A
// Character owns the skeleton, joint table, modifier list and the other job inputs; the fixture's
// build() turns Lua rules into modifiers, binds the matrices and links the table, and run() calls
// the job directly. Sliders must be set before build(), which reads them, and the skeleton scale
// after it. The job works in place on the skeleton's matrices, so a test wanting a fresh animated
// pose has to write it again before the next run. The last test sends the same work through a job
// manager.
struct JobTableDeleter {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};

// Matrices hold their axes in rows, so the position is the last row, elements 12 to 14.
vec3 at(const float* m) { return vec3{m[12], m[13], m[14]}; }

// The position is written after the rotation, so it replaces whatever the rotation helper put
// there. The axis is normalised here and may have any length but zero.
void pose(float m[16], const vec3& axis, float radians, const vec3& p)
{
    makeAxisAngleMatrix(m, normalize3(axis), radians);
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
}

// One character: Root - Spine - LeftArm (- ArmTwist) - LeftForeArm (-
// ForeTwist) - LeftHand - Finger; the chain LeftArm, LeftForeArm, LeftHand.
struct Character {
    // Declared first and therefore destroyed last: the joint table and the look-at state are both
    // made from it.
    CCharacterSkeleton skeleton;
    std::unique_ptr<CJointTable, JobTableDeleter> joints;
    std::unique_ptr<CBodyShapeModifierList> list = std::make_unique<CBodyShapeModifierList>();
    std::unique_ptr<CCricketHeadLookAtState> look;
    std::unique_ptr<CProceduralJointSet> springs = std::make_unique<CProceduralJointSet>();

    // A parent must be added before its children, which need its index. The eight joints here are
    // the 8 in the matrix sizes compared below, so adding one means changing those too.
    Character()
    {
        const int32_t root = skeleton.addJoint("Root");
        const int32_t spine = skeleton.addJoint("Spine", root);
        const int32_t arm = skeleton.addJoint("LeftArm", spine);
        skeleton.addJoint("ArmTwist", arm);
        const int32_t fore = skeleton.addJoint("LeftForeArm", arm);
        skeleton.addJoint("ForeTwist", fore);
        const int32_t hand = skeleton.addJoint("LeftHand", fore);
        skeleton.addJoint("Finger", hand);
        joints.reset(CJointTable::create(skeleton, CJointTable::kCharacterCapacity));
        look = std::make_unique<CCricketHeadLookAtState>(&skeleton);
    }
    // The looked-up index is used unchecked, so only names added in the constructor may be passed.
    float* W(const char* name) { return skeleton.matrices()[skeleton.getJoint(name)]; }
    // The arm bent at the elbow in the plane z = 0, each bone's y along it.
    void poseArm(float bend)
    {
        // A turn of -90 degrees about z points the y row along +x. The arm starts at x = 0.2 and
        // the elbow is at 0.5, an upper bone of 0.3, with ArmTwist 0.15 along it.
        pose(W("LeftArm"), vec3{0, 0, 1}, -1.5707964f, vec3{0.2f, 1.5f, 0});
        std::memcpy(W("ArmTwist"), W("LeftArm"), 64);
        W("ArmTwist")[12] = 0.35f;
        pose(W("LeftForeArm"), vec3{0, 0, 1}, -1.5707964f + bend, vec3{0.5f, 1.5f, 0});
        const vec3 fore = matrixRow(W("LeftForeArm"), 1);
        std::memcpy(W("ForeTwist"), W("LeftForeArm"), 64);
        const vec3 twist = vec3{0.5f, 1.5f, 0} + fore * 0.1f;
        // Only x and y need writing: the copied elbow matrix already has z = 0 and the bone stays
        // in that plane.
        W("ForeTwist")[12] = twist.x;
        W("ForeTwist")[13] = twist.y;
        // The forearm points along (cos bend, sin bend) and is 0.25 long. With a bend of 0.6 the
        // hand is near (0.706, 1.641), and the finger, 0.05 further on, near y = 1.669.
        const vec3 hand = vec3{0.5f, 1.5f, 0} + fore * 0.25f;
        pose(W("LeftHand"), vec3{0, 0, 1}, -1.5707964f + bend, hand);
        pose(W("Finger"), vec3{0, 0, 1}, -1.5707964f + bend, hand + fore * 0.05f);
    }
};

class BodyShapeJob : public CharactersLuaTest {
protected:
    void SetUp() override
    {
        CharactersLuaTest::SetUp();
        c = std::make_unique<Character>();
    }
    // Builds c's list from the rules and links its table.
    std::string build(Character& who, const std::string& rules, bool link = true)
    {
        const std::string set = "rules = " + rules;
        const std::string error = runLua(L, set.c_str());
        if (!error.empty())
            return error;
        // The joints go into the table before the list is built, because the modifiers store joint
        // names as table indices. An error here is kept and returned only after the binding and
        // linking below.
        const std::string built = runProtected(L, [&] {
            lua_getglobal(L, "rules");
            addBodyShapeJoints(L, *who.joints, -1);
            who.list->build(L, who.skeleton, *who.joints, -1, sliders, false);
            lua_pop(L, 1);
        });
        if (!who.joints->bindMatrices())
            return "no matrices";
        if (link && !who.joints->link())
            return "link";
        return built;
    }
    void run(Character& who) { runBodyShapeJob(*who.joints, *who.list, *who.look, *who.springs); }

    std::unique_ptr<Character> c;
    // Shared by every character the fixture builds; the values at the time of build() count.
    CCricketCharacterVisualConfigBodyShape sliders;
};

// Neither growth nor offsets, so the solve has nothing to change. The empty Spine rule moves
// nothing but puts Spine in the joint table, where an IK target can refer to it.
constexpr const char* kChainRules =
    R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"}, inbetweenjointsa = {"ArmTwist"},
                                        inbetweenjointsb = {"ForeTwist"} } },
         gut = { Spine = {} } })";

TEST_F(BodyShapeJob, IsANoOpUntilTheTableIsLinked)
{
    c->poseArm(0.6f);
    ASSERT_EQ(build(*c, R"({ gut = { Spine = { worldtranslatex = {1, 1} } } })", false), "");
    CBodyShapeJointModifier& m = c->list->modifiers[0];
    // A non-zero weight, so that a job easing or resetting it before link would be noticed.
    m.ikTargetWeight = 0.5f;
    // Copies all eight matrices as one run of 128 floats; they lie one after another.
    std::vector<float> before(&c->skeleton.matrices()[0][0], &c->skeleton.matrices()[0][0] + 16 * 8);
    run(*c);
    EXPECT_EQ(std::memcmp(before.data(), c->skeleton.matrices(), before.size() * sizeof(float)), 0);
    EXPECT_EQ(m.ikTargetWeight, 0.5f);
    EXPECT_FALSE(c->joints->wasEverUpdated());
    ASSERT_TRUE(c->joints->link());
    // The same character and rules, now linked: the offset of 1 has to change the matrices, which
    // shows that the missing link alone held the job back.
    run(*c);
    EXPECT_TRUE(c->joints->wasEverUpdated());
    EXPECT_FALSE(c->joints->isUpdating());
    EXPECT_NE(std::memcmp(before.data(), c->skeleton.matrices(), before.size() * sizeof(float)), 0);
}

TEST_F(BodyShapeJob, ASkinningOffsetMovesItsJointAloneInItsOwnFrame)
{
    c->poseArm(0.6f);
    sliders.gut = 255;
    ASSERT_EQ(build(*c, R"({ gut = { LeftArm = { worldtranslatey = {0.5, 0.5}, scalez = {2, 2} } } })"), "");
    // Set after build(), which puts the scale back to 1.
    c->list->skeletonScale = 2.0f;
    float fore[16];
    std::memcpy(fore, c->W("LeftForeArm"), sizeof fore);
    run(*c);
    // The arm's y axis points along +x: 0.5 along it, times the scale 2.
    EXPECT_NEAR(c->W("LeftArm")[12], 0.2f + 1.0f, 1e-6f);
    // The z scale of 2 gives an axis of length 2, not 4: the skeleton scale multiplies the
    // offset's translation and leaves its scale alone.
    EXPECT_NEAR(length3(matrixRow(c->W("LeftArm"), 2)), 2.0f, 1e-6f);
    EXPECT_EQ(std::memcmp(fore, c->W("LeftForeArm"), sizeof fore), 0) << "children stay";

    // An identity offset without a chain leaves the joint as it is.
    Character d;
    d.poseArm(0.6f);
    ASSERT_EQ(build(d, R"({ gut = { LeftArm = {} } })"), "");
    float arm[16];
    std::memcpy(arm, d.W("LeftArm"), sizeof arm);
    run(d);
    EXPECT_EQ(std::memcmp(arm, d.W("LeftArm"), sizeof arm), 0);
}

TEST_F(BodyShapeJob, ChainInvariant)
{
    // A fixed seed, so a failing round can be repeated.
    std::mt19937 random(77);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), coordinate(-1.0f, 1.0f), length(0.1f, 0.6f);
    for (int round = 0; round < 200; ++round) {
        Character who;
        // Any pose: joints anywhere, axes anywhere, the elbow bent or not.
        const char* names[] = {"LeftArm", "ArmTwist", "LeftForeArm", "ForeTwist", "LeftHand", "Finger"};
        // Adding 2 to the axis's z keeps it between 1 and 3, so the axis is never zero and pose()
        // can normalise it.
        for (const char* name : names)
            pose(who.W(name), vec3{coordinate(random), coordinate(random), coordinate(random) + 2.0f},
                 angle(random), vec3{coordinate(random), coordinate(random), coordinate(random)});
        ASSERT_EQ(build(who, kChainRules), "");
        // With no growth, offset or IK target, the solve must put the elbow and hand back where
        // they were, whatever the joints' axes. The positions are taken before the run because it
        // overwrites them.
        const vec3 middle = at(who.W("LeftForeArm")), end = at(who.W("LeftHand"));
        run(who);
        const vec3 m = at(who.W("LeftForeArm")), e = at(who.W("LeftHand"));
        ASSERT_LT(length3(m - middle), 1e-4f) << "round " << round;
        ASSERT_LT(length3(e - end), 1e-4f) << "round " << round;
        (void)length;
    }
}

TEST_F(BodyShapeJob, TheChainAimsItsBonesAndCarriesTheJointsBetween)
{
    c->poseArm(0.6f);
    sliders.upperArms = 255;
    ASSERT_EQ(build(*c, R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"},
                              inbetweenjointsa = {"ArmTwist"}, inbetweenjointsb = {"ForeTwist"},
                              bonegrowtha = {0.1, 0.1}, bonegrowthb = {0.05, 0.05} } } })"),
              "");
    const vec3 root = at(c->W("LeftArm")), hand = at(c->W("LeftHand"));
    run(*c);
    // Root and hand are about 0.526 apart. The grown bones, 0.4 and 0.3, add up to more than that,
    // so a triangle still exists and the elbow moves outwards while both ends stay.
    const vec3 q = at(c->W("LeftForeArm"));
    EXPECT_NEAR(length3(q - root), 0.3f + 0.1f, 1e-5f) << "the upper bone grows";
    EXPECT_NEAR(length3(hand - q), 0.25f + 0.05f, 1e-5f) << "the lower bone grows";
    EXPECT_EQ(at(c->W("LeftHand")), hand) << "the hand stays where the animation put it";
    // The aim: the y row of both bones must point at the next joint, a dot product of 1 between
    // unit vectors.
    EXPECT_NEAR(dot3(normalize3(matrixRow(c->W("LeftArm"), 1)), normalize3(q - root)), 1.0f, 1e-5f);
    EXPECT_NEAR(dot3(normalize3(matrixRow(c->W("LeftForeArm"), 1)), normalize3(hand - q)), 1.0f, 1e-5f);
    // The twist joints keep their place on their bones (the lower one pushed
    // along by the growth).
    const vec3 twist = at(c->W("ArmTwist"));
    // Still 0.15 from the root although the bone is now 0.4 long: the twist joint is carried by
    // the turn and not spread along the growth.
    EXPECT_NEAR(length3(twist - root), 0.15f, 1e-5f);
    EXPECT_NEAR(dot3(normalize3(twist - root), normalize3(q - root)), 1.0f, 1e-5f);
    const vec3 foreTwist = at(c->W("ForeTwist"));
    EXPECT_NEAR(length3(foreTwist - q), 0.1f + 0.05f, 1e-5f);
}

TEST_F(BodyShapeJob, BonesInLineSkipTheSolve)
{
    // No bend puts arm, elbow and hand on the line y = 1.5, at x = 0.2, 0.5 and 0.75. Three points
    // in line give no plane to bend in.
    c->poseArm(0.0f);
    sliders.upperArms = 255;
    ASSERT_EQ(build(*c, R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"},
                              inbetweenjointsa = {"ArmTwist"}, bonegrowtha = {0.1, 0.1},
                              worldtranslatey = {0.05, 0.05} } } })"),
              "");
    float twist[16], fore[16];
    std::memcpy(twist, c->W("ArmTwist"), sizeof twist);
    std::memcpy(fore, c->W("LeftForeArm"), sizeof fore);
    run(*c);
    EXPECT_EQ(std::memcmp(twist, c->W("ArmTwist"), sizeof twist), 0);
    EXPECT_EQ(std::memcmp(fore, c->W("LeftForeArm"), sizeof fore), 0) << "no growth without a bend plane";
    // The offset of 0.05 along the arm's y axis, here +x, takes x from 0.2 to 0.25.
    EXPECT_NEAR(c->W("LeftArm")[12], 0.25f, 1e-6f) << "the root keeps its skinning offset (along the line)";
}

TEST_F(BodyShapeJob, ConstraintsRaiseEveryListedJointByTheLargestDeficit)
{
    c->poseArm(0.6f);
    sliders.upperArms = 255;
    ASSERT_EQ(build(*c, R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"},
                              verticaljointconstraint1 = "Finger", verticaljointconstraint1limit = 0.9,
                              verticaljointconstraint2 = "Spine", verticaljointconstraint2limit = -5 } } })"),
              "");
    c->list->skeletonScale = 1.0f;
    const float finger = c->W("Finger")[13];
    const float spine = c->W("Spine")[13];
    // Guards the test itself: if the finger already stood above 1.8 there would be no deficit and
    // nothing to raise.
    ASSERT_LT(finger, 1.8f);
    c->list->skeletonScale = 2.0f; // limits are in skeleton units: 1.8
    run(*c);
    // The finger, near 1.669, lacks about 0.131 to reach 0.9 * 2 = 1.8. The Spine's limit is -5 *
    // 2 = -10, so it lacks nothing, yet it gets the same 0.131 because one shift is applied to all
    // the listed joints.
    EXPECT_NEAR(c->W("Finger")[13], 1.8f, 1e-5f);
    EXPECT_NEAR(c->W("Spine")[13], spine + (1.8f - finger), 1e-5f) << "above its limit, raised all the same";
}

TEST_F(BodyShapeJob, TheIkWeightEasesInAndOut)
{
    c->poseArm(0.6f);
    ASSERT_EQ(build(*c, kChainRules), "");
    // Needs the link made in build(): before it, a target would only clear the active flag.
    ASSERT_TRUE(c->list->setIkTarget(c->joints.get(), "LeftHand", "Spine", "Spine", nullptr, vec3{0.3f, 0.5f, 0.4f}));
    CBodyShapeJointModifier* m = c->list->findByEndJoint("LeftHand");
    ASSERT_NE(m, nullptr);
    // Both reference joints are Spine, so the expected offset is simply the target position less
    // the Spine's position.
    const vec3 offset = vec3{0.3f, 0.5f, 0.4f} - at(c->W("Spine"));
    float w = 0.0f;
    for (int n = 1; n <= 4; ++n) {
        // Posed afresh because the last run left the hand moved; starting from there would add the
        // offset twice.
        c->poseArm(0.6f);
        const vec3 hand = at(c->W("LeftHand"));
        run(*c);
        // A run closes 17% of the gap to 1, so the weight goes 0.17, 0.311, 0.428, 0.525. The hand
        // moves by the offset times the weight.
        w = 1.0f - std::pow(0.83f, float(n));
        EXPECT_NEAR(m->ikTargetWeight, w, 1e-5f) << n;
        EXPECT_NEAR(length3(m->ikTargetOffset - offset), 0.0f, 1e-6f);
        EXPECT_NEAR(length3(at(c->W("LeftHand")) - (hand + offset * m->ikTargetWeight)), 0.0f, 1e-5f) << n;
    }
    // With the target off, the weight shrinks by the factor 0.83, from 0.525 to about 0.436, so
    // the hand eases back instead of jumping. The offset must survive, as it still scales with
    // what is left of the weight.
    m->ikTargetActive = 0;
    const float last = m->ikTargetWeight;
    c->poseArm(0.6f);
    run(*c);
    EXPECT_NEAR(m->ikTargetWeight, last * 0.83f, 1e-6f);
    EXPECT_NEAR(length3(m->ikTargetOffset - offset), 0.0f, 1e-6f) << "the offset keeps its last value";
}

// Calls aimJointMatrix without a skeleton. The matrix has axes of length 2, 3 and 4 and sits at
// (1, 0, 0). The first target lies straight down the negative y axis, and the y row must stay (0,
// 3, 0) and not flip.
TEST(BodyShapeJobAim, AimKeepsTheSenseAndTheLengths)
{
    float m[16], out[16];
    setIdentityMatrix(m);
    matrixScaleAxes(m, m, vec3{2, 3, 4});
    m[12] = 1;
    aimJointMatrix(out, m, vec3{1, -5, 0}); // behind: the y axis keeps its sense
    EXPECT_NEAR(out[5], 3.0f, 1e-6f);
    aimJointMatrix(out, m, vec3{1, 0, 5});
    // The second target lies along +z, so the y row becomes (0, 0, 3) and the old z row has to
    // leave that direction, which brings element 10 to 0. Lengths and position are kept.
    EXPECT_NEAR(out[10], 0.0f, 1e-6f);
    EXPECT_NEAR(out[6], 3.0f, 1e-6f) << "y now along z, its length kept";
    EXPECT_NEAR(length3(matrixRow(out, 0)), 2.0f, 1e-6f);
    EXPECT_NEAR(length3(matrixRow(out, 2)), 4.0f, 1e-6f);
    EXPECT_EQ(out[12], 1.0f);
    EXPECT_EQ(out[15], 1.0f);
}

class BodyShapeJobWorkers : public BodyShapeJob, public ::testing::WithParamInterface<int> {};

TEST_P(BodyShapeJobWorkers, ParallelCharacters)
{
    constexpr int kCharacters = 24;
    std::vector<std::unique_ptr<Character>> serial, parallel;
    for (int round = 0; round < 2; ++round) {
        auto& group = round == 0 ? serial : parallel;
        // Seeded alike in both rounds, so the two groups get the same bends and targets and can be
        // compared number by number.
        std::mt19937 random(5);
        std::uniform_real_distribution<float> bend(0.2f, 1.4f), coordinate(-1.0f, 1.0f);
        for (int i = 0; i < kCharacters; ++i) {
            group.push_back(std::make_unique<Character>());
            Character& who = *group.back();
            who.poseArm(bend(random));
            // Gives the characters different growths and offsets. The largest value, 23 * 10 =
            // 230, still fits in a byte.
            sliders.upperArms = uint8_t(i * 10);
            ASSERT_EQ(build(who, R"({ ["upper arms"] = { LeftArm = { twoboneik = {"LeftForeArm", "LeftHand"},
                                      inbetweenjointsa = {"ArmTwist"}, inbetweenjointsb = {"ForeTwist"},
                                      bonegrowtha = {0, 0.1}, worldtranslatex = {0, 0.2} } },
                                      gut = { Spine = {} } })"),
                      "");
            if (i % 2)
                who.list->setIkTarget(who.joints.get(), "LeftHand", "Spine", "LeftArm", nullptr,
                                      vec3{coordinate(random), coordinate(random), coordinate(random)});
        }
    }
    const CJobQueueConfig configs[2] = {{GetParam(), 0}, {GetParam(), 1}};
    CJobManager jobs(configs, 1024, 256);
    std::vector<CJob*> kicked;
    // Nothing is posed again between frames, so a frame starts from the last one's output and a
    // difference in one frame carries into the next.
    for (int frame = 0; frame < 3; ++frame) {
        for (auto& who : serial)
            run(*who);
        for (auto& who : parallel) {
            // All the jobs are created first and pushed together below, so that several characters
            // can be in progress at once.
            CJob* job = createBodyShapeJob(&jobs, who->joints.get(), who->list.get(), who->look.get(),
                                           who->springs.get());
            ASSERT_NE(job, nullptr);
            kicked.push_back(job);
        }
        for (CJob* job : kicked)
            jobs.getDefaultJobQueue(kBodyShapeJobQueue)->pushJob(job, 0);
        // No other wait stands between the push and the next frame or the final comparison, so
        // deleteJob must not return before its job has finished.
        for (CJob* job : kicked)
            jobs.deleteJob(job);
        // The pointers are dead once deleted; leaving them here would push them again next frame.
        kicked.clear();
    }
    for (int i = 0; i < kCharacters; ++i) {
        // Compares bytes, not values within a tolerance: a character's result must not depend on
        // which worker ran it or when.
        EXPECT_EQ(std::memcmp(serial[i]->skeleton.matrices(), parallel[i]->skeleton.matrices(), 8 * 64), 0) << i;
        const CBodyShapeJointModifier& a = serial[i]->list->modifiers[0];
        const CBodyShapeJointModifier& b = parallel[i]->list->modifiers[0];
        EXPECT_EQ(a.ikTargetWeight, b.ikTargetWeight) << i;
    }
    // Odd characters have IK targets, so number 1 must have gained weight. Otherwise the
    // comparison could pass without the IK path having run.
    EXPECT_GT(parallel[1]->list->findByEndJoint("LeftHand")->ikTargetWeight, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Pools, BodyShapeJobWorkers, ::testing::Values(1, 4));

} // namespace
} // namespace tvtest
