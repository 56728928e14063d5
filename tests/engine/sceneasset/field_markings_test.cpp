// The two ground-texture stages on the recording device: the field markings
// (which instances they mark, the target's clear, draw, publishing and
// lifetime) and the parallaxed grass tile (its shear, camera, clears, draw
// and the targets it holds and gives back).
#include "engine/luabind/paLuaBind.h"
#include "engine/render/camera/CCamera.h"
#include "engine/render/shaders/paShaderGlobals.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/parameters/PShaderParameterObject.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/sceneasset/database/paSceneAsset.h"
#include "engine/sceneasset/marks/CFieldMarkings.h"
#include "engine/sceneasset/marks/CParallaxedTile.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::PoolBalance;

// The texture a texture global holds (a counted reference: its releasable side).
const paReleasable* published(const char* name)
{
    // The lookup result is dereferenced without a check, so the name has to be that of a
    // registered global. The plain pointer that comes back adds no reference of its own, which
    // lets the tests compare it before and after a release.
    return findShaderGlobal(name)->getValue().value.texture.texture;
}

// The recording device, shader globals and a pool of the small targets
// these stages take.
class GroundTextures : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        small = std::make_unique<CRendertargetPool>(textures, nullptr, 1280, 720);
        // These sizes decide which stages get a target. A 256 x 128 marking stage and a 128 x 128
        // tile find one, while the 300 x 300 stage and the tile of width 0 in the tests below
        // match no entry.
        const paRenderTargetEntry entries[] = {
            {256, 128, 0, kTexA8R8G8B8, 2}, {128, 128, 1, kTexA8R8G8B8, 1}, {128, 128, 0, kTexDepth24, 1}};
        for (const paRenderTargetEntry& e : entries)
            small->addTargets(e);
        small->createTargets();
    }
    void TearDown() override
    {
        // The pool was built over the base fixture's textures, so it has to go before the base
        // tears those down.
        small.reset();
        PostGpuTest::TearDown();
    }
    std::unique_ptr<CRendertargetPool> small;
};

class FieldMarkings : public GroundTextures {};

TEST_F(FieldMarkings, ShaderNameIsACaseSensitiveSubstring)
{
    struct Case {
        const char* shaderName;
        std::vector<std::string> marked;
    };
    // The names differ in case and in where the word stands. "lines" is found inside
    // "field_lines_paint" and at the end of "crease_lines", but not in "field_LINES".
    const std::vector<std::string> groups{"field_lines_paint", "field_LINES", "grass", "crease_lines"};
    const Case cases[] = {
        {"lines", {"field_lines_paint", "crease_lines"}},
        {"LINES", {"field_LINES"}},
        {"", groups},
        {"chalk", {}},
    };
    tvtest::render::SceneKit source("markingsSource");
    PVisibleRenderNode* node = source.renderNode(source.root(), -2.0f);
    for (const std::string& g : groups)
        source.renderInstance(node, source.material(source.group(g)));
    const uint64_t bit = renderStageMask("paFieldMarkings");
    int32_t round = 0;
    for (const Case& c : cases) {
        // The manager outlives the loop body, so each round needs fresh names. The counter goes up
        // here, so the first round uses "markingsWorld0" and then "pitch1".
        tvtest::render::GameSceneKit world(manager, ("markingsWorld" + std::to_string(round++)).c_str());
        auto* stage = new CFieldMarkings(256, 128, small.get(), "field_markings");
        // The name is set and the stage registered before the model is placed. Nothing runs
        // between placing the model and reading the masks, so the marking has to happen as the
        // model enters the scene.
        stage->setShaderName(c.shaderName);
        stage->registerWithScene(world.scene());
        CModel* model = world.placeModel(("pitch" + std::to_string(round)).c_str(), source.database());
        struct Seen {
            uint64_t bit;
            std::vector<std::string> marked;
        } seen{bit, {}};
        // The lambda captures nothing, so the stage bit and the list of results travel through the
        // user pointer.
        forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void* user) {
            auto* s = static_cast<Seen*>(user);
            if (i->getLayerMask() & s->bit)
                s->marked.push_back(i->getShaderInstance()->getShaderGroup()->getId());
        }, &seen);
        // Both lists are sorted because the order in which the traversal meets the instances is
        // not part of what is tested.
        std::sort(seen.marked.begin(), seen.marked.end());
        std::vector<std::string> expected = c.marked;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(seen.marked, expected) << "shaderName \"" << c.shaderName << "\"";
        // The stage is disposed while the world it registered with still exists, since the world
        // is destroyed at the end of this round.
        stage->dispose();
    }
}

TEST_F(FieldMarkings, ClearsDrawsPublishesAndGivesTheTargetBack)
{
    PCameraNode* camera = kit->camera("markingsCamera");
    // The instance gets the stage's mask bit directly, so this test needs neither a shader name
    // nor a registration with a scene.
    PRenderInstance* paint = kit->renderInstance(kit->renderNode(kit->root(), -3.0f), kit->material(kit->group("paint")),
                                                 renderStageMask("paFieldMarkings"));
    kit->settle();
    CCullingStage culling;
    culling.registerTransformCache(kit->database()->getTransformCache());
    auto* stage = new CFieldMarkings(256, 128, small.get(), "field_markings");
    // The order matters: the stage joins the culling stage, the cull runs for this camera, and
    // only then does the stage render.
    stage->registerWithCullingStage(&culling);
    culling.cull(camera, 0, nullptr);
    // This count is taken after the stage exists but before its first render. Later comparisons
    // with it therefore show whether the target taken by render has gone back to the pool.
    const PoolBalance before(*small);

    stage->render(gpu->renderInterface(), camera);
    CTexture2* target = stage->target();
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->getWidth(), 256);
    EXPECT_EQ(published("field_markings"), static_cast<const paReleasable*>(target));
    // Cleared to white with alpha 0 (draws leave memory alone on this device).
    EXPECT_EQ(tvtest::render::readTarget(gpu->device(), target).argbAt(17, 5), 0x00FFFFFFu);
    std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].instance, paint);
    EXPECT_EQ(draws[0].colour[0].width, 256u);
    EXPECT_FALSE(draws[0].depth.bound()) << "no depth target";

    // Without endFrame the same target stays; endFrame gives it back and the
    // next frame takes one again.
    stage->render(gpu->renderInterface(), camera);
    EXPECT_EQ(stage->target(), target);
    stage->endFrame();
    EXPECT_EQ(stage->target(), nullptr);
    EXPECT_EQ(published("field_markings"), nullptr);
    EXPECT_EQ(PoolBalance(*small).differencesFrom(before), "");
    // This render leaves a target in the stage's hands on purpose, so that the dispose below has
    // one to give back.
    stage->render(gpu->renderInterface(), camera);
    EXPECT_NE(stage->target(), nullptr);

    // Disposing gives the target back and takes the tree out of the culling stage.
    const int32_t trees = culling.treeCount();
    stage->dispose();
    EXPECT_EQ(culling.treeCount(), trees - 1);
    EXPECT_EQ(PoolBalance(*small).differencesFrom(before), "");
    EXPECT_EQ(published("field_markings"), nullptr);
    // Another cull after the dispose would still reach the stage if its tree had stayed
    // registered. There is no expectation here; getting through the call is the check.
    culling.cull(camera, 0, nullptr);
}

TEST_F(FieldMarkings, AMissingTargetSkipsTheFrameAndScriptsGetErrors)
{
    auto* stage = new CFieldMarkings(300, 300, small.get(), "field_markings");
    stage->render(gpu->renderInterface(), kit->camera("c"));
    EXPECT_EQ(stage->target(), nullptr);
    EXPECT_TRUE(trace->draws().empty());
    stage->dispose();

    lua_State* L = sceneLuaState();
    // The script gets a pointer to the pool that the fixture owns. The last script below clears
    // the global and collects garbage while that pool is still alive.
    luaPushObjectPointer(L, &g_CRendertargetPoolClassInfo, small.get());
    lua_setglobal(L, "pool");
    // runLua returns the error text, and nothing when the script succeeds. This case checks the
    // wording for an unknown global, while the next one only asks for some error from a global of
    // the wrong kind.
    EXPECT_NE(tvtest::runLua(L, "native.CFieldMarkings(256, 128, pool, 'field_markings_x')")
                  .find("\"field_markings_x\" is not a texture shader global"),
              std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "native.CFieldMarkings(256, 128, pool, 'GlowApplyAmount')"), "")
        << "a value global is no texture";
    // The property is written and read back, then the stage is disposed and its last script
    // reference dropped. The explicit collection makes the finalizer run inside this script
    // instead of at some later time.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local m = native.CFieldMarkings(256, 128, pool, 'field_markings')
        m.shaderName = 'lines'
        assert(m.shaderName == 'lines')
        m:dispose()
        m = nil
        pool = nil
        collectgarbage()
    )lua"),
              "");
}

class ParallaxedTile : public GroundTextures {
protected:
    // A grass scene holding the model "grass" (one blade group) before the
    // tile looks for it; the manager gives the scene back at the end.
    CModel* placeGrass()
    {
        paSceneAsset* scene = createScene(manager, "kuGrassScene");
        EXPECT_NE(scene, nullptr);
        grassSource = std::make_unique<tvtest::render::SceneKit>("grassSource");
        blade = grassSource->group("blades");
        grassSource->renderInstance(grassSource->renderNode(grassSource->root(), 0.0f), grassSource->material(blade));
        auto* model = new CModel();
        // The asset is registered as "grass#Model", while the tiles in these tests are asked for
        // plain "grass".
        manager->addReadyAsset("grass#Model", model);
        // The model is instanced from the source database into the scene's own database and
        // container before the scene lists it.
        EXPECT_TRUE(model->instance(grassSource->database(), scene->getDatabaseAsset()->getDatabase(),
                                    scene->getChildContainer()));
        scene->addModel(model);
        return model;
    }
    // This is a member so that the source database the model was instanced from lives on after
    // placeGrass returns.
    std::unique_ptr<tvtest::render::SceneKit> grassSource;
    PShaderGroup* blade = nullptr;
};

// A point through the model matrix (rows: x, y, z, translation).
std::vector<float> through(const float m[16], float x, float y, float z)
{
    return {x * m[0] + y * m[4] + z * m[8] + m[12], x * m[1] + y * m[5] + z * m[9] + m[13],
            x * m[2] + y * m[6] + z * m[10] + m[14]};
}

TEST_F(ParallaxedTile, TheShearFollowsTheViewDirection)
{
    struct Case {
        float dx, dz;
        float point[3];
        std::vector<float> expected;
    };
    // The expected points follow x' = x + y * dx / 2, y' = z + y * dz / 2 and z' = y. In the last
    // case y is 0.4 and dz is -1, so y' = 0.5 - 0.2 = 0.3 and z' = 0.4.
    const Case cases[] = {
        {0, 0, {0.3f, 0.2f, -0.1f}, {0.3f, -0.1f, 0.2f}}, // straight down: height into depth only
        {1, 0, {0, 0.2f, 0}, {0.1f, 0, 0.2f}},            // along +x: 0.2 high shifts 0.1 in x
        {0, -1, {0, 0.4f, 0.5f}, {0, 0.3f, 0.4f}},
    };
    for (const Case& c : cases) {
        float m[16];
        CParallaxedTile::shearMatrix(c.dx, c.dz, m);
        const std::vector<float> got = through(m, c.point[0], c.point[1], c.point[2]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[size_t(i)], c.expected[size_t(i)], 1e-6f) << c.dx << "," << c.dz << " axis " << i;
    }
}

TEST_F(ParallaxedTile, RendersTheGrassIntoItsTargetAndPublishesIt)
{
    // The grass has to be in place before the tile is constructed, because the tile has its model
    // as soon as the constructor returns.
    CModel* model = placeGrass();
    // Two balances are kept. This one predates the tile and is met again after dispose; the later
    // one includes the colour target the tile holds between frames, so it exposes a depth target
    // that render failed to return.
    const PoolBalance empty(*small);
    CParallaxedTile tile(128, 128, small.get(), manager, "grass");
    ASSERT_EQ(tile.model(), model);
    ASSERT_NE(tile.camera(), nullptr);
    ASSERT_NE(tile.colourTarget(), nullptr);
    EXPECT_EQ(tile.nodeCount(), 1);
    const PoolBalance held(*small);

    CCamera view;
    view.dir = vec3(1.0f, 0.0f, 0.0f);
    // Restarting the trace drops earlier entries, so the counts below belong to this one render.
    trace->restart();
    tile.render(gpu->renderInterface(), view);
    EXPECT_EQ(PoolBalance(*small).differencesFrom(held), "") << "the depth target goes back";
    EXPECT_EQ(published("field_grass"), static_cast<const paReleasable*>(tile.colourTarget()));
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].group, "blades");
    EXPECT_EQ(draws[0].colour[0].width, 128u);
    EXPECT_EQ(draws[0].depth.width, 128u);
    const std::vector<FrameTrace::Clear> clears = trace->clears();
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].flags, 2u | 4u) << "the device's depth and stencil bits: the colour is kept";
    PCameraNode* camera = tile.camera();
    EXPECT_FALSE(camera->isPerspective());
    // The view box is one unit wide and five deep, centred on the origin. Since the shear turns
    // height into depth, these planes leave room for 2.5 units above and below the ground.
    EXPECT_EQ(camera->getNearPlane(), -2.5f);
    EXPECT_EQ(camera->getFarPlane(), 2.5f);
    EXPECT_EQ(camera->getRight(), 0.5f);
    EXPECT_EQ(camera->getBottom(), -0.5f);
    // The shear is written to the local matrix of the model's root. With the view along +x, a
    // point 0.2 high moves by 0.2 / 2 = 0.1 in x.
    const std::vector<float> shifted = through(model->getRoot()->getLocalMatrix(), 0, 0.2f, 0);
    EXPECT_NEAR(shifted[0], 0.1f, 1e-6f);

    tile.dispose();
    EXPECT_EQ(published("field_grass"), nullptr);
    EXPECT_EQ(PoolBalance(*small).differencesFrom(empty), "");
    tile.render(gpu->renderInterface(), view); // nothing once disposed
}

TEST_F(ParallaxedTile, WithoutAColourTargetNothingIsDrawn)
{
    placeGrass();
    const PoolBalance before(*small);
    // No target of width 0 exists, so the tile has no colour target. The balance checked after
    // render shows that no depth target was kept either.
    CParallaxedTile tile(0, 128, small.get(), manager, "grass");
    EXPECT_EQ(tile.colourTarget(), nullptr);
    trace->restart();
    tile.render(gpu->renderInterface(), CCamera{});
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_EQ(PoolBalance(*small).differencesFrom(before), "");
}

TEST_F(ParallaxedTile, ALockedDownManagerGivesATileWithoutGrass)
{
    // The lockdown spans just the tile's construction. No grass was placed beforehand, so the tile
    // would have to bring in the scene itself, and that is what the manager refuses here.
    manager->setLockdown(true);
    const PoolBalance before(*small);
    CParallaxedTile tile(128, 128, small.get(), manager, "grass");
    manager->setLockdown(false);
    EXPECT_EQ(tile.model(), nullptr);
    EXPECT_EQ(manager->findAssetOf<paSceneAsset>("kuGrassScene"), nullptr) << "no scene added";
    trace->restart();
    tile.render(gpu->renderInterface(), CCamera{});
    EXPECT_TRUE(trace->draws().empty());
    // The tile is disposed before the count because its colour target does not depend on the grass
    // and may still be held.
    tile.dispose();
    EXPECT_EQ(PoolBalance(*small).differencesFrom(before), "");
}

} // namespace
