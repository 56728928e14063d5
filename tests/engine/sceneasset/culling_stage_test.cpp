// The culling stage: which tree each visible render instance lands in, the
// keys that order a tree, and the stage's own state (frozen culls, matrices,
// client bits), against a model of the dispatch on random scenes.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PRenderStreamInstance.h"
#include "engine/scene/objects/PDatabase.h"
#include "engine/scene/objects/PLink.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/render/PLayer.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The bits of non-negative floats, read as unsigned integers, sort in the same order as the
// floats, which is what lets a depth serve as a key. The memcpy reads them without breaking
// aliasing rules.
uint32_t floatBits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

TEST(CullingStageKeys, TranslucentAndOpaqueKeys)
{
    struct Case {
        float depth;
        uint32_t sortValue;
        bool scene;
        uint64_t translucent, opaque;
    };
    // The translucent key flips the low 31 bits of the depth, so a greater depth gives a smaller
    // key. The opaque key has the scene flag in bit 63, the sort value from bit 31 and half the
    // depth, cut to a whole number, below: 10.9 gives 5, 7.0 gives 3 and 2.5 gives 1.
    const Case cases[] = {
        {2.5f, 0, false, floatBits(2.5f) ^ 0x7FFFFFFFu, 1},
        {-3.0f, 0, true, 0x7FFFFFFFu, uint64_t(1) << 63}, // negative depth counts as 0
        {10.9f, 5, false, floatBits(10.9f) ^ 0x7FFFFFFFu, (uint64_t(5) << 31) | 5},
        {7.0f, 0xFFFFFFFFu, true, floatBits(7.0f) ^ 0x7FFFFFFFu, ~uint64_t(0) - 0x7FFFFFFF + 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(translucentCullKey(c.depth), c.translucent) << c.depth;
        EXPECT_EQ(opaqueCullKey(c.depth, c.sortValue, c.scene), c.opaque) << c.depth;
    }
    // Farther translucent instances come first; nearer opaque ones do.
    EXPECT_LT(translucentCullKey(9.0f), translucentCullKey(1.0f));
    // The depth parts are 1 and 20, so the nearer instance gets the smaller key.
    EXPECT_LT(opaqueCullKey(2.0f, 0, false), opaqueCullKey(40.0f, 0, false));
    // Bit 63 outranks both sort value and depth, so an actor a million units away with sort value
    // 7 still precedes scenery at depth 0.
    EXPECT_LT(opaqueCullKey(1e6f, 7, false), opaqueCullKey(0.0f, 0, true)) << "actors before the scene";
    // NaN compares false with everything, so the clamp has to catch it explicitly; counting it as
    // 0 keeps the keys in a definite order.
    EXPECT_EQ(translucentCullKey(NAN), translucentCullKey(0.0f));
}

TEST(CullingStageKeys, StageMaskBitsAreDistinctAndNamed)
{
    ASSERT_EQ(PSceneLibrary::initialise(PSceneLibrarySettings{}), kPOk);
    uint64_t seen = 0;
    for (const char* name : {"paFarOpaqueStage", "paClothStage", "paSoftPunchThroughStage", "absolutelyLast",
                             "kuShadows", "paShadowMapStage", "paPizazzStage", "paCrowd", "paFieldMarkings",
                             "s_volumeLayer"}) {
        const uint64_t bit = renderStageMask(name);
        // One bit per name lets masks be combined with OR and tested with AND. The check against
        // seen makes sure that no two of these names share a bit.
        EXPECT_EQ(__builtin_popcountll(bit), 1) << name;
        EXPECT_EQ(seen & bit, 0u) << name;
        seen |= bit;
        // The same bit must be found through the layer of that name, so both ways of looking up a
        // stage agree.
        ASSERT_NE(findLayer(name), nullptr) << name;
        EXPECT_EQ(findLayer(name)->mask, bit);
    }
    registerRenderStageMasks(); // again: nothing changes
    EXPECT_EQ(renderStageMask("kuShadows"), findLayer("kuShadows")->mask);
    // An unknown name gives 0. As a tree's requiredMask that asks for nothing, so a misspelt stage
    // name would let every layer mask through.
    EXPECT_EQ(renderStageMask("notAStage"), 0u);
    // This test has no fixture, so it has to shut down the library it initialised.
    PSceneLibrary::shutdown();
}

// An actor whose visibility and nodes a test sets.
class FakeActor final : public ICullActor {
public:
    bool isShown() const override { return shown; }
    bool updateVisibility(PCameraNode*) override { return visible; }
    bool isExcludedFromCull() const override { return excluded; }
    bool drawsSeparately() const override { return separately; }
    CModel* model() const override { return fakeModel; }
    int32_t renderNodeCount() const override { return int32_t(nodes.size()); }
    // Writes at most capacity nodes and returns how many it wrote, in the order of the list, which
    // becomes the order of dispatch.
    int32_t writeVisibleNodes(PNode** out, int32_t capacity, uint64_t) override
    {
        const int32_t n = std::min(capacity, int32_t(nodes.size()));
        std::copy(nodes.begin(), nodes.begin() + n, out);
        return n;
    }
    bool shown = true, visible = true, excluded = false, separately = false;
    // A made-up non-null address that serves only for comparison. There is no object behind it, so
    // nothing may dereference it.
    CModel* fakeModel = reinterpret_cast<CModel*>(uintptr_t(0x40));
    std::vector<PNode*> nodes;
};

// Holds two scene kits with a database each. Stages register only the first one's transform cache,
// so nodes under detached reach a tree solely through an actor. The helpers pick the kit from the
// node's database, so a test can build in either without naming it.
class CullingStage : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        kit = std::make_unique<tvtest::render::SceneKit>("culling");
        db = kit->database();
        root = kit->root();
        // Actor nodes live in a database of their own, which no culling
        // stage knows as a scene.
        actors = std::make_unique<tvtest::render::SceneKit>("culling_actors");
        detached = actors->root();
        camera = kit->camera("camera");
        // A fatal failure in SetUp keeps the test body from running, so tests can use the camera
        // without checking it.
        ASSERT_NE(camera, nullptr);
        // The matrices have to be current before a cull, which takes the camera's view-projection
        // matrix.
        camera->updateViewMatrices();
        opaqueGroup = group("opaque", false);
        translucentGroup = group("translucent", true);
    }
    void TearDown() override
    {
        // The kits go before the base fixture is torn down, the reverse of the order in SetUp.
        actors.reset();
        kit.reset();
        SceneAssetTest::TearDown();
    }
    PShaderGroup* group(const char* id, bool translucent) { return kit->group(id, translucent); }
    PShaderInstance* material(PShaderGroup* g) { return kit->material(g); }
    // A render node under parent at z with no instances yet.
    PVisibleRenderNode* node(PNode* parent, float z)
    {
        // Passing root or detached as the parent is what decides between a scene node and an actor
        // node.
        return (parent->getDatabase() == db ? *kit : *actors).renderNode(parent, z);
    }
    PRenderInstance* instance(PVisibleRenderNode* n, PShaderInstance* m, uint64_t stageMask)
    {
        return (n->getDatabase() == db ? *kit : *actors).renderInstance(n, m, stageMask);
    }
    // Tests call this after building nodes and instances and before the first cull, for both
    // databases, since an actor's nodes live in the second.
    void settle()
    {
        kit->settle();
        actors->settle();
    }
    // Copies the instances out, so a result stays usable after a later cull has refilled the tree.
    static std::vector<PRenderInstance*> drawOrder(CullingBTree& tree)
    {
        int32_t count = 0;
        const PRenderSortEntry* list = tree.ordered(&count);
        std::vector<PRenderInstance*> order;
        for (int32_t i = 0; i < count; ++i)
            order.push_back(list[i].instance);
        return order;
    }

    std::unique_ptr<tvtest::render::SceneKit> kit, actors;
    PDatabase* db = nullptr;
    PNode* root = nullptr;
    PNode* detached = nullptr;
    PCameraNode* camera = nullptr;
    PShaderGroup* opaqueGroup = nullptr;
    PShaderGroup* translucentGroup = nullptr;
};

TEST_F(CullingStage, AFreshStageHasIdentityMatricesAndCullsWithoutTrees)
{
    CCullingStage stage;
    float inverse[16], identity[16];
    setIdentityMatrix(identity);
    stage.lastUsedInverseViewProjection(inverse);
    EXPECT_EQ(std::memcmp(inverse, identity, sizeof inverse), 0);
    // Registration returns an index, or a negative number when the cache has no room for another
    // client.
    ASSERT_GE(stage.registerTransformCache(db->getTransformCache()), 0);
    PVisibleRenderNode* n = node(root, -3.0f);
    instance(n, material(opaqueGroup), 0);
    settle();
    // With no tree registered a cull still takes a new id, records the camera's matrix and
    // refreshes the inverse world matrices of visible nodes.
    const int32_t first = stage.cull(camera, 0, nullptr);
    const int32_t second = stage.cull(camera, 0, nullptr);
    EXPECT_NE(first, second) << "a new traversal id each cull";
    // 64 bytes are the sixteen floats of the matrix. They are copied from the camera, so the match
    // can be exact.
    EXPECT_EQ(std::memcmp(stage.lastUsedViewProjection(), camera->getViewProjectionMatrix(), 64), 0);
    float expected[16];
    ASSERT_TRUE(invertAffineMatrix(expected, n->getWorldMatrix()));
    // The node was only moved along z, so element 14 is where a stale inverse would show.
    EXPECT_EQ(n->getInverseWorldMatrix()[14], expected[14]);
}

TEST_F(CullingStage, LaterTreesAreOfferedFirstAndFiltersHold)
{
    const uint64_t last = renderStageMask("absolutelyLast");
    CullingBTree opaque, translucent, lastTree;
    opaque.passFilter = CullingBTree::kOpaqueOnly;
    translucent.passFilter = CullingBTree::kTranslucentOnly;
    lastTree.requiredMask = last;
    CCullingStage stage;
    // Registration order matters, as the last tree is asked first. The marked instance goes to
    // lastTree for its bit; glass lacks the bit and falls to the translucent tree; plain is
    // refused by both and ends in opaque. Registered the other way round, opaque would take the
    // marked one too.
    stage.registerBTree(&opaque);
    stage.registerBTree(&translucent);
    stage.registerBTree(&lastTree);
    stage.registerTransformCache(db->getTransformCache());
    PVisibleRenderNode* n = node(root, -3.0f);
    PRenderInstance* plain = instance(n, material(opaqueGroup), 0);
    PRenderInstance* marked = instance(n, material(opaqueGroup), last);
    PRenderInstance* glass = instance(n, material(translucentGroup), 0);
    settle();
    const int32_t id = stage.cull(camera, 0, nullptr);
    EXPECT_EQ(drawOrder(opaque), std::vector<PRenderInstance*>{plain});
    EXPECT_EQ(drawOrder(translucent), std::vector<PRenderInstance*>{glass});
    EXPECT_EQ(drawOrder(lastTree), std::vector<PRenderInstance*>{marked});
    // A cull stamps its traversal id on the registered trees, even though each received different
    // instances.
    EXPECT_EQ(opaque.traversalId, id);
    EXPECT_EQ(lastTree.traversalId, id);

    // Without the opaque tree nothing takes an opaque instance it has not marked.
    stage.deregisterBTree(&opaque);
    // The plain instance now finds no tree and is dropped, since lastTree still requires its bit.
    stage.cull(camera, 0, nullptr);
    EXPECT_TRUE(drawOrder(opaque).size() == 1) << "a tree that left is not cleared";
    EXPECT_EQ(drawOrder(lastTree), std::vector<PRenderInstance*>{marked});
    EXPECT_EQ(stage.treeCount(), 2);
}

TEST_F(CullingStage, FrozenCullsKeepTheTreesAndTheId)
{
    CullingBTree tree;
    CCullingStage stage;
    stage.registerBTree(&tree);
    stage.registerTransformCache(db->getTransformCache());
    PVisibleRenderNode* n = node(root, -3.0f);
    instance(n, material(opaqueGroup), 0);
    settle();
    const int32_t id = stage.cull(camera, 0, nullptr);
    stage.frozen = true;
    // Taking the instances away shows whether a cull really runs: a live one would empty the tree,
    // a frozen one leaves its single entry. Only the size is read meanwhile, because the entry's
    // instance is gone.
    n->destroyRenderInstances();
    EXPECT_EQ(stage.cull(camera, 0, nullptr), id);
    EXPECT_EQ(stage.cull(camera, 0, nullptr), id);
    EXPECT_EQ(tree.size(), 1);
    stage.frozen = false;
    // Unfreezing brings back a new id and a refilled tree, which is empty now that the node has no
    // instances.
    EXPECT_NE(stage.cull(camera, 0, nullptr), id);
    EXPECT_EQ(tree.size(), 0);
}

TEST_F(CullingStage, ANinthClientOfOneCacheYieldsNoNodes)
{
    CullingBTree tree;
    CCullingStage stage;
    stage.registerBTree(&tree);
    PTransformCache* cache = db->getTransformCache();
    // Uses up the cache's client slots, however many are already taken, so the stage's own
    // registration is the one that finds none left.
    while (cache->filterCount() < PTransformCache::kMaxFilters)
        cache->addFilterType(&PTypes::NODE);
    EXPECT_EQ(stage.registerTransformCache(cache), -1);
    instance(node(root, -3.0f), material(opaqueGroup), 0);
    settle();
    // The refused cache adds no entry to the stage, so the cull runs without it and finds nothing.
    stage.cull(camera, 0, nullptr);
    EXPECT_EQ(tree.size(), 0);
}

TEST_F(CullingStage, ActorsComeFirstOrGoToTheSeparateList)
{
    CullingBTree tree;
    tree.passFilter = CullingBTree::kOpaqueOnly;
    CCullingStage stage;
    stage.registerBTree(&tree);
    stage.registerTransformCache(db->getTransformCache());
    PRenderInstance* scenery = instance(node(root, -2.0f), material(opaqueGroup), 0);
    FakeActor actor;
    // The body is farther away and is dispatched first, so in a tie the newer scenery would win.
    // Only the clear actor bit in the key can put it ahead.
    PVisibleRenderNode* body = node(detached, -50.0f);
    PRenderInstance* bodyPart = instance(body, material(opaqueGroup), 0);
    actor.nodes.push_back(body);
    stage.registerActor(&actor);
    settle();
    stage.cull(camera, 0, nullptr);
    EXPECT_EQ(drawOrder(tree), (std::vector<PRenderInstance*>{bodyPart, scenery})) << "actor flag sorts first";

    actor.separately = true;
    // An actor drawn separately adds its model to this list, and its nodes stay out of the trees.
    // The other culls pass null because no actor asks for the list.
    std::vector<CModel*> separate;
    stage.cull(camera, 0, &separate);
    EXPECT_EQ(separate, std::vector<CModel*>{actor.fakeModel});
    EXPECT_EQ(drawOrder(tree), std::vector<PRenderInstance*>{scenery});

    actor.separately = false;
    // Clears one flag at a time and restores it, so each is shown to hide the actor on its own.
    for (bool FakeActor::*hide : {&FakeActor::shown, &FakeActor::visible}) {
        actor.*hide = false;
        stage.cull(camera, 0, nullptr);
        EXPECT_EQ(drawOrder(tree), std::vector<PRenderInstance*>{scenery});
        actor.*hide = true;
    }
    stage.deregisterActor(&actor);
    // Deregistering an actor a second time does nothing. The one entry left is the transform
    // cache's.
    stage.deregisterActor(&actor);
    EXPECT_EQ(stage.entryCount(), 1);
}

// The dispatch as a plain model: the first tree in reverse registration
// order that takes the instance, then a stable sort with ties newest first;
// each tree drawn on the headless device draws in that order.
TEST_F(CullingStage, DispatchMatchesModel)
{
    tvtest::render::HeadlessBackEnd gpu;
    std::mt19937 random(124);
    const uint64_t bits[] = {renderStageMask("kuShadows"), renderStageMask("paCrowd"),
                             renderStageMask("absolutelyLast")};
    // Render nodes per round; up to four instances each, so the last round
    // has about 2,000.
    const int nodeCounts[] = {20, 60, 200, 800};
    for (int round = 0; round < 4; ++round) {
        std::uniform_int_distribution<int> treeCount(1, 4), filter(0, 2), pick(0, 3), coin(0, 1);
        // The stage keeps pointers to these trees, so the vector gets its full size at once and
        // must not grow later. It is declared before the stage, so the trees outlive it.
        std::vector<CullingBTree> trees(size_t(treeCount(random)));
        CCullingStage stage;
        for (CullingBTree& tree : trees) {
            tree.passFilter = filter(random);
            const int b = pick(random);
            // A pick of 3 means no required bit, so about a quarter of the trees filter by pass
            // alone.
            tree.requiredMask = b < 3 ? bits[b] : 0;
            stage.registerBTree(&tree);
        }
        // The first tree, offered last, takes what the others leave, so
        // opaque and translucent keys meet in one order.
        trees[0].passFilter = CullingBTree::kAnyPass;
        trees[0].requiredMask = 0;
        stage.registerTransformCache(db->getTransformCache());
        FakeActor actor;
        stage.registerActor(&actor);
        // Opaque materials of three sort classes.
        PShaderGroup* classed = group(("classed" + std::to_string(round)).c_str(), false);
        // The sort value sits above the depth in the opaque key, so within the actor or scene
        // group all instances of this priority precede those of opaqueGroup, however far away they
        // are.
        classed->setDefaultRenderSortPriority(0x10000000u);
        opaqueGroup->setDefaultRenderSortPriority(0x30000000u);
        PShaderInstance* materials[4] = {material(opaqueGroup), material(classed), material(translucentGroup),
                                         material(translucentGroup)};
        struct Made {
            PRenderInstance* instance;
            bool actor;
        };
        std::vector<Made> made;
        std::uniform_real_distribution<float> depth(-40.0f, -1.5f);
        // Each round hangs its nodes under a new parent, and those of earlier rounds stay under
        // root. Later culls see them as well, which the model allows for by asking the cache for
        // its nodes.
        PNode* parent = asNode(db->createAndAdd(&PTypes::NODE, ("round" + std::to_string(round)).c_str(), nullptr));
        root->addChild(parent);
        for (int n = 0; n < nodeCounts[round]; ++n) {
            // Two coins must both come up, so about one node in four belongs to the actor.
            const bool isActor = coin(random) && coin(random);
            PVisibleRenderNode* rn = node(isActor ? detached : parent, depth(random));
            if (isActor)
                actor.nodes.push_back(rn);
            // The loop runs pick + 1 times, so each node gets one to four instances and none stays
            // empty.
            for (int k = pick(random); k >= 0; --k) {
                uint64_t mask = 0;
                for (uint64_t bit : bits)
                    mask |= coin(random) ? bit : 0;
                made.push_back({instance(rn, materials[pick(random)], mask), isActor});
            }
        }
        settle();
        stage.cull(camera, 0, nullptr);

        // The model, in the stage's own dispatch order: actor nodes, then
        // scene nodes in slot order, each node's instances in list order.
        std::vector<std::vector<std::pair<uint64_t, PRenderInstance*>>> expected(trees.size());
        std::vector<PNode*> order(actor.nodes.begin(), actor.nodes.end());
        std::vector<PNode*> visible(4096);
        // Asks with the stage's own client bit and the same matrix, so the model gets the nodes
        // the cull got, in the same order. Entry 0 is the only cache registered on this stage.
        const int32_t sceneCount =
            db->getTransformCache()->getVisibleNodesInFilter(camera->getViewProjectionMatrix(), visible.data(),
                                                             int32_t(visible.size()), stage.clientBitOfEntry(0));
        order.insert(order.end(), visible.begin(), visible.begin() + sceneCount);

        for (size_t at = 0; at < order.size(); ++at) {
            // Actor nodes fill the front of the list, so the position alone tells the two kinds
            // apart.
            const bool sceneFlag = at >= actor.nodes.size();
            for (PRenderInstance* i = asVisibleRenderNode(order[at])->firstRenderInstance(); i;
                 i = i->getNextInNode()) {
                const bool translucent = i->getShaderGroup()->getInstancesRequireSorting() != 0;
                // Counts down with an unsigned index: the test reads t before lowering it, so the
                // body sees size - 1 down to 0 and the loop ends without a wrap.
                for (size_t t = trees.size(); t-- > 0;) {
                    const CullingBTree& tree = trees[t];
                    // Filter 1 refuses translucent instances, 2 refuses opaque ones and 0 takes
                    // both. All required bits must be set, so a requiredMask of 0 passes
                    // everything.
                    if (tree.passFilter == (translucent ? 1 : 2) || (i->getLayerMask() & tree.requiredMask) != tree.requiredMask)
                        continue;
                    const float d = i->getDepth(camera);
                    const uint64_t key = translucent ? translucentCullKey(d)
                                                     : opaqueCullKey(d, i->getShaderInstance()->getRenderSortPriority(),
                                                                     sceneFlag);
                    expected[t].insert(expected[t].begin(), {key, i}); // newest first among ties
                    // The first tree that accepts an instance keeps it, so no instance appears in
                    // two trees.
                    break;
                }
            }
        }
        for (size_t t = 0; t < trees.size(); ++t) {
            // Compares keys only. The lists were filled from the front, so the stable sort leaves
            // the newest of equal keys first.
            std::stable_sort(expected[t].begin(), expected[t].end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<const PRenderInstance*> want;
            for (const auto& e : expected[t])
                want.push_back(e.second);
            tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
            ASSERT_TRUE(gpu.beginScene());
            // Pass mask 1 selects a single pass, so each instance is drawn once and the trace can
            // be compared with the model entry by entry.
            CCullingStage::drawCullingBTree(&trees[t], gpu.renderInterface(), camera, 1);
            ASSERT_TRUE(gpu.endScene());
            std::vector<const PRenderInstance*> drawn;
            for (const tvtest::render::FrameTrace::Draw& d : trace.draws())
                drawn.push_back(d.instance);
            EXPECT_EQ(drawn, want) << "round " << round << " tree " << t;

        }
        ASSERT_FALSE(made.empty());
    }
}

TEST_F(CullingStage, DrawingOpensAContextOnlyForATreeWithEntriesAndKeepsIt)
{
    CullingBTree tree;
    CCullingStage stage;
    stage.registerBTree(&tree);
    stage.registerTransformCache(db->getTransformCache());
    // The tree is still empty here, so drawing it must return before it creates a render context.
    CCullingStage::drawCullingBTree(&tree, &renderer, camera, 1);
    EXPECT_EQ(renderer.count("createRenderContext"), 0);
    instance(node(root, -3.0f), material(opaqueGroup), 0);
    settle();
    stage.cull(camera, 0, nullptr);
    CCullingStage::drawCullingBTree(&tree, &renderer, camera, 1);
    CCullingStage::drawCullingBTree(&tree, &renderer, camera, 1);
    // Two draws, two contexts: each draw opens one of its own, and the empty draw before them
    // added none.
    EXPECT_EQ(renderer.count("createRenderContext"), 2);
    EXPECT_EQ(tree.size(), 1) << "a drawn tree can be drawn again";
}

// A tree draws each instance with the passes of its group that the pass
// mask selects, in the tree's order.
TEST_F(CullingStage, DrawingATreeDrawsTheSelectedPassesInOrder)
{
    tvtest::render::HeadlessBackEnd gpu;
    CullingBTree tree;
    CCullingStage stage;
    stage.registerBTree(&tree);
    stage.registerTransformCache(db->getTransformCache());
    // The group has two passes, with bits 1 and 2, so mask 1 selects pass 0, mask 2 selects pass 1
    // and mask 3 both.
    PShaderGroup* twoPass = kit->group("twoPass", false, {1, 2});
    PRenderInstance* nearer = instance(node(root, -2.0f), material(twoPass), 0);
    PRenderInstance* farther = instance(node(root, -20.0f), material(twoPass), 0);
    settle();
    stage.cull(camera, 0, nullptr);
    struct Case {
        uint32_t mask;
        std::vector<int32_t> passes;
    };
    // For mask 3 the order 0, 1, 0, 1 means that an instance finishes all its passes before the
    // next one starts.
    for (const Case& c : {Case{1, {0, 0}}, Case{2, {1, 1}}, Case{3, {0, 1, 0, 1}}}) {
        tvtest::render::FrameTrace trace(gpu.renderInterface(), gpu.device());
        ASSERT_TRUE(gpu.beginScene());
        CCullingStage::drawCullingBTree(&tree, gpu.renderInterface(), camera, c.mask);
        ASSERT_TRUE(gpu.endScene());
        std::vector<int32_t> passes;
        std::vector<const PRenderInstance*> drawn;
        for (const tvtest::render::FrameTrace::Draw& d : trace.draws()) {
            EXPECT_EQ(d.group, "twoPass");
            passes.push_back(d.pass);
            // Joins consecutive draws of one instance, so the four draws of mask 3 reduce to two
            // instances and every mask can share one expected order.
            if (drawn.empty() || drawn.back() != d.instance)
                drawn.push_back(d.instance);
        }
        EXPECT_EQ(passes, c.passes) << "mask " << c.mask;
        // Both depths truncate to 0, so the keys tie: the later instance first.
        EXPECT_EQ(drawn, (std::vector<const PRenderInstance*>{farther, nearer})) << "mask " << c.mask;
    }
}

TEST_F(CullingStage, ScriptsFreezeAndReadTheMatrices)
{
    lua_State* L = sceneLuaState();
    // A fresh stage has the identity matrix, whose ones lie at Lua indices 1, 6, 11 and 16, where
    // (i - 1) % 5 is 0. Registering nil is accepted, while the number 42 below must raise an
    // error.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local stage = native.CCullingStage()
        assert(stage.frozen == false)
        stage.frozen = true
        assert(stage.frozen == true)
        local m = stage.lastUsedInverseViewProjection
        for i = 1, 16 do
            assert(m[i] == ((i - 1) % 5 == 0 and 1 or 0), i)
        end
        assert(#stage.lastUsedViewProjection == 16)
        stage:registerWithScene(nil)
        stage:deregisterFromScene(nil)
        stage:clearBTrees()
        stage:dispose()
    )lua"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CCullingStage():registerWithScene(42)"), "");
    // Finalises the stages the scripts created while the fixture still exists.
    EXPECT_EQ(tvtest::runLua(L, "collectgarbage()"), "");
}

TEST_F(CullingStage, DeregisteringGivesTheClientBitBack)
{
    CullingBTree tree;
    CCullingStage stage;
    stage.registerBTree(&tree);
    PTransformCache* cache = db->getTransformCache();
    PRenderInstance* drawn = instance(node(root, -3.0f), material(opaqueGroup), 0);
    settle();
    // Far more installs than the cache has client bits.
    for (int round = 0; round < 3 * PTransformCache::kMaxFilters; ++round) {
        ASSERT_GE(stage.registerTransformCache(cache), 0) << round;
        stage.cull(camera, 0, nullptr);
        // settle is not called again inside the loop, so a newly handed out bit has to pick up
        // nodes that already exist.
        EXPECT_EQ(drawOrder(tree), std::vector<PRenderInstance*>{drawn}) << round;
        stage.deregisterTransformCache(cache);
        EXPECT_EQ(stage.entryCount(), 0);
    }
    // A bit given back carries no node until it is handed out again.
    const int32_t other = cache->addFilterType(&PTypes::NODE);
    ASSERT_GE(other, 0);
    cache->removeFilterType(other);
    PNode* out[8];
    EXPECT_EQ(cache->getNodesInFilter(other, out, 8), 0);
    stage.deregisterTransformCache(cache); // not registered: nothing
}

TEST_F(CullingStage, CullingATreeRefreshesItsNodesAndLeavesTheTreesAlone)
{
    CullingBTree tree;
    // No transform cache is registered on this stage, so cullTree can only reach nodes by walking
    // down from the branch.
    CCullingStage stage;
    stage.registerBTree(&tree);
    stage.frozen = true; // not consulted
    // Siblings on both sides of the branch, whichever end children join.
    PVisibleRenderNode* outside[2];
    outside[0] = node(root, -2.0f);
    PNode* branch = asNode(db->createAndAdd(&PTypes::NODE, "branch", nullptr));
    root->addChild(branch);
    outside[1] = node(root, -4.0f);
    PVisibleRenderNode* shown = node(branch, -3.0f);
    // Hangs below another render node, so the walk has to go on past the first one it finds.
    PVisibleRenderNode* deeper = node(shown, -1.0f);
    settle();
    // Read after settle and before the cull, so any later difference must come from cullTree.
    const float outsideBefore[2] = {outside[0]->getInverseWorldMatrix()[14], outside[1]->getInverseWorldMatrix()[14]};
    // Takes a new traversal id, although the stage is frozen, and stamps it on the registered
    // tree.
    const int32_t id = stage.cullTree(branch, camera);
    EXPECT_EQ(tree.traversalId, id);
    EXPECT_EQ(stage.lastTraversalId(), id);
    EXPECT_EQ(tree.size(), 0);
    for (PVisibleRenderNode* n : {shown, deeper}) {
        float expected[16];
        ASSERT_TRUE(invertAffineMatrix(expected, n->getWorldMatrix()));
        EXPECT_EQ(n->getInverseWorldMatrix()[14], expected[14]);
    }
    // Starting from the branch, the walk must not follow its siblings. Exact equality is right,
    // because these matrices should not be written at all.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(outside[k]->getInverseWorldMatrix()[14], outsideBefore[k]) << "outside the subtree";
    EXPECT_NE(stage.cullTree(branch, camera), id);
}

} // namespace
