// The field's light maps: how a caster's box grows to take in its shadow,
// and on the recording device the combined light map of a frame for each
// detail level and the hot-spot view: its white clear, the casters, the
// tiled blur and the field clones drawn into it, and its binding.
#include "engine/core/math/paMatrix.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/views/PCameraNode.h"
#include "engine/scene/views/PVisibleRenderNode.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/shadows/CShadowStage.h"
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

void translation(float m[16], float x, float y, float z)
{
    setIdentityMatrix(m);
    m[12] = x, m[13] = y, m[14] = z;
}

TEST(ShadowCasterBounds, Table)
{
    float rotated[16]; // 90 degrees about y: x goes to -z, z to x
    const float r[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 0, 0, 1};
    std::memcpy(rotated, r, sizeof(r));
    float atTen[16];
    translation(atTen, 10.0f, 0.0f, 0.0f);
    float identity[16];
    setIdentityMatrix(identity);
    struct Row {
        const char* what;
        const float* world;
        vec3 lo, hi;
        std::vector<vec3> sources;
        vec3 extent;
    };
    const vec3 half(0.5f, 0.5f, 0.5f);
    const Row rows[] = {
        {"no source: the world box about the origin", identity, -half, half, {}, half},
        {"a source straight above: the margin only", atTen, -half, half, {{10.0f, 10.0f, 0.0f}}, {0.7f, 0.7f, 0.7f}},
        // dir (0.707, 0.707, 0): k = 0.5 / 0.707, ox = 0.5, so min x = 9.5 - 0.2 - 0.5.
        {"a source up and along +x: the shadow falls toward -x", atTen, -half, half, {{15.0f, 5.0f, 0.0f}},
         {1.2f, 0.7f, 0.7f}},
        // The same from -x, then both: the box takes in either footprint.
        {"a source along -x", atTen, -half, half, {{5.0f, 5.0f, 0.0f}}, {1.2f, 0.7f, 0.7f}},
        {"a source along +z", atTen, -half, half, {{10.0f, 5.0f, 5.0f}}, {0.7f, 0.7f, 1.2f}},
        {"two sources", atTen, -half, half, {{15.0f, 5.0f, 0.0f}, {10.0f, 5.0f, -5.0f}}, {1.2f, 0.7f, 1.2f}},
        // dir.y = 0: k = 100000, ox = 100000; min x = 9.3 - 100000 about T.x = 10.
        {"a source level with the centre", atTen, -half, half, {{20.0f, 0.0f, 0.0f}}, {100000.7f, 0.7f, 0.7f}},
        // The rotation carries the world extents back to the local axes.
        {"rotated, no source", rotated, {-1.0f, -0.5f, -0.25f}, {1.0f, 0.5f, 0.25f}, {}, {1.0f, 0.5f, 0.25f}},
        {"rotated, a source above", rotated, {-1.0f, -0.5f, -0.25f}, {1.0f, 0.5f, 0.25f}, {{3.0f, 10.0f, 0.0f}},
         {1.2f, 0.7f, 0.45f}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vec3 lo, hi;
        growCasterBox(row.world, row.lo, row.hi, row.sources.data(), int32_t(row.sources.size()), &lo, &hi);
        const float tolerance = row.extent.x > 1000.0f ? 0.02f : 1e-4f;
        EXPECT_NEAR(hi.x, row.extent.x, tolerance);
        EXPECT_NEAR(hi.y, row.extent.y, 1e-4f);
        EXPECT_NEAR(hi.z, row.extent.z, 1e-4f);
        EXPECT_TRUE(lo == -hi) << "symmetric about the owner's origin";
    }
}

// ---- the stage on the recording device ----------------------------------------------

class ShadowStageTest : public PostGpuTest {
protected:
    void SetUp() override
    {
        PostGpuTest::SetUp();
        // The field shadow pass's database as start-up leaves it.
        auto* shaders = new CDatabase(CDatabase::kLoadBind);
        shaders->adoptDatabase(PDatabase::create("shaders/es_fieldshadowpass.shader.pc.zada", nullptr));
        manager->addReadyAsset("shaders/es_fieldshadowpass.shader.pc.zada#Database", shaders);
        fieldPass = std::make_unique<SceneKit>(SceneKit::Adopt{shaders->getHandle()});
        fieldPass->contractGroup("es_fieldshadowpass");
        ASSERT_TRUE(bindFieldShadowShader(manager));

        scene = std::make_unique<SceneKit>("shadowScene");
        GroupDesc field;
        field.name = "field_grass";
        field.parameters = {{"clm_map", "texture"}, {"shadow_map", "texture"}, {"shadowmapMinimum", "float4"},
                            {"FieldSize", "float4"}};
        PShaderGroup* fieldGroup = scene->group(field);
        camera = scene->camera("view");
        // The field: a light-map receiver cloned ("_low") and one that is not.
        fieldScene = scene->node(scene->root(), nullptr, "field");
        scene->renderInstance(scene->renderNode(fieldScene, -4.0f), scene->material(fieldGroup, "grass_LOW"));
        scene->renderInstance(scene->renderNode(fieldScene, -4.0f), scene->material(fieldGroup, "grass_near"));
        // One caster 5 units in front of the camera, in a model of its own.
        players = std::make_unique<SceneKit>("players");
        players->renderInstance(players->renderNode(players->root(), -5.0f), players->material(players->group(casterDesc())));
        world = std::make_unique<tvtest::render::GameSceneKit>(manager);
        stagePool = makeStagePool();
        culling.registerWithScene(world->scene());
    }
    void TearDown() override
    {
        if (stage) {
            stage->releaseFrameTarget();
            stage->dispose();
        }
        dropTextureReferences();
        culling.deregisterFromScene(world->scene());
        delete handle;
        handle = nullptr;
        world.reset();
        scene.reset();
        players.reset();
        fieldPass.reset();
        stagePool.reset();
        PostGpuTest::TearDown();
    }
    // The display's targets and the baked light map's.
    std::unique_ptr<CRendertargetPool> makeStagePool()
    {
        auto made = std::make_unique<CRendertargetPool>(textures, nullptr, 1280, 720);
        made->addTargets(paRenderTargetEntry{2048, 2048, 1, kTexA8R8G8B8, 1});
        made->addTargets(paRenderTargetEntry{1280, 720, 0, kTexA8R8G8B8, 2});
        made->createTargets();
        return made;
    }
    void makeStage(int32_t detail)
    {
        stage = new CShadowStage(stagePool.get(), manager, 1280, 720, 2, false, detail);
        stage->registerWithCullingStage(&culling);
        stage->registerWithScene(world->scene());
        const std::string n = std::to_string(m_serial++);
        m_placed = {world->placeModel(("field_pitch" + n).c_str(), scene->database()),
                    world->placeModel(("player_" + n).c_str(), players->database())};
        scene->settle();
        world->scene()->getSceneAsset()->getDatabaseAsset()->getDatabase()->getTransformCache()->updateAll();
        stage->updateCasterBounds();
        culling.cull(camera, stage->getShadowStageMask(), nullptr);
    }
    static GroupDesc casterDesc()
    {
        GroupDesc d;
        d.name = "player_shadow";
        d.parameters = {{"ShadowSourcePosition0", "float4"}, {"FieldSize", "float4"}};
        return d;
    }
    static const void* textureOf(const PShaderInstance* m, const char* name)
    {
        const int32_t index = m->findParameter(name, 0, nullptr);
        const PShaderParameterValue* value = index >= 0 ? m->getValues().getValue(index) : nullptr;
        return value ? value->value.texture.texture : nullptr;
    }

    const std::vector<CModel*>& placed() const { return m_placed; }
    CModel* place(const char* name, PDatabase* source)
    {
        m_placed.push_back(world->placeModel(name, source));
        return m_placed.back();
    }
    // The maps the models' instances were given go before the pool, which
    // the scene library outlives.
    void dropTextureReferences()
    {
        if (PShaderInstance* pass = fieldPass ? asShaderInstance(fieldPass->database()->findObject(
                                                    "fieldShadowShaderInstance_"))
                                              : nullptr)
            pass->getValues().clearValue(pass->findParameter("clm_map", 0, nullptr));
        for (CModel* m : m_placed)
            if (m && m->getRoot())
                forEachRenderInstance(m->getRoot(), [](PRenderInstance* i, void*) {
                    PShaderInstance* shader = i->getShaderInstance();
                    for (const char* name : {"clm_map", "shadow_map"})
                        if (const int32_t index = shader ? shader->findParameter(name, 0, nullptr) : -1; index >= 0)
                            shader->getValues().clearValue(index);
                }, nullptr);
    }

    std::unique_ptr<SceneKit> fieldPass;
    std::unique_ptr<SceneKit> scene;
    std::unique_ptr<SceneKit> players;
    std::unique_ptr<tvtest::render::GameSceneKit> world;
    std::unique_ptr<CRendertargetPool> stagePool;
    CCullingStage culling;
    PNode* fieldScene = nullptr;
    PCameraNode* camera = nullptr;
    CShadowStage* stage = nullptr;

private:
    std::vector<CModel*> m_placed;
    int32_t m_serial = 0;
};

TEST_F(ShadowStageTest, CombinedMapBytes)
{
    struct Row {
        int32_t detail;
        bool hotSpot;
        bool casters, blur, clones;
    };
    const Row rows[] = {
        {0, false, false, false, true}, {1, false, true, false, true}, {2, false, true, true, true},
        {0, true, false, false, false}, {1, true, false, false, false}, {2, true, false, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("detail " + std::to_string(row.detail) + (row.hotSpot ? " hot spot" : ""));
        makeStage(row.detail);
        ASSERT_EQ(stage->cloneCount(), 1) << "the \"_LOW\" receiver only";
        ASSERT_EQ(stage->lightmapReceivers().size(), 2u);
        ASSERT_EQ(stage->casters().size(), 1u);
        trace->restart();
        CTexture2* map = stage->render(gpu->renderInterface(), camera, 1, library, vec3(1.0f, 0.5f, 0.25f),
                                       row.hotSpot);
        ASSERT_NE(map, nullptr);
        trace->name(map, "combined");

        const std::vector<FrameTrace::Clear> clears = trace->clears();
        ASSERT_FALSE(clears.empty());
        EXPECT_EQ(clears[0].colour, 0xFFFFFFFFu);
        EXPECT_EQ(clears[0].colourTargets[0].name, "combined");
        int32_t casters = 0, blurX = 0, blurY = 0, classify = 0, clones = 0;
        for (const FrameTrace::Draw& d : trace->draws()) {
            casters += d.group == "player_shadow" ? 1 : 0;
            blurX += d.group == "kupostprocessing_gaussianblurxtiled" ? 1 : 0;
            blurY += d.group == "kupostprocessing_gaussianblurytiled" ? 1 : 0;
            classify += d.group.find("classify") != std::string::npos ? 1 : 0;
            if (d.group == "es_fieldshadowpass") {
                ++clones;
                EXPECT_EQ(d.colour[0].name, "combined");
            }
        }
        EXPECT_EQ(casters > 0, row.casters);
        EXPECT_EQ(blurX > 0 && blurY > 0 && classify > 0, row.blur);
        EXPECT_EQ(clones, row.clones ? 1 : 0);
        if (row.blur) // the camera's z axis is horizontal
            EXPECT_EQ(vec4(kPassGaussianBlurYTiled, "tcGaussianOffset"),
                      (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));

        const tvtest::render::TargetBytes bytes = tvtest::render::readTarget(gpu->device(), map);
        ASSERT_FALSE(bytes.bytes.empty());
        size_t notWhite = 0;
        for (uint8_t b : bytes.bytes)
            notWhite += b != 0xFF ? 1 : 0;
        EXPECT_EQ(notWhite, 0u);
        for (const CShadowStage::Binding& b : stage->lightmapReceivers())
            EXPECT_EQ(textureOf(b.instance, "clm_map"), static_cast<const void*>(static_cast<paReleasable*>(map)));
        const float* tod = stage->fieldShadowShader()->getParameterValue(
                                stage->fieldShadowShader()->findParameter("g_TodFactors", 0, nullptr))
                               ->value.vector;
        EXPECT_EQ(std::vector<float>(tod, tod + 4), (std::vector<float>{1.0f, 0.5f, 0.25f, 0.0f}));

        stage->releaseFrameTarget();
        stage->dispose();
        stage = nullptr;
        dropTextureReferences();
        for (CModel* m : placed())
            world->removeModel(m);
    }
}

// The model's name picks the steps: the field path (light-map and shadow-map
// receivers, clones) wins over "player"; a name with "_low" and "_caster"
// is cloned once.
TEST_F(ShadowStageTest, ModelNamesChooseTheSteps)
{
    stage = new CShadowStage(stagePool.get(), manager, 1280, 720, 2, false, 1);
    stage->registerWithScene(world->scene());
    SceneKit mixed("mixed");
    GroupDesc field;
    field.name = "field_mixed";
    field.parameters = {{"clm_map", "texture"}, {"shadow_map", "texture"}, {"shadowmapMinimum", "float4"}};
    mixed.renderInstance(mixed.renderNode(mixed.root(), -4.0f),
                         mixed.material(mixed.group(field), "grass_Low_Caster"));
    place("field_player", mixed.database());
    EXPECT_EQ(stage->lightmapReceivers().size(), 1u);
    EXPECT_EQ(stage->shadowMapReceivers().size(), 1u);
    EXPECT_EQ(stage->cloneCount(), 1) << "cloned once";
    place("player_only", mixed.database());
    EXPECT_EQ(stage->lightmapReceivers().size(), 1u) << "no field path for a player";
    EXPECT_EQ(stage->shadowMapReceivers().size(), 2u);
    place("crowd", mixed.database());
    EXPECT_EQ(stage->shadowMapReceivers().size(), 2u);
    EXPECT_EQ(stage->cloneCount(), 1);
    EXPECT_EQ(stage->clone(0)->getShaderInstance(), stage->fieldShadowShader());
}

// A caster that is not skinned starts each frame from the box it was
// registered with, so its shadow-grown box does not keep growing.
TEST_F(ShadowStageTest, CasterBoxesRestartFromTheSavedBoxEachFrame)
{
    makeStage(1);
    ASSERT_EQ(stage->casters().size(), 1u);
    const CShadowStage::Caster& c = stage->casters()[0];
    EXPECT_EQ(c.skinningParam, -1);
    PVisibleRenderNode* owner = c.node->getOwningNode();
    const float* box = owner->getTransformCache()->bounds(owner->getTransformSlot());
    const std::vector<float> first(box, box + 8);
    EXPECT_GT(first[4], c.savedMax.x) << "grown toward the shadow";
    EXPECT_EQ(first[0], -first[4]);
    stage->updateCasterBounds();
    stage->updateCasterBounds();
    EXPECT_EQ(std::vector<float>(box, box + 8), first);
}

} // namespace

namespace {

// Actor shadow models: one slot per actor model placement, up to the
// capacity the stage was made with; the stage holds one reference on each
// shadow model and gives it back when the actor is detached.
TEST_F(ShadowStageTest, ActorShadowModelsTakeSlotsUpToTheCapacity)
{
    stage = new CShadowStage(stagePool.get(), manager, 1280, 720, 2, false, 1);
    CModel* actor = place("player_actor", players->database());
    CModel* other = place("player_other", players->database());
    EXPECT_EQ(stage->shadowMeshFilename(), "Players/A00_Common/playerbody_shadow.gz");

    CModel* first = stage->loadActorShadowModel(actor);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(manager->findAssetOf<CModel>("Players/A00_Common/playerbody_shadow.gz#Model"), first);
    CModel* second = stage->loadActorShadowModel(actor);
    ASSERT_NE(second, nullptr) << "the same actor takes a second slot";
    EXPECT_NE(second, first);
    EXPECT_EQ(stage->loadActorShadowModel(other), nullptr) << "every slot taken";

    stage->setShadowsCasterModelShadowsVisible(actor, false);
    EXPECT_FALSE(first->isVisible());
    EXPECT_TRUE(second->isVisible()) << "the actor's first slot only";
    stage->setShadowsCasterModelShadowsVisible(other, false); // no slot: ignored
    stage->detachShadowCasterModel(other);

    first->addReference();
    const int32_t held = first->getRefCount();
    stage->detachShadowCasterModel(actor);
    EXPECT_EQ(first->getRefCount(), held - 1) << "the stage's reference given back";
    first->release();
    CModel* again = stage->loadActorShadowModel(other);
    EXPECT_NE(again, nullptr) << "the emptied slot is free again";

    // An empty mesh name takes the slot with no model.
    stage->detachShadowCasterModel(other);
    stage->setShadowMeshFilename("");
    EXPECT_EQ(stage->loadActorShadowModel(other), nullptr);
    stage->setShadowMeshFilename("Players/A00_Common/playerbody_shadow.gz");
    EXPECT_EQ(stage->loadActorShadowModel(other), nullptr) << "the empty-named one holds the last slot";
    stage->detachShadowCasterModel(other);
    EXPECT_NE(stage->loadActorShadowModel(other), nullptr);
}

// The casters of a shadow model that has loaded leave with it; a slot
// whose actor ended is taken back.
TEST_F(ShadowStageTest, DetachingRemovesTheShadowModelsCasters)
{
    stage = new CShadowStage(stagePool.get(), manager, 1280, 720, 1, false, 1);
    stage->registerWithScene(world->scene());
    CModel* actor = place("player_actor", players->database());
    const size_t casters = stage->casters().size();
    CModel* shadow = stage->loadActorShadowModel(actor);
    ASSERT_NE(shadow, nullptr);
    // Its tree placed by hand (the mesh file is not there) and its casters
    // joined, as when it enters the scene.
    paSceneAsset* asset = world->scene()->getSceneAsset();
    ASSERT_TRUE(shadow->instance(players->database(), asset->getDatabaseAsset()->getDatabase(),
                                 asset->getChildContainer()));
    stage->fixupExistingShadowCasterInstances(shadow);
    ASSERT_EQ(stage->casters().size(), casters + 1);
    stage->detachShadowCasterModel(actor);
    EXPECT_EQ(stage->casters().size(), casters);
}

} // namespace

namespace {

// A field file with more light-map clones than the stage holds: the first
// fifteen are cloned, the rest stay receivers without a clone, and the
// program goes on (the file decides, so it is no fatal stop).
TEST_F(ShadowStageTest, ClonesPastTheCapacityAreLeftOut)
{
    stage = new CShadowStage(stagePool.get(), manager, 1280, 720, 0, false, 1);
    stage->registerWithScene(world->scene());
    SceneKit many("many");
    GroupDesc field;
    field.name = "field_many";
    field.parameters = {{"clm_map", "texture"}};
    PShaderGroup* group = many.group(field);
    constexpr int32_t kNodes = CShadowStage::kCloneCapacity + 2;
    for (int32_t i = 0; i < kNodes; ++i)
        many.renderInstance(many.renderNode(many.root(), -4.0f),
                            many.material(group, ("grass_low" + std::to_string(i)).c_str()));
    place("field_many", many.database());
    EXPECT_EQ(stage->cloneCount(), CShadowStage::kCloneCapacity);
    EXPECT_EQ(stage->lightmapReceivers().size(), size_t(kNodes));
}

} // namespace
