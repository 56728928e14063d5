// The sun's split shadow map: the split boxes and light matrices from the
// camera and the light, the texel snapping and freezing the shared split
// state gives, and on the recording device the clears, channel masks and
// caster draws of each split, the float map's white clear and what the
// receivers are given.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/shadows/CShadowMapStage.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::GroupDesc;
using tvtest::render::SceneKit;
namespace gfx = plat::gfx;

vec3 centreOfBox()
{
    const ShadowSplitState& s = shadowSplitState();
    return (s.boxMin + s.boxMax) * 0.5f;
}

class ShadowSplits : public ::testing::Test {
protected:
    void SetUp() override { resetShadowSplitState(); }
    void TearDown() override { resetShadowSplitState(); }
};

TEST_F(ShadowSplits, BoxesFromCameraHeight)
{
    struct Row {
        const char* what;
        float height, depth;
        int32_t split;
        float distance, half;
    };
    const Row rows[] = {
        {"split 0 above 1 m", 10.0f, 5.0f, 0, 5.0f, 2.5f},
        {"split 1 above 1 m", 10.0f, 5.0f, 1, 10.0f, 5.0f},
        {"split 2 above 1 m", 10.0f, 5.0f, 2, 20.0f, 7.5f},
        {"at 1 m", 1.0f, 5.0f, 2, 20.0f, 7.5f},
        {"0.4 m shortens by 0.6", 0.4f, 5.0f, 0, 4.4f, 2.5f},
        {"0.4 m, split 2", 0.4f, 5.0f, 2, 19.4f, 7.5f},
        {"split depth 2", 3.0f, 2.0f, 1, 4.0f, 2.0f},
    };
    const vec3 view(0.0f, 0.0f, -1.0f);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        shadowSplitState().splitDepth = r.depth;
        const vec3 p(1.0f, r.height, 2.0f);
        computeSplitBox(p, view, r.split);
        const ShadowSplitState& s = shadowSplitState();
        EXPECT_TRUE(s.boxValid);
        const vec3 c = centreOfBox();
        EXPECT_FLOAT_EQ(c.x, 1.0f);
        EXPECT_FLOAT_EQ(c.y, r.height);
        EXPECT_NEAR(c.z, 2.0f - r.distance, 1e-5f);
        EXPECT_NEAR(s.boxMax.x - c.x, r.half, 1e-5f);
        EXPECT_NEAR(s.boxMax.y - c.y, r.half, 1e-5f);
        EXPECT_NEAR(c.z - s.boxMin.z, r.half, 1e-5f);
    }
}

// The matrix looks along the light from the box centre and scales by half
// the distance to the box corner: the centre goes to the origin, a point
// one step toward the light goes to +z, and the corner's distance is 2.
TEST_F(ShadowSplits, LightMatrixViewsAlongTheLight)
{
    computeSplitBox(vec3(0.0f, 10.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f), 0);
    const vec3 centre = centreOfBox();
    const vec3 light = normalize3(vec3(0.3f, -1.0f, 0.2f));
    float m[16];
    // Unsigned: the light travels along the direction given.
    computeSplitLightMatrix(m, light, false);
    const vec3 origin = transformPoint(m, centre);
    EXPECT_NEAR(length3(origin), 0.0f, 1e-4f);
    const vec3 towardLight = transformPoint(m, centre - light);
    const float r = distance3(centre, shadowSplitState().boxMax) * 0.5f;
    EXPECT_NEAR(towardLight.x, 0.0f, 1e-4f);
    EXPECT_NEAR(towardLight.y, 0.0f, 1e-4f);
    EXPECT_NEAR(towardLight.z, 1.0f / r, 1e-4f) << "the camera looks down its -z, at the scene from the light";
    EXPECT_NEAR(length3(transformPoint(m, shadowSplitState().boxMax)), 2.0f, 1e-4f);
    EXPECT_EQ(std::memcmp(shadowSplitState().lastMatrix, m, sizeof(m)), 0);
    EXPECT_TRUE(shadowSplitState().lastCentre == centre);
    // The sign flag takes the direction as it is.
    float signed_[16];
    computeSplitBox(vec3(100.0f, 10.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f), 0);
    computeSplitLightMatrix(signed_, -light, true);
    const vec3 c2 = centreOfBox();
    EXPECT_NEAR(transformPoint(signed_, c2 - light).z, 1.0f / r, 1e-4f);
}

// The sun straight overhead: the up hint is parallel to the light, and the
// matrix is still a finite rotation.
TEST_F(ShadowSplits, LightStraightDownIsFinite)
{
    computeSplitBox(vec3(0.0f, 10.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f), 1);
    float m[16];
    computeSplitLightMatrix(m, vec3(0.0f, -1.0f, 0.0f), false);
    for (float v : m)
        EXPECT_TRUE(std::isfinite(v));
    const vec3 centre = centreOfBox();
    EXPECT_NEAR(transformPoint(m, centre + vec3(0.0f, 1.0f, 0.0f)).z, 1.0f / (distance3(centre, shadowSplitState().boxMax) * 0.5f), 1e-4f);
}

TEST_F(ShadowSplits, SnapsOnlyWithinTwoUnitsOfTheLastCentre)
{
    const vec3 light = normalize3(vec3(0.4f, -1.0f, 0.1f));
    float first[16];
    computeSplitBox(vec3(0.0f, 10.0f, 0.0f), vec3(0.0f, 0.0f, -1.0f), 0);
    computeSplitLightMatrix(first, light, false);
    struct Row {
        const char* what;
        float dx;
        bool snapped;
    };
    const Row rows[] = {{"1.3 units on", 1.3f, true}, {"2 units on", 2.0f, false}, {"5 units on", 5.0f, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ShadowSplitState& s = shadowSplitState();
        const vec3 last = s.lastCentre;
        float lastMatrix[16];
        std::memcpy(lastMatrix, s.lastMatrix, sizeof(lastMatrix));
        computeSplitBox(vec3(r.dx + 0.0012345f, 10.0f, 0.0f) + (last - vec3(0.0f, 10.0f, -5.0f)),
                        vec3(0.0f, 0.0f, -1.0f), 0);
        const vec3 unsnapped = centreOfBox();
        float m[16];
        computeSplitLightMatrix(m, light, false);
        const vec3 used = s.lastCentre;
        if (r.snapped) {
            // On the previous matrix's texel grid (1/512 of clip space).
            const vec3 p = transformPoint(lastMatrix, used);
            EXPECT_NEAR(p.x * 512.0f, std::round(p.x * 512.0f), 2e-3f);
            EXPECT_NEAR(p.y * 512.0f, std::round(p.y * 512.0f), 2e-3f);
            EXPECT_GT(distance3(used, unsnapped), 0.0f);
            EXPECT_LT(distance3(used, unsnapped), 0.02f);
        } else {
            EXPECT_TRUE(used == unsnapped);
        }
        // Reset so every row starts from the first matrix.
        s.lastCentre = last;
        std::memcpy(s.lastMatrix, lastMatrix, sizeof(lastMatrix));
    }
    (void)first;
}

// ---- the stage on the recording device ----------------------------------------------

class ShadowMapStageTest : public PostGpuTest {
protected:
    void SetUp() override
    {
        resetShadowSplitState();
        PostGpuTest::SetUp();
        scene = std::make_unique<SceneKit>("shadowScene");
        GroupDesc zpass;
        zpass.name = "player_zpass";
        zpass.parameters = {{"LightMatrix", "float4x4"}};
        casterGroup = scene->group(zpass);
        GroupDesc lit;
        lit.name = "player_lit";
        lit.parameters = tvtest::render::shaderContract().sets.at("shadowmap");
        receiverGroup = scene->group(lit);
        camera = scene->camera("view");
        float at[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1};
        camera->setLocalMatrix(at);
        world = std::make_unique<tvtest::render::GameSceneKit>(manager);
        stage = new CShadowMapStage();
        stage->init(nullptr, textures);
        ASSERT_NE(stage->shadowMap(), nullptr);
        trace->name(stage->shadowMap(), "shadowMap");
        trace->name(stage->shadowDepth(), "shadowDepth");
    }
    void TearDown() override
    {
        // The receivers' references on the map go before the texture
        // manager, which the scene library outlives.
        if (stage)
            dropMapReferences(stage->receivers());
        if (stage)
            stage->dispose();
        // The world's end unloads the manager's assets: the library's
        // handle goes first, as the post fixture's teardown would.
        delete handle;
        handle = nullptr;
        world.reset();
        scene.reset();
        PostGpuTest::TearDown();
        resetShadowSplitState();
    }
    PRenderInstance* caster(float z)
    {
        return scene->renderInstance(scene->renderNode(scene->root(), z), scene->material(casterGroup));
    }
    PShaderInstance* receiver()
    {
        PShaderInstance* m = scene->material(receiverGroup);
        scene->renderInstance(scene->renderNode(scene->root(), -2.0f), m);
        return m;
    }
    void renderOnce()
    {
        scene->settle();
        stage->render(gpu->renderInterface(), camera, vec3(0.3f, -1.0f, 0.2f), false);
    }
    static std::vector<float> matrixOf(const PShaderInstance* m, const char* name)
    {
        const int32_t index = m->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? m->getParameterValue(index) : nullptr;
        if (!value)
            return {};
        return std::vector<float>(value->value.matrix, value->value.matrix + 16);
    }
    static const void* textureOf(const PShaderInstance* m, const char* name)
    {
        const int32_t index = m->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? m->getValues().getValue(index) : nullptr;
        return value ? value->value.texture.texture : nullptr;
    }
    static void dropMapReferences(const std::vector<PShaderInstance*>& receivers)
    {
        for (PShaderInstance* r : receivers)
            if (const int32_t map = r->findParameter("ZBuffer", 0, nullptr); map >= 0)
                r->getValues().clearValue(map);
    }
    static std::vector<float> rowsOf(const float* m) { return std::vector<float>(m, m + 16); }

    std::unique_ptr<SceneKit> scene;
    std::unique_ptr<tvtest::render::GameSceneKit> world;
    PShaderGroup* casterGroup = nullptr;
    PShaderGroup* receiverGroup = nullptr;
    PCameraNode* camera = nullptr;
    CShadowMapStage* stage = nullptr;
};

// The model's render instances of a shader group of that name.
std::vector<PRenderInstance*> instancesOf(CModel* model, const char* group)
{
    struct Find {
        const char* group;
        std::vector<PRenderInstance*> out;
    } find{group, {}};
    forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void* user) {
        auto* f = static_cast<Find*>(user);
        const PShaderGroup* g = i->getShaderGroup();
        if (g && g->getId() && std::strcmp(g->getId(), f->group) == 0)
            f->out.push_back(i);
    }, &find);
    return find.out;
}

uint32_t colourMask(const FrameTrace::Draw& d) { return d.state(gfx::RenderState::ColourWriteEnable); }

// Split 0 clears colour and depth, splits 1 and 2 depth only; each split
// draws every caster into its own channel; the receivers get the map and
// the three matrices; the float map is white where nothing drew.
TEST_F(ShadowMapStageTest, SplitsClearMaskDrawAndBind)
{
    caster(-3.0f);
    caster(-6.0f);
    receiver();
    stage->registerWithScene(world->scene());
    CModel* model = world->placeModel("player", scene->database());
    stage->onDatabaseLoaded();
    ASSERT_EQ(stage->casters().size(), 2u);
    ASSERT_EQ(stage->receivers().size(), 3u) << "the casters' group has \"LightMatrix\" too";
    const std::vector<PRenderInstance*> casters = instancesOf(model, "player_zpass");
    ASSERT_EQ(casters.size(), 2u);
    EXPECT_NE(casters[0]->getLayerMask() & renderStageMask("paShadowMapStage"), 0u);
    trace->restart();
    renderOnce();

    const std::vector<FrameTrace::Clear> clears = trace->clears();
    ASSERT_EQ(clears.size(), 3u);
    EXPECT_EQ(clears[0].flags, gfx::kClearTarget | gfx::kClearDepth);
    EXPECT_EQ(clears[0].colour, 0xFFFFFFFFu);
    EXPECT_EQ(clears[0].depth, 1.0f);
    EXPECT_EQ(clears[0].colourTargets[0].name, "shadowMap");
    EXPECT_EQ(clears[0].depthTarget.name, "shadowDepth");
    for (int32_t s = 1; s < 3; ++s) {
        EXPECT_EQ(clears[size_t(s)].flags, gfx::kClearDepth) << s;
        EXPECT_EQ(clears[size_t(s)].colourTargets[0].name, "shadowMap") << "the targets stay bound";
        EXPECT_EQ(clears[size_t(s)].drawsBefore, size_t(2 * s)) << "each split's clear comes before its draws";
    }
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 6u) << "two casters, three splits";
    const uint32_t channel[3] = {1u, 2u, 4u}; // red, green, blue; never alpha
    for (size_t k = 0; k < draws.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(draws[k].group, "player_zpass");
        EXPECT_EQ(draws[k].colour[0].name, "shadowMap");
        EXPECT_EQ(draws[k].depth.name, "shadowDepth");
        EXPECT_EQ(colourMask(draws[k]), channel[k / 2]);
        EXPECT_EQ(draws[k].state(gfx::RenderState::CullMode), uint32_t(gfx::kCullNone));
        EXPECT_EQ(draws[k].state(gfx::RenderState::AlphaBlendEnable), 0u);
    }

    PShaderInstance* r = instancesOf(model, "player_lit").at(0)->getShaderInstance();
    EXPECT_EQ(textureOf(r, "ZBuffer"), static_cast<const void*>(static_cast<paReleasable*>(stage->shadowMap())));
    EXPECT_EQ(matrixOf(r, "LightMatrix"), rowsOf(stage->splitMatrix(0)));
    EXPECT_EQ(matrixOf(r, "LightMatrix2"), rowsOf(stage->splitMatrix(1)));
    EXPECT_EQ(matrixOf(r, "LightMatrix3"), rowsOf(stage->splitMatrix(2)));
    EXPECT_NE(rowsOf(stage->splitMatrix(0)), rowsOf(stage->splitMatrix(2)));
    EXPECT_EQ(matrixOf(casters[1]->getShaderInstance(), "LightMatrix"), rowsOf(stage->splitMatrix(0)))
        << "as receivers the casters end with split 0's matrix";
    EXPECT_EQ(matrixOf(casters[1]->getShaderInstance(), "LightMatrix2"), std::vector<float>{});
    float product[16];
    multiplyMatrix(product, stage->splitMatrix(1), stage->inverseSplitMatrix(1));
    for (int32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(product[i], (i % 5) == 0 ? 1.0f : 0.0f, 1e-4f);

    // The headless device fills cleared memory only: four float channels of 1.
    const tvtest::render::TargetBytes map = tvtest::render::readTarget(gpu->device(), stage->shadowMap());
    ASSERT_EQ(map.format, gfx::Format::A32B32G32R32F);
    ASSERT_EQ(map.bytes.size(), size_t(1024) * 1024 * 16);
    std::vector<float> texels(map.bytes.size() / 4);
    std::memcpy(texels.data(), map.bytes.data(), map.bytes.size());
    size_t notWhite = 0;
    for (float v : texels)
        notWhite += v != 1.0f ? 1 : 0;
    EXPECT_EQ(notWhite, 0u);
    dropMapReferences(stage->receivers());
    world->removeModel(model);
    EXPECT_TRUE(stage->casters().empty()) << "a model that leaves takes its casters";
    EXPECT_TRUE(stage->receivers().empty());
}

// Without casters nothing is recomputed or drawn; the map is still cleared
// and bound with the stored matrices.
TEST_F(ShadowMapStageTest, WithoutCastersClearsAndBindsOnly)
{
    receiver();
    stage->registerWithScene(world->scene());
    world->placeModel("field_grass", scene->database());
    stage->onDatabaseLoaded();
    trace->restart();
    renderOnce();
    EXPECT_TRUE(trace->draws().empty());
    EXPECT_EQ(trace->clears().size(), 3u);
    float identity[16];
    setIdentityMatrix(identity);
    ASSERT_EQ(stage->receivers().size(), 1u);
    EXPECT_EQ(matrixOf(stage->receivers()[0], "LightMatrix3"), rowsOf(identity));
    EXPECT_EQ(textureOf(stage->receivers()[0], "ZBuffer"), static_cast<const void*>(static_cast<paReleasable*>(stage->shadowMap())));
    EXPECT_FALSE(shadowSplitState().boxValid);
}

// Models that enter before the databases loaded wait for onDatabaseLoaded.
TEST_F(ShadowMapStageTest, ModelsWaitForDatabaseLoaded)
{
    caster(-3.0f);
    stage->registerWithScene(world->scene());
    CModel* early = world->placeModel("early", scene->database());
    EXPECT_TRUE(stage->casters().empty());
    EXPECT_EQ(stage->pendingModelCount(), 1);
    EXPECT_EQ(stage->zbufferCamera(), nullptr);
    stage->onDatabaseLoaded();
    EXPECT_EQ(stage->pendingModelCount(), 0);
    EXPECT_EQ(stage->casters().size(), 1u);
    EXPECT_NE(stage->zbufferCamera(), nullptr);
    world->placeModel("late", scene->database());
    EXPECT_EQ(stage->casters().size(), 2u) << "walked as it enters";
    // A model that leaves while queued is not walked later.
    CShadowMapStage* queued = new CShadowMapStage();
    queued->registerWithScene(world->scene());
    EXPECT_EQ(queued->pendingModelCount(), 2);
    world->removeModel(early);
    EXPECT_EQ(queued->pendingModelCount(), 1);
    queued->onDatabaseLoaded();
    EXPECT_EQ(queued->casters().size(), 1u);
    queued->dispose();
}

// The freeze flag keeps the matrices and the camera matrix while the camera
// moves; the next unfrozen frame recomputes them.
TEST_F(ShadowMapStageTest, FreezeKeepsTheMatrices)
{
    caster(-3.0f);
    stage->registerWithScene(world->scene());
    world->placeModel("player", scene->database());
    stage->onDatabaseLoaded();
    renderOnce();
    const std::vector<float> before = rowsOf(stage->splitMatrix(0));
    const std::vector<float> cameraBefore = rowsOf(stage->cameraMatrix());
    shadowSplitState().freeze = true;
    float moved[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 30, 10, 0, 1};
    camera->setLocalMatrix(moved);
    trace->restart();
    renderOnce();
    EXPECT_EQ(rowsOf(stage->splitMatrix(0)), before);
    EXPECT_EQ(rowsOf(stage->cameraMatrix()), cameraBefore);
    EXPECT_EQ(trace->draws().size(), 3u) << "casters still drawn with the kept matrices";
    shadowSplitState().freeze = false;
    renderOnce();
    EXPECT_NE(rowsOf(stage->splitMatrix(0)), before);
    EXPECT_NE(rowsOf(stage->cameraMatrix()), cameraBefore);
}

// The debug quad shows the map in the top-left 0.145 of the screen, only
// with the debug flag.
TEST_F(ShadowMapStageTest, DebugQuadOnlyWithTheFlag)
{
    renderOnce();
    gpu->renderInterface()->setViewport(0, 0, 1280, 720);
    trace->restart();
    stage->drawDebugQuad();
    EXPECT_TRUE(trace->draws().empty());
    shadowSplitState().debug = true;
    stage->drawDebugQuad();
    const std::vector<FrameTrace::Draw> draws = trace->draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].colour[0].width, 1280u) << "on the screen";
}

} // namespace
