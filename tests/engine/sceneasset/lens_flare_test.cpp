// The lens-flare stage over a game scene of flare models: which shader
// instances become sun, moon or floodlight flares and what each is given,
// the occlusion tests with their buffer blocks and own shader instances,
// the sun and moon placed along the light directions, the screen positions
// tested against the depth, the tree it draws, and what leaves with a
// model, a second registration and the release.
#include "engine/luabind/paLuaBind.h"
#include "engine/scene/drawables/PRenderInstance.h"
#include "engine/scene/shaders/PShaderGroup.h"
#include "engine/scene/traversal/PSceneUtilities.h"
#include "engine/scene/types/PElementTypes.h"
#include "engine/sceneasset/model/CModel.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/frame/chain/CPizazzStage.h"
#include "engine/sceneasset/frame/paFramePassLibrary.h"
#include "engine/sceneasset/stages/CCullingStage.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using tvtest::render::GameSceneKit;
using tvtest::render::GroupDesc;
using tvtest::render::SceneKit;

// Two scenes are at work here: tests build flare instances in source, and placeModel then puts a
// copy of that database into world, where the stage finds them. Instances therefore have to be
// added before the model is placed, and results are read from the placed copy, not from what
// flareAt returned.
class LensFlare : public PostGpuTest {
protected:
    void SetUp() override
    {
        // The base goes first because library, manager and textures are its members and the lines
        // below use them.
        PostGpuTest::SetUp();
        passes.library = library;
        source = std::make_unique<SceneKit>("flareSource");
        world = std::make_unique<GameSceneKit>(manager);
        GroupDesc flare;
        flare.name = "fx_flare";
        flare.parameters = tvtest::render::shaderContract().sets.at("flare");
        flareGroup = source->group(flare);
        GroupDesc plain;
        plain.name = "fx_plain";
        plainGroup = source->group(plain);
    }
    void TearDown() override
    {
        // Stages are disposed while the scene they registered with still exists.
        for (CPizazzStage* s : stages)
            s->dispose();
        // The scene kit unloads every asset of the manager, the pass
        // library's shaders among them: the library goes first.
        delete handle;
        // Both members belong to the base class, whose own TearDown still runs below, so they must
        // not be left pointing at what was just deleted.
        handle = nullptr;
        library = nullptr;
        world.reset();
        source.reset();
        PostGpuTest::TearDown();
    }
    // The stage is handed to the stages list and disposed in TearDown, so a test must not dispose
    // it itself. Calling releaseResources earlier is allowed.
    CPizazzStage* makeStage(int32_t testSize = 8)
    {
        auto* stage = new CPizazzStage(textures, testSize, nullptr);
        stages.push_back(stage);
        return stage;
    }
    // A render instance of a material named `name` on a node at (x, y, z).
    PRenderInstance* flareAt(const char* name, float x, float y, float z, PShaderGroup* group = nullptr)
    {
        // The translation sits in elements 12 to 14, the same place the tests later read it from
        // in a world matrix.
        const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
        PVisibleRenderNode* node = source->renderNodeAt(source->root(), local);
        return source->renderInstance(node, source->material(group ? group : flareGroup, name));
    }
    PDatabase* sceneDatabase() const
    {
        return world->scene()->getSceneAsset()->getDatabaseAsset()->getDatabase();
    }
    // The placed copy's shader instance of that name.
    PShaderInstance* placed(const char* name) const
    {
        return asShaderInstance(sceneDatabase()->findObject(name));
    }
    // An empty result means a null shader, an unknown parameter or one without a value. Tests rely
    // on this to tell a parameter that was never written from one written as zeros.
    static std::vector<float> vec4Of(PShaderInstance* shader, const char* name)
    {
        const int32_t index = shader ? shader->findParameter(name, 0, nullptr) : -1;
        const PShaderParameterValue* value = index >= 0 ? shader->getParameterValue(index) : nullptr;
        if (!value)
            return {};
        return std::vector<float>(value->value.vector, value->value.vector + 4);
    }
    // Takes the first component, with -1 standing for an absent value, which none of the expected
    // numbers here equals.
    static float floatOf(PShaderInstance* shader, const char* name)
    {
        const std::vector<float> v = vec4Of(shader, name);
        return v.empty() ? -1.0f : v[0];
    }
    // The address comes back untyped, so callers cast the texture they expect to paReleasable
    // first; without that, a different base class offset could make the same object compare
    // unequal.
    static const void* textureOf(PShaderInstance* shader, const char* name)
    {
        const int32_t index = shader ? shader->findParameter(name, 0, nullptr) : -1;
        const PShaderParameterValue* value = index >= 0 ? shader->getValues().getValue(index) : nullptr;
        return value ? value->value.texture.texture : nullptr;
    }

    paFramePassLibrary passes;
    std::unique_ptr<SceneKit> source;
    std::unique_ptr<GameSceneKit> world;
    // Carries the full "flare" parameter set, while plainGroup is given none. That difference
    // alone keeps a sun-named material from becoming a flare.
    PShaderGroup* flareGroup = nullptr;
    PShaderGroup* plainGroup = nullptr;
    std::vector<CPizazzStage*> stages;
};

// The size check turns an absent parameter into a failure instead of a read past the end. ASSERT
// leaves just this helper, so the calling test carries on.
void expectFlareVec4(const std::vector<float>& got, std::vector<float> want, const std::string& what)
{
    ASSERT_EQ(got.size(), 4u) << what;
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(got[i], want[i], 1e-6f) << what << " [" << i << "]";
}

TEST_F(LensFlare, FlaresAreClassifiedByNameAndGivenTheirLook)
{
    struct Case {
        const char* name;
        PShaderGroup** group;
        int32_t kind; // -1: no flare
        std::vector<float> size; // "lenseFlare_Size"; empty: never written
        float opacity;
    };
    // The name picks the kind whatever its case, as BIGSUNDISC shows, and a dusk name counts as a
    // moon flare. The last row has a sun name but no flare parameters and must not be picked up.
    const Case cases[] = {
        {"sunGlare", &flareGroup, CPizazzStage::kSunFlare, {400, 200, 1, 1}, 4.0f},
        {"BIGSUNDISC", &flareGroup, CPizazzStage::kSunFlare, {400, 200, 1, 1}, 4.0f},
        {"duskGlow", &flareGroup, CPizazzStage::kMoonFlare, {}, 0.0f},
        {"moonHalo", &flareGroup, CPizazzStage::kMoonFlare, {}, 0.0f},
        {"floodlight3", &flareGroup, CPizazzStage::kFloodlightFlare, {65, 30, 1, 1}, 1.0f},
        {"sunWithoutParameters", &plainGroup, -1, {}, 0.0f},
    };
    for (const Case& c : cases)
        flareAt(c.name, 0, 10, -50, *c.group);
    CPizazzStage* stage = makeStage();
    // Registration comes before the model is placed, so the stage has to pick the flares up as the
    // model arrives.
    stage->registerWithScene(world->scene());
    world->placeModel("flares", source->database());
    // Six materials were placed, and the one in plainGroup does not count.
    ASSERT_EQ(stage->flareCount(), 5);
    for (const Case& c : cases) {
        PShaderInstance* shader = placed(c.name);
        ASSERT_NE(shader, nullptr) << c.name;
        // Stays -1 when the shader is not among the stage's flares, which is what the last case
        // expects.
        int32_t kind = -1;
        for (int32_t i = 0; i < stage->flareCount(); ++i)
            if (stage->flareInstance(i) == shader)
                kind = stage->flareKind(i);
        EXPECT_EQ(kind, c.kind) << c.name;
        // Moon flares take this path as well as the non-flare: they are classified but get no size
        // or atlas setup.
        if (c.size.empty()) {
            EXPECT_TRUE(vec4Of(shader, "lenseFlare_Size").empty()) << c.name;
            EXPECT_TRUE(vec4Of(shader, "lenseFlare_AtlasSetup").empty()) << c.name;
            continue;
        }
        expectFlareVec4(vec4Of(shader, "lenseFlare_Size"), c.size, c.name);
        EXPECT_FLOAT_EQ(floatOf(shader, "lenseFlare_Opacity"), c.opacity) << c.name;
    }
    expectFlareVec4(vec4Of(placed("sunGlare"), "spriteSize"), {50, 50, 1, 1}, "sun sprite");
    expectFlareVec4(vec4Of(placed("floodlight3"), "lenseFlare_OpacityScaler"), {1, 0.3f, 0.2f, 0.4f}, "flood");
}

TEST_F(LensFlare, TestsTakeBlocksOfTheBufferThroughTheirOwnShaderInstances)
{
    PRenderInstance* sun = flareAt("sunTest", 1, 2, 3);
    flareAt("moonAndSunTest", 0, 0, -20);
    flareAt("moonTest", 0, 0, -30);
    flareAt("lamp", 4, 5, 6);
    (void)sun;
    CPizazzStage* stage = makeStage(8);
    // The name is that of the shader group, not of a material, so all four instances above become
    // tests.
    stage->addOcclusionTestShaderName(paString::fromCString("fx_flare"));
    stage->registerWithScene(world->scene());
    CModel* model = world->placeModel("tests", source->database());

    CTexture2* buffer = stage->occlusionBuffer();
    ASSERT_NE(buffer, nullptr);
    // The buffer has one square block for each of 16 possible tests side by side: 16 * 8 = 128
    // wide and 8 high.
    EXPECT_EQ(buffer->getWidth(), 128);
    EXPECT_EQ(buffer->getHeight(), 8);
    ASSERT_EQ(stage->testCount(), 4);
    // Tests are in the scene's node order; each is known by its position.
    std::vector<std::vector<float>> seen;
    // Each row is x, y, z, w and the test kind. A name with both moon and sun counts as a sun
    // test, kind 0; moon alone is 1 and any other name is -1.
    std::vector<std::vector<float>> wanted = {
        {1, 2, 3, 0, 0}, {0, 0, -20, 0, 0}, {0, 0, -30, 0, 1}, {4, 5, 6, 0, -1}};
    for (int32_t i = 0; i < 4; ++i) {
        const ::vec4 p = stage->testPosition(i);
        seen.push_back({p.x, p.y, p.z, p.w, float(stage->testKind(i))});
    }
    // Both lists are sorted so that the comparison does not depend on the order in which the nodes
    // were visited.
    std::sort(seen.begin(), seen.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(seen, wanted) << "position and kind of each test";

    // Each tested instance draws with a clone that reads its own block.
    PShaderInstance* original = placed("sunTest");
    ASSERT_NE(original, nullptr);
    std::vector<PShaderInstance*> clones;
    // The lambda captures nothing and receives the vector through the untyped second argument, so
    // the pointer passed after it must be a vector of PShaderInstance pointers.
    forEachRenderInstanceOf(model->getRoot(), &PTypes::VISIBLERENDERNODE, [](PRenderInstance* instance, void* out) {
        static_cast<std::vector<PShaderInstance*>*>(out)->push_back(instance->getShaderInstance());
    }, &clones);
    ASSERT_EQ(clones.size(), 4u);
    for (PShaderInstance* clone : clones) {
        EXPECT_NE(clone, original);
        const std::vector<float> coord = vec4Of(clone, "occlusionCoord");
        ASSERT_EQ(coord.size(), 4u);
        EXPECT_FLOAT_EQ(coord[3], 3.0f) << "log2 of 8";
        EXPECT_EQ(textureOf(clone, "occlusionBuffer"), static_cast<const paReleasable*>(buffer));
    }
    // The first test's block, and the sun clone is a sun flare of its own.
    std::vector<float> coords;
    for (PShaderInstance* clone : clones)
        coords.push_back(vec4Of(clone, "occlusionCoord")[0]);
    // The first block spans 8 / 128 = 0.0625 of the width, and its centre is half of that,
    // 0.03125.
    EXPECT_NE(std::find(coords.begin(), coords.end(), 0.03125f), coords.end());
    // The lamp has neither sun nor moon in its name and still counts as a flare, so four originals
    // and four clones make 8.
    EXPECT_EQ(stage->flareCount(), 8) << "each original and each clone";
}

TEST_F(LensFlare, ASeventeenthTestIsIgnoredButNeverCulled)
{
    // One more than the 16 blocks of the buffer, each on a node of its own so that the boxes can
    // be counted per node.
    for (int i = 0; i < 17; ++i)
        flareAt(("lamp" + std::to_string(i)).c_str(), float(i), 0, -10);
    CPizazzStage* stage = makeStage(4);
    stage->addOcclusionTestShaderName(paString::fromCString("fx_flare"));
    stage->registerWithScene(world->scene());
    world->placeModel("lamps", source->database());
    EXPECT_EQ(stage->testCount(), 16);
    PNode* seventeenth = asNode(sceneDatabase()->findObject("lamp16"));
    int32_t boxed = 0;
    PTransformCache* cache = sceneDatabase()->getTransformCache();
    // Counts the slots whose bounds were replaced by a box reaching from -100000 to 100000, far
    // larger than these small models need.
    for (int32_t slot = 0; slot < cache->slotCount(); ++slot)
        boxed += cache->bounds(slot)[0] == -100000.0f && cache->bounds(slot)[6] == 100000.0f ? 1 : 0;
    // The count is 17 and not 16: the node without a test gets the huge box too, so culling cannot
    // drop it.
    EXPECT_EQ(boxed, 17);
    (void)seventeenth;
}

TEST_F(LensFlare, SunAndMoonFollowTheLightAndFlaresTheirMultipliers)
{
    flareAt("sunTest", 0, 0, -10);
    flareAt("moonTest", 0, 0, -10);
    flareAt("lamp", 7, 8, 9);
    CPizazzStage* stage = makeStage();
    stage->addOcclusionTestShaderName(paString::fromCString("fx_flare"));
    stage->registerWithScene(world->scene());
    world->placeModel("sky", source->database());
    ASSERT_EQ(stage->testCount(), 3);

    // Returns the first test of the kind. A missing kind records a failure and yields zeros, so
    // the checks after it still run.
    auto ofKind = [&](int32_t kind) {
        for (int32_t i = 0; i < stage->testCount(); ++i)
            if (stage->testKind(i) == kind)
                return stage->testPosition(i);
        ADD_FAILURE() << "no test of kind " << kind;
        return ::vec4(0, 0, 0, 0);
    };
    stage->updateFlares();
    EXPECT_FLOAT_EQ(ofKind(CPizazzStage::kSunTest).z, -10.0f) << "no light direction yet: left in place";
    // The direction is normalised and scaled to 700: (0, 3, 4) has length 5, giving (0, 420, 560).
    // The 9 in w must not affect the length.
    stage->setLightDirection(0, ::vec4(0, 3, 4, 9));
    stage->setLightDirection(1, ::vec4(0, -3, -4, 0));
    stage->setFlareMultiplier(CPizazzStage::kSunFlare, 0.6f);
    stage->setFlareMultiplier(CPizazzStage::kFloodlightFlare, 2.0f);
    // An index outside the known kinds has to be ignored, and the multipliers set above must
    // survive it.
    stage->setFlareMultiplier(7, 5.0f); // no such kind
    stage->updateFlares();
    const ::vec4 sun = ofKind(CPizazzStage::kSunTest), moon = ofKind(CPizazzStage::kMoonTest),
                 lamp = ofKind(CPizazzStage::kOtherTest);
    EXPECT_EQ(std::vector<float>({sun.x, sun.y, sun.z}), std::vector<float>({0, 420, 560}));
    EXPECT_EQ(std::vector<float>({moon.x, moon.y, moon.z}), std::vector<float>({0, -420, -560}));
    EXPECT_EQ(std::vector<float>({lamp.x, lamp.y, lamp.z}), std::vector<float>({7, 8, 9}));
    // The nodes' world matrices moved with them.
    int32_t atSun = 0;
    PTransformCache* cache = sceneDatabase()->getTransformCache();
    // Elements 13 and 14 are the y and z of the translation. Exactly one node may sit at the sun's
    // place, since the moon went the opposite way and the lamp stayed.
    for (int32_t slot = 0; slot < cache->slotCount(); ++slot)
        atSun += cache->worldMatrix(slot)[13] == 420.0f && cache->worldMatrix(slot)[14] == 560.0f ? 1 : 0;
    EXPECT_EQ(atSun, 1);

    // Originals and clones are both visited and must agree. The sun's 0.6 gives a brightness of
    // (0.6 + 1) * 0.5 = 0.8 and a size of 0.6. The moon's multiplier was never set, so it counts
    // as 0 and gives 0.5 and 0.
    for (int32_t i = 0; i < stage->flareCount(); ++i) {
        PShaderInstance* shader = stage->flareInstance(i);
        const float m = stage->flareKind(i) == CPizazzStage::kSunFlare ? 0.6f
                        : stage->flareKind(i) == CPizazzStage::kFloodlightFlare ? 2.0f
                                                                                 : 0.0f;
        EXPECT_FLOAT_EQ(floatOf(shader, "dynamicEnvironmentBrightness"), (m + 1) * 0.5f) << shader->getId();
        EXPECT_FLOAT_EQ(floatOf(shader, "dynamicEnvironmentSize"), m) << shader->getId();
        EXPECT_FLOAT_EQ(floatOf(shader, "flareThreshold"), 0.000001f) << shader->getId();
    }
}

TEST_F(LensFlare, OcclusionTestsSendScreenPositionsAndTheTreeDrawsWithTheDepth)
{
    flareAt("lamp", 0, 0, -10);
    CPizazzStage* stage = makeStage(8);
    // The two lists are separate: this one chooses what is tested for occlusion, the next what
    // goes into the tree that draw uses. The lamp has to be in both.
    stage->addOcclusionTestShaderName(paString::fromCString("fx_flare"));
    stage->addPizazzShaderName(paString::fromCString("fx_flare"));
    CCullingStage culling;
    culling.registerWithScene(world->scene());
    stage->registerWithCullingStage(&culling);
    stage->registerWithCullingStage(&culling);
    EXPECT_EQ(culling.treeCount(), 1) << "a second registration leaves the first";
    stage->registerWithScene(world->scene());
    world->placeModel("lamp", source->database());
    PCameraNode* camera = source->camera();
    source->settle();
    // World matrices are brought up to date before culling, and cull has to run before draw so
    // that the tree has its visible instances.
    sceneDatabase()->getTransformCache()->updateAll();
    culling.cull(camera, 0, nullptr);
    CTexture2* depth = library->depthTarget();
    // The name is what drawsInto looks for below.
    trace->name(stage->occlusionBuffer(), "occlusion");

    trace->restart();
    stage->runOcclusionTests(nullptr, camera, &passes, nullptr);
    stage->draw(gpu->renderInterface(), camera, nullptr);
    EXPECT_EQ(trace->draws().size(), 0u) << "no depth texture, no tests and no draw";

    // The lamp lies straight ahead of the camera at (0, 0, -10), so it lands in the middle of the
    // screen, 0.5 in x and y.
    stage->runOcclusionTests(nullptr, camera, &passes, depth);
    const ::vec4 screen = stage->testScreenData(0);
    EXPECT_FLOAT_EQ(screen.x, 0.5f);
    EXPECT_FLOAT_EQ(screen.y, 0.5f);
    EXPECT_FLOAT_EQ(screen.w, 1.0f);
    const auto tests = trace->drawsInto("occlusion");
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0].material, library->pass(kPassOcclusionTests).shader);

    trace->restart();
    stage->draw(gpu->renderInterface(), camera, depth);
    ASSERT_EQ(trace->draws().size(), 1u);
    // The trace keeps the material const; the cast is needed because the test clears its depth
    // texture further down.
    PShaderInstance* drawn = const_cast<PShaderInstance*>(trace->draws()[0].material);
    EXPECT_EQ(textureOf(drawn, "depth"), static_cast<const paReleasable*>(depth));
    // Half a texel of a 1280x720 depth target.
    expectFlareVec4(vec4Of(drawn, "tc0ScaleOffset"), {1, 1, 0.5f / 1280, 0.5f / 720}, "texel offset of the depth");
    // The scene's database outlives the pool here, as it does not in a run.
    setPassTexture(drawn, "depth", nullptr);

    // culling is a local that ends with this test, while the stage lives on until TearDown, so the
    // tree has to leave culling here.
    stage->releaseResources();
    EXPECT_EQ(culling.treeCount(), 0) << "the tree leaves before it goes";
    EXPECT_EQ(stage->occlusionBuffer(), nullptr);
    trace->restart();
    // A valid depth is passed this time, so the released stage itself must be the reason that
    // nothing is drawn.
    stage->runOcclusionTests(nullptr, camera, &passes, depth);
    stage->draw(gpu->renderInterface(), camera, depth);
    EXPECT_EQ(trace->draws().size(), 0u) << "released: nothing";
    // Done while both the local stage and the scene still exist.
    culling.deregisterFromScene(world->scene());
}

TEST_F(LensFlare, AModelThatLeavesTakesItsTestsAndFlares)
{
    flareAt("sunTest", 0, 0, -10);
    CPizazzStage* stage = makeStage();
    stage->addOcclusionTestShaderName(paString::fromCString("fx_flare"));
    stage->registerWithScene(world->scene());
    CModel* first = world->placeModel("first", source->database());
    world->placeModel("second", source->database());
    EXPECT_EQ(stage->testCount(), 2);
    // Each model brings one original and one clone, so two models make four flares, and removing
    // one takes both of its own.
    EXPECT_EQ(stage->flareCount(), 4);
    world->removeModel(first);
    EXPECT_EQ(stage->testCount(), 1);
    EXPECT_EQ(stage->flareCount(), 2);
    stage->setLightDirection(0, ::vec4(1, 0, 0, 0));
    stage->updateFlares();
    // The remaining test moves up to index 0 and still follows the light: a unit x direction times
    // 700.
    EXPECT_FLOAT_EQ(stage->testPosition(0).x, 700.0f);
}

TEST_F(LensFlare, ScriptsMakeAndFeedTheStage)
{
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures);
    lua_setglobal(L, "textures");
    // The third constructor argument may be left out or nil, and both sizes at the end must build
    // a stage that can still be disposed.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local a = native.CPizazzStage(textures, 8)
        local b = native.CPizazzStage(textures, 4, nil)
        a:addPizazzShaderName("fx_flare")
        a:addOcclusionTestShaderName("fx_flare")
        local culling = native.CCullingStage()
        a:registerWithCullingStage(culling)
        a:dispose()
        b:dispose()
        -- A size no buffer can hold leaves the stage without one.
        native.CPizazzStage(textures, 0):dispose()
        native.CPizazzStage(textures, 100000):dispose()
    )lua"),
              "");
    // Three calls that must raise a script error: no test size, a number where the optional third
    // argument goes, and nil for the culling stage.
    EXPECT_NE(tvtest::runLua(L, "native.CPizazzStage(textures)"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CPizazzStage(textures, 8, 5)"), "");
    EXPECT_NE(tvtest::runLua(L, "native.CPizazzStage(textures, 8):registerWithCullingStage(nil)"), "");
    // Drops the script's reference and collects while the texture manager still exists, before
    // TearDown takes it away.
    EXPECT_EQ(tvtest::runLua(L, "textures = nil collectgarbage()"), "");
}

} // namespace
