// The menus' renderer on the recording device: views and their cameras,
// viewports scaled from the layout, the per-view draw order of the three
// trees, the double first frame, luminance adaptation, the post chain's
// passes and the targets it gives back, and what scripts meet.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/device/CRenderInterface.h"
#include "engine/render/device/paWindow.h"
#include "engine/render/display/CDisplayInfo.h"
#include "engine/render/display/CGraphicsSettings.h"
#include "engine/render/gpu/CIRenderTask.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/render/targets/CRendertargetPool.h"
#include "engine/render/targets/paDisplayTargets.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/CGameScene.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/sceneasset/frame/CBloomStage.h"
#include "engine/sceneasset/frame/CToneMapStage.h"
#include "engine/sceneasset/frontend/CFrontEndRenderer.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "platform/win/display.h"
#include "platform/win/win_testing.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/env.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/gfx_rules.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/game_scene_kit.h"
#include "tests/support/render/pool_balance.h"
#include "tests/support/render/scene_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace frontendtest {

using tvtest::render::FrameTrace;
using tvtest::render::PoolBalance;
namespace gfx = plat::gfx;

// Reads the first component of a shader global. The lookup result is dereferenced unchecked, so
// the name must already be registered, which SetUp does through createShaderGlobals.
float globalFloat(const char* name) { return findShaderGlobal(name)->getValue().value.vector[0]; }

// A task that logs its start and finish.
struct LoggingTask final : CIRenderTask {
    // The log is borrowed and shared between tasks, so that one vector shows how their starts and
    // finishes interleave. It must outlive every call to kick and wait.
    LoggingTask(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void kick() override { log->push_back(name + ".start"); }
    void wait() override { log->push_back(name + ".finish"); }
    std::vector<std::string>* log;
    std::string name;
};

// The window's renderer at the target's size, the post-processing library
// over the contract table's groups and the display pool of that size, a
// menu scene whose model has an opaque, a translucent and a pass-flag-8
// instance in front of the camera, and one front end with two culling
// stages over that scene.
class FrontEnd : public SceneAssetTest {
protected:
    // At the default 1280 by 720 the layout's coordinates and the target's pixels coincide, so
    // tests on this fixture can read viewports without scaling them.
    explicit FrontEnd(int32_t width = 1280, int32_t height = 720) : width(width), height(height) {}

    // Builds from the bottom up: window, device, asset manager, textures, pool, shader globals,
    // post library, scene, stages, then the front end that refers to them. A failed ASSERT returns
    // from here at once, leaving later members null, which is why TearDown tests several of them
    // before use.
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        // The window and display state is process-wide, so it is reset before the window is made
        // and again at the end of TearDown, keeping one test's state from the next.
        plat::win::testing::reset();
        plat::win::testing::resetDisplay();
        CDisplayInfo info(width, height);
        info.fullScreen = false;
        window = std::make_unique<paWindow>();
        ASSERT_TRUE(window->create(info, "Tervalon"));
        renderInterface = std::make_unique<CRenderInterface>();
        ASSERT_TRUE(renderInterface->create(window.get(), window->getDisplayInfo()));
        window->setRenderer(renderInterface.get());
        // Installed before any pool, library or scene exists, so the device calls made while
        // building those are under the handler too.
        renderInterface->getDevice()->tracker().setHandler(tvtest::failOnDeviceRule, nullptr);
        backEnd = renderInterface->getBackEnd();

        // The base fixture's manager is replaced by one built over this window's back end, so
        // assets and draws share one device.
        delete manager;
        manager = new paAssetManager("Game", backEnd, nullptr, nullptr, nullptr, &notifier, nullptr);
        textures = std::make_unique<paTextureManager>(&blobs, nullptr, nullptr, nullptr, renderInterface->getDevice());
        // The virtual call reaches a derived fixture's pool because SetUp runs after construction
        // has finished. It needs the texture manager made just above.
        pool = makePool();
        globals = PDatabase::create("front_globals", nullptr);
        createShaderGlobals(PDatabase::find(globals));
        // An empty shader database is published under the name of the post-processing library's
        // asset before the library is made, so it is found ready instead of being loaded from
        // disk.
        auto* shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create("shaders/kupostprocessing.shader.pc.zada", nullptr));
        manager->addReadyAsset("shaders/kupostprocessing.shader.pc.zada#Database", shaders);
        postKit = std::make_unique<tvtest::render::SceneKit>(tvtest::render::SceneKit::Adopt{shaders->getHandle()});
        // The contract table covers several shader databases; those of other databases are passed
        // over. The groups must be in place before the library below is constructed and asserted
        // ready.
        for (const tvtest::render::ContractGroup& g : tvtest::render::shaderContract().groups)
            if (g.database == "kupostprocessing")
                postKit->contractGroup(g.name.c_str());
        handle = new CPostProcessing(backEnd, manager, &notifier, nullptr, pool.get(), width, height);
        library = handle->library();
        ASSERT_TRUE(library->isReady());
        // The library takes its own targets from the pool here, so counts of lent targets that a
        // test reads later already include them.
        library->initializeTargets();

        // The menu model: three instances at z = -3, -4 and -5.
        source = std::make_unique<tvtest::render::SceneKit>("menuSource");
        // The last list holds the pass flags and the bool before it marks translucency. These
        // pointers name the source model's instances; installTwoViews later points them at the
        // placed copies.
        solid = source->renderInstance(source->renderNode(source->root(), -3.0f),
                                       source->material(source->group("solidGroup", false, {1})), 0, "solid");
        glass = source->renderInstance(source->renderNode(source->root(), -4.0f),
                                       source->material(source->group("glassGroup", true, {1})), 0, "glass");
        // Translucent like the glass, but it also has pass flag 8. That flag moves it out of the
        // translucent tree into the last one, so a view draws it once.
        overlay = source->renderInstance(source->renderNode(source->root(), -5.0f),
                                         source->material(source->group("overlayGroup", true, {1, 8})), 0, "overlay");
        world = std::make_unique<tvtest::render::GameSceneKit>(manager, "menu");
        // Both stages join the scene before any model is placed, and TearDown takes them out again
        // before the scene is unloaded.
        cullingA.registerWithScene(world->scene());
        cullingB.registerWithScene(world->scene());

        CGraphicsSettings::setConfigIniTitle("Tervalon");
        settings = std::make_unique<CGraphicsSettings>(false);
        // The middle of the gamma range, which gives 2.2 in the shader globals.
        settings->gamma = 0.5f;
        // Bloom is switched on in the settings, but no bloom stage is attached here, so frames run
        // without it until a test sets one.
        settings->bloom = 1;
        toneMap = std::make_unique<CToneMapStage>(settings.get(), textures.get(), "textures/tint_fx/default.texture");

        frontEnd = new CFrontEndRenderer();
        frontEnd->hold(); // the test's hold: a test may dispose it midway
        // These references do not take over the objects: the fixture still frees the library,
        // pool, stage and settings itself, after disposing the front end.
        frontEnd->postProcessing.reset(handle);
        frontEnd->renderTargetPool.reset(pool.get());
        frontEnd->toneMapStage.reset(toneMap.get());
        frontEnd->graphicsSettings.reset(settings.get());
        // Without initialise, installing a culling stage is refused and renderRefusal gives a
        // reason, so this comes before any test body.
        ASSERT_TRUE(frontEnd->initialise(manager));

        // The camera stands at the origin looking down negative z, so the instances at depths 3, 4
        // and 5 lie well between the near plane at 0.5 and the far plane at 100.
        camera.set(vec3(0.0f, 0.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, 1.0f, 0.0f));
        camera.nearPlane = 0.5f;
        camera.farPlane = 100.0f;
        camera.aspect = 16.0f / 9.0f;
    }
    // Takes things down in reverse order of dependence. Users of the pool go before the pool, and
    // whatever was made on the device goes before the render interface and window.
    void TearDown() override
    {
        // The trace was built on the back end and device, so it goes while both still exist.
        trace.reset();
        if (frontEnd) {
            // Disposing returns the adapted luminance to the pool, so it must happen before the
            // pool is destroyed. A test may already have disposed the front end, so dispose has to
            // accept a second call.
            frontEnd->dispose();
            frontEnd->drop(); // nothing else holds it: it ends here
        }
        toneMap.reset();
        settings.reset();
        // The library goes before the manager's assets, its shader database among them.
        if (handle) {
            handle->dispose();
            delete handle;
            handle = nullptr;
        }
        // The world is null when SetUp stopped before making it, and the culling stages were then
        // never registered.
        if (world) {
            cullingA.deregisterFromScene(world->scene());
            cullingB.deregisterFromScene(world->scene());
            world->scene()->unloadScene();
        }
        world.reset();
        if (handle) {
            handle->dispose();
            delete handle;
        }
        // By now the front end and the library have both been disposed, so neither can return a
        // target to a pool that is gone. The texture manager follows because the pool was made
        // from it.
        pool.reset();
        textures.reset();
        destroyShaderGlobals();
        PDatabase::destroy(globals);
        resetRenderTargetScalar();
        postKit.reset();
        source.reset();
        if (manager)
            manager->unloadAll(true);
        // The render interface was created on the window, so it goes first.
        renderInterface.reset();
        window.reset();
        SceneAssetTest::TearDown();
        plat::win::testing::reset();
        plat::win::testing::resetDisplay();
    }

    // The display's pool of the target's size.
    virtual std::unique_ptr<CRendertargetPool> makePool()
    {
        return tvtest::render::displayPool(textures.get(), width, height, kTexA8R8G8B8);
    }
    // Both views installed over the scene, the model placed.
    void installTwoViews()
    {
        ASSERT_TRUE(frontEnd->installCullingStage(&cullingA));
        ASSERT_TRUE(frontEnd->installCullingStage(&cullingB));
        frontEnd->installScene(world->scene(), &cullingA);
        frontEnd->installScene(world->scene(), &cullingB);
        model = world->placeModel("menuModel", source->database());
        // Brings the cached transforms up to date after the placement, so that the model's
        // instances stand at their depths when the views are culled.
        world->scene()->getSceneAsset()->getDatabaseAsset()->getDatabase()->getTransformCache()->updateAll();
        // From here on the placed copies.
        solid = placedInstance("solid");
        glass = placedInstance("glass");
        overlay = placedInstance("overlay");
    }
    // Looks for an exact id in the placed model. A miss is reported as a test failure and returns
    // null, so callers need no check of their own to make the cause visible.
    PRenderInstance* placedInstance(const char* id) const
    {
        struct Find {
            const char* id;
            PRenderInstance* found;
        } find{id, nullptr};
        // The walker takes a plain function and a user pointer, so the lambda captures nothing and
        // the id and result travel in the struct. If an id occurred twice, the last one visited
        // would win.
        forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void* user) {
            auto* f = static_cast<Find*>(user);
            if (i->getId() && std::string(i->getId()) == f->id)
                f->found = i;
        }, &find);
        EXPECT_NE(find.found, nullptr) << id;
        return find.found;
    }
    // One frame inside the device's scene, traced.
    void frame()
    {
        // The previous trace is destroyed before its successor is built, so two never record on
        // the same device at once. The new one stays readable until the next call to frame.
        trace.reset();
        renderInterface->beginScene(false);
        // Starts after beginScene, so the trace covers what the renderer does and not the opening
        // of the device's scene.
        trace = std::make_unique<FrameTrace>(backEnd, renderInterface->getDevice());
        EXPECT_TRUE(frontEnd->render(renderInterface.get(), camera));
        renderInterface->endScene();
    }
    // Keeps the order in which the draws were issued, so with one draw per frame index 0 is the
    // first view and index 1 the second.
    std::vector<FrameTrace::Draw> drawsOf(const PRenderInstance* instance) const
    {
        std::vector<FrameTrace::Draw> out;
        for (const FrameTrace::Draw& d : trace->draws())
            if (d.instance == instance)
                out.push_back(d);
        return out;
    }
    // Matches on the start of the group name, so one prefix can cover variants:
    // "kupostprocessing_tonemap" also counts "kupostprocessing_tonemap_filmic".
    int32_t drawsOfGroup(const std::string& prefix) const
    {
        int32_t n = 0;
        for (const FrameTrace::Draw& d : trace->draws())
            n += d.group.rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    }
    // The clears of the HDR scene target with its depth (colour, depth, stencil).
    int32_t sceneClears() const
    {
        int32_t n = 0;
        for (const FrameTrace::Clear& c : trace->clears())
            n += c.flags == (gfx::kClearTarget | gfx::kClearDepth | gfx::kClearStencil) &&
                         c.colourTargets[0].format == gfx::Format::A16B16G16R16F && c.depthTarget.bound()
                     ? 1
                     : 0;
        return n;
    }

    const int32_t width, height;
    tvtest::TempDir home{"tv_front_end"};
    // Settings are looked up under the home directory, so it points at a temporary one. The
    // directory is declared first because members are built in order of declaration and its path
    // is needed here.
    tvtest::ScopedEnv homeEnv{"HOME", home.path()};
    // By the XDG convention this variable takes precedence over the default folder under HOME, so
    // it has to be overridden as well.
    tvtest::ScopedEnv configHomeEnv{"XDG_CONFIG_HOME", nullptr};
    paAssetNotifier notifier{"frontEnd"};
    std::unique_ptr<paWindow> window;
    std::unique_ptr<CRenderInterface> renderInterface;
    // Borrowed from the render interface and valid as long as that lives.
    PD3DRenderInterface* backEnd = nullptr;
    tvtest::FakeBlobSource blobs;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<CRendertargetPool> pool;
    uint32_t globals = 0;
    std::unique_ptr<tvtest::render::SceneKit> postKit;
    // Owned by the fixture, though the front end refers to it too. The library pointer below comes
    // from it and is valid until it is disposed.
    CPostProcessing* handle = nullptr;
    paPostProcessing* library = nullptr;
    std::unique_ptr<tvtest::render::SceneKit> source;
    PRenderInstance* solid = nullptr;
    PRenderInstance* glass = nullptr;
    PRenderInstance* overlay = nullptr;
    std::unique_ptr<tvtest::render::GameSceneKit> world;
    CModel* model = nullptr;
    CCullingStage cullingA, cullingB;
    std::unique_ptr<CGraphicsSettings> settings;
    std::unique_ptr<CToneMapStage> toneMap;
    CFrontEndRenderer* frontEnd = nullptr;
    CCamera camera;
    // The record of the latest call to frame; the draw and clear helpers above read it, so they
    // need a frame first.
    std::unique_ptr<FrameTrace> trace;
};

using FrontEndRenderer = FrontEnd;

// Drawn without post-processing, so the pool needs only the scene target
// and the library's depth pair (the display's whole set is slow to make).
class FrontEndRendererFullHd : public FrontEnd {
protected:
    // Exactly 1.5 times the layout in both directions, so scaling shows up in the viewports.
    FrontEndRendererFullHd() : FrontEnd(1920, 1080) {}
    std::unique_ptr<CRendertargetPool> makePool() override
    {
        // The three entries are the library's full and half-size depth targets and the float scene
        // target. Nothing here serves the post chain, so tests on this fixture must set
        // disablePost before drawing.
        auto made = std::make_unique<CRendertargetPool>(textures.get(), nullptr, width, height);
        for (const paRenderTargetEntry& e : {paRenderTargetEntry{1920, 1080, 0, kTexDepth24, 1},
                                             paRenderTargetEntry{960, 540, 0, kTexDepth24, 1},
                                             paRenderTargetEntry{1920, 1080, 0, kTexFloat16, 1}})
            made->addTargets(e);
        made->createTargets();
        return made;
    }
};

// ---- views ------------------------------------------------------------------------

TEST(FrontEndRendererLayout, ViewportsScaleFromTheLayoutTowardZero)
{
    // The layout is 1280 by 720 units, so each value is multiplied by the target's size over that.
    // For a 1920 by 1080 target, 640 becomes 640 * 1920 / 1280 = 960.
    struct Case {
        CFrontEndRenderer::Viewport layout;
        int32_t width, height;
        CFrontEndRenderer::Viewport expected;
    };
    // The last row scales by a quarter: 50 becomes 12.5 and is cut to 12, while 100, 200 and 100
    // divide evenly. The second row, at the layout's own size, comes back unchanged.
    const Case cases[] = {
        {{640, 360, 640, 360}, 1920, 1080, {960, 540, 960, 540}},
        {{0, 0, 1280, 720}, 1280, 720, {0, 0, 1280, 720}},
        {{1, 1, 3, 3}, 1920, 1080, {1, 1, 4, 4}},       // 1.5 and 4.5 truncate
        {{-1, -1, 1, 1}, 1920, 1080, {-1, -1, 1, 1}},   // -1.5 toward zero
        {{100, 50, 200, 100}, 320, 180, {25, 12, 50, 25}},
    };
    for (const Case& c : cases) {
        const CFrontEndRenderer::Viewport v = CFrontEndRenderer::scaleViewport(c.layout, c.width, c.height);
        EXPECT_EQ(v.x, c.expected.x) << c.layout.x;
        EXPECT_EQ(v.y, c.expected.y) << c.layout.y;
        EXPECT_EQ(v.width, c.expected.width) << c.layout.width;
        EXPECT_EQ(v.height, c.expected.height) << c.layout.height;
    }
}

TEST_F(FrontEndRendererFullHd, AViewDrawsAtItsLayoutRectangleScaledToTheTarget)
{
    installTwoViews();
    frontEnd->disablePost = true;
    // The last argument governs the scissor: false opens it over the whole target, true leaves the
    // one that came with the viewport. The two views differ in it so that both outcomes are
    // checked.
    frontEnd->cull(&cullingA, camera, 640, 360, 640, 360, false);
    frontEnd->cull(&cullingB, camera, 0, 0, 640, 360, true);
    frame();
    // The scene library's rectangles run up from the bottom; the device's
    // run down from the top: (x, 1080 - y - height).
    const std::vector<FrameTrace::Draw> draws = drawsOf(solid);
    // Without post-processing a frame draws the scene once, so two draws mean one for each view,
    // in install order.
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].colour[0].width, 1920u) << "the HDR scene target is the pool's size";
    const gfx::Viewport& a = draws[0].viewport;
    EXPECT_EQ(a.x, 960u);
    // The layout's upper rectangle, y 360 scaled to 540, ends at the device's top edge: 1080 - 540
    // - 540 = 0. The second view, at y 0, lands at 540.
    EXPECT_EQ(a.y, 1080u - 540u - 540u);
    EXPECT_EQ(a.width, 960u);
    EXPECT_EQ(a.height, 540u);
    EXPECT_EQ(draws[0].scissor.left, 0);
    EXPECT_EQ(draws[0].scissor.top, 0);
    EXPECT_EQ(draws[0].scissor.right, 1920) << "the scissor opened over the whole target";
    EXPECT_EQ(draws[0].scissor.bottom, 1080);
    const gfx::Viewport& b = draws[1].viewport;
    EXPECT_EQ(b.x, 0u);
    EXPECT_EQ(b.y, 1080u - 0u - 540u);
    EXPECT_EQ(b.width, 960u);
    EXPECT_EQ(b.height, 540u);
    EXPECT_EQ(draws[1].scissor.top, 540) << "kept: the viewport's own, as setting it left it";
    EXPECT_EQ(draws[1].scissor.right, 960);
}

TEST_F(FrontEndRenderer, ViewsTakeCamerasAndGiveThemBack)
{
    // Taken before installing, so the later checks measure just the trees a view adds and removes.
    const int32_t trees = cullingA.treeCount();
    ASSERT_TRUE(frontEnd->installCullingStage(&cullingA));
    ASSERT_TRUE(frontEnd->installCullingStage(&cullingB));
    EXPECT_EQ(cullingA.treeCount(), trees + 4) << "opaque, translucent, last and the soft punch-through tree";
    EXPECT_EQ(frontEnd->viewCount(), 2);
    PCameraNode* first = frontEnd->viewCamera(0);
    EXPECT_NE(first, frontEnd->viewCamera(1));
    // The second index picks the tree: 0 is opaque, 1 translucent, 2 the last stage. The first two
    // filter by pass, the third by a required layer bit.
    EXPECT_EQ(frontEnd->viewTree(0, 0)->passFilter, CullingBTree::kOpaqueOnly);
    EXPECT_EQ(frontEnd->viewTree(0, 1)->passFilter, CullingBTree::kTranslucentOnly);
    EXPECT_EQ(frontEnd->viewTree(0, 2)->requiredMask, renderStageMask("absolutelyLast"));

    frontEnd->uninstallCullingStage(&cullingA);
    EXPECT_EQ(cullingA.treeCount(), trees) << "every tree left the culling stage";
    EXPECT_EQ(frontEnd->viewCount(), 1);
    EXPECT_EQ(frontEnd->viewCulling(0), &cullingB) << "the others keep their order";
    // Uninstalling keeps the view's camera as a spare instead of destroying it, and the next
    // install takes it from there.
    EXPECT_EQ(frontEnd->spareCameraCount(), 1);
    frontEnd->uninstallCullingStage(&cullingA); // no view: nothing
    ASSERT_TRUE(frontEnd->installCullingStage(&cullingA));
    // The first stage now sits at index 1, because the other moved up to 0 when it left and a
    // reinstalled stage goes to the end.
    EXPECT_EQ(frontEnd->viewCamera(1), first) << "the camera given back last is taken first";
    EXPECT_EQ(frontEnd->spareCameraCount(), 0);

    // A cull of a stage without a view changes nothing.
    CCullingStage stranger;
    frontEnd->cull(&stranger, camera, 1, 2, 3, 4, false);
    // No view has been culled in this test, so the viewport still has its initial zero width; a 3
    // here would mean the stray call reached a view.
    EXPECT_EQ(frontEnd->viewViewport(0).width, 0);

    frontEnd->dispose();
    EXPECT_EQ(frontEnd->viewCount(), 0);
    EXPECT_EQ(cullingA.treeCount(), trees);
    EXPECT_EQ(cullingB.treeCount(), trees);
    EXPECT_FALSE(frontEnd->installCullingStage(&cullingA)) << "disposed";
}

TEST_F(FrontEndRenderer, InstallingRefusesBeforeInitialise)
{
    // Made without initialise, so installing has to fail and leave no half-made view behind.
    auto* fresh = new CFrontEndRenderer();
    EXPECT_FALSE(fresh->installCullingStage(&cullingA));
    EXPECT_EQ(fresh->viewCount(), 0);
    EXPECT_NE(fresh->renderRefusal(), nullptr);
    fresh->dispose();
}

// ---- marking ------------------------------------------------------------------------

TEST_F(FrontEndRenderer, PassFlagEightInstancesAreMarkedWhileTheirModelIsPlaced)
{
    const uint64_t last = renderStageMask("absolutelyLast");
    // A zero mask would match no instance and make every later check of the bit meaningless.
    ASSERT_NE(last, 0u);
    // Placed before the scene is installed, unlike in installTwoViews, so marking must also cover
    // models that were there first.
    model = world->placeModel("menuModel", source->database());
    frontEnd->installScene(world->scene(), &cullingA); // hears of the model already placed
    struct Seen {
        uint64_t bit;
        std::vector<std::string> marked;
    } seen{last, {}};
    auto collect = [&] {
        seen.marked.clear();
        // Walks the whole model and gathers the ids of instances whose layer mask has the bit;
        // clearing the list first lets the same lambda be called after every change.
        forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void* user) {
            auto* s = static_cast<Seen*>(user);
            if (i->getLayerMask() & s->bit)
                s->marked.push_back(i->getId() ? i->getId() : "");
        }, &seen);
    };
    collect();
    ASSERT_EQ(seen.marked.size(), 1u);
    EXPECT_NE(seen.marked[0].find("overlay"), std::string::npos);
    // Uninstalling stops the front end listening but leaves the bits it has set, so the removal
    // that follows goes unheard and the mark is still found.
    frontEnd->uninstallScene(world->scene());
    EXPECT_EQ(frontEnd->sceneCount(), 0);
    world->removeModel(model); // no longer heard
    collect();
    EXPECT_EQ(seen.marked.size(), 1u);
    model = world->placeModel("menuModel2", source->database());
    frontEnd->installScene(world->scene(), &cullingA);
    // This time the scene is still installed, so the front end hears the removal and clears the
    // bit.
    world->removeModel(model);
    collect();
    EXPECT_TRUE(seen.marked.empty()) << "removal takes the bit away";
}

// ---- the frame ----------------------------------------------------------------------

TEST_F(FrontEndRenderer, EachTreeOfEveryViewDrawsBeforeTheNextTreeOfAnyView)
{
    installTwoViews();
    // The views split the target into left and right halves, so a draw's viewport x, 0 or 640,
    // tells which view made it.
    frontEnd->cull(&cullingA, camera, 0, 0, 640, 720, false);
    frontEnd->cull(&cullingB, camera, 640, 0, 640, 720, false);
    // The first frame draws the scene twice, which would double the expected list. It is run and
    // discarded, and the second frame replaces its trace.
    frame();
    frame(); // one frame draw
    ASSERT_EQ(frontEnd->lastFrameDraws(), 1);
    std::vector<std::string> order;
    for (const FrameTrace::Draw& d : trace->draws()) {
        const char* which = d.instance == solid ? "solid" : d.instance == glass ? "glass"
                                                                               : d.instance == overlay ? "overlay"
                                                                                                       : nullptr;
        // Draws of the post-processing passes match none of the three instances and are left out
        // of the order.
        if (which)
            order.push_back(std::string(which) + (d.viewport.x == 0 ? ".A" : ".B"));
    }
    const std::vector<std::string> expected = {"solid.A", "solid.B", "glass.A", "glass.B", "overlay.A", "overlay.B"};
    EXPECT_EQ(order, expected);
    // Opaque into the HDR scene with its depth; the rest after the
    // classification, into it again.
    for (const FrameTrace::Draw& d : drawsOf(glass)) {
        EXPECT_EQ(d.colour[0].format, gfx::Format::A16B16G16R16F);
        EXPECT_TRUE(d.depth.bound());
    }
}

TEST_F(FrontEndRenderer, TheFirstFrameIsDrawnTwiceAndTheLuminanceKept)
{
    installTwoViews();
    frontEnd->cull(&cullingA, camera, 0, 0, 1280, 720, false);
    // Counted after the library took its targets, so a rise of one is the front end's own doing.
    const int32_t lentBefore = pool->getLentCount();
    frame();
    // With no adapted luminance yet, the first draw makes one and the second has something to
    // blend with.
    EXPECT_EQ(frontEnd->lastFrameDraws(), 2);
    EXPECT_EQ(sceneClears(), 2);
    EXPECT_EQ(drawsOf(solid).size(), 2u);
    ASSERT_NE(frontEnd->adaptedLuminance(), nullptr);
    EXPECT_EQ(pool->getLentCount(), lentBefore + 1) << "only the adapted luminance stays out";
    EXPECT_EQ(drawsOfGroup("kupostprocessing_blendtexture"), 1) << "the second draw blends into the first's";

    // The balance is taken after the first frame, once the luminance is already out, so the frames
    // that follow must return everything they borrow.
    const PoolBalance before(*pool);
    for (int32_t i = 0; i < 2; ++i) {
        frame();
        EXPECT_EQ(frontEnd->lastFrameDraws(), 1);
        EXPECT_EQ(sceneClears(), 1);
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
    }
    // The chain: classification, the blend, tone map, FXAA, the copy to the
    // default targets last.
    EXPECT_TRUE(tvtest::render::isSubsequence(
        trace->groups(), {"kupostprocessing_classifypostinitial", "kupostprocessing_blendtexture", "glassGroup",
                          "overlayGroup", "kupostprocessing_tonemap_filmic", "kupostprocessing_fxaa", "kupostprocessing_copycolouranddepth"}));
    EXPECT_GE(drawsOfGroup("kupostprocessing_tonemap"), 1);
    EXPECT_EQ(trace->draws().back().group, "kupostprocessing_copycolouranddepth");

    frontEnd->dispose();
    EXPECT_EQ(pool->getLentCount(), lentBefore) << "dispose gives the adapted luminance back";
}

TEST_F(FrontEndRenderer, WithoutPostTheSceneIsCopiedOutOnceAFrame)
{
    installTwoViews();
    frontEnd->disablePost = true;
    frontEnd->cull(&cullingA, camera, 0, 0, 1280, 720, false);
    // Taken before the first frame, unlike in the test with post-processing: no luminance is kept,
    // so even that frame must leave the pool as it was.
    const PoolBalance before(*pool);
    for (int32_t i = 0; i < 2; ++i) {
        frame();
        EXPECT_EQ(frontEnd->lastFrameDraws(), 1) << "no luminance is ever made: one draw does";
        EXPECT_EQ(frontEnd->adaptedLuminance(), nullptr);
        EXPECT_EQ(drawsOfGroup("kupostprocessing_classify"), 0);
        EXPECT_EQ(drawsOfGroup("kupostprocessing_tonemap"), 0);
        EXPECT_EQ(drawsOfGroup("kupostprocessing_fxaa"), 0);
        EXPECT_EQ(drawsOfGroup("kupostprocessing_applybloom"), 0);
        ASSERT_FALSE(trace->draws().empty());
        EXPECT_EQ(trace->draws().back().group, "kupostprocessing_copycolouranddepth") << "the scene reaches the screen";
        EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "");
    }
    // The translucent tree still draws into the scene, without depth.
    const std::vector<FrameTrace::Draw> glassDraws = drawsOf(glass);
    ASSERT_EQ(glassDraws.size(), 1u);
    EXPECT_EQ(glassDraws[0].colour[0].format, gfx::Format::A16B16G16R16F);
}

TEST_F(FrontEndRenderer, TheLuminanceFollowsAtOnceWithAShortDelay)
{
    installTwoViews();
    frontEnd->cull(&cullingA, camera, 0, 0, 1280, 720, false);
    // Uses up the double first frame, so each case below is a single draw with exactly one blend.
    frame();
    struct Case {
        float delay;
        float alpha;
    };
    // The blend weight is one over the delay, capped at 1: a delay of 2 gives 0.5, while 0.5 would
    // give 2 and is held to 1. A delay of zero also gives 1, so the new luminance replaces the old
    // one outright.
    const Case cases[] = {{30.0f, 1.0f / 30.0f}, {2.0f, 0.5f}, {1.0f, 1.0f}, {0.5f, 1.0f}, {0.0f, 1.0f}};
    for (const Case& c : cases) {
        CToneMapSettings s = toneMap->currentSettings();
        s.delay = c.delay;
        toneMap->replaceTopmostSettings(s);
        frame();
        EXPECT_EQ(drawsOfGroup("kupostprocessing_blendtexture"), 1) << c.delay;
        // Read back from the blend pass after the frame, so it is the value the renderer last set
        // there.
        const std::vector<float> alpha = PostTest::vec4(library, kPassBlendTexture, "alpha");
        ASSERT_FALSE(alpha.empty());
        EXPECT_FLOAT_EQ(alpha[0], c.alpha) << c.delay;
    }
}

TEST_F(FrontEndRenderer, GammaGoesToBothGlobals)
{
    frontEnd->disablePost = true; // the globals come first either way
    // The setting runs linearly from 0.6 to 3.8: 0.6 + 3.2 * 0.5 = 2.2 for the middle case.
    const float cases[][2] = {{0.5f, 2.2f}, {0.0f, 0.6f}, {1.0f, 3.8f}};
    for (const auto& c : cases) {
        settings->gamma = c[0];
        frame();
        EXPECT_NEAR(globalFloat("paGammaCorrection"), c[1], 1e-6f) << c[0];
        EXPECT_NEAR(globalFloat("paOutputGamma"), c[1], 1e-6f) << c[0];
    }
}

// The display's pool with a depth target of a quarter's size more, so that
// the library can be made smaller than the screen.
class FrontEndRendererResized : public FrontEnd {
protected:
    // The extra 320 by 180 depth target is the half-size partner of a 640 by 360 one, which the
    // library needs when a test shrinks it to that size.
    std::unique_ptr<CRendertargetPool> makePool() override
    {
        auto made = std::make_unique<CRendertargetPool>(textures.get(), nullptr, width, height);
        paRenderTargetEntry entries[26];
        const int32_t count = buildDisplayTargetEntries(width, height, kTexA8R8G8B8, entries, 26);
        for (int32_t i = 0; i < count; ++i)
            made->addTargets(entries[i]);
        made->addTargets(paRenderTargetEntry{width / 4, height / 4, 0, kTexDepth24, 1});
        made->createTargets();
        return made;
    }
};

TEST_F(FrontEndRendererResized, TheLibraryTakesThePoolsScreenSize)
{
    frontEnd->disablePost = true;
    // Makes the library disagree with the pool, whose screen is 1280 by 720. The next frame has to
    // notice this and resize the library before drawing.
    library->resize(640, 360);
    const PoolBalance small(*pool);
    frame();
    EXPECT_EQ(library->width(), 1280);
    EXPECT_EQ(library->height(), 720);
    EXPECT_EQ(library->depthTarget()->getWidth(), 1280);
    const PoolBalance full(*pool);
    // The first balance was taken while the library held the small pair, so after the resize one
    // more 320 by 180 target is free and one fewer at full size.
    EXPECT_EQ(full.freeOf(320, 180, kTexDepth24), small.freeOf(320, 180, kTexDepth24) + 1)
        << "the small pair went back";
    EXPECT_EQ(full.freeOf(1280, 720, kTexDepth24), small.freeOf(1280, 720, kTexDepth24) - 1);
    frame();
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(full), "") << "an unchanged size takes nothing";
}

TEST_F(FrontEndRenderer, BackgroundTasksRunAroundTheFrameInInstallOrder)
{
    std::vector<std::string> log;
    LoggingTask a(&log, "a"), b(&log, "b");
    frontEnd->installBackgroundTask(&a);
    frontEnd->installBackgroundTask(&b);
    // The same task may be installed twice. Removing the first occurrence turns a, b, a into b, a,
    // which is the order the log must show.
    frontEnd->installBackgroundTask(&a);
    frontEnd->uninstallBackgroundTask(&a); // the first occurrence
    EXPECT_EQ(frontEnd->backgroundTaskCount(), 2);
    frame();
    // All tasks start before any is finished, and both passes follow the install order.
    const std::vector<std::string> expected = {"b.start", "a.start", "b.finish", "a.finish"};
    EXPECT_EQ(log, expected);
    frontEnd->uninstallBackgroundTask(&b);
    frontEnd->uninstallBackgroundTask(&b); // absent: nothing
    EXPECT_EQ(frontEnd->backgroundTaskCount(), 1);
}

TEST_F(FrontEndRenderer, FramesAreRefusedWithoutWhatTheyNeed)
{
    struct Case {
        const char* missing;
        std::function<void()> remove;
    };
    // Each case takes away one required object, and the name beside it must appear in the refusal,
    // so that a message about a different object fails the test.
    const Case cases[] = {
        {"graphics settings", [&] { frontEnd->graphicsSettings.reset(nullptr); }},
        {"post-processing", [&] { frontEnd->postProcessing.reset(nullptr); }},
        {"render-target pool", [&] { frontEnd->renderTargetPool.reset(nullptr); }},
        {"tone-map stage", [&] { frontEnd->toneMapStage.reset(nullptr); }},
    };
    for (const Case& c : cases) {
        c.remove();
        const char* refusal = frontEnd->renderRefusal();
        ASSERT_NE(refusal, nullptr) << c.missing;
        EXPECT_NE(std::string(refusal).find(c.missing), std::string::npos) << refusal;
        renderInterface->beginScene(false);
        // A refused frame returns false, and the device's scene is still opened and closed around
        // it as a pair.
        EXPECT_FALSE(frontEnd->render(renderInterface.get(), camera));
        renderInterface->endScene();
        // Puts back all four, so the next case lacks exactly one. Clearing a reference did not
        // destroy its object, so the same pointers can be set again.
        frontEnd->postProcessing.reset(handle);
        frontEnd->renderTargetPool.reset(pool.get());
        frontEnd->toneMapStage.reset(toneMap.get());
        frontEnd->graphicsSettings.reset(settings.get());
    }
    // The optional stages may be missing or set.
    EXPECT_EQ(frontEnd->renderRefusal(), nullptr);
    // The stage lives on this test's stack, so the reference is cleared at the end, before
    // TearDown disposes the front end.
    CBloomStage bloom(settings.get());
    frontEnd->bloomStage.reset(&bloom);
    // The first frame leaves the adapted luminance out of the pool, so the balance is taken after
    // it and compared with the second frame.
    frame();
    const PoolBalance before(*pool);
    frame();
    EXPECT_GE(drawsOfGroup("kupostprocessing_applybloom"), 1);
    EXPECT_EQ(PoolBalance(*pool).differencesFrom(before), "") << "bloom's targets go back too";
    frontEnd->bloomStage.reset(nullptr);
}

// ---- scripts ------------------------------------------------------------------------

TEST_F(FrontEndRenderer, ScriptsMeetClearErrors)
{
    lua_State* L = sceneLuaState();
    // The script gets the fixture's own objects as globals; they are still freed in TearDown, not
    // by Lua.
    luaPushObjectPointer(L, &g_CRenderInterfaceClassInfo, renderInterface.get());
    lua_setglobal(L, "ri");
    luaPushObjectPointer(L, &g_CGraphicsSettingsClassInfo, settings.get());
    lua_setglobal(L, "settings");
    struct Case {
        const char* script;
        const char* message;
    };
    // The rows cover use before initialise, wrong or nil arguments, use after dispose, and a
    // property given an object of another class. Type errors must name the class that was
    // expected.
    const Case cases[] = {
        {"native.CFrontEndRenderer():render(ri, native.CCamera())", "not initialised"},
        {"native.CFrontEndRenderer():installCullingStage(native.CCullingStage())", "not initialised"},
        {"native.CFrontEndRenderer():installCullingStage(42)", "CCullingStage"},
        {"native.CFrontEndRenderer():cull(nil, native.CCamera(), 0, 0, 1, 1, false)", "CCullingStage"},
        {"local f = native.CFrontEndRenderer(); f:dispose(); f:render(ri, native.CCamera())", "disposed"},
        {"native.CFrontEndRenderer().toneMapStage = settings", "CToneMapStage"},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
    // An empty result means the script ran without error. It checks that properties read back what
    // was set, that nil clears them and that dispose may be repeated. It ends by dropping its
    // references and collecting, while the native objects behind them still exist.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local f = native.CFrontEndRenderer()
        assert(f.graphicsSettings == nil and f.disablePost == false)
        f.graphicsSettings = settings
        assert(f.graphicsSettings == settings)
        f.graphicsSettings = nil
        assert(f.graphicsSettings == nil)
        f.disablePost = true
        assert(f.disablePost)
        local c = native.CCullingStage()
        f:uninstallCullingStage(c) -- no view: nothing
        f:dispose()
        f:dispose()
        f, c = nil, nil
        collectgarbage()
        ri, settings = nil, nil
        collectgarbage()
    )lua"),
              "");
}

} // namespace frontendtest
