// The soft punch-through stage on the recording device: which instances it
// marks, both drawing paths' states, targets and clears (bytes), the
// composite, the targets it gives back, and its tree's life in the culling
// stage.
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/marks/CSoftPunchThroughStage.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::PoolBalance;
namespace gfx = plat::gfx;

// Runs a leaf instance through culling and then through the stage's two ways of drawing, and reads
// back draws, states and clears from a recording device. The soft path draws coverage into one
// target and colour into another, then composites both over the scene; the cheap path blends
// straight onto the bound targets. Both draw from the tree that the last cull filled, so the stage
// must be registered with the culling stage before culling. The fixture does this in SetUp, and
// the tests that only look at marking use no device at all.
constexpr uint32_t kAlphaOnly = 0x8;
// The four channel bits together, 1 + 2 + 4 + 8 = 15, where the constant above keeps only the 8
// for alpha.
constexpr uint32_t kAllChannels = 0xF;

class SoftPunchThrough : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        camera = kit->camera("softCamera");
        // One soft cut-out instance in front of the camera, filed by a cull.
        PShaderGroup* leaves = kit->group("leaves", false, {1, 2, 4});
        // The instance is given the stage's layer bit by hand here; the marking test covers how a
        // placed model gets it.
        leaf = kit->renderInstance(kit->renderNode(kit->root(), -3.0f), kit->material(leaves),
                                   renderStageMask("paSoftPunchThroughStage"));
        kit->settle();
        // The cull that follows works on the kit's transforms, so their cache is handed over
        // first.
        culling.registerTransformCache(kit->database()->getTransformCache());
        stage = new CSoftPunchThroughStage();
        // Registered before the cull, because the cull is what files the leaf in the stage's tree.
        stage->registerWithCullingStage(&culling);
        // The cull's result is kept, since each drawing call has to be told which cull it draws
        // for.
        culled = culling.cull(camera, 0, nullptr);
        scene = take(1280, 720);
        // Names let the tests compare targets in the trace by what they are instead of by surface
        // address.
        trace->name(scene, "scene");
        trace->name(library->depthTarget(), "depth");
    }
    // The stage goes while the culling stage, a member of the fixture, still exists, and the scene
    // target goes back while the base class still has its pool. The null checks cover a test that
    // has disposed its stage, or a SetUp that stopped early.
    void TearDown() override
    {
        if (stage)
            stage->dispose();
        if (scene)
            pool->release(scene);
        PostGpuTest::TearDown();
    }
    // The scene's colour and depth bound as the frame leaves them; the trace
    // starts after.
    void bindScene()
    {
        // Binding leaves entries in the trace too, so it is restarted afterwards and holds only
        // what the stage does.
        library->bindColourAndDepth(scene, library->depthTarget(), false);
        trace->restart();
    }
    // Another cull without the cut-out instance in view: the tree is empty.
    void emptyTheTree()
    {
        PCameraNode* away = kit->camera("awayCamera");
        // A half turn about y: x and z change sign, so the leaf at z = -3 that was ahead of the
        // camera is now behind it.
        const float turned[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
        away->setLocalMatrix(turned);
        kit->settle();
        culled = culling.cull(away, 0, nullptr);
        int32_t count = 0;
        // Confirms that the tree really is empty, or the tests of an empty tree would check
        // nothing.
        stage->tree()->ordered(&count);
        ASSERT_EQ(count, 0);
    }

    CCullingStage culling;
    CSoftPunchThroughStage* stage = nullptr;
    PCameraNode* camera = nullptr;
    PRenderInstance* leaf = nullptr;
    CTexture2* scene = nullptr;
    int32_t culled = -1;
};

// Marking needs no device.
class SoftPunchThroughMarks : public SceneAssetTest {};

// The masks of a group's passes are combined, and an instance is marked when bits 1, 2 and 4 are
// all present, however the passes share them. {1, 2, 4, 8} gives 15 and is marked; {1, 4} gives 5
// and lacks bit 2, so it is not.
TEST_F(SoftPunchThroughMarks, InstancesWhoseGroupHasAllThreePasses)
{
    struct Case {
        const char* id;
        std::vector<uint32_t> passMasks;
        bool hasShaderInstance;
        bool marked;
    };
    const Case cases[] = {
        {"threePasses", {1, 2, 4}, true, true},    // pass flags 7
        {"onePassOfAll", {7}, true, true},         // 7 again
        {"andTheFarPass", {1, 2, 4, 8}, true, true}, // 15
        {"noColourPass", {1, 2}, true, false},     // 3
        {"noCoveragePass", {1, 4}, true, false},   // 5
        {"farOnly", {8}, true, false},
        {"noShaderInstance", {}, false, false},
    };
    tvtest::render::SceneKit source("softSource");
    PVisibleRenderNode* node = source.renderNode(source.root(), -2.0f);
    for (const Case& c : cases) {
        // The kit's helper is bypassed for this case so that the instance has no shader instance
        // at all; marking has to cope with that.
        if (!c.hasShaderInstance) {
            PRenderStreamInstance* bare = source.database()->createRenderStreamInstance(c.id);
            ASSERT_NE(bare, nullptr);
            ASSERT_EQ(node->addRenderInstance(bare), kPOk);
            continue;
        }
        PShaderGroup* group = source.group(std::string(c.id) + "Group", false, c.passMasks);
        source.renderInstance(node, source.material(group), 0, c.id);
    }
    tvtest::render::GameSceneKit world(manager, "softWorld");
    auto* stage = new CSoftPunchThroughStage();
    // Registered before the model is placed, so the stage is already known to the scene when the
    // model's instances arrive.
    stage->registerWithScene(world.scene());
    CModel* model = world.placeModel("softModel", source.database());
    const uint64_t bit = renderStageMask("paSoftPunchThroughStage");
    // With a zero mask no instance could ever test as marked, and the cases that expect no mark
    // would pass for the wrong reason.
    ASSERT_NE(bit, 0u);
    struct Seen {
        uint64_t bit;
        std::vector<std::string> marked, all;
    } seen{bit, {}, {}};
    // The lambda captures nothing and gets its results through the user pointer, so the struct has
    // to outlive the walk.
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void* user) {
        auto* s = static_cast<Seen*>(user);
        const std::string id = i->getId() ? i->getId() : "";
        s->all.push_back(id);
        if (i->getLayerMask() & s->bit)
            s->marked.push_back(id);
    }, &seen);
    // Every case must have been visited; an instance missing from the model would otherwise look
    // like one that was rightly left unmarked.
    ASSERT_EQ(seen.all.size(), std::size(cases));
    for (const Case& c : cases) {
        bool marked = false;
        // A search within the id, so a placed instance may carry more text around the case's name.
        // It relies on no case name being part of another.
        for (const std::string& id : seen.marked)
            marked = marked || id.find(c.id) != std::string::npos;
        EXPECT_EQ(marked, c.marked) << c.id;
    }
    stage->dispose();
}

// Follows one soft draw from start to end: two clears, the coverage pass into A, the colour pass
// into B, and the composite onto the scene. The expected order of the draws is what the indices 0
// to 2 below stand for.
TEST_F(SoftPunchThrough, SoftPathCoverageThenColourThenComposite)
{
    CTexture2* a = take(1280, 720);
    CTexture2* b = take(1280, 720);
    trace->name(a, "A");
    trace->name(b, "B");
    // Stale bytes that the clears must replace.
    const float stale[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    // Both targets start as opaque blue, a colour neither clear produces. This happens before
    // bindScene, so these clears stay out of the trace.
    library->bindColour(a, stale);
    library->bindColour(b, stale);
    bindScene();
    bool drew = false;
    EXPECT_EQ(stage->renderSoftInto(gpu->renderInterface(), nullptr, a, b, camera, culled, library, scene, 1, &drew), scene);
    EXPECT_TRUE(drew);

    // Both targets cleared, colour only: A to transparent black, B to
    // (1, 1, 0, 0) - yellow with alpha 0, not black.
    const std::vector<FrameTrace::Clear> clears = trace->clears();
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_EQ(clears[0].colourTargets[0].name, "A");
    // The flag is for colour alone: clearing depth as well would lose the scene's depth, which the
    // leaves are tested against.
    EXPECT_EQ(clears[0].flags, PRenderInterface::kClearColour);
    EXPECT_EQ(clears[1].colourTargets[0].name, "B");
    EXPECT_EQ(clears[1].flags, PRenderInterface::kClearColour);
    EXPECT_EQ(tvtest::render::readTarget(gpu->device(), a).argbAt(600, 300), 0x00000000u);
    // Read as alpha, red, green, blue: red and green at FF with alpha and blue at 00 are the clear
    // colour (1, 1, 0, 0).
    EXPECT_EQ(tvtest::render::readTarget(gpu->device(), b).argbAt(600, 300), 0x00FFFF00u);
    // The corner pixel of the last row shows that the clear reached the edge of the target.
    EXPECT_EQ(tvtest::render::readTarget(gpu->device(), b).argbAt(0, 719), 0x00FFFF00u);

    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 3u);
    // Pass 2 into A: the largest alpha, behind nearer depth, depth kept.
    const FrameTrace::Draw& coverage = draws[0];
    EXPECT_EQ(coverage.instance, leaf);
    // The trace gives the pass as an index from 0, the masks as bits: index 1 is the pass with
    // mask 1 << 1 = 2.
    EXPECT_EQ(coverage.pass, 1) << "the group's second pass, pass bit 2";
    EXPECT_EQ(coverage.colour[0].name, "A");
    EXPECT_EQ(coverage.depth.name, "depth") << "the scene's depth stays bound";
    EXPECT_EQ(coverage.state(gfx::RenderState::AlphaBlendEnable), 1u);
    EXPECT_EQ(coverage.state(gfx::RenderState::SrcBlend), gfx::kBlendOne);
    EXPECT_EQ(coverage.state(gfx::RenderState::DestBlend), gfx::kBlendOne);
    // Taking the maximum makes the result independent of the order in which overlapping leaves are
    // drawn: alpha 0.3 and 0.8 leave 0.8 either way.
    EXPECT_EQ(coverage.state(gfx::RenderState::BlendOp), gfx::kBlendOpMax);
    EXPECT_EQ(coverage.state(gfx::RenderState::BlendOpAlpha), gfx::kBlendOpMax);
    EXPECT_EQ(coverage.state(gfx::RenderState::ZEnable), 1u);
    EXPECT_EQ(coverage.state(gfx::RenderState::ZFunc), gfx::kCmpLess);
    // If this pass wrote depth, the same leaf drawn again by the colour pass would meet its own
    // depth and fail a strict "less" test.
    EXPECT_EQ(coverage.state(gfx::RenderState::ZWriteEnable), 0u);
    // Only alpha is written, as coverage is all that A has to carry.
    EXPECT_EQ(coverage.state(gfx::RenderState::ColourWriteEnable), kAlphaOnly);
    // Pass 4 into B: colour unblended, depth written.
    const FrameTrace::Draw& colour = draws[1];
    EXPECT_EQ(colour.instance, leaf);
    EXPECT_EQ(colour.pass, 2) << "the group's third pass, pass bit 4";
    EXPECT_EQ(colour.colour[0].name, "B");
    EXPECT_EQ(colour.depth.name, "depth");
    EXPECT_EQ(colour.state(gfx::RenderState::AlphaBlendEnable), 0u);
    // The operation is back to add, so the maximum set for the coverage pass does not leak into
    // this one.
    EXPECT_EQ(colour.state(gfx::RenderState::BlendOp), gfx::kBlendOpAdd);
    // With blending off, written depth decides which of several overlapping leaves keeps the
    // pixel: the nearest.
    EXPECT_EQ(colour.state(gfx::RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(colour.state(gfx::RenderState::ColourWriteEnable), kAllChannels);
    // The library composites both over the scene.
    EXPECT_EQ(draws[2].group, "kupostprocessing_compositecrowd");
    EXPECT_EQ(draws[2].colour[0].name, "scene");
    // Both sides are converted to the same base class before becoming void pointers, because the
    // address of a base part may differ from that of the whole object.
    EXPECT_EQ(texture(kPassCompositeCrowd, "pointTexture"), static_cast<const void*>(static_cast<const paReleasable*>(a)));
    EXPECT_EQ(texture(kPassCompositeCrowd, "pointTexture2"), static_cast<const void*>(static_cast<const paReleasable*>(b)));
    pool->release(b);
    pool->release(a);
}

// The caller's rectangle must limit the leaf draws but not the clears, so it has to be set again
// after each target is bound and cleared.
TEST_F(SoftPunchThrough, AViewportIsSetAfterEachClear)
{
    bindScene();
    CTexture2* a = take(1280, 720);
    CTexture2* b = take(1280, 720);
    // x 100 and y 50, then width 640 and height 360, with y counted from the bottom edge.
    const PViewport viewport{100, 50, 640, 360};
    stage->renderSoftInto(gpu->renderInterface(), &viewport, a, b, camera, culled, library, scene, 0, nullptr);
    const std::vector<FrameTrace::Clear> clears = trace->clears();
    ASSERT_EQ(clears.size(), 2u);
    // The clears fill the whole targets; the draws keep to the rectangle.
    for (const FrameTrace::Clear& c : clears)
        EXPECT_EQ(c.viewport.width, 1280u);
    // Pixel (5, 5) lies outside the rectangle and still has B's clear colour, so the clear was not
    // cut down to it.
    EXPECT_EQ(tvtest::render::readTarget(gpu->device(), b).argbAt(5, 5), 0x00FFFF00u);
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_GE(draws.size(), 2u);
    // Only the coverage and colour draws are checked against the rectangle; the composite that may
    // follow them is left out.
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(draws[i].viewport.x, 100u) << i;
        // For this rectangle 720 - 50 - 360 = 310 rows lie above it, which is the y that the
        // device expects.
        EXPECT_EQ(draws[i].viewport.y, 720u - 50u - 360u) << i << ": the device counts y from the bottom";
        EXPECT_EQ(draws[i].viewport.width, 640u) << i;
        EXPECT_EQ(draws[i].viewport.height, 360u) << i;
    }
    pool->release(b);
    pool->release(a);
}

// When there is nothing to draw, both soft entry points must hand back the scene they were given
// without a clear, a draw, a state change or a target kept from the pool.
TEST_F(SoftPunchThrough, NothingToDrawChangesNothing)
{
    CTexture2* a = take(1280, 720);
    CTexture2* b = take(1280, 720);
    struct Case {
        const char* what;
        bool empty;
        bool withLibrary;
    };
    for (const Case& c : {Case{"an empty tree", true, true}, Case{"no library", false, false}}) {
        if (c.empty)
            emptyTheTree();
        bindScene();
        // Taken after a and b, so those two do not show up as a difference; only what the stage
        // takes and keeps would.
        const PoolBalance before(*pool);
        bool drew = false;
        paPostProcessing* passes = c.withLibrary ? library : nullptr;
        EXPECT_EQ(stage->renderSoftInto(gpu->renderInterface(), nullptr, a, b, camera, culled, passes, scene, 1, &drew), scene)
            << c.what;
        EXPECT_EQ(stage->renderSoft(gpu->renderInterface(), nullptr, pool.get(), camera, culled, passes, scene, 1, &drew),
                  scene)
            << c.what;
        EXPECT_FALSE(drew) << c.what << ": the flag stays untouched";
        EXPECT_TRUE(trace->clears().empty()) << c.what;
        EXPECT_TRUE(trace->draws().empty()) << c.what;
        EXPECT_TRUE(gpu->device()->recorder().states().empty()) << c.what << ": no state was set";
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << c.what;
    }
    // The cheap path changes nothing for an empty tree either.
    stage->renderBlended(gpu->renderInterface(), camera, culled);
    EXPECT_TRUE(gpu->device()->recorder().states().empty());
    EXPECT_TRUE(trace->draws().empty());
    pool->release(b);
    pool->release(a);
}

// Here the stage takes its own two targets from the pool, where the tests above pass them in. The
// pool must be in balance again after the call, and the trace shows what the targets were.
TEST_F(SoftPunchThrough, RenderSoftTakesTwoFullSizeTargetsAndGivesThemBack)
{
    bindScene();
    const PoolBalance before(*pool);
    bool drew = false;
    EXPECT_EQ(stage->renderSoft(gpu->renderInterface(), nullptr, pool.get(), camera, culled, library, scene, 1, &drew), scene);
    EXPECT_TRUE(drew);
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
    const std::vector<FrameTrace::Clear> clears = trace->clears();
    ASSERT_EQ(clears.size(), 2u);
    for (const FrameTrace::Clear& c : clears) {
        EXPECT_EQ(c.colourTargets[0].width, 1280u);
        EXPECT_EQ(c.colourTargets[0].height, 720u);
        EXPECT_EQ(c.colourTargets[0].format, gfx::Format::A8R8G8B8);
        // The last draw is the composite onto the scene, so its surface serves as the scene's for
        // this comparison.
        EXPECT_NE(c.colourTargets[0].surface, trace->draws().back().colour[0].surface) << "not the scene";
    }
    // Coverage and colour need separate surfaces, because the composite reads both at the same
    // time.
    EXPECT_NE(clears[0].colourTargets[0].surface, clears[1].colourTargets[0].surface);
    EXPECT_EQ(trace->draws().back().group, "kupostprocessing_compositecrowd");
}

// The cheap path takes no targets and no library, so it draws to whatever is bound, here the scene
// and its depth. It uses the group's first pass and needs a single draw.
TEST_F(SoftPunchThrough, CheapPathBlendsPassOneOverTheBoundTargets)
{
    bindScene();
    stage->renderBlended(gpu->renderInterface(), camera, culled);
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    const FrameTrace::Draw& d = draws[0];
    EXPECT_EQ(d.instance, leaf);
    EXPECT_EQ(d.pass, 0) << "pass bit 1";
    EXPECT_EQ(d.colour[0].name, "scene");
    EXPECT_EQ(d.depth.name, "depth");
    EXPECT_EQ(d.state(gfx::RenderState::AlphaBlendEnable), 1u);
    // Ordinary alpha blending: at alpha 0.25 the result is a quarter of the leaf and three
    // quarters of what was there.
    EXPECT_EQ(d.state(gfx::RenderState::SrcBlend), gfx::kBlendSrcAlpha);
    EXPECT_EQ(d.state(gfx::RenderState::DestBlend), gfx::kBlendInvSrcAlpha);
    EXPECT_EQ(d.state(gfx::RenderState::BlendOp), gfx::kBlendOpAdd);
    // Soft edges must not write depth, or a nearly transparent pixel would hide what is drawn
    // behind it later.
    EXPECT_EQ(d.state(gfx::RenderState::ZWriteEnable), 0u);
    EXPECT_EQ(d.state(gfx::RenderState::ColourWriteEnable), kAllChannels);
    // A clear here would wipe the scene that the leaves are blended over.
    EXPECT_TRUE(trace->clears().empty());
}

// The stage's tree belongs to one culling stage at a time. Each step that replaces, moves or ends
// it is checked by counting trees, so that no culling stage keeps one that is gone.
TEST_F(SoftPunchThrough, TheTreeLeavesItsCullingStageBeforeItGoes)
{
    // The count to compare with, taken while the tree from SetUp is registered.
    const int32_t trees = culling.treeCount();
    // A second registration replaces the first tree there.
    stage->registerWithCullingStage(&culling);
    EXPECT_EQ(culling.treeCount(), trees);
    CCullingStage other;
    // Registering elsewhere also takes the tree out of the first stage, so its count falls by one
    // without a call to deregister.
    stage->registerWithCullingStage(&other);
    EXPECT_EQ(culling.treeCount(), trees - 1);
    EXPECT_EQ(other.treeCount(), 1);
    stage->deregisterFromCullingStage();
    EXPECT_EQ(other.treeCount(), 0);
    // Deregistering drops the tree as well as the link to the culling stage, so callers of tree()
    // must expect null.
    EXPECT_EQ(stage->tree(), nullptr);
    EXPECT_EQ(stage->cullingStage(), nullptr);
    stage->renderBlended(gpu->renderInterface(), camera, culled); // without a tree: nothing

    stage->registerWithCullingStage(&culling);
    stage->dispose(); // nothing else holds it: it ends here
    stage = nullptr;
    EXPECT_EQ(culling.treeCount(), trees - 1);
    // Culls once more after the stage has ended: the culling stage must no longer reach for its
    // tree.
    culling.cull(camera, 0, nullptr);
    EXPECT_TRUE(trace->draws().empty());
}

// From a script, registering twice, disposing twice and registering after disposal must all pass
// without an error. A renderer that was given a stage must return that same one, and may be
// disposed before it.
TEST_F(SoftPunchThrough, ScriptsMakeRegisterAndDisposeIt)
{
    lua_State* L = sceneLuaState();
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local s = native.CSoftPunchThroughStage()
        local c = native.CCullingStage()
        s:registerWithCullingStage(c)
        s:registerWithCullingStage(c)
        s:dispose()
        s:dispose()
        s:registerWithCullingStage(c)
        local r = native.CRenderer()
        local t = native.CSoftPunchThroughStage()
        r:setSoftPunchThroughStage(t)
        assert(r.softPunchThroughStage == t)
        r:dispose()
        t:dispose()
        s, c, r, t = nil, nil, nil, nil
        collectgarbage()
    )lua"),
              "");
    // A number is refused as a culling stage. The next line calls with a dot and no arguments, so
    // even the object itself is missing, and that must raise an error too.
    EXPECT_NE(tvtest::runLua(L, "native.CSoftPunchThroughStage():registerWithCullingStage(42)"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CSoftPunchThroughStage().registerWithCullingStage()"), "");
}

} // namespace
