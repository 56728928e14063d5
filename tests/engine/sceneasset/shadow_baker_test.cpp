// The shadow baker on the recording device: its GPU task frame by frame
// (the seed step, passes per frame, the wait for the wipe, the callback and
// the targets' return), the modes rebake picks, aborts, the flat fill, and
// what the passes write: pass counts, record directions, parameter values,
// the accumulate and dilation rectangles and the composite's channel.
#include "engine/core/math/paMatrix.h"
#include "engine/luabind/paLuaBind.h"
#include "engine/render/gpu/CAppGpuTaskService.h"
#include "engine/render/gpu/CGpuTask.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/objects/PTransformCache.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/scene/views/PLightNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/frame/chain/CScreenTransition.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/shadows/CShadowBaker.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::GroupDesc;
using tvtest::render::PoolBalance;
using tvtest::render::SceneKit;

struct Call {
    vec3 sun;
    CTexture2* map;
};

class BakerFixture : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        bakePool = std::make_unique<CRendertargetPool>(textures, nullptr, 1280, 720);
        bakePool->addTargets(paRenderTargetEntry{2048, 2048, 1, kTexA8R8G8B8, 1}); // the baked light map
        bakePool->addTargets(paRenderTargetEntry{2048, 2048, 0, kTexA8R8G8B8, 1});
        bakePool->addTargets(paRenderTargetEntry{1024, 1024, 0, kTexA8R8G8B8, 1});
        bakePool->addTargets(paRenderTargetEntry{1024, 1024, 0, kTexDepth24, 1});
        bakePool->createTargets();
        scene = std::make_unique<SceneKit>("bakeScene");
        GroupDesc bake;
        bake.name = "bake_ground";
        bake.passMasks = {CShadowBaker::kDepthPass, CShadowBaker::kLightPass};
        bake.parameters = {{"depthTexture", "texture"},        {"clm_map", "texture"},
                           {"LightModelViewProj", "float4x4"}, {"ShadowBias", "float"},
                           {"LightmapScaleOffset", "float4"},  {"ShadowDirection", "float4"},
                           {"ShadowAngleFactors", "float4"},   {"ShadowAttenFactors", "float4"},
                           {"ShadowPosition", "float4"},       {"ShadowTint", "float4"},
                           {"ShadowColor", "float4"}};
        PShaderGroup* bakeGroup = scene->group(bake);
        // Two bake instances on nodes 10 apart, and one drawn only in the
        // frame's own passes.
        const float left[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -5, 0, 0, 1};
        const float right[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
        scene->renderInstance(scene->renderNodeAt(scene->root(), left, 2.0f), scene->material(bakeGroup, "groundA"));
        scene->renderInstance(scene->renderNodeAt(scene->root(), right, 3.0f), scene->material(bakeGroup, "groundB"));
        scene->renderInstance(scene->renderNode(scene->root(), -4.0f), scene->material(scene->group("plain"), "plainMaterial"));
        world = std::make_unique<tvtest::render::GameSceneKit>(manager);
        model = world->placeModel("stadium", scene->database());
        scene->settle();
    }
    void TearDown() override
    {
        baker.reset();
        if (stage) {
            stage->dispose();
            stage = nullptr;
        }
        // The maps the instances were given go before their pool.
        if (model && model->getRoot())
            forEachRenderInstance(model->getRoot(), [](PRenderInstance* i, void*) {
                PShaderInstance* shader = i->getShaderInstance();
                for (const char* name : {"clm_map", "depthTexture"})
                    if (const int32_t index = shader ? shader->findParameter(name, 0, nullptr) : -1; index >= 0)
                        shader->getValues().clearValue(index);
            }, nullptr);
        transition.reset();
        // The library's shader database goes with the scene's assets.
        delete handle;
        handle = nullptr;
        world.reset();
        scene.reset();
        bakePool.reset();
        PostGpuTest::TearDown();
    }

    void makeBaker(int32_t capacity = 200, int32_t detail = 2)
    {
        stage = new CShadowStage(bakePool.get(), manager, 1280, 720, 2, false, detail);
        ASSERT_NE(stage->bakedLightMap(), nullptr);
        baker = std::make_unique<CShadowBaker>(capacity, gpu->renderInterface(), handle, bakePool.get(), stage);
        baker->registerWithScene(world->scene());
        trace->name(stage->bakedLightMap(), "baked");
    }
    static void record(void* user, const vec3& sun, CTexture2* map)
    {
        static_cast<BakerFixture*>(user)->calls.push_back(Call{sun, map});
    }
    void initialBake(const vec3& sun) { baker->initialBake(&service, sun, &record, this); }
    // One frame: the service's tasks, then the renderer's copy of the
    // transition's frozen state while a bake runs.
    void frame()
    {
        service.update(nullptr);
        if (!baker->done() && transition)
            baker->setWipeCovered(transition->isFrozen());
    }
    // Frames until the bake is done (at most limit).
    int32_t runUntilDone(int32_t limit = 50)
    {
        int32_t frames = 0;
        while (!baker->done() && frames < limit) {
            frame();
            ++frames;
        }
        return frames;
    }
    // The initial bake run to its end without waiting for a wipe.
    void settleInitialBake()
    {
        baker->dontWaitForWipe = true;
        initialBake(vec3(0.3f, 0.8f, 0.5f));
        ASSERT_LT(runUntilDone(), 50);
        baker->dontWaitForWipe = false;
        calls.clear();
    }
    // A shader value of the first bake instance.
    std::vector<float> bakeValue(const char* name, int32_t n = 4) const
    {
        PShaderInstance* shader = baker->bakeInstances().at(0)->getShaderInstance();
        const PShaderParameterValue* v = shader->getValues().getValue(shader->findParameter(name, 0, nullptr));
        if (!v)
            return {};
        return std::vector<float>(v->value.vector, v->value.vector + n);
    }
    uint32_t bakedAt(uint32_t x, uint32_t y) const
    {
        return tvtest::render::readTarget(gpu->device(), stage->bakedLightMap()).argbAt(x, y);
    }
    // The baked map filled with one colour, every channel written.
    void fillBaked(float r, float g, float b, float a)
    {
        PRenderInterface* ri = gpu->renderInterface();
        ri->setRenderTarget(0, stage->bakedLightMap(), 0, 0);
        ri->setDepthTarget(nullptr, 0, 0);
        ri->setColorMask(true, true, true, true);
        ri->setClearColor(r, g, b, a);
        ri->clear(PRenderInterface::kClearColour);
        ri->resetRenderTargets();
    }

    std::unique_ptr<CRendertargetPool> bakePool;
    std::unique_ptr<SceneKit> scene;
    std::unique_ptr<tvtest::render::GameSceneKit> world;
    std::unique_ptr<CScreenTransition> transition;
    CModel* model = nullptr;
    CShadowStage* stage = nullptr; // deleted by its dispose
    std::unique_ptr<CShadowBaker> baker;
    CAppGpuTaskService service;
    std::vector<Call> calls;
};

class ShadowBaker : public BakerFixture {};
class BakeTask : public BakerFixture {};
class BakePasses : public BakerFixture {};

TEST_F(ShadowBaker, SceneSetUpCollectsTheBakeInstancesAndTheirSlots)
{
    makeBaker();
    EXPECT_GE(baker->nodeClass(), 0);
    EXPECT_FALSE(baker->done()) << "false until the first bake ends";
    settleInitialBake();
    ASSERT_EQ(baker->bakeInstances().size(), 2u) << "the plain group has neither pass flag 16 nor 32";
    for (int32_t list = 0; list < CShadowBaker::kListCount; ++list)
        EXPECT_EQ(baker->parameterList(list).slots.size(), 2u) << baker->parameterList(list).name;
    // The nodes' local boxes (half-extents 2 and 3), not moved by their
    // places.
    EXPECT_EQ(baker->fieldMin(), vec3(-3.0f, -3.0f, -3.0f));
    EXPECT_EQ(baker->fieldMax(), vec3(3.0f, 3.0f, 3.0f));
    PShaderInstance* shader = baker->bakeInstances()[0]->getShaderInstance();
    const PShaderParameterValue* bias = shader->getValues().getValue(shader->findParameter("ShadowBias", 0, nullptr));
    ASSERT_NE(bias, nullptr);
    EXPECT_EQ(bias->type, 0);
    EXPECT_EQ(bias->format, 0);
    EXPECT_EQ(bias->value.scalar, -0.001f);
    const PShaderParameterValue* clm = shader->getValues().getValue(shader->findParameter("clm_map", 0, nullptr));
    ASSERT_NE(clm, nullptr);
    EXPECT_EQ(clm->value.texture.texture, static_cast<paReleasable*>(stage->bakedLightMap()));
    EXPECT_EQ(clm->value.texture.sampler.minFilter, 1);
    EXPECT_EQ(clm->value.texture.sampler.magFilter, 1);
    EXPECT_EQ(clm->value.texture.sampler.wrapS, 0);
    const PShaderParameterValue* depth =
        shader->getValues().getValue(shader->findParameter("depthTexture", 0, nullptr));
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->value.texture.sampler.minFilter, 0);
    EXPECT_EQ(baker->bakeCamera()->getProjectionMatrix()[0], 1.0f / (3.0f + 6.0f / 128.0f))
        << "the field box seen along the world axes, widened by 1/128 each side";
}

// The task frame by frame after initialBake: the seed step, a fast sun bake
// of 112 passes at 30 a frame, the wait for the frozen frame, one callback
// per bake, and every bake target back in the pool.
TEST_F(BakeTask, InitialBakeOverFrames)
{
    makeBaker();
    transition = std::make_unique<CScreenTransition>(pool.get(), 1280, 720);
    const PoolBalance before(*bakePool);
    const vec3 sun(30.0f, 80.0f, 50.0f);
    initialBake(sun);
    EXPECT_TRUE(baker->task()->isQueued());
    EXPECT_EQ(baker->taskMode(), BakeMode::SeedOnly);
    EXPECT_EQ(baker->passesPerFrame(), 30);

    frame(); // the seed step: no passes, its callback, then a sun bake queued
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(baker->mode(), BakeMode::SeedOnly);
    EXPECT_EQ(baker->taskMode(), BakeMode::Sun);
    EXPECT_TRUE(baker->task()->isQueued());
    EXPECT_FALSE(baker->done());
    EXPECT_EQ(PoolBalance(*bakePool).differencesFrom(before), "") << "the seed step gave its targets back";

    const int32_t expected[] = {30, 60, 90, 112, 112, 112};
    for (int32_t at : expected) {
        frame();
        ASSERT_EQ(baker->passCount(), 112) << "12 records of 9 passes and 4 dilations";
        EXPECT_EQ(baker->passIndex(), at);
        EXPECT_FALSE(baker->done());
    }
    EXPECT_EQ(baker->mode(), BakeMode::Sun);
    EXPECT_EQ(baker->recordCount(), 12);
    EXPECT_TRUE(baker->readyToProceed()) << "every pass drawn, waiting for the wipe";
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_NE(baker->accumulation(), nullptr) << "the bake holds its targets while it waits";

    transition->freezePreviousFrame();
    frame(); // the renderer reports the frozen frame
    frame();
    EXPECT_TRUE(baker->done());
    EXPECT_FALSE(baker->task()->isQueued()) << "a sun bake is not followed by another";
    ASSERT_EQ(calls.size(), 2u);
    for (const Call& c : calls) {
        EXPECT_NEAR(c.sun.x, sun.x, 1e-3f);
        EXPECT_NEAR(c.sun.y, sun.y, 1e-3f);
        EXPECT_NEAR(c.sun.z, sun.z, 1e-3f);
        EXPECT_EQ(c.map, stage->bakedLightMap());
    }
    EXPECT_EQ(PoolBalance(*bakePool).differencesFrom(before), "") << "all three bake targets back";
    EXPECT_EQ(baker->accumulation(), nullptr);
}

} // namespace
