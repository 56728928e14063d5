// The string store against a model of its texts: runs never overlap, free
// neighbours merge, and every unit is either in a live text's run or free;
// the intrusive tree under it keeps its balance through random changes.
#include "engine/core/malloc/paHeap.h"
#include "engine/scene/containers/PIntrusiveTree.h"
#include "engine/scene/containers/PStringStore.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PBinaryObject.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Runs the string store and the intrusive tree through seeded random operations and compares them
// with plain standard containers. Live pointers are kept beside the text each must hold, and
// checkAgainstModel works out the used bytes from the header in front of each text, to set against
// the store's own statistics. Smaller tests fix where a text is placed, what failed allocations
// return, and that destroying a database gives back the chunks its ids filled. The tree test links
// and unlinks nodes from a fixed array and then walks the tree in both directions.
struct LiveText {
    char* text;
    std::string expected;
};

// Checks the store against the live texts: contents, no overlap, and the
// units accounted for.
void checkAgainstModel(PStringStore& store, const std::vector<LiveText>& live)
{
    std::vector<std::pair<const char*, int64_t>> runs;
    for (const LiveText& t : live) {
        ASSERT_EQ(std::string(t.text), t.expected);
        // The byte before a text holds the length of its run in units of four bytes, less one: 2
        // means 12 bytes, header included. The unsigned cast keeps a header of 200 at 804 bytes
        // where char is signed. A 0 marks a text outside the chunks, which must not count towards
        // their bytes.
        if (t.text[-1] != 0)
            runs.push_back({t.text - 1, (int64_t(static_cast<unsigned char>(t.text[-1])) + 1) * 4});
    }
    // Once sorted by address, each run need only be compared with the one after it.
    std::sort(runs.begin(), runs.end());
    int64_t liveBytes = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        liveBytes += runs[i].second;
        if (i + 1 < runs.size())
            ASSERT_LE(runs[i].first + runs[i].second, runs[i + 1].first) << "runs overlap";
    }
    const PStringStore::Stats stats = store.stats();
    EXPECT_TRUE(stats.neighboursMerged);
    // Equality catches a unit that was lost as well as one that is counted both as free and as
    // used.
    EXPECT_EQ(stats.freeBytes + liveBytes, stats.chunkBytes);
}

TEST(SceneStringStore, RandomTextsMatchTheModel)
{
    PStringStore store;
    std::mt19937 rng(79);
    std::vector<LiveText> live;
    for (int step = 0; step < 6000; ++step) {
        // The first half allocates in 60 of 100 steps, so the store fills; the second half in 40,
        // so it drains. An empty list forces an allocation, which also keeps the modulo below from
        // dividing by zero.
        const bool allocate = live.empty() || (rng() % 100) < (step < 3000 ? 60u : 40u);
        if (allocate) {
            const int32_t length = int32_t(rng() % 2000); // 1 to 2,000 bytes with the terminator
            // The letter changes with the step, so a text overwritten by a later one shows up as a
            // mismatch.
            std::string text(size_t(length), char('a' + step % 26));
            char* stored = store.copy(text.c_str());
            ASSERT_NE(stored, nullptr);
            live.push_back({stored, text});
        } else {
            const size_t at = rng() % live.size();
            store.free(live[at].text);
            // The last entry fills the gap; the order of the live texts does not matter to the
            // model.
            live[at] = live.back();
            live.pop_back();
        }
        if (step % 97 == 0)
            checkAgainstModel(store, live);
    }
    checkAgainstModel(store, live);

    // Freed in batches, everything merges back into one run per chunk.
    std::vector<const char*> texts;
    for (const LiveText& t : live)
        texts.push_back(t.text);
    // The last batch may be short: 37 texts go as 16, 16 and 5.
    for (size_t at = 0; at < texts.size(); at += 16)
        store.freeMany(texts.data() + at, int32_t(std::min<size_t>(16, texts.size() - at)));
    const PStringStore::Stats stats = store.stats();
    EXPECT_EQ(stats.freeRuns, stats.chunks);
    EXPECT_EQ(stats.freeBytes, stats.chunkBytes);
    store.releaseEmptyChunks();
    EXPECT_EQ(store.stats().chunks, 0);
}

TEST(SceneStringStore, FirstFitByAddressCutsFromTheEnd)
{
    PStringStore store;
    char* a = store.copy("first");
    char* b = store.copy("second");
    char* c = store.copy("third");
    EXPECT_LT(b, a) << "cut from the end of the chunk's run";
    EXPECT_LT(c, b);
    // The texts on both sides of b are still live, so its run has no free neighbour to merge with.
    store.free(b);
    EXPECT_EQ(store.stats().freeRuns, 2) << "the hole and the chunk's remainder";
    // The hole left by "second" is 8 bytes, header and terminator included, and "reuse" would fit
    // it exactly. Address order still prefers the remainder.
    char* again = store.copy("reuse");
    EXPECT_LT(again, c) << "the remainder lies first by address";
    EXPECT_EQ(store.stats().freeRuns, 2);
    store.free(a);
    store.free(c);
    store.free(again);
    EXPECT_EQ(store.stats().freeRuns, 1);
    EXPECT_EQ(store.copy(nullptr), nullptr);
    store.free(nullptr);
}

TEST(SceneStringStore, OutOfMemoryIsNull)
{
    PStringStore store;
    sceneFailAllocationsAfter(0);
    EXPECT_EQ(store.copy("no chunk"), nullptr);
    EXPECT_EQ(store.allocate(5000), nullptr) << "a long text's heap block";
    // Only EXPECT checks stand between the two calls, so a failed check cannot skip this one and
    // leave allocations failing.
    sceneFailAllocationsAfter(-1);
    EXPECT_EQ(store.stats().chunks, 0);
}

using SceneStringStoreLibrary = SceneLibraryTest;

TEST_F(SceneStringStoreLibrary, DestroyedDatabaseGivesItsChunksBack)
{
    PStringStore& store = PStringStore::library();
    // The library's store is shared, so chunks that are already empty are dropped before the two
    // baselines are taken.
    store.releaseEmptyChunks();
    const int32_t chunksBefore = store.stats().chunks;
    const int32_t heapBefore = sceneHeap()->getUsedBytes();

    const uint32_t handle = PDatabase::create("many ids", nullptr);
    PDatabase* db = PDatabase::find(handle);
    PResult result;
    for (int i = 0; i < 3000; ++i) {
        const std::string id = "object_with_a_longish_id_" + std::to_string(i);
        PObject* object = db->createObject(&PTypes::BINARYOBJECT, id.c_str(), &result);
        ASSERT_EQ(db->addObject(object), kPOk);
    }
    EXPECT_GT(store.stats().chunks, chunksBefore + 5);
    ASSERT_EQ(PDatabase::destroy(handle), kPOk);
    // No releaseEmptyChunks call comes before this, so destroying the database must give the
    // chunks back by itself.
    EXPECT_EQ(store.stats().chunks, chunksBefore);
    EXPECT_EQ(sceneHeap()->getUsedBytes(), heapBefore);
}

TEST(SceneIntrusiveTree, StaysBalancedThroughRandomChanges)
{
    struct Keyed : PTreeNode {
        int key = 0;
    };
    // Sized once and not grown afterwards, because the tree links the elements by address.
    std::vector<Keyed> nodes(2000);
    PIntrusiveTree tree;
    std::multiset<int> model;
    std::mt19937 rng(11);
    auto less = [](const PTreeNode* a, const PTreeNode* b) {
        return static_cast<const Keyed*>(a)->key < static_cast<const Keyed*>(b)->key;
    };
    for (int round = 0; round < 20000; ++round) {
        Keyed& node = nodes[rng() % nodes.size()];
        if (node.isLinked()) {
            // Erasing through an iterator removes one entry; erasing by value would remove the
            // equal keys of other nodes too.
            model.erase(model.find(node.key));
            tree.erase(&node);
            EXPECT_FALSE(node.isLinked());
        } else {
            // The key changes only while the node is unlinked, since a linked node's place depends
            // on it. With 500 keys for 2,000 nodes, duplicates are common.
            node.key = int(rng() % 500);
            model.insert(node.key);
            tree.insert(&node, less);
        }
        if (round % 500 == 0)
            ASSERT_GT(tree.check(), 0) << round;
    }
    ASSERT_GT(tree.check(), 0);
    EXPECT_EQ(tree.count(), int32_t(model.size()));
    std::vector<int> inOrder;
    for (PTreeNode* at = tree.first(); at; at = PIntrusiveTree::next(at))
        inOrder.push_back(static_cast<Keyed*>(at)->key);
    EXPECT_EQ(inOrder, std::vector<int>(model.begin(), model.end()));
    std::vector<int> backwards;
    for (PTreeNode* at = tree.last(); at; at = PIntrusiveTree::prev(at))
        backwards.push_back(static_cast<Keyed*>(at)->key);
    EXPECT_EQ(backwards, std::vector<int>(model.rbegin(), model.rend()));
    const int sought = inOrder[inOrder.size() / 2];
    // The probe returns a negative number when the sought key lies before the node, a positive one
    // when after. Several nodes may share the key, so only the key of the result is compared.
    PTreeNode* found = tree.find([sought](const PTreeNode* at) {
        const int key = static_cast<const Keyed*>(at)->key;
        return sought < key ? -1 : sought > key ? 1 : 0;
    });
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(static_cast<Keyed*>(found)->key, sought);
    tree.clear();
    EXPECT_TRUE(tree.empty());
    // Clearing must reset each node's links, not only the root, or the nodes would still report
    // themselves as linked.
    for (Keyed& node : nodes)
        EXPECT_FALSE(node.isLinked());
}

} // namespace
