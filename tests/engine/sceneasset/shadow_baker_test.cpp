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
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;
using tvtest::render::GroupDesc;
using tvtest::render::PoolBalance;
using tvtest::render::SceneKit;

// Drives a shadow baker through a task service one frame at a time and checks its state, its
// callbacks and the draws, clears and pixels it leaves on a recording device. The fixture builds a
// small scene with two bakeable instances and two lamps; each test then makes the stage and baker,
// usually runs the initial bake to its end, and asks for a rebake in the mode it wants. Rebakes
// need the service handed over by the initial bake. Bake targets come from a separate pool, whose
// balance before and after shows whether a bake returned what it took. Teardown follows a strict
// order, since baker, stage and shader values refer to one another by plain pointers.
struct Call {
    vec3 sun;
    CTexture2* map;
};

class BakerFixture : public PostGpuTest {
protected:
    void SetUp() override
    {
        // Runs first, as it sets up the texture manager, device and trace that the rest of this
        // method and makeBaker use.
        PostGpuTest::SetUp();
        bakePool = std::make_unique<CRendertargetPool>(textures, nullptr, 1280, 720);
        bakePool->addTargets(paRenderTargetEntry{2048, 2048, 1, kTexA8R8G8B8, 1}); // the baked light map
        // This target and the next two are the ones a bake borrows: accumulation, scratch and
        // depth map, as makeBaker names them in the trace.
        bakePool->addTargets(paRenderTargetEntry{2048, 2048, 0, kTexA8R8G8B8, 1});
        bakePool->addTargets(paRenderTargetEntry{1024, 1024, 0, kTexA8R8G8B8, 1});
        bakePool->addTargets(paRenderTargetEntry{1024, 1024, 0, kTexDepth24, 1});
        bakePool->createTargets();
        scene = std::make_unique<SceneKit>("bakeScene");
        GroupDesc bake;
        bake.name = "bake_ground";
        // These pass masks are what makes an instance bakeable. The "plain" group below has
        // neither, so its instance must stay out of the baker's list.
        bake.passMasks = {CShadowBaker::kDepthPass, CShadowBaker::kLightPass};
        // The tests look these parameters up by name, so a name missing here would leave them no
        // slot to read.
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
        // Elements 12 to 14 hold the translation, so this node sits at x = 5 and the other at x =
        // -5.
        const float right[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
        scene->renderInstance(scene->renderNodeAt(scene->root(), left, 2.0f), scene->material(bakeGroup, "groundA"));
        scene->renderInstance(scene->renderNodeAt(scene->root(), right, 3.0f), scene->material(bakeGroup, "groundB"));
        scene->renderInstance(scene->renderNode(scene->root(), -4.0f), scene->material(scene->group("plain"), "plainMaterial"));
        // A lamp the light-node bake records, and one of the sun's rig it
        // leaves out.
        for (const char* parent : {"floodlights", "dynamic_day_rig"}) {
            // The holder's id is what separates the two lamps: the bake records the one under
            // "floodlights" and passes over the one under "dynamic_day_rig".
            PNode* holder = scene->node(scene->root(), nullptr, parent);
            auto* lamp = asLightNode(scene->database()->createAndAdd(&PTypes::LIGHTNODE,
                                                                     (std::string(parent) + "Lamp").c_str(), nullptr));
            ASSERT_NE(lamp, nullptr);
            holder->addChild(lamp);
            // Full cone angles. The lamp's expected shader factors use half of each, 15 and 30
            // degrees.
            lamp->setConeAngles(30.0f, 60.0f);
            // Three different channel values, so a swapped or dropped channel shows up in the
            // tint.
            const float colour[4] = {1.0f, 0.5f, 0.25f, 1.0f};
            lamp->setColour(colour);
        }
        world = std::make_unique<tvtest::render::GameSceneKit>(manager);
        model = world->placeModel("stadium", scene->database());
        scene->settle();
    }
    // Releases in order of dependence: the baker first, as it was built on the stage and the pool,
    // and the base fixture last, as it owns what all the others were made from.
    void TearDown() override
    {
        baker.reset();
        if (stage) {
            stage->dispose();
            // Only cleared, because dispose has already deleted the stage.
            stage = nullptr;
        }
        // The maps the instances were given go before their pool.
        for (CModel* m : {model, seedModel})
            if (m && m->getRoot())
                forEachRenderInstance(m->getRoot(), [](PRenderInstance* i, void*) {
                    PShaderInstance* shader = i->getShaderInstance();
                    // A missing shader gives index -1 here, as an unknown parameter does, so both
                    // are skipped by the same test.
                    for (const char* name : {"clm_map", "depthTexture"})
                        if (const int32_t index = shader ? shader->findParameter(name, 0, nullptr) : -1; index >= 0)
                            shader->getValues().clearValue(index);
                }, nullptr);
        seedKit.reset();
        transition.reset();
        // The library's shader database goes with the scene's assets.
        delete handle;
        // Cleared so the base fixture's teardown does not meet a pointer to a deleted object.
        handle = nullptr;
        world.reset();
        scene.reset();
        bakePool.reset();
        PostGpuTest::TearDown();
    }

    // Left out of SetUp because tests need different bakers: a capacity of 4 for the accumulation
    // test, and a detail of 0 for the flat fill.
    void makeBaker(int32_t capacity = 200, int32_t detail = 2)
    {
        stage = new CShadowStage(bakePool.get(), manager, 1280, 720, 2, false, detail);
        ASSERT_NE(stage->bakedLightMap(), nullptr);
        baker = std::make_unique<CShadowBaker>(capacity, gpu->renderInterface(), handle, bakePool.get(), stage);
        baker->registerWithScene(world->scene());
        trace->name(stage->bakedLightMap(), "baked");
        // The pool has one target of each bake kind: named once here.
        const struct {
            int32_t size, format;
            const char* name;
        } kinds[] = {{2048, kTexA8R8G8B8, "accumulation"}, {1024, kTexA8R8G8B8, "scratch"},
                     {1024, kTexDepth24, "depthMap"}};
        for (const auto& k : kinds) {
            // Taking a target and giving it straight back is enough to name it: with one target of
            // a kind in the pool, a bake that asks for the same size and format gets the same
            // texture.
            CTexture2* t = bakePool->acquire(k.size, k.size, k.format, false);
            trace->name(t, k.name);
            bakePool->release(t);
        }
    }
    // A plain static function, as the baker takes a function and a user pointer; initialBake
    // passes the fixture as that pointer.
    static void record(void* user, const vec3& sun, CTexture2* map)
    {
        static_cast<BakerFixture*>(user)->calls.push_back(Call{sun, map});
    }
    void initialBake(const vec3& sun) { baker->initialBake(&service, sun, &record, this); }
    // One frame: the service's tasks, then the renderer's copy of the
    // transition's frozen state while a bake runs.
    void frame()
    {
        // The service runs before the wipe state is passed on, so a freeze reaches the baker one
        // frame late: the first frame after it only reports the state, and the second lets the
        // bake end.
        service.update(nullptr);
        if (!baker->done() && transition)
            baker->setWipeCovered(transition->isFrozen());
    }
    // Frames until the bake is done (at most limit).
    int32_t runUntilDone(int32_t limit = 50)
    {
        int32_t frames = 0;
        // A bake that waits for a wipe that never comes would loop forever without the limit.
        // Callers tell success by a result below the limit.
        while (!baker->done() && frames < limit) {
            frame();
            ++frames;
        }
        return frames;
    }
    // The initial bake run to its end without waiting for a wipe.
    void settleInitialBake()
    {
        // Needed because most tests create no transition, so nothing would ever report a covered
        // frame and the bake would not end.
        baker->dontWaitForWipe = true;
        initialBake(vec3(0.3f, 0.8f, 0.5f));
        ASSERT_LT(runUntilDone(), 50);
        baker->dontWaitForWipe = false;
        // Tests that follow count only the callbacks of their own bakes.
        calls.clear();
    }
    // The running bake cut short and ended.
    void abortAndFinish()
    {
        // The abort is only a request; the task acts on it in the next update, hence the frame.
        baker->abortBake();
        frame();
        EXPECT_TRUE(baker->done());
    }
    // A shader value of the first bake instance.
    std::vector<float> bakeValue(const char* name, int32_t n = 4) const
    {
        // Uses at(), so an empty instance list throws instead of reading past the end.
        PShaderInstance* shader = baker->bakeInstances().at(0)->getShaderInstance();
        const PShaderParameterValue* v = shader->getValues().getValue(shader->findParameter(name, 0, nullptr));
        if (!v)
            return {};
        // n also picks the member of the value: 16 reads the matrix, 1 the scalar and anything
        // else the vector, which holds four floats.
        const float* f = n == 16 ? v->value.matrix : n == 1 ? &v->value.scalar : v->value.vector;
        return std::vector<float>(f, f + n);
    }
    uint32_t bakedAt(uint32_t x, uint32_t y) const
    {
        // Packed as ARGB, so red is masked with 0x00FF0000 and the three colours together with
        // 0x00FFFFFF.
        return tvtest::render::readTarget(gpu->device(), stage->bakedLightMap()).argbAt(x, y);
    }
    // The baked map filled with one colour, every channel written.
    void fillBaked(float r, float g, float b, float a)
    {
        PRenderInterface* ri = gpu->renderInterface();
        ri->setRenderTarget(0, stage->bakedLightMap(), 0, 0);
        ri->setDepthTarget(nullptr, 0, 0);
        // An earlier pass may have left a narrower write mask, so all four channels are opened
        // before the clear.
        ri->setColorMask(true, true, true, true);
        ri->setClearColor(r, g, b, a);
        ri->clear(PRenderInterface::kClearColour);
        // Unbinds the baked map, so later drawing does not land in it by accident.
        ri->resetRenderTargets();
    }

    // Kept apart from the base fixture's pool, so a balance taken on it counts bake targets and
    // not those of other stages or transitions.
    std::unique_ptr<CRendertargetPool> bakePool;
    std::unique_ptr<SceneKit> scene;
    std::unique_ptr<tvtest::render::GameSceneKit> world;
    std::unique_ptr<CScreenTransition> transition;
    // Not owned here. TearDown walks its nodes to clear texture values, which must happen before
    // world and scene go.
    CModel* model = nullptr;
    std::unique_ptr<SceneKit> seedKit;
    CModel* seedModel = nullptr;
    CShadowStage* stage = nullptr; // deleted by its dispose
    std::unique_ptr<CShadowBaker> baker;
    CAppGpuTaskService service;
    // Filled by record, in the order the bakes called back.
    std::vector<Call> calls;
};

// These three add nothing to the fixture; they only group the test names.
class ShadowBaker : public BakerFixture {};
class BakeTask : public BakerFixture {};
class BakePasses : public BakerFixture {};

TEST_F(ShadowBaker, SceneSetUpCollectsTheBakeInstancesAndTheirSlots)
{
    makeBaker();
    // Registration gives the baker a node class; dispose sets it back to -1.
    EXPECT_GE(baker->nodeClass(), 0);
    EXPECT_FALSE(baker->done()) << "false until the first bake ends";
    settleInitialBake();
    ASSERT_EQ(baker->bakeInstances().size(), 2u) << "the plain group has neither pass flag 16 nor 32";
    // One slot for each of the two bake instances in every list, since their shared group declares
    // all the parameters.
    for (int32_t list = 0; list < CShadowBaker::kListCount; ++list)
        EXPECT_EQ(baker->parameterList(list).slots.size(), 2u) << baker->parameterList(list).name;
    // The nodes' local boxes (half-extents 2 and 3), not moved by their
    // places.
    EXPECT_EQ(baker->fieldMin(), vec3(-3.0f, -3.0f, -3.0f));
    // The larger box, half-extent 3, wins on every axis. Had the nodes' places counted, x would
    // have reached 5 + 3 = 8.
    EXPECT_EQ(baker->fieldMax(), vec3(3.0f, 3.0f, 3.0f));
    PShaderInstance* shader = baker->bakeInstances()[0]->getShaderInstance();
    const PShaderParameterValue* bias = shader->getValues().getValue(shader->findParameter("ShadowBias", 0, nullptr));
    ASSERT_NE(bias, nullptr);
    EXPECT_EQ(bias->type, 0);
    EXPECT_EQ(bias->format, 0);
    EXPECT_EQ(bias->value.scalar, -0.001f);
    const PShaderParameterValue* clm = shader->getValues().getValue(shader->findParameter("clm_map", 0, nullptr));
    ASSERT_NE(clm, nullptr);
    // The instances read the stage's own baked map rather than a copy, which is why TearDown must
    // clear this value before the pool goes.
    EXPECT_EQ(clm->value.texture.texture, static_cast<paReleasable*>(stage->bakedLightMap()));
    EXPECT_EQ(clm->value.texture.sampler.minFilter, 1);
    EXPECT_EQ(clm->value.texture.sampler.magFilter, 1);
    EXPECT_EQ(clm->value.texture.sampler.wrapS, 0);
    const PShaderParameterValue* depth =
        shader->getValues().getValue(shader->findParameter("depthTexture", 0, nullptr));
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->value.texture.sampler.minFilter, 0);
    // The box is 6 wide and 1/128 of that, 0.046875, is added on each side. The half-width is
    // 3.046875, and the first matrix element is one over it.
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
    // Taken after makeBaker, so the target the stage holds for its baked map is already in the
    // count.
    const PoolBalance before(*bakePool);
    // Deliberately far from unit length: the callbacks below must report this full vector,
    // although the baker keeps a unit direction and a distance.
    const vec3 sun(30.0f, 80.0f, 50.0f);
    initialBake(sun);
    EXPECT_TRUE(baker->task()->isQueued());
    EXPECT_EQ(baker->taskMode(), BakeMode::SeedOnly);
    EXPECT_EQ(baker->passesPerFrame(), 30);

    frame(); // the seed step: no passes, its callback, then a sun bake queued
    ASSERT_EQ(calls.size(), 1u);
    // mode is the bake that last ran, while taskMode is the one the task will run next; after the
    // seed step they differ.
    EXPECT_EQ(baker->mode(), BakeMode::SeedOnly);
    EXPECT_EQ(baker->taskMode(), BakeMode::Sun);
    EXPECT_TRUE(baker->task()->isQueued());
    EXPECT_FALSE(baker->done());
    EXPECT_EQ(PoolBalance(*bakePool).differencesFrom(before), "") << "the seed step gave its targets back";

    // Steps of 30 reach 90, the fourth frame draws the last 22, and the index then stays at 112
    // while the bake waits. The total is 12 * 9 + 4.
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

    // Two frames are needed from here, because frame() updates the task before it reports the
    // frozen state.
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

TEST_F(ShadowBaker, RebakePicksTheModeAndNightQueuesNothing)
{
    makeBaker();
    settleInitialBake();
    ASSERT_TRUE(baker->done());
    struct Row {
        const char* what;
        vec3 sun;
        bool forceNight, rebakeAo;
        bool queued;
        BakeMode mode;
    };
    // The mode is checked even where nothing is queued, since rebake picks it either way. The last
    // row has both a low sun and a forced night, so only rebakeAo can have queued it.
    const Row rows[] = {
        {"day", {0.3f, 0.8f, 0.5f}, false, false, true, BakeMode::Sun},
        {"a sun level with the horizon is night", {1.0f, 0.0f, 1.0f}, false, false, false, BakeMode::LightNodes},
        {"below the horizon", {0.2f, -1.0f, 0.0f}, false, false, false, BakeMode::LightNodes},
        {"forced night", {0.3f, 0.8f, 0.5f}, true, false, false, BakeMode::LightNodes},
        {"ambient occlusion whatever the sun", {0.0f, -1.0f, 0.0f}, true, true, true, BakeMode::AmbientOcclusion},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        baker->forceNight = row.forceNight;
        baker->rebakeAo = row.rebakeAo;
        baker->rebake(row.sun, false);
        EXPECT_EQ(baker->task()->isQueued(), row.queued);
        EXPECT_EQ(baker->taskMode(), row.mode);
        // Night on an idle task leaves the previous result standing, so there is nothing to wait
        // for.
        EXPECT_EQ(baker->done(), !row.queued) << "done stays true when nothing is queued";
        if (row.queued) {
            // One frame starts the bake and moves taskMode into mode; the abort then leaves the
            // task idle for the next row.
            frame();
            EXPECT_EQ(baker->mode(), row.mode);
            abortAndFinish();
            EXPECT_FALSE(baker->task()->isQueued()) << "the task stops after it";
        }
    }
}

TEST_F(ShadowBaker, RebakeStepsThePreviousDirectionWhenToldNothing)
{
    makeBaker();
    settleInitialBake();
    const float distance = baker->sunDistance();
    vec3 d = baker->sunDirection();
    EXPECT_NEAR(length3(d), 1.0f, 1e-6f);
    // Mirrors the baker's own arithmetic, as the results are compared exactly. From (0.3, 0.8,
    // 0.5) at unit length, about (0.303, 0.808, 0.505), one step gives (0.273, 0.717, 0.555)
    // before it is normalised: y shrinks and z grows.
    const auto step = [](const vec3& v) { return normalize3(vec3(0.9f * v.x, 0.9f * v.y - 0.01f, 0.9f * v.z + 0.1f)); };
    // A zero vector means no direction was given, so the baker moves on from its previous one.
    baker->rebake(vec3(0.0f, 0.0f, 0.0f), false);
    d = step(d);
    EXPECT_EQ(baker->sunDirection(), d);
    baker->animateHack = true;
    baker->rebake(vec3(5.0f, 1.0f, 2.0f), false);
    d = step(d);
    EXPECT_EQ(baker->sunDirection(), d) << "animateHack ignores the direction given";
    EXPECT_EQ(baker->sunDistance(), distance);
    int32_t steps = 0;
    // Steps until the direction jumps to (0, 1, -1). d keeps the direction from just before the
    // jump, which the check below steps once more to show that the sun had sunk under 0.09.
    for (; steps < 100 && !(baker->sunDirection() == vec3(0.0f, 1.0f, -1.0f)); ++steps) {
        d = baker->sunDirection();
        baker->rebake(vec3(0.0f, 0.0f, 0.0f), false);
    }
    ASSERT_LT(steps, 100) << "the sun sinks";
    EXPECT_LT(step(d).y, 0.09f) << "low suns jump back up, not normalised";
    baker->animateHack = false;
    // With no component above 1 the vector is read as a direction alone; the next call, (2, 3, 6),
    // also sets the distance, sqrt(4 + 9 + 36) = 7.
    baker->rebake(vec3(0.5f, 0.5f, 0.5f), false);
    EXPECT_EQ(baker->sunDistance(), distance) << "no component above 1 keeps the distance";
    baker->rebake(vec3(2.0f, 3.0f, 6.0f), true);
    EXPECT_EQ(baker->sunDistance(), 7.0f);
    EXPECT_TRUE(baker->fastBakePlease);
    baker->priorityBake = true;
    baker->rebake(vec3(2.0f, 3.0f, 6.0f), false);
    // A priority bake runs at 60 passes a frame here, against 30 for the initial bake. Tests that
    // want a whole bake in one frame raise priorityBakeSize instead.
    EXPECT_EQ(baker->passesPerFrame(), 60);
}

// Cut short: no composite (the baked map keeps what it had), yet the
// callback, the targets' return and done.
TEST_F(ShadowBaker, AnAbortedBakeSkipsTheCompositeButCallsBack)
{
    makeBaker();
    settleInitialBake();
    const PoolBalance before(*bakePool);
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), false);
    frame();
    frame();
    // A plain rebake draws one pass a frame, so two frames leave it far from its end and the abort
    // lands in the middle.
    EXPECT_EQ(baker->passIndex(), 2);
    EXPECT_FALSE(baker->done());
    // Drops the earlier draws, so the loop below looks only at what the aborted bake's last frame
    // drew.
    trace->restart();
    abortAndFinish();
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(PoolBalance(*bakePool).differencesFrom(before), "");
    for (const FrameTrace::Draw& d : trace->draws())
        EXPECT_NE(d.colour[0].name, "baked") << d.group;
    // The same bake left to end composites into the sun's channel.
    baker->dontWaitForWipe = true;
    baker->priorityBake = true;
    baker->priorityBakeSize = 4000;
    // The low-quality sun takes 136 passes, well under the 4000 allowed, so one frame covers the
    // whole bake.
    baker->lowQualityBake = true;
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), false);
    trace->restart();
    frame();
    EXPECT_TRUE(baker->done());
    EXPECT_EQ(trace->drawsInto("baked").size(), 1u);
}

TEST_F(ShadowBaker, WithoutInitialBakeNothingRunsAndDisposeGivesAllBack)
{
    makeBaker();
    const PoolBalance before(*bakePool);
    // The service arrives with initialBake, so before that a rebake has nowhere to queue its task.
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), false);
    EXPECT_FALSE(baker->task()->isQueued()) << "no service before initialBake";
    EXPECT_FALSE(baker->done());
    initialBake(vec3(0.3f, 0.8f, 0.5f));
    frame();
    // The first frame was the seed step; this one starts the sun bake, which now holds its
    // targets.
    frame();
    EXPECT_NE(baker->accumulation(), nullptr);
    EXPECT_EQ(service.getPendingTaskCount(), 1);
    // Read while the first baker is still registered, so an equal count after the second one
    // registers means the bit was reused and not added.
    const int32_t filterBits = world->scene()->getTransformCache()->filterCount();
    baker->dispose();
    EXPECT_EQ(service.getPendingTaskCount(), 0);
    EXPECT_EQ(PoolBalance(*bakePool).differencesFrom(before), "") << "a bake in progress gave its targets back";
    EXPECT_EQ(baker->nodeClass(), -1);
    EXPECT_FALSE(baker->done());
    // A rebake and a second dispose on a disposed baker must simply return.
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), false);
    baker->dispose();
    // The classifier bit came back: a new baker takes the same one.
    CShadowBaker again(8, gpu->renderInterface(), handle, bakePool.get(), stage);
    again.registerWithScene(world->scene());
    EXPECT_EQ(world->scene()->getTransformCache()->filterCount(), filterBits);
}

// Dynamic shadows off: every bake is a flat fill of red, green and blue,
// finished in one run.
TEST_F(ShadowBaker, ShadowDetailZeroFillsFlat)
{
    makeBaker(200, 0);
    // Starts from black, so white at the end can only come from the bakes.
    fillBaked(0.0f, 0.0f, 0.0f, 0.0f);
    const PoolBalance before(*bakePool);
    initialBake(vec3(0.3f, 0.8f, 0.5f));
    frame();
    EXPECT_EQ(calls.size(), 1u);
    // Red, green and blue are white (the clear fills every channel on
    // this device, as Direct3D 9's does, whatever the write mask).
    EXPECT_EQ(bakedAt(7, 9) & 0x00FFFFFFu, 0x00FFFFFFu);
    EXPECT_FALSE(baker->done()) << "the seed step is followed by a sun bake";
    // The sun bake also ends in one update: the flat fill has no passes to spread over frames and
    // does not wait for a wipe, though dontWaitForWipe was not set.
    frame();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(baker->done());
    EXPECT_EQ(PoolBalance(*bakePool).differencesFrom(before), "");
}

TEST_F(BakePasses, PassCountsByModeAndQuality)
{
    makeBaker();
    settleInitialBake();
    struct Row {
        const char* what;
        bool fast, low, ao;
        int32_t records, passes;
    };
    // Passes are records times passes per record plus four dilations. At 33 per record, 108 gives
    // 3568, 4 gives 136, 128 gives 4228 and 64 gives 2116; the fast sun uses 9, so 12 gives 112.
    const Row rows[] = {
        {"full sun", false, false, false, 108, 3568},
        {"fast sun", true, false, false, 12, 112},
        {"low-quality sun: a 2 x 2 grid, no border records", false, true, false, 4, 4 * 33 + 4},
        {"full ambient occlusion", false, false, true, 128, 4228},
        {"low-quality ambient occlusion", false, true, true, 64, 2116},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        baker->lowQualityBake = row.low;
        baker->rebakeAo = row.ao;
        baker->rebake(vec3(0.3f, 0.8f, 0.5f), row.fast);
        // One frame is enough, because the records and the pass count are settled when the bake
        // starts.
        frame();
        EXPECT_EQ(baker->recordCount(), row.records);
        EXPECT_EQ(baker->passCount(), row.passes);
        EXPECT_EQ(baker->dbgPasses, row.passes);
        EXPECT_EQ(baker->dbgPass, 0);
        if (row.ao) {
            // Downward directions are flipped up, except every sixteenth.
            int32_t down = 0;
            for (int32_t e = 0; e < baker->recordCount(); ++e) {
                const vec3& d = baker->record(e).direction;
                // Records 0, 16, 32 and so on keep their sign: 8 of 128 at full quality, 4 of 64
                // at low. The total below must find at least one of them pointing down.
                if (e % 16 != 0)
                    EXPECT_GE(d.y, 0.0f) << e;
                down += d.y < 0.0f ? 1 : 0;
            }
            EXPECT_GT(down, 0) << "some light from below";
        }
        // Ends the bake here, as the longest row would otherwise run for thousands of frames and
        // the next rebake would meet it still going.
        abortAndFinish();
    }
}

// What the first passes write into the bake instances' slots.
TEST_F(BakePasses, PassesWriteTheirParameters)
{
    makeBaker();
    settleInitialBake();
    // Distinct channel values, so the colour read back from the shader cannot match by chance.
    baker->sunShadowColor = ::vec4(0.1f, 0.2f, 0.3f, 1.0f);
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), true);
    frame(); // the depth pass of record 0
    // Bit for bit: record 0 is a border of zero width here (the field lies
    // inside the inner box), whose matrix is not finite.
    const std::vector<float> written = bakeValue("LightModelViewProj", 16);
    ASSERT_EQ(written.size(), 16u);
    // Compared as bytes, because a NaN is not equal to itself and a comparison by value would fail
    // on an identical matrix.
    EXPECT_EQ(std::memcmp(written.data(), baker->record(0).matrix, sizeof(float) * 16), 0);
    EXPECT_EQ(bakeValue("ShadowBias", 1), std::vector<float>{-0.001f});
    frame(); // its first light pass
    const float n = float(baker->subTilesPerSide());
    // Scale and offset for the first sub-tile: with n = 2 this is {2, 2, 0, -0.5}.
    EXPECT_EQ(bakeValue("LightmapScaleOffset"), (std::vector<float>{n, n, 0.0f, -(n - 1.0f) / n}));
    EXPECT_EQ(bakeValue("ShadowTint"), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(bakeValue("ShadowColor"), (std::vector<float>{0.1f, 0.2f, 0.3f, 1.0f}));
    // For a lamp these two slots hold the cosine of the outer half-angle and one over the cosine
    // difference. The sun has no cone, and -2 lies below every possible cosine.
    EXPECT_EQ(bakeValue("ShadowAngleFactors"), (std::vector<float>{-2.0f, 10000.0f, 0.0f, 0.0f}));
    abortAndFinish();

    // Ambient occlusion: the weight per direction floors at 1/255.
    baker->rebakeAo = true;
    // Chosen to reach the floor: 0.5 over the divisor 128 is 1/256, just under 1/255.
    baker->aoScaleFactor = 0.5f;
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), true);
    frame();
    frame();
    EXPECT_EQ(baker->aoDivisor(), 128);
    const float v = 1.0f / 255.0f;
    EXPECT_EQ(bakeValue("ShadowTint"), (std::vector<float>{v, v, v, v}));
    EXPECT_EQ(bakeValue("ShadowColor"), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    abortAndFinish();

    // A lamp: its cone and colour; the sun's rig is left out.
    baker->rebakeAo = false;
    // Night alone queues nothing on an idle baker, so a day bake is queued first and the second
    // call changes its mode before it starts.
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), true);
    baker->rebake(vec3(0.3f, -0.8f, 0.5f), true); // queued, not yet set up: night makes it a light-node bake
    frame();
    EXPECT_EQ(baker->mode(), BakeMode::LightNodes);
    // One record although the scene has two lamps; the next check shows which one was kept.
    ASSERT_EQ(baker->recordCount(), 1);
    EXPECT_STREQ(baker->recordLight(0)->getParent()->getId(), "floodlights");
    frame();
    // Half of the lamp's 60 and 30 degree cones. The cosines are about 0.866 and 0.966, so the
    // second factor is near 10; dividing by such a small difference magnifies rounding, hence its
    // wider tolerance.
    const float outer = std::cos(30.0f * 3.14159265f / 180.0f), inner = std::cos(15.0f * 3.14159265f / 180.0f);
    const std::vector<float> angles = bakeValue("ShadowAngleFactors");
    EXPECT_NEAR(angles[0], outer, 1e-5f);
    EXPECT_NEAR(angles[1], 1.0f / (inner - outer), 1e-2f);
    // A quarter of the lamp's colour (1, 0.5, 0.25, 1) in every channel, alpha included.
    EXPECT_EQ(bakeValue("ShadowTint"), (std::vector<float>{0.25f, 0.125f, 0.0625f, 0.25f}));
    abortAndFinish();
}

// The red channel set to 1 by one clear, at the next pass only.
TEST_F(BakePasses, ClearToWhiteActsOnce)
{
    makeBaker();
    settleInitialBake();
    // Red starts at zero, so full red at the end must come from the clear; this bake is aborted
    // before it could composite.
    fillBaked(0.0f, 128.0f / 255.0f, 0.0f, 64.0f / 255.0f);
    baker->clearToWhite = true;
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), true);
    trace->restart();
    frame();
    // A second pass with the flag already down: a clear repeated on every pass would be counted
    // twice.
    frame();
    EXPECT_FALSE(baker->clearToWhite);
    int32_t clears = 0;
    for (const FrameTrace::Clear& c : trace->clears())
        clears += c.colourTargets[0].name == "baked" ? 1 : 0;
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(bakedAt(100, 1000) & 0x00FF0000u, 0x00FF0000u);
    abortAndFinish();
}

// A whole bake in one frame: each record's sub-tiles added into their
// squares of the accumulation (the sun's by the maximum), four dilations
// over the quarters, and the composite into the mode's channel only.
TEST_F(BakePasses, AccumulateDilateAndCompositeByMode)
{
    // A capacity of four matches the four records of the low-quality sun. The expected draws below
    // are worked out from the baker's own record count, not from fixed numbers.
    makeBaker(4);
    settleInitialBake();
    // Set again because settleInitialBake switches it back off.
    baker->dontWaitForWipe = true;
    baker->priorityBake = true;
    baker->priorityBakeSize = 4000;
    // Leaves a 2 by 2 grid of sub-tiles per record, the four accumulation draws expected below.
    baker->noSuperSampling = true;
    baker->lowQualityBake = true;
    namespace gfx = plat::gfx;
    struct Row {
        const char* what;
        bool ao, night;
        uint32_t blendOp, channel;
    };
    // The channel is a colour write mask with red as 1, green 2, blue 4 and alpha 8, so every mode
    // leaves the other modes' results in the map alone.
    const Row rows[] = {
        {"sun: red, by the maximum", false, false, gfx::kBlendOpMax, 1},
        {"light nodes: blue, added", false, true, gfx::kBlendOpAdd, 4},
        {"ambient occlusion: alpha, added", true, false, gfx::kBlendOpAdd, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        baker->rebakeAo = row.ao;
        baker->rebake(vec3(0.3f, 0.8f, 0.5f), false);
        // The second rebake turns the queued sun bake into a light-node bake, which a night sun
        // could not queue by itself.
        if (row.night)
            baker->rebake(vec3(0.3f, -0.8f, 0.5f), false);
        trace->restart();
        frame();
        ASSERT_TRUE(baker->done());
        const int32_t records = baker->recordCount();
        ASSERT_GT(records, 0);
        // Sorted by shader group first and by target second: the simple texture shader counts as a
        // copy back only when it writes to the accumulation, and what remains in the baked map is
        // the composite.
        std::vector<FrameTrace::Draw> accumulate, dilate, copyBack, composite;
        for (FrameTrace::Draw& d : trace->draws()) {
            if (d.group == "kupostprocessing_copyblurry")
                accumulate.push_back(d);
            else if (d.group == "kupostprocessing_dilatelightmap")
                dilate.push_back(d);
            else if (d.group == "kupostprocessing_simplertexture" && d.colour[0].name == "accumulation")
                copyBack.push_back(d);
            else if (d.colour[0].name == "baked")
                composite.push_back(d);
        }
        ASSERT_EQ(accumulate.size(), size_t(records) * 4);
        for (size_t i = 0; i < accumulate.size(); ++i) {
            const FrameTrace::Draw& d = accumulate[i];
            // Sub-tile 0 lands at (0, 1024), 1 at (0, 0), 2 at (1024, 1024) and 3 at (1024, 0):
            // the row moves along x, and the column moves up from the bottom edge.
            const uint32_t t = uint32_t(i % 4), row_ = t / 2, col = t % 2;
            EXPECT_EQ(d.colour[0].name, "accumulation");
            EXPECT_EQ(d.viewport.x, 1024u * row_) << i;
            EXPECT_EQ(d.viewport.y, 2048u - 1024u * col - 1024u) << i;
            EXPECT_EQ(d.viewport.width, 1024u);
            EXPECT_EQ(d.state(gfx::RenderState::BlendOp), row.blendOp);
            // 7 is red, green and blue without alpha.
            EXPECT_EQ(d.state(gfx::RenderState::ColourWriteEnable), 7u);
        }
        ASSERT_EQ(dilate.size(), 16u) << "four passes of four quarters";
        ASSERT_EQ(copyBack.size(), 16u);
        // A quarter is 1024 square, the size of the scratch target. Each one is dilated into
        // scratch and copied back to its own place before scratch is used for the next.
        for (size_t i = 0; i < copyBack.size(); ++i) {
            const uint32_t q = uint32_t(i % 4);
            EXPECT_EQ(dilate[i].colour[0].name, "scratch");
            EXPECT_EQ(copyBack[i].viewport.x, 1024u * (q / 2)) << i;
            EXPECT_EQ(copyBack[i].viewport.y, 2048u - 1024u * (q % 2) - 1024u) << i;
            EXPECT_EQ(copyBack[i].viewport.width, 1024u);
        }
        ASSERT_EQ(composite.size(), 1u);
        EXPECT_EQ(composite[0].group, "kupostprocessing_finallightmap");
        EXPECT_EQ(composite[0].state(gfx::RenderState::ColourWriteEnable), row.channel);
    }
    // Shown as it grows: the accumulation so far composited before each
    // record's depth pass, then once at the end.
    baker->rebakeAo = false;
    // With four records this gives five draws into the baked map, each limited to the red channel
    // of the sun.
    baker->displayInProgress = true;
    baker->rebake(vec3(0.3f, 0.8f, 0.5f), false);
    trace->restart();
    frame();
    ASSERT_TRUE(baker->done());
    const std::vector<FrameTrace::Draw> shown = trace->drawsInto("baked");
    EXPECT_EQ(shown.size(), size_t(baker->recordCount()) + 1);
    for (const FrameTrace::Draw& d : shown)
        EXPECT_EQ(d.state(gfx::RenderState::ColourWriteEnable), 1u);
}

TEST_F(ShadowBaker, ScriptsMeetLuaErrors)
{
    lua_State* L = sceneLuaState();
    struct Case {
        const char* script;
        const char* message;
    };
    // The arguments are checked in order: a bad capacity is reported before the nil objects, and
    // with a good capacity the first nil object is named by its class.
    const Case cases[] = {
        {"native.CShadowBaker(0, nil, nil, nil, nil)", "not a capacity"},
        {"native.CShadowBaker(8, nil, nil, nil, nil)", "CRenderInterface"},
        {"native.CShadowBaker(8)", ""},
    };
    for (const Case& c : cases) {
        const std::string error = tvtest::runLua(L, c.script);
        EXPECT_NE(error, "") << c.script;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << ": " << error;
    }
}

// The light map a field receiver came with seeds the baked map once: the
// stage keeps it after the receiver takes the baked map instead.
TEST_F(ShadowBaker, TheSeedLightMapIsCopiedOnce)
{
    makeBaker();
    // Registered before the model is placed; straight after placeModel the stage already holds the
    // receiver's map.
    stage->registerWithScene(world->scene());
    CTexture2* seed = take(320, 180);
    trace->name(seed, "seed");
    seedKit = std::make_unique<SceneKit>("seedScene");
    GroupDesc field;
    field.name = "field_seeded";
    field.parameters = {{"clm_map", "texture"}};
    PShaderInstance* grass = seedKit->material(seedKit->group(field), "grass");
    ASSERT_EQ(grass->setParameterByName("clm_map", seed, nullptr, 0, 0), kPOk);
    seedKit->renderInstance(seedKit->renderNode(seedKit->root(), -4.0f), grass);
    seedModel = world->placeModel("field_seeded", seedKit->database());
    // Stands in for the receiver taking another map: the stage must still hold the seed when the
    // bake asks for it.
    grass->getValues().clearValue(grass->findParameter("clm_map", 0, nullptr));
    ASSERT_EQ(stage->seedLightMap(), seed) << "kept after the receiver let it go";

    initialBake(vec3(0.3f, 0.8f, 0.5f));
    // The seed step alone, which is where the copy into the baked map happens.
    frame();
    std::vector<FrameTrace::Draw> copies;
    for (FrameTrace::Draw& d : trace->drawsInto("baked"))
        if (d.group == "kupostprocessing_simplertexture")
            copies.push_back(d);
    EXPECT_EQ(copies.size(), 1u);
    // The stage lets the seed go once it is copied, so a later bake finds nothing to copy.
    EXPECT_EQ(stage->seedLightMap(), nullptr);
    runUntilDone();
    baker->dontWaitForWipe = true;
    // Starts over from the seed step, this time with no seed left on the stage.
    initialBake(vec3(0.3f, 0.8f, 0.5f));
    trace->restart();
    runUntilDone();
    for (FrameTrace::Draw& d : trace->drawsInto("baked"))
        EXPECT_NE(d.group, "kupostprocessing_simplertexture") << "copied once";
    // Returned to the base fixture's pool, where take got it, once no stage or receiver refers to
    // it.
    pool->release(seed);
}

// A callback that ends the baker: the task stops there, and the service
// and the pool are left whole.
TEST_F(ShadowBaker, ACallbackMayDisposeTheBaker)
{
    makeBaker();
    const PoolBalance before(*bakePool);
    // The baker is its own user pointer. The lambda captures nothing, so it converts to the plain
    // function the baker expects.
    baker->initialBake(&service, vec3(0.3f, 0.8f, 0.5f), [](void* user, const vec3&, CTexture2*) {
        static_cast<CShadowBaker*>(user)->dispose();
    }, baker.get());
    // The seed step calls back in this frame, so dispose runs while the task is still inside the
    // service's update.
    frame();
    // Dispose ends the baker's work but does not delete it; the fixture still owns the object, so
    // it can be asked.
    EXPECT_TRUE(baker->isDisposed());
    EXPECT_EQ(service.getPendingTaskCount(), 0);
    // One more update shows that the service's list survived losing a task in the middle of its
    // own run.
    service.update(nullptr);
    EXPECT_EQ(PoolBalance(*bakePool).differencesFrom(before), "");
}

} // namespace
