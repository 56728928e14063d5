// The render-stage test kit on the headless device: contract groups that the
// back end draws, frame traces that tie each device draw to its group, pass
// and render instance, clears whose bytes can be read back, and the pool's
// balance over the display's targets.
#include "engine/render/textures/paTextureManager.h"
#include "engine/scene/d3d9/PD3DRenderInterface.h"
#include "tests/engine/render/window_fixture.h"
#include "tests/support/fake_blob_source.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/pool_balance.h"
#include "tests/support/render/scene_kit.h"

#include <gtest/gtest.h>

namespace windowtest {
namespace {

namespace gfx = plat::gfx;
using tvtest::render::FrameTrace;

// Exercises the helpers for render-stage tests: the table of shader groups, the scene kit that
// builds something to draw, the frame trace, the read-back of target bytes and the pool balance.
// The fixture sets a texture manager and a display pool on top of the headless window's device. In
// the central test a pooled target is borrowed, cleared and drawn into while a trace records, and
// the record, the bytes and the pool's state are then compared with what was asked for.
class RenderTestKit : public WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        // The reset comes before the window opens, so that nothing probed on an earlier device is
        // reused with this one.
        resetDepthTextureProbe();
        open(1280, 720);
        textures = std::make_unique<paTextureManager>(&source, nullptr, nullptr, nullptr, device());
        pool = tvtest::render::displayPool(textures.get());
    }
    void TearDown() override
    {
        // Pool, manager and window go in the reverse of the order in which they were made, since
        // each uses the next.
        pool.reset();
        textures.reset();
        WindowTest::TearDown();
        resetDepthTextureProbe();
    }
    PD3DRenderInterface* backEnd() const { return renderer->getBackEnd(); }

    // The manager is given this member's address. It is declared first, so it is destroyed after
    // the manager and the pool.
    tvtest::FakeBlobSource source;
    std::unique_ptr<paTextureManager> textures;
    std::unique_ptr<CRendertargetPool> pool;
};

TEST(ShaderContract, TheTableReadsAndNamesEachGroupOnce)
{
    const tvtest::render::ShaderContract& table = tvtest::render::shaderContract();
    ASSERT_EQ(table.error, "");
    // A lower bound, so that groups can be added without touching the test. Names have to be
    // unique because find looks a group up by name alone.
    ASSERT_GE(table.groups.size(), 71u);
    for (size_t i = 0; i < table.groups.size(); ++i)
        for (size_t j = i + 1; j < table.groups.size(); ++j)
            EXPECT_NE(table.groups[i].name, table.groups[j].name);
    const tvtest::render::ContractGroup* rain = table.find("kuweathershaders_rain2");
    ASSERT_NE(rain, nullptr);
    EXPECT_TRUE(rain->translucent);
    EXPECT_NE(rain->parameter("rain2_interval"), nullptr);
    ASSERT_EQ(table.sets.count("bake"), 1u);
    EXPECT_EQ(table.sets.at("bake").size(), 11u) << "the baker's eleven parameter lists";
    const tvtest::render::ContractGroup* copy = table.find("kupostprocessing_simpletexture");
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->parameter("tc0ScaleOffset"), nullptr);
    EXPECT_EQ(copy->parameter("colourTexture")->kind, "texture");
}

TEST_F(RenderTestKit, AContractGroupDeclaresItsNamesAndDrawsIntoAPooledTarget)
{
    tvtest::render::SceneKit kit;
    PShaderGroup* group = kit.contractGroup("kupostprocessing_simpletexture");
    ASSERT_NE(group, nullptr);
    for (const char* name : {"tc0ScaleOffset", "colourTexture", "PostFX_ViewProjInv"})
        EXPECT_GE(group->getParameterList().findIndexByName(name, 0), 0) << name;
    const float offset[4] = {1, 1, 0.25f, 0.5f};
    EXPECT_TRUE(tvtest::render::SceneKit::setDefault(group, "tc0ScaleOffset", offset));
    // A name that the group does not declare is refused, not added.
    EXPECT_FALSE(tvtest::render::SceneKit::setDefault(group, "notDeclared", offset));
    const int32_t index = group->getParameterList().findIndexByName("tc0ScaleOffset", 0);
    const PShaderParameterValue* value = group->getDefaultValues().getValue(index);
    ASSERT_NE(value, nullptr);
    // Element 2 is 0.25 and its neighbours are 1 and 0.5, so a shifted copy would be noticed.
    EXPECT_EQ(value->value.vector[2], 0.25f);
    PShaderInstance* material = kit.material(group);
    PVisibleRenderNode* node = kit.renderNode(kit.root(), -5.0f);
    PRenderStreamInstance* instance = kit.renderInstance(node, material);
    PCameraNode* camera = kit.camera();
    // Called once the node, the instance and the camera exist, and before anything is drawn with
    // them.
    kit.settle();

    // Taken before the loan, as the baseline for the check at the end that the pool is whole
    // again.
    const tvtest::render::PoolBalance before(*pool);
    CTexture2* target = pool->acquire(1280, 720, CRenderInterface::kDisplayFormat, false);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(tvtest::render::PoolBalance(*pool).differencesFrom(before), "") << "a loan shows";

    FrameTrace trace(backEnd(), device());
    // The trace reports the target under this name, which the draw and clear records are checked
    // against below.
    trace.name(target, "scene");
    renderer->beginScene(false);
    // Bound before the clear, so that the clear reaches the pooled target.
    ASSERT_EQ(backEnd()->setRenderTarget(0, target, 0, 0), kPOk);
    backEnd()->setClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    backEnd()->clear(PRenderInterface::kClearColour);
    ASSERT_EQ(PRenderInterface::drawWithShaderInstance(instance, backEnd(), camera, 1, nullptr), kPOk);
    backEnd()->resetRenderTargets();
    renderer->endScene();

    const std::vector<FrameTrace::Draw> draws = trace.draws();
    ASSERT_EQ(draws.size(), 1u);
    const FrameTrace::Draw& d = draws[0];
    EXPECT_EQ(d.group, "kupostprocessing_simpletexture");
    EXPECT_EQ(d.pass, 0);
    EXPECT_EQ(d.instance, instance);
    EXPECT_EQ(d.material, material);
    EXPECT_EQ(d.colour[0].name, "scene");
    EXPECT_EQ(d.colour[0].width, 1280u);
    EXPECT_EQ(d.colour[0].height, 720u);
    EXPECT_FALSE(d.colour[1].bound());
    EXPECT_EQ(d.viewport.width, 1280u);
    // The trace keeps the state as it was at the draw. Comparing it with the device's present
    // value holds only while nothing after the draw changes ZEnable.
    EXPECT_EQ(d.state(gfx::RenderState::ZEnable), device()->getRenderState(gfx::RenderState::ZEnable));

    const std::vector<FrameTrace::Clear> clears = trace.clears();
    ASSERT_FALSE(clears.empty());
    // The last clear is the one made above; others may have been logged before it.
    EXPECT_EQ(clears.back().colourTargets[0].name, "scene");
    // Alpha and red of 1.0 become 255 each, and green and blue 0, packed as 0xFFFF0000 with alpha
    // in the top byte.
    EXPECT_EQ(clears.back().colour, 0xFFFF0000u);
    EXPECT_EQ(clears.back().drawsBefore, 0u);
    const tvtest::render::TargetBytes bytes = tvtest::render::readTarget(device(), target);
    // The first and the last pixel of the 1280 x 720 target are read, so a wrong row length or
    // size would show at the far corner.
    EXPECT_EQ(bytes.argbAt(0, 0), 0xFFFF0000u);
    EXPECT_EQ(bytes.argbAt(1279, 719), 0xFFFF0000u);

    pool->release(target);
    EXPECT_EQ(tvtest::render::PoolBalance(*pool).differencesFrom(before), "");
}

TEST_F(RenderTestKit, TheDisplayPoolHasTheDisplaysTwentyThreeDescriptions)
{
    const tvtest::render::PoolBalance balance(*pool);
    const int32_t display = CRenderInterface::kDisplayFormat;
    EXPECT_EQ(balance.freeOf(1280, 720, display), 6) << "entries 1, 6 and four of 11 share a bucket";
    EXPECT_EQ(balance.freeOf(640, 360, display), 2);
    EXPECT_EQ(balance.freeOf(40, 30, 4), 2) << "the post-processing tiles";
    // -1 marks a description the pool does not hold, which keeps it apart from a count of zero.
    EXPECT_EQ(balance.freeOf(3, 3, 1), -1);
}

TEST(FrameTraceOrders, SubsequencesKeepOrderButNotAdjacency)
{
    const std::vector<std::string> whole{"a", "b", "c", "b"};
    using V = std::vector<std::string>;
    EXPECT_TRUE(tvtest::render::isSubsequence(whole, V{"a", "c"}));
    // The c is followed by a later b, so skipping the first b still gives a match.
    EXPECT_TRUE(tvtest::render::isSubsequence(whole, V{"c", "b"}));
    EXPECT_TRUE(tvtest::render::isSubsequence(whole, V{}));
    EXPECT_FALSE(tvtest::render::isSubsequence(whole, V{"c", "a"}));
    // The whole has b only twice and each element can be matched once, so the third b finds
    // nothing.
    EXPECT_FALSE(tvtest::render::isSubsequence(whole, V{"b", "b", "b"}));
}

} // namespace
} // namespace windowtest
