// The spring pass: reference placement under the parent, the inputs' senses
// around their rest lengths, the damped spring's lag, jump and time step.
#include "engine/core/math/paMatrix.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CJointTable.h"
#include "game/characters/CProceduralJointSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

struct SpringTableDeleter {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};

vec3 pos(const float* m) { return vec3{m[12], m[13], m[14]}; }

// Root - Chest - Pec (the driven joint, with a child Nipple); Root - A, B:
// the two ends an input measures.
class LocatorSprings : public ::testing::Test {
protected:
    void SetUp() override
    {
        const int32_t root = skeleton.addJoint("Root");
        const int32_t chest = skeleton.addJoint("Chest", root);
        const int32_t pec = skeleton.addJoint("Pec", chest);
        skeleton.addJoint("Nipple", pec);
        skeleton.addJoint("A", root);
        skeleton.addJoint("B", root);
        joints.reset(CJointTable::create(skeleton, CJointTable::kCharacterCapacity));
        ASSERT_TRUE(joints);
        chestEntry = joints->addJointWithParent("Chest");
        pecEntry = joints->addJointWithParent("Pec");
        nippleEntry = joints->addJoint("Nipple", false);
        aEntry = joints->addJoint("A", false);
        bEntry = joints->addJoint("B", false);
        ASSERT_TRUE(joints->bindMatrices());
        // The chest turned 90 degrees about y and moved to (1, 2, 3).
        makeAxisAngleMatrix(matrix(chestEntry), vec3{0, 1, 0}, 1.5707964f);
        setPosition(chestEntry, vec3{1, 2, 3});
        setPosition(nippleEntry, vec3{5, 5, 5});
        set = std::make_unique<CProceduralJointSet>();
        set->skeletonScale = 1.0f;
        set->stepValue = 1.0f / 30.0f;
        CSpringJoint spring;
        spring.joint = int16_t(pecEntry);
        spring.referenceTranslation = vec3{0, 0.5f, 0};
        set->springs.items[set->springs.count++] = spring;
    }

    float* matrix(int32_t entry) { return joints->jointMatrix(entry); }
    void setPosition(int32_t entry, const vec3& p)
    {
        matrix(entry)[12] = p.x;
        matrix(entry)[13] = p.y;
        matrix(entry)[14] = p.z;
    }
    CSpringJoint& spring() { return set->springs.items[0]; }
    // An input from A to a locator on B, at (distance, 0, 0) apart.
    void addInput(float rest, bool invert, float distance)
    {
        setPosition(aEntry, vec3{0, 0, 0});
        setPosition(bEntry, vec3{distance - 0.25f, 0, 0});
        CProceduralLocator locator;
        locator.parentJoint = int16_t(bEntry);
        locator.translation = vec3{0.25f, 0, 0};
        set->locators.items[0] = locator;
        set->locators.count = 1;
        CSpringJointInput input;
        input.pointA = aEntry;
        input.pointB = ~0;
        input.distance = rest;
        input.invert = invert;
        input.translationModifier = vec3{0, 1, 0};
        input.scaleModifier = vec3{0, 0, 2};
        set->inputs.items[0] = input;
        set->inputs.count = 1;
        spring().inputs.items[0] = 0;
        spring().inputs.count = 1;
    }

    CCharacterSkeleton skeleton;
    std::unique_ptr<CJointTable, SpringTableDeleter> joints;
    std::unique_ptr<CProceduralJointSet> set;
    int32_t chestEntry = -1, pecEntry = -1, nippleEntry = -1, aEntry = -1, bEntry = -1;
};

TEST(LocatorSpringsEuler, TurnsAboutZThenYThenX)
{
    const quat q = quatFromEulerXYZ(vec3{1.5707964f, 1.5707964f, 0});
    // x turns to -z about y, then -z to y about x.
    const vec3 v = q.transform(vec3{1, 0, 0});
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    EXPECT_NEAR(v.y, 1.0f, 1e-6f);
    EXPECT_NEAR(v.z, 0.0f, 1e-6f);
    const quat z = quatFromEulerXYZ(vec3{0, 0, 1.5707964f});
    const vec3 w = z.transform(vec3{1, 0, 0});
    EXPECT_NEAR(w.y, 1.0f, 1e-6f);
}

TEST_F(LocatorSprings, ADriverWithoutInputsSitsAtItsReferenceUnderTheParent)
{
    spring().referenceRotation = vec3{0, 0, 90};
    updateLocatorSprings(*joints, *set);
    float local[16];
    makeAxisAngleMatrix(local, vec3{0, 0, 1}, 1.5707964f);
    local[13] = 0.5f;
    float expected[16];
    multiplyMatrix(expected, local, matrix(chestEntry));
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(matrix(pecEntry)[i], expected[i], 1e-6f) << i;
    // The parent's y turn carries the reference translation: (0, 0.5, 0) stays
    // (0, 0.5, 0) under a y turn, so the joint sits 0.5 above the chest.
    EXPECT_NEAR(matrix(pecEntry)[13], 2.5f, 1e-6f);
    EXPECT_EQ(pos(matrix(nippleEntry)).x, 5.0f) << "children are not moved";
    EXPECT_NEAR(spring().springState[0].y, 2.5f, 1e-6f) << "the spring position follows without a spring";
}

TEST_F(LocatorSprings, InputsActOnlyOnTheirSideOfTheRestLength)
{
    struct Case {
        float rest;
        bool invert;
        float distance;
        float offset; // expected change of the translation's y
        const char* why;
    };
    const Case cases[] = {
        {1.0f, false, 0.75f, -0.25f, "shorter than the rest length: negative delta"},
        {1.0f, false, 1.0f, 0.0f, "exactly at rest: inactive (its delta would be 0 too)"},
        {1.0f, false, 1.5f, 0.0f, "longer, not inverted: inactive"},
        {1.0f, true, 1.0f, 0.0f, "exactly at rest, inverted: inactive"},
        {1.0f, true, 1.5f, 0.5f, "inverted and longer: positive delta"},
        {1.0f, true, 0.75f, 0.0f, "inverted and shorter: inactive"},
    };
    for (const Case& c : cases) {
        addInput(c.rest, c.invert, c.distance);
        updateLocatorSprings(*joints, *set);
        EXPECT_NEAR(matrix(pecEntry)[13], 2.5f + c.offset, 1e-6f) << c.why;
        // The scale modifier stretches row 2, kept from collapsing.
        const float z = std::sqrt(lengthSqr3(matrixRow(matrix(pecEntry), 2)));
        const float expectedScale = c.offset == 0.0f ? 1.0f : 1.0f + 2.0f * c.offset;
        EXPECT_NEAR(z, expectedScale > 0.001f ? expectedScale : 0.001f, 1e-5f) << c.why;
    }
    // Distances are measured in skeleton units.
    addInput(1.0f, false, 1.5f);
    set->skeletonScale = 2.0f;
    updateLocatorSprings(*joints, *set);
    EXPECT_NEAR(matrix(pecEntry)[13], 2.5f - 0.25f, 1e-6f);
}

TEST_F(LocatorSprings, AScaleDrivenBelowZeroIsHeldAtAThousandth)
{
    addInput(1.0f, false, 0.25f); // delta -0.75: z scale 1 - 1.5
    updateLocatorSprings(*joints, *set);
    const float z = std::sqrt(lengthSqr3(matrixRow(matrix(pecEntry), 2)));
    EXPECT_NEAR(z, 0.001f, 1e-7f);
}

TEST_F(LocatorSprings, TheSpringLagsWithinItsReachAndJumpsOnLongMoves)
{
    // Left alone this spring would settle about 0.043 behind a joint moving
    // 0.6 a second; the reach holds it closer.
    spring().maxSpringDist = 0.02f;
    spring().springStiffness = 0.3f;
    spring().springDamping = 0.5f;
    // First frame after a build: the spring starts at the origin, far from the
    // joint's place, so it jumps there.
    spring().springState[1] = vec3{1, 1, 1};
    updateLocatorSprings(*joints, *set);
    EXPECT_NEAR(matrix(pecEntry)[13], 2.5f, 1e-6f);
    EXPECT_EQ(spring().springState[1], (vec3{0, 0, 0})) << "a jump clears the velocity";

    // Small moves: the joint trails its place, never by more than the reach.
    bool lagged = false;
    for (int frame = 1; frame <= 20; ++frame) {
        setPosition(chestEntry, vec3{1 + 0.02f * float(frame), 2, 3});
        updateLocatorSprings(*joints, *set);
        const float trail = 1 + 0.02f * float(frame) - matrix(pecEntry)[12];
        EXPECT_LE(std::fabs(trail), 0.02f + 1e-6f) << frame;
        lagged = lagged || trail > 0.001f;
        EXPECT_EQ(spring().springState[0], pos(matrix(pecEntry)));
    }
    EXPECT_TRUE(lagged);
    EXPECT_NE(spring().springState[1], (vec3{0, 0, 0}));

    // A move of 0.7 or more jumps.
    setPosition(chestEntry, vec3{2.2f, 2, 3});
    updateLocatorSprings(*joints, *set);
    EXPECT_EQ(matrix(pecEntry)[12], 2.2f);
    EXPECT_EQ(spring().springState[1], (vec3{0, 0, 0}));
}

TEST_F(LocatorSprings, AZeroTimeStepIsTakenAsA120thOfASecond)
{
    spring().maxSpringDist = 0.5f;
    spring().springStiffness = 0.4f;
    spring().springDamping = 0.3f;
    float results[2][16];
    vec3 velocities[2];
    const float steps[2] = {0.0f, 1.0f / 120.0f};
    for (int run = 0; run < 2; ++run) {
        spring().springState[0] = vec3{1.1f, 2.4f, 3.0f};
        spring().springState[1] = vec3{0.5f, 0, 0};
        set->stepValue = steps[run];
        updateLocatorSprings(*joints, *set);
        std::memcpy(results[run], matrix(pecEntry), sizeof(results[run]));
        velocities[run] = spring().springState[1];
    }
    EXPECT_EQ(std::memcmp(results[0], results[1], sizeof(results[0])), 0);
    EXPECT_EQ(velocities[0], velocities[1]);
    EXPECT_NE(results[0][12], 1.0f) << "the spring moved the joint off its place";
}

} // namespace
