#include "engine/core/containers/PFreeList.h"
#include "engine/physics/paDbvt.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

namespace {

struct Tree {
    explicit Tree(int32_t leaves)
    {
        pool.elementSize = int32_t(sizeof(paDbvtNode));
        pool.init(2 * leaves - 1, "test nodes");
        tree.pool = &pool;
    }
    ~Tree() { pool.release(); }
    PFreeList pool;
    paDbvt tree;
};

paAabb boxAt(float x, float y, float z, float half)
{
    return paAabb::fromMinMax(vec3(x - half, y - half, z - half), vec3(x + half, y + half, z + half));
}

bool contains(const paAabb& outer, const paAabb& inner)
{
    return outer.min.x <= inner.min.x && outer.min.y <= inner.min.y && outer.min.z <= inner.min.z &&
           outer.max.x >= inner.max.x && outer.max.y >= inner.max.y && outer.max.z >= inner.max.z;
}

// Every parent box holds its children, links agree both ways, and the
// leaves reached are exactly the live ones.
void checkTree(const paDbvt& tree, const std::set<int32_t>& leaves, const char* when)
{
    std::set<int32_t> reached;
    if (tree.root < 0) {
        EXPECT_TRUE(leaves.empty()) << when;
        return;
    }
    EXPECT_EQ(tree.node(tree.root).parent, -1) << when;
    std::vector<int32_t> stack = {tree.root};
    while (!stack.empty()) {
        const int32_t index = stack.back();
        stack.pop_back();
        const paDbvtNode& n = tree.node(index);
        if (n.isLeaf()) {
            reached.insert(index);
            continue;
        }
        for (const int32_t child : {n.child0, n.child1}) {
            ASSERT_EQ(tree.node(child).parent, index) << when;
            EXPECT_TRUE(contains(n.box, tree.node(child).box)) << when << ": node " << index << " child " << child;
            stack.push_back(child);
        }
    }
    EXPECT_EQ(reached, leaves) << when;
}

TEST(DbvtTree, InvariantsOverALongSeededRun)
{
    constexpr int32_t kLeaves = 200;
    Tree t(kLeaves);
    std::mt19937 random(20261214);
    std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
    std::uniform_real_distribution<float> step(-3.0f, 3.0f);
    std::uniform_real_distribution<float> size(0.1f, 4.0f);
    std::vector<int32_t> live;
    std::set<int32_t> leafSet;
    for (int round = 0; round < 6000; ++round) {
        const int action = int(random() % 3);
        if ((action == 0 || live.empty()) && int32_t(live.size()) < kLeaves) {
            const int32_t leaf =
                t.tree.insertLeaf(boxAt(coordinate(random), coordinate(random), coordinate(random), size(random)), 7);
            live.push_back(leaf);
            leafSet.insert(leaf);
        } else if (action == 1 && !live.empty()) {
            const size_t i = random() % live.size();
            t.tree.removeLeaf(live[i]);
            leafSet.erase(live[i]);
            live[i] = live.back();
            live.pop_back();
        } else if (!live.empty()) {
            const int32_t leaf = live[random() % live.size()];
            const paAabb old = t.tree.node(leaf).box;
            const vec3 c = (old.min + old.max) * 0.5f;
            t.tree.updateLeaf(leaf, boxAt(c.x + step(random), c.y + step(random), c.z + step(random), size(random)));
        }
        if (round % 500 == 499) {
            checkTree(t.tree, leafSet, "after a batch");
            // The walk finds exactly the leaves whose boxes overlap the query.
            const paAabb query = boxAt(coordinate(random), 0, coordinate(random), 15);
            std::set<int32_t> walked, expected;
            t.tree.walk(query, [&](int32_t leaf) { walked.insert(leaf); });
            for (const int32_t leaf : live)
                if (paAabb::overlaps(t.tree.node(leaf).box, query))
                    expected.insert(leaf);
            EXPECT_EQ(walked, expected);
        }
    }
    for (const int32_t leaf : live)
        t.tree.removeLeaf(leaf);
    EXPECT_EQ(t.tree.root, -1);
    EXPECT_EQ(t.pool.inUse, 0);
}

TEST(DbvtTree, EqualProximityGoesDownTheSecondChild)
{
    Tree t(4);
    const int32_t a = t.tree.insertLeaf(boxAt(0, 0, 0, 1), 1);
    const int32_t b = t.tree.insertLeaf(boxAt(10, 0, 0, 1), 2);
    const int32_t root = t.tree.root;
    ASSERT_EQ(t.tree.node(root).child0, a);
    ASSERT_EQ(t.tree.node(root).child1, b);
    const int32_t c = t.tree.insertLeaf(boxAt(5, 0, 0, 1), 3);
    const paDbvtNode& joint = t.tree.node(t.tree.node(root).child1);
    EXPECT_EQ(joint.child0, b);
    EXPECT_EQ(joint.child1, c);
    EXPECT_EQ(t.tree.node(root).child0, a);
}

TEST(DbvtTree, LeafUpdateKeepsAContainedLeafInPlace)
{
    Tree t(4);
    const int32_t a = t.tree.insertLeaf(boxAt(0, 0, 0, 2), 1);
    const int32_t b = t.tree.insertLeaf(boxAt(10, 0, 0, 1), 2);
    const int32_t parent = t.tree.node(a).parent;
    // Still inside its parent's box: nothing moves.
    t.tree.updateLeaf(a, boxAt(0.5f, 0, 0, 1));
    EXPECT_EQ(t.tree.node(a).parent, parent);
    EXPECT_EQ(t.tree.root, parent);
    // Leaving it: reinserted from the root, the tree still sound.
    t.tree.updateLeaf(b, boxAt(30, 0, 0, 1));
    checkTree(t.tree, {a, b}, "after moving out");
}

} // namespace
