// The cloth stage on the recording device: the slots its cloths take in the
// position buffers, the buffers' rotation, the draws of a frame and the
// targets and samplers each one uses, and the checks on scripts' values.
#include "engine/luabind/paLuaBind.h"
#include "engine/render/textures/CTexture2.h"
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/shaders/PShaderInstance.h"
#include "engine/sceneasset/marks/CClothStage.h"
#include "engine/sceneasset/model/CModel.h"
#include "tests/engine/sceneasset/scene_asset_fixture.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/headless_back_end.h"
#include "tests/support/render/scene_kit.h"
#include "tests/support/lua_run.h"
#include "tests/support/render/game_scene_kit.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using tvtest::render::FrameTrace;

// Takes the corners in the order left, top, right, bottom, so the second slot {0.5, 0, 1, 1} ends
// at x = 1 and is not one wide. The list must hold four numbers, since it is indexed without a
// check. A mismatch is reported with the label and the test goes on.
void expectRectangle(const vec4& got, std::vector<float> expected, const char* what)
{
    EXPECT_FLOAT_EQ(got.x, expected[0]) << what;
    EXPECT_FLOAT_EQ(got.y, expected[1]) << what;
    EXPECT_FLOAT_EQ(got.z, expected[2]) << what;
    EXPECT_FLOAT_EQ(got.w, expected[3]) << what;
}

// The recording device with a texture manager over it, a game scene for
// the cloths' models and a camera of its own.
class ClothStage : public SceneAssetTest {
protected:
    void SetUp() override
    {
        SceneAssetTest::SetUp();
        gpu = std::make_unique<tvtest::render::HeadlessBackEnd>();
        // Built over the device, so the back end has to exist before it and outlive it; TearDown
        // deletes the manager before it resets the back end.
        textures = new paTextureManager(&blobs, nullptr, nullptr, nullptr, gpu->device());
        world = std::make_unique<tvtest::render::GameSceneKit>(manager, "clothWorld");
        source = std::make_unique<tvtest::render::SceneKit>("clothSource");
        // Gives the source database one shader group for each name that makeStage passes to the
        // stage. The two lists have to agree, because the names are what link a placed model's
        // shaders to the stage's three roles.
        for (const char* name : {"flag_sim", "flag_constrain", "flag_cloth"}) {
            tvtest::render::GroupDesc desc;
            desc.name = name;
            desc.parameters = tvtest::render::shaderContract().sets.at("cloth");
            PShaderGroup* group = source->group(desc);
            source->renderInstance(source->renderNode(source->root(), -3.0f), source->material(group));
        }
        view = std::make_unique<tvtest::render::SceneKit>("clothView");
        camera = view->camera("clothCamera");
        view->settle();
        // TearDown ends the scene begun here. A fatal failure in SetUp makes gtest skip the test
        // body but still run TearDown.
        ASSERT_TRUE(gpu->beginScene());
        trace = std::make_unique<FrameTrace>(gpu->renderInterface(), gpu->device());
    }
    void TearDown() override
    {
        // The script test makes no stage through makeStage, so this can be null. Disposing comes
        // first, while the scene the stage is registered with and the texture manager it was given
        // still exist.
        if (stage)
            stage->dispose();
        // The trace was made on the render interface and the device, so it goes while both are
        // still there.
        trace.reset();
        if (gpu)
            gpu->endScene();
        world.reset();
        source.reset();
        view.reset();
        delete textures;
        gpu.reset();
        SceneAssetTest::TearDown();
    }
    // Call this before placing models. Cloths come to the stage through the scene it registers
    // with, and the tests never add one by hand, so the shader names are set before the
    // registration.
    void makeStage(int32_t resolution)
    {
        stage = new CClothStage(textures, resolution, nullptr);
        stage->addSimulationShaderName("flag_sim");
        stage->addConstrainShaderName("flag_constrain");
        stage->addClothShaderName("flag_cloth");
        stage->registerWithScene(world->scene());
    }
    CModel* placeCloth(const char* name) { return world->placeModel(name, source->database()); }
    // The draws of a frame as "group>target" with the buffers named.
    std::vector<std::string> frameDraws() const
    {
        std::vector<std::string> out;
        // Only the first colour target goes into the text, as in "flag_sim>B2". The name is the
        // one given to the trace, so nameBuffers has to run first for the result to be readable.
        for (const FrameTrace::Draw& d : trace->draws())
            out.push_back(d.group + ">" + d.colour[0].name);
        return out;
    }
    // The texture a binding's sampler parameter holds.
    static const paReleasable* sampler(const CClothStage::Binding& b, int32_t parameter)
    {
        // A negative index stands for a parameter the shader does not have. That case and a value
        // that is not found both come back as null.
        const PShaderParameterValue* v = b.index[parameter] >= 0 ? b.shader->getValues().getValue(b.index[parameter])
                                                                  : nullptr;
        return v ? v->value.texture.texture : nullptr;
    }
    // The names stick to the textures, not to their roles. They are given before the first
    // simulate, so B0 stays the buffer that was current at the start wherever the rotation moves
    // it.
    void nameBuffers()
    {
        trace->name(stage->currentBuffer(), "B0");
        trace->name(stage->oldBuffer(), "B1");
        trace->name(stage->olderBuffer(), "B2");
    }

    std::unique_ptr<tvtest::render::HeadlessBackEnd> gpu;
    std::unique_ptr<FrameTrace> trace;
    tvtest::FakeBlobSource blobs;
    paTextureManager* textures = nullptr;
    std::unique_ptr<tvtest::render::GameSceneKit> world;
    std::unique_ptr<tvtest::render::SceneKit> source, view;
    CClothStage* stage = nullptr;
    PCameraNode* camera = nullptr;
};

TEST_F(ClothStage, SlotsAndRectanglesAtResolution16)
{
    makeStage(16);
    ASSERT_NE(stage->currentBuffer(), nullptr);
    // Two square slots side by side: 2 * 16 wide and 16 high.
    EXPECT_EQ(stage->currentBuffer()->getWidth(), 32);
    EXPECT_EQ(stage->currentBuffer()->getHeight(), 16);
    EXPECT_EQ(stage->currentBuffer()->getFormat(), kTexFloat32);
    CModel* first = placeCloth("flagA");
    placeCloth("flagB");
    ASSERT_EQ(stage->clothCount(), 2);
    expectRectangle(stage->cloth(0).slotRectangle, {0, 0, 0.5f, 1}, "first slot");
    expectRectangle(stage->cloth(1).slotRectangle, {0.5f, 0, 1, 1}, "second slot");
    // The slot drawn in by half a texel on each side. A texel is 1/32 wide and 1/16 high, so the
    // left edge is 1/64 = 0.015625, the right 0.5 - 1/64 = 0.484375 and the bottom 1 - 1/32 =
    // 0.96875.
    expectRectangle(stage->cloth(0).visibleReadRectangle, {0.015625f, 0.03125f, 0.484375f, 0.96875f}, "visible read");
    // Starts at the same half texel but runs to the slot's far edges, 0.5 and 1, with no inset
    // there.
    expectRectangle(stage->cloth(0).readRectangle, {0.015625f, 0.03125f, 0.5f, 1}, "read");
    // The simulation and constraint nodes are the stage's to draw.
    EXPECT_TRUE(stage->cloth(0).simulation.node()->isHidden());
    EXPECT_TRUE(stage->cloth(0).constraint.node()->isHidden());
    EXPECT_FALSE(stage->cloth(0).cloth.node()->isHidden());

    // A third cloth has no slot; one added after a removal takes the freed one.
    placeCloth("flagC");
    EXPECT_EQ(stage->clothCount(), 2);
    world->removeModel(first);
    // One and not two: flagC, turned away while the slots were full, is not taken in when one
    // comes free.
    ASSERT_EQ(stage->clothCount(), 1);
    expectRectangle(stage->cloth(0).slotRectangle, {0.5f, 0, 1, 1}, "the second keeps its slot");
    placeCloth("flagD");
    ASSERT_EQ(stage->clothCount(), 2);
    // A cloth's index and its slot are separate. flagD is second in the list yet lies in the left
    // half, where flagA was.
    expectRectangle(stage->cloth(1).slotRectangle, {0, 0, 0.5f, 1}, "the freed slot");
}

TEST_F(ClothStage, ThreeFrames)
{
    makeStage(16);
    placeCloth("flagA");
    placeCloth("flagB");
    nameBuffers();
    // current, old, older after each frame's rotation.
    const std::vector<std::vector<std::string>> rotations{{"B2", "B0", "B1"}, {"B1", "B2", "B0"}, {"B0", "B1", "B2"}};
    // Filled before any rotation, with the same names the trace uses, so roles and draw targets
    // can be compared as text.
    std::map<const CTexture2*, std::string> names{
        {stage->currentBuffer(), "B0"}, {stage->oldBuffer(), "B1"}, {stage->olderBuffer(), "B2"}};
    for (size_t frame = 0; frame < rotations.size(); ++frame) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        // Drops what earlier frames recorded, so the draws and clears below belong to this frame
        // alone.
        trace->restart();
        stage->simulate(gpu->renderInterface(), camera);
        const std::string current = rotations[frame][0], older = rotations[frame][2];
        EXPECT_EQ(names[stage->currentBuffer()], current);
        EXPECT_EQ(names[stage->oldBuffer()], rotations[frame][1]);
        EXPECT_EQ(names[stage->olderBuffer()], older);
        // The rotation comes before the draws, so both cloths simulate into the new current
        // buffer. They read old and older, so both must be done before the constraint passes begin
        // to overwrite older.
        std::vector<std::string> expected{"flag_sim>" + current, "flag_sim>" + current};
        // Half the resolution gives the rounds, 16 / 2 = 8. Each round writes both cloths to older
        // and then both back to current, so the result ends in current. With the simulation that
        // is 2 + 8 * 4 = 34 draws.
        for (int round = 0; round < 8; ++round) {
            for (int i = 0; i < 2; ++i)
                expected.push_back("flag_constrain>" + older);
            for (int i = 0; i < 2; ++i)
                expected.push_back("flag_constrain>" + current);
        }
        EXPECT_EQ(frameDraws(), expected);
        // The samplers follow the rotation: the constraint's last pass read
        // the older buffer, the simulation read old and older, the cloth
        // reads current.
        for (int32_t i = 0; i < stage->clothCount(); ++i) {
            const CClothStage::Cloth& c = stage->cloth(i);
            using B = CClothStage::Binding;
            EXPECT_EQ(sampler(c.constraint, B::kOldPositionSampler), stage->olderBuffer());
            EXPECT_EQ(sampler(c.simulation, B::kOldPositionSampler), stage->oldBuffer());
            EXPECT_EQ(sampler(c.simulation, B::kOlderPositionSampler), stage->olderBuffer());
            EXPECT_EQ(sampler(c.cloth, B::kPositionSampler), stage->currentBuffer());
        }
        // The first frame clears all three buffers, the later ones none.
        EXPECT_EQ(trace->clears().size(), frame == 0 ? 3u : 0u);
        // Every cloth's record follows the rotation.
        for (int32_t i = 0; i < stage->clothCount(); ++i) {
            // The record runs from oldest to newest, the reverse of the rotation table above:
            // index 0 is older and index 2 is current.
            EXPECT_EQ(stage->cloth(i).buffers[2], stage->currentBuffer());
            EXPECT_EQ(stage->cloth(i).buffers[0], stage->olderBuffer());
        }
    }
}

TEST_F(ClothStage, TheFirstClearIsGreenAndOddResolutionsRoundDown)
{
    makeStage(15);
    placeCloth("flagA");
    stage->simulate(gpu->renderInterface(), camera);
    const std::vector<FrameTrace::Clear> clears = trace->clears();
    // Fatal on a wrong count, since the loop below would pass without checking anything if no
    // clear was recorded.
    ASSERT_EQ(clears.size(), 3u);
    // (0, 1000, 0, 0) meets the device's clamped 8-bit clear colour.
    for (const FrameTrace::Clear& c : clears)
        EXPECT_EQ(c.colour, 0x0000FF00u);
    // One cloth gets two constraint draws a round, and 15 / 2 rounds down to 7, so 14 are
    // expected.
    int32_t constraints = 0;
    for (const FrameTrace::Draw& d : trace->draws())
        constraints += d.group == "flag_constrain" ? 1 : 0;
    EXPECT_EQ(constraints, 14) << "7 rounds of two";
}

TEST_F(ClothStage, ScriptsGetErrorsForResolutionsOutOfRange)
{
    // No makeStage here: the stages belong to the scripts, and the fixture's pointer stays null
    // for TearDown.
    lua_State* L = sceneLuaState();
    luaPushObjectPointer(L, &g_CTextureManagerClassInfo, textures);
    lua_setglobal(L, "textures");
    // runLua returns the error text, or an empty string when the chunk succeeds, so finding the
    // phrase proves that the constructor raised the range error.
    EXPECT_NE(tvtest::runLua(L, "native.CClothStage(textures, 0)").find("outside 1 to"), std::string::npos);
    EXPECT_NE(tvtest::runLua(L, "native.CClothStage(textures, 100000)").find("outside 1 to"), std::string::npos);
    // This stage is never registered with a scene, so update and setWind have to work without any
    // cloths. The collection runs while the texture manager is still alive, and it must raise no
    // error for a stage that is already disposed.
    EXPECT_EQ(tvtest::runLua(L, R"lua(
        local cloth = native.CClothStage(textures, 8, nil)
        cloth:addSimulationShaderName('sim')
        cloth:update(0.016)
        cloth:setWind(native.vec2(1, 0), 3)
        cloth:dispose()
        cloth = nil
        textures = nil
        collectgarbage()
    )lua"),
              "");
}

} // namespace
