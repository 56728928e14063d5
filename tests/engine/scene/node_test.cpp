// Nodes and their database's transform cache: slots kept parents first,
// world matrices through the parents, filters, listeners, files and clones.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/formats/PBinaryFile.h"
#include "engine/scene/formats/PXmlFile.h"
#include "engine/scene/host/PSceneMemory.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PNode.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/types/PElementTypes.h"
#include "tests/engine/scene/scene_library_fixture.h"
#include "tests/engine/scene/scene_memory_stream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

// Tests scene nodes together with the transform cache of their database, in which a node holds a
// slot with its matrices, box, change flags and filter bits. Tests change nodes through their own
// methods or load them from text, then call update or updateAll to settle world matrices and slot
// order before checking them. updateAll also closes the gaps of deleted nodes, so slot numbers
// read before it may not hold afterwards. The SceneNodes fixture supplies the database and cache,
// and a random test compares the whole with a simple recursive model.
void nodeTranslation(float m[16], float x, float y, float z)
{
    setIdentityMatrix(m);
    // Translation sits in entries 12 to 14, which is why the tests read a world x, y or z offset
    // from those entries.
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

// The tolerance is absolute and applies to each entry; passing 0 asks for equal values.
void expectMatrixNear(const float* a, const float* b, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a[i], b[i], tolerance) << "entry " << i;
}

class SceneNodes : public SceneLibraryTest {
protected:
    void SetUp() override
    {
        SceneLibraryTest::SetUp();
        m_db = PDatabase::find(PDatabase::create("nodes", nullptr));
        // A fatal failure here ends SetUp before the null pointer is used on the next line, and
        // gtest then skips the test body.
        ASSERT_NE(m_db, nullptr);
        m_cache = m_db->getTransformCache();
    }

    // A failed creation is only recorded, so the pointer returned may be null; callers that go on
    // to use it in bulk check it themselves.
    PNode* node(const char* id)
    {
        PResult result;
        PNode* n = asNode(m_db->createAndAdd(&PTypes::NODE, id, &result));
        EXPECT_EQ(result, kPOk);
        return n;
    }

    // Every slot's parent below it, no released slot left, and every
    // node's slot its index.
    void expectSlotOrder()
    {
        // Roots get no exception: their parentSlot has to be lower than their own slot too. An
        // ASSERT in here leaves only this helper, not the test that called it.
        for (int32_t s = 0; s < m_cache->slotCount(); ++s) {
            ASSERT_FALSE(m_cache->isReleased(s)) << s;
            EXPECT_LT(m_cache->parentSlot(s), s);
            ASSERT_NE(m_cache->node(s), nullptr);
            EXPECT_EQ(m_cache->node(s)->getTransformSlot(), s);
        }
    }

    PDatabase* m_db = nullptr;
    PTransformCache* m_cache = nullptr;
};

// Counts calls and ignores which node they concern. The cache is given the listener's address, so
// the tests take a listener off again before it goes out of scope.
class CountingCacheListener final : public PTransformCacheListener {
public:
    void nodeEnabled(PNode*) override { ++enabled; }
    void nodeDisabled(PNode*) override { ++disabled; }
    void slotsMoved() override { ++moved; }
    int enabled = 0;
    int disabled = 0;
    int moved = 0;
};

// ------------------------------------------------------------------ the cache

TEST_F(SceneNodes, ParentMadeAfterItsChildEndsBelowIt)
{
    // The child is made first and so gets the lower slot, the wrong way round for parents-first
    // order. The ASSERT makes sure the reorder under test is really needed.
    PNode* child = node("child");
    PNode* parent = node("parent");
    ASSERT_LT(child->getTransformSlot(), parent->getTransformSlot());
    float local[16], parentLocal[16];
    makeAxisAngleMatrix(local, vec3{0, 0, 1}, 0.5f);
    local[12] = 2;
    nodeTranslation(parentLocal, 10, 0, 0);
    parentLocal[0] = 2; // scaled along x
    child->setLocalMatrix(local);
    parent->setLocalMatrix(parentLocal);
    ASSERT_EQ(parent->addChild(child), kPOk);
    m_cache->updateAll();
    EXPECT_LT(parent->getTransformSlot(), child->getTransformSlot());
    expectSlotOrder();
    float expected[16];
    // The child's matrix comes first, then the parent's. Rotation and a scale along x alone do not
    // commute, so a swapped order would show. The child's origin at x 2 lands at 2 * 2 + 10 = 14.
    multiplyMatrix(expected, local, parentLocal);
    expectMatrixNear(child->getWorldMatrix(), expected);
    EXPECT_EQ(m_cache->flags(child->getTransformSlot()), 0) << "updateAll clears the flags";
}

// Moving a node to another parent sets no change bit, so updateAll keeps its old world matrix
// until something else marks it. Here child stays at x 1, taken from first, and reaches x 5 under
// second only after its local matrix is set.
TEST_F(SceneNodes, ReparentingAloneRecomputesNothing)
{
    PNode* first = node("first");
    PNode* second = node("second");
    PNode* child = node("child");
    float m[16];
    nodeTranslation(m, 1, 0, 0);
    first->setLocalMatrix(m);
    nodeTranslation(m, 5, 0, 0);
    second->setLocalMatrix(m);
    // child still has the change bits it was created with, so the next updateAll does compute its
    // world matrix, 0 + 1 = 1.
    ASSERT_EQ(first->addChild(child), kPOk);
    m_cache->updateAll();
    EXPECT_EQ(child->getWorldMatrix()[12], 1.0f);

    // No removeChild is needed before this: addChild takes the node from its old parent.
    ASSERT_EQ(second->addChild(child), kPOk);
    m_cache->updateAll();
    EXPECT_EQ(child->getWorldMatrix()[12], 1.0f) << "no change bit was seen";
    expectSlotOrder();
    setIdentityMatrix(m);
    // The matrix written equals the one already there; setting it marks the node as changed all
    // the same.
    child->setLocalMatrix(m);
    m_cache->updateAll();
    EXPECT_EQ(child->getWorldMatrix()[12], 5.0f);
}

TEST_F(SceneNodes, UpdateOfAnUnchangedChainAnswersThePreviousWorldBit)
{
    PNode* parent = node("parent");
    PNode* child = node("child");
    ASSERT_EQ(parent->addChild(child), kPOk);
    m_cache->updateAll();
    const int32_t slot = child->getTransformSlot();
    // updateAll has cleared the flags of the whole chain, so update has nothing new to report.
    EXPECT_FALSE(m_cache->update(slot));

    // A world matrix set by hand: bit 1 only; update keeps it and says new.
    float world[16];
    nodeTranslation(world, 0, 7, 0);
    m_cache->setWorldMatrix(slot, world);
    EXPECT_TRUE(m_cache->update(slot));
    EXPECT_EQ(child->getWorldMatrix()[13], 7.0f) << "nothing was recomputed";

    float local[16];
    nodeTranslation(local, 3, 0, 0);
    // Only the parent is marked, yet updating the child's slot has to find the change. The
    // recomputed matrix also replaces the one set by hand, which is why y goes from 7 back to 0.
    parent->setLocalMatrix(local);
    EXPECT_TRUE(m_cache->update(slot));
    EXPECT_EQ(child->getWorldMatrix()[12], 3.0f);
    EXPECT_EQ(child->getWorldMatrix()[13], 0.0f);
    EXPECT_TRUE(m_cache->update(slot)) << "the flags stay set until updateAll";
}

TEST_F(SceneNodes, ANewNodeTakesTheEndSlotAndNoOldFilterBits)
{
    // The first filter type gets index 0, and a node that passes it has bit 0 set, so filterBits
    // reads 1.
    ASSERT_EQ(m_cache->addFilterType(&PTypes::NODE), 0);
    PNode* gone = node("gone");
    PNode* kept = node("kept");
    EXPECT_EQ(m_cache->filterBits(gone->getTransformSlot()), 1);
    delete gone;
    // gone held slot 0 and kept slot 1. Closing the gap moves kept down to 0, and fresh then takes
    // slot 1, where kept's filter bits used to be; bits left behind there would make a disabled
    // node show up in the filter.
    m_cache->updateAll();
    ASSERT_EQ(m_cache->slotCount(), 1);
    PNode* fresh = node("fresh");
    EXPECT_EQ(fresh->getTransformSlot(), 1);
    ASSERT_EQ(fresh->setEnabled(false), kPOk);
    EXPECT_EQ(m_cache->filterBits(1), 0);
    PNode* out[4];
    ASSERT_EQ(m_cache->getNodesInFilter(0, out, 4), 1);
    EXPECT_EQ(out[0], kept);
    // Enabled and hidden are separate switches, and a node is in a filter only while it is enabled
    // and not hidden. Enabling it while it is hidden therefore leaves the count at 1; clearing
    // hidden brings it to 2.
    ASSERT_EQ(fresh->setHidden(true), kPOk);
    ASSERT_EQ(fresh->setEnabled(true), kPOk);
    EXPECT_EQ(m_cache->getNodesInFilter(0, out, 4), 1) << "hidden still counts as off";
    ASSERT_EQ(fresh->setHidden(false), kPOk);
    EXPECT_EQ(m_cache->getNodesInFilter(0, out, 4), 2);
}

TEST_F(SceneNodes, NinthFilterOrListenerIsRefusedAndListenersHear)
{
    PNode* a = node("a");
    CountingCacheListener listeners[9];
    // Filters and listeners each have eight places. A listener added late is told at once of nodes
    // that are already on, so each count starts at 1 for node a.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(m_cache->addFilterType(&PTypes::NODE), i);
        EXPECT_TRUE(m_cache->addListener(&listeners[i], &PTypes::NODE));
        EXPECT_EQ(listeners[i].enabled, 1) << "told of every enabled node at once";
    }
    EXPECT_EQ(m_cache->addFilterType(&PTypes::NODE), -1);
    EXPECT_FALSE(m_cache->addListener(&listeners[8], &PTypes::NODE));
    EXPECT_EQ(listeners[8].enabled, 0);
    EXPECT_EQ(m_cache->filterCount(), 8);
    EXPECT_EQ(m_cache->listenerCount(), 8);
    // One bit for each of the eight filters, all of which accept a plain node: 0xFF.
    EXPECT_EQ(m_cache->filterBits(a->getTransformSlot()), 0xFF);

    a->setEnabled(false);
    EXPECT_EQ(listeners[0].disabled, 1);
    a->setHidden(true);
    EXPECT_EQ(listeners[0].disabled, 1) << "already off: nothing said";
    m_cache->removeListener(&listeners[0]);
    EXPECT_EQ(m_cache->listenerCount(), 7);
    // A ROOTNODE filter does not take a plain node.
    m_cache->removeListener(&listeners[1]);
    // Two removals left six listeners, so the one refused earlier now finds a place. It is not
    // told of node a, neither now, while a is off, nor when a comes back on, because a is no
    // ROOTNODE.
    EXPECT_TRUE(m_cache->addListener(&listeners[8], &PTypes::ROOTNODE));
    // Showing the node again is not enough while it is disabled; the next call turns it on.
    // Listener 2 then stands at 2, one from being added and one from now.
    a->setHidden(false);
    a->setEnabled(true);
    EXPECT_EQ(listeners[2].enabled, 2);
    EXPECT_EQ(listeners[8].enabled, 0);
    // The listeners are locals while the cache belongs to the database, so all are taken off here,
    // 0 and 1 for the second time.
    for (CountingCacheListener& l : listeners)
        m_cache->removeListener(&l);
}

TEST_F(SceneNodes, SlotsMovedOnReorder)
{
    CountingCacheListener listener;
    ASSERT_TRUE(m_cache->addListener(&listener, &PTypes::NODE));
    // Made before its parent, so that the addChild below leaves the slots out of order and the
    // second updateAll has to move them.
    PNode* child = node("child");
    PNode* parent = node("parent");
    // Compared as a difference, so the test does not depend on the counter's starting value.
    const int32_t counter = m_cache->reorderCounter();
    m_cache->updateAll();
    EXPECT_EQ(listener.moved, 0) << "nothing to reorder";
    ASSERT_EQ(parent->addChild(child), kPOk);
    m_cache->updateAll();
    EXPECT_EQ(listener.moved, 1);
    EXPECT_EQ(m_cache->reorderCounter(), counter + 1);
    m_cache->removeListener(&listener);
}

TEST_F(SceneNodes, CacheGrowsByThirtyTwoSlots)
{
    EXPECT_EQ(m_cache->capacity(), 32);
    std::vector<PNode*> nodes;
    for (int i = 0; i < 33; ++i)
        nodes.push_back(node(("n" + std::to_string(i)).c_str()));
    // The first 32 nodes fill the initial capacity; the 33rd forces the step to 64.
    EXPECT_EQ(m_cache->capacity(), 64);
    // A failed growth leaves the cache as it was and refuses the node.
    for (int i = 33; i < 64; ++i)
        nodes.push_back(node(("n" + std::to_string(i)).c_str()));
    // All 64 slots are taken, so one more node needs a larger cache. With 0, no further allocation
    // succeeds; -1 below puts allocation back to normal.
    sceneFailAllocationsAfter(0);
    PResult result;
    EXPECT_EQ(m_db->createAndAdd(&PTypes::NODE, "one too many", &result), nullptr);
    sceneFailAllocationsAfter(-1);
    EXPECT_EQ(result, kPOutOfMemory);
    EXPECT_EQ(m_cache->slotCount(), 64);
    EXPECT_EQ(m_cache->capacity(), 64);
}

// One box, given by its two corners, and the answer expected for it. The name is printed on
// failure to tell which row it was.
struct ClipBoxCase {
    const char* name;
    float minimum[3];
    float maximum[3];
    bool rejected;
};

// With the identity as matrix, box coordinates can be read directly against the clip planes. A box
// is rejected only if it lies wholly beyond a single plane: x from 1.5 to 2 is past 1, while x
// from 1 to 2 still touches it and stays.
TEST(SceneClipBox, RejectsOnlyBoxesBeyondOnePlane)
{
    // A NaN in either corner keeps the box, even where another axis alone would reject it: the row
    // with x from 1.5 to 2 and a NaN as its lowest y is not rejected.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ClipBoxCase cases[] = {
        {"inside", {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}, false},
        {"straddles all six planes", {-3, -3, -3}, {3, 3, 3}, false},
        {"beyond +x", {1.5f, -0.5f, -0.5f}, {2, 0.5f, 0.5f}, true},
        {"beyond -y", {-0.5f, -4, -0.5f}, {0.5f, -1.5f, 0.5f}, true},
        {"before the near plane", {-0.5f, -0.5f, -3}, {0.5f, 0.5f, -2}, true},
        {"touching +x is kept", {1, -0.5f, -0.5f}, {2, 0.5f, 0.5f}, false},
        {"NaN beyond +x", {1.5f, nan, -0.5f}, {2, 0.5f, 0.5f}, false},
        {"NaN maximum", {1.5f, -0.5f, -0.5f}, {nan, 0.5f, 0.5f}, false},
    };
    float identity[16];
    setIdentityMatrix(identity);
    for (const ClipBoxCase& c : cases)
        EXPECT_EQ(isBoxOutsideClipSpace(c.minimum, c.maximum, identity) != 0, c.rejected) << c.name;
}

TEST_F(SceneNodes, VisibleNodesAreThoseWhoseBoxesAreNotRejected)
{
    ASSERT_EQ(m_cache->addFilterType(&PTypes::NODE), 0);
    PNode* near = node("near");
    PNode* far = node("far");
    const float minimum[3] = {-0.25f, -0.25f, -0.25f};
    const float maximum[3] = {0.25f, 0.25f, 0.25f};
    near->setBounds(minimum, maximum);
    far->setBounds(minimum, maximum);
    float m[16];
    nodeTranslation(m, 5, 0, 0);
    // Moves far's box to x 4.75 to 5.25, wholly past the plane at 1, while near's box stays around
    // the origin.
    far->setLocalMatrix(m);
    m_cache->updateAll();
    float identity[16];
    setIdentityMatrix(identity);
    PNode* out[4];
    ASSERT_EQ(m_cache->getVisibleNodesInFilter(identity, out, 4, 0), 1);
    EXPECT_EQ(out[0], near);
    // Room for no nodes gives 0, although near is visible. The third argument is the room in out,
    // the fourth the filter index.
    EXPECT_EQ(m_cache->getVisibleNodesInFilter(identity, out, 0, 0), 0);
}

// Random operations against a model of the tree: after each updateAll every
// world matrix is the recursive product, parents sit below their children
// and no released slot is left.
TEST_F(SceneNodes, RandomOperationsAgreeWithARecursiveModel)
{
    using Matrix = std::array<float, 16>;
    // A fixed seed repeats the same sequence on each run with a given standard library, so a
    // failure can be reproduced.
    std::mt19937 rng(1234);
    std::vector<PNode*> live;
    // The model: a node's world is recomputed when its local matrix changed
    // or its parent's world was recomputed in the same pass; re-parenting
    // alone changes nothing.
    std::map<const PNode*, Matrix> previous;
    // Nodes marked since the last updateAll. New nodes belong here too, since they are created
    // with their change bits set.
    std::set<const PNode*> changed;
    // Counts up only, so the id of a deleted node is not given out again.
    int made = 0;
    auto pick = [&]() { return live[std::uniform_int_distribution<size_t>(0, live.size() - 1)(rng)]; };
    auto makeNode = [&]() {
        PNode* n = node(("r" + std::to_string(made++)).c_str());
        ASSERT_NE(n, nullptr);
        live.push_back(n);
        changed.insert(n);
    };
    for (int i = 0; i < 500; ++i)
        makeNode();
    for (int round = 0; round < 40; ++round) {
        // A hundred operations pile up before each updateAll, so that moves, deletions and matrix
        // changes have to be settled together.
        for (int op = 0; op < 100; ++op) {
            // Kinds 0 to 3 attach, 4 and 5 set a local matrix, 6 a world matrix, 7 deletes, 8
            // creates and 9 detaches. With 50 nodes or fewer, kind 7 detaches as well, since it
            // falls through to the last branch.
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            float m[16];
            makeAxisAngleMatrix(m, vec3{0, 1, 0}, float(op) * 0.01f);
            m[12] = float(kind);
            m[13] = float(op % 7);
            if (kind < 4) {
                PNode* parent = pick();
                PNode* child = pick();
                const PResult r = parent->addChild(child);
                // A node under itself or its own descendant is refused.
                bool cycle = false;
                // Climbing after the call gives the same answer as before it: a refused call must
                // change nothing, and an accepted one moves only child, which is then not above
                // parent.
                for (PNode* at = parent; at; at = at->getParent())
                    cycle = cycle || at == child;
                EXPECT_EQ(r, cycle ? kPInvalid : kPOk);
            } else if (kind < 6) {
                PNode* n = pick();
                n->setLocalMatrix(m);
                changed.insert(n);
            } else if (kind == 6) {
                PNode* n = pick();
                // Setting the world matrix works by changing the local one, so the model counts it
                // as a local change and reads the resulting local matrix back from the node.
                n->setWorldMatrix(m);
                changed.insert(n);
            } else if (kind == 7 && live.size() > 50) {
                PNode* gone = pick();
                // Its subtree goes with it.
                std::vector<PNode*> keep;
                // Sorted out before the delete, while the parent pointers of the whole subtree can
                // still be followed. The climb starts at the node itself, so gone is counted as
                // under gone.
                for (PNode* n : live) {
                    bool under = false;
                    for (PNode* at = n; at; at = at->getParent())
                        under = under || at == gone;
                    if (!under)
                        keep.push_back(n);
                    else
                        changed.erase(n);
                }
                delete gone;
                live = keep;
            } else if (kind == 8) {
                makeNode();
            } else if (PNode* n = pick(); PNode* parent = n->getParent()) {
                parent->removeChild(n);
            }
        }
        m_cache->updateAll();
        // Equal only if the slots of deleted nodes have been given back and closed up.
        ASSERT_EQ(m_cache->slotCount(), int32_t(live.size()));
        expectSlotOrder();
        // Worked out from the roots down, recursively.
        std::map<const PNode*, Matrix> world;
        std::set<const PNode*> recomputed;
        // Settles the parent first, then the node, and returns at once for a node already in
        // world, so the order of live does not matter. It is a std::function because the lambda
        // calls itself.
        std::function<void(const PNode*)> reference = [&](const PNode* n) {
            if (world.count(n))
                return;
            const PNode* parent = n->getParent();
            if (parent)
                reference(parent);
            Matrix w;
            if (changed.count(n) || (parent && recomputed.count(parent))) {
                if (parent)
                    multiplyMatrix(w.data(), n->getLocalMatrix(), world[parent].data());
                else
                    std::memcpy(w.data(), n->getLocalMatrix(), sizeof(float) * 16);
                recomputed.insert(n);
            } else {
                // Neither the node nor its parent was recomputed, so it keeps last round's matrix,
                // even under a new parent. A node made this round is in changed and does not get
                // here, so previous has an entry for it.
                w = previous[n];
            }
            world[n] = w;
        };
        for (PNode* n : live) {
            reference(n);
            expectMatrixNear(n->getWorldMatrix(), world[n].data(), 1e-3f);
            // Stops at the first mismatch; one wrong matrix would carry on to its descendants and
            // to later rounds.
            if (HasFailure())
                return;
        }
        // Replaced as a whole, so matrices of deleted nodes do not linger under addresses that a
        // new node might get.
        previous = world;
        changed.clear();
    }
}

// ------------------------------------------------------------------ nodes

TEST_F(SceneNodes, CreatedAsIdentityWithAZeroBoxAndBothChangeBits)
{
    PNode* n = node("n");
    float identity[16];
    setIdentityMatrix(identity);
    expectMatrixNear(n->getLocalMatrix(), identity, 0);
    expectMatrixNear(n->getWorldMatrix(), identity, 0);
    // The box is eight floats, the minimum in 0 to 2 and the maximum in 4 to 6; entries 3 and 7
    // are not checked.
    const float* box = m_cache->bounds(n->getTransformSlot());
    for (int k : {0, 1, 2, 4, 5, 6})
        EXPECT_EQ(box[k], 0.0f);
    EXPECT_EQ(m_cache->flags(n->getTransformSlot()), PTransformCache::kLocalChanged | PTransformCache::kWorldChanged);
    EXPECT_EQ(n->getTraversalStamp(), -1);
    EXPECT_TRUE(n->isEffectivelyEnabled());
}

// Each refused call must also leave the tree as it was, which the three getParent checks confirm
// for the chain a, b, c.
TEST_F(SceneNodes, CyclesAndSiblingsFromElsewhereGiveFive)
{
    PNode* a = node("a");
    PNode* b = node("b");
    PNode* c = node("c");
    ASSERT_EQ(a->addChild(b), kPOk);
    ASSERT_EQ(b->addChild(c), kPOk);
    EXPECT_EQ(a->addChild(a), kPInvalid);
    EXPECT_EQ(c->addChild(a), kPInvalid);
    EXPECT_EQ(c->addLoadedChild(b), kPInvalid);
    // The first argument is the child already in the list, the second the node to place after it.
    // Here a is above c, so placing it under c would close a loop.
    EXPECT_EQ(c->insertChildAfter(c, a), kPInvalid);
    EXPECT_EQ(a->insertChildAfter(c, node("d")), kPInvalid) << "c is not a's child";
    EXPECT_EQ(c->getParent(), b);
    EXPECT_EQ(b->getParent(), a);
    EXPECT_EQ(a->getParent(), nullptr);

    // foreign is a proper node, but its slot lies in the cache of another database, so it cannot
    // join this tree.
    PDatabase* other = PDatabase::find(PDatabase::create("other", nullptr));
    PResult result;
    PObject* foreign = other->createAndAdd(&PTypes::NODE, "foreign", &result);
    EXPECT_EQ(a->addChild(foreign), kPInvalid);
}

TEST_F(SceneNodes, ChildListOperationsAndNotifications)
{
    class Counting final : public PNode {
    public:
        using PNode::PNode;
        void onChildAdded(PNode*, PNode*) override { ++added; }
        void onChildRemoved(PNode*, PNode*) override { ++removed; }
        int added = 0;
        int removed = 0;
    };
    // Its storage comes from the heap, as a pool's would.
    void* storage = PObject::allocateStorage(nullptr, sizeof(Counting));
    // createAndAdd works from an element type and cannot be asked for this local class, so the
    // object is built in place and then given its type and registered by hand.
    auto* top = new (storage) Counting(m_db, "top");
    top->setElementType(&PTypes::NODE);
    ASSERT_EQ(m_db->addObject(top), kPOk);
    PNode* mid = node("mid");
    PNode* x = node("x");
    PNode* y = node("y");
    PNode* z = node("z");
    ASSERT_EQ(top->addChild(mid), kPOk);
    ASSERT_EQ(mid->addChild(x), kPOk);
    ASSERT_EQ(mid->addChild(y), kPOk);
    // Three calls: one for its own child mid, then one each for x and y, which were added to mid.
    EXPECT_EQ(top->added, 3) << "ancestors hear of grandchildren";
    // The list was y, x, as the newest child goes in front; z is placed between them.
    ASSERT_EQ(mid->insertChildAfter(y, z), kPOk); // y, z, x
    EXPECT_EQ(mid->firstChild(), y);
    EXPECT_EQ(y->nextSibling(), z);
    EXPECT_EQ(mid->lastChild(), x);
    ASSERT_EQ(x->moveToFront(), kPOk); // x, y, z
    EXPECT_EQ(mid->firstChild(), x);
    ASSERT_EQ(x->moveToBack(), kPOk); // y, z, x
    EXPECT_EQ(mid->lastChild(), x);
    EXPECT_EQ(mid->firstChild(), y);
    EXPECT_EQ(top->moveToFront(), kPOk) << "no parent";
    EXPECT_TRUE(mid->removeChild(z));
    EXPECT_FALSE(mid->removeChild(z));
    EXPECT_EQ(z->getParent(), nullptr);
    // One removal in all: moving x within the list was not reported as a removal, and neither was
    // the second removeChild, which found nothing.
    EXPECT_EQ(top->removed, 1);
    EXPECT_EQ(y->nextSibling(), x);
    delete top; // the whole subtree goes, leaves first
    EXPECT_EQ(m_db->findObject("x"), nullptr);
    EXPECT_EQ(m_db->findObject("mid"), nullptr);
    // z was detached before the delete, so it is not part of the subtree and outlives it.
    EXPECT_NE(m_db->findObject("z"), nullptr);
}

TEST_F(SceneNodes, NicknamesAndWorldMatricesSetThroughTheParent)
{
    PNode* parent = node("parent");
    PNode* child = node("child");
    ASSERT_EQ(parent->addChild(child), kPOk);
    ASSERT_EQ(child->setNickname("hand"), kPOk);
    EXPECT_STREQ(child->getNickname(), "hand");
    ASSERT_EQ(child->setNickname(nullptr), kPOk);
    EXPECT_EQ(child->getNickname(), nullptr);

    float parentLocal[16];
    makeAxisAngleMatrix(parentLocal, vec3{0, 0, 1}, 1.0f);
    parentLocal[12] = 4;
    parent->setLocalMatrix(parentLocal);
    float world[16];
    nodeTranslation(world, 1, 2, 3);
    // The parent's new local matrix has not been through updateAll yet. Working out the child's
    // local matrix from the parent's old world matrix would put the child in the wrong place once
    // updateAll applies the rotation and the shift by 4.
    child->setWorldMatrix(world);
    m_cache->updateAll();
    expectMatrixNear(child->getWorldMatrix(), world);
}

// Fills the cache to its fixed limit, where growing is no longer possible. The node refused after
// that must leave no trace: no slot taken and no id registered.
TEST_F(SceneNodes, SixtyFiveThousandFiveHundredThirtyFifthNodeGivesThirteen)
{
    char id[16];
    for (int32_t i = 0; i < PTransformCache::kMaxSlots; ++i) {
        std::snprintf(id, sizeof id, "n%d", i);
        PNode* n = node(id);
        ASSERT_NE(n, nullptr) << i;
    }
    PResult result;
    EXPECT_EQ(m_db->createAndAdd(&PTypes::NODE, "last", &result), nullptr);
    EXPECT_EQ(result, kPOutOfMemory);
    EXPECT_EQ(m_cache->slotCount(), PTransformCache::kMaxSlots);
    EXPECT_FALSE(m_db->hasObject("last"));
}

// One file encoding to run the test with. The name becomes part of the gtest name, so it may hold
// only letters and digits.
struct NodeTreeCase {
    const char* name;
    bool binary;
};

// Adds a parameter to the node fixture, so that the same test body runs once for each encoding.
class SceneNodeFiles : public SceneNodes, public ::testing::WithParamInterface<NodeTreeCase> {};

TEST_P(SceneNodeFiles, LoadReversesChildOrderAndCloneKeepsIt)
{
    PNode* root = node("root");
    for (const char* id : {"c", "b", "a"})
        ASSERT_EQ(root->addChild(node(id)), kPOk); // a, b, c
    PNode* skipped = node("skipped");
    skipped->setTransient(true);
    ASSERT_EQ(root->addChild(skipped), kPOk);
    ASSERT_EQ(root->setNickname("hips"), kPOk);
    root->setNodeMask(6);
    root->setEnabled(false);
    float m[16];
    nodeTranslation(m, 1.5f, -2, 3);
    asNode(m_db->findObject("b"))->setLocalMatrix(m);
    const float minimum[3] = {-1, -2, -3};
    const float maximum[3] = {1, 2, 3};
    root->setBounds(minimum, maximum);

    PResult result;
    PNode* copy = asNode(root->clone(nullptr, &result));
    ASSERT_EQ(result, kPOk);
    std::string order;
    // Compared by first letter only: the copies live in the same database as the originals, where
    // an id can be taken once, so they cannot bear the same ids.
    for (PNode* c = copy->firstChild(); c; c = c->nextSibling())
        order += c->getId()[0];
    EXPECT_EQ(order, "sabc") << "clones keep the order, transient ones too";
    EXPECT_FALSE(copy->isEnabled());
    EXPECT_EQ(copy->getNodeMask(), 6u);
    delete copy;
    // With the copy and the transient node gone, what is left to save is root with a, b and c.
    delete skipped;

    SceneMemoryStream out;
    // Each format object lives only inside its lambda, so it is gone before the stream is closed
    // and its bytes are read back.
    ASSERT_EQ(GetParam().binary ? [&] {
        PBinaryFile file(&out, m_db);
        return m_db->save(file);
    }()
                                : [&] {
                                      PXmlFile file(&out, m_db);
                                      return m_db->save(file);
                                  }(),
              kPOk);
    out.close();
    // A second database, because the ids in the file are still taken in the first.
    PDatabase* back = PDatabase::find(PDatabase::create("back", nullptr));
    SceneMemoryStream in(out.written());
    // The same call reads both encodings; it is not told which one was written.
    ASSERT_EQ(back->load(in), kPOk);
    PNode* loaded = asNode(back->findObject("root"));
    ASSERT_NE(loaded, nullptr);
    order.clear();
    for (PNode* c = loaded->firstChild(); c; c = c->nextSibling())
        order += c->getId();
    // The file lists a, b, c, and loading puts each child in front of the one before, which gives
    // c, b, a.
    EXPECT_EQ(order, "cba");
    EXPECT_STREQ(loaded->getNickname(), "hips");
    EXPECT_EQ(loaded->getNodeMask(), 6u);
    EXPECT_FALSE(loaded->isEnabled());
    EXPECT_EQ(asNode(back->findObject("b"))->getLocalMatrix()[12], 1.5f);
    const float* box = back->getTransformCache()->bounds(loaded->getTransformSlot());
    // Entry 1 is the minimum's y and entry 6 the maximum's z, so both corners are seen to survive.
    EXPECT_EQ(box[1], -2.0f);
    EXPECT_EQ(box[6], 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Encodings, SceneNodeFiles,
                         ::testing::Values(NodeTreeCase{"binary", true}, NodeTreeCase{"xml", false}),
                         [](const ::testing::TestParamInfo<NodeTreeCase>& info) { return info.param.name; });

// A node element must hold both a transform and a box: the first text has neither, the second only
// the transform.
TEST_F(SceneNodes, NodeWithoutTransformOrBoxIsCorrupt)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                             "<PSSGFILE version=\"2.3.0.0\">\n<PSSGDATABASE >\n";
    const std::string tail = "</PSSGDATABASE>\n</PSSGFILE>\n";
    const std::string cases[] = {
        "<NODE id=\"n\" ></NODE>\n",
        "<NODE id=\"n\" ><TRANSFORM>1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</TRANSFORM></NODE>\n",
    };
    for (const std::string& body : cases) {
        // The two texts differ in length, so their sizes make two different database names.
        PDatabase* db = PDatabase::find(PDatabase::create(("bad" + std::to_string(body.size())).c_str(), nullptr));
        const std::string text = head + body + tail;
        SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
        EXPECT_EQ(db->load(in), kPCorrupt) << body;
        // The slot of the refused node is closed up only here, so the count is read afterwards.
        db->getTransformCache()->updateAll();
        EXPECT_EQ(db->getTransformCache()->slotCount(), 0) << "the refused node gave its slot back";
    }
}

// An element that is no node among a node's children is passed over with
// what it holds; the children after it stay the node's, and the node's
// siblings stay its siblings.
TEST_F(SceneNodes, ChildrenAfterAStrayElementStayTheNodesChildren)
{
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
                             "<PSSGFILE version=\"2.3.0.0\">\n<PSSGDATABASE >\n";
    const std::string tail = "</PSSGDATABASE>\n</PSSGFILE>\n";
    const std::string frame = "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n"
                              "<BOUNDINGBOX >\n0 0 0 0 0 0\n</BOUNDINGBOX>\n";
    // Writes one node with an identity transform and a zero box ahead of its children. A TRANSFORM
    // or BOUNDINGBOX that turns up later is then a stray and not the node's own.
    auto nodeText = [&](const char* type, const char* id, const std::string& children) {
        return std::string("<") + type + " id=\"" + id + "\" >" + frame + children + "</" + type + ">\n";
    };
    const std::string strays[] = {
        "<BOUNDINGBOX >\n1 1 1 2 2 2\n</BOUNDINGBOX>\n",
        "<USERDATA object=\"#root\" ></USERDATA>\n",
        "<TRANSFORM >\n1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1\n</TRANSFORM>\n<BOUNDINGBOX >\n1 1 1 2 2 2\n</BOUNDINGBOX>\n",
    };
    int32_t round = 0;
    for (const std::string& stray : strays) {
        SCOPED_TRACE(stray);
        // The stray stands in three places: between a and b, inside b after b1, and between b and
        // c. Losing count of the nesting at one of them would drop c or next, or hang them under
        // the wrong parent.
        const std::string body =
            nodeText("NODE", "root",
                     nodeText("NODE", "a", "") + stray + nodeText("NODE", "b", nodeText("NODE", "b1", "") + stray) +
                         stray + nodeText("NODE", "c", "")) +
            nodeText("NODE", "next", "");
        PDatabase* db = PDatabase::find(PDatabase::create(("stray" + std::to_string(round++)).c_str(), nullptr));
        const std::string text = head + body + tail;
        SceneMemoryStream in(std::vector<uint8_t>(text.begin(), text.end()));
        ASSERT_EQ(db->load(in), kPOk);
        PNode* root = asNode(db->findObject("root"));
        ASSERT_NE(root, nullptr);
        std::string order;
        for (PNode* c = root->firstChild(); c; c = c->nextSibling())
            order += c->getId();
        EXPECT_EQ(order, "cba");
        ASSERT_NE(db->findObject("b1"), nullptr);
        EXPECT_EQ(asNode(db->findObject("b1"))->getParent(), asNode(db->findObject("b")));
        ASSERT_NE(db->findObject("next"), nullptr);
        // next follows root's closing tag, so it has to come out as a root of its own.
        EXPECT_EQ(asNode(db->findObject("next"))->getParent(), nullptr);
        EXPECT_EQ(root->getParent(), nullptr);
    }
}

TEST_F(SceneNodes, TraversalVisitsParentsFirstAndStopsWhereAsked)
{
    // Notes the ids in the order of visits and can hold the walk back from the children of one
    // chosen node.
    class Recording final : public PTraversal {
    public:
        int32_t enter(PNode* node, void*) override
        {
            seen += node->getId();
            return std::strcmp(node->getId(), skip) == 0 ? kSkipChildren : kDescend;
        }
        std::string seen;
        const char* skip = "";
    };
    PNode* root = node("r");
    PNode* a = node("a");
    PNode* b = node("b");
    // b is added before a, so a comes first in the list and the full walk reads r, a, x, b, y.
    ASSERT_EQ(root->addChild(b), kPOk);
    ASSERT_EQ(root->addChild(a), kPOk);
    ASSERT_EQ(a->addChild(node("x")), kPOk);
    ASSERT_EQ(b->addChild(node("y")), kPOk);
    Recording all;
    EXPECT_TRUE(PTraversal::traverse(&all, root, nullptr));
    EXPECT_EQ(all.seen, "raxby");
    Recording fromA;
    EXPECT_TRUE(PTraversal::traverse(&fromA, a, nullptr));
    EXPECT_EQ(fromA.seen, "ax") << "siblings of the start node are not visited";
    Recording skipping;
    skipping.skip = "a";
    EXPECT_TRUE(PTraversal::traverse(&skipping, root, nullptr));
    // a itself is still visited; only x below it is left out.
    EXPECT_EQ(skipping.seen, "raby");
    // The depth has to come back to 0 even where children were skipped.
    EXPECT_EQ(skipping.depth, 0);

    // A chain deeper than any stack frame budget walks without recursion.
    PNode* at = root;
    for (int i = 0; i < 5000; ++i) {
        PNode* next = node(("deep" + std::to_string(i)).c_str());
        ASSERT_EQ(at->addChild(next), kPOk);
        at = next;
    }
    float m[16];
    nodeTranslation(m, 0, 0, 1);
    root->setLocalMatrix(m);
    // Updating the last node has to climb through 5000 parents to find the change at the root. The
    // nodes between are identities, so the z of 1 arrives unchanged.
    EXPECT_TRUE(m_cache->update(at->getTransformSlot()));
    EXPECT_EQ(at->getWorldMatrix()[14], 1.0f);
    Recording deep;
    EXPECT_TRUE(PTraversal::traverse(&deep, root, nullptr));
    m_cache->updateAll();
    expectSlotOrder();
    // Each node of this test hangs below root, so deleting it must empty the cache.
    delete root;
    m_cache->updateAll();
    EXPECT_EQ(m_cache->slotCount(), 0);
}

} // namespace
