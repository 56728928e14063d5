// The joint table: entries appended depth first, linked once into child
// lists, subtree edits; and the skeleton's joint tree it indexes.
#include "engine/core/math/paMatrix.h"
#include "game/characters/CCharacterSkeleton.h"
#include "game/characters/CJointTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct TableDeleter {
    void operator()(CJointTable* t) const { CJointTable::destroy(t); }
};
using TablePtr = std::unique_ptr<CJointTable, TableDeleter>;

// root - hips - spine - neck - head
//             \ thigh_l - knee_l
//  \ j - k1 - k1a
//      \ k2
void buildSkeleton(CCharacterSkeleton& s)
{
    // The order of the calls matters to the tests: children keep the order in which they were
    // added, so K1 comes before K2 under J.
    const int32_t root = s.addJoint("Root");
    const int32_t hips = s.addJoint("Hips", root);
    const int32_t spine = s.addJoint("Spine", hips);
    const int32_t neck = s.addJoint("Neck", spine);
    s.addJoint("Head", neck);
    const int32_t thigh = s.addJoint("Thigh_L", hips);
    s.addJoint("Knee_L", thigh);
    const int32_t j = s.addJoint("J", root);
    const int32_t k1 = s.addJoint("K1", j);
    s.addJoint("K1a", k1);
    s.addJoint("K2", j);
}

// Builds a turn about y with uniform scale. The loop covers the first three rows only, so the
// translation is set afterwards and stays unscaled.
void makeTransform(float m[16], float yawRadians, vec3 t, float scale)
{
    makeAxisAngleMatrix(m, {0, 1, 0}, yawRadians);
    for (int i = 0; i < 12; ++i)
        m[i] *= scale;
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
}

TEST(CharacterSkeleton, KeepsItsTreeNamesAndScale)
{
    CCharacterSkeleton s;
    buildSkeleton(s);
    // Names are looked up without regard to case, yet jointName gives back the spelling used when
    // the joint was added.
    const int32_t j = s.getJoint("j");
    EXPECT_EQ(s.parent(j), s.getJoint("root"));
    EXPECT_EQ(s.firstChild(j), s.getJoint("K1"));
    EXPECT_EQ(s.nextSibling(s.getJoint("K1")), s.getJoint("K2"));
    EXPECT_EQ(s.nextSibling(s.getJoint("K2")), -1);
    EXPECT_EQ(s.parent(s.getJoint("Root")), -1);
    EXPECT_STREQ(s.jointName(s.getJoint("thigh_l")), "Thigh_L");
    // The skeleton has 11 joints, so index 40 names none of them.
    EXPECT_EQ(s.addJoint("Orphan", 40), -1) << "a parent that is not a joint";

    float m[16];
    // The turn of 0.7 mixes the x and z axes, so the scale must come from the lengths of the rows
    // and not from the diagonal.
    makeTransform(m, 0.7f, {1, 2, 3}, 1.25f);
    s.setWorldMatrix(0, m);
    EXPECT_NEAR(s.scale().x, 1.25f, 1e-6f);
    EXPECT_NEAR(s.scale().z, 1.25f, 1e-6f);
    EXPECT_EQ(s.matrices()[0][12], 1.0f);
}

TEST(JointTable, AddsChildrenDepthFirstAndLinksLastAddedFirst)
{
    CCharacterSkeleton s;
    buildSkeleton(s);
    TablePtr t(CJointTable::create(s, CJointTable::kCharacterCapacity));
    ASSERT_TRUE(t);
    // For 192 entries the block is 195 x 16 = 3120 bytes.
    EXPECT_EQ(t->blockSize(), (192 + 3) * 16);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(t.get()) % 16, 0u);

    // Adding J with its children walks depth first: J is 0, K1 is 1, K1a is 2 and K2 is 3. K1's
    // own child comes before K1's sibling.
    EXPECT_EQ(t->addJoint("J", true), 0);
    ASSERT_EQ(t->count(), 4);
    EXPECT_EQ(t->findJoint("K1"), 1);
    EXPECT_EQ(t->findJoint("K1a"), 2);
    EXPECT_EQ(t->findJoint("K2"), 3);
    EXPECT_EQ(t->entry(0).parent, -1) << "J's parent has no entry";
    EXPECT_EQ(t->entry(2).parent, 1);

    EXPECT_EQ(t->addJoint("j", false), 0) << "names differing in case are one joint";
    // An existing joint gives back its entry, and its subtree is not added twice.
    EXPECT_EQ(t->addJoint("K1", true), 1);
    EXPECT_EQ(t->count(), 4) << "adding again appends nothing";

    ASSERT_TRUE(t->link());
    // link() puts each entry at the front of its parent's list, so the last added comes first: J
    // leads to K2 (3), then K1 (1), the reverse of the skeleton's order.
    EXPECT_EQ(t->entry(0).firstChild, 3);
    EXPECT_EQ(t->entry(3).nextSibling, 1);
    EXPECT_EQ(t->entry(1).nextSibling, -1);
    EXPECT_EQ(t->entry(1).firstChild, 2);
}

TEST(JointTable, ParentsAddedLateStayUnknownUnlessAddedWithParent)
{
    CCharacterSkeleton s;
    buildSkeleton(s);
    TablePtr t(CJointTable::create(s, 16));
    const int32_t head = t->addJoint("Head", false);
    const int32_t neck = t->addJoint("Neck", false);
    // The parent is looked up once, at the moment of adding. Neck was added after Head, and Head
    // is not corrected later, so a joint that should follow its parent has to be added after it.
    EXPECT_EQ(t->entry(head).parent, -1);
    EXPECT_EQ(t->entry(neck).parent, -1) << "Spine has no entry";

    // Adds Thigh_L ahead of the knee, so the lookup of the parent succeeds.
    const int32_t knee = t->addJointWithParent("Knee_L");
    EXPECT_EQ(t->entry(knee).parent, t->findJoint("Thigh_L"));
    const int32_t before = t->count();
    EXPECT_EQ(t->addJointWithParent("Root"), t->count() - 1) << "the root is added alone";
    EXPECT_EQ(t->count(), before + 1);
}

TEST(JointTable, RefusesWhatWouldOverrunOrCorrupt)
{
    CCharacterSkeleton s;
    buildSkeleton(s);
    TablePtr t(CJointTable::create(s, 3));
    EXPECT_EQ(t->addJoint("Nope", false), -1);
    EXPECT_EQ(t->addJointWithParent("Nope"), -1);
    EXPECT_EQ(t->count(), 0);
    // Depth first, the three places go to Root, Hips and Spine. The call still returns Root's
    // entry, so a cut-off subtree shows only in the count.
    EXPECT_EQ(t->addJoint("Root", true), 0);
    EXPECT_EQ(t->count(), 3) << "entries beyond the capacity are refused";
    EXPECT_EQ(t->addJoint("K2", false), -1);
    EXPECT_EQ(t->findJoint("K2"), -1);

    ASSERT_TRUE(t->link());
    EXPECT_FALSE(t->link());
    // Entry 1 is Hips, Root's only child. Linking again would put it in front of a list that it
    // already heads, making it its own next sibling, and a walk over the list would never end.
    EXPECT_EQ(t->entry(1).nextSibling, -1) << "a second link must not make a cycle";
    // This holds even for a joint that has an entry: Root is in the table, and the answer is -1
    // instead of 0.
    EXPECT_EQ(t->addJoint("Root", false), -1) << "adds after link are refused";

    // The character's capacity: the 193rd add is refused.
    CCharacterSkeleton big;
    char name[16];
    // The skeleton gets 200 joints, more than the table holds, so the refusal below comes from the
    // table's capacity and not from a missing name.
    for (int32_t i = 0; i < 200; ++i) {
        snprintf(name, sizeof name, "j%d", i);
        ASSERT_GE(big.addJoint(name), 0);
    }
    TablePtr wide(CJointTable::create(big, CJointTable::kCharacterCapacity));
    for (int32_t i = 0; i < 192; ++i) {
        snprintf(name, sizeof name, "j%d", i);
        ASSERT_EQ(wide->addJoint(name, false), i);
    }
    EXPECT_EQ(wide->addJoint("j192", false), -1);
    EXPECT_EQ(wide->count(), 192);
}

TEST(JointTable, SetJointMatrixKeepsTheSubtreeRelativePose)
{
    CCharacterSkeleton s;
    buildSkeleton(s);
    // Every joint gets its own turn, place and scale, so a matrix that is moved wrongly or swapped
    // with another cannot pass unnoticed.
    for (int32_t i = 0; i < s.jointCount(); ++i) {
        float m[16];
        makeTransform(m, 0.3f * float(i), {float(i), 0.5f * float(i), -0.25f * float(i)}, 1.0f + 0.01f * float(i));
        s.setWorldMatrix(i, m);
    }
    TablePtr t(CJointTable::create(s, 16));
    t->addJoint("Hips", true);
    ASSERT_TRUE(t->link());
    ASSERT_TRUE(t->bindMatrices());

    float before[CCharacterSkeleton::kMaxJoints][16];
    memcpy(before, s.matrices(), sizeof before);
    const int32_t spine = t->findJoint("Spine");
    float current[16];
    // jointMatrix points into the live pose, which setJointMatrix overwrites. The copy keeps the
    // input from changing during the call.
    memcpy(current, t->jointMatrix(spine), sizeof current);
    t->beginUpdate();
    // Setting a joint to the matrix it already has must leave the whole subtree where it was,
    // apart from rounding in the inverse and the products.
    t->setJointMatrix(spine, current);
    t->endUpdate();
    EXPECT_TRUE(t->wasEverUpdated());
    EXPECT_FALSE(t->isUpdating());
    for (int32_t j = 0; j < s.jointCount(); ++j)
        for (int32_t k = 0; k < 16; ++k)
            EXPECT_NEAR(s.worldMatrix(j)[k], before[j][k], 1e-5f) << j << "," << k;

    // Moving the spine moves neck and head with it and nothing else.
    float target[16];
    makeTransform(target, 1.1f, {4, 5, 6}, 1.0f);
    t->setJointMatrix(spine, target);
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_NEAR(s.worldMatrix(s.getJoint("Spine"))[k], target[k], 1e-5f);
    float inv[16], rel[16], now[16];
    // The head's pose relative to the spine is head x inverse(spine), taken from the old matrices;
    // multiplied by the new spine it gives the head's new place. With row vectors the child stands
    // on the left, so the order of the factors matters.
    invertAffineMatrix(inv, before[s.getJoint("Spine")]);
    multiplyMatrix(rel, before[s.getJoint("Head")], inv);
    multiplyMatrix(now, rel, target);
    for (int32_t k = 0; k < 16; ++k)
        EXPECT_NEAR(s.worldMatrix(s.getJoint("Head"))[k], now[k], 1e-4f);
    // Thigh_L is a sibling of the spine and Hips its parent. Both are compared bitwise over 64
    // bytes, since they must not be written at all.
    EXPECT_EQ(memcmp(s.worldMatrix(s.getJoint("Thigh_L")), before[s.getJoint("Thigh_L")], 64), 0);
    EXPECT_EQ(memcmp(s.worldMatrix(s.getJoint("Hips")), before[s.getJoint("Hips")], 64), 0);
}

TEST(JointTable, InvertAffine3x4LeavesRowThreeWZero)
{
    float m[16], out[16];
    // With no turn and unit scale the inverse is just the negated translation, (-1, -2, -3).
    makeTransform(m, 0.0f, {1, 2, 3}, 1.0f);
    ASSERT_TRUE(invertAffineMatrix3x4(out, m));
    EXPECT_EQ(out[12], -1.0f);
    EXPECT_EQ(out[14], -3.0f);
    // The last element is 0 where a full inverse has 1. In a full 4x4 product with this matrix on
    // the left, the other matrix's translation would be lost.
    EXPECT_EQ(out[15], 0.0f);
    EXPECT_EQ(out[0], 1.0f);
}

} // namespace
