// The frame renderer drawing with the real post-processing library on the
// headless device: the library's passes in the documented order, the scene
// colour target cleared to the clear colour in memory, and the pool balanced
// after every frame but for the adapted luminance.
#include "engine/render/device/CRenderInterface.h"
#include "engine/sceneasset/marks/CAmbientOcclusionStage.h"
#include "engine/sceneasset/post/CPostProcessing.h"
#include "engine/sceneasset/post/paPostPass.h"
#include "engine/sceneasset/post/paPostProcessing.h"
#include "tests/engine/sceneasset/frame_renderer_fixture.h"
#include "tests/engine/sceneasset/post_fixture.h"
#include "tests/support/render/frame_trace.h"
#include "tests/support/render/pool_balance.h"

namespace {

using namespace frametest;

class FramePassOrderLibrary : public FrameRendererTest {
protected:
    FramePassOrderLibrary()
    {
        windowWidth = 1280;
        windowHeight = 720;
    }
    // What the library's passes take at 1280 x 720, and the renderer's own.
    void addTargets(CRendertargetPool& into) override
    {
        const paRenderTargetEntry entries[] = {
            {1280, 720, 0, kTexDepth24, 2},  {640, 360, 0, kTexDepth24, 2},  {1280, 720, 0, kTexA8R8G8B8, 3},
            {640, 360, 0, kTexA8R8G8B8, 2},  {320, 180, 0, kTexA8R8G8B8, 2}, {160, 90, 0, kTexA8R8G8B8, 2},
            {80, 45, 0, kTexA8R8G8B8, 2},    {40, 30, 0, kTexA8R8G8B8, 2},   {40, 30, 0, kTexFloat32, 2},
            {64, 32, 1, kTexFloat16, 2},     {64, 32, 0, kTexA8R8G8B8, 2},   {1280, 720, 0, kTexFloat16, 2},
        };
        for (const paRenderTargetEntry& e : entries)
            into.addTargets(e);
    }
    void SetUp() override
    {
        FrameRendererTest::SetUp();
        writeFile("shaders/kupostprocessing.shader.pc.zada", posttest::shaderDatabaseXml());
        handle = new CPostProcessing(renderInterface->getBackEnd(), manager, &notifier, nullptr, pool.get(), 1280,
                                     720);
        ASSERT_NE(handle->library(), nullptr);
        manager->waitForAsset(handle->library()->shaderDatabase(), nullptr, nullptr);
        ASSERT_TRUE(handle->library()->isReady());
        handle->library()->initializeTargets();
        renderer->setPostProcessing(handle);
    }
    void TearDown() override
    {
        renderer->dispose();
        if (handle) {
            handle->dispose();
            delete handle;
        }
        FrameRendererTest::TearDown();
    }

    CPostProcessing* handle = nullptr;
};

// The fixture's shader groups have no programs, so the passes reach the
// library's bookkeeping and the pool but draw nothing on the device: what
// the device shows is the clear of the scene colour.
TEST_F(FramePassOrderLibrary, TheSceneIsClearedAndEveryTargetGivenBack)
{
    Doubles d(&log);
    link<IToneMapStageFrame>(renderer->toneMapStage, &d.toneMap);
    const int32_t lentBefore = pool->getLentCount();
    frame(); // keeps its luminance target
    EXPECT_EQ(pool->getLentCount(), lentBefore + 1);
    ASSERT_NE(renderer->previousLuminance(), nullptr);
    const tvtest::render::PoolBalance before(*pool);
    for (int32_t list = 0; list < 2; ++list) {
        SCOPED_TRACE(list == 0 ? "full list" : "reduced list");
        settings->dof = settings->bloom = list == 0 ? 1 : 0;
        tvtest::render::FrameTrace trace(renderInterface->getBackEnd(), renderInterface->getDevice());
        frame();
        EXPECT_EQ(tvtest::render::PoolBalance(*pool).differencesFrom(before), "");
        // The scene colour, cleared to the clear colour (magenta, alpha 0):
        // colour, depth and stencil.
        int32_t sceneClears = 0;
        for (const tvtest::render::FrameTrace::Clear& c : trace.clears())
            if (c.flags == (plat::gfx::kClearTarget | plat::gfx::kClearDepth | plat::gfx::kClearStencil) &&
                c.colour == 0x00FF00FFu && c.colourTargets[0].format == plat::gfx::Format::A16B16G16R16F &&
                c.colourTargets[0].width == 1280 && c.depthTarget.bound())
                ++sceneClears;
        EXPECT_EQ(sceneClears, 1);
    }
    // Colour only: the depth and stencil stay.
    renderer->setClearBuffers(true, false);
    tvtest::render::FrameTrace trace(renderInterface->getBackEnd(), renderInterface->getDevice());
    frame();
    ASSERT_FALSE(trace.clears().empty());
    EXPECT_EQ(trace.clears().front().flags, plat::gfx::kClearTarget);
    renderer->dispose();
    EXPECT_EQ(pool->getLentCount(), lentBefore) << "dispose gives the adapted luminance back";
}

// The ambient-occlusion stage reaches the library through the renderer's
// adapter: its passes run only while it is active, and the frame still
// gives back every target.
TEST_F(FramePassOrderLibrary, TheOcclusionStageRunsThroughTheRenderersLibrary)
{
    Doubles d(&log);
    link<IToneMapStageFrame>(renderer->toneMapStage, &d.toneMap);
    auto* occlusion = new CAmbientOcclusionStage(nullptr, "", 0, 1, 0);
    renderer->ambientOcclusionStage.set(static_cast<IAmbientOcclusionFrame*>(occlusion), occlusion);
    CSsaoParams off;
    off.strength = 0;
    occlusion->settings.replaceTop(off);
    frame(); // keeps its luminance target
    const tvtest::render::PoolBalance before(*pool);
    paPostProcessing* library = handle->library();
    frame();
    EXPECT_NE(PostTest::vec4(library, kPassSsaoApply, "ssao_params2"), (std::vector<float>{0, 0, 0, 0.01f}))
        << "inactive: no apply";
    occlusion->settings.replaceTop(CSsaoParams{});
    frame();
    EXPECT_EQ(PostTest::vec4(library, kPassSsaoApply, "ssao_params2"), (std::vector<float>{0, 0, 0, 0.01f}));
    EXPECT_EQ(tvtest::render::PoolBalance(*pool).differencesFrom(before), "");
    renderer->dispose();
    occlusion->dispose();
}

// The library over the pool the application builds for a 1280 x 720
// display, with the display's own two targets lent as the application lends
// them: every target a frame asks for is one of the display table's, and
// every frame gives back what it borrowed.
class FramePassOrderDisplayPool : public DisplayPoolFrameTest {};

TEST_F(FramePassOrderDisplayPool, EveryFrameGivesBackWhatItBorrows)
{
    Doubles d(&log);
    link<IToneMapStageFrame>(renderer->toneMapStage, &d.toneMap);
    frame(); // keeps its luminance target
    EXPECT_EQ(display->getLentCount(), 2 + 2 + 1) << "the display's, the library's depths, the luminance";
    const tvtest::render::PoolBalance before(*display);
    struct Case {
        const char* name;
        int32_t dofAndBloom;
        uint8_t antiAlias;
    };
    for (const Case& c : {Case{"full list", 1, 1}, Case{"full list without FXAA", 1, 0}, Case{"reduced list", 0, 1}}) {
        SCOPED_TRACE(c.name);
        settings->dof = settings->bloom = c.dofAndBloom;
        renderer->antiAlias = c.antiAlias;
        frame();
        EXPECT_EQ(tvtest::render::PoolBalance(*display).differencesFrom(before), "");
    }
    renderer->dispose();
    EXPECT_EQ(display->getLentCount(), 2 + 2);
}

} // namespace
