// The drawing order of a render traversal: key 2, key 1, newest first.
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/traversal/PRenderSortTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <tuple>
#include <vector>

namespace {

// The tree never reads an instance: numbers stand in for them.
PRenderInstance* fakeInstance(uintptr_t n) { return reinterpret_cast<PRenderInstance*>(n + 1); }
// Takes off the 1 that fakeInstance adds, which keeps number 0 from becoming a null pointer.
uintptr_t fakeNumber(const PRenderInstance* p) { return reinterpret_cast<uintptr_t>(p) - 1; }

TEST(RenderTraversal, SortTreeMatchesAStableSortOfTheKeys)
{
    std::mt19937 random(84);
    // Spread 1 makes every key 0, so insertion order alone decides; 3 leaves nine key pairs for
    // 3000 entries. The last value selects raw 32-bit keys, since a remainder by it could never
    // give 0xFFFFFFFF itself.
    for (const uint32_t spread : {1u, 3u, 1000u, 0xFFFFFFFFu}) {
        PRenderSortTree tree;
        std::vector<std::tuple<uint32_t, uint32_t, int64_t>> want;
        for (int32_t i = 0; i < 3000; ++i) {
            const uint32_t key1 = spread == 0xFFFFFFFFu ? uint32_t(random()) : uint32_t(random() % spread);
            const uint32_t key2 = spread == 0xFFFFFFFFu ? uint32_t(random()) : uint32_t(random() % spread);
            ASSERT_TRUE(tree.insert(fakeInstance(uintptr_t(i)), key1, key2));
            // The negated index turns an ascending sort into newest first: of entries 4 and 9 with
            // equal keys, -9 sorts ahead of -4.
            want.emplace_back(key2, key1, -int64_t(i));
        }
        std::stable_sort(want.begin(), want.end());
        int32_t count = 0;
        const PRenderSortEntry* list = tree.flatten(&count);
        ASSERT_EQ(count, 3000);
        // Flattening empties the tree, yet the list it returned is still read below.
        EXPECT_EQ(tree.size(), 0);
        for (int32_t i = 0; i < count; ++i) {
            ASSERT_EQ(int64_t(fakeNumber(list[i].instance)), -std::get<2>(want[size_t(i)])) << spread << " at " << i;
            ASSERT_EQ(list[i].key2, std::get<0>(want[size_t(i)]));
        }
    }
}

TEST(RenderTraversal, EqualKeysScale)
{
    constexpr int32_t kCount = 20000;
    PRenderSortTree tree;
    // Every insert ties on both keys, so the last one, 19999, has to come out at index 0.
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_TRUE(tree.insert(fakeInstance(uintptr_t(i)), 0x3F800000u, 7));
    int32_t count = 0;
    const PRenderSortEntry* list = tree.flatten(&count);
    ASSERT_EQ(count, kCount);
    for (int32_t i = 0; i < kCount; ++i)
        ASSERT_EQ(fakeNumber(list[i].instance), uintptr_t(kCount - 1 - i)) << "most recent first";
}

TEST(RenderTraversal, SortTreeEmptiesAndRefillsAndRefusesWithoutMemory)
{
    PRenderSortTree tree;
    int32_t count = -1;
    tree.flatten(&count);
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(tree.insert(fakeInstance(1), 2, 0));
    ASSERT_TRUE(tree.insert(fakeInstance(2), 1, 0));
    const PRenderSortEntry* list = tree.flatten(&count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(fakeNumber(list[0].instance), 2u);
    // A count of 1 after this insert shows that the two entries flattened before do not come back.
    ASSERT_TRUE(tree.insert(fakeInstance(3), 5, 5));
    list = tree.flatten(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(fakeNumber(list[0].instance), 3u);
    // Gives back the memory of the earlier inserts first, so that the next insert has to allocate
    // and meets the forced failure.
    tree.release();
    sceneFailAllocationsAfter(0);
    EXPECT_FALSE(tree.insert(fakeInstance(4), 0, 0));
    // Lifts the forced failure again, so it does not reach the tests that run after this one.
    sceneFailAllocationsAfter(-1);
    tree.flatten(&count);
    EXPECT_EQ(count, 0);
}

} // namespace
